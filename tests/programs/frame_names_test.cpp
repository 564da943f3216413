// The "frame" keyword of kord and kelvard names a reference frame. A name the
// datum table lacks (IGS14, IGb08, ETRF2000, ITRF08) is taken on WGS84: the
// run goes on, says so in one line that names the ellipsoid, and computes
// what a run on WGS84 computes. A datum of the table still takes its own
// ellipsoid, and the tools' datum arguments still refuse unknown names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;
using testsupport::RunResult;

const std::string datums = "WGS84, WGS72, NAD27, NAD83, AGD84, KRASO, CLK80, BESSEL, INTERN";

std::string notice(const std::string& program, const std::string& name) {
  return " " + program + ": frame: '" + name + "' is no datum of the table (" + datums +
         "): the WGS84 ellipsoid is used (a = 6378137.0 m, 1/f = 298.257223563, no shift)\n";
}

struct Example {
  std::string program;
  std::string drive;                 // the example's drive file
  std::string frame_line;            // its frame line, replaced by each case
  std::vector<std::string> outputs;  // every file the run writes
};

const Example kord_example{"kord", "kord.drv", " frame: ITRF08\n",
                           {"kord.out", "kord.map", "kord.bas", "kord.net", "kord.def", "kord.str", "kord.gam",
                            "kord.scr", "kord.snx"}};
const Example kelvard_example{"kelvard", "kelvard.drv", " frame: WGS84\n", {"kelvard.out"}};

// An output without the lines that name the frame or the clock of the run.
std::string without_frame_and_clock(const std::string& text) {
  std::string kept;
  for (const std::string& line : testsupport::lines_of(text)) {
    if (line.find("frame: ") != std::string::npos || line.find("running time:") != std::string::npos ||
        line.starts_with("%=SNX"))
      continue;
    kept += line + '\n';
  }
  return kept;
}

struct Outcome {
  RunResult r;
  std::map<std::string, std::string> files;  // without frame and clock lines
};

Outcome run_with_frame(const Example& e, const std::string& frame) {
  ProgramRun run;
  // The example's own files only: an output found after the run is one the
  // run wrote, never one a run of the example left beside them.
  testsupport::copy_example(e.program, run.dir());
  for (const std::string& name : e.outputs)
    if (std::filesystem::exists(run.dir() / name)) throw std::runtime_error(name + " exists before the run");
  std::string drive = run.read_file(e.drive);
  const std::size_t at = drive.find(e.frame_line);
  if (at == std::string::npos) throw std::runtime_error(e.drive + " has no line " + e.frame_line);
  drive.replace(at, e.frame_line.size(), " frame: " + frame + "\n");
  run.write_file(e.drive, drive);
  Outcome o{run.run(e.program, {e.drive}), {}};
  for (const std::string& name : e.outputs)
    if (std::filesystem::exists(run.dir() / name)) o.files[name] = without_frame_and_clock(run.read_file(name));
  return o;
}

struct Case {
  const Example* example;
  std::string frame;  // as written in the drive file
  std::string shown;  // as the notice names it (the first 6 characters); empty: no notice
  bool as_wgs84;      // the outputs those of the run on WGS84
};

TEST(FrameNames, NamesTheTableLacksAreTakenOnWgs84WithALine) {
  const std::vector<Case> cases = {
      {&kord_example, "IGS14", "IGS14", true},
      {&kord_example, "IGb08", "IGb08", true},
      {&kord_example, "ETRF2000", "ETRF20", true},
      {&kord_example, "ITRF08", "ITRF08", true},
      // A datum of the table is no frame name: its own ellipsoid, no line.
      {&kord_example, "BESSEL", "", false},
      {&kelvard_example, "ITRF08", "ITRF08", true},
      {&kelvard_example, "IGS14", "IGS14", true},
      {&kelvard_example, "BESSEL", "", false},
  };
  std::map<std::string, Outcome> wgs84;
  for (const Example* e : {&kord_example, &kelvard_example}) {
    wgs84[e->program] = run_with_frame(*e, "WGS84");
    ASSERT_EQ(wgs84[e->program].r.status, 0) << wgs84[e->program].r.out;
    ASSERT_EQ(wgs84[e->program].files.size(), e->outputs.size());
    EXPECT_EQ(wgs84[e->program].r.out.find("is no datum of the table"), std::string::npos);
  }
  for (const Case& c : cases) {
    const std::string& program = c.example->program;
    SCOPED_TRACE(program + " frame " + c.frame);
    const Outcome o = run_with_frame(*c.example, c.frame);
    EXPECT_EQ(o.r.status, 0) << o.r.out;
    EXPECT_EQ(o.r.out.find("unknown datum name"), std::string::npos) << o.r.out;
    if (c.shown.empty()) {
      EXPECT_EQ(o.r.out.find("is no datum of the table"), std::string::npos) << o.r.out;
    } else {
      EXPECT_NE(o.r.out.find(notice(program, c.shown)), std::string::npos) << o.r.out;
    }
    const Outcome& ref = wgs84[program];
    if (o.files.size() != ref.files.size()) {
      ADD_FAILURE() << o.files.size() << " outputs written, " << ref.files.size() << " on WGS84";
      continue;
    }
    if (c.as_wgs84) {
      for (const auto& [name, text] : ref.files) {
        SCOPED_TRACE(name);
        EXPECT_SAME_TEXT(text, o.files.at(name));
      }
    } else {
      // The comparison sees another ellipsoid: the first output differs.
      EXPECT_NE(o.files.at(c.example->outputs.front()), ref.files.at(c.example->outputs.front()));
    }
  }
}

// The datum arguments of the tools take the table's names only.
TEST(FrameNames, DatumArgumentsStillRefuseUnknownNames) {
  ProgramRun run;
  testsupport::copy_example("nurvik", run.dir());
  const RunResult r = run.run("nurvik", {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1", "FOO99"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" nurvik: the datum (argument 6): unknown datum name 'FOO99'; the datums are: " + datums),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "baselines.txt"));
}

}  // namespace
