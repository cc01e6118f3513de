// A scripted system for the check's tests: directories, files, one tool
// process and its job, each reached only through the handles the check
// holds; it records what the check did and can make any call fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check_host.h"

namespace setup_processes {

struct FakeFile {
  std::string bytes;
  // A directory, a reparse point or a file of several links at the name.
  bool plain = true;
  // The size the file system claims, when not that of BYTES.
  std::uint64_t claimed_size = 0;
};

// An entry put into the private directory while the tool runs: a file, a
// directory, or a link (to a directory elsewhere, which must stay whole).
struct FakePlant {
  std::u16string name;  // relative to the private directory, '\' between
  enum Kind { kFile, kDirectory, kLink } kind = kFile;
};

struct FakeCheckHost {
  // --- The script.
  NativeMachine native_machine = NativeMachine::kX64;
  bool elevated = true;
  std::u16string windows_directory = u"C:\\Windows";
  // The Windows directory's path below its volume's root, as the kernel's
  // system root names it; empty: that of windows_directory.
  std::u16string system_root_below;
  std::u16string temp_directory = u"C:\\Users\\me\\AppData\\Local\\Temp\\";
  // Facts of the directories on the system temporary directory's path, by
  // the path shown ("C:\", "C:\Windows", "C:\Windows\Temp"); any not listed
  // is a plain directory owned by SYSTEM.
  std::map<std::u16string, DirectoryFacts> facts;
  // So many private directory names are taken before one is free.
  int names_taken = 0;
  // The tool: its exit code, whether it never ends, the report it writes
  // into its TEMP.
  std::uint32_t tool_exit_code = 0;
  bool tool_hangs = false;
  // Whether the system makes the tool inside its job (Windows 10 and
  // later) rather than the check putting it there after.
  bool starts_in_job = true;
  bool tool_writes_report = true;
  FakeFile tool_report;
  // What the tool, or another process, puts in the private directory as the
  // tool runs.
  std::vector<FakePlant> tool_plants;
  // So many times a new file appears in the private directory just as the
  // check marks it for deletion.
  int plants_when_marked = 0;
  // What the copy holds by the time it is held, when someone wrote to it
  // between its writing and its holding; empty: what was written.
  std::string copy_changed_to;
  // The image name the system records, when not the path started.
  std::u16string recorded_image;
  // So many deletions of the copy fail after the tool ended, its image
  // still mapped.
  int image_mapped_for = 0;
  // The host call at this position (0 first) fails; -1: none does.
  int fail_call = -1;
  // Every host call from this position on fails; -1: none does.
  int fail_from = -1;
  // Called at every host call that can fail, before it does anything.
  std::function<void()> on_call;

  // --- What the check did.
  // Each host call that can fail, by name, in order.
  std::vector<std::string> calls;
  std::vector<std::u16string> log;
  std::vector<std::u16string> sddls;
  // The copy's bytes as started, and the TEMP it was given.
  std::vector<std::string> programs_run;
  std::vector<std::u16string> tool_temps;
  // Its whole environment block, and its working directory.
  std::vector<std::u16string> tool_environments;
  std::vector<std::u16string> tool_directories;
  std::vector<std::uint32_t> waits_ms;
  // What exists now, by path.
  std::set<std::u16string> directories;
  std::map<std::u16string, FakeFile> files;
  std::set<std::u16string> links;
  struct Handle {
    std::string kind;  // "path", "directory", "file", "entry" (opened for
                       // removal), "job", "process", "thread"
    std::u16string path;
    bool delete_on_close = false;
    bool disposition = false;
  };
  std::map<HostHandle, Handle> handles;
  std::vector<std::string> events;
  std::u16string started_program;
  bool started = false;
  bool in_job = false;
  bool resumed = false;
  bool ended = false;   // by EndJob or EndProcess
  bool exited = false;  // seen to end by a wait
  HostHandle next_handle = 100;
};

// The one fake the check's calls reach; tests reset it first.
FakeCheckHost& Fake();

}  // namespace setup_processes
