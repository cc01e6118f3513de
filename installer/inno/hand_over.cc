// The Inno Setup kit's hand-over: names and log lines into the script's
// buffers, whole or not at all.
#include "hand_over.h"

#include <algorithm>

#include "shown_name.h"

namespace setup_processes {

namespace {

// Units NAMES take with a separator after each, or false for a name that
// holds the separator itself.
bool JoinedLength(const std::vector<std::u16string>& names,
                  std::uint64_t& length) {
  length = 0;
  for (const std::u16string& name : names) {
    if (name.find(kInnoSeparator) != std::u16string::npos) return false;
    length += name.size() + 1;
  }
  return true;
}

void Append(const std::u16string& line, char16_t* text, std::uint32_t& at) {
  std::copy(line.begin(), line.end(), text + at);
  at += static_cast<std::uint32_t>(line.size());
  text[at++] = kInnoSeparator;
}

}  // namespace

std::int32_t HandOverNames(const CheckResult& result, InnoBuffer names,
                           std::u16string& why) {
  *names.length = 0;
  why.clear();
  switch (result.outcome) {
    case CheckOutcome::kNone:
      return kInnoNone;
    case CheckOutcome::kUnknown:
      why = result.why;
      return kInnoUnknown;
    case CheckOutcome::kFound:
      break;
  }
  std::uint64_t needed = 0;
  if (result.names.empty() || !JoinedLength(result.names, needed)) {
    why = u"the check gave names that cannot be handed over";
    return kInnoUnknown;
  }
  if (needed > names.capacity) {
    *names.length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(needed, UINT32_MAX));
    why = u"the names need more room than the script gave";
    return kInnoUnknown;
  }
  std::uint32_t at = 0;
  for (const std::u16string& name : result.names) Append(name, names.text, at);
  *names.length = at;
  return kInnoFound;
}

bool HandOverShownName(const std::u16string& name, InnoBuffer shown) {
  const std::u16string text = ShownName(name);
  *shown.length = static_cast<std::uint32_t>(
      std::min<std::size_t>(text.size(), UINT32_MAX));
  if (text.size() > shown.capacity) return false;
  std::copy(text.begin(), text.end(), shown.text);
  return true;
}

void HandOverLog(const std::vector<std::u16string>& lines, InnoBuffer log) {
  std::uint32_t at = 0;
  for (const std::u16string& line : lines) {
    if (line.size() + 1 > log.capacity - at) break;
    Append(line, log.text, at);
  }
  *log.length = at;
}

}  // namespace setup_processes
