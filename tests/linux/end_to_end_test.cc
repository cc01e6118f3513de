// The native tool end to end: real processes holding real shared objects
// under the names that must and must not match, and the report's exact bytes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver/found_processes_format.h"
#include "expected_report.h"
#include "platform/linux/utf16.h"
#include "test_directory.h"

extern char** environ;

namespace setup_processes {
namespace {

namespace fs = std::filesystem;

// Who a child runs as: the test's own user unless dropped to another.
struct Identity {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// What else a child runs under: a file size limit, at which its writes fail
// with EFBIG (the signal that would end it is ignored), a /proc that lists
// no process (see HiddenProc), and variables set in its environment
// ("NAME=value").
struct Confinement {
  rlim_t file_size_limit = RLIM_INFINITY;
  bool hide_proc = false;
  std::vector<std::string> environment;
};

// The exit code of a child that could not be confined; it says why on its
// output first.
constexpr int kNotConfined = 124;

// In a mount namespace of the child's own, /proc becomes an empty file
// system but for the child's own entries under "self", a name no process
// list takes: a sanitizer's runtime reads its options and its own maps
// there. Its leak check would read every thread's entry, so it is off.
Confinement HiddenProc() {
  Confinement confinement;
  confinement.hide_proc = true;
  confinement.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  return confinement;
}

bool SetsVariable(const std::vector<std::string>& assignments,
                  const char* entry) {
  for (const std::string& assignment : assignments) {
    const std::size_t name = assignment.find('=') + 1;
    if (std::strncmp(entry, assignment.c_str(), name) == 0) return true;
  }
  return false;
}

// In the forked child: says on its output which step of its confinement
// failed, and why, with calls that are safe there.
bool Done(bool done, const char* step) {
  if (done) return true;
  const char* parts[] = {"could not ", step, ": ", strerrorname_np(errno),
                         "\n"};
  for (const char* part : parts) {
    if (part != nullptr && write(STDOUT_FILENO, part, strlen(part)) < 0) break;
  }
  return false;
}

// Only /proc is made private in the new namespace, so that nothing mounted
// there reaches the machine's: "/" need not be a mount point (it is none in
// a chroot). The child's own entries are a copy of its directory in the real
// /proc, taken before the empty file system covers it.
bool HideProc() {
  constexpr unsigned long kPrivateTree = MS_REC | MS_PRIVATE;
  int self = -1;
  return Done(unshare(CLONE_NEWNS) == 0, "enter a mount namespace") &&
         Done(mount(nullptr, "/proc", nullptr, kPrivateTree, nullptr) == 0,
              "make /proc a private mount") &&
         Done((self = open_tree(AT_FDCWD, "/proc/self",
                                OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC)) >= 0,
              "copy the mount of /proc/self") &&
         Done(mount("hidden", "/proc", "tmpfs", 0, nullptr) == 0,
              "mount an empty tmpfs over /proc") &&
         Done(mkdir("/proc/self", 0555) == 0, "make /proc/self") &&
         Done(move_mount(self, "", AT_FDCWD, "/proc/self",
                         MOVE_MOUNT_F_EMPTY_PATH) == 0,
              "mount the copy at /proc/self");
}

// In the forked child, before it becomes anyone else; false on failure.
bool Confine(const Confinement& confinement) {
  if (confinement.file_size_limit != RLIM_INFINITY) {
    const rlimit limit = {confinement.file_size_limit,
                          confinement.file_size_limit};
    if (!Done(signal(SIGXFSZ, SIG_IGN) != SIG_ERR, "ignore SIGXFSZ") ||
        !Done(setrlimit(RLIMIT_FSIZE, &limit) == 0, "limit the file size")) {
      return false;
    }
  }
  return !confinement.hide_proc || HideProc();
}

std::optional<Identity> Nobody() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return Identity{true, entry->pw_uid, entry->pw_gid};
}

// A started program with its input and output on pipes. It is killed and
// reaped when this goes, whatever the test did meanwhile.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::string& tmpdir, const Identity& identity,
        const Confinement& confinement = {}) {
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    std::vector<std::string> own = confinement.environment;
    if (!tmpdir.empty()) own.push_back("TMPDIR=" + tmpdir);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "TMPDIR=", 7) != 0 &&
          !SetsVariable(own, *entry)) {
        environment.push_back(*entry);
      }
    }
    environment.insert(environment.end(), own.begin(), own.end());
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argv = Pointers(strings);
    std::vector<char*> envp = Pointers(environment);

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      dup2(output[1], STDERR_FILENO);
      if (!Confine(confinement)) _exit(kNotConfined);
      if (identity.drop &&
          (setgroups(0, nullptr) != 0 ||
           setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
           setresuid(identity.uid, identity.uid, identity.uid) != 0)) {
        _exit(126);
      }
      // Ends with the test even if the test dies before its destructors run.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(125);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (pid_ < 0) End();
  }
  ~Child() { End(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The output up to and without the first line feed; empty when the child
  // ends or the time runs out first.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t newline = output_text_.find('\n');
      if (newline != std::string::npos) {
        std::string line = output_text_.substr(0, newline);
        output_text_.erase(0, newline + 1);
        return line;
      }
      if (!ReadSome(deadline)) return {};
    }
  }

  // All the output until the child closes it.
  std::optional<std::string> ReadToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadSome(deadline)) {
    }
    if (output_ >= 0) return std::nullopt;  // timed out
    return output_text_;
  }

  // The exit code, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void End() {
    CloseFd(input_);
    CloseFd(output_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
  }
  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // False once the output has ended or the deadline has passed.
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (output_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready = {output_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) return true;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof(buffer));
    if (got <= 0) {
      CloseFd(output_);
      return false;
    }
    output_text_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string output_text_;
};

