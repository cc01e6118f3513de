// The scan against the fake system: what it finds, and the calls it makes.
#include "inspection/module_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_processes.h"
#include "fake_system.h"

namespace setup_processes {
namespace {

using Names = std::vector<std::string>;

// Runs one scan into an empty set and returns it, by default looking for the one module name that
// the test processes are built around.
CollidingProcessSet Scan(const TargetModuleList& targets = {u"Vellicor.dll"}) {
  CollidingProcessSet holders;
  FindCollidingProcesses(targets, holders);
  return holders;
}

// Each test sets up processes in the shared fake, runs the scan and reads back the calls it
// recorded. Tests that loop over cases reset the fake themselves, so the checks in TearDown then
// see the state left by the last case.
class ModuleScanTest : public testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
  void TearDown() override {
    // Whatever a test did, the scan released all it took.
    EXPECT_TRUE(Fake().open_processes.empty()) << "process handle leaked";
    EXPECT_TRUE(Fake().live_allocations.empty()) << "snapshot leaked";
    EXPECT_EQ(Fake().library_references, 0) << "library not freed";
    EXPECT_EQ(Fake().bad_releases, 0) << "released what was not held";
    ResetFake();
  }
};

// Puts one process of each kind into a single scan and compares the whole call log, so a call that
// is added, dropped or moved fails the test.
TEST_F(ModuleScanTest, CallsInOrderForEachKindOfProcess) {
  FakeProcess unopenable = Holder(30, u"secure.exe");
  unopenable.opens = false;
  FakeProcess unlisted = Holder(40, u"guarded.exe");
  unlisted.lists = false;
  FakeProcess unreadable = Holder(50, u"odd.exe");
  // The module made unreadable is the one that carries the target name, so odd.exe is missing from
  // the result although its other modules are read.
  unreadable.modules[1].readable = false;
  Fake().processes = {Process(0, u"", {}),
                      Holder(10, u"explorer.exe"),
                      Bystander(20, u"notepad.exe"),
                      unopenable,
                      unlisted,
                      unreadable};

  EXPECT_EQ(Scan(), CollidingProcessSet{u"explorer.exe"});

  const Names expected = {
      // The snapshot comes first, then the listing is bound.
      "HeapAlloc", "NtQuerySystemInformation", "LoadLibraryW", "GetProcAddress",
      // explorer.exe: every module is read, also after the hit.
      "OpenProcess", "K32EnumProcessModulesEx", "K32GetModuleFileNameExW",
      "K32GetModuleFileNameExW", "K32GetModuleFileNameExW", "CloseHandle",
      // notepad.exe
      "OpenProcess", "K32EnumProcessModulesEx", "K32GetModuleFileNameExW",
      "CloseHandle",
      // secure.exe cannot be opened; guarded.exe will not list.
      "OpenProcess", "OpenProcess", "K32EnumProcessModulesEx", "CloseHandle",
      // odd.exe: the unreadable module is passed over, the rest read.
      "OpenProcess", "K32EnumProcessModulesEx", "K32GetModuleFileNameExW",
      "K32GetModuleFileNameExW", "K32GetModuleFileNameExW", "CloseHandle",
      // Released at the end.
      "FreeLibrary", "HeapFree"};
  // Process handles are closed one by one before the next opening, while the library and the
  // snapshot are held until every process has been handled.
  EXPECT_EQ(CallNames(), expected);

  // The idle record (id 0) is never opened; every open asks for the same
  // rights without inheritance.
  EXPECT_EQ(FirstArgs("OpenProcess"),
            (std::vector<std::uint64_t>{0x410, 0x410, 0x410, 0x410, 0x410}));
  for (const FakeCall& call : Fake().calls) {
    if (call.function == "OpenProcess") {
      EXPECT_EQ(call.args[1], 0u);
    }
    if (call.function == "K32EnumProcessModulesEx") {
      // The size is given in bytes, not entries: 1024 slots, which makes 8192 bytes where a handle
      // has eight.
      EXPECT_EQ(call.args[1], 4096u / 4 * sizeof(HMODULE)) << "array bytes";
      EXPECT_EQ(call.args[2], LIST_MODULES_ALL);
    }
    if (call.function == "K32GetModuleFileNameExW") {
      EXPECT_EQ(call.args[2], MAX_PATH);
    }
  }
}

// One outcome of loading the library and looking up the extended listing, with the listing
// function the scan should then use and how often it should look up and free.
struct BindingCase {
  const char* why;
  std::uintptr_t kernel32_handle;
  bool exports_extended;
  const char* listing;
  int lookups;
  int frees;
};

const BindingCase kBindingCases[] = {
    {"extended listing found", 0x7000, true, "K32EnumProcessModulesEx", 1, 1},
    {"not exported: plain listing", 0x7000, false, "K32EnumProcessModules", 1,
     1},
    // Values up to 32 are load errors: no lookup, nothing to free.
    {"load failed", 0, true, "K32EnumProcessModules", 0, 0},
    {"error code 32 is not a module", 32, true, "K32EnumProcessModules", 0, 0},
    {"33 counts as loaded", 33, true, "K32EnumProcessModulesEx", 1, 1},
};

// Two processes make the difference visible: the chosen listing is called twice, but the library
// is loaded just once. The result is the same whichever listing was bound.
TEST_F(ModuleScanTest, BindsTheListingOncePerScan) {
  for (const BindingCase& c : kBindingCases) {
    ResetFake();
    Fake().kernel32_handle = c.kernel32_handle;
    Fake().exports_extended = c.exports_extended;
    Fake().processes = {Holder(10, u"a.exe"), Holder(11, u"b.exe")};
    EXPECT_EQ(Scan(), (CollidingProcessSet{u"a.exe", u"b.exe"})) << c.why;
    EXPECT_EQ(CountCalls(c.listing), 2) << c.why;
    EXPECT_EQ(CountCalls("LoadLibraryW"), 1) << c.why;
    EXPECT_EQ(CountCalls("GetProcAddress"), c.lookups) << c.why;
    EXPECT_EQ(CountCalls("FreeLibrary"), c.frees) << c.why;
    // Checked for every case, since the reset at the top of the loop discards the fake's earlier
    // state before TearDown can see it.
    EXPECT_EQ(Fake().bad_releases, 0) << c.why;
  }
}

// The minimum is 0x40001 bytes. Sizes 0x20000, 0x30000 and 0x40000 are refused, the last by a
// single byte, and 0x50000 is accepted. Each refused buffer is freed before the next is requested,
// so just one is held at a time.
TEST_F(ModuleScanTest, SnapshotGrowsInFixedStepsFreeingEachRejectedBuffer) {
  Fake().processes = {Holder(10, u"a.exe")};
  // Needs one byte more than the third size tried.
  Fake().snapshot_minimum_bytes = 0x20000 + 2 * 0x10000 + 1;
  EXPECT_EQ(Scan(), CollidingProcessSet{u"a.exe"});

  Names snapshot_calls;
  std::vector<std::uint64_t> sizes;
  for (const FakeCall& call : Fake().calls) {
    // Loading the library marks the end of the snapshot phase; the final HeapFree comes later and
    // does not belong to this sequence.
    if (call.function == "LoadLibraryW") break;
    snapshot_calls.push_back(call.function);
    if (call.function == "NtQuerySystemInformation") {
      sizes.push_back(call.args[1]);
    }
  }
  const Names expected = {"HeapAlloc", "NtQuerySystemInformation", "HeapFree",
                          "HeapAlloc", "NtQuerySystemInformation", "HeapFree",
                          "HeapAlloc", "NtQuerySystemInformation", "HeapFree",
                          "HeapAlloc", "NtQuerySystemInformation"};
  EXPECT_EQ(snapshot_calls, expected);
  EXPECT_EQ(sizes,
            (std::vector<std::uint64_t>{0x20000, 0x30000, 0x40000, 0x50000}));
  // Each query must be told exactly the size that was allocated for it.
  EXPECT_EQ(FirstArgs("HeapAlloc"), sizes);
}

// Without a snapshot the scan opens no process and reports an empty set, but it must still give
// back its buffer and the library.
TEST_F(ModuleScanTest, NoSnapshotMeansNothingInspected) {
  struct Case {
    const char* why;
    // Maps a function's name to the numbers of its calls that should fail, counted from 1.
    std::map<std::string, std::set<int>> failing;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"first allocation fails", {{"HeapAlloc", {1}}}, STATUS_SUCCESS},
      {"allocation after a mismatch fails",
       {{"HeapAlloc", {2}}},
       STATUS_SUCCESS},
      {"query fails", {}, static_cast<NTSTATUS>(0xC0000022u)},
  };
  for (const Case& c : cases) {
    ResetFake();
    Fake().processes = {Holder(10, u"a.exe")};
    // One byte above the first size of 0x20000, so a second allocation takes place and can be made
    // to fail.
    Fake().snapshot_minimum_bytes = 0x20001;  // one mismatch first
    Fake().failing_calls = c.failing;
    Fake().query_status = c.status;
    EXPECT_TRUE(Scan().empty()) << c.why;
    EXPECT_EQ(CountCalls("OpenProcess"), 0) << c.why;
    EXPECT_TRUE(Fake().live_allocations.empty()) << c.why;
    // The listing is bound even when there is no snapshot, so the library has to be freed on this
    // path too.
    EXPECT_EQ(CountCalls("FreeLibrary"), 1) << c.why;
  }
}

