// Writes that fail, program by program, on the program's example:
// - one output sent to /dev/full (every write refused: "No space left on
//   device") stops the run non-zero with " error writing <name>: <reason>"
//   as its last line, and leaves every file as the normal run before left it
//   and no file behind;
// - standard output on /dev/full where it carries the results (a tool's
//   table on the terminal, kelvard's simulation, talvex's header walk) ends
//   the run non-zero;
// - the outputs on a small file system filled up to a swept number of free
//   pages: each run either ends with status 0 and complete outputs, or stops
//   naming "No space left on device" with every output as the run before
//   left it and no temporary file left; so does pendra with its working
//   directory (where it copies each site's data) filled up.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/exec.hpp"
#include "tests/hostile/example_edit.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

using hostile::apply;
using hostile::copy_example;
using hostile::Edit;

const std::string full_device = " error writing /dev/full: No space left on device";

// Every file of `before` is as it was, and no file was added.
void expect_unchanged(const std::map<std::string, std::string>& before,
                      const std::map<std::string, std::string>& after) {
  for (const auto& [name, text] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else {
      EXPECT_EQ(now->second, text) << name << " was changed";
    }
  }
  for (const auto& [name, text] : after)
    if (!before.count(name)) ADD_FAILURE() << "left behind: " << name;
}

std::string last_line(const std::string& out) {
  const std::vector<std::string> lines = testsupport::lines_of(out);
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (!l->empty()) return *l;
  return {};
}

struct Full {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;       // the normal run
  std::vector<std::string> full_args;  // the run with one output on /dev/full (empty: args)
  std::vector<Edit> edits;             // made between the runs: one output to /dev/full
  std::string expect = full_device;    // the last line of the failed run
  std::vector<std::string> links = {};  // made between the runs: names linked to /dev/full
};

class FullDevice : public ::testing::TestWithParam<Full> {};

TEST_P(FullDevice, StopsWithTheReasonAndKeepsTheOutputs) {
  const Full& c = GetParam();
  testsupport::ProgramRun pr;
  copy_example(pr, c.example);
  const testsupport::RunResult first = pr.run(c.program, c.args);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (const Edit& e : c.edits) apply(pr, e);
  for (const std::string& l : c.links) {
    fs::remove(pr.dir() / l);
    fs::create_symlink("/dev/full", pr.dir() / l);
  }
  const auto before = hostile::files_below(pr.dir());
  const testsupport::RunResult r = pr.run(c.program, c.full_args.empty() ? c.args : c.full_args);
  EXPECT_GT(r.status, 0) << r.out << r.err;
  EXPECT_EQ(last_line(r.out), c.expect) << r.out;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  expect_unchanged(before, hostile::files_below(pr.dir()));
}

// The output `name` of the drive-file line `line` of kord or morvel to /dev/full.
Full drive(const std::string& program, const std::string& drv, const std::string& line, const std::string& name) {
  std::string to = line;
  to.replace(line.find(name), name.size(), "/dev/full");
  const std::string key = line.substr(1, line.find(':') - 1);
  const std::string label = program + "_" + key + (drv == program + ".drv" ? "" : "_" + drv.substr(0, drv.find('.')));
  return Full{label, program, program, {drv}, {}, {{drv, line, to}}};
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FullDevice,
    ::testing::Values(
        drive("kord", "kord.drv", " output: kord.out", "kord.out"),
        drive("kord", "kord.drv", " mapping: kord.map 2v", "kord.map"),
        drive("kord", "kord.drv", " baseline: kord.bas v", "kord.bas"),
        drive("kord", "kord.drv", " modif: kord.net", "kord.net"),
        drive("kord", "kord.drv", " deform: kord.def", "kord.def"),
        drive("kord", "kord.drv", " screen: kord.scr", "kord.scr"),
        drive("kord", "kord.drv", " strain_file: kord.str", "kord.str"),
        drive("kord", "kord.drv", " gamma_file: kord.gam", "kord.gam"),
        drive("kord", "kord.drv", " quasi: quasi.lst kord.snx xv s", "kord.snx"),
        drive("morvel", "morvel.drv", " output: morvel.out", "morvel.out"),
        drive("morvel", "morvel.drv", " warning_file: morvel.warn", "morvel.warn"),
        drive("morvel", "morvel.drv", " mapping: morvel.map v", "morvel.map"),
        drive("morvel", "morvel.drv", " sinex: morvel.snx sinex.hdr", "morvel.snx"),
        drive("morvel", "residuals.drv", " residual_file: resid.out a", "resid.out"),
        drive("morvel", "maps.drv", " strain_file: maps.str", "maps.str"),
        drive("morvel", "maps.drv", " gamma_file: maps.gam", "maps.gam"),
        Full{"morvel_screen", "morvel", "morvel", {"morvel.drv"}, {},
             {{"morvel.drv", " datum:", " screen: /dev/full\n datum:"}}}),
    [](const ::testing::TestParamInfo<Full>& i) { return i.param.name; });

