// How a process's image name is shown to a person, so that no name can
// disguise itself: every kit's dialogs and messages show names this way.
#pragma once

#include <cstddef>
#include <string>

namespace setup_processes {

// NAME as a person should see it. A process chooses its own name, so what
// would change how the rest reads or not show at all (bidirectional
// controls, other format characters, control characters, spaces other than
// U+0020, line and paragraph separators, default-ignorable, private-use and
// non-characters, an unpaired surrogate) is shown as "<U+XXXX>", upper-case
// hex of at least four digits; so is '<' itself, so that no name can show
// an escape it does not hold and every shown form has one name behind it.
// Everything else is kept as it is. Only for showing: callbacks,
// properties and results keep the name unit for unit.
std::u16string ShownName(const std::u16string& name);

// The shown form in at most MOST units (a framework's string may be
// bounded): when it does not fit, as much as fits ending in "..." (U+2026),
// never cut inside an escape or a surrogate pair. Empty when MOST is 0.
std::u16string ShownNameWithin(const std::u16string& name, std::size_t most);

}  // namespace setup_processes
