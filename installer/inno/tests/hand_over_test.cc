// The Inno Setup kit's hand-over: a list reaches the script whole or not at
// all.
#include "hand_over.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace setup_processes {
namespace {

// Units a buffer's untouched part holds, to see that nothing was written.
constexpr char16_t kUntouched = u'#';

CheckResult Found(std::vector<std::u16string> names) {
  CheckResult result;
  result.outcome = CheckOutcome::kFound;
  result.names = std::move(names);
  return result;
}

TEST(HandOverNamesTest, AListIsHandedOverWholeOrNotAtAll) {
  CheckResult none;
  none.outcome = CheckOutcome::kNone;
  CheckResult unknown;
  unknown.why = u"no private directory";
  struct {
    const char* why;
    CheckResult result;
    std::uint32_t capacity;
    std::int32_t outcome;
    std::u16string text;   // what the buffer holds, untouched units too
    std::uint32_t length;  // written, or needed when it did not fit
    bool says_why;
  } const cases[] = {
      {"none writes nothing", none, 4, kInnoNone, u"####", 0, false},
      {"unknown writes nothing and keeps the check's reason", unknown, 4,
       kInnoUnknown, u"####", 0, true},
      {"names that fill the buffer exactly", Found({u"a.exe", u"B"}), 8,
       kInnoFound, u"a.exe\nB\n", 8, false},
      {"room to spare stays untouched", Found({u"a"}), 4, kInnoFound, u"a\n##",
       2, false},
      // Units other tools take for line ends or marks are parts of a name.
      {"odd units kept", Found({u"a\rb", u"\U0001d49c\t", u"\uffff"}), 12,
       kInnoFound, u"a\rb\n\U0001d49c\t\n\uffff\n##", 10, false},
      // One unit short: no cut list, but how much room the names need.
      {"names one unit too long", Found({u"a.exe", u"B"}), 7, kInnoUnknown,
       u"#######", 8, true},
      {"no room at all", Found({u"a"}), 0, kInnoUnknown, u"", 2, true},
      // Splitting at the separator would give other names than the check's.
      {"a name holding the separator", Found({u"a\nb"}), 8, kInnoUnknown,
       u"########", 0, true},
      {"found without a name", Found({}), 4, kInnoUnknown, u"####", 0, true},
  };
  for (const auto& c : cases) {
    std::u16string buffer(c.capacity, kUntouched);
    std::uint32_t length = 12345;
    std::u16string why;
    const std::int32_t outcome = HandOverNames(
        c.result, InnoBuffer{buffer.data(), c.capacity, &length}, why);
    EXPECT_EQ(outcome, c.outcome) << c.why;
    EXPECT_EQ(buffer, c.text) << c.why;
    EXPECT_EQ(length, c.length) << c.why;
    EXPECT_EQ(!why.empty(), c.says_why) << c.why;
    if (c.result.outcome == CheckOutcome::kUnknown) {
      EXPECT_EQ(why, c.result.why) << c.why;
    }
  }
}

// The shown form reaches the script whole or not at all, with the room it
// needs; the rule itself is the check library's (shown_name_test.cc).
TEST(HandOverShownNameTest, WholeOrNotAtAll) {
  const struct {
    const char* why;
    std::u16string name;
    std::uint32_t capacity;
    bool handed;
    std::u16string text;
    std::uint32_t length;
  } cases[] = {
      {"an override spelt out, exactly filling", u"a\u202Eb", 10, true,
       u"a<U+202E>b", 10},
      {"room to spare stays untouched", u"ab", 4, true, u"ab##", 2},
      {"one unit short", u"a\u202Eb", 9, false, u"#########", 10},
      {"an empty name", u"", 0, true, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::u16string buffer(c.capacity, kUntouched);
    std::uint32_t length = 12345;
    EXPECT_EQ(
        HandOverShownName(c.name, InnoBuffer{&buffer[0], c.capacity, &length}),
        c.handed);
    EXPECT_TRUE(buffer == c.text);
    EXPECT_EQ(length, c.length);
  }
}

TEST(HandOverLogTest, KeepsTheFirstWholeLinesThatFit) {
  const std::vector<std::u16string> lines = {u"one", u"three", u"x"};
  struct {
    const char* why;
    std::uint32_t capacity;
    std::u16string text;
  } const cases[] = {
      {"every line", 12, u"one\nthree\nx\n"},
      // A line that does not fit ends the log there: no later line jumps
      // the queue, and none is cut.
      {"the second line one unit short", 9, u"one\n#####"},
      {"not even the first line", 3, u"###"},
  };
  for (const auto& c : cases) {
    std::u16string buffer(c.capacity, kUntouched);
    std::uint32_t length = 12345;
    HandOverLog(lines, InnoBuffer{buffer.data(), c.capacity, &length});
    EXPECT_EQ(buffer, c.text) << c.why;
    EXPECT_EQ(length, c.text.find(kUntouched) == std::u16string::npos
                          ? c.capacity
                          : c.text.find(kUntouched))
        << c.why;
  }
}

}  // namespace
}  // namespace setup_processes
