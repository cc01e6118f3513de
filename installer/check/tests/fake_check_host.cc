// The check's host calls answered from the test's script.
#include "fake_check_host.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/found_processes_format.h"
#include "driver/report_format.h"

namespace setup_processes {

// Plays the system under the check in memory: each host call reads its script from one shared
// record and writes back what happened. Scripted failures are decided first in nearly every call,
// then the handle is looked up, then the files, directories and process flags change. A run goes
// from opening and describing directories, through making a private one and writing and holding
// files in it, to starting, resuming and waiting for a pretend tool. Closing handles is what
// finally removes files and directories. State outlives a test, because the record is a
// function-local static, so each test must reset it.
FakeCheckHost& Fake() {
  static FakeCheckHost fake;
  return fake;
}

namespace {

using Handle = FakeCheckHost::Handle;

// Records the call; true when the script makes this one fail.
bool Fails(const char* name) {
  FakeCheckHost& fake = Fake();
  if (fake.on_call) fake.on_call();
  fake.calls.push_back(name);
  const int position = static_cast<int>(fake.calls.size()) - 1;
  return fake.failing.count(name) != 0 || position == fake.fail_call ||
         (fake.fail_from >= 0 && position >= fake.fail_from);
}

HostHandle Open(const std::string& kind, const std::u16string& path,
                bool delete_on_close = false) {
  FakeCheckHost& fake = Fake();
  const HostHandle handle = ++fake.next_handle;
  fake.handles[handle] = Handle{kind, path, delete_on_close, false, 0, false};
  fake.events.push_back("open " + kind);
  return handle;
}

// The handle's record, which must be open and of KIND.
Handle* Held(HostHandle handle, const std::string& kind) {
  const auto found = Fake().handles.find(handle);
  if (found == Fake().handles.end() || found->second.kind != kind) {
    ADD_FAILURE() << "not an open " << kind << " handle: " << handle;
    return nullptr;
  }
  // The pointer goes into the map: opening other handles leaves it valid, erasing this one does
  // not.
  return &found->second;
}

std::u16string Inside(const std::u16string& directory,
                      const std::u16string& name) {
  // A root such as "C:\" already ends in a backslash; adding another would give a path that
  // matches no key in the script's facts.
  if (!directory.empty() && directory.back() == u'\\') return directory + name;
  return directory + u"\\" + name;
}

bool ImageMapped() {
  const FakeCheckHost& fake = Fake();
  // A tool that ran to its end still counts as mapped until a wait has seen it exit, since only
  // the wait sets that flag.
  return (fake.started && !fake.ended && !fake.exited) ||
         fake.image_mapped_for > 0;
}

bool IsCopy(const std::u16string& path) {
  // The .exe ending recognises the copy before anything was started, when started_program is still
  // empty.
  return path == Fake().started_program ||
         (path.size() > 4 && path.compare(path.size() - 4, 4, u".exe") == 0);
}

bool Below(const std::u16string& path, const std::u16string& directory) {
  const std::u16string prefix = directory + u"\\";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// Whatever is inside DIRECTORY, at any depth.
bool HasEntries(const std::u16string& directory) {
  const FakeCheckHost& fake = Fake();
  for (const auto& file : fake.files) {
    if (Below(file.first, directory)) return true;
  }
  for (const std::u16string& path : fake.directories) {
    if (Below(path, directory)) return true;
  }
  for (const std::u16string& path : fake.links) {
    if (Below(path, directory)) return true;
  }
  return false;
}

void Remove(const std::u16string& path) {
  FakeCheckHost& fake = Fake();
  fake.files.erase(path);
  fake.links.erase(path);
  if (!HasEntries(path)) fake.directories.erase(path);
}

// What PATH is: a directory, a link or a file (any other).
bool IsDirectory(const std::u16string& path) {
  return Fake().directories.count(path) != 0;
}

}  // namespace

bool GetNativeMachine(NativeMachine& machine) {
  if (Fails("GetNativeMachine")) return false;
  machine = Fake().native_machine;
  return true;
}

bool TokenIsElevated(bool& elevated) {
  if (Fails("TokenIsElevated")) return false;
  elevated = Fake().elevated;
  return true;
}

bool GetSystemWindowsDirectoryPath(std::u16string& directory) {
  if (Fails("GetSystemWindowsDirectoryPath")) return false;
  directory = Fake().windows_directory;
  return true;
}

bool GetTemporaryDirectory(std::u16string& directory) {
  if (Fails("GetTemporaryDirectory")) return false;
  directory = Fake().temp_directory;
  return true;
}

// The last digit follows the number of creation attempts recorded so far: "a" for the first
// directory name, "b" after one was taken.
bool RandomHexDigits(std::u16string& digits) {
  if (Fails("RandomHexDigits")) return false;
  // Distinct per call, as the generator's would be.
  digits = std::u16string(31, u'0') +
           static_cast<char16_t>(u'a' + Fake().sddls.size());
  return true;
}

bool OpenSystemVolumeRoot(HostHandle& root, std::u16string& below) {
  root = 0;
  if (Fails("OpenSystemVolumeRoot")) return false;
  const FakeCheckHost& fake = Fake();
  below = fake.system_root_below.empty() ? fake.windows_directory.substr(3)
                                         : fake.system_root_below;
  root = Open("path", fake.windows_directory.substr(0, 3));
  return true;
}

bool OpenDirectory(HostHandle parent, const std::u16string& name,
                   bool follow_links, HostHandle& held) {
  held = 0;
  if (Fails("OpenDirectory")) return false;
  std::u16string path = name;
  // Without a parent the name is taken as the full path; with one it is a single step below it,
  // where following links is a test failure.
  if (parent != 0) {
    const Handle* above = Held(parent, "path");
    if (above == nullptr) return false;
    EXPECT_FALSE(follow_links) << "a link followed on the way down";
    path = Inside(above->path, name);
  }
  held = Open("path", path);
  return true;
}

bool DescribeDirectory(HostHandle parent, const std::u16string& name,
                       HostHandle directory, DirectoryFacts& facts) {
  if (Fails("DescribeDirectory")) return false;
  const Handle* held = Held(directory, "path");
  if (held == nullptr) return false;
  // The name asked about is the one the handle was opened by.
  const Handle* above = parent == 0 ? nullptr : Held(parent, "path");
  EXPECT_EQ(held->path, above == nullptr ? name : Inside(above->path, name));
  const auto found = Fake().facts.find(held->path);
  if (found != Fake().facts.end()) {
    facts = found->second;
  } else {
    facts = DirectoryFacts{false, true, u"S-1-5-18"};
  }
  return true;
}

CreateOutcome CreatePrivateDirectory(HostHandle parent,
                                     const std::u16string& name,
                                     const std::u16string& sddl,
                                     HostHandle& held) {
  held = 0;
  if (Fails("CreatePrivateDirectory")) return CreateOutcome::kFailed;
  const Handle* above = Held(parent, "path");
  if (above == nullptr) return CreateOutcome::kFailed;
  // Recorded before the name is judged, so taken names count too. With names_taken at 2, two
  // attempts report a taken name, the third creates the directory, and three entries are left
  // here.
  Fake().sddls.push_back(sddl);
  if (Fake().names_taken > 0) {
    --Fake().names_taken;
    return CreateOutcome::kNameTaken;
  }
  const std::u16string path = Inside(above->path, name);
  Fake().directories.insert(path);
  held = Open("directory", path, true);
  return CreateOutcome::kCreated;
}

bool HoldAfter(HostHandle later, HostHandle& held) {
  if (Fails("HoldAfter")) return false;
  FakeCheckHost& fake = Fake();
  if (Held(later, "file") == nullptr) return false;
  const Handle* directory = Held(held, "directory");
  if (directory == nullptr) return false;
  // A copy, because the erase below destroys the record the pointer leads to.
  const Handle same = *directory;
  // Erased directly instead of through CloseHostHandle, which would log a close and remove the
  // directory if it were empty.
  fake.handles.erase(held);
  // Handles are numbered upwards, so the new one comes after LATER.
  held = Open("directory", same.path, same.delete_on_close);
  EXPECT_GT(held, later);
  return true;
}

bool WriteNewFile(HostHandle directory, const std::u16string& name,
                  const std::string& bytes) {
  const Handle* held = Held(directory, "directory");
  if (held == nullptr) return false;
  const std::u16string path = Inside(held->path, name);
  EXPECT_EQ(Fake().files.count(path), 0u) << "written over a file";
  // A write that fails leaves part of the file.
  if (Fails("WriteNewFile")) {
    // The file stays at its name with the first half of its bytes, so a failed write still leaves
    // something to clean up.
    Fake().files[path] = FakeFile{bytes.substr(0, bytes.size() / 2)};
    return false;
  }
  Fake().files[path] = FakeFile{bytes};
  return true;
}

bool CreateHeldFile(HostHandle directory, const std::u16string& name,
                    const std::string& bytes, HostHandle& held) {
  held = 0;
  if (Fails("CreateHeldFile")) return false;
  const Handle* in = Held(directory, "directory");
  if (in == nullptr) return false;
  const std::u16string path = Inside(in->path, name);
  if (Fake().files.count(path) != 0) return false;
  Fake().files[path] = FakeFile{bytes};
  held = Open("file", path, true);
  return true;
}

OpenOutcome OpenHeldFile(HostHandle directory, const std::u16string& name,
                         HostHandle& held) {
  held = 0;
  if (Fails("OpenHeldFile")) return OpenOutcome::kFailed;
  const Handle* in = Held(directory, "directory");
  if (in == nullptr) return OpenOutcome::kFailed;
  const std::u16string path = Inside(in->path, name);
  if (Fake().files.count(path) == 0) return OpenOutcome::kMissing;
  // The change lands after the write and before the handle exists, so later reads and the start
  // both see the altered bytes.
  if (IsCopy(path) && !Fake().copy_changed_to.empty()) {
    Fake().files[path].bytes = Fake().copy_changed_to;
  }
  held = Open("file", path, true);
  return OpenOutcome::kOpened;
}

ReadOutcome ReadHeldFile(HostHandle file, std::uint64_t limit,
                         std::string& bytes) {
  bytes.clear();
  if (Fails("ReadHeldFile")) return ReadOutcome::kFailed;
  const Handle* held = Held(file, "file");
  if (held == nullptr) return ReadOutcome::kFailed;
  const FakeFile& found = Fake().files.at(held->path);
  if (!found.plain) return ReadOutcome::kNotPlain;
  // A claimed size stands in for the real one, so a huge file needs no huge string. The limit
  // itself is allowed: with a limit of 100, 100 is read and 101 is too large, leaving the output
  // empty.
  const std::uint64_t size =
      found.claimed_size != 0 ? found.claimed_size : found.bytes.size();
  if (size > limit) return ReadOutcome::kTooLarge;
  bytes = found.bytes;
  return ReadOutcome::kRead;
}

bool FinalPathOf(HostHandle file, std::u16string& path) {
  if (Fails("FinalPathOf")) return false;
  // Looked up without Held, since a handle of whatever kind may be asked for its path.
  const auto found = Fake().handles.find(file);
  if (found == Fake().handles.end()) {
    ADD_FAILURE() << "the path of a handle not open";
    return false;
  }
  path = found->second.path;
  return true;
}

bool DeleteHeldFile(HostHandle file) {
  if (Fails("DeleteHeldFile")) return false;
  FakeCheckHost& fake = Fake();
  const auto found = fake.handles.find(file);
  if (found == fake.handles.end() || found->second.kind == "path" ||
      found->second.kind == "job" || found->second.kind == "process" ||
      found->second.kind == "thread") {
    ADD_FAILURE() << "not a file or directory to delete: " << file;
    return false;
  }
  Handle& held = found->second;
  if (held.kind == "directory" && fake.plants_when_marked > 0) {
    --fake.plants_when_marked;
    fake.files[Inside(
        held.path,
        u"late" + std::u16string(1, static_cast<char16_t>(
                                        u'a' + fake.plants_when_marked)))] =
        FakeFile{"late"};
    return false;
  }
  // A directory goes only once empty.
  if (IsDirectory(held.path) && HasEntries(held.path)) return false;
  if (IsCopy(held.path) && ImageMapped()) {
    if (fake.image_mapped_for > 0) --fake.image_mapped_for;
    return false;
  }
  held.disposition = true;
  return true;
}

bool ListDirectory(HostHandle directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  if (Fails("ListDirectory")) return false;
  FakeCheckHost& fake = Fake();
  const auto found = fake.handles.find(directory);
  if (found == fake.handles.end()) {
    ADD_FAILURE() << "listed a handle not open";
    return false;
  }
  const std::u16string path = found->second.path;
  EXPECT_EQ(fake.links.count(path), 0u) << "listed through a link";
  EXPECT_TRUE(IsDirectory(path)) << "listed what is no directory";
  const auto direct = [&path](const std::u16string& entry) {
    return Below(entry, path) &&
           entry.find(u'\\', path.size() + 1) == std::u16string::npos;
  };
  const auto add = [&entries, &path](const std::u16string& entry,
                                     bool is_directory, bool link) {
    entries.push_back(
        DirectoryEntry{entry.substr(path.size() + 1), is_directory, link});
  };
  for (const auto& file : fake.files) {
    if (direct(file.first)) add(file.first, false, false);
  }
  for (const std::u16string& entry : fake.directories) {
    if (direct(entry)) add(entry, true, false);
  }
  for (const std::u16string& entry : fake.links) {
    if (direct(entry)) add(entry, true, true);
  }
  return true;
}

OpenOutcome OpenForRemoval(HostHandle directory, const std::u16string& name,
                           HostHandle& held, bool& is_directory) {
  held = 0;
  is_directory = false;
  if (Fails("OpenForRemoval")) return OpenOutcome::kFailed;
  FakeCheckHost& fake = Fake();
  const auto in = fake.handles.find(directory);
  if (in == fake.handles.end()) {
    ADD_FAILURE() << "opened inside a handle not open";
    return OpenOutcome::kFailed;
  }
  const std::u16string path = Inside(in->second.path, name);
  if (fake.files.count(path) == 0 && !IsDirectory(path) &&
      fake.links.count(path) == 0) {
    return OpenOutcome::kMissing;
  }
  // As Wine shows a link to a directory: only the listing tells it.
  is_directory = IsDirectory(path) || fake.links.count(path) != 0;
  held = Open("entry", path);
  return OpenOutcome::kOpened;
}

bool CreateKillOnCloseJob(HostHandle& job) {
  job = 0;
  if (Fails("CreateKillOnCloseJob")) return false;
  job = Open("job", u"");
  return true;
}

bool StartSuspended(const std::u16string& program,
                    const std::u16string& environment,
                    const std::u16string& directory, HostHandle job,
                    HostHandle& process, HostHandle& thread,
                    bool& started_in_job) {
  process = 0;
  thread = 0;
  started_in_job = false;
  if (Fails("StartSuspended")) return false;
  FakeCheckHost& fake = Fake();
  // A check after a close starts the tool anew, once the first has ended.
  EXPECT_TRUE(!fake.started || fake.ended || fake.exited)
      << "started while the last run may run";
  fake.started = fake.in_job = fake.resumed = fake.ended = fake.exited = false;
  ++fake.checks_started;
  bool held = false;
  for (const auto& handle : fake.handles) {
    held =
        held || (handle.second.kind == "file" && handle.second.path == program);
  }
  EXPECT_TRUE(held) << "started a program the check does not hold";
  const auto found = fake.files.find(program);
  if (found == fake.files.end()) return false;
  fake.programs_run.push_back(found->second.bytes);
  fake.tool_environments.push_back(environment);
  fake.tool_directories.push_back(directory);
  // The request may be the block's first entry.
  fake.tool_asked_for_ids =
      (std::u16string(1, u'\0') + environment)
          .find(std::u16string(1, u'\0') + kFoundProcessesRequest + u"=1") !=
      std::u16string::npos;
  const std::u16string key = std::u16string(1, u'\0') + u"TEMP=";
  const std::size_t at = environment.find(key);
  EXPECT_NE(at, std::u16string::npos) << "no TEMP for the tool";
  if (at != std::u16string::npos) {
    const std::size_t begin = at + key.size();
    fake.tool_temps.push_back(
        environment.substr(begin, environment.find(u'\0', begin) - begin));
  }
  fake.started = true;
  fake.started_program = program;
  if (fake.starts_in_job) {
    if (Held(job, "job") == nullptr) return false;
    fake.in_job = true;
    started_in_job = true;
  }
  process = Open("process", program);
  thread = Open("thread", program);
  return true;
}

bool GetProcessImageName(HostHandle process, std::u16string& name) {
  if (Fails("GetProcessImageName")) return false;
  const Handle* held = Held(process, "process");
  if (held == nullptr) return false;
  name = Fake().recorded_image.empty() ? held->path : Fake().recorded_image;
  return true;
}

bool AssignToJob(HostHandle job, HostHandle process) {
  if (Fails("AssignToJob")) return false;
  if (Held(job, "job") == nullptr || Held(process, "process") == nullptr) {
    return false;
  }
  Fake().in_job = true;
  return true;
}

bool ResumeMainThread(HostHandle thread) {
  if (Fails("ResumeMainThread")) return false;
  FakeCheckHost& fake = Fake();
  if (Held(thread, "thread") == nullptr) return false;
  EXPECT_TRUE(fake.in_job) << "resumed outside its job";
  EXPECT_FALSE(fake.ended) << "resumed after being ended";
  fake.resumed = true;
  fake.events.push_back("resume");
  // The tool writes its report where its TEMP says, by name, into the file
  // there; what else it (or another) puts there comes with it.
  if (!fake.tool_temps.empty()) {
    const std::u16string temp = fake.tool_temps.back();
    EXPECT_EQ(fake.directories.count(temp), 1u) << "TEMP is no private dir";
    FakeFile report = fake.tool_report;
    FakeFile ids = fake.tool_ids;
    std::vector<FoundProcessLine> lines;
    std::vector<std::u16string> names;
    if (!fake.running.empty()) {
      for (const FakeRunning& process : fake.running) {
        if (process.running && process.holds) {
          lines.push_back({process.id, process.creation_time, process.image});
        }
      }
      std::sort(lines.begin(), lines.end(),
                [](const FoundProcessLine& a, const FoundProcessLine& b) {
                  return a.image_name != b.image_name
                             ? a.image_name < b.image_name
                             : a.process_id < b.process_id;
                });
      report.bytes.clear();
      for (const FoundProcessLine& line : lines) {
        if (names.empty() || names.back() != line.image_name) {
          names.push_back(line.image_name);
          AppendReportLine(line.image_name, report.bytes);
        }
      }
      ids.bytes = EncodeFoundProcesses(lines);
    } else if (!fake.tool_ids_given &&
               ParseCollisionReport(report.bytes, names)) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        lines.push_back(
            {static_cast<std::uint32_t>(1000 + i), 5000 + i, names[i]});
      }
      std::sort(lines.begin(), lines.end(),
                [](const FoundProcessLine& a, const FoundProcessLine& b) {
                  return a.image_name < b.image_name;
                });
      ids.bytes = EncodeFoundProcesses(lines);
    }
    if (fake.tool_writes_report) {
      fake.files[Inside(temp, kReportFileName)] = report;
    }
    if (fake.tool_writes_report && fake.tool_asked_for_ids &&
        fake.tool_writes_ids) {
      fake.files[Inside(temp, kFoundProcessesFileName)] = ids;
    }
    for (const FakePlant& plant : fake.tool_plants) {
      const std::u16string path = Inside(temp, plant.name);
      switch (plant.kind) {
        case FakePlant::kFile:
          fake.files[path] = FakeFile{"planted"};
          break;
        case FakePlant::kDirectory:
          fake.directories.insert(path);
          break;
        case FakePlant::kLink:
          fake.links.insert(path);
          break;
      }
    }
  }
  return true;
}

