// The stand-in's platform calls against this very process and the live /proc.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/process_modules.h"
#include "platform/linux/utf16.h"
#include "platform/platform_api.h"
#include "test_directory.h"

namespace setup_processes {
namespace {

// One kind of module on Linux: every filter lists them all.
constexpr DWORD kListModules32Bit = 0x01;

// Turns a pointer or handle into a plain integer, so that the tests can compare addresses, take
// remainders and add offsets without pointer arithmetic.
std::uintptr_t Number(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// A copy of one record's id and name. The text is copied out of the buffer, so it stays valid when
// the storage is reused or freed.
struct SnapshotRecord {
  DWORD id;
  std::u16string name;
};

// Walks the chain as strictly as a careful caller would, failing the test at
// the first record that is laid out wrongly.
std::vector<SnapshotRecord> WalkSnapshot(
    const std::vector<std::uint64_t>& storage, std::size_t size) {
  // ASSERT macros need a void function, so the checks here are EXPECTs, and the loop itself asks
  // whether anything failed before it follows the next offset.
  std::vector<SnapshotRecord> records;
  const auto begin = Number(storage.data());
  std::uintptr_t at = begin;
  for (;;) {
    // The storage is made of 64-bit words, so its start is aligned. This check therefore judges
    // the offsets that the query wrote between records.
    EXPECT_EQ(at % alignof(SYSTEM_PROCESS_INFORMATION), 0u);
    EXPECT_LE(at + sizeof(SYSTEM_PROCESS_INFORMATION), begin + size);
    const auto& record =
        *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
    const auto text = Number(record.ImageName.Buffer);
    // The name's characters must lie behind the fixed part of the record, never on top of its
    // fields.
    EXPECT_GE(text, at + sizeof(record)) << "name outside its record";
    EXPECT_EQ(record.ImageName.Length % sizeof(WCHAR), 0u);
    // Length counts bytes without the terminating zero. The extra WCHAR makes sure that the zero
    // read below also lies inside the bytes returned.
    EXPECT_LE(text + record.ImageName.Length + sizeof(WCHAR), begin + size);
    const std::size_t units = record.ImageName.Length / sizeof(WCHAR);
    EXPECT_EQ(record.ImageName.Buffer[units], 0) << "name not terminated";
    records.push_back({static_cast<DWORD>(Number(record.UniqueProcessId)),
                       std::u16string(record.ImageName.Buffer, units)});
    // An offset of zero marks the last record. HasFailure covers the whole running test, so a
    // failure before the walk also ends it, after the first record.
    if (record.NextEntryOffset == 0 || testing::Test::HasFailure()) break;
    at += record.NextEntryOffset;
  }
  return records;
}

// The kernel's link to the running program gives the full path that module lists are compared
// with; the snapshot test takes just its last component.
std::string OwnExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Follows a caller's usual two steps: a buffer that is too small yields the size needed, then a
// larger one receives the chain, which is walked and judged record by record.
TEST(SnapshotTest, ChainOfEveryProcessInAscendingOrder) {
  ULONG needed = 0;
  std::uint64_t tiny[2];
  EXPECT_EQ(NtQuerySystemInformation(SystemProcessInformation, tiny,
                                     sizeof(tiny), &needed),
            STATUS_INFO_LENGTH_MISMATCH);
  // Sixteen bytes cannot hold even one record, so the size reported with the mismatch must be
  // larger than what was offered.
  ASSERT_GT(needed, sizeof(tiny));

  // Room for processes that start meanwhile.
  const std::size_t size = needed + 0x10000;
  std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t));
  ULONG returned = 0;
  ASSERT_EQ(NtQuerySystemInformation(SystemProcessInformation, storage.data(),
                                     static_cast<ULONG>(size), &returned),
            STATUS_SUCCESS);
  EXPECT_LE(returned, size);
  const std::vector<SnapshotRecord> records = WalkSnapshot(storage, returned);
  ASSERT_FALSE(records.empty());
  for (std::size_t i = 1; i < records.size(); ++i) {
    // The comparison is strict, so a process listed twice fails here just as one out of order
    // does.
    EXPECT_LT(records[i - 1].id, records[i].id) << "at record " << i;
  }
  bool found_self = false;
  for (const SnapshotRecord& record : records) {
    if (record.id != static_cast<DWORD>(getpid())) continue;
    found_self = true;
    // The snapshot names a process by its file name alone, without the directory.
    EXPECT_EQ(Utf16ToUtf8(record.name),
              std::filesystem::path(OwnExecutable()).filename().string());
  }
  EXPECT_TRUE(found_self);
  // pid 1 lives as long as the machine; it must be there, named.
  EXPECT_EQ(records.front().id, 1u);
  EXPECT_FALSE(records.front().name.empty());
}

// Failures are negative NTSTATUS values, so the tests for less than zero accept any error code. A
// missing buffer of size zero is different: it counts as a question about the size and gets the
// exact mismatch code.
TEST(SnapshotTest, RefusesWhatItCannotAnswer) {
  std::vector<std::uint64_t> storage(0x20000);
  ULONG returned = 0;
  EXPECT_LT(NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(0),
                                     storage.data(), 0x100000, &returned),
            0);
  // A misaligned buffer would misalign every record in it.
  auto* misaligned = reinterpret_cast<BYTE*>(storage.data()) + 1;
  EXPECT_LT(NtQuerySystemInformation(SystemProcessInformation, misaligned,
                                     0x10000, &returned),
            0);
  EXPECT_EQ(
      NtQuerySystemInformation(SystemProcessInformation, nullptr, 0, &returned),
      STATUS_INFO_LENGTH_MISMATCH);
}

