// Parsing the text that /proc hands out, apart from reading it.
#include "platform/linux/proc_text.h"

#include <algorithm>
#include <array>

namespace {

// Memory with no file behind it still gets a name from the kernel's internal
// mounts; such names start with '/' yet are no module.
constexpr std::array<std::string_view, 2> kInternalPrefixes = {"/memfd:",
                                                               "/SYSV"};
constexpr std::array<std::string_view, 3> kInternalNames = {
    "/dev/zero (deleted)", "/anon_hugepage (deleted)", "/[aio] (deleted)"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  }
  return hash;
}

}  // namespace

std::string_view MappedModulePath(std::string_view line) {
  // "start-end perms offset major:minor inode", one space apart, then
  // padding and the name. Names may hold spaces, so the name is all the rest.
  std::size_t at = 0;
  std::string_view inode;
  for (int field = 0; field < 5; ++field) {
    const std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos || end == at) return {};
    if (field == 4) inode = line.substr(at, end - at);
    at = end + 1;
  }
  while (at < line.size() && line[at] == ' ') ++at;
  const std::string_view path = line.substr(at);
  // Anonymous memory has inode 0 even where it carries a name.
  if (path.empty() || path.front() != '/' || inode == "0") return {};
  for (const std::string_view prefix : kInternalPrefixes) {
    if (StartsWith(path, prefix)) return {};
  }
  for (const std::string_view name : kInternalNames) {
    if (path == name) return {};
  }
  return path;
}

std::string_view WithoutDeletedSuffix(std::string_view path) {
  if (!EndsWith(path, kDeletedSuffix)) return path;
  return path.substr(0, path.size() - kDeletedSuffix.size());
}

std::string_view LastPathComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view KernelProcessName(std::string_view comm) {
  if (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
  return comm;
}

namespace {

// The unsigned decimal at the start of TEXT, which ends at a space, a line
// feed or the text's end.
bool LeadingNumber(std::string_view text, std::uint64_t& value) {
  std::size_t digits = 0;
  value = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (digits == 19) return false;
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  return digits > 0 &&
         (digits == text.size() || text[digits] == ' ' || text[digits] == '\n');
}

}  // namespace

bool ProcessStartTicks(std::string_view stat, std::uint64_t& ticks) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return false;
  std::string_view rest = stat.substr(name_end + 1);
  // Fields 3 to 21 come before it, each after one space.
  for (int field = 3; field <= 22; ++field) {
    if (rest.empty() || rest[0] != ' ') return false;
    rest.remove_prefix(1);
    if (field == 22) break;
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    rest.remove_prefix(space);
  }
  return LeadingNumber(rest, ticks);
}

bool BootTimeSeconds(std::string_view proc_stat, std::uint64_t& seconds) {
  constexpr std::string_view kKey = "btime ";
  std::size_t at = 0;
  while ((at = proc_stat.find(kKey, at)) != std::string_view::npos) {
    if (at == 0 || proc_stat[at - 1] == '\n') {
      return LeadingNumber(proc_stat.substr(at + kKey.size()), seconds);
    }
    at += kKey.size();
  }
  return false;
}

std::uint64_t CreationFileTime(std::uint64_t boot, std::uint64_t ticks,
                               std::uint64_t ticks_per_second) {
  // From 1601 to 1970, in seconds.
  constexpr std::uint64_t kUnixEpoch = 11644473600;
  constexpr std::uint64_t kPerSecond = 10 * 1000 * 1000;
  return (kUnixEpoch + boot + ticks / ticks_per_second) * kPerSecond +
         ticks % ticks_per_second * kPerSecond / ticks_per_second;
}

void MappedModuleList::Clear() {
  text_.clear();
  entries_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void MappedModuleList::AddMapsLine(std::string_view line) {
  const std::string_view printed = MappedModulePath(line);
  if (printed.empty()) return;
  // A file is mapped as a run of neighbouring areas: most lines repeat the
  // module just added.
  if (!entries_.empty() && PrintedPath(entries_.back()) == printed) return;
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = Hash(printed) & mask;
  while (slots_[slot] != 0) {
    if (PrintedPath(entries_[slots_[slot] - 1]) == printed) return;
    slot = (slot + 1) & mask;
  }
  const auto path_length = WithoutDeletedSuffix(printed).size();
  entries_.push_back({static_cast<std::uint32_t>(text_.size()),
                      static_cast<std::uint32_t>(printed.size()),
                      static_cast<std::uint32_t>(path_length)});
  text_.append(printed);
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

std::string_view MappedModuleList::path(std::size_t index) const {
  const Entry& entry = entries_[index];
  return std::string_view(text_).substr(entry.offset, entry.path_length);
}

void MappedModuleList::Grow() {
  slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = Hash(PrintedPath(entries_[i])) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}