WaitOutcome WaitForExit(HostHandle process, std::uint32_t timeout_ms,
                        std::uint32_t& exit_code) {
  if (Fails("WaitForExit")) return WaitOutcome::kFailed;
  FakeCheckHost& fake = Fake();
  const auto any = fake.handles.find(process);
  if (any != fake.handles.end() && any->second.kind == "found") {
    FakeRunning& found = fake.running.at(any->second.running);
    // One asked to close that agrees ends within any wait.
    if (found.running && found.asked && found.closes_on_message) {
      found.running = false;
    }
    if (found.running) {
      fake.now_ms += timeout_ms;
      return WaitOutcome::kTimedOut;
    }
    exit_code = 0;
    return WaitOutcome::kExited;
  }
  if (Held(process, "process") == nullptr) return WaitOutcome::kFailed;
  fake.waits_ms.push_back(timeout_ms);
  if (!fake.ended && (!fake.resumed || fake.tool_hangs)) {
    return WaitOutcome::kTimedOut;
  }
  fake.exited = true;
  exit_code = fake.ended ? 1 : fake.tool_exit_code;
  return WaitOutcome::kExited;
}

bool EndProcess(HostHandle process) {
  if (Fails("EndProcess")) return false;
  const auto any = Fake().handles.find(process);
  if (any != Fake().handles.end() && any->second.kind == "found") {
    FakeRunning& found = Fake().running.at(any->second.running);
    EXPECT_TRUE(found.running) << "ended what had ended";
    EXPECT_TRUE(any->second.may_end) << "ended through a handle not for it";
    found.running = false;
    found.forced = true;
    Fake().events.push_back("force");
    return true;
  }
  if (Held(process, "process") == nullptr) return false;
  Fake().ended = true;
  Fake().events.push_back("end process");
  return true;
}