// Lines in UTF-8, one per line and the first 20 only, for failure messages.
std::string Readable(const std::vector<WideString>& lines) {
  constexpr std::size_t kShown = 20;
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
    text += "\n  " + Utf16ToUtf8(lines[i]);
  }
  if (lines.size() > kShown) {
    text += "\n  ... and " + std::to_string(lines.size() - kShown) + " more";
  }
  return text.empty() ? " (none)" : text;
}

struct HostPlan {
  std::string image;                 // the name after the test's prefix
  std::vector<std::string> modules;  // paths under a fresh directory
  bool unlink_image = false;
  bool unlink_modules = false;
};

// Whether another user can reach the path: the runs as nobody execute the
// tool and hosts from the test directory.
bool OthersCanEnter(const fs::path& path) {
  for (fs::path p = path; !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    if ((fs::status(p).permissions() & fs::perms::others_exec) ==
        fs::perms::none) {
      return false;
    }
  }
  return true;
}

class EndToEndTest : public testing::Test {
 protected:
  EndToEndTest() {
    // Readable by everyone: some runs are another user's.
    fs::permissions(directory_.path(), fs::perms(0755));
    // Other processes, other runs of this test among them, may hold the
    // target too: 64 random bits keep this test's names its own.
    std::random_device random;
    char tag[24];
    std::snprintf(tag, sizeof(tag), "%08x%08x", random(), random());
    prefix_ = std::string("sp") + tag + "-";
    tool_ = Place(SETUP_PROCESSES_TOOL, "setup-processes");
    report_dir_ = directory_.path() / "report";
    fs::create_directories(report_dir_);
  }

  // A fresh directory for each placed file, so names never clash.
  std::string Place(const std::string& source, const std::string& relative) {
    const fs::path path =
        directory_.path() / ("f" + std::to_string(placed_++)) / relative;
    fs::create_directories(path.parent_path());
    for (fs::path p = path.parent_path(); p != directory_.path();
         p = p.parent_path()) {
      fs::permissions(p, fs::perms(0755));
    }
    fs::copy_file(source, path);
    return path.string();
  }

  std::string Name(const std::string& image) const { return prefix_ + image; }

