/*
 * Runs real commands such as cat, ls and gzip through the klib helpers and checks the returned
 * status and the files left behind. Tests that need files write them into the directory of their
 * own ProgramRun, run the command on paths under it and read the result back. A Redirect passed
 * with the command names the file that takes its output and whether that output is appended or
 * joined by standard error.
 */
#include "lib/exec.hpp"

#include <gtest/gtest.h>

#include "tests/support/program_run.hpp"

namespace {

TEST(Exec, NamesWithShellCharactersReachTheProgramUnchanged) {
  testsupport::ProgramRun dir;
  // A shell would split this name at the blanks and the semicolon and run both substitutions;
  // passed as one argument it stays a file name.
  const std::string nasty = "a b;touch pwned $(touch pwned2) `id`.txt";
  dir.write_file(nasty, "hello\n");
  klib::Redirect r{klib::Redirect::Kind::out, (dir.dir() / "copy").string(), {}, {}};
  int rc = klib::run_command({"cat", (dir.dir() / nasty).string()}, r);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(dir.read_file("copy"), "hello\n");
  EXPECT_FALSE(std::filesystem::exists(dir.dir() / "pwned"));
  // A relative touch would land in the test's working directory, so that is checked too.
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

TEST(Exec, LeadingDashIsNeverAnOption) {
  // The ./ prefix makes the name a path; a dash further in, as in x-1, needs none.
  EXPECT_EQ(klib::operand("-rf"), "./-rf");
  EXPECT_EQ(klib::operand("x-1"), "x-1");
}

TEST(Exec, OutAndErrGoToOneFile) {
  testsupport::ProgramRun dir;
  klib::Redirect r{klib::Redirect::Kind::out_and_err, (dir.dir() / "both").string(), {}, {}};
  int rc = klib::run_command({"ls", (dir.dir() / "no-such-file").string()}, r);
  EXPECT_NE(rc, 0);
  // ls names the missing file on standard error, so finding it here shows that stream was
  // captured.
  EXPECT_NE(dir.read_file("both").find("no-such-file"), std::string::npos);
}

TEST(Exec, ZcatAndRmFOnAGzipFile) {
  testsupport::ProgramRun dir;
  dir.write_file("-odd name", "line 1\nline 2\n");
  std::string f = (dir.dir() / "-odd name").string();
  // gzip replaces the input with f.gz, which the steps below read and remove.
  ASSERT_EQ(klib::run_command({"gzip", "-f", "--", f}), 0);
  ASSERT_EQ(klib::zcat_to(f + ".gz", (dir.dir() / "temp.compressubfil").string()), 0);
  EXPECT_EQ(dir.read_file("temp.compressubfil"), "line 1\nline 2\n");
  EXPECT_EQ(klib::rm_f(f + ".gz"), 0);
  EXPECT_FALSE(std::filesystem::exists(f + ".gz"));
  // A file that is not there: zcat's complaint stays on standard error, or
  // goes into the file with it.
  const std::string out = (dir.dir() / "out").string();
  EXPECT_NE(klib::zcat_to(f + ".gz", out), 0);
  EXPECT_EQ(dir.read_file("out"), "");
  EXPECT_NE(klib::zcat_to(f + ".gz", out, true), 0);
  EXPECT_NE(dir.read_file("out").find("odd name"), std::string::npos);
}

TEST(Exec, AppendAddsToTheEndAndCreatesAMissingFile) {
  testsupport::ProgramRun dir;
  dir.write_file("a", "first\n");
  dir.write_file("b", "second\n");
  const std::string into = (dir.dir() / "joined").string();
  klib::Redirect r{klib::Redirect::Kind::append, into, {}, {}};
  EXPECT_EQ(klib::run_command({"cat", (dir.dir() / "a").string()}, r), 0);
  // The first run had to create the file; this one must not truncate it.
  EXPECT_EQ(klib::run_command({"cat", (dir.dir() / "b").string()}, r), 0);
  EXPECT_EQ(dir.read_file("joined"), "first\nsecond\n");
}

TEST(Exec, MissingProgramGivesMinusOne) {
  // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one.
  EXPECT_EQ(klib::run_command({"no-such-program-kord"}), -1);
}

}  // namespace
