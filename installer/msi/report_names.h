// The tool's report read back: its names, and the form the action gives them.
#pragma once

#include <string>
#include <vector>

// Splits the report's bytes into its names by the report's grammar
// (driver/report_format.h). False for bytes the tool never writes.
bool ParseReportNames(const std::string& bytes,
                      std::vector<std::u16string>& names);

// The names with ';' between them, as COLLIDING_PROCESSES holds them.
std::u16string JoinNames(const std::vector<std::u16string>& names);
