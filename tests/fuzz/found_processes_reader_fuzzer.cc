// Fuzzes the reader of the list of processes found, which the installers'
// check closes from, against that list's grammar stated plainly here, and
// what it reads back through the writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/found_processes_format.h"

namespace {

using setup_processes::FoundProcessLine;

// The units of the bytes, an odd last byte a unit of its own.
std::u16string Units(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high =
        i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    units += static_cast<char16_t>(low | high << 8);
  }
  return units;
}

// A decimal without leading zero, not zero, at most LARGEST (compared as
// digit strings: a longer one is larger, one as long compares by digits);
// its value in VALUE.
bool Number(const std::u16string& text, std::uint64_t largest,
            std::uint64_t& value) {
  if (text.empty() || text[0] == u'0') return false;
  for (const char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return false;
  }
  const std::string most = std::to_string(largest);
  const std::string digits(text.begin(), text.end());
  if (digits.size() > most.size() ||
      (digits.size() == most.size() && digits > most)) {
    return false;
  }
  value = std::stoull(digits);
  return true;
}

// The grammar: lines of "ID TIME NAME" ended by 000A, in even bytes, a name
// under the report's rule, strictly ascending by name then ID.
bool List(const std::string& bytes, std::vector<FoundProcessLine>& lines) {
  lines.clear();
  if (bytes.size() % 2 != 0) return false;
  const std::u16string units = Units(bytes);
  std::size_t start = 0;
  while (start < units.size()) {
    const std::size_t end = units.find(u'\n', start);
    if (end == std::u16string::npos) return false;
    const std::u16string line = units.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find(u' ');
    const std::size_t second =
        first == std::u16string::npos ? first : line.find(u' ', first + 1);
    if (second == std::u16string::npos) return false;
    FoundProcessLine parsed;
    std::uint64_t id = 0;
    if (!Number(line.substr(0, first), 0xFFFFFFFFu, id) ||
        !Number(line.substr(first + 1, second - first - 1), ~std::uint64_t{0},
                parsed.creation_time)) {
      return false;
    }
    parsed.process_id = static_cast<std::uint32_t>(id);
    parsed.image_name = line.substr(second + 1);
    if (parsed.image_name.empty() || parsed.image_name[0] == u'\uFEFF' ||
        parsed.image_name.find(u'\0') != std::u16string::npos) {
      return false;
    }
    if (!lines.empty() && !(lines.back().image_name < parsed.image_name ||
                            (lines.back().image_name == parsed.image_name &&
                             lines.back().process_id < parsed.process_id))) {
      return false;
    }
    lines.push_back(parsed);
  }
  return true;
}

bool Same(const std::vector<FoundProcessLine>& a,
          const std::vector<FoundProcessLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].process_id != b[i].process_id ||
        a[i].creation_time != b[i].creation_time ||
        a[i].image_name != b[i].image_name) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Input: the list's bytes. The reader must accept exactly what the grammar
// does, giving its lines, and nothing otherwise; what it accepts, the writer
// gives back byte for byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<FoundProcessLine> expected;
  const bool list = List(bytes, expected);
  std::vector<FoundProcessLine> read = {{1, 1, u"left over"}};
  if (setup_processes::ParseFoundProcesses(bytes, read) != list) {
    __builtin_trap();
  }
  if (!Same(read, list ? expected : std::vector<FoundProcessLine>())) {
    __builtin_trap();
  }
  if (list && setup_processes::EncodeFoundProcesses(read) != bytes) {
    __builtin_trap();
  }
  return 0;
}
