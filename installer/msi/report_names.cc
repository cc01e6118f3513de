// Reads the report's bytes back into names.
#include "report_names.h"

bool ParseReportNames(const std::string& bytes,
                      std::vector<std::u16string>& names) {
  names.clear();
  if (bytes.size() % 2 != 0) return false;
  std::vector<std::u16string> parsed;
  std::u16string name;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t unit =
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                              static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit != u'\n') {
      name.push_back(unit);
      continue;
    }
    if (name.empty()) return false;
    parsed.push_back(name);
    name.clear();
  }
  // A name left without its line feed means the report was cut short.
  if (!name.empty()) return false;
  names.swap(parsed);
  return true;
}

std::u16string JoinNames(const std::vector<std::u16string>& names) {
  std::u16string joined;
  for (const std::u16string& name : names) {
    if (!joined.empty()) joined.push_back(u';');
    joined += name;
  }
  return joined;
}
