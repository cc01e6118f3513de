// The fake system's answers to the platform calls.
#include "fake_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/answers/process_chain.h"
#include "platform/answers/text_answers.h"

namespace setup_processes {
namespace {

namespace fs = std::filesystem;

// Answers the platform calls from one static state object, so that a test can script a system and
// then read back what was done to it. Except for GetProcessHeap, the platform calls pass through
// Call, which logs and counts them and says whether the script fails them; the rest of each
// function then answers from the scripted processes or from real files. Handles for processes and
// files come from one shared counter, and releases are checked against the sets of what is still
// held. A test calls ResetFake, fills in the script through Fake, starts the run and inspects the
// records before the next reset.
FakeSystem& System() {
  static FakeSystem system;
  return system;
}

std::uint64_t Number(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// Records the call and says whether the script makes this one fail.
bool Call(const std::string& function, std::vector<std::uint64_t> args) {
  FakeSystem& system = System();
  system.calls.push_back({function, std::move(args)});
  // An absent name starts at zero in the map, so the first call of a function is number 1, as
  // failing_calls counts.
  const int number = ++system.call_counts[function];
  // The hook runs before failing_calls is searched, so a fault it adds for this very call still
  // takes effect.
  if (system.before_call) system.before_call(system, function, number);
  const auto failing = system.failing_calls.find(function);
  return failing != system.failing_calls.end() &&
         failing->second.count(number) != 0;
}

std::vector<ChainedProcess> Chain(const std::vector<FakeProcess>& processes) {
  std::vector<ChainedProcess> chain;
  for (const FakeProcess& process : processes) {
    chain.push_back({process.id, process.image_name});
  }
  return chain;
}

// Gives null for a handle that was not handed out or is already closed. Entries in
// process_of_handle outlive the close, because tests compare their number with the CloseHandle
// calls, so open_processes has to decide whether the handle is still held.
const FakeProcess* ProcessOf(HANDLE handle) {
  FakeSystem& system = System();
  const auto found = system.process_of_handle.find(handle);
  if (found == system.process_of_handle.end()) return nullptr;
  if (system.open_processes.count(handle) == 0) return nullptr;
  // The handle maps to an index, not a copy, so changes a hook makes to the process show at once.
  // Adding or removing processes in mid-run would make the index point at another one.
  return &system.processes[found->second];
}

BOOL ListModules(const std::string& function, HANDLE process, HMODULE* modules,
                 DWORD bytes, DWORD* bytes_needed,
                 std::vector<std::uint64_t> args) {
  // Comes before the process is looked at, so that a hook which clears lists or changes the
  // modules affects this listing.
  const bool fails = Call(function, std::move(args));
  const FakeProcess* listed = ProcessOf(process);
  if (fails || listed == nullptr || !listed->lists) return FALSE;
  // Writes only what the array holds but reports the bytes for the whole list. With room for 1024
  // handles and 1100 modules, 1024 are written and the size of 1100 is reported.
  const std::size_t fit =
      std::min<std::size_t>(bytes / sizeof(HMODULE), listed->modules.size());
  for (std::size_t i = 0; i < fit; ++i) modules[i] = FakeModuleHandle(i);
  *bytes_needed = static_cast<DWORD>(listed->modules.size() * sizeof(HMODULE));
  return TRUE;
}

// Reached only through the pointer GetProcAddress returns. The filter is recorded but does not
// change the listing.
BOOL SETUP_PROCESSES_SYSTEM_CALL FakeEnumProcessModulesEx(HANDLE process,
                                                          HMODULE* modules,
                                                          DWORD bytes,
                                                          DWORD* bytes_needed,
                                                          DWORD filter) {
  return ListModules("K32EnumProcessModulesEx", process, modules, bytes,
                     bytes_needed, {Number(process), bytes, filter});
}

}  // namespace

FakeSystem& Fake() { return System(); }

// Buffers still held are freed first, since the assignment drops the set that knows them. The
// object is overwritten in place, so references from Fake stay valid but show the fresh state.
void ResetFake() {
  for (void* allocation : System().live_allocations) std::free(allocation);
  System() = FakeSystem{};
}

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const FakeCall& call : System().calls) names.push_back(call.function);
  return names;
}

int CountCalls(const std::string& function) {
  const std::vector<std::string> names = CallNames();
  return static_cast<int>(std::count(names.begin(), names.end(), function));
}

std::vector<std::uint64_t> FirstArgs(const std::string& function) {
  std::vector<std::uint64_t> args;
  for (const FakeCall& call : System().calls) {
    // Throws for a function recorded without arguments, such as LoadLibraryW or DeleteFileW.
    if (call.function == function) args.push_back(call.args.at(0));
  }
  return args;
}