bool EndJob(HostHandle job) {
  if (Fails("EndJob")) return false;
  if (Held(job, "job") == nullptr) return false;
  // Ending the job reaches the tool only if it was assigned; otherwise it goes on and EndProcess
  // is needed.
  Fake().ended = Fake().ended || Fake().in_job;
  Fake().events.push_back("end job");
  return true;
}

void CloseHostHandle(HostHandle handle) {
  FakeCheckHost& fake = Fake();
  const auto found = fake.handles.find(handle);
  ASSERT_TRUE(found != fake.handles.end()) << "closed twice or never opened";
  const Handle held = found->second;
  fake.handles.erase(found);
  fake.events.push_back("close " + held.kind);
  if (held.kind == "file") {
    // Delete on close does nothing while the image is mapped.
    if (held.disposition ||
        (held.delete_on_close && !(IsCopy(held.path) && ImageMapped()))) {
      fake.files.erase(held.path);
    }
  } else if (held.kind == "entry") {
    if (held.disposition) Remove(held.path);
  } else if (held.kind == "directory" &&
             (held.delete_on_close || held.disposition) &&
             !HasEntries(held.path)) {
    fake.directories.erase(held.path);
  } else if (held.kind == "job" && fake.in_job) {
    // Kill on job close.
    fake.ended = true;
  }
}

