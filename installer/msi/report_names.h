// The tool's report read back: its names, and the form the action gives them.
#pragma once

#include <string>
#include <vector>

// Splits the report's bytes (UTF-16LE, every name ended by a lone 0A 00)
// into its names. False for bytes the tool never writes: an odd length, a
// last name without its line feed, an empty name.
bool ParseReportNames(const std::string& bytes,
                      std::vector<std::u16string>& names);

// The names with ';' between them, as COLLIDING_PROCESSES holds them.
std::u16string JoinNames(const std::vector<std::u16string>& names);