// Adding one keeps index 0 from becoming a null handle: index 0 gives 0x10000, index 1 gives
// 0x20000. The value depends on the index alone, so modules of different processes can share a
// handle.
HMODULE FakeModuleHandle(std::size_t index) {
  return reinterpret_cast<HMODULE>((index + 1) * 0x10000);
}

NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class,
                                  void* information, ULONG length,
                                  ULONG* return_length) {
  FakeSystem& system = System();
  const bool fails =
      Call("NtQuerySystemInformation",
           {static_cast<std::uint64_t>(information_class), length});
  if (information_class != SystemProcessInformation) {
    return static_cast<NTSTATUS>(0xC0000003u);  // STATUS_INVALID_INFO_CLASS
  }
  if (fails) return static_cast<NTSTATUS>(0xC0000001u);  // STATUS_UNSUCCESSFUL
  const std::vector<ChainedProcess> chain = Chain(system.processes);
  const std::size_t needed =
      std::max(ProcessChainBytes(chain), system.snapshot_minimum_bytes);
  // Set before the length check, so a caller refused for a short buffer still learns the size
  // needed.
  if (return_length != nullptr) *return_length = static_cast<ULONG>(needed);
  if (length < needed) return STATUS_INFO_LENGTH_MISMATCH;
  if (system.query_status != STATUS_SUCCESS) return system.query_status;
  WriteProcessChain(chain, static_cast<BYTE*>(information));
  // Arms after_snapshot, which the next OpenProcess then runs.
  system.snapshot_taken = true;
  return STATUS_SUCCESS;
}

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(0x4EA9); }

void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  // The size is recorded first, so FirstArgs("HeapAlloc") lists the sizes asked for.
  if (Call("HeapAlloc", {bytes, Number(heap), flags})) return nullptr;
  void* memory = std::malloc(bytes);
  System().live_allocations.insert(memory);
  return memory;
}

BOOL HeapFree(HANDLE heap, DWORD flags, void* memory) {
  const bool fails = Call("HeapFree", {Number(memory), Number(heap), flags});
  // Erasing before the free means a second release of the same pointer is counted as bad and does
  // not reach std::free.
  if (System().live_allocations.erase(memory) == 0) {
    ++System().bad_releases;
    return FALSE;
  }
  std::free(memory);
  return fails ? FALSE : TRUE;
}

HMODULE LoadLibraryW(const WCHAR* file_name) {
  FakeSystem& system = System();
  const bool fails = Call("LoadLibraryW", {});
  if (fails || std::u16string(file_name) != u"kernel32.dll") return nullptr;
  // A handle of 33 takes a reference and one of 32 does not, so a FreeLibrary on the latter counts
  // as a bad release.
  if (system.kernel32_handle > 32) ++system.library_references;
  return reinterpret_cast<HMODULE>(system.kernel32_handle);
}

FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
  FakeSystem& system = System();
  const bool fails = Call("GetProcAddress", {Number(module)});
  if (fails || !system.exports_extended ||
      reinterpret_cast<std::uintptr_t>(module) != system.kernel32_handle ||
      std::string(proc_name) != "K32EnumProcessModulesEx") {
    return nullptr;
  }
  // The caller must cast this back to the exact signature, calling convention included, before
  // calling through it.
  return reinterpret_cast<FARPROC>(
      reinterpret_cast<void (*)()>(&FakeEnumProcessModulesEx));
}

BOOL FreeLibrary(HMODULE module) {
  FakeSystem& system = System();
  const bool fails = Call("FreeLibrary", {Number(module)});
  if (reinterpret_cast<std::uintptr_t>(module) != system.kernel32_handle ||
      system.library_references == 0) {
    ++system.bad_releases;
    return FALSE;
  }
  --system.library_references;
  return fails ? FALSE : TRUE;
}

HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle,
                   DWORD process_id) {
  FakeSystem& system = System();
  if (system.after_snapshot && system.snapshot_taken) {
    // Once, at the first open after the snapshot, as a test asks for it.
    const auto change = std::move(system.after_snapshot);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly; otherwise
    // the change could run again at the next open.
    system.after_snapshot = nullptr;
    change(system);
  }
  const bool fails = Call(
      "OpenProcess",
      {desired_access, static_cast<std::uint64_t>(inherit_handle), process_id});
  if (fails) return nullptr;
  for (std::size_t i = 0; i < system.processes.size(); ++i) {
    const FakeProcess& process = system.processes[i];
    if (process.id != process_id || !process.opens) continue;
    const auto handle = reinterpret_cast<HANDLE>(system.next_handle);
    // Numbers are not reused after a close, so a stale handle cannot match a newer process or
    // file.
    system.next_handle += 4;
    system.open_processes.insert(handle);
    system.process_of_handle[handle] = i;
    return handle;
  }
  return nullptr;
}

