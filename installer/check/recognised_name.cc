// The names dialogs show: image names with the titles of exactly the
// processes found.
#include "recognised_name.h"

#include <vector>

#include "check_host.h"
#include "shown_name.h"

namespace setup_processes {

namespace {

// The titles of PROCESS's windows, or where it has none its image's
// description, while it is the process found; none when it has ended,
// cannot be opened, or its ID now names another.
std::vector<std::u16string> TitlesOf(const FoundProcess& process) {
  std::vector<std::u16string> titles;
  HostHandle handle = 0;
  if (OpenFoundProcess(process.process_id, false, handle) !=
      OpenProcessOutcome::kOpened) {
    return titles;
  }
  // Held open, the ID names no other process while it is asked.
  ProcessFacts facts;
  if (DescribeProcess(handle, facts) &&
      facts.creation_time == process.creation_time) {
    if (!GetWindowTitles(process.process_id, titles)) titles.clear();
    std::u16string description;
    if (titles.empty() && GetImageDescription(handle, description)) {
      titles.push_back(description);
    }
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
      if (!title.empty())
        AddOnce(titles, ShownNameWithin(title, kShownTitleUnits));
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
