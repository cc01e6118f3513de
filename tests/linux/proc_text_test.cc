// Parsing /proc text: maps lines, deleted suffixes, names, distinct modules.
#include "platform/linux/proc_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup_processes {
namespace {

// A maps line as the kernel prints it: the name padded to column 74.
std::string MapsLine(const std::string& inode, const std::string& name) {
  // The range, permissions, offset and device are the same in each line built here, so two lines
  // differ only by inode and name. This fixed part is 46 characters long, with the inode right
  // after it.
  std::string line = "7f12a4c00000-7f12a4c22000 r-xp 00002000 08:01 " + inode;
  // A line without a name still ends in the space that follows the inode; the table below has a
  // separate row for a line that lacks it.
  if (name.empty()) return line + " ";
  // With inode "1234567" the line is 53 characters long and is padded to 73, so the name starts at
  // column 74 counted from one. The size() + 1 keeps at least one space before the name should the
  // fields ever reach that column, and keeps resize from cutting them.
  line.resize(std::max<std::size_t>(line.size() + 1, 73), ' ');
  return line + name;
}

// An empty expected string means that the line names no file. A path alone does not decide it:
// "/not/a/file" is refused for its inode 0, and "/memfd:" or "/SYSV" names are refused although
// their inodes are not 0.
TEST(MappedModulePathTest, NamesFilesOnly) {
  struct Case {
    const char* why;
    std::string line;
    std::string expected;
  };
  // Rows that test the spacing or a missing field are spelled out, because MapsLine would pad them
  // into the usual form. Some of the refused names contain "Vellicor.dll", so that memory merely
  // labelled with it is not taken for a loaded file.
  const Case cases[] = {
      // Files, with whatever their names hold.
      {"library", MapsLine("1234567", "/usr/lib/x86_64-linux-gnu/libc.so.6"),
       "/usr/lib/x86_64-linux-gnu/libc.so.6"},
      {"spaces inside", MapsLine("42", "/opt/My App/lib Vellicor.dll"),
       "/opt/My App/lib Vellicor.dll"},
      {"spaces at the end are the name's", MapsLine("42", "/tmp/a  "),
       "/tmp/a  "},
      {"one space of padding", "0-1 r--p 0 08:01 9 /x", "/x"},
      {"deleted keeps its suffix",
       MapsLine("42", "/tmp/Vellicor.dll (deleted)"),
       "/tmp/Vellicor.dll (deleted)"},
      {"a device file is a file", MapsLine("7", "/dev/dri/renderD128"),
       "/dev/dri/renderD128"},
      // Memory with no file behind it.
      {"anonymous", MapsLine("0", ""), ""},
      {"heap", MapsLine("0", "[heap]"), ""},
      {"stack", MapsLine("0", "[stack]"), ""},
      {"vdso", MapsLine("0", "[vdso]"), ""},
      {"vvar", MapsLine("0", "[vvar]"), ""},
      {"vsyscall",
       "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0"
       "                  [vsyscall]",
       ""},
      {"named anonymous", MapsLine("0", "[anon:Vellicor.dll]"), ""},
      {"anon inode", MapsLine("1057", "anon_inode:[perf_event]"), ""},
      {"anon inode, other form", MapsLine("1057", "anon_inode:i915.gem"), ""},
      {"memfd", MapsLine("2051", "/memfd:Vellicor.dll (deleted)"), ""},
      {"SysV segment", MapsLine("32770", "/SYSV00000000 (deleted)"), ""},
      {"shared anonymous", MapsLine("5", "/dev/zero (deleted)"), ""},
      {"shared hugetlb", MapsLine("5", "/anon_hugepage (deleted)"), ""},
      {"aio ring", MapsLine("5", "/[aio] (deleted)"), ""},
      {"inode 0 even with a name", MapsLine("0", "/not/a/file"), ""},
      // Lines that are no maps lines at all.
      {"empty", "", ""},
      {"too few fields", "7f-80 r--p 0 08:01", ""},
      {"no trailing space after inode", "7f-80 r--p 0 08:01 0", ""},
      {"doubled separator", "7f-80  r--p 0 08:01 5 /x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MappedModulePath(c.line), c.expected) << c.why << ": " << c.line;
  }
}

TEST(ProcTextTest, SuffixesAndComponents) {
  struct Case {
    const char* why;
    // The three functions share this signature, so one table serves them all and each row picks
    // its own.
    std::string_view (*function)(std::string_view);
    std::string input;
    std::string expected;
  };
  // Each function removes one ending at most: of "/a (deleted) (deleted)" the first suffix stays,
  // as it may belong to the file's own name, and "x\n\n" keeps one line feed.
  const Case cases[] = {
      {"deleted", WithoutDeletedSuffix, "/a/b (deleted)", "/a/b"},
      {"not deleted", WithoutDeletedSuffix, "/a/b", "/a/b"},
      {"suffix alone", WithoutDeletedSuffix, " (deleted)", ""},
      {"only at the end", WithoutDeletedSuffix, "/a (deleted)/b",
       "/a (deleted)/b"},
      {"once", WithoutDeletedSuffix, "/a (deleted) (deleted)", "/a (deleted)"},
      {"no space", WithoutDeletedSuffix, "/a(deleted)", "/a(deleted)"},
      {"last component", LastPathComponent, "/usr/bin/sleep", "sleep"},
      {"no directory", LastPathComponent, "sleep", "sleep"},
      {"spaces and dots", LastPathComponent, "/x/my app.v2", "my app.v2"},
      {"trailing slash", LastPathComponent, "/usr/", ""},
      {"comm", KernelProcessName, "kworker/0:1H\n", "kworker/0:1H"},
      {"comm with spaces", KernelProcessName, "a b \n", "a b "},
      {"one line feed only", KernelProcessName, "x\n\n", "x\n"},
      {"empty comm", KernelProcessName, "", ""},
  };
  for (const Case& c : cases) {
    // The input is a string held by the table, so a result that views part of it is still valid
    // when compared.
    EXPECT_EQ(c.function(c.input), c.expected) << c.why << ": " << c.input;
  }
}

// The start time is counted from the last ')', since a process names
// itself; anything short of a whole 22nd field is no time.
TEST(ProcTextTest, StartAndBootTimes) {
  const std::string rest = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";
  struct Case {
    const char* why;
    std::string stat;
    bool read;
    std::uint64_t ticks;
  };
  const Case cases[] = {
      {"plain", "42 (sleep)" + rest + "12345 99 0\n", true, 12345},
      {"name with spaces and parentheses",
       "42 (a) b (c) 1 2)" + rest + "777 99\n", true, 777},
      {"last field", "42 (x)" + rest + "5\n", true, 5},
      {"without a line feed", "42 (x)" + rest + "5", true, 5},
      {"no parenthesis", "42 x" + rest + "5 0\n", false, 0},
      {"a field short", "42 (x) S 1 2 3\n", false, 0},
      {"not a number", "42 (x)" + rest + "5a 0\n", false, 0},
      {"empty field", "42 (x)" + rest + " 0\n", false, 0},
      {"too many digits", "42 (x)" + rest + "12345678901234567890 0\n", false,
       0},
  };
  for (const Case& c : cases) {
    std::uint64_t ticks = 0;
    EXPECT_EQ(ProcessStartTicks(c.stat, ticks), c.read) << c.why;
    if (c.read) {
      EXPECT_EQ(ticks, c.ticks) << c.why;
    }
  }
  std::uint64_t boot = 0;
  EXPECT_TRUE(
      BootTimeSeconds("cpu 1 2\nintr 5 btime 9\nbtime 1700000000\n", boot));
  EXPECT_EQ(boot, 1700000000u) << "only a line's own key counts";
  EXPECT_FALSE(BootTimeSeconds("cpu 1\nxbtime 5\n", boot));
  EXPECT_FALSE(BootTimeSeconds("btime \n", boot));
  // 1970 is 11644473600 s after 1601; a tick of a hundred per second is
  // 100000 intervals of 100 ns.
  EXPECT_EQ(CreationFileTime(0, 0, 100), 116444736000000000ull);
  EXPECT_EQ(CreationFileTime(1, 250, 100),
            116444736000000000ull + 10000000ull * 3 + 5000000ull);
}

// Copies the paths out in index order, so that one comparison checks their number, order and
// repeats.
std::vector<std::string> Paths(const MappedModuleList& list) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < list.size(); ++i) {
    paths.emplace_back(list.path(i));
  }
  return paths;
}