void PauseMilliseconds(std::uint32_t milliseconds) {
  Fake().now_ms += milliseconds;
}

bool GetOwnSessionAndUser(std::uint32_t& session, std::u16string& user_sid) {
  if (Fails("GetOwnSessionAndUser")) return false;
  session = Fake().own_session;
  user_sid = Fake().own_user;
  return true;
}

OpenProcessOutcome OpenFoundProcess(std::uint32_t process_id, bool end_access,
                                    HostHandle& process) {
  process = 0;
  if (Fails("OpenFoundProcess")) return OpenProcessOutcome::kFailed;
  FakeCheckHost& fake = Fake();
  for (std::size_t i = 0; i < fake.running.size(); ++i) {
    const FakeRunning& found = fake.running[i];
    if (found.id != process_id || !found.running) continue;
    if (!found.opens) return OpenProcessOutcome::kFailed;
    process = Open("found", found.image);
    fake.handles[process].running = i;
    // Only a close that may force asks to end what it opens.
    fake.handles[process].may_end = end_access;
    return OpenProcessOutcome::kOpened;
  }
  return OpenProcessOutcome::kGone;
}

bool DescribeProcess(HostHandle process, ProcessFacts& facts) {
  if (Fails("DescribeProcess")) return false;
  const Handle* held = Held(process, "found");
  if (held == nullptr) return false;
  const FakeRunning& found = Fake().running.at(held->running);
  facts.creation_time = found.creation_time + (found.id_reused ? 1000 : 0);
  facts.session = found.session;
  facts.user_sid = found.user;
  return true;
}

