// The stand-in's snapshot query across a caller's tries: which moment each
// answer shows, judged by a child started between the tries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform_api.h"

namespace setup_processes {
namespace {

constexpr ULONG kTiny = 16;
constexpr ULONG kRoomy = 1 << 20;  // far more than this machine's processes
constexpr ULONG kRoomier = 2 << 20;

// Lives from its construction to the end of the test, whatever the outcome.
class ChildProcess {
 public:
  ChildProcess() : id_(fork()) {
    if (id_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~ChildProcess() {
    if (id_ <= 0) return;
    kill(id_, SIGKILL);
    waitpid(id_, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return id_ > 0; }
  DWORD id() const { return static_cast<DWORD>(id_); }

 private:
  pid_t id_;
};

struct Query {
  NTSTATUS status;
  ULONG needed;
};

Query Try(std::vector<std::uint64_t>& storage, ULONG bytes) {
  ULONG needed = 0;
  const NTSTATUS status = NtQuerySystemInformation(
      SystemProcessInformation, storage.data(), bytes, &needed);
  return {status, needed};
}

bool ChainHolds(const std::vector<std::uint64_t>& storage, DWORD id) {
  const auto* at = reinterpret_cast<const BYTE*>(storage.data());
  for (;;) {
    const auto& record =
        *reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
    if (reinterpret_cast<std::uintptr_t>(record.UniqueProcessId) == id) {
      return true;
    }
    if (record.NextEntryOffset == 0) return false;
    at += record.NextEntryOffset;
  }
}

TEST(SnapshotPictureTest, EachQueryShowsOneMoment) {
  struct Case {
    const char* name;
    std::vector<ULONG> tries_before_child;
    std::vector<ULONG> tries_after_child;  // the last one fits
    bool shows_child;
  };
  const Case cases[] = {
      // Retries with more room are answered from the first try's picture,
      // so the buffer they were sized for still fits.
      {"retries", {kTiny}, {kTiny + 16, kRoomy}, false},
      // A try with no more room than the last is a new query.
      {"same room again", {kTiny}, {kTiny, kRoomy}, true},
      // An answer that fitted ends its query: the next one looks afresh.
      {"after an answer", {kTiny, kRoomy}, {kRoomier}, true},
  };
  std::vector<std::uint64_t> storage(kRoomier / sizeof(std::uint64_t));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // An answer that fits leaves no picture behind from earlier queries.
    ASSERT_EQ(Try(storage, kRoomier).status, STATUS_SUCCESS);
    ULONG first_needed = 0;
    for (const ULONG bytes : test.tries_before_child) {
      const Query query = Try(storage, bytes);
      if (first_needed == 0) first_needed = query.needed;
    }
    ChildProcess child;
    ASSERT_TRUE(child.started());
    Query query{};
    for (const ULONG bytes : test.tries_after_child) {
      query = Try(storage, bytes);
      if (!test.shows_child && query.status == STATUS_INFO_LENGTH_MISMATCH) {
        EXPECT_EQ(query.needed, first_needed) << "a retry measured afresh";
      }
    }
    ASSERT_EQ(query.status, STATUS_SUCCESS);
    if (!test.shows_child) {
      EXPECT_EQ(query.needed, first_needed);
    }
    EXPECT_EQ(ChainHolds(storage, child.id()), test.shows_child);
  }
}

}  // namespace
}  // namespace setup_processes
