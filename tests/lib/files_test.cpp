#include "lib/files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "tests/support/mounts.hpp"

namespace {

namespace fs = std::filesystem;

struct InScratch : ::testing::Test {
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("kord_files_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

TEST_F(InScratch, TempFilesAreUniqueAndRemovedOnEveryPath) {
  std::string kept;
  {
    klib::TempFile a("temp.compressubfil");
    klib::TempFile b("temp.compressubfil");
    EXPECT_NE(a.name(), b.name());
    EXPECT_EQ(a.name().rfind("temp.compressubfil.", 0), 0u);
    EXPECT_TRUE(fs::exists(a.name()));
    kept = a.name();
  }
  EXPECT_FALSE(fs::exists(kept));
  try {
    klib::TempFile t("tmp.zzz");
    kept = t.name();
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(fs::exists(kept));
  // A file of the plain stem name (an input of the user) is never touched.
  std::ofstream("temp.compressubfil") << "input\n";
  { klib::TempFile t("temp.compressubfil"); }
  EXPECT_TRUE(fs::exists("temp.compressubfil"));
}

TEST_F(InScratch, SameFileComparesDeviceAndInode) {
  std::ofstream("a.net") << "x\n";
  std::ofstream("b.net") << "x\n";
  fs::create_symlink("a.net", "link.net");
  EXPECT_TRUE(klib::same_file("a.net", "./a.net"));
  EXPECT_TRUE(klib::same_file("a.net", "link.net"));
  EXPECT_TRUE(klib::same_file("a.net", (dir / "a.net").string()));
  EXPECT_FALSE(klib::same_file("a.net", "b.net"));
  EXPECT_FALSE(klib::same_file("a.net", "missing.net"));
}

TEST_F(InScratch, AnOutputThatIsTheInputStopsTheRun) {
  std::ofstream("a.net") << "x\n";
  std::ofstream("b.net") << "x\n";
  std::string message;
  try {
    klib::refuse_overwrite("prog", "a.net", "./a.net");
  } catch (const klib::Stop& s) {
    message = s.message;
  }
  // Both names, as given: they may differ.
  EXPECT_EQ(message, " prog: the output ./a.net would overwrite the input a.net");
  EXPECT_NO_THROW(klib::refuse_overwrite("prog", "a.net", "b.net"));
  EXPECT_NO_THROW(klib::refuse_overwrite("prog", "a.net", "new.net"));  // not there yet
}

TEST_F(InScratch, InputFilesSayWhyTheyCannotBeRead) {
  std::ofstream("list.lst") << "1\n";
  fs::create_directory("lists");
  ASSERT_EQ(0, ::mkfifo("pipe.lst", 0600));
  struct Case {
    std::string path, fault;
  } cases[] = {
      {"list.lst", ""},
      {"pipe.lst", ""},  // a pipe is read like a file
      {"lists", "is a directory"},
      {"/dev/null", "is not a regular file"},
      {"missing.lst", "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(klib::input_file_fault(c.path), c.fault) << c.path;

  std::ifstream is;
  EXPECT_EQ(klib::open_input(is, "list.lst"), "");
  EXPECT_TRUE(is.is_open());
  int n = 0;
  EXPECT_TRUE(is >> n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(klib::open_input(is, "lists"), "is a directory");
  EXPECT_FALSE(is.is_open());
  EXPECT_EQ(klib::open_input(is, "missing.lst"), "No such file or directory");
  EXPECT_FALSE(is.is_open());
}

// An open failure names the file and why, after the program's own words.
TEST_F(InScratch, OpenFailureNamesTheFileAndWhy) {
  EXPECT_EQ(klib::open_failure_text(" open file error", "a.lst", "is a directory"),
            " open file error: a.lst: is a directory");
  EXPECT_EQ(klib::open_failure_text(" can not open the file : ", "a.lst", "No such file or directory"),
            " can not open the file : a.lst: No such file or directory");
  EXPECT_EQ(klib::open_failure_text("", "a.lst", "is a directory"), " cannot open a.lst: is a directory");

  fs::create_directory("lists");
  std::ifstream is;
  try {
    klib::require_input(is, "lists", " open file error");
    FAIL() << "a directory was opened as an input";
  } catch (const klib::Stop& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.message, " open file error: lists: is a directory");
  }
  std::ofstream("list.lst") << "1\n";
  EXPECT_NO_THROW(klib::require_input(is, "list.lst"));
  EXPECT_TRUE(is.is_open());
}

// The files of a run (lib/run_files.hpp), in the same scratch folder.
struct RunFiles : InScratch {
  static std::string text(const std::string& name) {
    std::ifstream is(name);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
  }
  // Names in the folder but the ones given.
  int others(std::initializer_list<std::string> known) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string f = e.path().filename().string();
      bool k = false;
      for (const auto& s : known) k = k || f == s;
      if (!k) ++n;
    }
    return n;
  }
};

// One part of a run of three outputs: a grows, s and z are written anew
// (opened, written whole and closed), each with the part's text.
void write_part(klib::RunFileSet& set, std::ofstream& a, std::ofstream& s, std::ofstream& z, const char* t) {
  ASSERT_EQ(set.open(s, klib::output_of("s"), "s.out"), "");
  ASSERT_EQ(set.open(z, klib::output_of("z"), "z.out"), "");
  a << t;
  s << "s " << t;
  z << "z " << t;
  set.close(s);
  set.close(z);
}

std::string stop_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.status, 0);
    return s.message;
  }
  return "(no stop)";
}

TEST_F(RunFiles, OutputsGoInPlaceOnlyWhenTheRunCompletes) {
  std::ofstream("a.out") << "previous a\n";
  std::ofstream("b.out") << "previous b\n";
  ::chmod("a.out", 0640);
  {
    // A run that stops: both previous files stay, no temporary is left.
    klib::RunFileSet set;
    std::ofstream a, b;
    EXPECT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
    EXPECT_EQ(set.open(b, klib::output_of("b"), "b.out"), "");
    a << "new a\n";
    b << "new b\n";
    EXPECT_NE(set.writing_name("a.out"), "a.out");
    EXPECT_EQ(set.writing_name("./a.out"), set.writing_name("a.out"));
  }
  EXPECT_EQ(text("a.out"), "previous a\n");
  EXPECT_EQ(text("b.out"), "previous b\n");
  EXPECT_EQ(others({"a.out", "b.out"}), 0);
  {
    klib::RunFileSet set;
    std::ofstream a, b, c;
    EXPECT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
    EXPECT_EQ(set.open(b, klib::output_of("b"), "b.out"), "");
    EXPECT_EQ(set.open(c, klib::output_of("c"), "c.out"), "");
    a << "new a\n";
    b << "new b\n";
    c << "new c\n";
    set.close(b);  // complete early: still waits for the end of the run
    EXPECT_EQ(text("b.out"), "previous b\n");
    set.commit();
  }
  EXPECT_EQ(text("a.out"), "new a\n");
  EXPECT_EQ(text("b.out"), "new b\n");
  EXPECT_EQ(text("c.out"), "new c\n");
  EXPECT_EQ(others({"a.out", "b.out", "c.out"}), 0);
  struct stat st {};
  ASSERT_EQ(::stat("a.out", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions
}

// A run of parts: after each part its outputs go into place as they stand
// (an open one copied, its permissions kept; a closed one renamed), the run
// writes on, and a stop in a later part leaves the last part's files and no
// temporary. A path whose directory is missing cannot be written.
TEST_F(RunFiles, OutputsOfCompletedPartsStayWhenALaterPartStops) {
  std::ofstream("a.out") << "previous a\n";
  ::chmod("a.out", 0640);
  {
    klib::RunFileSet set;
    std::ofstream a, b;
    EXPECT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
    EXPECT_EQ(set.open(b, klib::output_of("b"), "b.out"), "");
    a << "part 1 a\n";
    b << "part 1 b\n";
    set.close(b);
    set.put_in_place();
    EXPECT_EQ(text("a.out"), "part 1 a\n");
    EXPECT_EQ(text("b.out"), "part 1 b\n");
    EXPECT_EQ(others({"a.out", "b.out"}), 1);  // a's temporary, still written
    a << "part 2 a\n";
    EXPECT_EQ(text("a.out"), "part 1 a\n");
  }
  EXPECT_EQ(text("a.out"), "part 1 a\n");
  EXPECT_EQ(text("b.out"), "part 1 b\n");
  EXPECT_EQ(others({"a.out", "b.out"}), 0);
  struct stat st {};
  ASSERT_EQ(::stat("a.out", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(klib::RunFileSet::check_writable("c.out"), "");
  EXPECT_EQ(others({"a.out", "b.out"}), 0);
  EXPECT_NE(klib::RunFileSet::check_writable("nodir/c.out"), "");
}

// An open output grows without its file in place ever being written: from
// the third part on, the file the name held before the last part (kept
// beside it) takes what the last two parts added and is renamed into place,
// the one it replaces kept in its turn. A file in place that is no longer
// the one left there (removed, replaced, grown or cut by someone else) is
// replaced all the same, and not kept. A stop in a later part leaves the
// last part's text and no temporary.
TEST_F(RunFiles, AnOpenOutputGrowsInPlaceByWhatEachPartAdded) {
  const auto inode = [](const char* name) {
    struct stat st {};
    return ::stat(name, &st) == 0 ? st.st_ino : ino_t{0};
  };
  struct Change {
    const char* what;
    std::function<void()> make;
    int kept;  // files kept beside the output after part 3: the one it replaced, when the run's
  };
  const Change changes[] = {
      {"none", [] {}, 1},
      {"removed", [] { fs::remove("a.out"); }, 0},
      {"replaced",
       [] {
         fs::remove("a.out");
         std::ofstream("a.out") << "someone else's\n";
       },
       0},
      {"grown", [] { std::ofstream("a.out", std::ios::app) << "more\n"; }, 0},
      {"cut", [] { fs::resize_file("a.out", 3); }, 0},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    std::ofstream("a.out") << "previous a\n";
    {
      klib::RunFileSet set;
      std::ofstream a;
      ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
      a << "part 1\n";
      set.put_in_place();
      EXPECT_EQ(text("a.out"), "part 1\n");
      EXPECT_EQ(others({"a.out"}), 1);  // the temporary, still written
      const ino_t first = inode("a.out");
      a << "part 2\n";
      set.put_in_place();
      EXPECT_EQ(text("a.out"), "part 1\npart 2\n");
      EXPECT_NE(inode("a.out"), first);
      EXPECT_EQ(others({"a.out"}), 2);  // and the part 1 file, kept
      a << "part 3\n";
      c.make();
      set.put_in_place();
      EXPECT_EQ(text("a.out"), "part 1\npart 2\npart 3\n");
      EXPECT_EQ(inode("a.out"), first);  // the part 1 file brought up to date, not a new copy
      set.put_in_place();  // nothing added: nothing moves
      EXPECT_EQ(text("a.out"), "part 1\npart 2\npart 3\n");
      EXPECT_EQ(inode("a.out"), first);
      EXPECT_EQ(others({"a.out"}), 1 + c.kept);
      a << "part 4, never finished\n";
    }
    EXPECT_EQ(text("a.out"), "part 1\npart 2\npart 3\n");
    EXPECT_EQ(others({"a.out"}), 0);
  }
  // A copy that fails (here the file grows past the size a process may
  // write) leaves the file in place as the last part left it and stops,
  // naming it.
  {
    klib::RunFileSet set;
    std::ofstream a;
    ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
    a << "part 1\n";
    set.put_in_place();
    a << std::string(20000, 'x') << '\n';
    a.flush();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = stop_text([&] { set.put_in_place(); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message.rfind(" cannot put a.out in place: ", 0), 0u) << message;
    EXPECT_EQ(text("a.out"), "part 1\n");
  }
  EXPECT_EQ(others({"a.out"}), 0);

  // A run that completes renames its whole text into place.
  klib::RunFileSet set;
  std::ofstream a;
  ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
  a << "part 1\n";
  set.put_in_place();
  a << "part 2\n";
  set.put_in_place();
  a << "the end\n";
  set.commit();
  EXPECT_EQ(text("a.out"), "part 1\npart 2\nthe end\n");
  EXPECT_EQ(others({"a.out"}), 0);
}

// An output that each part writes anew (opened, written whole and closed
// within the part) goes into place whole after each part, whether its new
// text is longer than the last part's, as long or shorter; an output open
// across the parts grows beside it. A stop in a later part leaves the last
// part's texts and no temporary.
TEST_F(RunFiles, AnOutputWrittenAnewByEachPartGoesInPlaceWhole) {
  const std::string first = "part 1: solution A\n%END\n";
  const std::string seconds[] = {"part 2: solution B, longer\n%END\n", "part 2: solution B\n%END\n",
                                 "part 2: B\n%END\n"};
  for (const std::string& second : seconds) {
    SCOPED_TRACE(second);
    std::ofstream("s.out") << "previous\n";
    {
      klib::RunFileSet set;
      std::ofstream s, g;
      ASSERT_EQ(set.open(g, klib::output_of("g"), "g.out"), "");
      for (const std::string& t : {first, second}) {
        ASSERT_EQ(set.open(s, klib::output_of("s"), "s.out"), "");
        s << t;
        set.close(s);
        g << t;
        set.put_in_place();
        EXPECT_EQ(text("s.out"), t);
      }
      EXPECT_EQ(text("g.out"), first + second);
      ASSERT_EQ(set.open(s, klib::output_of("s"), "s.out"), "");
      s << "part 3, never finished";
      g << "part 3";
    }
    EXPECT_EQ(text("s.out"), second);
    EXPECT_EQ(text("g.out"), first + second);
    EXPECT_EQ(others({"s.out", "g.out"}), 0);
    fs::remove("g.out");
  }
}

// A part whose outputs cannot all go into place (here a directory stands
// where the last one goes) moves none of them: the output appended to is cut
// back, the one renamed into place gets back the file it replaced, and the
// stop names the output and the reason. The same holds for the end of the
// run. A device that refuses a write stops the part that wrote to it, with
// the reason.
TEST_F(RunFiles, APartsOutputsGoIntoPlaceAllOrNone) {
  {
    klib::RunFileSet set;
    std::ofstream a, s, z;
    ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
    for (const char* t : {"part 1\n", "part 2\n"}) {
      write_part(set, a, s, z, t);
      if (std::string(t) == "part 1\n") {
        set.put_in_place();
        continue;
      }
      fs::remove("z.out");
      fs::create_directory("z.out");
      std::ofstream("z.out/kept") << "kept\n";
      const std::string message = stop_text([&] { set.put_in_place(); });
      EXPECT_EQ(message, " cannot put z.out in place: Is a directory");
    }
    EXPECT_EQ(text("a.out"), "part 1\n");
    EXPECT_EQ(text("s.out"), "s part 1\n");
    EXPECT_TRUE(fs::is_directory("z.out"));
    // The end of the run: the same.
    const std::string message = stop_text([&] { set.commit(); });
    EXPECT_EQ(message, " cannot put z.out in place: Is a directory");
    EXPECT_EQ(text("a.out"), "part 1\n");
    EXPECT_EQ(text("s.out"), "s part 1\n");
  }
  EXPECT_EQ(others({"a.out", "s.out", "z.out"}), 0);
  fs::remove_all("z.out");

  if (!fs::exists("/dev/full")) return;
  klib::RunFileSet set;
  std::ofstream a, d;
  ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
  ASSERT_EQ(set.open(d, klib::output_of("d"), "/dev/full"), "");
  a << "part 2\n";
  d << "part 2\n";
  EXPECT_EQ(stop_text([&] { set.put_in_place(); }), " error writing /dev/full: No space left on device");
  EXPECT_EQ(text("a.out"), "part 1\n");
}

// On a volume that can neither exchange two names nor link a file (exFAT,
// as on a USB stick), outputs still replace the files of an earlier run:
// the replaced file is set aside under a second name until everything is in
// place. A failure after the first output moved gives every file back.
TEST_F(RunFiles, OutputsReplaceFilesOnAVolumeWithoutExchangeOrLinks) {
  const testsupport::ExfatFileSystem exfat(dir / "stick");
  if (!exfat.mounted()) GTEST_SKIP() << exfat.why_not();
  fs::current_path(dir / "stick");
  // The volume is what the test is about: no exchange, no hard link.
  std::ofstream("p") << "p\n";
  std::ofstream("q") << "q\n";
  ASSERT_NE(::renameat2(AT_FDCWD, "p", AT_FDCWD, "q", RENAME_EXCHANGE), 0);
  ASSERT_NE(::link("p", "r"), 0);
  fs::remove("p");
  fs::remove("q");
  const auto names = [] {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(".")) n.insert(e.path().filename().string());
    return n;
  };
  const std::set<std::string> outputs = {"a.out", "s.out", "z.out"};

  std::ofstream("a.out") << "previous a\n";
  std::ofstream("s.out") << "previous s\n";
  std::ofstream("z.out") << "previous z\n";
  {
    klib::RunFileSet set;
    std::ofstream a, s, z;
    ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
    for (const char* t : {"part 1\n", "part 2\n", "part 3\n"}) {
      write_part(set, a, s, z, t);
      if (std::string(t) != "part 3\n") {
        set.put_in_place();
        EXPECT_EQ(text("s.out"), std::string("s ") + t);
        // and a's temporary, still written, and from part 2 on the part 1 file, kept
        EXPECT_EQ(names().size(), outputs.size() + (std::string(t) == "part 1\n" ? 1 : 2));
        continue;
      }
      // The third part fails at its last output, after the others moved.
      fs::remove("z.out");
      fs::create_directory("z.out");
      EXPECT_EQ(stop_text([&] { set.put_in_place(); }), " cannot put z.out in place: Is a directory");
    }
    EXPECT_EQ(text("a.out"), "part 1\npart 2\n");
    EXPECT_EQ(text("s.out"), "s part 2\n");
    fs::remove("z.out");
    std::ofstream("z.out") << "z part 2\n";
    a << "the end\n";
    set.commit();
  }
  // s was given back by renaming the file it replaced over its new text,
  // which goes with it; z's, never renamed, goes into place now.
  EXPECT_EQ(text("a.out"), "part 1\npart 2\npart 3\nthe end\n");
  EXPECT_EQ(text("s.out"), "s part 2\n");
  EXPECT_EQ(text("z.out"), "z part 3\n");
  EXPECT_EQ(names(), outputs);
  fs::current_path(dir);
}

// A named pipe put where a growing output was placed: the next part does
// not wait for a reader while it holds the lock of file creation (where a
// signal's clean-up would wait on it) but puts a whole copy there.
TEST_F(RunFiles, APipePutInPlaceOfAnOutputIsNotWaitedOn) {
  klib::RunFileSet set;
  std::ofstream a;
  ASSERT_EQ(set.open(a, klib::output_of("a"), "a.out"), "");
  a << "part 1\n";
  set.put_in_place();
  fs::remove("a.out");
  ASSERT_EQ(::mkfifo("a.out", 0644), 0);
  a << "part 2\n";
  // Should the open wait, a reader comes after 5 s and the test fails.
  std::atomic<bool> done{false}, waited{false};
  std::thread watchdog([&] {
    for (int k = 0; k < 500 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    waited = true;
    const int fd = ::open("a.out", O_RDONLY | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (fd >= 0) ::close(fd);
  });
  set.put_in_place();
  done = true;
  watchdog.join();
  EXPECT_FALSE(waited);
  EXPECT_TRUE(fs::is_regular_file("a.out"));
  EXPECT_EQ(text("a.out"), "part 1\npart 2\n");
}

TEST_F(RunFiles, LinksDevicesAndAppending) {
  // A symbolic link keeps pointing to the file it named, which is replaced.
  std::ofstream("real.out") << "previous\n";
  fs::create_symlink("real.out", "link.out");
  std::ofstream("log.out") << "line 1\n";
  {
    klib::RunFileSet set;
    std::ofstream l, n, n2, g;
    EXPECT_EQ(set.open(l, klib::output_of("link"), "link.out"), "");
    // A device is written in place, and two outputs sent to it do not clash.
    EXPECT_EQ(set.open(n, klib::output_of("null"), "/dev/null"), "");
    EXPECT_EQ(set.open(n2, klib::output_of("null 2"), "/dev/null"), "");
    EXPECT_EQ(set.open(g, klib::output_of("log"), "log.out", std::ios::app), "");
    l << "new\n";
    n << "nothing\n";
    g << "line 2\n";
    set.commit();
  }
  EXPECT_TRUE(fs::is_symlink("link.out"));
  EXPECT_EQ(text("real.out"), "new\n");
  EXPECT_EQ(text("log.out"), "line 1\nline 2\n");
  EXPECT_TRUE(fs::exists("/dev/null") && !fs::is_regular_file("/dev/null"));
  // A folder that cannot hold the output: the reason, nothing made.
  klib::RunFileSet set;
  std::ofstream s;
  EXPECT_NE(set.open(s, klib::output_of("x"), "no/such/folder/x.out"), "");
  EXPECT_FALSE(s.is_open());
}

TEST_F(RunFiles, RefusesAnOutputThatIsAnInputOrAnotherOutput) {
  std::ofstream("in.lst") << "list\n";
  std::ofstream("sub.qob") << "sub-file\n";
  fs::create_hard_link("sub.qob", "hard.qob");
  struct Case {
    const char* what;
    std::function<void(klib::RunFileSet&)> run;
    const char* message;
  };
  const Case cases[] = {
      {"output after the input",
       [](klib::RunFileSet& s) {
         s.input(klib::input_of("in_list"), "in.lst");
         s.output(klib::output_of("mapping"), "./in.lst");
       },
       " the output of keyword \"mapping\" (./in.lst) is the same file as the input of keyword \"in_list\" "
       "(in.lst): refused, nothing was written"},
      {"listed input after the output (a hard link)",
       [](klib::RunFileSet& s) {
         s.output(klib::output_of("output"), "hard.qob");
         s.input("a sub-file of in.lst", "sub.qob");
       },
       " the output of keyword \"output\" (hard.qob) is the same file as a sub-file of in.lst (sub.qob): "
       "refused, nothing was written"},
      {"two outputs, neither existing",
       [](klib::RunFileSet& s) {
         s.output(klib::output_of("mapping"), "new.map");
         s.output(klib::output_of("baseline"), "../" + fs::current_path().filename().string() + "/new.map");
       },
       " the output of keyword \"mapping\" and the output of keyword \"baseline\" are one file (../"},
      {"two outputs opened under one key",
       [](klib::RunFileSet& s) {
         std::ofstream a, b;
         s.open(a, "line 1", "x.out");
         s.open(b, "line 2", "x.out");
       },
       " line 1 and line 2 are one file (x.out): refused, nothing was written"},
  };
  for (const Case& c : cases) {
    klib::RunFileSet set;
    const std::string m = stop_text([&] { c.run(set); });
    EXPECT_EQ(m.substr(0, std::string(c.message).size()), c.message) << c.what;
  }
  EXPECT_EQ(text("in.lst"), "list\n");
  EXPECT_EQ(text("sub.qob"), "sub-file\n");
  EXPECT_FALSE(fs::exists("x.out"));
  EXPECT_FALSE(fs::exists("new.map"));

  // An output declared and then opened is one output, not two.
  klib::RunFileSet set;
  std::ofstream s;
  set.output(klib::output_of("report"), "r.out");
  EXPECT_EQ(set.open(s, klib::output_of("report"), "r.out"), "");
  // An input read after the outputs were opened is still checked, and the
  // commit refuses with nothing put in place.
  std::ofstream("late.qob") << "late\n";
  std::ofstream t;
  EXPECT_EQ(set.open(t, klib::output_of("late"), "late.qob"), "");
  t << "overwritten\n";
  EXPECT_NE(stop_text([&] { set.input("a listed series", "late.qob"); }).find("is the same file as a listed series"),
            std::string::npos);
  EXPECT_EQ(text("late.qob"), "late\n");
}

}  // namespace
