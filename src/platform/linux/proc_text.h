// Parsing the text that /proc hands out, apart from reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The kernel appends this to the path of a file unlinked while still in use.
inline constexpr std::string_view kDeletedSuffix = " (deleted)";

// The file that one line of /proc/PID/maps maps, exactly as the kernel prints
// it, a deleted suffix included; empty when the line maps no module:
// anonymous memory, bracketed pseudo mappings ([heap], [vdso], [anon:x]),
// anon_inode: files and the names the kernel gives memory that has no file
// behind it (memfd:, SysV segments, shared anonymous and hugetlb memory).
std::string_view MappedModulePath(std::string_view line);

// The path as it was before the file was unlinked. The suffix cannot be told
// from a file really named so; callers that can ask the file system do.
std::string_view WithoutDeletedSuffix(std::string_view path);

// What follows the last '/', or all of it when there is none.
std::string_view LastPathComponent(std::string_view path);

// The contents of /proc/PID/comm without the line feed the kernel ends it with.
std::string_view KernelProcessName(std::string_view comm);

// The start time in /proc/PID/stat (its 22nd field, in clock ticks since
// boot). The name, field 2, is in parentheses and may hold anything, so the
// fields are counted from the last ')'.
bool ProcessStartTicks(std::string_view stat, std::uint64_t& ticks);

// The boot time in /proc/stat (its "btime" line, seconds since 1970).
bool BootTimeSeconds(std::string_view proc_stat, std::uint64_t& seconds);

// Windows' creation time (100-nanosecond intervals since 1601) of a process
// started TICKS after a boot at BOOT seconds since 1970.
std::uint64_t CreationFileTime(std::uint64_t boot, std::uint64_t ticks,
                               std::uint64_t ticks_per_second);

// The distinct files of one maps listing, in order of first mapping.
class MappedModuleList {
 public:
  void Clear();
  // Adds the module that the maps line names, unless it is listed already.
  void AddMapsLine(std::string_view line);

  std::size_t size() const { return entries_.size(); }
  // The module's path without a deleted suffix.
  std::string_view path(std::size_t index) const;

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;       // as printed, the key for distinctness
    std::uint32_t path_length;  // without a deleted suffix
  };

  std::string_view PrintedPath(const Entry& entry) const {
    return std::string_view(text_).substr(entry.offset, entry.length);
  }
  void Grow();

  // The printed paths back to back.
  std::string text_;
  std::vector<Entry> entries_;
  // Open addressing over entries_: index + 1, 0 for a free slot.
  std::vector<std::uint32_t> slots_;
};
