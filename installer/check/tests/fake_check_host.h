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

// A process the scripted system runs beside the installer, which the fake
// tool reports while it holds the module, and which a close may reach.
struct FakeRunning {
  std::uint32_t id = 0;
  std::uint64_t creation_time = 0;
  std::u16string image;
  bool holds = true;
  std::uint32_t session = 1;
  std::u16string user = u"S-1-5-21-7-1001";
  // Opening it fails (not its ID's absence: access denied).
  bool opens = true;
  // Once the tool has seen it, its ID names another program, started later.
  bool id_reused = false;
  // Visible top-level windows without an owner.
  std::uint32_t windows = 1;
  // Their titles, as a person sees them (fewer than windows: the others
  // have none).
  std::vector<std::u16string> titles;
  // Its image's version resource's FileDescription; empty: it has none.
  std::u16string description;
  // Ends when its windows get WM_CLOSE; false: it refuses or hangs.
  bool closes_on_message = true;
  // Restart Manager: lists it (as this type), and shuts it down.
  bool rm_lists = true;
  RmAppType rm_type = RmAppType::kMainWindow;
  bool rm_closes = true;
  // --- What happened to it.
  bool running = true;
  bool asked = false;  // got WM_CLOSE
  bool closed_by_rm = false;
  bool forced = false;
  bool restarted = false;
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
  // The tool's list of processes found, when not made from the report (each
  // name an ID from 1000 up); written only when its environment asks.
  bool tool_ids_given = false;
  bool tool_writes_ids = true;
  FakeFile tool_ids;
  // What runs beside the installer. When any is listed, the fake tool
  // reports those that hold the module and still run, whatever
  // tool_report says.
  std::vector<FakeRunning> running;
  std::uint32_t own_session = 1;
  std::u16string own_user = u"S-1-5-21-7-1001";
  // Restart Manager: loadable; its RmGetList's reboot reasons and any
  // process it lists besides those registered; whether RmShutdown closes
  // anything (Debian's Wine 8 answers success and closes nothing) and what
  // it answers.
  bool rm_available = true;
  std::uint32_t rm_reboot_reasons = 0;
  std::vector<RmListedApp> rm_also_lists;
  bool rm_shutdown_closes = true;
  std::uint32_t rm_shutdown_answer = 0;
  // The key of the session another installer started, which RmJoinSession
  // accepts (any other: error 1219, as a key that cannot be validated).
  std::u16string rm_primary_key = u"0123456789abcdef0123456789abcdef";
  // Host calls that fail, by name (the Rm calls answer error 5).
  std::set<std::string> failing;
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
    // A found process's place in RUNNING.
    std::size_t running = 0;
    // A found process opened with the right to end it.
    bool may_end = false;
  };
  std::map<HostHandle, Handle> handles;
  std::vector<std::string> events;
  std::u16string started_program;
  bool started = false;
  bool tool_asked_for_ids = false;
  bool in_job = false;
  bool resumed = false;
  bool ended = false;   // by EndJob or EndProcess
  bool exited = false;  // seen to end by a wait
  HostHandle next_handle = 100;
  // The found processes' side.
  std::uint64_t now_ms = 0;
  std::vector<std::vector<RmProcess>> rm_registered;
  int rm_sessions_open = 0;
  int rm_sessions_started = 0;
  int rm_sessions_joined = 0;
  int checks_started = 0;
  std::vector<std::vector<std::u16string>> force_asked;
};

// The one fake the check's calls reach; tests reset it first.
FakeCheckHost& Fake();

}  // namespace setup_processes
