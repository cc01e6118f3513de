// Closing the processes a check found, then checking again. Only processes
// of this run's answer are touched, each held by a handle from the moment its
// creation time was found to be the one the tool saw, so that a reused ID
// never leads to another program; and each step is judged by what is still
// running afterwards, never by what the calls answered.
#include <string>
#include <vector>

#include "check.h"
#include "check_host.h"
#include "decimal_text.h"

namespace setup_processes {
namespace {

// Restart Manager closes synchronously; a process it ended may take a moment
// more before its handle says so.
constexpr std::uint32_t kSettleMs = 2 * 1000;
// How long a process ended by force may take to be gone.
constexpr std::uint32_t kForcedWaitMs = 10 * 1000;

struct Target {
  const FoundProcess* found;
  HostHandle process;
  bool running = true;
  // Why, if it is still running at the end.
  LeftReason reason = LeftReason::kDidNotClose;
};

std::u16string Shown(const FoundProcess& process) {
  return process.image_name + u" (" + DecimalText(process.process_id) + u")";
}

void Log(const CheckLog& log, const std::u16string& line) {
  if (log) log(line);
}

bool IsExplorer(const std::u16string& image) {
  static constexpr char16_t kExplorer[] = u"explorer.exe";
  if (image.size() != sizeof kExplorer / sizeof kExplorer[0] - 1) return false;
  for (std::size_t i = 0; i < image.size(); ++i) {
    char16_t unit = image[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
    if (unit != kExplorer[i]) return false;
  }
  return true;
}

// Whether the held process has ended, or ends within WAIT_MS.
bool Ended(HostHandle process, std::uint32_t wait_ms = 0) {
  std::uint32_t ignored = 0;
  return WaitForExit(process, wait_ms, ignored) == WaitOutcome::kExited;
}

// Opens each found process and keeps it only when it is still the one found
// and the installer's own; the others go to LEFT, never touched.
// STEP begins each log line.
std::vector<Target> HoldTargets(const CheckResult& found, bool end_access,
                                const std::u16string& step, const CheckLog& log,
                                CloseResult& result) {
  std::vector<Target> targets;
  std::uint32_t own_session = 0;
  std::u16string own_user;
  const bool known_own = GetOwnSessionAndUser(own_session, own_user);
  if (!known_own) {
    Log(log, step + u"the installer's own session and user are unknown");
  }
  for (const FoundProcess& process : found.processes) {
    HostHandle handle = 0;
    switch (OpenFoundProcess(process.process_id, end_access, handle)) {
      case OpenProcessOutcome::kGone:
        Log(log, step + Shown(process) + u" had ended already");
        continue;
      case OpenProcessOutcome::kFailed:
        Log(log, step + Shown(process) + u" could not be opened");
        result.left.push_back(
            {process.image_name, LeftReason::kNotTheOneFound});
        continue;
      case OpenProcessOutcome::kOpened:
        break;
    }
    ProcessFacts facts;
    LeftReason reason = LeftReason::kDidNotClose;
    if (!DescribeProcess(handle, facts) ||
        facts.creation_time != process.creation_time) {
      Log(log,
          step + Shown(process) + u" is not the process found: left alone");
      reason = LeftReason::kNotTheOneFound;
    } else if (!known_own || facts.session != own_session ||
               facts.user_sid != own_user) {
      Log(log, step + Shown(process) +
                   u" is of another session or user: left alone");
      reason = LeftReason::kNotOurs;
    } else if (Ended(handle)) {
      Log(log, step + Shown(process) + u" had ended already");
      CloseHostHandle(handle);
      continue;
    } else {
      targets.push_back({&process, handle});
      continue;
    }
    CloseHostHandle(handle);
    result.left.push_back({process.image_name, reason});
  }
  return targets;
}

std::u16string RebootReasons(std::uint32_t reasons) {
  static const struct {
    std::uint32_t bit;
    const char16_t* name;
  } kNames[] = {
      {kRmRebootPermissionDenied, u"permission denied"},
      {kRmRebootSessionMismatch, u"another session"},
      {kRmRebootCriticalProcess, u"a critical process"},
      {kRmRebootCriticalService, u"a critical service"},
      {kRmRebootDetectedSelf, u"the installer itself"},
  };
  std::u16string named;
  for (const auto& reason : kNames) {
    if ((reasons & reason.bit) == 0) continue;
    named += (named.empty() ? u"" : u", ") + std::u16string(reason.name);
    reasons &= ~reason.bit;
  }
  if (reasons != 0) {
    named +=
        (named.empty() ? u"" : u", ") + (u"reasons " + DecimalText(reasons));
  }
  return named;
}

bool SameProcess(const RmProcess& listed, const FoundProcess& found) {
  return listed.process_id == found.process_id &&
         listed.creation_time == found.creation_time;
}

// Why Restart Manager's list rules its shutdown out; empty when it does not.
std::u16string RefusalOf(const std::vector<RmListedApp>& apps,
                         std::uint32_t reboot_reasons,
                         const std::vector<Target>& targets) {
  if (reboot_reasons != 0) {
    return u"it would need a restart of Windows (" +
           RebootReasons(reboot_reasons) + u")";
  }
  if (apps.empty()) return u"it lists none of them";
  for (const RmListedApp& app : apps) {
    bool ours = false;
    for (const Target& target : targets) {
      ours = ours || SameProcess(app.process, *target.found);
    }
    // RmShutdown acts on the whole list: anything but what was found, or
    // what Windows cannot do without, stops it.
    if (!ours) {
      return u"it lists process " + DecimalText(app.process.process_id) +
             u", which was not found";
    }
    if (app.type == RmAppType::kCritical) {
      return u"it lists " + DecimalText(app.process.process_id) +
             u" as critical";
    }
  }
  return u"";
}

// The targets as Restart Manager names a process: its ID and the creation
// time found, so that a reused ID names no other program.
std::vector<RmProcess> RmProcessesOf(const std::vector<Target>& targets) {
  std::vector<RmProcess> processes;
  for (const Target& target : targets) {
    processes.push_back(
        {target.found->process_id, target.found->creation_time});
  }
  return processes;
}

// Restart Manager's way: a session of exactly the targets, shut down without
// force where its list allows. Leaves the session open in RESULT when it
// closed something, so that it can be restarted after the install.
void CloseByRestartManager(std::vector<Target>& targets, const CheckLog& log,
                           CloseResult& result) {
  if (!RestartManagerAvailable()) {
    Log(log, u"close: Restart Manager is not available");
    return;
  }
  std::uint32_t session = 0;
  std::uint32_t error = RmStartSession(session);
  if (error != 0) {
    Log(log, u"close: RmStartSession failed with " + DecimalText(error));
    return;
  }
  const std::vector<RmProcess> processes = RmProcessesOf(targets);
  bool shut_down = false;
  std::vector<RmListedApp> apps;
  std::uint32_t reboot_reasons = 0;
  if ((error = RmRegisterResources(session, processes)) != 0) {
    Log(log, u"close: RmRegisterResources failed with " + DecimalText(error));
  } else if ((error = RmGetList(session, apps, reboot_reasons)) != 0) {
    Log(log, u"close: RmGetList failed with " + DecimalText(error));
  } else {
    for (const RmListedApp& app : apps) {
      Log(log, u"close: Restart Manager lists " +
                   DecimalText(app.process.process_id) + u" \"" + app.app_name +
                   u"\", type " +
                   DecimalText(static_cast<std::uint32_t>(app.type)) +
                   (app.restartable ? u", restartable" : u""));
    }
    const std::u16string refusal = RefusalOf(apps, reboot_reasons, targets);
    if (!refusal.empty()) {
      Log(log, u"close: not shut down by Restart Manager: " + refusal);
    } else {
      error = RmShutdown(session);
      Log(log, u"close: RmShutdown answered " + DecimalText(error));
      shut_down = true;
    }
  }
  bool closed = false;
  if (shut_down) {
    // Whatever it answered, what ended is what it closed.
    for (Target& target : targets) {
      bool listed = false;
      for (const RmListedApp& app : apps) {
        listed = listed || SameProcess(app.process, *target.found);
      }
      if (listed && Ended(target.process, kSettleMs)) {
        target.running = false;
        closed = true;
        result.closed.push_back(target.found->image_name);
        Log(log, u"close: Restart Manager closed " + Shown(*target.found));
      }
    }
  }
  if (closed) {
    result.restart_manager_closed = true;
    result.restart = RestartSession{session, true};
    return;
  }
  if ((error = RmEndSession(session)) != 0) {
    Log(log, u"close: RmEndSession failed with " + DecimalText(error));
  }
}

// The fallback: WM_CLOSE to the visible top-level windows of each target
// still running, then one bounded wait for them all. Explorer, and programs
// without such a window, are left as they are: asking them to close without
// Restart Manager could not bring them back.
void CloseByWindowMessages(std::vector<Target>& targets,
                           const CloseRequest& request, const CheckLog& log,
                           CloseResult& result) {
  std::vector<Target*> asked;
  for (Target& target : targets) {
    if (!target.running) continue;
    if (IsExplorer(target.found->image_name)) {
      Log(log, u"close: " + Shown(*target.found) +
                   u" is Explorer, which only Restart Manager closes: "
                   u"left alone");
      target.reason = LeftReason::kExplorer;
      continue;
    }
    std::uint32_t posted = 0;
    if (!PostCloseToWindows(target.found->process_id, posted) || posted == 0) {
      Log(log, u"close: " + Shown(*target.found) +
                   u" has no visible window to close: left alone");
      target.reason = LeftReason::kNoWindow;
      continue;
    }
    Log(log, u"close: asked " + Shown(*target.found) + u" to close (" +
                 DecimalText(posted) + u" windows)");
    asked.push_back(&target);
  }
  const std::uint64_t deadline = MonotonicMilliseconds() + request.wait_ms;
  for (Target* target : asked) {
    const std::uint64_t now = MonotonicMilliseconds();
    const std::uint32_t remaining =
        now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
    if (Ended(target->process, remaining)) {
      target->running = false;
      result.closed.push_back(target->found->image_name);
      Log(log, u"close: " + Shown(*target->found) + u" closed");
    } else {
      Log(log, u"close: " + Shown(*target->found) + u" did not close within " +
                   DecimalText(request.wait_ms) + u" ms");
    }
  }
}

// Ends by force what would not close, only where the author allows it and
// the person said yes in this run; Explorer never.
void EndByForce(std::vector<Target>& targets, const CloseRequest& request,
                const CheckLog& log, CloseResult& result) {
  std::vector<Target*> unclosed;
  for (Target& target : targets) {
    if (target.running && target.reason != LeftReason::kExplorer) {
      unclosed.push_back(&target);
    }
  }
  if (unclosed.empty() || !request.allow_force) return;
  if (!request.confirm_force) {
    Log(log, u"close: nothing ended by force: no one was asked");
    return;
  }
  std::vector<std::u16string> names;
  for (const Target* target : unclosed) {
    names.push_back(target->found->image_name);
  }
  if (!request.confirm_force(names)) {
    Log(log, u"close: nothing ended by force: the person said no");
    return;
  }
  for (Target* target : unclosed) {
    if (EndProcess(target->process) && Ended(target->process, kForcedWaitMs)) {
      target->running = false;
      result.forced.push_back(target->found->image_name);
      Log(log, u"close: ended " + Shown(*target->found) + u" by force");
    } else {
      Log(log,
          u"close: " + Shown(*target->found) + u" could not be ended by force");
    }
  }
}

}  // namespace

CloseResult CloseFoundAndCheckAgain(const CheckResult& found,
                                    const CloseRequest& request,
                                    const ToolBytesSource& tool,
                                    const CheckLog& log) {
  CloseResult result;
  if (found.outcome != CheckOutcome::kFound || found.processes.empty()) {
    Log(log, u"close: nothing found to close");
  } else {
    std::vector<Target> targets =
        HoldTargets(found, request.allow_force, u"close: ", log, result);
    if (!targets.empty()) CloseByRestartManager(targets, log, result);
    CloseByWindowMessages(targets, request, log, result);
    EndByForce(targets, request, log, result);
    for (const Target& target : targets) {
      if (target.running) {
        result.left.push_back({target.found->image_name, target.reason});
      }
      CloseHostHandle(target.process);
    }
  }
  // Whatever was or was not closed, only a whole new check tells what holds
  // the module now.
  result.after = RunCheck(tool, log);
  return result;
}

bool HandFoundToInstallerSession(const CheckResult& found,
                                 const std::u16string& session_key,
                                 const CheckLog& log) {
  if (found.outcome != CheckOutcome::kFound || found.processes.empty()) {
    Log(log, u"hand-over: nothing found to hand over");
    return false;
  }
  if (session_key.empty()) {
    Log(log, u"hand-over: the installer gave no session key");
    return false;
  }
  if (!RestartManagerAvailable()) {
    Log(log, u"hand-over: Restart Manager is not available");
    return false;
  }
  // Held until registered, so that no ID can name another program
  // meanwhile.
  CloseResult refused;
  std::vector<Target> targets =
      HoldTargets(found, false, u"hand-over: ", log, refused);
  bool registered = false;
  if (targets.size() != found.processes.size()) {
    // One left out would be neither the installer's to close nor ours.
    Log(log, u"hand-over: not every process found can be handed over");
  } else {
    std::uint32_t session = 0;
    std::uint32_t error = RmJoinSession(session, session_key);
    if (error != 0) {
      Log(log, u"hand-over: RmJoinSession failed with " + DecimalText(error));
    } else {
      if ((error = RmRegisterResources(session, RmProcessesOf(targets))) != 0) {
        Log(log, u"hand-over: RmRegisterResources failed with " +
                     DecimalText(error));
      } else {
        registered = true;
        for (const Target& target : targets) {
          Log(log, u"hand-over: registered " + Shown(*target.found) +
                       u" in the installer's session");
        }
      }
      // A secondary ends its own handle once it has registered what it
      // needs; the session stays the installer's.
      if ((error = RmEndSession(session)) != 0) {
        Log(log, u"hand-over: RmEndSession failed with " + DecimalText(error));
      }
    }
  }
  for (const Target& target : targets) CloseHostHandle(target.process);
  return registered;
}

bool RestartClosedPrograms(RestartSession& session, const CheckLog& log) {
  if (!session.open) return true;
  const std::uint32_t restarted = RmRestart(session.handle);
  if (restarted != 0) {
    Log(log, u"restart: RmRestart failed with " + DecimalText(restarted));
  }
  const std::uint32_t ended = RmEndSession(session.handle);
  if (ended != 0) {
    Log(log, u"restart: RmEndSession failed with " + DecimalText(ended));
  }
  session = RestartSession();
  return restarted == 0;
}

void EndRestartSession(RestartSession& session) {
  if (session.open) RmEndSession(session.handle);
  session = RestartSession();
}

}  // namespace setup_processes
