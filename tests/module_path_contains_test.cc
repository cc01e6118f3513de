// The name matching: ASCII-only case folding, anywhere in the full path.
#include <gtest/gtest.h>

#include "inspection/module_scan.h"

namespace setup_processes {
namespace {

struct MatchCase {
  const char* why;
  const WCHAR* path;
  const WCHAR* name;
  bool contains;
};

const MatchCase kMatchCases[] = {
    // The plain case and ASCII letter case.
    {"exact file name", u"C:\\Orv\\Vellicor.dll", u"Vellicor.dll", true},
    {"upper-case path", u"C:\\ORV\\VELLICOR.DLL", u"Vellicor.dll", true},
    {"lower-case path", u"c:\\orv\\vellicor.dll", u"Vellicor.dll", true},
    {"mixed-case name", u"C:\\Orv\\Vellicor.dll", u"vELLICOR.DLL", true},
    // Anywhere in the path, not only as the file name.
    {"inside a directory name", u"C:\\Vellicor.dll.d\\other.dll",
     u"Vellicor.dll", true},
    {"inside a longer file name", u"C:\\x\\OldVellicor.dll.bak",
     u"Vellicor.dll", true},
    {"at the very start", u"Vellicor.dllx", u"Vellicor.dll", true},
    // Near misses, and restarting after a partial match.
    {"one letter short", u"C:\\x\\Vellicor.dl", u"Vellicor.dll", false},
    {"one letter missing inside", u"C:\\x\\Velicor.dll", u"Vellicor.dll",
     false},
    {"repeated prefix", u"C:\\VellVellicor.dll", u"Vellicor.dll", true},
    {"overlapping start", u"aaab", u"aab", true},
    {"name longer than path", u"Vell", u"Vellicor.dll", false},
    // A and Z themselves fold, either side: the range's ends are inclusive.
    {"A in the path is a", u"xAx", u"a", true},
    {"A in the name is a", u"xax", u"A", true},
    {"Z in the path is z", u"xZx", u"z", true},
    {"Z in the name is z", u"xzx", u"Z", true},
    // Only A-Z fold: their neighbours and every non-ASCII unit stay as they
    // are.
    {"non-ASCII case differs", u"C:\\V\u00C9LLICOR.DLL", u"V\u00E9llicor.dll",
     false},
    {"non-ASCII same unit", u"C:\\V\u00E9LLICOR.DLL", u"V\u00E9llicor.dll",
     true},
    {"Kelvin sign is not k", u"\u212A", u"k", false},
    {"bracket is not brace", u"[", u"{", false},
    {"at sign is not backtick", u"@", u"`", false},
    {"surrogate pair compares unchanged", u"x\U0001F600y", u"\U0001F600", true},
    // Empty strings.
    {"empty name matches a path", u"C:\\a.dll", u"", true},
    {"empty name matches an empty path", u"", u"", true},
    {"empty path matches no name", u"", u"a", false},
};

TEST(ModulePathContainsTest, Table) {
  for (const MatchCase& c : kMatchCases) {
    EXPECT_EQ(ModulePathContains(c.path, c.name), c.contains) << c.why;
  }
}

}  // namespace
}  // namespace setup_processes
