// Fuzzes the stand-in's parsing of /proc text with what must hold for any
// text: answers that lie inside what they were given, the deleted-suffix and
// distinct-module rules, and UTF-8 decoding that takes every byte string.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/proc_text.h"
#include "platform/linux/wide_text.h"

// The stand-in's names, in whichever namespace they are declared.
namespace setup_processes {}
using namespace setup_processes;  // NOLINT(build/namespaces)

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// Text in a block of its own, exactly as long, so that AddressSanitizer
// flags a read past its end even where more input follows.
class OwnBlock {
 public:
  explicit OwnBlock(std::string_view text)
      : bytes_(std::make_unique<char[]>(text.size())), size_(text.size()) {
    text.copy(bytes_.get(), size_);
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

bool IsSuffixOf(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() &&
         part.data() + part.size() == whole.data() + whole.size();
}

bool EndsDeleted(std::string_view path) {
  constexpr std::string_view kSuffix = " (deleted)";
  return path.size() >= kSuffix.size() &&
         path.substr(path.size() - kSuffix.size()) == kSuffix;
}

void CheckPathRules(std::string_view line) {
  const std::string_view module = MappedModulePath(line);
  Check(module.empty() || (module.front() == '/' && IsSuffixOf(module, line)));

  // The suffix goes exactly when it is there, and nothing else goes.
  const std::string_view kept = WithoutDeletedSuffix(line);
  Check(kept.data() == line.data());
  Check(EndsDeleted(line) ? kept.size() + 10 == line.size()
                          : kept.size() == line.size());

  const std::string_view last = LastPathComponent(line);
  Check(IsSuffixOf(last, line) && last.find('/') == std::string_view::npos);
  Check(last.size() == line.size() || last.data()[-1] == '/');
}

void CheckKernelName(std::string_view comm) {
  const std::string_view name = KernelProcessName(comm);
  const bool ends_in_line_feed = !comm.empty() && comm.back() == '\n';
  Check(name.data() == comm.data() &&
        name.size() + (ends_in_line_feed ? 1 : 0) == comm.size());
}

// The list must hold each printed path once, in order of first mapping,
// given back without its deleted suffix; the same after it is cleared and
// filled again, as it is for every process.
void CheckModuleList(const std::vector<OwnBlock>& lines) {
  std::vector<std::string> expected;
  std::set<std::string_view> seen;
  std::size_t total = 0;
  for (const OwnBlock& line : lines) {
    const std::string_view module = MappedModulePath(line.view());
    if (!module.empty() && seen.insert(module).second) {
      expected.emplace_back(WithoutDeletedSuffix(module));
      total += line.view().size();
    }
  }
  MappedModuleList list;
  for (int round = 0; round < 2; ++round) {
    list.Clear();
    for (const OwnBlock& line : lines) list.AddMapsLine(line.view());
    Check(list.size() == expected.size());
    std::size_t listed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Check(list.path(i) == expected[i]);
      listed += list.path(i).size();
    }
    Check(listed <= total);
  }
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xE000; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

// Well-formed UTF-16: surrogates only as high-low pairs.
bool IsWellFormed(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!IsSurrogate(units[i])) continue;
    if (!IsHighSurrogate(units[i]) || i + 1 == units.size() ||
        !IsSurrogate(units[i + 1]) || IsHighSurrogate(units[i + 1])) {
      return false;
    }
    ++i;
  }
  return true;
}

// UTF-8 as the standard lays it out, for well-formed UTF-16.
std::string EncodeUtf8(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (IsHighSurrogate(units[i])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
      continue;
    }
    // The lead byte's marks by how many continuation bytes follow it.
    constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    const int tail = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    out += static_cast<char>(kLead[tail] | (code >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k) {
      out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
    }
  }
  return out;
}

// Any bytes decode, to no more units than bytes and to well-formed UTF-16
// whose UTF-8 decodes back to it; where nothing was replaced, the bytes were
// UTF-8 and are what the units encode to. The copy into a caller's buffer
// cuts that decoding as the Windows call does.
void CheckDecoding(std::string_view text, DWORD buffer_units) {
  std::u16string units;
  AppendAsUtf16(text, units);
  Check(units.size() <= text.size() && IsWellFormed(units));
  const std::string encoded = EncodeUtf8(units);
  std::u16string again;
  AppendAsUtf16(encoded, again);
  Check(again == units);
  Check(units.find(u'\uFFFD') != std::u16string::npos || encoded == text);

  // Appending keeps what was there.
  std::u16string appended = u"x";
  AppendAsUtf16(text, appended);
  Check(appended == u"x" + units);

  // Exactly as many units as the call is told it has.
  const auto buffer = std::make_unique<WCHAR[]>(buffer_units);
  const DWORD answer = CopyTruncatedName(text, buffer.get(), buffer_units);
  if (buffer_units == 0) {
    Check(answer == 0);
    return;
  }
  const std::size_t fit = std::min<std::size_t>(units.size(), buffer_units - 1);
  Check(std::u16string_view(buffer.get(), fit) == units.substr(0, fit) &&
        buffer[fit] == 0);
  Check(answer == (units.size() < buffer_units ? units.size() : buffer_units));
}

}  // namespace

// Input: one byte, the buffer's length in units for the name copy, then the
// text: as a maps listing, each line as a comm file, and all of it as UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const DWORD buffer_units = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  // Lines as the reader hands them over: without their line feeds, the last
  // one too when the text does not end in one.
  std::vector<OwnBlock> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.emplace_back(text.substr(at, end - at));
    CheckPathRules(lines.back().view());
    CheckKernelName(OwnBlock(text.substr(at, end + 1 - at)).view());
    at = end + 1;
  }
  CheckModuleList(lines);
  CheckDecoding(OwnBlock(text).view(), buffer_units);
  return 0;
}