BOOL CloseHandle(HANDLE object) {
  const bool fails = Call("CloseHandle", {Number(object)});
  const auto file = System().open_files.find(object);
  // Files are tried first; with the shared counter a handle cannot belong to both kinds.
  if (file != System().open_files.end()) {
    if (file->second.stream != nullptr) file->second.stream->close();
    System().open_files.erase(file);
    return fails ? FALSE : TRUE;
  }
  if (System().open_processes.erase(object) == 0) {
    ++System().bad_releases;
    return FALSE;
  }
  return fails ? FALSE : TRUE;
}

BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                           DWORD* bytes_needed) {
  return ListModules("K32EnumProcessModules", process, modules, bytes,
                     bytes_needed, {Number(process), bytes});
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* file_name,
                              DWORD size) {
  const bool fails =
      Call("K32GetModuleFileNameExW", {Number(process), Number(module), size});
  const FakeProcess* owner = ProcessOf(process);
  // Undoes FakeModuleHandle: 0x20000 gives 2, which is modules[1], and a null module gives 0. An
  // index past the end arises when a module was unloaded after the listing.
  const auto index = reinterpret_cast<std::uintptr_t>(module) / 0x10000;
  if (fails || owner == nullptr || index == 0 ||
      index > owner->modules.size() || !owner->modules[index - 1].readable) {
    return 0;
  }
  return AnswerModuleFileName(owner->modules[index - 1].path, file_name, size);
}

BOOL GetProcessTimes(HANDLE process, FILETIME* creation_time,
                     FILETIME* exit_time, FILETIME* kernel_time,
                     FILETIME* user_time) {
  const bool fails = Call("GetProcessTimes", {Number(process)});
  const FakeProcess* asked = ProcessOf(process);
  if (fails || asked == nullptr || !asked->times) return FALSE;
  const std::uint64_t created = asked->creation_time != 0
                                    ? asked->creation_time
                                    : 0x01D9000000000000ull + asked->id;
  *creation_time = {static_cast<DWORD>(created & 0xFFFFFFFFu),
                    static_cast<DWORD>(created >> 32)};
  *exit_time = {0, 0};
  *kernel_time = {0, 0};
  *user_time = {0, 0};
  return TRUE;
}

DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size) {
  if (Call("GetEnvironmentVariableW", {size})) return 0;
  const auto found = System().environment.find(name);
  if (found == System().environment.end()) return 0;
  return AnswerPath(found->second, size, buffer);
}

DWORD GetTempPathW(DWORD buffer_length, WCHAR* buffer) {
  if (Call("GetTempPathW", {buffer_length})) return 0;
  return AnswerTempPath(System().temp_directory, buffer_length, buffer);
}

// The report's calls work on real files, so that tests read back what a run
// left in a directory.
BOOL DeleteFileW(const WCHAR* file_name) {
  if (Call("DeleteFileW", {})) return FALSE;
  const fs::path path(std::u16string{file_name});
  std::error_code error;
  // A directory is no file to delete, even an empty one.
  if (fs::is_directory(fs::symlink_status(path, error))) return FALSE;
  // Removes a link itself, not its target. A missing file makes fs::remove answer false, so the
  // result is FALSE there too.
  return fs::remove(path, error) ? TRUE : FALSE;
}

namespace {

HANDLE KeepOpenFile(FakeOpenFile file) {
  FakeSystem& system = System();
  const auto handle = reinterpret_cast<HANDLE>(system.next_handle);
  system.next_handle += 4;
  system.open_files[handle] = std::move(file);
  // Not lowered at the close, so tests can match it against the number of CloseHandle calls.
  ++system.files_opened;
  return handle;
}

FakeOpenFile* OpenFileOf(HANDLE file) {
  const auto found = System().open_files.find(file);
  return found == System().open_files.end() ? nullptr : &found->second;
}

}  // namespace

