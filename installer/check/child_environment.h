// The environment and working directory the tool is started with: its own,
// never the installer's.
#pragma once

#include <string>

namespace setup_processes {

// The tool's whole environment block, each entry "NAME=VALUE" ended by a
// zero unit and one more zero unit after the last, sorted by name as
// Windows keeps a block: the request for the exact list of the processes
// found (SETUP_PROCESSES_FOUND_PROCESSES=1), SystemDrive and SystemRoot
// from the Windows directory WINDOWS (the system's, never the
// environment's), TEMP and TMP naming the private directory DIRECTORY, and
// windir. Nothing of the installer's own environment (its PATH, a
// compatibility layer the user set) reaches the tool. No SystemDrive where
// WINDOWS starts with no drive.
std::u16string ChildEnvironment(const std::u16string& windows,
                                const std::u16string& directory);

// The tool's working directory: the system directory below WINDOWS, which
// only administrators may change, rather than the installer's (a
// Downloads folder, say). Not the private directory: a process's working
// directory is opened sharing no deletion, and the check holds its
// directory for deletion.
std::u16string ChildWorkingDirectory(const std::u16string& windows);

}  // namespace setup_processes
