// Fuzzes the name matching against a plain statement of the same rule: ASCII
// A-Z folded, the name anywhere in the path, an empty name everywhere.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "expected_report.h"
#include "inspection/module_scan.h"

namespace setup_processes {
namespace {
// Exactly as long as the text and its zero, so that reading past the zero is
// flagged by AddressSanitizer.
std::unique_ptr<WCHAR[]> Terminated(const WideString& text) {
  auto copy = std::make_unique<WCHAR[]>(text.size() + 1);
  text.copy(copy.get(), text.size());
  copy[text.size()] = 0;
  return copy;
}

// Input: a mode byte, a split byte, then 16-bit units, low byte first.
// WideString before the split are the path, the rest the name; in the second
// mode the name is a slice of the path with units flipped by the remaining
// units' bits, so that matches and near misses are common too.
int TestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  WideString units;
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    units += static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
  }
  const std::size_t split = data[1] % (units.size() + 1);
  const WideString path = units.substr(0, split);
  WideString name = units.substr(split);
  if (mode & 1) {
    // 0x20 is what separates the cases of an ASCII letter; flipped elsewhere
    // it gives the near misses ('[' and '{', '@' and '`') that must not match.
    const WideString flips = name;
    const std::size_t start = (mode >> 1) % (path.size() + 1);
    name = path.substr(start, flips.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
      if ((flips[i] & 1) != 0) name[i] ^= 0x20;
    }
  }
  // The rule reads both strings only up to their first zero.
  const WideString path_text = path.substr(0, path.find(WCHAR{0}));
  const WideString name_text = name.substr(0, name.find(WCHAR{0}));

  const auto path_copy = Terminated(path);
  const auto name_copy = Terminated(name);
  const bool expected = ReferenceContains(path_text, name_text);
  if (ModulePathContains(path_copy.get(), name_copy.get()) != expected) {
    __builtin_trap();
  }
  return 0;
}

}  // namespace
}  // namespace setup_processes

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  return setup_processes::TestOneInput(data, size);
}
