// What the custom action asks of the installer session and of Windows; the
// DLL links the real answers, the tests a recording fake.
#pragma once

#include <cstdint>
#include <string>

// The installer session the action runs in (an MSIHANDLE on Windows).
using SessionHandle = std::uint32_t;

// A property's value; empty when unset or unreadable.
std::u16string GetSessionProperty(SessionHandle session,
                                  const std::u16string& name);

// False when the installer refused the value.
bool SetSessionProperty(SessionHandle session, const std::u16string& name,
                        const std::u16string& value);

// One line in the installer's log (INSTALLMESSAGE_INFO).
void LogToSession(SessionHandle session, const std::u16string& text);

// The Data stream of the row NAME in the running package's Binary table.
bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes);

// Where the tool writes its report: the temporary-files directory it reads
// too, with the report's file name appended.
bool GetReportPath(std::u16string& path);

// True when no file of that name exists afterwards, whether or not there was
// one before.
bool RemoveFileIfPresent(const std::u16string& path);

// Writes the bytes to a new file of a fresh name in the temporary-files
// directory and gives its path; on failure no such file is left.
bool WriteTemporaryProgram(const std::string& bytes, std::u16string& path);

// Runs the program with no window and waits for it; false when it could not
// be started or did not end in time (it is ended then).
bool RunHidden(const std::u16string& program, std::uint32_t& exit_code);

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::u16string& path, std::string& bytes);