const std::string F = "/dev/full";

INSTANTIATE_TEST_SUITE_P(
    Tools, FullDevice,
    ::testing::Values(
        Full{"talvex", "talvex", "talvex", {"talvex.drv"}, {}, {{"files.lst", "sample.qob", F}}},
        Full{"tavisk", "tavisk", "tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"},
             {"sample.qob", F, "sinex.info", "sites.net"}, {}},
        Full{"dovrel", "dovrel", "dovrel", {"network.snx", "network.net", "sinex"}, {"network.snx", F, "sinex"}, {}},
        Full{"wendry", "wendry", "wendry", {"velocities.map", "relative.map", "6", "SIT2_GPS"},
             {"velocities.map", F, "6", "SIT2_GPS"}, {}},
        Full{"jostel", "jostel", "jostel", {"sites.xyz", "sites.net", "1"}, {"sites.xyz", F, "1"}, {}},
        Full{"nurvik", "nurvik", "nurvik", {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"},
             {"sites.net", "pairs.txt", F, "2005.0", "1"}, {}},
        Full{"vantrel", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"}, {"rates.map", "pairs.txt", F},
             {}},
        Full{"sorvane", "sorvane", "sorvane", {"in.net", "out.net", "mod.net", "1", "1"},
             {"in.net", F, "mod.net", "1", "1"}, {}},
        Full{"dulvar", "dulvar", "dulvar", {"net.net", "vel.out", "2"}, {"net.net", F, "2"}, {}},
        Full{"fennow", "fennow", "fennow", {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"},
             {"sites.net", "offsets.enu", F, "0", "1"}, {}},
        Full{"brantel", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
             {"first.net", F, "second.net", "1"}, {}},
        Full{"hesket", "hesket", "hesket", {"velocities.map", "eur.map", "2", "EUR"}, {"velocities.map", F, "2", "EUR"},
             {}},
        Full{"lomber", "lomber", "lomber", {"coords.qob", "baselines.qob", "1"}, {"coords.qob", F, "1"}, {}},
        Full{"tirvane", "tirvane", "tirvane", {"series.dat", "fit.out", "2"}, {"series.dat", F, "2"}, {}},
        Full{"welmar", "welmar", "welmar", {"input.lst", "span.tbl"}, {"input.lst", F}, {}},
        Full{"prossel", "prossel", "prossel", {"input.lst", "obs.tbl"}, {"input.lst", F}, {}},
        Full{"yarrick", "yarrick", "yarrick", {"blocks.dat", "history.tbl", "1995", "2000"},
             {"blocks.dat", F, "1995", "2000"}, {}},
        Full{"mendle", "mendle", "mendle", {"subfiles.lst", "input.lst"}, {"subfiles.lst", F}, {}},
        Full{"rastovel", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst", "150"},
             {"events.lst", F, "net_v1.net", "sites.lst", "150"}, {}},
        Full{"zephan", "zephan", "zephan", {"terms.dat", "ampphase.dat", "1", "4", "1"}, {"terms.dat", F, "1", "4", "1"},
             {}},
        Full{"corvish", "corvish", "corvish", {"edm.dat", "edm.new"}, {"edm.dat", F}, {}},
        Full{"pendra_output", "pendra", "pendra", {"pendra.drv"}, {}, {{"pendra.drv", "pendra.out", F}}},
        Full{"pendra_residual", "pendra", "pendra", {"pendra.drv"}, {}, {{"pendra.drv", "pendra.res", F}}},
        Full{"pendra_term_out", "pendra", "pendra", {"pendra.drv"}, {}, {{"pendra.drv", "pendra.trm", F}}},
        Full{"pendra_resi_file2", "pendra", "pendra", {"pendra.drv"}, {},
             {{"pendra.drv", "\nend", "\n resi_file2: /dev/full\n res2_option: 1 1 1\nend"}}},
        Full{"pendra_mdl2_out", "pendra", "pendra", {"pendra.drv"}, {},
             {{"pendra.drv", "\nend", "\n mdl2_out: /dev/full\n mdl2_option: 1 1 1\nend"}}},
        Full{"sarnet_strain", "sarnet", "deform", {"sarnet.drv"}, {}, {{"sarnet.lst", "sarnet.str", F}}},
        Full{"sarnet_gamma", "sarnet", "deform", {"sarnet.drv"}, {}, {{"sarnet.lst", "sarnet.gam", F}}},
        Full{"kelvard", "kelvard", "kelvard", {"kelvard.drv"}, {}, {{"kelvard.drv", " outfil: kelvard.out", " outfil: /dev/full"}}},
        Full{"rostavi", "rostavi", "deform", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "2"},
             {"vel.map", F, "net.apr", "plates.lst", "2"}, {}},
        Full{"brisken_output", "brisken", "velcov", {"brisken.drv"}, {}, {{"brisken.drv", "brisken.out", F}}},
        Full{"brisken_mapping", "brisken", "velcov", {"brisken.drv"}, {}, {{"brisken.drv", "brisken.map", F}}},
        Full{"brisken_modif", "brisken", "velcov", {"brisken.drv"}, {}, {{"brisken.drv", "brisken.net", F}}},
        Full{"brisken_quasi", "brisken", "velcov", {"brisken.drv"}, {}, {{"brisken.drv", "brisken.qob", F}}},
        Full{"holmvik", "holmvik", "holmvik", {"holmvik.lst", "holmvik.out", "2"}, {"holmvik.lst", F, "2"}, {}},
        Full{"pellin", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
             {"net.apr", "pellin.lst", F, "2", "1", "2005.0"}, {}},
        Full{"cobrind", "cobrind", "cobrind", {"cobrind.lst", "2"}, {}, {{"cobrind.lst", "merged.qob", F}}},
        // The output is named after its group's first file: that name is a
        // link to the device.
        Full{"grenmo", "grenmo", "grenmo", {"grenmo.lst", "2"}, {}, {},
             " error writing aaaa2005012.qob: No space left on device", {"aaaa2005012.qob"}},
        Full{"galdrin", "galdrin", "galdrin", {"galdrin.drv"}, {}, {{"galdrin.drv", "galdrin.coe", F}}},
        Full{"murvane_log", "murvane", "murvane", {"murvane.drv"}, {}, {{"murvane.drv", "murvane.log", F}}},
        Full{"murvane_series", "murvane", "murvane", {"murvane.drv"}, {}, {{"series.lst", "abcd.cor", F}}}),
    [](const ::testing::TestParamInfo<Full>& i) { return i.param.name; });

