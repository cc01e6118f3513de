// The action's calls answered by the installer session.
#include <windows.h>
// clang-format off: msiquery.h needs msi.h's types first.
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <string>
#include <vector>

#include "action_host.h"

namespace {

// wchar_t is 16 bits on Windows, so the units carry over one for one.
std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

std::u16string Utf16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

// Closes an installer handle when it goes out of scope.
class MsiHandleCloser {
 public:
  MsiHandleCloser() = default;
  // A copy would hold the same handle, and the two destructors would close it twice.
  MsiHandleCloser(const MsiHandleCloser&) = delete;
  MsiHandleCloser& operator=(const MsiHandleCloser&) = delete;
  ~MsiHandleCloser() {
    // Zero stands for no handle, so a closer whose call failed or was never reached closes
    // nothing.
    if (handle_ != 0) MsiCloseHandle(handle_);
  }
  // Writing through this pointer does not close a handle already held, so each closer takes one
  // handle in its lifetime.
  MSIHANDLE* out() { return &handle_; }
  MSIHANDLE get() const { return handle_; }

 private:
  MSIHANDLE handle_ = 0;
};

// Field FIELD of RECORD as text.
bool RecordString(MSIHANDLE record, UINT field, std::u16string& value) {
  std::vector<wchar_t> buffer(64);
  for (;;) {
    // The call reads this as the buffer's capacity, terminator included, and overwrites it with
    // the text's length without the terminator, so it is set afresh on each pass.
    DWORD length = static_cast<DWORD>(buffer.size());
    const UINT result =
        MsiRecordGetStringW(record, field, buffer.data(), &length);
    if (result == ERROR_SUCCESS) {
      value = Utf16(std::wstring(buffer.data(), length));
      return true;
    }
    if (result != ERROR_MORE_DATA) return false;
    // One unit more for the terminator: a text of 100 units fails with 64, comes back with length
    // 100, and is read on the next pass into 101.
    buffer.resize(length + 1);
  }
}

}  // namespace

std::u16string GetSessionProperty(SessionHandle session,
                                  const std::u16string& name) {
  const std::wstring wide_name = Wide(name);
  std::vector<wchar_t> buffer(64);
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const UINT result =
        MsiGetPropertyW(session, wide_name.c_str(), buffer.data(), &length);
    if (result == ERROR_SUCCESS)
      return Utf16(std::wstring(buffer.data(), length));
    // A failed read gives the same empty text as an unset property; a caller cannot tell them
    // apart.
    if (result != ERROR_MORE_DATA) return std::u16string();
    buffer.resize(length + 1);
  }
}

bool SetSessionProperty(SessionHandle session, const std::u16string& name,
                        const std::u16string& value) {
  return MsiSetPropertyW(session, Wide(name).c_str(), Wide(value).c_str()) ==
         ERROR_SUCCESS;
}

bool ReadPackageProperty(SessionHandle session, const std::u16string& name,
                         std::u16string& value) {
  value.clear();
  // Locals are destroyed in reverse order, so on every return the row and the parameters are
  // closed before the view, and the view before the database.
  MsiHandleCloser database, view, parameters, row;
  *database.out() = MsiGetActiveDatabase(session);
  if (database.get() == 0) return false;
  if (MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `Value` FROM `Property` WHERE "
                           L"`Property` = ?",
                           view.out()) != ERROR_SUCCESS) {
    return false;
  }
  *parameters.out() = MsiCreateRecord(1);
  if (parameters.get() == 0 ||
      MsiRecordSetStringW(parameters.get(), 1, Wide(name).c_str()) !=
          ERROR_SUCCESS ||
      MsiViewExecute(view.get(), parameters.get()) != ERROR_SUCCESS) {
    return false;
  }
  const UINT fetched = MsiViewFetch(view.get(), row.out());
  // No such row is an answer, not a failure: VALUE stays empty from the clear above and the caller
  // sees true.
  if (fetched == ERROR_NO_MORE_ITEMS) return true;
  if (fetched != ERROR_SUCCESS) return false;
  return RecordString(row.get(), 1, value);
}

void LogToSession(SessionHandle session, const std::u16string& text) {
  MsiHandleCloser record;
  *record.out() = MsiCreateRecord(1);
  // Without a record the line is dropped; the caller is not told, so logging never changes the
  // outcome of a check.
  if (record.get() == 0) return;
  // The text goes in as a field, never as the template: a name holding
  // "[...]" must not be formatted as a property reference.
  MsiRecordSetStringW(record.get(), 0, L"[1]");
  MsiRecordSetStringW(record.get(), 1, Wide(text).c_str());
  MsiProcessMessage(session, INSTALLMESSAGE_INFO, record.get());
}

UserAnswer AskRetryOrCancel(SessionHandle session,
                            const std::u16string& text_template,
                            const std::u16string& field) {
  MsiHandleCloser record;
  *record.out() = MsiCreateRecord(1);
  if (record.get() == 0) return UserAnswer::kNoAnswer;
  MsiRecordSetStringW(record.get(), 0, Wide(text_template).c_str());
  MsiRecordSetStringW(record.get(), 1, Wide(field).c_str());
  // A run without a user interface answers 0: nobody was asked.
  switch (MsiProcessMessage(
      session,
      static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_RETRYCANCEL |
                                  MB_ICONWARNING),
      record.get())) {
    case IDRETRY:
      return UserAnswer::kRetry;
    case IDCANCEL:
      return UserAnswer::kCancel;
    default:
      return UserAnswer::kNoAnswer;
  }
}

bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes) {
  bytes.clear();
  MsiHandleCloser database, view, parameters, row;
  *database.out() = MsiGetActiveDatabase(session);
  if (database.get() == 0) return false;
  if (MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `Data` FROM `Binary` WHERE `Name` = ?",
                           view.out()) != ERROR_SUCCESS) {
    return false;
  }
  // The row's name is a parameter, never part of the query's text.
  *parameters.out() = MsiCreateRecord(1);
  // The order matters, as each step needs the one before it. Unlike a missing property, a missing
  // row makes the fetch fail here, so the caller gets false rather than empty bytes.
  if (parameters.get() == 0 ||
      MsiRecordSetStringW(parameters.get(), 1, Wide(name).c_str()) !=
          ERROR_SUCCESS ||
      MsiViewExecute(view.get(), parameters.get()) != ERROR_SUCCESS ||
      MsiViewFetch(view.get(), row.out()) != ERROR_SUCCESS) {
    return false;
  }
  char chunk[64 * 1024];
  for (;;) {
    // Capacity on the way in, bytes read on the way out; without the reset, a short read would
    // shrink the next one.
    DWORD length = sizeof chunk;
    if (MsiRecordReadStream(row.get(), 1, chunk, &length) != ERROR_SUCCESS) {
      // Part of a tool must not pass for the whole, so what was read so far is dropped.
      bytes.clear();
      return false;
    }
    // A read of zero bytes marks the stream's end: 150,000 bytes arrive as 65,536, 65,536 and
    // 18,928, then 0.
    if (length == 0) break;
    bytes.append(chunk, length);
  }
  MsiViewClose(view.get());
  return true;
}

ConditionResult EvaluateSessionCondition(SessionHandle session,
                                         const std::u16string& condition) {
  switch (MsiEvaluateConditionW(session, Wide(condition).c_str())) {
    case MSICONDITION_TRUE:
      return ConditionResult::kTrue;
    case MSICONDITION_FALSE:
      return ConditionResult::kFalse;
    default:
      return ConditionResult::kError;
  }
}

bool ReadUpgradeRows(SessionHandle session, std::vector<UpgradeRow>& rows) {
  rows.clear();
  MsiHandleCloser database, view;
  *database.out() = MsiGetActiveDatabase(session);
  if (database.get() == 0) return false;
  // Asked before the query, because opening a view on a table that does not exist fails, and a
  // package without this table is a valid one with no rows.
  switch (MsiDatabaseIsTablePersistentW(database.get(), L"Upgrade")) {
    case MSICONDITION_TRUE:
      break;
    case MSICONDITION_NONE:
      return true;
    default:
      return false;
  }
  if (MsiDatabaseOpenViewW(database.get(),
                           L"SELECT `UpgradeCode`, `ActionProperty`, "
                           L"`Attributes` FROM `Upgrade`",
                           view.out()) != ERROR_SUCCESS ||
      MsiViewExecute(view.get(), 0) != ERROR_SUCCESS) {
    return false;
  }
  for (;;) {
    // Declared inside the loop so that each row's handle is closed before the next fetch.
    MsiHandleCloser row;
    const UINT fetched = MsiViewFetch(view.get(), row.out());
    if (fetched == ERROR_NO_MORE_ITEMS) return true;
    UpgradeRow upgrade;
    // On failure ROWS may already hold earlier rows, so it counts only when the result is true.
    if (fetched != ERROR_SUCCESS ||
        !RecordString(row.get(), 1, upgrade.upgrade_code) ||
        !RecordString(row.get(), 2, upgrade.action_property)) {
      return false;
    }
    const int attributes = MsiRecordGetInteger(row.get(), 3);
    // An empty field reads as MSI_NULL_INTEGER, whose top bit alone is set; as zero it carries no
    // flags, so RemovesRelatedProduct does not take the row for detect-only. Both sides are cast
    // so the comparison is between unsigned values.
    upgrade.attributes = static_cast<std::uint32_t>(attributes) ==
                                 static_cast<std::uint32_t>(MSI_NULL_INTEGER)
                             ? 0
                             : static_cast<std::uint32_t>(attributes);
    rows.push_back(upgrade);
  }
}

bool ListRelatedProducts(const std::u16string& upgrade_code,
                         std::vector<std::u16string>& product_codes) {
  product_codes.clear();
  const std::wstring code = Wide(upgrade_code);
  for (DWORD index = 0;; ++index) {
    wchar_t product[39] = {};
    const UINT result =
        MsiEnumRelatedProductsW(code.c_str(), 0, index, product);
    if (result == ERROR_NO_MORE_ITEMS) return true;
    if (result != ERROR_SUCCESS) return false;
    product_codes.push_back(Utf16(product));
  }
}
