// The kernel's path of the Windows directory, split into its volume's root
// and the path below it, so that the check walks down from the volume.
#pragma once

#include <string>

namespace setup_processes {

// PATH as GetFinalPathNameByHandleW gives it with VOLUME_NAME_NT
// ("\Device\HarddiskVolume3\Windows"): VOLUME_ROOT the volume's root
// ("\Device\HarddiskVolume3\") and BELOW the rest without a trailing
// backslash ("Windows"). False for anything else: a path not below
// "\Device\", or one that names a volume's root itself.
bool SplitDevicePath(const std::u16string& path, std::u16string& volume_root,
                     std::u16string& below);

}  // namespace setup_processes
