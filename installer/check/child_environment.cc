// Builds the tool's environment block.
#include "child_environment.h"

#include "driver/found_processes_format.h"

namespace setup_processes {

std::u16string ChildEnvironment(const std::u16string& windows,
                                const std::u16string& directory) {
  std::u16string block;
  const auto add = [&block](const std::u16string& entry) {
    block += entry;
    block.push_back(u'\0');
  };
  // In the order of their names in upper case, as a block is sorted.
  add(std::u16string(kFoundProcessesRequest) + u"=1");
  if (windows.size() >= 2 && windows[1] == u':') {
    add(u"SystemDrive=" + windows.substr(0, 2));
  }
  add(u"SystemRoot=" + windows);
  add(u"TEMP=" + directory);
  add(u"TMP=" + directory);
  add(u"windir=" + windows);
  block.push_back(u'\0');
  return block;
}

std::u16string ChildWorkingDirectory(const std::u16string& windows) {
  return windows + (!windows.empty() && windows.back() == u'\\' ? u"" : u"\\") +
         u"System32";
}

}  // namespace setup_processes
