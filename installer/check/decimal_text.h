// Numbers in the check's log lines and reasons, written once for every part
// of the check that gives them.
#pragma once

#include <cstdint>
#include <string>

namespace setup_processes {

inline std::u16string DecimalText(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace setup_processes
