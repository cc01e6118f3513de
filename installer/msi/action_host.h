// What the custom action asks of the installer session (the check itself
// asks Windows); the DLL links the real answers, the tests a recording fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The installer session the action runs in (an MSIHANDLE on Windows).
using SessionHandle = std::uint32_t;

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

enum class UserAnswer { kRetry, kCancel, kNoAnswer };

// A message with Retry and Cancel for whoever runs the install
// (INSTALLMESSAGE_ERROR with MB_RETRYCANCEL): TEMPLATE as the installer
// formats it, [1] standing for FIELD. A dialog in a run with a user
// interface; a log line, and kNoAnswer, in a run without one.
UserAnswer AskRetryOrCancel(SessionHandle session,
                            const std::u16string& text_template,
                            const std::u16string& field);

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
