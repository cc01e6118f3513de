// Where the check starts its walk down to the Windows directory: the root
// of the volume the kernel's path names, and the names below it.
#include "device_path.h"

#include <gtest/gtest.h>

#include <string>

namespace setup_processes {
namespace {

std::string Narrow(const std::u16string& text) {
  return std::string(text.begin(), text.end());
}

TEST(DevicePathTest, VolumeRootAndThePathBelow) {
  const struct {
    const char* why;
    std::u16string path;
    bool split;
    const char* volume_root;
    const char* below;
  } cases[] = {
      {"the usual", u"\\Device\\HarddiskVolume3\\Windows", true,
       "\\Device\\HarddiskVolume3\\", "Windows"},
      {"deeper", u"\\Device\\HarddiskVolume1\\OS\\Windows\\", true,
       "\\Device\\HarddiskVolume1\\", "OS\\Windows"},
      // A volume's root is no Windows directory.
      {"the volume itself", u"\\Device\\HarddiskVolume3\\", false, "", ""},
      {"no backslash after the volume", u"\\Device\\HarddiskVolume3", false, "",
       ""},
      {"an empty volume name", u"\\Device\\\\Windows", false, "", ""},
      // A drive letter is what the walk must not go through.
      {"a DOS device", u"\\??\\C:\\Windows", false, "", ""},
      {"a DOS path", u"C:\\Windows", false, "", ""},
      {"empty", u"", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::u16string root = u"x", below = u"x";
    EXPECT_EQ(SplitDevicePath(c.path, root, below), c.split);
    EXPECT_EQ(Narrow(root), c.volume_root);
    EXPECT_EQ(Narrow(below), c.below);
  }
}

}  // namespace
}  // namespace setup_processes