// Standard output that carries the results, on /dev/full.
struct Screen {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;
  std::vector<Edit> edits = {};
  std::string input = {};  // standard input
};

class FullStandardOutput : public ::testing::TestWithParam<Screen> {};

TEST_P(FullStandardOutput, EndsTheRunNonZero) {
  const Screen& c = GetParam();
  testsupport::ProgramRun pr;
  copy_example(pr, c.example);
  for (const Edit& e : c.edits) apply(pr, e);
  const testsupport::RunResult first = pr.run(c.program, c.args, c.input);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const auto before = hostile::files_below(pr.dir());
  // The same run (its standard input still beside the folder) with standard
  // output on the device.
  const fs::path side = pr.dir().parent_path();
  klib::Redirect r;
  r.kind = klib::Redirect::Kind::out;
  r.file = "/dev/full";
  r.err_file = (side / "stderr").string();
  r.in_file = (side / "stdin").string();
  std::vector<std::string> argv{(testsupport::bin_dir() / c.program).string()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const fs::path old = fs::current_path();
  fs::current_path(pr.dir());
  const int status = klib::run_command(argv, r);
  fs::current_path(old);
  EXPECT_GT(status, 0) << testsupport::slurp(side / "stderr");
  expect_unchanged(before, hostile::files_below(pr.dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FullStandardOutput,
    ::testing::Values(Screen{"jostel", "jostel", "jostel", {"sites.xyz", "tt", "1"}},
                      Screen{"nurvik", "nurvik", "nurvik", {"sites.net", "pairs.txt", "tt", "2005.0", "1"}},
                      Screen{"vantrel", "vantrel", "vantrel", {"rates.map", "pairs.txt", "tt"}},
                      Screen{"fennow", "fennow", "fennow", {"sites.net", "offsets.enu", "tt", "0", "1"}},
                      Screen{"kelvard_simulate", "kelvard", "kelvard", {"kelvard.drv"},
                             {{"kelvard.drv", "modeling: forward", "modeling: simulate"}},
                             "1\n10 20 5 45\n3\n"},
                      Screen{"talvex_walk", "talvex", "talvex", {"neq_walk.drv"}}),
    [](const ::testing::TestParamInfo<Screen>& i) { return i.param.name; });

// The outputs of a run on a small file system, filled so that a swept number
// of pages is free: the names of the outputs below "small/" after the edits.
struct Sweep {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;
  std::vector<Edit> edits;  // every output into small/
  std::size_t outputs;      // how many
};

// Fills the file system of `dir` until `pages` pages are free (a file of
// allocated blocks: a sparse one would take none).
bool leave_free(const fs::path& dir, long pages) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return false;
  const long page = 4096;
  const long long avail = static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
  const long long fill = avail - pages * page;
  if (fill <= 0) return true;
  const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(fill)) == 0;
  ::close(fd);
  return ok;
}

class SmallDisk : public ::testing::TestWithParam<Sweep> {};

TEST_P(SmallDisk, EachRunCompletesOrKeepsThePreviousOutputs) {
  const Sweep& c = GetParam();
  testsupport::ProgramRun pr;
  copy_example(pr, c.example);
  for (const Edit& e : c.edits) apply(pr, e);
  const fs::path small = pr.dir() / "small";
  testsupport::SmallFileSystem mount(small, 1u << 20);
  if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
  const testsupport::RunResult first = pr.run(c.program, c.args);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const auto complete = hostile::files_below(small);
  ASSERT_EQ(complete.size(), c.outputs) << "the outputs are not all on the small file system";
  // The pages the outputs take: the sweep goes from none free to all of
  // them and one more, in about ten steps.
  long pages = 0;
  for (const auto& [name, text] : complete) pages += static_cast<long>((text.size() + 4095) / 4096);
  const long step = std::max(1L, pages / 10);
  bool failed = false, completed = false;
  for (long free = 0; free <= pages + step; free += step) {
    ASSERT_TRUE(leave_free(small, free)) << "cannot fill " << small;
    auto before = hostile::files_below(pr.dir());
    before.erase("small/filler");
    const testsupport::RunResult r = pr.run(c.program, c.args);
    fs::remove(small / "filler");
    const auto after = hostile::files_below(pr.dir());
    if (r.status == 0) {
      completed = true;
      for (const auto& [name, text] : complete)
        EXPECT_EQ(hostile::without_run_time(after.at("small/" + name)), hostile::without_run_time(text)) << name << " with " << free << " pages free";
      EXPECT_EQ(after.size(), before.size()) << free << " pages free";
    } else {
      failed = true;
      EXPECT_NE(last_line(r.out).find("No space left on device"), std::string::npos)
          << free << " pages free:\n" << r.out << r.err;
      expect_unchanged(before, after);
    }
  }
  // The sweep reached both ends.
  EXPECT_TRUE(failed);
  EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SmallDisk,
    ::testing::Values(
        Sweep{"brisken", "brisken", "velcov", {"brisken.drv"},
              {{"brisken.drv", "brisken.out", "small/brisken.out"},
               {"brisken.drv", "brisken.map", "small/brisken.map"},
               {"brisken.drv", " modif: brisken.net", " modif: small/brisken.net"},
               {"brisken.drv", "brisken.qob", "small/brisken.qob"}},
              4},
        Sweep{"pendra", "pendra", "pendra", {"pendra.drv"},
              {{"pendra.drv", "pendra.out", "small/pendra.out"},
               {"pendra.drv", "pendra.res", "small/pendra.res"},
               {"pendra.drv", "pendra.trm", "small/pendra.trm"}},
              3},
        Sweep{"sarnet", "sarnet", "deform", {"sarnet.drv"},
              {{"sarnet.lst", "sarnet.str sarnet.gam", "small/sarnet.str small/sarnet.gam"}}, 2},
        Sweep{"murvane", "murvane", "murvane", {"murvane.drv"},
              {{"murvane.drv", "murvane.log", "small/murvane.log"}, {"series.lst", "abcd.cor", "small/abcd.cor"}}, 2},
        // Two list lines, two outputs.
        Sweep{"talvex", "talvex", "talvex", {"talvex.drv"},
              {{"files.lst", "1\nsample.snx sample.qob", "2\nsample.snx small/a.qob\nsample.snx small/b.qob"}}, 2}),
    [](const ::testing::TestParamInfo<Sweep>& i) { return i.param.name; });

// pendra copies each site's records into a temporary file of its working
// directory (cat, zcat, grep): with that directory full, a copy cut short
// stops the run (the command names the reason on standard error) instead of
// fitting the site on part of its data, or none.
TEST(SmallDisk, PendraWithItsWorkingDirectoryFull) {
  testsupport::ProgramRun pr;
  testsupport::SmallFileSystem mount(pr.dir(), 1u << 20);
  if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
  copy_example(pr, "pendra");
  const fs::path outs = pr.dir().parent_path() / "outs";
  fs::create_directories(outs);
  for (const char* name : {"pendra.out", "pendra.res", "pendra.trm"})
    apply(pr, Edit{"pendra.drv", name, (outs / name).string()});
  const testsupport::RunResult first = pr.run("pendra", {"pendra.drv"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const auto complete = hostile::files_below(outs);
  ASSERT_EQ(complete.size(), 3u);
  bool failed = false, completed = false;
  for (long free = 0; free <= 24; free += 3) {
    ASSERT_TRUE(leave_free(pr.dir(), free));
    auto before = hostile::files_below(pr.dir());
    before.erase("filler");
    const auto outs_before = hostile::files_below(outs);
    const testsupport::RunResult r = pr.run("pendra", {"pendra.drv"});
    fs::remove(pr.dir() / "filler");
    if (r.status == 0) {
      completed = true;
      const auto now = hostile::files_below(outs);
      for (const auto& [name, text] : complete)
        EXPECT_EQ(hostile::without_run_time(now.at(name)), hostile::without_run_time(text)) << name << " with " << free << " pages free";
    } else {
      failed = true;
      EXPECT_NE(last_line(r.out).find(" pendra: cannot copy "), std::string::npos) << free << "\n" << r.out;
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
      expect_unchanged(outs_before, hostile::files_below(outs));
    }
    expect_unchanged(before, hostile::files_below(pr.dir()));
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(completed);
}

}  // namespace