// The array passed to the listing has 1024 slots, so later modules are never looked at. Index 1023
// is the last one seen and index 1024 the first one missed.
TEST_F(ModuleScanTest, ExaminesOnlyTheFirst1024Modules) {
  struct Case {
    const char* why;
    std::size_t modules;
    std::size_t holder_at;
    bool found;
  };
  const Case cases[] = {
      {"holder is the 1024th module", 1030, 1023, true},
      {"holder is the 1025th module", 1030, 1024, false},
      {"exactly 1024 modules", 1024, 1023, true},
  };
  for (const Case& c : cases) {
    ResetFake();
    FakeProcess crowded;
    crowded.id = 10;
    crowded.image_name = u"crowded.exe";
    for (std::size_t i = 0; i < c.modules; ++i) {
      crowded.modules.push_back(
          {i == c.holder_at ? u"C:\\Vellicor.dll" : u"C:\\other.dll"});
    }
    Fake().processes = {crowded};
    EXPECT_EQ(Scan().size(), c.found ? 1u : 0u) << c.why;
    // The same count holds in all three cases: the scan neither reads past its array when 1030
    // modules exist nor stops early after a hit.
    EXPECT_EQ(CountCalls("K32GetModuleFileNameExW"), 1024) << c.why;
  }
}

// Two processes called host.exe give one entry, while Host.exe remains separate. HOST.exe stays
// out because it does not hold the module.
TEST_F(ModuleScanTest, SetHoldsEachImageNameOnceCaseSensitive) {
  Fake().processes = {Holder(10, u"Host.exe"), Holder(11, u"host.exe"),
                      Holder(12, u"host.exe"), Bystander(13, u"HOST.exe")};
  EXPECT_EQ(Scan(), (CollidingProcessSet{u"Host.exe", u"host.exe"}));
}

