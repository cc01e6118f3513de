// What the custom action asks of the installer session and of Windows; the
// DLL links the real answers, the tests a recording fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The installer session the action runs in (an MSIHANDLE on Windows).
using SessionHandle = std::uint32_t;

// A kernel object the host opened for the action (a directory, a file, a job,
// a process); 0 is none. The action closes each with CloseHostHandle.
using HostHandle = std::uintptr_t;

// --- The installer session.

// A property's value in the session; empty when unset or unreadable.
std::u16string GetSessionProperty(SessionHandle session,
                                  const std::u16string& name);

// False when the installer refused the value.
bool SetSessionProperty(SessionHandle session, const std::u16string& name,
                        const std::u16string& value);

// The value the package's own Property table gives NAME, whatever the command
// line or an earlier action set in the session; empty when the table has no
// such row. False when the table could not be read.
bool ReadPackageProperty(SessionHandle session, const std::u16string& name,
                         std::u16string& value);

// One line in the installer's log (INSTALLMESSAGE_INFO).
void LogToSession(SessionHandle session, const std::u16string& text);

// A message for whoever runs the install (INSTALLMESSAGE_ERROR): a dialog
// with a user interface, a log line without.
void ShowErrorToUser(SessionHandle session, const std::u16string& text);

// The Data stream of the row NAME in the running package's Binary table.
bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes);

enum class ConditionResult { kTrue, kFalse, kError };

// CONDITION as the installer itself evaluates it in the session
// (MsiEvaluateCondition); kError for one it cannot evaluate, or an empty one.
ConditionResult EvaluateSessionCondition(SessionHandle session,
                                         const std::u16string& condition);

// One row of the package's Upgrade table, as FindRelatedProducts reads it.
struct UpgradeRow {
  std::u16string upgrade_code;
  std::u16string action_property;
  std::uint32_t attributes = 0;
};

// The running package's Upgrade table; none when it has no such table.
bool ReadUpgradeRows(SessionHandle session, std::vector<UpgradeRow>& rows);

// The product codes the installer has registered under UPGRADE_CODE
// (MsiEnumRelatedProducts), in braces.
bool ListRelatedProducts(const std::u16string& upgrade_code,
                         std::vector<std::u16string>& product_codes);

// --- The system.

// Whether Windows itself is 64-bit x86, asked of the system rather than of
// this process's bitness or the install's mode.
bool NativeMachineIsX64(bool& x64);

// Whether the token the action acts with is elevated.
bool TokenIsElevated(bool& elevated);

// The action's temporary-files directory (GetTempPathW), ending in '\'.
bool GetTemporaryDirectory(std::u16string& directory);

// 32 hex digits from the system's random generator.
bool RandomHexDigits(std::u16string& digits);

enum class DirectoryOutcome { kCreated, kNameTaken, kFailed };

// Creates the directory PATH with the security descriptor SDDL and, in the
// same call, holds it open without delete sharing, so that it cannot be
// renamed away and replaced; kNameTaken when something has that name.
DirectoryOutcome CreatePrivateDirectory(const std::u16string& path,
                                        const std::u16string& sddl,
                                        HostHandle& held);

// Writes BYTES to the new file PATH (CREATE_NEW, no sharing), then holds it
// with read (and delete) access sharing reading only, so that no one else
// can write, rename or delete it, and checks that the held file holds
// exactly BYTES. On failure nothing is held (a file written may stay; the
// caller removes it).
bool WriteHeldCopy(const std::u16string& path, const std::string& bytes,
                   HostHandle& held);

// Starts PROGRAM with no window and with TMP and TEMP set to DIRECTORY in its
// environment alone, suspended, in a new job that ends its processes when its
// last handle closes, then lets it run.
bool StartInJob(const std::u16string& program, const std::u16string& directory,
                HostHandle& job, HostHandle& process);

enum class WaitOutcome { kExited, kTimedOut, kFailed };

// Waits at most TIMEOUT_MS for the process to end.
WaitOutcome WaitForExit(HostHandle process, std::uint32_t timeout_ms,
                        std::uint32_t& exit_code);

// Ends every process of the job.
void EndJob(HostHandle job);

enum class ReadOutcome { kRead, kMissing, kNotPlain, kFailed };

// The whole file PATH, opened without following a link; kNotPlain for a
// directory, a reparse point, a device, or a file with more than one link.
ReadOutcome ReadPlainFile(const std::u16string& path, std::string& bytes);

// Marks the held file for deletion when its handle closes; false while it
// cannot be (an image still mapped).
bool DeleteHeldFile(HostHandle file);

// True when no file of that name exists afterwards.
bool RemoveFileIfPresent(const std::u16string& path);

// Removes the directory with whatever files are directly in it (others may
// have put some there); true when it is gone afterwards.
bool RemoveDirectoryIfPresent(const std::u16string& path);

void CloseHostHandle(HostHandle handle);

// Lets time pass before a retry.
void PauseMilliseconds(std::uint32_t milliseconds);