  // Starts a host and waits until it holds its modules; null on failure.
  Child* StartHost(const HostPlan& plan, const Identity& identity = {}) {
    const std::string image = Place(HOLDER_HOST, Name(plan.image));
    std::vector<std::string> modules;
    for (const std::string& module : plan.modules) {
      modules.push_back(Place(HOLDER_MODULE, module));
    }
    hosts_.push_back(std::make_unique<Child>(image, modules, "", identity));
    Child& host = *hosts_.back();
    const std::string line = host.ReadLine(std::chrono::seconds(20));
    EXPECT_EQ(line, "ready") << plan.image << " did not start";
    if (line != "ready") return nullptr;
    if (plan.unlink_image) fs::remove(image);
    for (const std::string& module : modules) {
      if (plan.unlink_modules) fs::remove(module);
    }
    return &host;
  }

  bool StartHosts(const std::vector<HostPlan>& plans) {
    for (const HostPlan& plan : plans) {
      if (StartHost(plan) == nullptr) return false;
    }
    return true;
  }

  void EndHosts() { hosts_.clear(); }

  // Runs the tool once: it must print nothing and exit with 0.
  void RunTool(const fs::path& tmpdir,
               const std::vector<std::string>& args = {},
               const Identity& identity = {},
               const Confinement& confinement = {}) {
    Child tool(tool_, args, tmpdir.string(), identity, confinement);
    const std::optional<std::string> output =
        tool.ReadToEnd(std::chrono::seconds(60));
    EXPECT_TRUE(output.has_value()) << "the tool did not end";
    const int status = tool.Wait();
    if (status == kNotConfined) {
      ADD_FAILURE() << "the tool's run was not confined: "
                    << output.value_or("");
      return;
    }
    EXPECT_EQ(output.value_or(""), "") << "the tool printed something";
    EXPECT_EQ(status, 0);
  }

  // The lines of this test's own holders in the report of one run, in the
  // report's order, after checking the whole report's form. Other processes
  // on the machine may hold the target too and add lines of their own; only
  // the test's prefix tells which are its own, so a line of its own that is
  // missing, extra, out of order or repeated still shows.
  std::vector<std::string> RunForOwnLines(
      const fs::path& tmpdir, const std::vector<std::string>& args = {},
      const Identity& identity = {}) {
    RunTool(tmpdir, args, identity);
    const std::string bytes = ReadBytes(tmpdir / kReportFileName);
    std::vector<WideString> lines;
    EXPECT_TRUE(ParseCollisionReport(bytes, lines))
        << "not in the report's grammar: " << bytes.size() << " bytes";
    const auto unsorted = std::adjacent_find(
        lines.begin(), lines.end(),
        [](const WideString& a, const WideString& b) { return !(a < b); });
    EXPECT_TRUE(unsorted == lines.end())
        << "not distinct and sorted at line " << (unsorted - lines.begin()) + 2
        << ":" << Readable(lines);
    const WideString prefix = Utf8ToUtf16(prefix_);
    std::vector<std::string> own;
    for (const WideString& line : lines) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        own.push_back(Utf16ToUtf8(line));
      }
    }
    return own;
  }

  // The image names given as a test writes them, with its prefix.
  std::vector<std::string> Names(const std::vector<std::string>& images) const {
    std::vector<std::string> names;
    for (const std::string& image : images) names.push_back(Name(image));
    return names;
  }

  TestDirectory directory_;
  std::string prefix_;
  std::string tool_;
  fs::path report_dir_;
  int placed_ = 0;
  std::vector<std::unique_ptr<Child>> hosts_;
};