// Lists a process in two calls, first for the byte count and then for the handles, and resolves
// each handle to a UTF-8 path in list order. Sizing the array from the first call works because a
// handle's list stays fixed after its opening.
std::vector<std::string> ModulePaths(HANDLE process) {
  DWORD needed = 0;
  EXPECT_TRUE(
      K32EnumProcessModulesEx(process, nullptr, 0, &needed, LIST_MODULES_ALL));
  std::vector<HMODULE> modules(needed / sizeof(HMODULE));
  EXPECT_TRUE(K32EnumProcessModulesEx(process, modules.data(), needed, &needed,
                                      LIST_MODULES_ALL));
  std::vector<std::string> paths;
  for (const HMODULE module : modules) {
    WCHAR path[PATH_MAX + 1];
    const DWORD length =
        K32GetModuleFileNameExW(process, module, path, PATH_MAX + 1);
    EXPECT_GT(length, 0u);
    // The length returned leaves out the terminating zero, so it is exactly the number of units to
    // convert.
    paths.push_back(Utf16ToUtf8(std::u16string(path, length)));
  }
  return paths;
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Gives each test a directory of its own and keeps a list of the areas it mapped into this
// process. Tests may add their own mappings to the list, provided they are 4096 bytes long, the
// length that the destructor unmaps.
class OwnProcessTest : public testing::Test {
 protected:
  // A file mapped with the kernel's awkward cases in its name.
  void* MapFile(const std::filesystem::path& path) {
    // The stream is a temporary, so the file is written and closed before the next line opens it.
    std::ofstream(path) << "module";
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    void* mapping = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping outlives the descriptor it was made from, so the descriptor can be closed at once.
    close(fd);
    EXPECT_NE(mapping, MAP_FAILED);
    mappings_.push_back(mapping);
    return mapping;
  }
  // This body runs before the members are destroyed, so the files are unmapped before directory_
  // goes away.
  ~OwnProcessTest() override {
    for (void* mapping : mappings_) munmap(mapping, 4096);
  }

  TestDirectory directory_;
  std::vector<void*> mappings_;
};

// Maps a file twice, a file that is then deleted and a file that exists in memory alone, then
// expects the first two once each by their plain paths and the last not at all.
TEST_F(OwnProcessTest, ListsEveryMappedFileOnce) {
  const auto spaced = directory_.path() / "with space Vellicor.dll";
  const auto deleted = directory_.path() / "gone.so";
  MapFile(spaced);
  MapFile(spaced);  // a second area of the same file
  MapFile(deleted);
  // Removal comes after the mapping, which stays in place. The kernel then adds " (deleted)" to
  // the path in its maps, and the listing must strip that again.
  std::filesystem::remove(deleted);
  // The kernel shows such a file as "/memfd:Vellicor.dll (deleted)". It begins with a slash like a
  // real path, so the loop below looks for "memfd:" separately.
  const int memfd = memfd_create("Vellicor.dll", 0);
  ASSERT_GE(memfd, 0);
  ASSERT_EQ(ftruncate(memfd, 4096), 0);
  void* anonymous_file = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, memfd, 0);
  close(memfd);
  ASSERT_NE(anonymous_file, MAP_FAILED);
  mappings_.push_back(anonymous_file);

  const HANDLE self =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, getpid());
  ASSERT_NE(self, nullptr);
  const std::vector<std::string> paths = ModulePaths(self);
  EXPECT_TRUE(CloseHandle(self));

  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), OwnExecutable()) << "first mapped is the program";
  EXPECT_TRUE(Contains(paths, spaced.string()));
  EXPECT_TRUE(Contains(paths, deleted.string())) << "listed without suffix";
  for (const std::string& path : paths) {
    // Areas without a file, such as "[heap]" and "[stack]", have no leading slash in the maps and
    // must not appear as modules.
    EXPECT_EQ(path.front(), '/') << path;
    EXPECT_EQ(path.find("memfd:"), std::string::npos) << path;
    EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1) << path;
  }
}

