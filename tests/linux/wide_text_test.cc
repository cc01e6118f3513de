// The UTF-16 answers: module names cut as Windows cuts them, temp-path sizes.
#include "platform/linux/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/answers/text_answers.h"

namespace setup_processes {
namespace {

// Fills the buffers before each call. Any unit that still holds it afterwards was not written,
// which is how these tests detect a write past the size or on failure.
constexpr WCHAR kUntouched = 0xAAAA;

// An answer below the size means the whole name arrived; an answer equal to the size means it was
// cut. The nine-character name gives 9 for sizes 10 and 9 alike, but only the second has lost its
// last letter.
TEST(CopyTruncatedNameTest, CutsAsWindowsDoes) {
  struct Case {
    const char* why;
    std::string name;
    DWORD size;
    DWORD expected_return;
    std::u16string expected_text;  // what precedes the zero
  };
  const Case cases[] = {
      {"room to spare", "/lib/a.so", 260, 9, u"/lib/a.so"},
      {"exactly room for the zero", "/lib/a.so", 10, 9, u"/lib/a.so"},
      {"one unit short: cut, answer the size", "/lib/a.so", 9, 9, u"/lib/a.s"},
      {"far too small", "/lib/a.so", 4, 4, u"/li"},
      {"room for the zero alone", "/lib/a.so", 1, 1, u""},
      {"empty name", "", 5, 0, u""},
      {"non-ASCII decoded", "/t/V\xc3\x89llicor.dll", 260, 15,
       u"/t/V\u00C9llicor.dll"},
      {"beyond the BMP is two units", "/t/\xf0\x9d\x84\x9e", 260, 5,
       u"/t/\U0001D11E"},
      {"a pair may be cut in half", "/t/\xf0\x9d\x84\x9e", 5, 5, u"/t/\xD834"},
      {"invalid bytes become U+FFFD", "/t/\xff\xc3", 260, 5,
       u"/t/\uFFFD\uFFFD"},
      {"non-ASCII cut", "/\xc3\xa9\xc3\xa9\xc3\xa9", 3, 3, u"/\u00E9"},
  };
  for (const Case& c : cases) {
    // Eight units beyond the stated size act as a guard zone, which the last loop checks.
    std::vector<WCHAR> buffer(c.size + 8, kUntouched);
    EXPECT_EQ(CopyTruncatedName(c.name, buffer.data(), c.size),
              c.expected_return)
        << c.why;
    // The text is taken by its expected length and the zero is checked separately, so a missing
    // terminator cannot send the comparison past the buffer.
    const std::u16string text(buffer.data(), c.expected_text.size());
    EXPECT_EQ(text, c.expected_text) << c.why;
    EXPECT_EQ(buffer[c.expected_text.size()], 0) << c.why;
    for (std::size_t i = c.size; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], kUntouched)
          << c.why << ": wrote past the size at " << i;
    }
  }
}

// Without room for even the zero, the function must leave the buffer alone and answer 0.
TEST(CopyTruncatedNameTest, SizeZeroWritesNothing) {
  WCHAR unit = kUntouched;
  EXPECT_EQ(CopyTruncatedName("/lib/a.so", &unit, 0), 0u);
  EXPECT_EQ(unit, kUntouched);
}

// A null pointer stands for an unset variable and is treated like an empty one. One separator ends
// each result, added only if it is missing.
TEST(TempDirectoryTest, TmpdirOrTmpWithSeparator) {
  struct Case {
    const char* why;
    const char* tmpdir;
    std::u16string expected;
  };
  const Case cases[] = {
      {"unset", nullptr, u"/tmp/"},
      {"empty", "", u"/tmp/"},
      {"separator added", "/var/tmp", u"/var/tmp/"},
      {"separator kept", "/var/tmp/", u"/var/tmp/"},
      {"root", "/", u"/"},
      {"spaces", "/my temp", u"/my temp/"},
      {"UTF-8 decoded", "/t\xc3\xa9mp", u"/t\u00E9mp/"},
      {"relative, as given", "tmp", u"tmp/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TempDirectoryFor(c.tmpdir), c.expected) << c.why;
  }
}

// The answer has three meanings: the length without the zero when the path was written, the size
// including the zero when the buffer is too small, and 0 when the path is too long for any buffer.
TEST(AnswerTempPathTest, SizesAsWindowsAnswers) {
  struct Case {
    const char* why;
    std::u16string directory;
    DWORD buffer_length;
    DWORD expected_return;
    bool written;
  };
  // At 32767 units, one more character makes the path fail even though the 40000-unit buffer could
  // hold it.
  const std::u16string longest(32767, u'a');
  const Case cases[] = {
      {"fits", u"/tmp/", 260, 5, true},
      {"fits with the zero exactly", u"/tmp/", 6, 5, true},
      {"no room for the zero: size needed", u"/tmp/", 5, 6, false},
      {"no buffer at all", u"/tmp/", 0, 6, false},
      {"longest path Windows hands out", longest, 32768, 32767, true},
      {"longer than any path: failure", longest + u"/", 40000, 0, false},
  };
  for (const Case& c : cases) {
    // The extra unit keeps the buffer from being empty when the length is 0, so that its first
    // unit can be checked.
    std::vector<WCHAR> buffer(c.buffer_length + 1, kUntouched);
    EXPECT_EQ(AnswerTempPath(c.directory, c.buffer_length, buffer.data()),
              c.expected_return)
        << c.why;
    if (c.written) {
      EXPECT_EQ(std::u16string(buffer.data()), c.directory) << c.why;
    } else {
      EXPECT_EQ(buffer[0], kUntouched) << c.why << ": wrote on failure";
    }
  }
}

}  // namespace
}  // namespace setup_processes