TEST_F(EndToEndTest, MatchesAsTheTargetIsWritten) {
  struct Case {
    const char* why;
    std::vector<HostPlan> hosts;
    std::vector<std::string> expected;  // image names after the prefix
  };
  const std::vector<Case> cases = {
      {"the exact name", {{"exact", {"Vellicor.dll"}}}, {"exact"}},
      {"any ASCII case",
       {{"upper", {"VELLICOR.DLL"}}, {"mixed", {"vElLiCoR.dLl"}}},
       {"mixed", "upper"}},
      {"inside a directory or a longer file name",
       {{"directory", {"Vellicor.dll/x.so"}},
        {"longer", {"OldVellicor.dll.bak"}}},
       {"directory", "longer"}},
      {"among other modules",
       {{"several", {"a.so", "b b.so", "Vellicor.dll", "c.so"}}},
       {"several"}},
      {"near names and non-ASCII case variants do not match",
       {{"near", {"Vellicor.dl"}},
        {"accented", {"V\u00C9llicor.dll"}},
        {"dotted-capital-i", {"VELL\u0130COR.DLL"}},
        {"dotless-i", {"vell\u0131cor.dll"}},
        {"nothing-loaded", {}}},
       {}},
      {"two holders with one image name are one line",
       {{"twin", {"Vellicor.dll"}}, {"twin", {"vellicor.dll"}}},
       {"twin"}},
      {"image names differing in case are two lines, upper case first",
       {{"holder", {"Vellicor.dll"}}, {"HOLDER", {"Vellicor.dll"}}},
       {"HOLDER", "holder"}},
      {"non-ASCII image names, sorted by code unit",
       {{"h\u00F4te", {"Vellicor.dll"}},
        {"hote", {"Vellicor.dll"}},
        {"hot\u00E9", {"Vellicor.dll"}}},
       {"hote", "hot\u00E9", "h\u00F4te"}},
      {"unlinked files still count, under the names they had",
       {{"unlinked-module", {"Vellicor.dll"}, false, true},
        {"unlinked-image", {"Vellicor.dll"}, true, false}},
       {"unlinked-image", "unlinked-module"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(StartHosts(c.hosts));
    EXPECT_EQ(RunForOwnLines(report_dir_), Names(c.expected));
    EndHosts();
  }
}

TEST_F(EndToEndTest, SnapshotOutgrowingItsFirstBuffer) {
  // Long image names make each record large: these alone need more than the
  // first 128 KiB the tool asks for, so the query fails and grows for real.
  const std::string long_name(200, 'n');
  constexpr int kHosts = 300;
  static_assert(kHosts * (88 + 2 * 220) > 0x20000);
  for (int i = 0; i < kHosts; ++i) {
    ASSERT_NE(
        StartHost({long_name, {i == kHosts - 1 ? "Vellicor.dll" : "x.so"}}),
        nullptr);
  }
  ASSERT_NE(StartHost({"short", {"Vellicor.dll"}}), nullptr);
  EXPECT_EQ(RunForOwnLines(report_dir_), Names({long_name, "short"}));
}

TEST_F(EndToEndTest, ArgumentsAreIgnored) {
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"/?", "-h", "Vellicor.dll", ""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // A TMPDIR that already ends in its separator is taken as it is.
    EXPECT_EQ(RunForOwnLines(report_dir_.string() + "/", args),
              Names({"exact"}));
  }
}

// Asked through its environment, the tool names exactly the holders: of two
// processes under one name only the one that holds the module, with its ID
// and a creation time from when it started. Not asked, it writes the report
// alone, the same bytes.
TEST_F(EndToEndTest, FoundProcessesNameTheHolderExactly) {
  const auto now = [] {
    return (std::chrono::system_clock::now().time_since_epoch() /
            std::chrono::seconds(1)) +
           11644473600ll;
  };
  const long long before = now();
  Child* holder = StartHost({"twin", {"Vellicor.dll"}});
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(StartHost({"twin", {"other.so"}}), nullptr);
  const long long after = now();
  const fs::path list = report_dir_ / kFoundProcessesFileName;

  RunTool(report_dir_);
  const std::string unasked = ReadBytes(report_dir_ / kReportFileName);
  EXPECT_FALSE(fs::exists(list)) << "a list the caller did not ask for";

  Confinement asked;
  asked.environment = {"SETUP_PROCESSES_FOUND_PROCESSES=1"};
  RunTool(report_dir_, {}, {}, asked);
  std::vector<FoundProcessLine> lines;
  ASSERT_TRUE(ParseFoundProcesses(ReadBytes(list), lines));
  std::vector<FoundProcessLine> own;
  for (const FoundProcessLine& line : lines) {
    if (Utf16ToUtf8(line.image_name) == Name("twin")) own.push_back(line);
  }
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].process_id, static_cast<std::uint32_t>(holder->pid()));
  // The boot time is whole seconds: a second either way.
  const long long created =
      static_cast<long long>(own[0].creation_time / 10000000);
  EXPECT_GE(created, before - 1);
  EXPECT_LE(created, after + 1);
  // The same report as unasked, as far as this test's own processes go
  // (others' holders may come and go between the runs), and within the
  // asked run the report's names and the list's are one set.
  std::vector<WideString> names;
  ASSERT_TRUE(
      ParseCollisionReport(ReadBytes(report_dir_ / kReportFileName), names));
  std::vector<WideString> unasked_names;
  ASSERT_TRUE(ParseCollisionReport(unasked, unasked_names));
  const auto own_names = [this](const std::vector<WideString>& all) {
    std::vector<WideString> kept;
    for (const WideString& name : all) {
      if (Utf16ToUtf8(name).rfind(Name(""), 0) == 0) kept.push_back(name);
    }
    return kept;
  };
  EXPECT_EQ(own_names(names), own_names(unasked_names));
  std::vector<WideString> listed;
  for (const FoundProcessLine& line : lines) {
    if (listed.empty() || listed.back() != line.image_name) {
      listed.push_back(line.image_name);
    }
  }
  EXPECT_EQ(listed, names);
}

