// Encoding the collision report and writing it to its file.
#include "driver/collision_report.h"

#include <cstdio>

#include "driver/report_format.h"

std::string EncodeCollisionReport(const CollidingProcessSet& holders) {
  std::string bytes;
  for (const WideString& name : holders) {
    setup_processes::AppendReportLine(name, bytes);
  }
  return bytes;
}

void WriteCollisionReport(const WCHAR* path,
                          const CollidingProcessSet& holders) {
  // The bytes are encoded here rather than by a wide printf: runtimes differ
  // on what "%s" takes in a wide format, and binary "wb" makes the stream
  // pass every byte through untranslated. _wfopen leaves sharing open.
  const std::string bytes = EncodeCollisionReport(holders);
  FILE* report = _wfopen(path, WIDE("wb"));
  if (report == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), report);
  std::fclose(report);
}
