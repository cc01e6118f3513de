// The short-limit library a kit's test build links: a tool that never ends
// is ended with its job, the answer is unknown, and nothing stays.
#include <gtest/gtest.h>

#include "real_check.h"

namespace setup_processes {
namespace {

TEST(CheckShortLimitTest, HangingToolEnded) {
  ASSERT_EQ(CheckTimeLimitMs(), 5000u);
  const RealRun run = RunStandIn(L"hang");
  EXPECT_EQ(run.result.outcome, CheckOutcome::kUnknown);
  EXPECT_EQ(Narrow(run.result.why),
            "the tool did not end within 5 s and was ended");
  ExpectDirectoryGone(run);
}

}  // namespace
}  // namespace setup_processes
