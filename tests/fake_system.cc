// The fake system's answers to the platform calls.
#include "fake_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/standin/process_chain.h"

namespace {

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
  const int number = ++system.call_counts[function];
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

const FakeProcess* ProcessOf(HANDLE handle) {
  FakeSystem& system = System();
  const auto found = system.process_of_handle.find(handle);
  if (found == system.process_of_handle.end()) return nullptr;
  if (system.open_processes.count(handle) == 0) return nullptr;
  return &system.processes[found->second];
}

BOOL ListModules(const std::string& function, HANDLE process, HMODULE* modules,
                 DWORD bytes, LPDWORD bytes_needed,
                 std::vector<std::uint64_t> args) {
  const bool fails = Call(function, std::move(args));
  const FakeProcess* listed = ProcessOf(process);
  if (fails || listed == nullptr || !listed->lists) return FALSE;
  const std::size_t fit =
      std::min<std::size_t>(bytes / sizeof(HMODULE), listed->modules.size());
  for (std::size_t i = 0; i < fit; ++i) modules[i] = FakeModuleHandle(i);
  *bytes_needed = static_cast<DWORD>(listed->modules.size() * sizeof(HMODULE));
  return TRUE;
}

BOOL FakeEnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD bytes,
                              LPDWORD bytes_needed, DWORD filter) {
  return ListModules("K32EnumProcessModulesEx", process, modules, bytes,
                     bytes_needed, {Number(process), bytes, filter});
}

}  // namespace

FakeSystem& Fake() { return System(); }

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
    if (call.function == function) args.push_back(call.args.at(0));
  }
  return args;
}

HMODULE FakeModuleHandle(std::size_t index) {
  return reinterpret_cast<HMODULE>((index + 1) * 0x10000);
}

extern "C" {

NTSTATUS NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS information_class,
                                  PVOID information, ULONG length,
                                  PULONG return_length) {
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
  if (return_length != nullptr) *return_length = static_cast<ULONG>(needed);
  if (length < needed) return STATUS_INFO_LENGTH_MISMATCH;
  if (system.query_status != STATUS_SUCCESS) return system.query_status;
  WriteProcessChain(chain, static_cast<BYTE*>(information));
  system.snapshot_taken = true;
  return STATUS_SUCCESS;
}

HANDLE GetProcessHeap() { return reinterpret_cast<HANDLE>(0x4EA9); }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (Call("HeapAlloc", {bytes, Number(heap), flags})) return nullptr;
  void* memory = std::malloc(bytes);
  System().live_allocations.insert(memory);
  return memory;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory) {
  const bool fails = Call("HeapFree", {Number(memory), Number(heap), flags});
  if (System().live_allocations.erase(memory) == 0) {
    ++System().bad_releases;
    return FALSE;
  }
  std::free(memory);
  return fails ? FALSE : TRUE;
}

HMODULE LoadLibraryW(LPCWSTR file_name) {
  FakeSystem& system = System();
  const bool fails = Call("LoadLibraryW", {});
  if (fails || std::u16string(file_name) != u"kernel32.dll") return nullptr;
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
    system.next_handle += 4;
    system.open_processes.insert(handle);
    system.process_of_handle[handle] = i;
    return handle;
  }
  return nullptr;
}

BOOL CloseHandle(HANDLE object) {
  const bool fails = Call("CloseHandle", {Number(object)});
  if (System().open_processes.erase(object) == 0) {
    ++System().bad_releases;
    return FALSE;
  }
  return fails ? FALSE : TRUE;
}

BOOL K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes,
                           LPDWORD bytes_needed) {
  return ListModules("K32EnumProcessModules", process, modules, bytes,
                     bytes_needed, {Number(process), bytes});
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name,
                              DWORD size) {
  const bool fails =
      Call("K32GetModuleFileNameExW", {Number(process), Number(module), size});
  const FakeProcess* owner = ProcessOf(process);
  const auto index = reinterpret_cast<std::uintptr_t>(module) / 0x10000;
  if (fails || owner == nullptr || size == 0 || index == 0 ||
      index > owner->modules.size() || !owner->modules[index - 1].readable) {
    return 0;
  }
  // As Windows does since Vista: a path that does not fit is cut to size - 1
  // units and a zero, and the call answers with the buffer's size.
  const std::u16string& path = owner->modules[index - 1].path;
  if (path.size() >= size) {
    std::copy_n(path.begin(), size - 1, file_name);
    file_name[size - 1] = 0;
    return size;
  }
  std::copy(path.begin(), path.end(), file_name);
  file_name[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

DWORD GetTempPathW(DWORD buffer_length, LPWSTR buffer) {
  const bool fails = Call("GetTempPathW", {buffer_length});
  if (fails) return 0;
  const std::u16string& directory = System().temp_directory;
  // Too small: the answer is the size needed, terminating zero included.
  if (directory.size() + 1 > buffer_length) {
    return static_cast<DWORD>(directory.size() + 1);
  }
  std::copy(directory.begin(), directory.end(), buffer);
  buffer[directory.size()] = 0;
  return static_cast<DWORD>(directory.size());
}

}  // extern "C"
