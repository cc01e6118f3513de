// What the C++ runtime would otherwise link into a Windows image for the
// failures that end it: the image ends at once instead, with no exception.
//
// Our code throws and catches nothing, so the only exceptions an image could
// see are the library's own: memory exhaustion, and lengths or positions
// past what a container can hold, which our code never asks for. None is
// caught, so each ends the program, through std::terminate. Taking them
// from the library would link its exception machinery, the unwinder, a
// thread library, the name demangler of its terminate message and a second
// string implementation: some 230 KB of the 260 KB the tool had, for an
// outcome that abort() gives as well. The images are built without
// exceptions, and these definitions take the library's place.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  // The library's own takes at least one byte too: each call gets a pointer
  // of its own.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  std::abort();
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// What the standard headers call where they would throw.
namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }

}  // namespace std
