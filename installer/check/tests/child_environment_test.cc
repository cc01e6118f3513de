// The tool's environment: the installer's own, with TMP and TEMP replaced.
#include "child_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace setup_processes {
namespace {

// Entries joined by '|' for the block's zero units, so a failure reads.
std::u16string Block(const std::u16string& entries) {
  std::u16string block = entries;
  for (char16_t& unit : block) {
    if (unit == u'|') unit = u'\0';
  }
  return block;
}

std::string Shown(const std::u16string& block) {
  std::string shown;
  for (const char16_t unit : block) {
    shown += unit == 0 ? '|' : static_cast<char>(unit);
  }
  return shown;
}

TEST(ChildEnvironmentTest, TempNamesThePrivateDirectoryAlone) {
  const struct {
    const char* name;
    std::u16string parent;
    std::u16string child;
  } cases[] = {
      // Both replaced where they stood in a sorted block.
      {"both present", Block(u"A=1|TEMP=C:\\u|TMP=C:\\u|windir=C:\\w||"),
       Block(u"A=1|TEMP=D|TMP=D|windir=C:\\w||")},
      // The parent's own must not survive in another case of letters.
      {"lower-case names", Block(u"temp=x|Tmp=y|Z=1||"),
       Block(u"TEMP=D|TMP=D|Z=1||")},
      {"neither present", Block(u"A=1|Path=p||"),
       Block(u"A=1|Path=p|TEMP=D|TMP=D||")},
      {"empty block", Block(u"|"), Block(u"TEMP=D|TMP=D||")},
      // Names that only start like them stay.
      {"longer names", Block(u"TEMPDIR=k|TMP2=k||"),
       Block(u"TEMP=D|TEMPDIR=k|TMP=D|TMP2=k||")},
      // A drive's current directory ("=C:=...") keeps its place first.
      {"drive entry", Block(u"=C:=C:\\x|TMP=u||"),
       Block(u"=C:=C:\\x|TEMP=D|TMP=D||")},
      // A value holding "TMP=" is not a TMP entry.
      {"value naming TMP", Block(u"X=TMP=1||"),
       Block(u"TEMP=D|TMP=D|X=TMP=1||")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(EnvironmentWithTemp(c.parent, u"D")), Shown(c.child));
  }
}

// The request goes in sorted among the rest, and no value the installer's
// own environment held for it survives.
TEST(ChildEnvironmentTest, ToolIsAskedForTheProcessesFound) {
  const struct {
    const char* name;
    std::u16string parent;
    std::u16string child;
  } cases[] = {
      {"not present", Block(u"A=1|Z=2||"),
       Block(u"A=1|SETUP_PROCESSES_FOUND_PROCESSES=1|TEMP=D|TMP=D|Z=2||")},
      {"the installer's own, another case",
       Block(u"setup_processes_found_processes=0||"),
       Block(u"SETUP_PROCESSES_FOUND_PROCESSES=1|TEMP=D|TMP=D||")},
      {"empty block", Block(u"|"),
       Block(u"SETUP_PROCESSES_FOUND_PROCESSES=1|TEMP=D|TMP=D||")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Shown(EnvironmentForTool(c.parent, u"D")), Shown(c.child));
  }
}

}  // namespace

}  // namespace setup_processes