HANDLE CreateFileW(const WCHAR* file_name, DWORD desired_access,
                   DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes,
                   HANDLE template_file) {
  if (Call("CreateFileW", {desired_access, share_mode,
                           Number(security_attributes), creation_disposition,
                           flags_and_attributes, Number(template_file)})) {
    return INVALID_HANDLE_VALUE;
  }
  FakeOpenFile file;
  file.path = fs::path(std::u16string{file_name});
  std::error_code error;
  // Does not follow links, so even a dangling link counts as something at the name and blocks
  // CREATE_NEW.
  const fs::file_type type = fs::symlink_status(file.path, error).type();
  if (creation_disposition == CREATE_NEW) {
    // A new file only: anything at the name, a link or a directory, refuses.
    if (type != fs::file_type::not_found) return INVALID_HANDLE_VALUE;
    file.stream = std::make_unique<std::ofstream>(file.path, std::ios::binary);
    if (!*file.stream) return INVALID_HANDLE_VALUE;
    file.information.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    file.information.nNumberOfLinks = 1;
    return KeepOpenFile(std::move(file));
  }
  if (creation_disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
  // Without this flag a link goes on to the is_regular_file check, which follows it to its target.
  const bool as_itself =
      (flags_and_attributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  if (type == fs::file_type::symlink && as_itself) {
    file.information.dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
    file.information.nNumberOfLinks = 1;
    return KeepOpenFile(std::move(file));
  }
  // A directory opens only for its backup semantics, which the core never asks.
  if (!fs::is_regular_file(file.path, error)) return INVALID_HANDLE_VALUE;
  // Opening for both in and out keeps the existing bytes and requires the file to exist; out alone
  // would empty it at the open.
  file.stream = std::make_unique<std::ofstream>(
      file.path, std::ios::binary | std::ios::in | std::ios::out);
  if (!*file.stream) return INVALID_HANDLE_VALUE;
  file.information.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  file.information.nNumberOfLinks =
      static_cast<DWORD>(fs::hard_link_count(file.path, error));
  return KeepOpenFile(std::move(file));
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write,
               DWORD* bytes_written, void* overlapped) {
  const bool fails =
      Call("WriteFile", {Number(file), bytes_to_write, Number(overlapped)});
  FakeOpenFile* open = OpenFileOf(file);
  if (open == nullptr || open->stream == nullptr) return FALSE;
  // A scripted failure on 33 bytes writes 16 and reports 16, then answers FALSE.
  const DWORD count = fails ? bytes_to_write / 2 : bytes_to_write;
  open->stream->write(static_cast<const char*>(buffer), count);
  // Puts the bytes in the real file now, because sizing and the tests' reading go by its path and
  // not through this stream.
  open->stream->flush();
  *bytes_written = count;
  return fails ? FALSE : TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file,
                                BY_HANDLE_FILE_INFORMATION* file_information) {
  const bool fails = Call("GetFileInformationByHandle", {Number(file)});
  const FakeOpenFile* open = OpenFileOf(file);
  if (fails || open == nullptr) return FALSE;
  *file_information = open->information;
  return TRUE;
}

// The fake's files are where they were opened, and have no short names.
DWORD GetFinalPathNameByHandleW(HANDLE file, WCHAR* file_path,
                                DWORD file_path_length, DWORD flags) {
  const bool fails = Call("GetFinalPathNameByHandleW",
                          {Number(file), file_path_length, flags});
  const FakeOpenFile* open = OpenFileOf(file);
  if (fails || open == nullptr) return 0;
  return AnswerPath(open->path.u16string(), file_path_length, file_path);
}

DWORD GetLongPathNameW(const WCHAR* short_path, WCHAR* long_path,
                       DWORD buffer_length) {
  if (Call("GetLongPathNameW", {buffer_length})) return 0;
  return AnswerPath(short_path, buffer_length, long_path);
}

// Sizes the file by its name, which the tests do not change while it is open.
BOOL SetFileInformationByHandle(HANDLE file,
                                FILE_INFO_BY_HANDLE_CLASS information_class,
                                void* file_information, DWORD buffer_size) {
  // Read for the record before the class and size are checked, so the pointer must be valid even
  // for a call that is refused.
  const auto* end = static_cast<const FILE_END_OF_FILE_INFO*>(file_information);
  const bool fails =
      Call("SetFileInformationByHandle",
           {Number(file), static_cast<std::uint64_t>(information_class),
            static_cast<std::uint64_t>(end->EndOfFile.QuadPart), buffer_size});
  FakeOpenFile* open = OpenFileOf(file);
  if (fails || open == nullptr || open->stream == nullptr ||
      information_class != FileEndOfFileInfo ||
      buffer_size != sizeof(FILE_END_OF_FILE_INFO)) {
    return FALSE;
  }
  // Bytes still buffered could otherwise land after the resize and change the length again.
  open->stream->flush();
  std::error_code error;
  // Cuts the file or extends it with zero bytes without moving the stream's write position. Sizing
  // an empty file to 41, writing 40 bytes and sizing to 40 leaves exactly those 40.
  fs::resize_file(open->path,
                  static_cast<std::uintmax_t>(end->EndOfFile.QuadPart), error);
  return error ? FALSE : TRUE;
}

}  // namespace setup_processes
