// Outputs on volumes of their own:
// - an exFAT volume (a USB stick), which can neither exchange two names nor
//   link a file: a second run replaces the first run's outputs as anywhere
//   else; names that differ only in case are one file there; a run on a
//   full one leaves nothing behind;
// - a small file system that fills up while kord writes or puts its outputs
//   in place: the run either ends normally with every output complete, or
//   stops naming the reason with every output as the previous run left it,
//   and no file of its own behind.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

struct Volume {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;
  std::vector<std::string> outputs;
};

class ExfatVolume : public ::testing::TestWithParam<Volume> {};

TEST_P(ExfatVolume, ASecondRunReplacesTheOutputs) {
  const Volume& c = GetParam();
  testsupport::ProgramRun pr;
  const testsupport::ExfatFileSystem stick(pr.dir());
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  hostile::copy_example(pr, c.example);
  const testsupport::RunResult first = pr.run(c.program, c.args);
  ASSERT_EQ(first.status, 0) << first.out;
  const auto after_first = hostile::files_below(pr.dir());
  for (const std::string& o : c.outputs) ASSERT_TRUE(after_first.count(o)) << o << " was not written";
  const testsupport::RunResult second = pr.run(c.program, c.args);
  EXPECT_EQ(second.status, 0) << second.out;
  const auto after_second = hostile::files_below(pr.dir());
  std::set<std::string> names_first, names_second;
  for (const auto& [name, text] : after_first) names_first.insert(name);
  for (const auto& [name, text] : after_second) names_second.insert(name);
  EXPECT_EQ(names_second, names_first);  // nothing left behind
  for (const std::string& o : c.outputs) {
    if (!after_second.count(o)) continue;
    EXPECT_EQ(hostile::without_run_time(after_second.at(o)), hostile::without_run_time(after_first.at(o))) << o;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExfatVolume,
    ::testing::Values(
        Volume{"kord", "kord", "kord", {"kord.drv"},
               {"kord.out", "kord.map", "kord.bas", "kord.net", "kord.def", "kord.str", "kord.gam", "kord.scr",
                "kord.snx"}},
        Volume{"morvel", "morvel", "morvel", {"morvel.drv"},
               {"morvel.out", "morvel.warn", "morvel.map", "morvel.snx", "morvel.str", "morvel.gam"}},
        Volume{"talvex", "talvex", "talvex", {"talvex.drv"}, {"sample.qob"}},
        Volume{"dovrel", "dovrel", "dovrel", {"network.snx", "network.net", "sinex"}, {"network.net"}}),
    [](const ::testing::TestParamInfo<Volume>& i) { return i.param.name; });

// exFAT matches names without regard to case, and its driver gives each
// spelling an inode of its own: names that differ only in case are one file
// there. A run that names one as an input and another as an output, or two
// outputs so, is refused before anything is written, naming both.
struct CaseClash {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;
  hostile::Edit edit;
  std::string expect;  // part of standard output
};

class ExfatCaseBlind : public ::testing::TestWithParam<CaseClash> {};

TEST_P(ExfatCaseBlind, NamesThatDifferOnlyInCaseAreOneFile) {
  const CaseClash& c = GetParam();
  testsupport::ProgramRun pr;
  const testsupport::ExfatFileSystem stick(pr.dir());
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  hostile::copy_example(pr, c.example);
  hostile::apply(pr, c.edit);
  const auto before = hostile::files_below(pr.dir());
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_GT(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  EXPECT_EQ(hostile::files_below(pr.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExfatCaseBlind,
    ::testing::Values(
        CaseClash{"kord_input_and_output", "kord", "kord", {"kord.drv"},
                  {"kord.drv", " modif: kord.net", " modif: SITES.NET"},
                  " the output of keyword \"modif\" (SITES.NET) is the same file as the input of keyword "
                  "\"priori\" (sites.net): refused, nothing was written"},
        CaseClash{"kord_two_outputs", "kord", "kord", {"kord.drv"},
                  {"kord.drv", " screen: kord.scr", " screen: KORD.OUT"},
                  " the output of keyword \"output\" and the output of keyword \"screen\" are one file "
                  "(kord.out and KORD.OUT): refused, nothing was written"},
        CaseClash{"dulvar", "dulvar", "dulvar", {"vel.map", "VEL.MAP"}, {},
                  " dulvar: the output VEL.MAP would overwrite the input vel.map"},
        CaseClash{"dovrel", "dovrel", "dovrel", {"network.snx", "NETWORK.SNX", "sinex"}, {},
                  " dovrel: the output NETWORK.SNX would overwrite the input network.snx"},
        CaseClash{"nurvik", "nurvik", "nurvik", {"sites.net", "pairs.txt", "SITES.NET", "2005.0", "1"}, {},
                  " nurvik: the output SITES.NET would overwrite the input sites.net"},
        CaseClash{"vantrel", "vantrel", "vantrel", {"rates.map", "pairs.txt", "RATES.MAP"}, {},
                  " vantrel: the output RATES.MAP would overwrite the input rates.map"},
        CaseClash{"fennow", "fennow", "fennow", {"sites.net", "offsets.enu", "SITES.NET", "0", "1"}, {},
                  " fennow: the output SITES.NET would overwrite the input sites.net"},
        // ... the clash with the other input named alike.
        CaseClash{"nurvik_pairs", "nurvik", "nurvik", {"sites.net", "pairs.txt", "PAIRS.TXT", "2005.0", "1"}, {},
                  " nurvik: the output PAIRS.TXT would overwrite the input pairs.txt"},
        CaseClash{"vantrel_pairs", "vantrel", "vantrel", {"rates.map", "pairs.txt", "PAIRS.TXT"}, {},
                  " vantrel: the output PAIRS.TXT would overwrite the input pairs.txt"},
        CaseClash{"fennow_offsets", "fennow", "fennow", {"sites.net", "offsets.enu", "OFFSETS.ENU", "0", "1"}, {},
                  " fennow: the output OFFSETS.ENU would overwrite the input offsets.enu"},
        CaseClash{"rastovel", "rastovel", "rastovel", {"events.lst", "NET_V1.NET", "net_v1.net", "sites.lst", "150"},
                  {}, " rastovel: the output NET_V1.NET would overwrite the input net_v1.net"}),
    [](const ::testing::TestParamInfo<CaseClash>& i) { return i.param.name; });

// Fills the volume of `dir` to its last byte: a file written in ever
// smaller pieces until not one byte more goes in.
void fill_up(const fs::path& dir) {
  const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<char> zeros(1 << 16, 0);
  for (std::size_t piece = zeros.size(); piece >= 1; piece /= 2)
    while (::write(fd, zeros.data(), piece) == static_cast<ssize_t>(piece)) {
    }
  ::close(fd);
  struct statvfs st {};
  ASSERT_EQ(::statvfs(dir.c_str(), &st), 0);
  ASSERT_EQ(st.f_bavail, 0u);
}

// A second run on an exFAT volume with no free byte left stops, leaves the
// first run's outputs as they were and no file of its own behind: each
// temporary file is closed before it is removed (exfat-fuse will not remove
// a file still open there when the volume is full).
struct FullVolume {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;
  std::string said;  // part of the second run's standard output
};

class ExfatFull : public ::testing::TestWithParam<FullVolume> {};

TEST_P(ExfatFull, ARunWithNoFreeByteLeavesNoFileBehind) {
  const FullVolume& c = GetParam();
  testsupport::ProgramRun pr;
  const testsupport::ExfatFileSystem stick(pr.dir());
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  hostile::copy_example(pr, c.example);
  const testsupport::RunResult first = pr.run(c.program, c.args);
  ASSERT_EQ(first.status, 0) << first.out;
  fill_up(pr.dir());
  const auto before = hostile::files_below(pr.dir());
  const testsupport::RunResult second = pr.run(c.program, c.args);
  EXPECT_GT(second.status, 0) << second.out;
  EXPECT_NE(second.out.find(c.said), std::string::npos) << second.out;
  EXPECT_EQ(hostile::files_below(pr.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExfatFull,
    ::testing::Values(FullVolume{"kord", "kord", "kord", {"kord.drv"}, "sub2.qob.gz: cannot be expanded"},
                      FullVolume{"brisken", "brisken", "brisken", {"brisken.drv"}, "No space left on device"}),
    [](const ::testing::TestParamInfo<FullVolume>& i) { return i.param.name; });

// kord's outputs in a folder of their own on a file system of a few of its
// outputs' sizes (about 30 kB in all; each is written under a temporary name
// beside the previous run's): wherever the disk fills, the run ends normally
// with complete outputs, or stops naming the reason and leaves the previous
// run's outputs as they were.
TEST(KordFullDisk, EveryOutputStandsAsThePreviousRunLeftIt) {
  const std::vector<std::string> outputs = {"kord.out", "kord.map", "kord.bas", "kord.net", "kord.def",
                                            "kord.str", "kord.gam", "kord.scr", "kord.snx"};
  const auto prepare = [&](testsupport::ProgramRun& pr) {
    hostile::copy_example(pr, "kord");
    std::string drive = pr.read_file("kord.drv");
    for (const std::string& o : outputs) {
      const std::size_t at = drive.find(" " + o);
      ASSERT_NE(at, std::string::npos) << o;
      drive.replace(at, o.size() + 1, " out/" + o);
    }
    pr.write_file("kord.drv", drive);
  };
  // The previous run's outputs, and what a complete run writes.
  std::map<std::string, std::string> complete;
  {
    testsupport::ProgramRun pr;
    prepare(pr);
    fs::create_directory(pr.dir() / "out");
    const testsupport::RunResult r = pr.run("kord", {"kord.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    complete = hostile::files_below(pr.dir() / "out");
    ASSERT_EQ(complete.size(), outputs.size());
  }
  std::map<std::string, std::string> previous;
  for (const auto& [name, text] : complete) previous[name] = "an earlier run\n" + text.substr(0, text.size() / 2);
  int stopped = 0, completed = 0;
  for (std::size_t bytes = 48 * 1024; bytes <= 104 * 1024; bytes += 4096) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    testsupport::ProgramRun pr;
    prepare(pr);
    const testsupport::SmallFileSystem small(pr.dir() / "out", bytes);
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    for (const auto& [name, text] : previous) pr.write_file("out/" + name, text);
    const testsupport::RunResult r = pr.run("kord", {"kord.drv"});
    const auto after = hostile::files_below(pr.dir() / "out");
    if (r.status == 0) {
      ++completed;
      ASSERT_EQ(after.size(), complete.size()) << r.out;
      for (const auto& [name, text] : complete) EXPECT_EQ(hostile::without_run_time(after.at(name)), hostile::without_run_time(text)) << name;
    } else {
      ++stopped;
      const std::vector<std::string> lines = testsupport::lines_of(r.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.back().find("No space left on device"), std::string::npos) << r.out;
      EXPECT_EQ(after, previous);  // every output as it was, nothing else there
    }
  }
  // The sizes reach both ends.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(completed, 0);
}

}  // namespace