// The list belongs to the handle and not to the process: the old handle keeps answering as before,
// while a second opening sees the new file.
TEST_F(OwnProcessTest, HandleListsTheMapsOfItsOpening) {
  const HANDLE self = OpenProcess(0x410, FALSE, getpid());
  ASSERT_NE(self, nullptr);
  const std::vector<std::string> before = ModulePaths(self);
  // Mapped after the opening: the handle's list does not change.
  const auto later = directory_.path() / "later.so";
  MapFile(later);
  EXPECT_EQ(ModulePaths(self), before);
  const HANDLE again = OpenProcess(0x410, FALSE, getpid());
  ASSERT_NE(again, nullptr);
  // The first handle is still open here, so the two must differ; otherwise they could not hold
  // different lists.
  EXPECT_NE(again, self);
  EXPECT_TRUE(Contains(ModulePaths(again), later.string()));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(self));
}

// Takes one handle through sizing, a short array, a roomy array, name lookups and closing. The
// order matters at the end, because the module handles gathered earlier are used again to show
// that they stop working once the process handle is closed.
TEST(ModuleListingTest, AnswersAsWindowsDoes) {
  const HANDLE self = OpenProcess(0x410, FALSE, getpid());
  ASSERT_NE(self, nullptr);
  DWORD needed = 0;
  ASSERT_TRUE(K32EnumProcessModules(self, nullptr, 0, &needed));
  const DWORD count = needed / sizeof(HMODULE);
  // At least three modules are needed so that an array of two is really short and the third slot
  // can show an overrun.
  ASSERT_GE(count, 3u);

  // A short array takes what fits; the count still covers the whole list.
  std::vector<HMODULE> modules(count + 2, nullptr);
  DWORD short_needed = 0;
  ASSERT_TRUE(K32EnumProcessModules(self, modules.data(), 2 * sizeof(HMODULE),
                                    &short_needed));
  EXPECT_EQ(short_needed, needed);
  EXPECT_NE(modules[1], nullptr);
  EXPECT_EQ(modules[2], nullptr) << "wrote past the bytes given";

  DWORD full_needed = 0;
  ASSERT_TRUE(K32EnumProcessModulesEx(self, modules.data(),
                                      (count + 2) * sizeof(HMODULE),
                                      &full_needed, kListModules32Bit));
  EXPECT_EQ(full_needed, needed);
  // The array had two slots more than the list needs. The first of them must still be null, even
  // though the call was told it could use them.
  EXPECT_EQ(modules[count], nullptr);
  EXPECT_FALSE(
      K32EnumProcessModulesEx(self, modules.data(), needed, &needed, 0x10));

  // Module handles that the handle did not give out name nothing.
  WCHAR path[MAX_PATH];
  EXPECT_EQ(K32GetModuleFileNameExW(self, nullptr, path, MAX_PATH), 0u);
  // One more than the last handle listed serves as a value that is not null and yet was not given
  // out.
  const auto beyond = reinterpret_cast<HMODULE>(Number(modules[count - 1]) + 1);
  EXPECT_EQ(K32GetModuleFileNameExW(self, beyond, path, MAX_PATH), 0u);
  // The program's own path, cut: size - 1 units, a zero, and size answered.
  const std::string program = OwnExecutable();
  // With more than five characters, the path is certain to be cut by the five-unit buffer below.
  ASSERT_GT(program.size(), 5u);
  // Five units hold four characters and the zero, so "/usr/bin/test" would arrive as "/usr" with 5
  // as the answer.
  EXPECT_EQ(K32GetModuleFileNameExW(self, modules[0], path, 5), 5u);
  EXPECT_EQ(Utf16ToUtf8(path), program.substr(0, 4));

  EXPECT_TRUE(CloseHandle(self));
  // A closed handle is no handle.
  EXPECT_FALSE(CloseHandle(self));
  EXPECT_FALSE(K32EnumProcessModules(self, modules.data(), needed, &needed));
  EXPECT_EQ(K32GetModuleFileNameExW(self, modules[0], path, MAX_PATH), 0u);
}

