// Splits a kernel path at its volume.
#include "device_path.h"

namespace setup_processes {

bool SplitDevicePath(const std::u16string& path, std::u16string& volume_root,
                     std::u16string& below) {
  volume_root.clear();
  below.clear();
  const std::u16string device = u"\\Device\\";
  if (path.compare(0, device.size(), device) != 0) return false;
  const std::size_t volume_end = path.find(u'\\', device.size());
  if (volume_end == std::u16string::npos || volume_end == device.size()) {
    return false;
  }
  std::u16string rest = path.substr(volume_end + 1);
  while (!rest.empty() && rest.back() == u'\\') rest.pop_back();
  if (rest.empty()) return false;
  volume_root = path.substr(0, volume_end + 1);
  below = rest;
  return true;
}

}  // namespace setup_processes
