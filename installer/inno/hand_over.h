// What the Inno Setup kit's DLL hands the include's script: the outcome as a
// number, the names and the log lines in buffers the script sized.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"

namespace setup_processes {

// The numbers the include reads back; CollidingProcesses.iss names them too.
enum InnoOutcome : std::int32_t {
  kInnoNone = 0,
  kInnoFound = 1,
  kInnoUnknown = 2,
};

// CAPACITY UTF-16 units of the script's at TEXT; *LENGTH receives how many
// were written, or, for names that do not fit, how many they would need.
struct InnoBuffer {
  char16_t* text;
  std::uint32_t capacity;
  std::uint32_t* length;
};

// Ends each name and each log line: the one unit a report's name never
// holds, and no Windows file name either, so splitting at it gives back
// exactly the names.
inline constexpr char16_t kInnoSeparator = u'\n';

// The outcome to hand over, with the names, each followed by the separator,
// written only when it is kInnoFound. Names that do not fit whole, or a name
// holding the separator, give kInnoUnknown and no name at all, never a cut
// list; WHY then says so.
std::int32_t HandOverNames(const CheckResult& result, InnoBuffer names,
                           std::u16string& why);

// NAME as a page or message should show it (shown_name.h), into SHOWN:
// true with *SHOWN.length the units written; false, nothing written and the
// units it needs in *SHOWN.length, when it does not fit.
bool HandOverShownName(const std::u16string& name, InnoBuffer shown);

// As many whole lines as fit, each followed by the separator: a log that
// runs out of room loses its last lines, and the outcome never depends on
// it.
void HandOverLog(const std::vector<std::u16string>& lines, InnoBuffer log);

}  // namespace setup_processes
