// The names a person sees: nothing that changes how a name reads or hides
// in it goes unshown, and nothing else is touched.
#include "shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace setup_processes {
namespace {

// UTF-16 units as ASCII where they are, "\xHHHH" elsewhere, so a failure
// reads.
std::string Readable(const std::u16string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string readable;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      readable.push_back(static_cast<char>(unit));
    } else {
      readable += "\\x";
      for (int shift = 12; shift >= 0; shift -= 4) {
        readable.push_back(kHex[(unit >> shift) & 0xF]);
      }
    }
  }
  return readable;
}

TEST(ShownNameTest, InvisibleAndDirectionalCodePointsAreSpeltOut) {
  const struct {
    const char* why;
    std::u16string name;
    std::u16string shown;
  } cases[] = {
      {"a plain name stays", u"explorer.exe", u"explorer.exe"},
      // The disguise: shown bare it reads "Photo exe.png".
      {"right-to-left override", u"Photo\u202Egnp.exe",
       u"Photo<U+202E>gnp.exe"},
      {"every embedding, override and isolate",
       u"a\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069b",
       u"a<U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068><U+2069>b"},
      {"marks of direction", u"\u200E\u200F\u061Cx",
       u"<U+200E><U+200F><U+061C>x"},
      {"zero-width and joiners", u"a\u200Bb\u200Cc\u200Dd\u2060e",
       u"a<U+200B>b<U+200C>c<U+200D>d<U+2060>e"},
      {"byte-order mark and soft hyphen", u"\uFEFFap\u00ADp.exe",
       u"<U+FEFF>ap<U+00AD>p.exe"},
      // A carriage return may break a message box's line: one name would
      // read as two.
      {"control characters", u"a\rb\tc\u007Fd\u0085e\u0001",
       u"a<U+000D>b<U+0009>c<U+007F>d<U+0085>e<U+0001>"},
      {"spaces other than the space", u"a b\u00A0c\u2007d\u3000e\u202Ff",
       u"a b<U+00A0>c<U+2007>d<U+3000>e<U+202F>f"},
      {"line and paragraph separators", u"a\u2028b\u2029c",
       u"a<U+2028>b<U+2029>c"},
      {"variation selector and Hangul filler", u"a\uFE0Fb\u3164c",
       u"a<U+FE0F>b<U+3164>c"},
      {"Arabic and Syriac format marks", u"\u0600\u06DD\u070F",
       u"<U+0600><U+06DD><U+070F>"},
      {"private use", u"a\uE000b\uF8FF", u"a<U+E000>b<U+F8FF>"},
      {"non-characters", u"\uFDD0\uFFFE\uFFFF", u"<U+FDD0><U+FFFE><U+FFFF>"},
      // Beyond the first plane, by the code point the pair makes.
      {"tag characters", u"a\U000E0041\U000E007Fb", u"a<U+E0041><U+E007F>b"},
      {"supplementary format and non-character", u"\U0001D173\U0001FFFF",
       u"<U+1D173><U+1FFFF>"},
      {"supplementary private use", u"\U0010FFFD", u"<U+10FFFD>"},
      {"a pair that shows stays", u"smile\U0001F600.exe",
       u"smile\U0001F600.exe"},
      // Surrogates alone show nothing and may swallow what follows.
      {"lone high at the end", u"a\xD83D", u"a<U+D83D>"},
      {"lone low",
       u"\xDE00"
       u"a",
       u"<U+DE00>a"},
      {"pair in the wrong order", u"\xDE00\xD83D", u"<U+DE00><U+D83D>"},
      {"high before a letter",
       u"\xD83D"
       u"a",
       u"<U+D83D>a"},
      // Without it, a name holding the text "<U+202E>" would show as one
      // holding the override.
      {"the escape's own opening", u"<U+202E>", u"<U+003C>U+202E>"},
      {"a closing alone stays", u"a>b", u"a>b"},
      {"letters of other scripts stay",
       u"\u0444\u0430\u0439\u043B.exe \u6587\u4EF6 \u00E9\u0301",
       u"\u0444\u0430\u0439\u043B.exe \u6587\u4EF6 \u00E9\u0301"},
      // The visible neighbours of each range stay.
      {"edges that show", u"!\u00A1\u0341\u2010\u2027\u2030\u205E\u2070",
       u"!\u00A1\u0341\u2010\u2027\u2030\u205E\u2070"},
      {"more edges that show", u"\u0606\u0890\u0892\uF900\uFFFC\uFFFD",
       u"\u0606<U+0890>\u0892\uF900\uFFFC\uFFFD"},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Readable(ShownName(c.name)), Readable(c.shown));
  }
}

TEST(ShownNameTest, CutOnlyBetweenWholePieces) {
  const struct {
    const char* why;
    std::u16string name;
    std::size_t most;
    std::u16string shown;
  } cases[] = {
      {"fits exactly", u"Photo\u202Eg", 14, u"Photo<U+202E>g"},
      {"one short: the escape is not cut", u"Photo\u202Eg", 13, u"Photo\u2026"},
      {"an escape that just fits before the ellipsis", u"a\u202Ebcd", 10,
       u"a<U+202E>\u2026"},
      {"a pair is not cut", u"ab\U0001F600c", 4, u"ab\u2026"},
      {"a pair that fits", u"ab\U0001F600cd", 5, u"ab\U0001F600\u2026"},
      {"room for the ellipsis alone", u"abc", 1, u"\u2026"},
      {"no room at all", u"abc", 0, u""},
      {"nothing to cut", u"abc", 3, u"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::u16string shown = ShownNameWithin(c.name, c.most);
    EXPECT_EQ(Readable(shown), Readable(c.shown));
    EXPECT_LE(shown.size(), c.most);
  }
}

}  // namespace
}  // namespace setup_processes
