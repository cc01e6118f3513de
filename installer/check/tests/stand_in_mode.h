// How a real-calls test tells the check's stand-in what to do: the mode is
// appended to the stand-in's bytes, past its image, where its loader never
// looks, since the check gives the tool no environment of the test's.
#pragma once

#include <string>

namespace setup_processes {

inline constexpr char kStandInModeMark[] = "\n#stand-in-mode:";

inline std::string WithStandInMode(std::string bytes, const std::string& mode) {
  return bytes + kStandInModeMark + mode;
}

}  // namespace setup_processes
