// The walk over a snapshot's chain of records, well-formed and malformed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "inspection/collision_types.h"
#include "inspection/process_snapshot.h"

namespace setup_processes {
namespace {

// Builds byte buffers holding chains of process records, damages some of them on purpose, and
// checks which records ForEachProcessEntry reports. A case's Record list goes into SnapshotBuffer,
// which lays it out in memory; the case's damage function then edits that memory or shortens the
// stated size. Walk collects what is visited, and Describe turns both result and expectation into
// text for one comparison. Damage must come after construction, since it works on offsets and
// pointers the constructor has set.
struct Record {
  DWORD id;
  WideString name;
};

// A snapshot laid out as Windows lays it out: records aligned for their type,
// each followed by its zero-terminated name. Wine packs the records tighter,
// to two bytes, which a smaller alignment gives.
class SnapshotBuffer {
 public:
  explicit SnapshotBuffer(
      const std::vector<Record>& records,
      std::size_t alignment = alignof(SYSTEM_PROCESS_INFORMATION))
      : alignment_(alignment) {
    std::vector<std::size_t> offsets;
    std::size_t size = 0;
    for (const Record& record : records) {
      size = Align(size);
      offsets.push_back(size);
      size += sizeof(SYSTEM_PROCESS_INFORMATION) +
              (record.name.size() + 1) * sizeof(WCHAR);
    }
    // Sized before any record is written, because the records keep absolute pointers into this
    // storage. The extra unit covers the remainder the division drops under two-byte packing, and
    // keeps the storage non-empty for an empty list.
    storage_.resize(Align(size) / sizeof(Unit) + 1);
    size_ = size;
    for (std::size_t i = 0; i < records.size(); ++i) {
      SYSTEM_PROCESS_INFORMATION info;
      std::memset(&info, 0, sizeof(info));
      // The offset counts from the record's own start. The last record keeps the zero from memset,
      // which ends the chain.
      if (i + 1 < records.size()) {
        info.NextEntryOffset = static_cast<ULONG>(offsets[i + 1] - offsets[i]);
      }
      auto* name =
          reinterpret_cast<WCHAR*>(bytes() + offsets[i] + sizeof(info));
      std::memcpy(name, records[i].name.c_str(),
                  (records[i].name.size() + 1) * sizeof(WCHAR));
      // Length is in bytes and leaves out the zero: "System" gives 12.
      info.ImageName.Length =
          static_cast<USHORT>(records[i].name.size() * sizeof(WCHAR));
      info.ImageName.Buffer = name;
      info.UniqueProcessId =
          reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(records[i].id));
      // Filled in a local and copied in, since a packed record may start at an address too loosely
      // aligned for direct access.
      std::memcpy(bytes() + offsets[i], &info, sizeof(info));
    }
    offsets_ = offsets;
  }

  // Only for buffers aligned for the record type.
  SYSTEM_PROCESS_INFORMATION& RecordAt(std::size_t index) {
    return At(offsets_.at(index));
  }
  BYTE* bytes() { return reinterpret_cast<BYTE*>(storage_.data()); }
  std::size_t size() const { return size_; }
  // Changes only the size the walk is told; the bytes past it stay in storage.
  void set_size(std::size_t size) { size_ = size; }
  ProcessSnapshot snapshot() { return {bytes(), size_}; }

 private:
  // Storage aligned for the records, as a heap block is.
  struct alignas(SYSTEM_PROCESS_INFORMATION) Unit {
    BYTE bytes[alignof(SYSTEM_PROCESS_INFORMATION)];
  };

  std::size_t Align(std::size_t offset) const {
    // Rounds up to a multiple of the alignment: with 8, 13 becomes 16 and 16 stays 16.
    return (offset + alignment_ - 1) / alignment_ * alignment_;
  }
  SYSTEM_PROCESS_INFORMATION& At(std::size_t offset) {
    return *reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(bytes() + offset);
  }

