// Another program's reader holding a file open, with Windows' sharing modes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace setup_processes {

// What the reader lets others do with the file while it holds it. Linux
// locks nobody out, whatever is asked.
enum class ReaderSharing { kNothing, kReading, kReadingWriting, kEverything };

class HeldReader {
 public:
  HeldReader(const std::filesystem::path& path, ReaderSharing sharing);
  ~HeldReader();
  HeldReader(const HeldReader&) = delete;
  HeldReader& operator=(const HeldReader&) = delete;

  bool is_open() const;
  // The whole file through the reader's own handle, from its start.
  std::string ReadAll() const;
  void Close();

 private:
  std::intptr_t handle_;
};

}  // namespace setup_processes
