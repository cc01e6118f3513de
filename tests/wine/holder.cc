// Test fixture: a process that holds the DLLs named on its command line loaded.
#include <windows.h>
#include <winternl.h>

#include <string>

#include "fixture_io.h"

namespace {

// The head of the loader's data as every Windows since NT lays it out; the
// SDK's own declaration hides the lists behind reserved fields.
struct LoaderData {
  ULONG length;
  BOOLEAN initialized;
  PVOID ss_handle;
  LIST_ENTRY in_load_order;
  LIST_ENTRY in_memory_order;
  LIST_ENTRY in_initialization_order;
};

// The two lists a module listing in another process walks, forwards from
// their heads: the listing reads them with ReadProcessMemory and stops only
// when it is back at the head.
struct CircularLists {
  LIST_ENTRY* heads[2];
  LIST_ENTRY* tails[2];
};

using QueryProcessFunction = NTSTATUS(NTAPI*)(HANDLE process,
                                              PROCESSINFOCLASS information,
                                              PVOID buffer, ULONG size,
                                              PULONG returned);

// Asked of the system rather than read from the thread's segment register,
// which the compiler cannot see into.
LoaderData* OwnLoaderData(HMODULE ntdll) {
  const auto query =
      reinterpret_cast<QueryProcessFunction>(reinterpret_cast<void*>(
          GetProcAddress(ntdll, "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic = {};
  if (query == nullptr ||
      query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic),
            nullptr) != 0 ||
      basic.PebBaseAddress == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<LoaderData*>(basic.PebBaseAddress->Ldr);
}

// Points each list's last entry at its first instead of at the head, so
// that a walk from the head goes round for ever. The loader itself walks the
// same lists, so the loader lock is held until the lists are whole again:
// another thread of this process that needs the loader waits rather than
// going round too.
CircularLists MakeLoaderListsCircular(LoaderData* data) {
  CircularLists lists = {{&data->in_load_order, &data->in_memory_order},
                         {nullptr, nullptr}};
  for (int i = 0; i < 2; ++i) {
    LIST_ENTRY* const head = lists.heads[i];
    lists.tails[i] = head->Blink;
    lists.tails[i]->Flink = head->Flink;
  }
  return lists;
}

void MakeLoaderListsWhole(const CircularLists& lists) {
  for (int i = 0; i < 2; ++i) lists.tails[i]->Flink = lists.heads[i];
}

using LoaderLockFunction = LONG(NTAPI*)(ULONG flags, ULONG* state,
                                        ULONG_PTR* cookie);
using LoaderUnlockFunction = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

}  // namespace

// Each argument is a path for LoadLibraryW, except --circular-loader-list,
// which makes the loader lists circular once every library is loaded and
// whole again when told to exit. "ready" follows once every one is loaded;
// a library that will not load ends the holder with a message, since a
// holder without its modules would make any report look right.
int wmain(int argc, wchar_t** argv) {
  bool circular = false;
  for (int i = 1; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--circular-loader-list") {
      circular = true;
    } else if (LoadLibraryW(argv[i]) == nullptr) {
      TellTest("cannot load argument " + std::to_string(i) + ", error " +
               std::to_string(GetLastError()));
      return 1;
    }
  }
  if (!circular) {
    TellTest("ready");
    WaitForTest();
    return 0;
  }
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto lock = reinterpret_cast<LoaderLockFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  const auto unlock = reinterpret_cast<LoaderUnlockFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  LoaderData* const data = OwnLoaderData(ntdll);
  ULONG_PTR cookie = 0;
  if (data == nullptr || lock == nullptr || unlock == nullptr ||
      lock(0, nullptr, &cookie) != 0) {
    TellTest("cannot find or lock the loader's lists");
    return 1;
  }
  const CircularLists lists = MakeLoaderListsCircular(data);
  TellTest("ready");
  WaitForTest();
  MakeLoaderListsWhole(lists);
  unlock(0, cookie);
  return 0;
}
