// The names dialogs show beside the image name, against a scripted system:
// the titles of exactly the processes found, shown so that none disguises
// itself, never a title lent by a reused ID, and nothing left open.
#include "recognised_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "fake_check_host.h"

namespace setup_processes {
namespace {

FakeRunning Running(std::uint32_t id, const std::u16string& image,
                    std::vector<std::u16string> titles) {
  FakeRunning process;
  process.id = id;
  process.creation_time = 0x01DB000000000000ull + id;
  process.image = image;
  process.titles = std::move(titles);
  return process;
}

// The check's answer for what the scripted system runs, as the tool would
// give it: every process, by ID and creation time.
CheckResult FoundAll() {
  CheckResult found;
  found.outcome = CheckOutcome::kFound;
  for (const FakeRunning& process : Fake().running) {
    found.processes.push_back(
        {process.id, process.creation_time, process.image});
    if (found.names.empty() || found.names.back() != process.image) {
      found.names.push_back(process.image);
    }
  }
  return found;
}

TEST(RecognisedNameTest, TitlesOfExactlyTheProcessesFound) {
  const struct {
    const char* why;
    std::vector<FakeRunning> running;
    std::function<void(FakeCheckHost&, CheckResult&)> change;
    std::u16string name;
    std::u16string shown;
  } cases[] = {
      {"a window's title beside the name",
       {Running(10, u"dllhost.exe", {u"Photos"})},
       nullptr,
       u"dllhost.exe",
       u"dllhost.exe (Photos)"},
      {"neither window nor description: the name alone",
       {Running(10, u"rundll32.exe", {})},
       nullptr,
       u"rundll32.exe",
       u"rundll32.exe"},
      {"no window: the image's description",
       {Running(10, u"dllhost.exe", {})},
       [](FakeCheckHost& f, CheckResult&) {
         f.running[0].description = u"COM Surrogate";
       },
       u"dllhost.exe",
       u"dllhost.exe (COM Surrogate)"},
      {"a window's title rather than the description",
       {Running(10, u"notes.exe", {u"a.txt"})},
       [](FakeCheckHost& f, CheckResult&) {
         f.running[0].description = u"Notes";
       },
       u"notes.exe",
       u"notes.exe (a.txt)"},
      {"a description that cannot be read: the name alone",
       {Running(10, u"dllhost.exe", {})},
       [](FakeCheckHost& f, CheckResult&) {
         f.running[0].description = u"COM Surrogate";
         f.failing.insert("GetImageDescription");
       },
       u"dllhost.exe",
       u"dllhost.exe"},
      {"two processes of one name, each title once",
       {Running(10, u"notes.exe", {u"a.txt", u"b.txt"}),
        Running(11, u"notes.exe", {u"a.txt"})},
       nullptr,
       u"notes.exe",
       u"notes.exe (a.txt, b.txt)"},
      {"only the processes of that name",
       {Running(10, u"a.exe", {u"A"}), Running(11, u"b.exe", {u"B"})},
       nullptr,
       u"b.exe",
       u"b.exe (B)"},
      // A process chooses its own title as it does its name.
      {"a disguised title spelt out",
       {Running(10, u"x\u202E.exe", {u"Photo\u202Egnp.exe"})},
       nullptr,
       u"x\u202E.exe",
       u"x<U+202E>.exe (Photo<U+202E>gnp.exe)"},
      {"a long title cut",
       {Running(10, u"a.exe", {std::u16string(100, u'w')})},
       nullptr,
       u"a.exe",
       u"a.exe (" + std::u16string(kShownTitleUnits - 1, u'w') + u"\u2026)"},
      {"an ID now another program's lends no title",
       {Running(10, u"a.exe", {u"A"})},
       [](FakeCheckHost& f, CheckResult&) { f.running[0].id_reused = true; },
       u"a.exe",
       u"a.exe"},
      {"one that has ended lends none",
       {Running(10, u"a.exe", {u"A"})},
       [](FakeCheckHost& f, CheckResult&) { f.running[0].running = false; },
       u"a.exe",
       u"a.exe"},
      {"one that cannot be opened lends none",
       {Running(10, u"a.exe", {u"A"})},
       [](FakeCheckHost& f, CheckResult&) { f.running[0].opens = false; },
       u"a.exe",
       u"a.exe"},
      {"titles that cannot be read: the name alone",
       {Running(10, u"a.exe", {u"A"})},
       [](FakeCheckHost& f, CheckResult&) {
         f.failing.insert("GetWindowTitles");
       },
       u"a.exe",
       u"a.exe"},
      {"not a found answer: the name alone",
       {Running(10, u"a.exe", {u"A"})},
       [](FakeCheckHost&, CheckResult& found) {
         found.outcome = CheckOutcome::kUnknown;
       },
       u"a.exe",
       u"a.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Fake() = FakeCheckHost();
    Fake().running = c.running;
    CheckResult found = FoundAll();
    if (c.change) c.change(Fake(), found);
    EXPECT_TRUE(RecognisedName(found, c.name) == c.shown);
    for (const auto& open : Fake().handles) {
      ADD_FAILURE() << "left open: " << open.second.kind;
    }
  }
}

}  // namespace
}  // namespace setup_processes