TEST(MappedModuleListTest, DistinctFilesInOrderOfFirstMapping) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  // In the row with a successor, three lines give two entries with the same text: the deleted file
  // and the new one stay apart although both are reported as "/lib/v.so", and the third line
  // repeats the first.
  const Case cases[] = {
      {"a run of areas is one module",
       {MapsLine("1", "/bin/host"), MapsLine("1", "/bin/host"),
        MapsLine("1", "/bin/host")},
       {"/bin/host"}},
      {"a file mapped again later stays where it first was",
       {MapsLine("1", "/bin/host"), MapsLine("2", "/lib/a.so"),
        MapsLine("1", "/bin/host"), MapsLine("3", "/lib/b.so"),
        MapsLine("2", "/lib/a.so")},
       {"/bin/host", "/lib/a.so", "/lib/b.so"}},
      {"memory between modules is passed over",
       {MapsLine("0", "[heap]"), MapsLine("2", "/lib/a.so"), MapsLine("0", ""),
        MapsLine("0", "[stack]"), MapsLine("9", "/memfd:x (deleted)"),
        MapsLine("3", "/lib/b.so")},
       {"/lib/a.so", "/lib/b.so"}},
      {"a deleted file is listed by the path it had",
       {MapsLine("4", "/tmp/Vellicor.dll (deleted)")},
       {"/tmp/Vellicor.dll"}},
      {"a deleted file and its successor are two files",
       {MapsLine("4", "/lib/v.so (deleted)"), MapsLine("5", "/lib/v.so"),
        MapsLine("4", "/lib/v.so (deleted)")},
       {"/lib/v.so", "/lib/v.so"}},
      {"names that share a prefix are distinct",
       {MapsLine("1", "/lib/a"), MapsLine("2", "/lib/a.so"),
        MapsLine("3", "/lib/a.so.1"), MapsLine("1", "/lib/a")},
       {"/lib/a", "/lib/a.so", "/lib/a.so.1"}},
      {"nothing mapped", {}, {}},
  };
  MappedModuleList list;
  for (const Case& c : cases) {
    // One list for all cases: a cleared list keeps nothing of its last fill.
    list.Clear();
    // Lines with no file behind them go in as well, since passing over them is the list's work.
    for (const std::string& line : c.lines) list.AddMapsLine(line);
    EXPECT_EQ(Paths(list), c.expected) << c.why;
  }
}

TEST(MappedModuleListTest, StaysDistinctAcrossGrowth) {
  // Enough modules to grow the index several times, each mapped twice.
  MappedModuleList list;
  std::vector<std::string> expected;
  // The second round repeats the same 3000 lines once the index has grown, so an entry lost or
  // misplaced by growth would show up as a repeated path.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::string path = "/lib/m" + std::to_string(i) + ".so";
      // Inodes start at 1, because a line with inode 0 names no file and "/lib/m0.so" would be
      // missing from the list.
      list.AddMapsLine(MapsLine(std::to_string(i + 1), path));
      if (round == 0) expected.push_back(path);
    }
  }
  EXPECT_EQ(Paths(list), expected);
  list.Clear();
  // This path was among the 3000, so an index entry that outlived Clear could make it pass for a
  // duplicate and leave it out.
  list.AddMapsLine(MapsLine("7", "/lib/m7.so"));
  EXPECT_EQ(Paths(list), std::vector<std::string>{"/lib/m7.so"});
}

}  // namespace
}  // namespace setup_processes
