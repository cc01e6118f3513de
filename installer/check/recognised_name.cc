// The names dialogs show: image names with the titles of exactly the
// processes found.
#include "recognised_name.h"

#include <vector>

#include "check_host.h"
#include "shown_name.h"

namespace setup_processes {

namespace {

// The titles of PROCESS's windows, while it is the process found; none when
// it has ended, cannot be opened, or its ID now names another.
std::vector<std::u16string> TitlesOf(const FoundProcess& process) {
  std::vector<std::u16string> titles;
  HostHandle handle = 0;
  if (OpenFoundProcess(process.process_id, false, handle) !=
      OpenProcessOutcome::kOpened) {
    return titles;
  }
  // Held open, the ID names no other process while the titles are read.
  ProcessFacts facts;
  if (DescribeProcess(handle, facts) &&
      facts.creation_time == process.creation_time &&
      !GetWindowTitles(process.process_id, titles)) {
    titles.clear();
  }
  CloseHostHandle(handle);
  return titles;
}

void AddOnce(std::vector<std::u16string>& list, const std::u16string& item) {
  for (const std::u16string& known : list) {
    if (known == item) return;
  }
  list.push_back(item);
}

}  // namespace

std::u16string RecognisedName(const CheckResult& found,
                              const std::u16string& image_name) {
  std::u16string shown = ShownName(image_name);
  if (found.outcome != CheckOutcome::kFound) return shown;
  std::vector<std::u16string> titles;
  for (const FoundProcess& process : found.processes) {
    if (process.image_name != image_name) continue;
    for (const std::u16string& title : TitlesOf(process)) {
      if (!title.empty()) AddOnce(titles, ShownNameWithin(title, kShownTitleUnits));
    }
  }
  if (titles.empty()) return shown;
  shown += u" (";
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) shown += u", ";
    shown += titles[i];
  }
  return shown + u")";
}

}  // namespace setup_processes
