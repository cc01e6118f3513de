// The native tool end to end: real processes holding real shared objects
// under the names that must and must not match, and the report's exact bytes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/standin/utf16.h"
#include "test_directory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kReportName[] = "OrvInstallerCollidingProcesses.txt";

// Who a child runs as: the test's own user unless dropped to another.
struct Identity {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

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
        const std::string& tmpdir, const Identity& identity) {
    std::vector<std::string> strings = {program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
        environment.push_back(*entry);
    }
    if (!tmpdir.empty()) environment.push_back("TMPDIR=" + tmpdir);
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

// The report's bytes for these image names, given in the expected order.
std::string Report(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) {
    for (const char16_t unit : Utf8ToUtf16(name) + u"\n") {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
  }
  return bytes;
}

// The report's lines in UTF-8, for failure messages.
std::string Readable(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                              static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return "\n" + Utf16ToUtf8(units);
}

bool MapsMentionTarget(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string text((std::istreambuf_iterator<char>(maps)),
                   std::istreambuf_iterator<char>());
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text.find("vellicor.dll") != std::string::npos;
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
    std::random_device random;
    char tag[16];
    std::snprintf(tag, sizeof(tag), "%08x", random());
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

  // Processes outside this test that map the target would add lines no test
  // can foresee: the runs below are only compared when there were none.
  std::vector<pid_t> ForeignHolders() const {
    std::set<pid_t> ours = {getpid()};
    for (const auto& host : hosts_) ours.insert(host->pid());
    std::vector<pid_t> foreign;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (ours.count(pid) == 0 && MapsMentionTarget(pid))
        foreign.push_back(pid);
    }
    return foreign;
  }

  // Runs the tool once: it must print nothing and exit with 0.
  void RunTool(const fs::path& tmpdir,
               const std::vector<std::string>& args = {},
               const Identity& identity = {}) {
    Child tool(tool_, args, tmpdir.string(), identity);
    const std::optional<std::string> output =
        tool.ReadToEnd(std::chrono::seconds(60));
    EXPECT_TRUE(output.has_value()) << "the tool did not end";
    EXPECT_EQ(output.value_or(""), "") << "the tool printed something";
    EXPECT_EQ(tool.Wait(), 0);
  }

  // The report of one run with no foreign holder before or after it; null
  // when foreign holders would not go away.
  std::optional<std::string> RunUndisturbed(
      const fs::path& tmpdir, const std::vector<std::string>& args = {},
      const Identity& identity = {}) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt != 0) std::this_thread::sleep_for(std::chrono::seconds(2));
      const std::vector<pid_t> foreign = ForeignHolders();
      if (!foreign.empty()) {
        std::fprintf(stderr, "waiting for %zu foreign holder(s), pid %d...\n",
                     foreign.size(), static_cast<int>(foreign.front()));
        continue;
      }
      RunTool(tmpdir, args, identity);
      if (ForeignHolders().empty()) return ReadBytes(tmpdir / kReportName);
    }
    return std::nullopt;
  }

  TestDirectory directory_;
  std::string prefix_;
  std::string tool_;
  fs::path report_dir_;
  int placed_ = 0;
  std::vector<std::unique_ptr<Child>> hosts_;
};

#define SKIP_IF_DISTURBED(report)                                     \
  if (!(report).has_value())                                          \
  GTEST_SKIP() << "other processes on this machine hold the target: " \
               << testing::PrintToString(ForeignHolders())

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
    const std::optional<std::string> report = RunUndisturbed(report_dir_);
    SKIP_IF_DISTURBED(report);
    std::vector<std::string> expected;
    for (const std::string& image : c.expected) expected.push_back(Name(image));
    EXPECT_EQ(*report, Report(expected)) << Readable(*report);
    EndHosts();
  }
}

TEST_F(EndToEndTest, SnapshotOutgrowingItsFirstBuffer) {
  // Long image names make each record large: these alone need more than the
  // first 128 KiB the tool asks for, so the query fails and grows for real.
  const std::string long_name(200, 'n');
  constexpr int kHosts = 300;
  static_assert(kHosts * (88 + 2 * 212) > 0x20000);
  for (int i = 0; i < kHosts; ++i) {
    ASSERT_NE(
        StartHost({long_name, {i == kHosts - 1 ? "Vellicor.dll" : "x.so"}}),
        nullptr);
  }
  ASSERT_NE(StartHost({"short", {"Vellicor.dll"}}), nullptr);
  const std::optional<std::string> report = RunUndisturbed(report_dir_);
  SKIP_IF_DISTURBED(report);
  EXPECT_EQ(*report, Report({Name(long_name), Name("short")}))
      << Readable(*report);
}

TEST_F(EndToEndTest, ArgumentsAreIgnored) {
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  const std::string expected = Report({Name("exact")});
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"/?", "-h", "Vellicor.dll", ""}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // A TMPDIR that already ends in its separator is taken as it is.
    const std::optional<std::string> report =
        RunUndisturbed(report_dir_.string() + "/", args);
    SKIP_IF_DISTURBED(report);
    EXPECT_EQ(*report, expected) << Readable(*report);
  }
}

TEST_F(EndToEndTest, EachRunReplacesTheReport) {
  const fs::path report = report_dir_ / kReportName;
  std::ofstream(report, std::ios::binary) << std::string(4096, 'x');
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);
  std::optional<std::string> bytes = RunUndisturbed(report_dir_);
  SKIP_IF_DISTURBED(bytes);
  EXPECT_EQ(*bytes, Report({Name("exact")}))
      << Readable(*bytes) << "the longer report was not cut";

  EndHosts();
  ASSERT_NE(StartHost({"near", {"Vellicor.dl"}}), nullptr);
  bytes = RunUndisturbed(report_dir_);
  SKIP_IF_DISTURBED(bytes);
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(*bytes, "") << "no holder is an empty report";
}

TEST_F(EndToEndTest, ReportPlaceThatCannotBeWrittenIsLeftAlone) {
  ASSERT_NE(StartHost({"exact", {"Vellicor.dll"}}), nullptr);

  // The report's name taken by a directory.
  const fs::path taken = report_dir_ / kReportName;
  fs::create_directories(taken);
  std::ofstream(taken / "inside") << "kept";
  RunTool(report_dir_);
  EXPECT_TRUE(fs::is_directory(taken));
  EXPECT_EQ(ReadBytes(taken / "inside"), "kept");

  // An earlier report the user may not write. Root writes whatever the
  // permission bits say, so as root the run is nobody's.
  const fs::path locked_dir = directory_.path() / "locked";
  fs::create_directories(locked_dir);
  const fs::path earlier = locked_dir / kReportName;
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
    fs::permissions(earlier, fs::perms(0444));
  }
  RunTool(locked_dir, {}, identity);
  EXPECT_EQ(ReadBytes(earlier), "earlier");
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
  std::optional<std::string> report = RunUndisturbed(nobody_tmp, {}, *nobody);
  SKIP_IF_DISTURBED(report);
  EXPECT_EQ(*report, Report({Name("nobodys")})) << Readable(*report);

  report = RunUndisturbed(report_dir_);
  SKIP_IF_DISTURBED(report);
  EXPECT_EQ(*report, Report({Name("nobodys"), Name("roots")}))
      << Readable(*report) << "root sees both";
}

}  // namespace