bool GetImageDescription(HostHandle process, std::u16string& description) {
  description.clear();
  if (Fails("GetImageDescription")) return false;
  const Handle* held = Held(process, "found");
  if (held == nullptr) return false;
  const FakeRunning& found = Fake().running.at(held->running);
  description = found.id_reused ? u"Another program" : found.description;
  return !description.empty();
}

bool GetWindowTitles(std::uint32_t process_id,
                     std::vector<std::u16string>& titles) {
  titles.clear();
  if (Fails("GetWindowTitles")) return false;
  FakeCheckHost& fake = Fake();
  bool held = false;
  for (const auto& handle : fake.handles) {
    held = held || (handle.second.kind == "found" &&
                    fake.running.at(handle.second.running).id == process_id);
  }
  EXPECT_TRUE(held) << "titles of a process not held: " << process_id;
  for (const FakeRunning& found : fake.running) {
    if (found.id != process_id || !found.running) continue;
    // A reused ID's windows are another program's.
    if (found.id_reused) {
      titles.push_back(u"Another program");
    } else {
      titles.insert(titles.end(), found.titles.begin(), found.titles.end());
    }
  }
  return true;
}

bool PostCloseToWindows(std::uint32_t process_id, std::uint32_t& posted) {
  posted = 0;
  if (Fails("PostCloseToWindows")) return false;
  FakeCheckHost& fake = Fake();
  bool held = false;
  for (const auto& handle : fake.handles) {
    held = held || (handle.second.kind == "found" &&
                    fake.running.at(handle.second.running).id == process_id);
  }
  EXPECT_TRUE(held) << "windows of a process not held: " << process_id;
  for (FakeRunning& found : fake.running) {
    if (found.id != process_id || !found.running) continue;
    EXPECT_FALSE(found.id_reused) << "asked a reused ID to close";
    posted = found.windows;
    if (posted != 0) found.asked = true;
  }
  fake.events.push_back("post " + std::to_string(process_id));
  return true;
}

