// How a found process is named to a person: its image name, and beside it
// the titles of its windows (or its image's description), since
// "dllhost.exe" or "rundll32.exe" alone tells a person nothing.
#pragma once

#include <cstddef>
#include <string>

#include "check.h"

namespace setup_processes {

// A window title or description is cut to this many units in a name a
// dialog shows.
inline constexpr std::size_t kShownTitleUnits = 60;

// IMAGE_NAME as a dialog shows it (ShownName), followed by " (", the
// distinct titles of the visible windows of the processes FOUND holds
// under that image name (for one without any, its image's FileDescription),
// each shown the same way and cut to kShownTitleUnits, joined by ", ", and
// ")"; the shown name alone where they have none or FOUND is not a kFound
// result. Each process is opened
// by its ID and asked only while it is the very process found (its
// creation time), so a reused ID never lends its window's title. Only for
// showing: callbacks, properties and results keep the image names.
std::u16string RecognisedName(const CheckResult& found,
                              const std::u16string& image_name);

}  // namespace setup_processes
