// Builds the tool's environment block.
#include "child_environment.h"

#include <algorithm>
#include <vector>

#include "driver/found_processes_format.h"

namespace setup_processes {
namespace {

// An entry's name in ASCII upper case. A leading '=' belongs to the name
// ("=C:=C:\dir" is how the current directory of drive C is kept).
std::u16string UpperName(const std::u16string& entry) {
  const std::size_t equals = entry.find(u'=', 1);
  std::u16string name = entry.substr(0, equals);
  for (char16_t& unit : name) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
  }
  return name;
}

// BLOCK without any entry of ADDED's names, with ADDED put where a block
// sorted by name keeps them sorted.
std::u16string WithEntries(const std::u16string& block,
                           std::vector<std::u16string> added) {
  std::sort(added.begin(), added.end(),
            [](const std::u16string& a, const std::u16string& b) {
              return UpperName(a) < UpperName(b);
            });
  const auto replaced = [&added](const std::u16string& name) {
    for (const std::u16string& entry : added) {
      if (UpperName(entry) == name) return true;
    }
    return false;
  };
  std::vector<std::u16string> entries;
  std::size_t start = 0;
  while (start < block.size() && block[start] != u'\0') {
    std::size_t end = block.find(u'\0', start);
    if (end == std::u16string::npos) end = block.size();
    const std::u16string entry = block.substr(start, end - start);
    if (!replaced(UpperName(entry))) entries.push_back(entry);
    start = end + 1;
  }
  std::u16string result;
  std::size_t next_added = 0;
  for (const std::u16string& entry : entries) {
    while (next_added < added.size() &&
           UpperName(added[next_added]) < UpperName(entry)) {
      result += added[next_added++];
      result.push_back(u'\0');
    }
    result += entry;
    result.push_back(u'\0');
  }
  for (; next_added < added.size(); ++next_added) {
    result += added[next_added];
    result.push_back(u'\0');
  }
  result.push_back(u'\0');
  return result;
}

}  // namespace

std::u16string EnvironmentWithTemp(const std::u16string& block,
                                   const std::u16string& directory) {
  return WithEntries(block, {u"TEMP=" + directory, u"TMP=" + directory});
}

std::u16string EnvironmentForTool(const std::u16string& block,
                                  const std::u16string& directory) {
  return WithEntries(block, {u"TEMP=" + directory, u"TMP=" + directory,
                             std::u16string(kFoundProcessesRequest) + u"=1"});
}

}  // namespace setup_processes