  std::size_t alignment_;
  std::vector<Unit> storage_;
  std::vector<std::size_t> offsets_;
  std::size_t size_ = 0;
};

std::vector<Record> Walk(const ProcessSnapshot& snapshot) {
  std::vector<Record> seen;
  ForEachProcessEntry(snapshot, [&](const ProcessEntry& entry) {
    seen.push_back({entry.process_id, entry.image_name});
  });
  return seen;
}

// Gives "4:System 612:explorer.exe " for two records and an empty string for none. Units are cut
// to char, so names here should stay ASCII.
std::string Describe(const std::vector<Record>& records) {
  std::string text;
  for (const Record& record : records) {
    text += std::to_string(record.id) + ":";
    for (const WCHAR unit : record.name) text += static_cast<char>(unit);
    text += " ";
  }
  return text;
}

// The damage functions pick records by index, 1 being System and 2 explorer.exe, so reordering
// this list changes what they break.
const std::vector<Record> kSystem = {{0, u""},
                                     {4, u"System"},
                                     {612, u"explorer.exe"},
                                     {7, u""},
                                     {901, u"last.exe"}};

struct WalkCase {
  const char* why;
  std::vector<Record> records;
  std::function<void(SnapshotBuffer&)> damage;
  std::vector<Record> expected;
};

void NoDamage(SnapshotBuffer&) {}

// A record whose link is bad is still reported, as its own contents are intact; one whose name is
// bad is not, and the walk stops there.
const WalkCase kWalkCases[] = {
    // Well-formed chains: every named record, the last one included.
    {"one named record", {{9, u"only.exe"}}, NoDamage, {{9, u"only.exe"}}},
    {"one nameless record", {{0, u""}}, NoDamage, {}},
    {"nameless records skipped whatever their id",
     kSystem,
     NoDamage,
     {{4, u"System"}, {612, u"explorer.exe"}, {901, u"last.exe"}}},
    {"name read to its zero, not by its length",
     {{5, u"long-name.exe"}},
     [](SnapshotBuffer& b) { b.RecordAt(0).ImageName.Length = 2; },
     {{5, u"long-name.exe"}}},
    // Malformed chains end the walk rather than leave the buffer.
    {"next record past the end",
     kSystem,
     [](SnapshotBuffer& b) { b.RecordAt(2).NextEntryOffset = 0x7FFFFFF0; },
     {{4, u"System"}, {612, u"explorer.exe"}}},
    {"buffer ends inside the last record",
     kSystem,
     [](SnapshotBuffer& b) { b.set_size(b.size() - 40); },
     {{4, u"System"}, {612, u"explorer.exe"}}},
    {"buffer smaller than one record",
     kSystem,
     [](SnapshotBuffer& b) {
       b.set_size(sizeof(SYSTEM_PROCESS_INFORMATION) - 1);
     },
     {}},
    {"name outside the buffer",
     kSystem,
     [](SnapshotBuffer& b) {
       // Sixteen bytes before the buffer's start.
       b.RecordAt(2).ImageName.Buffer = reinterpret_cast<WCHAR*>(b.bytes()) - 8;
     },
     {{4, u"System"}}},
    {"name without zero before the end",
     {{5, u"cut.exe"}},
     [](SnapshotBuffer& b) { b.set_size(b.size() - sizeof(WCHAR)); },
     {}},
    {"misaligned name",
     kSystem,
     [](SnapshotBuffer& b) {
       // One byte further is still inside the buffer, so only the alignment is wrong.
       b.RecordAt(1).ImageName.Buffer = reinterpret_cast<WCHAR*>(
           reinterpret_cast<BYTE*>(b.RecordAt(1).ImageName.Buffer) + 1);
     },
     {}},
};

TEST(SnapshotWalkTest, Table) {
  for (const WalkCase& c : kWalkCases) {
    SnapshotBuffer buffer(c.records);
    c.damage(buffer);
    EXPECT_EQ(Describe(Walk(buffer.snapshot())), Describe(c.expected)) << c.why;
  }
}

TEST(SnapshotWalkTest, RecordsPackedToTwoBytesAreAllVisited) {
  // The first record's empty name takes two bytes, so the second record already starts off the
  // type's alignment.
  SnapshotBuffer buffer(kSystem, sizeof(WCHAR));
  EXPECT_EQ(
      Describe(Walk(buffer.snapshot())),
      Describe({{4, u"System"}, {612, u"explorer.exe"}, {901, u"last.exe"}}));
}

TEST(SnapshotWalkTest, EmptySnapshotVisitsNothing) {
  EXPECT_TRUE(Walk(ProcessSnapshot{}).empty());
}

}  // namespace
}  // namespace setup_processes
