// The action's calls answered from the test's script.
#include "fake_action_host.h"

#include <gtest/gtest.h>

#include "recognised_name.h"
#include "shown_name.h"

// Answers the action's installer calls and its check from one process-wide FakeActionHost, and
// records the log lines, errors and tool bytes that come back. Properties are both script and
// record: what the action sets is what later reads see. The object outlives each test, so a test
// assigns a fresh one before scripting its case.
FakeActionHost& Fake() {
  static FakeActionHost fake;
  return fake;
}

namespace {

// A call about another session would mean a handle went astray.
void ExpectOurSession(SessionHandle session) {
  EXPECT_EQ(session, kFakeSession);
}

}  // namespace

std::u16string GetSessionProperty(SessionHandle session,
                                  const std::u16string& name) {
  ExpectOurSession(session);
  const auto found = Fake().properties.find(name);
  return found == Fake().properties.end() ? std::u16string() : found->second;
}

bool SetSessionProperty(SessionHandle session, const std::u16string& name,
                        const std::u16string& value) {
  ExpectOurSession(session);
  // Refusal comes before any change, so the old value stays readable; the "names refused" case
  // therefore erases the stale names itself.
  if (Fake().refused_properties.count(name) != 0) return false;
  // As in a real session, an empty value removes the property.
  if (value.empty()) {
    Fake().properties.erase(name);
  } else {
    Fake().properties[name] = value;
  }
  return true;
}

bool ReadPackageProperty(SessionHandle session, const std::u16string& name,
                         std::u16string& value) {
  ExpectOurSession(session);
  // A missing row is success with an empty value; false means the whole table is unreadable.
  value.clear();
  if (!Fake().package_table_readable) return false;
  const auto found = Fake().package_properties.find(name);
  if (found != Fake().package_properties.end()) value = found->second;
  return true;
}

void LogToSession(SessionHandle session, const std::u16string& text) {
  ExpectOurSession(session);
  Fake().log.push_back(text);
}

UserAnswer AskRetryOrCancel(SessionHandle session,
                            const std::u16string& text_template,
                            const std::u16string& field) {
  ExpectOurSession(session);
  // As the installer formats it, for the one field the action fills.
  std::u16string text = text_template;
  const std::size_t at = text.find(u"[1]");
  if (at != std::u16string::npos) text.replace(at, 3, field);
  Fake().errors_shown.push_back(text);
  if (Fake().answers.empty()) return UserAnswer::kNoAnswer;
  const UserAnswer answer = Fake().answers.front();
  Fake().answers.erase(Fake().answers.begin());
  return answer;
}

bool ReadBinaryRow(SessionHandle session, const std::u16string& name,
                   std::string& bytes) {
  ExpectOurSession(session);
  const auto found = Fake().binary_rows.find(name);
  // A missing row fails, while an empty one succeeds with no bytes; RunCheck treats both as
  // unknown.
  if (found == Fake().binary_rows.end()) return false;
  bytes = found->second;
  return true;
}

ConditionResult EvaluateSessionCondition(SessionHandle session,
                                         const std::u16string& condition) {
  ExpectOurSession(session);
  // Matched by exact text: a condition spelled differently from the script's key, even by a space,
  // silently counts as false.
  const auto found = Fake().conditions.find(condition);
  return found == Fake().conditions.end() ? ConditionResult::kFalse
                                          : found->second;
}

bool ReadUpgradeRows(SessionHandle session, std::vector<UpgradeRow>& rows) {
  ExpectOurSession(session);
  // Filled even when the table counts as unreadable, so callers must go by the result.
  rows = Fake().upgrade_rows;
  return Fake().upgrade_table_readable;
}

bool ListRelatedProducts(const std::u16string& upgrade_code,
                         std::vector<std::u16string>& product_codes) {
  product_codes.clear();
  if (Fake().unlistable_upgrade_codes.count(upgrade_code) != 0) return false;
  const auto found = Fake().related_products.find(upgrade_code);
  if (found != Fake().related_products.end()) product_codes = found->second;
  return true;
}

namespace setup_processes {

CheckResult RunCheck(const ToolBytesSource& tool, const CheckLog& log) {
  for (const std::u16string& line : Fake().check_log) log(line);
  std::string bytes;
  if (!tool(Fake().check_build, bytes) || bytes.empty()) {
    CheckResult unknown;
    unknown.why = u"the tool's bytes could not be had";
    log(u"unknown: " + unknown.why);
    return unknown;
  }
  Fake().programs_run.push_back(bytes);
  if (Fake().check_result.outcome == CheckOutcome::kUnknown) {
    log(u"unknown: " + Fake().check_result.why);
  }
  const CheckResult result = Fake().check_result;
  if (!Fake().later_check_results.empty()) {
    Fake().check_result = Fake().later_check_results.front();
    Fake().later_check_results.erase(Fake().later_check_results.begin());
  }
  return result;
}

// The rule of the check library's own (recognised_name_test.cc), over the
// scripted titles.
std::u16string RecognisedName(const CheckResult& found,
                              const std::u16string& image_name) {
  const auto title = Fake().window_titles.find(image_name);
  if (found.outcome != CheckOutcome::kFound ||
      title == Fake().window_titles.end()) {
    return ShownName(image_name);
  }
  return ShownName(image_name) + u" (" + title->second + u")";
}

CloseResult CloseFoundAndCheckAgain(const CheckResult& found,
                                    const CloseRequest& request,
                                    const ToolBytesSource& tool,
                                    const CheckLog& log) {
  FakeActionHost& fake = Fake();
  EXPECT_EQ(found.outcome, CheckOutcome::kFound) << "closing what was not";
  fake.closes_forcing.push_back(request.allow_force);
  fake.closes_asking.push_back(static_cast<bool>(request.confirm_force));
  CloseResult closed;
  closed.closed = fake.close_ends;
  if (fake.close_by_restart_manager) {
    closed.restart_manager_closed = true;
    closed.restart = RestartSession{7, true};
    ++fake.restart_sessions_open;
  }
  if (fake.after_close_given) fake.check_result = fake.after_close;
  closed.after = RunCheck(tool, log);
  return closed;
}

bool HandFoundToInstallerSession(const CheckResult& found,
                                 const std::u16string& session_key,
                                 const CheckLog& log) {
  EXPECT_EQ(found.outcome, CheckOutcome::kFound) << "handing what was not";
  Fake().hand_over_keys.push_back(session_key);
  log(Fake().hand_over_works ? u"hand-over: registered" : u"hand-over: failed");
  return Fake().hand_over_works;
}

void EndRestartSession(RestartSession& session) {
  if (session.open) --Fake().restart_sessions_open;
  session = RestartSession();
}

}  // namespace setup_processes
