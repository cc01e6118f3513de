// The chain of SYSTEM_PROCESS_INFORMATION records, written into a buffer.
#include "platform/answers/process_chain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace setup_processes {
namespace {

// Rounds up to a multiple of the record's alignment: with an alignment of 8, 9 becomes 16 and 16
// stays 16.
std::size_t AlignUp(std::size_t value) {
  constexpr std::size_t kAlignment = alignof(SYSTEM_PROCESS_INFORMATION);
  return (value + kAlignment - 1) / kAlignment * kAlignment;
}

std::size_t RecordBytes(const ChainedProcess& process) {
  return sizeof(SYSTEM_PROCESS_INFORMATION) +
         (process.image_name.size() + 1) * sizeof(WCHAR);
}

}  // namespace

// Steps exactly as WriteProcessChain does, so the two must change together. Padding goes only
// between records, none after the last.
std::size_t ProcessChainBytes(const std::vector<ChainedProcess>& processes) {
  std::size_t bytes = 0;
  for (const ChainedProcess& process : processes) {
    bytes = AlignUp(bytes) + RecordBytes(process);
  }
  return bytes;
}

// The buffer needs ProcessChainBytes bytes and the record type's alignment, as offsets are aligned
// from its start only. The names' pointers lead into this buffer, so a copy of the bytes elsewhere
// would still point here.
void WriteProcessChain(const std::vector<ChainedProcess>& processes,
                       BYTE* buffer) {
  std::size_t at = 0;
  SYSTEM_PROCESS_INFORMATION* previous = nullptr;
  for (const ChainedProcess& process : processes) {
    at = AlignUp(at);
    auto* record = reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(buffer + at);
    // The zeroed NextEntryOffset is what ends the chain at the last record.
    std::memset(record, 0, sizeof(*record));
    if (previous != nullptr) {
      previous->NextEntryOffset = static_cast<ULONG>(
          reinterpret_cast<BYTE*>(record) - reinterpret_cast<BYTE*>(previous));
    }
    auto* text = reinterpret_cast<WCHAR*>(buffer + at + sizeof(*record));
    std::copy(process.image_name.begin(), process.image_name.end(), text);
    text[process.image_name.size()] = 0;
    // In bytes, without the zero: five units give 10, and 12 below. An empty name gives 0, which
    // ForEachProcessEntry passes over.
    record->ImageName.Length =
        static_cast<USHORT>(process.image_name.size() * sizeof(WCHAR));
    record->ImageName.MaximumLength =
        static_cast<USHORT>(record->ImageName.Length + sizeof(WCHAR));
    record->ImageName.Buffer = text;
    record->UniqueProcessId =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(process.id));
    previous = record;
    at += RecordBytes(process);
  }
}

}  // namespace setup_processes