TEST_F(EndToEndTest, EachRunReplacesTheReport) {
  // An earlier report far longer than any this machine gives, made of this
  // test's own lines: whatever of it a run left behind would show among
  // them, or break the report's form.
  const fs::path report = report_dir_ / kReportFileName;
  const std::vector<WideString> stale(8192, Utf8ToUtf16(Name("stale")));
  WriteBytes(report, ReportBytes(stale));
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  EXPECT_EQ(RunForOwnLines(report_dir_), Names({"exact"}))
      << "the longer report was not cut";

  EndHosts();
  ASSERT_NE(StartHost({"near", {"Vellicor.dl"}}), nullptr);
  EXPECT_EQ(RunForOwnLines(report_dir_), Names({}))
      << "no holder of its own, no line of its own";
  EXPECT_TRUE(fs::exists(report));
}

TEST_F(EndToEndTest, ReportPlaceThatCannotBeWrittenIsLeftAlone) {
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);

  // The report's name taken by a directory.
  const fs::path taken = report_dir_ / kReportFileName;
  fs::create_directories(taken);
  std::ofstream(taken / "inside") << "kept";
  RunTool(report_dir_);
  EXPECT_TRUE(fs::is_directory(taken));
  EXPECT_EQ(ReadBytes(taken / "inside"), "kept");

  // An earlier report the user may not write. Root writes whatever the
  // permission bits say, so as root the run is nobody's.
  const fs::path locked_dir = directory_.path() / "locked";
  fs::create_directories(locked_dir);
  const fs::path earlier = locked_dir / kReportFileName;
  std::ofstream(earlier, std::ios::binary) << "earlier";
  Identity identity;
  if (getuid() == 0) {
    const std::optional<Identity> nobody = Nobody();
    if (!nobody) GTEST_SKIP() << "no user nobody to run as";
    if (!OthersCanEnter(directory_.path())) {
      GTEST_SKIP() << "nobody cannot reach " << directory_.path();
    }
    identity = *nobody;
    fs::permissions(locked_dir, fs::perms(0755));
    fs::permissions(earlier, fs::perms(0644));
  } else {
    // A report is replaced through its directory, which the user must not
    // write either: the file's own bits alone would not stop that.
    fs::permissions(earlier, fs::perms(0444));
    fs::permissions(locked_dir, fs::perms(0555));
  }
  RunTool(locked_dir, {}, identity);
  EXPECT_EQ(ReadBytes(earlier), "earlier");
  // Writable again, so that the test's directory can be removed.
  fs::permissions(locked_dir, fs::perms(0755));
}