// Three ids without a readable process: zero, a child that has ended, and a number above the
// largest id Linux hands out. Each must give null, not a handle with an empty list.
TEST(OpenProcessTest, NoHandleForWhatCannotBeRead) {
  EXPECT_EQ(OpenProcess(0x410, FALSE, 0), nullptr);
  // An ended and reaped child: its id names nothing now.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves at once, without running the exit handlers or flushing the output buffers copied
  // from the test program.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and keeps its id in /proc, so the
  // wait must come before the opening.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(OpenProcess(0x410, FALSE, static_cast<DWORD>(child)), nullptr);
  EXPECT_EQ(OpenProcess(0x410, FALSE, 0x7FFFFFFF), nullptr);
}

TEST(OpenProcessTest, OtherUsersProcessesStayClosed) {
  if (getuid() != 0) {
    // pid 1 is root's, which an ordinary user may not read.
    EXPECT_EQ(OpenProcess(0x410, FALSE, 1), nullptr);
    return;
  }
  // As root, a child that becomes nobody may open itself but not its parent.
  const DWORD parent = static_cast<DWORD>(getpid());
  // The rights are dropped in a child because the change cannot be undone; the test program itself
  // must stay root for later tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order is fixed: groups first, user last. Once the user id is no longer root, the process
    // may not change its groups any more.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(10);
    }
    // Opening itself first shows that the child can still open something, so the refusal for the
    // parent is not merely a general failure.
    HANDLE own = OpenProcess(0x410, FALSE, static_cast<DWORD>(getpid()));
    if (own == nullptr) _exit(11);
    CloseHandle(own);
    // A failed expectation in the child would not reach the parent's results, so the outcome
    // travels as an exit code: 0 for the refusal hoped for, 12 if the parent could be opened.
    _exit(OpenProcess(0x410, FALSE, parent) == nullptr ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: could not become nobody, 11: own process closed, 12: root's open";
}

// Loads the one library that the layer offers, looks up exports in it and releases it. Each
// successful load must be matched by one free; the failed loads between them add nothing to the
// count.
TEST(LibraryTest, Kernel32IsThisLayer) {
  const HMODULE kernel32 = LoadLibraryW(u"kernel32.dll");
  // Values up to 32 are load errors by the old Windows convention, so testing for null alone would
  // not be enough.
  ASSERT_GT(Number(kernel32), 32u);
  // Library names ignore letter case. This is also the second successful load, which the two frees
  // at the end depend on.
  EXPECT_EQ(LoadLibraryW(u"KERNEL32.DLL"), kernel32);
  EXPECT_EQ(LoadLibraryW(u"user32.dll"), nullptr);
  EXPECT_EQ(LoadLibraryW(u"kernel32.dll.x"), nullptr);

  const FARPROC found = GetProcAddress(kernel32, "K32EnumProcessModulesEx");
  // The two pointers have different function types, so both are cast to a common one before they
  // are compared.
  EXPECT_EQ(reinterpret_cast<void (*)()>(found),
            reinterpret_cast<void (*)()>(&K32EnumProcessModulesEx));
  EXPECT_EQ(GetProcAddress(kernel32, "k32enumprocessmodulesex"), nullptr)
      << "export names are case-sensitive";
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
  // On Windows a very small pointer value here is an export's ordinal, not text. The lookup must
  // answer null without reading a string at address 1.
  EXPECT_EQ(GetProcAddress(kernel32, reinterpret_cast<const char*>(1)),
            nullptr);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x7000),
                           "K32EnumProcessModulesEx"),
            nullptr);

  // Two loads, two frees; a third free has nothing left to release.
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_TRUE(FreeLibrary(kernel32));
  EXPECT_FALSE(FreeLibrary(kernel32));
  EXPECT_FALSE(CloseHandle(kernel32)) << "a module is no object handle";
}