// Whatever the list contains, the amount of work stays the same; only the result changes.
TEST_F(ModuleScanTest, TargetListEdges) {
  struct Case {
    const char* why;
    TargetModuleList targets;
    CollidingProcessSet expected;
  };
  const Case cases[] = {
      // Nothing to look for, yet every process is still listed and read.
      {"empty list", {}, {}},
      // An empty name is in every path that could be read.
      {"empty name", {u""}, {u"a.exe", u"b.exe"}},
      {"second target matches",
       {u"absent.dll", u"ntdll.dll"},
       {u"a.exe", u"b.exe"}},
  };
  for (const Case& c : cases) {
    ResetFake();
    // Even the empty name needs a path to be found in, so a process whose modules cannot be read
    // never appears in the result.
    FakeProcess nothing_readable = Holder(12, u"c.exe");
    for (FakeModule& module : nothing_readable.modules) {
      module.readable = false;
    }
    Fake().processes = {Holder(10, u"a.exe"), Bystander(11, u"b.exe"),
                        nothing_readable};
    EXPECT_EQ(Scan(c.targets), c.expected) << c.why;
    EXPECT_EQ(CountCalls("OpenProcess"), 3) << c.why;
    EXPECT_EQ(CountCalls("K32EnumProcessModulesEx"), 3) << c.why;
    // Three modules in a.exe, one in b.exe and three in c.exe, where failed reads count as calls
    // too.
    EXPECT_EQ(CountCalls("K32GetModuleFileNameExW"), 7) << c.why;
  }
}

TEST_F(ModuleScanTest, LongPathsAreMatchedAsTheyArrive) {
  // A path the buffer cannot hold arrives cut to 259 units and a zero.
  struct Case {
    const char* why;
    std::size_t length;  // of the whole path, ending in the target
    bool found;
  };
  const Case cases[] = {
      {"259 units fit", 259, true},
      {"260 units lose the last one", 260, false},
      {"261 units lose the last two", 261, false},
  };
  for (const Case& c : cases) {
    ResetFake();
    const std::u16string target = u"Vellicor.dll";
    // The drive prefix takes 3 units and the target 12, so a length of 259 needs 244 filler
    // letters. At 260 the path arrives ending in "Vellicor.dl", which no longer matches.
    const std::u16string path =
        u"C:\\" + std::u16string(c.length - 3 - target.size(), u'd') + target;
    Fake().processes = {Process(10, u"a.exe", {Module(path)})};
    EXPECT_EQ(Scan().size(), c.found ? 1u : 0u) << c.why;
  }
}

TEST_F(ModuleScanTest, ProcessEndingAfterTheSnapshotIsPassedOver) {
  Fake().processes = {Holder(10, u"gone.exe"), Holder(11, u"here.exe")};
  // The hook changes the fake between the snapshot and the first opening. The snapshot still lists
  // gone.exe, its opening fails, and the scan must go on to the next record.
  Fake().after_snapshot = [](FakeSystem& system) {
    system.processes[0].opens = false;
  };
  EXPECT_EQ(Scan(), CollidingProcessSet{u"here.exe"});
}

}  // namespace
}  // namespace setup_processes
