// The Windows images' own runtime pieces: the guard of a function's static
// and the allocator that stands in for the library's.
#include <windows.h>

#include "gtest/gtest.h"

namespace {

// The static below is initialised by the first caller, this test's own
// thread, which starts a second caller from inside the initialiser: the
// second must wait for the initialisation and then take its value.
HANDLE second_started = nullptr;
HANDLE second = nullptr;
LONG initialisations = 0;
LONG second_returned = 0;

int Guarded();

DWORD WINAPI SecondCaller(void*) {
  SetEvent(second_started);
  const int value = Guarded();
  InterlockedExchange(&second_returned, 1);
  return static_cast<DWORD>(value);
}

int Initialise() {
  InterlockedIncrement(&initialisations);
  second = CreateThread(nullptr, 0, SecondCaller, nullptr, 0, nullptr);
  if (second == nullptr) return -1;
  // The second caller is on its way into the guard; a while longer, and a
  // guard that let it through would have had it return, or initialise too.
  WaitForSingleObject(second_started, INFINITE);
  Sleep(200);
  return InterlockedCompareExchange(&second_returned, 0, 0) == 0 ? 42 : -2;
}

int Guarded() {
  static const int value = Initialise();
  return value;
}

TEST(LeanRuntimeTest, GuardedStaticIsInitialisedOnceWhileOthersWait) {
  second_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(second_started, nullptr);
  // -1: no second thread; -2: it returned while the initialiser ran.
  EXPECT_EQ(Guarded(), 42);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(WaitForSingleObject(second, 10000), WAIT_OBJECT_0);
  DWORD second_value = 0;
  GetExitCodeThread(second, &second_value);
  EXPECT_EQ(second_value, 42u);
  EXPECT_EQ(initialisations, 1);
  CloseHandle(second);
  CloseHandle(second_started);
}

// An initialiser that reaches another guarded static on its own thread.
int Inner() {
  static const int value = 7;
  static const int doubled = value * 2 + static_cast<int>(GetTickCount() & 0);
  return doubled;
}

int Outer() {
  static const int value = Inner() + 1;
  return value;
}

TEST(LeanRuntimeTest, InitialiserMayReachAnotherGuardedStatic) {
  EXPECT_EQ(Outer(), 15);
  EXPECT_EQ(Outer(), 15);
}

TEST(LeanRuntimeTest, EveryAllocationIsABlockOfItsOwn) {
  // Zero bytes too: each new expression gives a pointer of its own.
  char* one = new char[0];
  char* another = new char[0];
  EXPECT_NE(one, nullptr);
  EXPECT_NE(one, another);
  delete[] one;
  delete[] another;
  int* numbers = new int[1000];
  numbers[999] = 5;
  EXPECT_EQ(numbers[999], 5);
  delete[] numbers;
}

}  // namespace