TEST(HeapTest, BlocksFromTheProcessHeap) {
  const HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  // The flag 0x8 asks for zeroed memory, and the count below checks all 4096 bytes of it.
  auto* zeroed = static_cast<unsigned char*>(HeapAlloc(heap, 0x8, 4096));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + 4096, 0), 4096);
  EXPECT_TRUE(HeapFree(heap, 0, zeroed));
  // A request for zero bytes must still give a block that can be freed, since null would mean that
  // the allocation failed.
  void* empty = HeapAlloc(heap, 0, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, empty));
}

// The path has ten bytes but nine UTF-16 units, as the accented letter takes two bytes and one
// unit. With the separator added that makes 10, and 11 with the zero, which is why a buffer of ten
// is too small.
TEST(TempPathTest, FollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  // The text is copied because setenv may make the pointer returned by getenv invalid.
  const std::string restore = saved != nullptr ? saved : "";
  WCHAR buffer[MAX_PATH];
  setenv("TMPDIR", "/var/t\xc3\xa9mp", 1);
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 10u);
  EXPECT_EQ(std::u16string(buffer), u"/var/t\u00E9mp/");
  EXPECT_EQ(GetTempPathW(10, buffer), 11u) << "needed size, zero included";
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 5u);
  EXPECT_EQ(std::u16string(buffer), u"/tmp/");
  // If the variable was not set at the start, the unsetenv above has already put things back.
  if (saved != nullptr) setenv("TMPDIR", restore.c_str(), 1);
}

// A variable's value as Windows answers it: its length when it fits with its
// zero, else the size it needs; 0 for one not set or a name Linux cannot
// hold.
TEST(EnvironmentTest, AnswersAsGetEnvironmentVariableW) {
  WCHAR buffer[8];
  setenv("SETUP_PROCESSES_TEST_VALUE", "d\xc3\xa9j\xc3\xa0", 1);
  EXPECT_EQ(GetEnvironmentVariableW(u"SETUP_PROCESSES_TEST_VALUE", buffer, 8),
            4u);
  EXPECT_EQ(std::u16string(buffer), u"d\u00e9j\u00e0");
  EXPECT_EQ(GetEnvironmentVariableW(u"SETUP_PROCESSES_TEST_VALUE", buffer, 4),
            5u)
      << "needed size, zero included";
  unsetenv("SETUP_PROCESSES_TEST_VALUE");
  EXPECT_EQ(GetEnvironmentVariableW(u"SETUP_PROCESSES_TEST_VALUE", buffer, 8),
            0u);
  EXPECT_EQ(GetEnvironmentVariableW(u"A=B", buffer, 8), 0u);
}

// The creation time of a process as Windows counts it (from 1601), the same
// for two handles, and one for each process.
TEST(ProcessTimesTest, CreationTimeOfTheProcess) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::uint64_t now_filetime =
      (static_cast<std::uint64_t>(
           std::chrono::duration_cast<std::chrono::seconds>(now).count()) +
       11644473600ull) *
      10000000ull;
  FILETIME created[2], other;
  for (FILETIME& time : created) {
    const HANDLE self = OpenProcess(0x410, FALSE, getpid());
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(GetProcessTimes(self, &time, &other, &other, &other));
    EXPECT_TRUE(CloseHandle(self));
  }
  EXPECT_EQ(created[0].dwLowDateTime, created[1].dwLowDateTime);
  EXPECT_EQ(created[0].dwHighDateTime, created[1].dwHighDateTime);
  const std::uint64_t self_created =
      static_cast<std::uint64_t>(created[0].dwHighDateTime) << 32 |
      created[0].dwLowDateTime;
  // Started before now (the boot time is whole seconds: one more).
  EXPECT_LE(self_created, now_filetime + 10000000ull);
  EXPECT_GT(self_created, now_filetime - 3600 * 10000000ull);
  const HANDLE parent = OpenProcess(0x410, FALSE, getppid());
  if (parent != nullptr) {
    FILETIME parent_created;
    ASSERT_TRUE(
        GetProcessTimes(parent, &parent_created, &other, &other, &other));
    const std::uint64_t parent_time =
        static_cast<std::uint64_t>(parent_created.dwHighDateTime) << 32 |
        parent_created.dwLowDateTime;
    EXPECT_LE(parent_time, self_created) << "a parent starts first";
    EXPECT_TRUE(CloseHandle(parent));
  }
  EXPECT_FALSE(GetProcessTimes(nullptr, &other, &other, &other, &other));
}