std::uint64_t MonotonicMilliseconds() { return Fake().now_ms; }

namespace {

constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kKeyNotValidated =
    1219;  // ERROR_SESSION_CREDENTIAL_CONFLICT
constexpr std::uint32_t kSession = 0x5e55;

bool OurSession(std::uint32_t session) {
  EXPECT_EQ(session, kSession);
  EXPECT_GT(Fake().rm_sessions_open, 0) << "a session not open";
  return session == kSession && Fake().rm_sessions_open > 0;
}

bool Registered(const FakeRunning& process) {
  for (const auto& registered : Fake().rm_registered) {
    for (const RmProcess& one : registered) {
      if (one.process_id == process.id &&
          one.creation_time == process.creation_time) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool RestartManagerAvailable() {
  Fake().calls.push_back("RestartManagerAvailable");
  return Fake().rm_available;
}

std::uint32_t RmStartSession(std::uint32_t& session) {
  if (Fails("RmStartSession")) return kAccessDenied;
  session = kSession;
  ++Fake().rm_sessions_open;
  ++Fake().rm_sessions_started;
  return 0;
}

std::uint32_t RmJoinSession(std::uint32_t& session, const std::u16string& key) {
  if (Fails("RmJoinSession")) return kAccessDenied;
  if (key != Fake().rm_primary_key) return kKeyNotValidated;
  session = kSession;
  ++Fake().rm_sessions_open;
  ++Fake().rm_sessions_joined;
  return 0;
}

std::uint32_t RmRegisterResources(std::uint32_t session,
                                  const std::vector<RmProcess>& processes) {
  if (Fails("RmRegisterResources") || !OurSession(session)) {
    return kAccessDenied;
  }
  Fake().rm_registered.push_back(processes);
  return 0;
}

std::uint32_t RmGetList(std::uint32_t session, std::vector<RmListedApp>& apps,
                        std::uint32_t& reboot_reasons) {
  apps.clear();
  if (Fails("RmGetList") || !OurSession(session)) return kAccessDenied;
  for (const FakeRunning& process : Fake().running) {
    if (process.running && process.rm_lists && Registered(process)) {
      apps.push_back({{process.id, process.creation_time},
                      process.rm_type,
                      true,
                      process.image});
    }
  }
  for (const RmListedApp& also : Fake().rm_also_lists) apps.push_back(also);
  reboot_reasons = Fake().rm_reboot_reasons;
  return 0;
}

std::uint32_t RmShutdown(std::uint32_t session) {
  Fake().events.push_back("rm shutdown");
  if (Fails("RmShutdown") || !OurSession(session)) return kAccessDenied;
  if (!Fake().rm_shutdown_closes) return Fake().rm_shutdown_answer;
  for (FakeRunning& process : Fake().running) {
    if (process.running && process.rm_lists && process.rm_closes &&
        Registered(process)) {
      process.running = false;
      process.closed_by_rm = true;
    }
  }
  return Fake().rm_shutdown_answer;
}

std::uint32_t RmRestart(std::uint32_t session) {
  if (Fails("RmRestart") || !OurSession(session)) return kAccessDenied;
  for (FakeRunning& process : Fake().running) {
    if (process.closed_by_rm) process.restarted = true;
  }
  return 0;
}

std::uint32_t RmEndSession(std::uint32_t session) {
  // Even a failing end lets the session go: nothing is left to end.
  const bool fails = Fails("RmEndSession");
  if (!OurSession(session)) return kAccessDenied;
  --Fake().rm_sessions_open;
  return fails ? kAccessDenied : 0;
}

}  // namespace setup_processes
