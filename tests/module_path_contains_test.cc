// The name matching: ASCII-only case folding, anywhere in the full path.
#include <gtest/gtest.h>

#include "inspection/module_scan.h"

namespace {

struct MatchCase {
  const char* why;
  const WCHAR* path;
  const WCHAR* name;
  bool contains;
};

const MatchCase kMatchCases[] = {
    // The plain case and ASCII letter case.
    {"exact file name", WIDE("C:\\Orv\\Vellicor.dll"), WIDE("Vellicor.dll"),
     true},
    {"upper-case path", WIDE("C:\\ORV\\VELLICOR.DLL"), WIDE("Vellicor.dll"),
     true},
    {"lower-case path", WIDE("c:\\orv\\vellicor.dll"), WIDE("Vellicor.dll"),
     true},
    {"mixed-case name", WIDE("C:\\Orv\\Vellicor.dll"), WIDE("vELLICOR.DLL"),
     true},
    // Anywhere in the path, not only as the file name.
    {"inside a directory name", WIDE("C:\\Vellicor.dll.d\\other.dll"),
     WIDE("Vellicor.dll"), true},
    {"inside a longer file name", WIDE("C:\\x\\OldVellicor.dll.bak"),
     WIDE("Vellicor.dll"), true},
    {"at the very start", WIDE("Vellicor.dllx"), WIDE("Vellicor.dll"), true},
    // Near misses, and restarting after a partial match.
    {"one letter short", WIDE("C:\\x\\Vellicor.dl"), WIDE("Vellicor.dll"),
     false},
    {"one letter missing inside", WIDE("C:\\x\\Velicor.dll"),
     WIDE("Vellicor.dll"), false},
    {"repeated prefix", WIDE("C:\\VellVellicor.dll"), WIDE("Vellicor.dll"),
     true},
    {"overlapping start", WIDE("aaab"), WIDE("aab"), true},
    {"name longer than path", WIDE("Vell"), WIDE("Vellicor.dll"), false},
    // A and Z themselves fold, either side: the range's ends are inclusive.
    {"A in the path is a", WIDE("xAx"), WIDE("a"), true},
    {"A in the name is a", WIDE("xax"), WIDE("A"), true},
    {"Z in the path is z", WIDE("xZx"), WIDE("z"), true},
    {"Z in the name is z", WIDE("xzx"), WIDE("Z"), true},
    // Only A-Z fold: their neighbours and every non-ASCII unit stay as they
    // are.
    {"non-ASCII case differs", WIDE("C:\\V\u00C9LLICOR.DLL"),
     WIDE("V\u00E9llicor.dll"), false},
    {"non-ASCII same unit", WIDE("C:\\V\u00E9LLICOR.DLL"),
     WIDE("V\u00E9llicor.dll"), true},
    {"Kelvin sign is not k", WIDE("\u212A"), WIDE("k"), false},
    {"bracket is not brace", WIDE("["), WIDE("{"), false},
    {"at sign is not backtick", WIDE("@"), WIDE("`"), false},
    {"surrogate pair compares unchanged", WIDE("x\U0001F600y"),
     WIDE("\U0001F600"), true},
    // Empty strings.
    {"empty name matches a path", WIDE("C:\\a.dll"), WIDE(""), true},
    {"empty name matches an empty path", WIDE(""), WIDE(""), true},
    {"empty path matches no name", WIDE(""), WIDE("a"), false},
};

TEST(ModulePathContainsTest, Table) {
  for (const MatchCase& c : kMatchCases) {
    EXPECT_EQ(ModulePathContains(c.path, c.name), c.contains) << c.why;
  }
}

}  // namespace