// The report's calls: a new file only, whatever stands at the name.
TEST(FileCallsTest, CreatesOnlyANewFile) {
  // Each case plants something at the name and says whether the creation may succeed. Only the
  // first gets as far as writing and deleting.
  struct Case {
    const char* why;
    void (*plant)(const std::filesystem::path& name);
    DWORD disposition;
    bool created;
  };
  const Case cases[] = {
      {"nothing there", [](const std::filesystem::path&) {}, CREATE_NEW, true},
      {"a file there",
       [](const std::filesystem::path& name) { std::ofstream(name) << "x"; },
       CREATE_NEW, false},
      {"a dangling symbolic link there",
       [](const std::filesystem::path& name) {
         // The link's target does not exist. A creation that followed the link would make that
         // file, so its absence is checked after the call.
         std::filesystem::create_symlink(name.string() + ".target", name);
       },
       CREATE_NEW, false},
      {"a directory there",
       [](const std::filesystem::path& name) {
         std::filesystem::create_directory(name);
       },
       CREATE_NEW, false},
      {"any other disposition is refused", [](const std::filesystem::path&) {},
       2 /* CREATE_ALWAYS */, false},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps what one case planted out of the way of the next.
    TestDirectory directory;
    const std::filesystem::path name = directory.path() / "report";
    c.plant(name);
    const WideString path = ToWide(name);
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.created) << c.why;
    EXPECT_FALSE(std::filesystem::exists(name.string() + ".target")) << c.why;
    if (file == INVALID_HANDLE_VALUE) continue;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr)) << c.why;
    EXPECT_EQ(written, 3u) << c.why;
    EXPECT_TRUE(CloseHandle(file)) << c.why;
    // The first close must also retire the handle, so that a second one is refused.
    EXPECT_FALSE(CloseHandle(file)) << c.why << ": closed twice";
    EXPECT_EQ(ReadBytes(name), "abc") << c.why;
    EXPECT_TRUE(DeleteFileW(path.c_str())) << c.why;
    EXPECT_FALSE(DeleteFileW(path.c_str())) << c.why << ": nothing left";
  }
}

// An existing file is written in place only when it is the caller's own
// and no one else may write it; otherwise the report's writer removes the
// name and creates the file anew, so a file another user put at the name
// in a shared directory never receives the report.
TEST(FileCallsTest, WritesInPlaceOnlyIntoTheCallersOwnFile) {
  struct Case {
    const char* why;
    mode_t mode;
    bool someone_elses;  // owned by nobody (made so only as root)
    bool opened;
  };
  const Case cases[] = {
      {"the caller's own, writable by it alone", 0644, false, true},
      {"the caller's own, read-only to others too", 0600, false, true},
      // Others who may write could empty it after the tool.
      {"writable by its group", 0664, false, false},
      {"writable by anyone", 0646, false, false},
      {"another user's file", 0644, true, false},
      {"another user's file, writable by anyone", 0666, true, false},
  };
  for (const Case& c : cases) {
    if (c.someone_elses && geteuid() != 0) continue;  // only root can make it
    TestDirectory directory;
    const std::filesystem::path name = directory.path() / "report";
    std::ofstream(name) << "planted";
    ASSERT_EQ(chmod(name.c_str(), c.mode), 0) << c.why;
    if (c.someone_elses) {
      ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0) << c.why;
    }
    const WideString path = ToWide(name);
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opened) << c.why;
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file)) << c.why;
    }
    EXPECT_EQ(ReadBytes(name), "planted") << c.why;
  }
}

}  // namespace
}  // namespace setup_processes
