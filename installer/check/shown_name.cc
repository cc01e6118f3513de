// Shows image names with their invisible and direction-changing code points
// spelt out.
#include "shown_name.h"

namespace setup_processes {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Code points shown escaped, in ascending order: general categories Cc,
// Cf, Zl, Zp, Co and Zs other than U+0020, Default_Ignorable_Code_Point
// (which reserves whole blocks for format characters yet to come), and the
// non-characters U+FDD0..U+FDEF; the last two of every plane are tested
// apart.
constexpr Range kEscaped[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},    {0x00AD, 0x00AD},
    {0x034F, 0x034F},   {0x0600, 0x0605},    {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x115F, 0x1160},    {0x1680, 0x1680},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},    {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F},    {0x3000, 0x3000},
    {0x3164, 0x3164},   {0xE000, 0xF8FF},    {0xFDD0, 0xFDEF},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},  {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

bool Escaped(char32_t point) {
  if (point == u'<' || (point & 0xFFFE) == 0xFFFE) return true;
  for (const Range& range : kEscaped) {
    if (point < range.first) return false;
    if (point <= range.last) return true;
  }
  return false;
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::u16string Escape(char32_t point) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string digits;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const char16_t digit = kHex[(point >> shift) & 0xF];
    if (!digits.empty() || digit != u'0' || shift < 16) digits.push_back(digit);
  }
  return u"<U+" + digits + u">";
}

// The shown pieces of NAME in order: each a code point as it is, or its
// escape.
template <typename Piece>
void ForEachPiece(const std::u16string& name, Piece piece) {
  std::size_t at = 0;
  while (at < name.size()) {
    const char16_t unit = name[at];
    std::size_t length = 1;
    char32_t point = unit;
    if (IsHigh(unit) && at + 1 < name.size() && IsLow(name[at + 1])) {
      length = 2;
      point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
              (static_cast<char32_t>(name[at + 1]) - 0xDC00);
    }
    // An unpaired surrogate shows nothing of its own.
    const bool lone = length == 1 && (IsHigh(unit) || IsLow(unit));
    if (lone || Escaped(point)) {
      if (!piece(Escape(point))) return;
    } else if (!piece(name.substr(at, length))) {
      return;
    }
    at += length;
  }
}

}  // namespace

std::u16string ShownName(const std::u16string& name) {
  std::u16string shown;
  ForEachPiece(name, [&shown](const std::u16string& piece) {
    shown += piece;
    return true;
  });
  return shown;
}

std::u16string ShownNameWithin(const std::u16string& name, std::size_t most) {
  const std::u16string whole = ShownName(name);
  if (whole.size() <= most) return whole;
  if (most == 0) return std::u16string();
  std::u16string shown;
  ForEachPiece(name, [&shown, most](const std::u16string& piece) {
    // Room is kept for the ellipsis.
    if (shown.size() + piece.size() + 1 > most) return false;
    shown += piece;
    return true;
  });
  shown.push_back(u'\u2026');
  return shown;
}

}  // namespace setup_processes
