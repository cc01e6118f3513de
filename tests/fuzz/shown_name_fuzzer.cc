// Fuzzes how names are shown to a person: every shown form is decoded back
// to the one name behind it, what it shows plainly needs no escape, and a
// cut form is a whole-piece start of the full one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shown_name.h"

namespace {

bool IsHex(char16_t unit) {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'A' && unit <= u'F');
}

void Fail() { __builtin_trap(); }

// The name a shown form stands for, with every escape as its code point
// ("<U+" and four to six upper-case hex digits and ">"); PLAIN gets what
// the form shows as it is, a piece at a time. A '<' that starts no escape
// is a failure: the form must not be readable two ways.
std::u16string Decoded(const std::u16string& shown, std::u16string& plain) {
  std::u16string name;
  std::size_t at = 0;
  while (at < shown.size()) {
    if (shown[at] != u'<') {
      plain += shown[at];
      name += shown[at++];
      continue;
    }
    if (shown.compare(at, 3, u"<U+") != 0) Fail();
    std::size_t end = at + 3;
    char32_t point = 0;
    while (end < shown.size() && IsHex(shown[end])) {
      const char16_t digit = shown[end++];
      point =
          point * 16 + static_cast<char32_t>(digit <= u'9' ? digit - u'0'
                                                           : digit - u'A' + 10);
    }
    const std::size_t digits = end - at - 3;
    if (digits < 4 || digits > 6 || end >= shown.size() || shown[end] != u'>' ||
        point > 0x10FFFF || (digits > 4 && point < 0x10000)) {
      Fail();
    }
    if (point >= 0x10000) {
      name += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      name += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      name += static_cast<char16_t>(point);
    }
    at = end + 1;
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  // The first byte bounds the cut form; the rest are the name's units.
  const std::size_t most = data[0];
  std::u16string name;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    name += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  }
  const std::u16string shown = setup_processes::ShownName(name);
  std::u16string plain;
  if (Decoded(shown, plain) != name) Fail();
  // What is shown as it is needs no escape of its own.
  if (setup_processes::ShownName(plain) != plain) Fail();

  const std::u16string cut = setup_processes::ShownNameWithin(name, most);
  if (cut.size() > most) Fail();
  if (shown.size() <= most) {
    if (cut != shown) Fail();
  } else if (most > 0) {
    // A start of the full form, at a piece's end, then the ellipsis.
    if (cut.back() != u'\u2026') Fail();
    const std::u16string start = cut.substr(0, cut.size() - 1);
    if (shown.compare(0, start.size(), start) != 0) Fail();
    std::u16string ignored;
    const std::u16string start_name = Decoded(start, ignored);
    if (name.compare(0, start_name.size(), start_name) != 0) Fail();
    // Cut between whole pieces: the start is its own name's shown form
    // (no escape cut, no pair kept apart), and the next piece would not
    // have fitted beside the ellipsis.
    if (setup_processes::ShownName(start_name) != start) Fail();
    std::size_t next = 1;
    if (shown[start.size()] == u'<') {
      next = shown.find(u'>', start.size()) - start.size() + 1;
    } else if (shown[start.size()] >= 0xD800 && shown[start.size()] <= 0xDBFF) {
      next = 2;
    }
    if (start.size() + next + 1 <= most) Fail();
  } else if (!cut.empty()) {
    Fail();
  }
  return 0;
}
