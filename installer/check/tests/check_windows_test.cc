// The check over Windows' own calls (Wine's, in the test builds), with a
// stand-in for the tool: what it answers, and that nothing stays.
#include <gtest/gtest.h>

#include "real_check.h"

namespace setup_processes {
namespace {

TEST(CheckWindowsTest, StandInOutcomes) {
  const struct {
    const wchar_t* mode;
    CheckOutcome outcome;
    const char* why;
  } cases[] = {
      {L"none", CheckOutcome::kNone, ""},
      {L"found", CheckOutcome::kFound, ""},
      {L"exit3", CheckOutcome::kUnknown, "the tool exited with 3"},
      {L"silent", CheckOutcome::kUnknown, "the tool wrote no report"},
      // A directory at the report's name goes too, through its handle.
      {L"directory", CheckOutcome::kUnknown,
       "the report is not a plain file of one link"},
      // Read no further than its size says.
      {L"huge", CheckOutcome::kUnknown,
       "the report is larger than any the tool writes"},
  };
  for (const auto& c : cases) {
    const std::wstring mode = c.mode;
    SCOPED_TRACE(std::string(mode.begin(), mode.end()));
    const RealRun run = RunStandIn(c.mode);
    EXPECT_EQ(Narrow(CheckOutcomeName(run.result.outcome)),
              Narrow(CheckOutcomeName(c.outcome)));
    EXPECT_EQ(Narrow(run.result.why), c.why);
    for (const std::u16string& line : run.log) {
      // Anything the check could not undo is logged.
      EXPECT_EQ(line.find(u"could not be"), std::u16string::npos)
          << Narrow(line);
    }
    ExpectDirectoryGone(run);
    if (c.outcome == CheckOutcome::kFound) {
      // The stand-in ran in the private directory: its TEMP is that one.
      ASSERT_EQ(run.result.names.size(), 2u);
      EXPECT_EQ(Narrow(run.result.names[0]), "Alpha.exe");
      EXPECT_EQ(Narrow(run.result.names[1]), Narrow(run.directory) + "\\");
    }
  }
}

// The shipped limit, in the library every kit links.
TEST(CheckWindowsTest, ShippedTimeLimit) {
  EXPECT_EQ(CheckTimeLimitMs(), kShippedTimeLimitMs);
}

}  // namespace
}  // namespace setup_processes
