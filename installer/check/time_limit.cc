// The check's time limit: the shipped one, unless a kit's test build was
// compiled with a shorter one for its time-limit cases.
#include "check.h"

namespace setup_processes {

std::uint32_t CheckTimeLimitMs() {
#ifdef SETUP_PROCESSES_CHECK_TIME_LIMIT_MS
  return SETUP_PROCESSES_CHECK_TIME_LIMIT_MS;
#else
  return kShippedTimeLimitMs;
#endif
}

}  // namespace setup_processes
