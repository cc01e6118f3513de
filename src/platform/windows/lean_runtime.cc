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
#include <windows.h>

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

// What the standard headers call where they would throw: every one the
// library defines beside these, so that none of its own is ever taken, which
// would clash with these.
namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_exception() { std::abort(); }
void __throw_bad_function_call() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }

}  // namespace std

// A function's static with a dynamic initialiser is guarded by these; the
// library's own would link its exception machinery too. One lock for every
// guard: a guarded initialisation is rare and short. The lock is recursive,
// so that an initialiser that reaches another static on its own thread goes
// on, and needs nothing made or freed, so that a DLL unloaded leaves
// nothing behind. Byte 0 of a guard says "done", which the compiler reads
// without a call; byte 1 says "being initialised", held under the lock.
namespace {

SRWLOCK guard_lock = SRWLOCK_INIT;
DWORD guard_owner = 0;  // the thread that holds the lock, 0 for none
int guard_depth = 0;

void LockGuards() {
  const DWORD self = GetCurrentThreadId();
  // Only this thread ever writes its own id there.
  if (__atomic_load_n(&guard_owner, __ATOMIC_RELAXED) == self) {
    ++guard_depth;
    return;
  }
  AcquireSRWLockExclusive(&guard_lock);
  __atomic_store_n(&guard_owner, self, __ATOMIC_RELAXED);
  guard_depth = 1;
}

void UnlockGuards() {
  if (--guard_depth > 0) return;
  __atomic_store_n(&guard_owner, 0, __ATOMIC_RELAXED);
  ReleaseSRWLockExclusive(&guard_lock);
}

char* GuardBytes(long long* guard) { return reinterpret_cast<char*>(guard); }

}  // namespace

extern "C" int __cxa_guard_acquire(long long* guard) {
  if (__atomic_load_n(GuardBytes(guard), __ATOMIC_ACQUIRE) != 0) return 0;
  LockGuards();
  if (GuardBytes(guard)[0] != 0) {
    UnlockGuards();
    return 0;
  }
  // The same static reached again from its own initialiser: undefined in
  // the language, and the end of the program here.
  if (GuardBytes(guard)[1] != 0) std::abort();
  GuardBytes(guard)[1] = 1;
  return 1;
}

extern "C" void __cxa_guard_release(long long* guard) {
  GuardBytes(guard)[1] = 0;
  __atomic_store_n(GuardBytes(guard), 1, __ATOMIC_RELEASE);
  UnlockGuards();
}

extern "C" void __cxa_guard_abort(long long* guard) {
  GuardBytes(guard)[1] = 0;
  UnlockGuards();
}