TEST_F(EndToEndTest, AnotherUserSeesOnlyTheirOwnHolders) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to start another user's run";
  const std::optional<Identity> nobody = Nobody();
  if (!nobody) GTEST_SKIP() << "no user nobody to run as";
  if (!OthersCanEnter(directory_.path())) {
    GTEST_SKIP() << "nobody cannot reach " << directory_.path();
  }
  ASSERT_NE(StartHost({"roots", {"Vellicor.dll"}}), nullptr);
  ASSERT_NE(StartHost({"nobodys", {"Vellicor.dll"}}, *nobody), nullptr);

  const fs::path nobody_tmp = directory_.path() / "nobody-tmp";
  fs::create_directories(nobody_tmp);
  ASSERT_EQ(chown(nobody_tmp.c_str(), nobody->uid, nobody->gid), 0);
  EXPECT_EQ(RunForOwnLines(nobody_tmp, {}, *nobody), Names({"nobodys"}));
  EXPECT_EQ(RunForOwnLines(report_dir_), Names({"nobodys", "roots"}))
      << "root sees both";
}

// A run whose report cannot be written whole leaves none: a cut report
// would read as fewer holders. The limit that lets the report through shows
// that it is the limit that stops it.
TEST_F(EndToEndTest, WriteThatFailsLeavesNoReport) {
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  const fs::path report = report_dir_ / kReportFileName;
  struct Case {
    const char* why;
    rlim_t file_size_limit;
    bool written;
  };
  const Case cases[] = {
      {"the file size limit cuts the first line", 16, false},
      {"room for every line", 1 << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBytes(report, Utf16le("earlier.exe\n"));
    Confinement confinement;
    confinement.file_size_limit = c.file_size_limit;
    RunTool(report_dir_, {}, {}, confinement);
    EXPECT_EQ(fs::exists(report), c.written);
    if (c.written) {
      const std::string bytes = ReadBytes(report);
      EXPECT_NE(bytes.find(Utf16le(Name("exact") + "\n")), std::string::npos);
    }
  }
}

// A run that cannot take the snapshot has no answer, and an earlier report
// must not pass for one: it is removed.
TEST_F(EndToEndTest, SnapshotThatFailsLeavesNoReport) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to hide /proc";
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  const fs::path report = report_dir_ / kReportFileName;
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "/proc hidden" : "/proc as it is");
    WriteBytes(report, Utf16le("earlier.exe\n"));
    RunTool(report_dir_, {}, {}, hidden ? HiddenProc() : Confinement{});
    EXPECT_EQ(fs::exists(report), !hidden);
  }
}

// Another user plants a link at root's report name in a shared sticky
// directory, to a file that user may not write or may not choose the bytes
// of: the run replaces the link with a fresh report, and the file it named
// keeps its bytes.
TEST_F(EndToEndTest, LinksPlantedByAnotherUserAreNeverFollowed) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
  const std::optional<Identity> nobody = Nobody();
  if (!nobody) GTEST_SKIP() << "no user nobody to run as";
  if (!OthersCanEnter(directory_.path())) {
    GTEST_SKIP() << "nobody cannot reach " << directory_.path();
  }
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  struct Case {
    const char* why;
    std::vector<std::string> ln_options;
    fs::perms victim_mode;  // the kernel lets others hard-link only files
                            // they may read and write
  };
  const Case cases[] = {
      {"symbolic link to a root-only file", {"-s"}, fs::perms(0600)},
      {"hard link to a file of root's", {}, fs::perms(0666)},
  };
  int planted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path shared =
        directory_.path() / ("shared" + std::to_string(planted++));
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path victim =
        directory_.path() / ("victim" + std::to_string(planted));
    WriteBytes(victim, "the victim's own bytes");
    fs::permissions(victim, c.victim_mode);
    const fs::path link = shared / kReportFileName;
    std::vector<std::string> args = c.ln_options;
    args.push_back(victim.string());
    args.push_back(link.string());
    Child ln("/bin/ln", args, "", *nobody);
    ASSERT_EQ(ln.Wait(), 0) << "nobody could not plant the link";

    EXPECT_EQ(RunForOwnLines(shared), Names({"exact"}));
    EXPECT_EQ(ReadBytes(victim), "the victim's own bytes");
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "not a plain file";
    EXPECT_EQ(status.st_nlink, 1u) << "still linked to another name";
    EXPECT_EQ(status.st_uid, 0u) << "not root's own file";
  }
}

}  // namespace
}  // namespace setup_processes
