// A scripted system for the unit tests: it answers the platform calls from a
// script of processes and modules and records every call the core makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform_api.h"

namespace setup_processes {

struct FakeModule {
  std::u16string path;
  bool readable = true;
};

struct FakeProcess {
  DWORD id = 0;
  std::u16string image_name;  // empty for the idle pseudo-process
  bool opens = true;
  bool lists = true;
  std::vector<FakeModule> modules;
  // What GetProcessTimes gives; 0: a time made from the ID.
  std::uint64_t creation_time = 0;
  bool times = true;
};

// A file the core holds open: real, so that tests read back what it wrote.
struct FakeOpenFile {
  std::filesystem::path path;
  // Null for what cannot be written: a link opened as itself.
  std::unique_ptr<std::ofstream> stream;
  // What the handle shows of the file, as it was at the open.
  BY_HANDLE_FILE_INFORMATION information{};
};

struct FakeCall {
  std::string function;
  std::vector<std::uint64_t> args;
};

struct FakeSystem {
  // --- The script.
  std::vector<FakeProcess> processes;
  // At least this many bytes are needed for the snapshot; the records alone
  // may need more.
  std::size_t snapshot_minimum_bytes = 0;
  // Returned by the query once the buffer is large enough.
  NTSTATUS query_status = STATUS_SUCCESS;
  // What LoadLibraryW("kernel32.dll") answers; values up to 32 are errors.
  std::uintptr_t kernel32_handle = 0x7000;
  bool exports_extended = true;
  std::u16string temp_directory = u"/tmp/";
  // The process's environment, for GetEnvironmentVariableW.
  std::map<std::u16string, std::u16string> environment;
  // Calls that fail, by function name and 1-based number of that call. A
  // release that fails still releases, as a real system does for a valid
  // handle, but answers FALSE: the core must not release it again. A write
  // that fails has written half its bytes, as one that meets a full disk.
  std::map<std::string, std::set<int>> failing_calls;
  // Runs between the snapshot and the first OpenProcess: lets a test change
  // the live system the way a real one changes under the scan. It may change
  // processes in place but not add or remove any.
  std::function<void(FakeSystem& system)> after_snapshot;
  // Runs as each call is recorded, before the fake answers it, with the call's
  // 1-based number among calls of that function: a race can strike between
  // any two calls, as a module list that grows after its listing.
  std::function<void(FakeSystem& system, const std::string& function,
                     int number)>
      before_call;

  // --- What the core did.
  std::vector<FakeCall> calls;
  std::set<HANDLE> open_processes;
  // The files the core opened or created, by handle, while it holds them.
  std::map<HANDLE, FakeOpenFile> open_files;
  int files_opened = 0;
  std::set<void*> live_allocations;
  int library_references = 0;
  // Handles closed or freed that were not open: each is a fault in the core.
  int bad_releases = 0;

  // --- Bookkeeping of the fake itself.
  std::map<std::string, int> call_counts;
  std::map<HANDLE, std::size_t> process_of_handle;
  std::uintptr_t next_handle = 0x100;
  bool snapshot_taken = false;
};

// The one fake system that the platform calls answer from.
FakeSystem& Fake();
void ResetFake();

// The names of the recorded calls, in order.
std::vector<std::string> CallNames();
int CountCalls(const std::string& function);
// The first argument of every call to that function, in order.
std::vector<std::uint64_t> FirstArgs(const std::string& function);
// The module handle the fake gives the module at that index of a process.
HMODULE FakeModuleHandle(std::size_t index);

}  // namespace setup_processes
