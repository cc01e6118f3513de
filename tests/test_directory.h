// A fresh directory per test, and reading back what the tool wrote into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "inspection/collision_types.h"

namespace setup_processes {

#if defined(_WIN32)
// MinGW's runtime has no mkdtemp; this is its loop: a random name, taken only
// when the directory could be created, so an existing one is never used.
inline std::filesystem::path MakeFreshDirectory(
    const std::filesystem::path& parent) {
  std::random_device random;
  for (;;) {
    const std::filesystem::path path =
        parent / ("setup-processes-test-" + std::to_string(random()) + "-" +
                  std::to_string(random()));
    if (std::filesystem::create_directory(path)) return path;
  }
}
#else
inline std::filesystem::path MakeFreshDirectory(
    const std::filesystem::path& parent) {
  std::string name = (parent / "setup-processes-test-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) std::abort();
  return name;
}
#endif

class TestDirectory {
 public:
  TestDirectory()
      : path_(MakeFreshDirectory(std::filesystem::temp_directory_path())) {}
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline WideString ToWide(const std::filesystem::path& path) {
  const std::u16string units = path.u16string();
  return WideString(units.begin(), units.end());
}

// Empty when the file does not exist; tests that care check existence too.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path,
                       const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace setup_processes
