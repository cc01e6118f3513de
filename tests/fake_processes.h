// The processes the fake-system tests script, built the same way everywhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fake_system.h"

namespace setup_processes {

inline FakeModule Module(const std::u16string& path, bool readable = true) {
  return {path, readable};
}

inline FakeProcess Process(DWORD id, const std::u16string& image,
                           std::vector<FakeModule> modules) {
  FakeProcess process;
  process.id = id;
  process.image_name = image;
  process.modules = std::move(modules);
  return process;
}

inline const FakeModule kNtdll = Module(u"C:\\Windows\\System32\\ntdll.dll");
inline const FakeModule kKernel32 =
    Module(u"C:\\Windows\\System32\\kernel32.dll");
inline const FakeModule kTarget =
    Module(u"C:\\Program Files\\Orv\\Vellicor.dll");

// The target between two system modules: read after a match too.
inline FakeProcess Holder(DWORD id, const std::u16string& image) {
  return Process(id, image, {kNtdll, kTarget, kKernel32});
}

inline FakeProcess Bystander(DWORD id, const std::u16string& image) {
  return Process(id, image, {kNtdll});
}

}  // namespace setup_processes
