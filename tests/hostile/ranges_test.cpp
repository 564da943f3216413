// Huge finite numbers: a value whose kind has a physical range (coordinates,
// velocities, offsets, sigmas, covariance elements, weights, epochs) is
// checked where it is read. One small fixture per reader where the cause
// differs, each made from a program's example by one edit: the run stops with
// the file, the line and the value, and writes no NaN or Infinity anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

using Case = hostile::EditCase;

class HugeFiniteValues : public ::testing::TestWithParam<Case> {};

TEST_P(HugeFiniteValues, StopNamingFileLineAndValue) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
  // No output of the run holds a number that is not finite.
  for (const auto& entry : std::filesystem::directory_iterator(pr.dir())) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.ends_with(".gz") || name.ends_with(".glf")) continue;
    const std::string text = pr.read_file(name);
    for (const char* word : {"NaN", "Infinity", " Inf"})
      EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << name;
  }
}

const std::vector<std::string> morvel_args = {"morvel.drv"};
const std::vector<std::string> corrections_args = {"corrections.drv"};
const std::vector<std::string> solutions_args = {"solutions.drv"};
const std::vector<std::string> kord_args = {"kord.drv"};

INSTANTIATE_TEST_SUITE_P(
    Readers, HugeFiniteValues,
    ::testing::Values(
        // morvel: the quasi-observation file (type 33), its value and its
        // covariance.
        Case{"morvel_type33_value", "morvel", "morvel", morvel_args, {"sub1.qob", "-1289481.9823", "1.0e300"},
             {"sub1.qob at line 7", "is not a coordinate or length (m)", "'1e+300'"}},
        Case{"morvel_covariance_element", "morvel", "morvel", morvel_args,
             {"sub1.qob", "2.5000000000000001D-05", "2.5000000000000001D+99"},
             {"sub1.qob at line 10", "an element of covariance row 1", "covariance element"}},
        // The list of files: the weight of a file.
        Case{"morvel_file_weight", "morvel", "morvel", morvel_args,
             {"qob.lst", "sub1.qob    33  0  1.0", "sub1.qob    33  0  1e300"},
             {"qob.lst at line 2", "the weight of sub1.qob", "weight factor"}},
        // The net file: an apriori velocity.
        Case{"morvel_net_velocity", "morvel", "morvel", morvel_args, {"sites.net", "-0.0150", "  1e200"},
             {"sites.net at line 4", "a velocity of ABCD_GPS"}},
        // The parameter list: an apriori value.
        Case{"morvel_parameter_value", "morvel", "morvel", morvel_args,
             {"param.lst", "1990.0  2020.0  0.0  0.1", "1990.0  2020.0  1e300  0.1"},
             {"param.lst at line 2", "the apriori value"}},
        // The jump and offset files of the apriori values.
        Case{"morvel_jump", "morvel", "morvel", morvel_args, {"jump.lst", "0.012", "-1e154"},
             {"jump.lst at line 3", "a jump is not an offset", "'-1e+154'"}},
        Case{"morvel_offset", "morvel", "morvel", morvel_args, {"offset.lst", "0.05", "9.9e307"},
             {"offset.lst at line 3", "an offset"}},
        // The corrections: the antenna file and the offsets of the readers.
        Case{"morvel_antenna_offset", "morvel", "morvel", corrections_args, {"antenna.lst", "0.0500", "  1e20"},
             {"antenna.lst at line 2", "an antenna offset"}},
        Case{"morvel_correction_offset", "morvel", "morvel", corrections_args,
             {"corr_offset.lst", "0.004", "4e300"}, {"corr_offset.lst at line 3", "an offset"}},
        // Position lists (type 23) and point-position files (41, 43).
        Case{"morvel_type23_position", "morvel", "morvel", corrections_args,
             {"pos_2004.t23", "-2496599562.1", "1e300"}, {"pos_2004.t23 at line 5", "a position"}},
        Case{"morvel_type41_value", "morvel", "morvel", corrections_args,
             {"pp_040715.stacov", "-1.289481982343290E+06", "-1.289481982343290E+96"},
             {"pp_040715.stacov at line 2", "the value of STA X"}},
        // SINEX (type 49) and h-files (type 45).
        Case{"morvel_sinex_estimate", "morvel", "morvel", solutions_args,
             {"solution.snx", "-1.28948197830000E+06", "-1.28948197830000E+99"},
             {"SINEX file solution.snx line 7", "the estimate is not a coordinate"}},
        Case{"morvel_sinex_matrix", "morvel", "morvel", solutions_args,
             {"solution.snx", "9.23407332658353E-06", "9.23407332658353E+96"},
             {"SINEX file solution.snx line 16", "a matrix element"}},
        Case{"morvel_hfile_value", "morvel", "morvel", solutions_args,
             {"solution.hfile", "6370.9000759338141506", " 6.3709000759338E+300"},  // the line keeps its width
             {"solution.hfile at line", "a parameter's value"}},
        // kord: its sub-files, net file and side lists.
        Case{"kord_qob_value", "kord", "kord", kord_args, {"sub1.qob", "-1289481.9823", "1.0e300"},
             {"sub1.qob at line 7", "is not a coordinate or length (m)"}},
        Case{"kord_net_velocity", "kord", "kord", kord_args, {"sites.net", "-0.0150", "  1e200"},
             {"sites.net at line 4", "a velocity of ABCD_GPS"}},
        Case{"kord_offset", "kord", "kord", kord_args, {"offset.lst", "all_site 0.005", "all_site 1e300"},
             {"offset.lst at line 2", "the offset"}},
        Case{"kord_quake_jump", "kord", "kord", kord_args, {"quake.lst", "0.003 -0.01 1", "0.003 -1e154 1"},
             {"quake.lst at line 3", "a jump"}},
        Case{"kord_phase_center", "kord", "kord", kord_args, {"phase.lst", "0.0 0.0 0.0 0.01", "9.9e307 0.0 0.0 0.01"},
             {"phase.lst at line 3", "a phase-centre offset"}}),
    hostile::case_name);

// A weight at its bound is no fault: the run ends normally and its outputs
// hold finite numbers only.
TEST(HugeFiniteValues, WeightAtItsBoundRunsToTheEnd) {
  testsupport::ProgramRun pr;
  hostile::prepare(pr, "morvel", {}, {"qob.lst", "sub1.qob    33  0  1.0", "sub1.qob    33  0  1e10"});
  const testsupport::RunResult r = pr.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(pr.read_file("morvel.snx").find("SOLUTION/ESTIMATE"), std::string::npos);
  for (const char* name : {"morvel.out", "morvel.map", "morvel.snx", "morvel.str", "morvel.gam"}) {
    const std::string text = pr.read_file(name);
    for (const char* word : {"NaN", "Infinity", " Inf"}) EXPECT_EQ(text.find(word), std::string::npos) << name;
  }
}

// The global file is binary: its first solution value (X of ABCD_GPS, the
// one double of the file near -1.2895e6 m) becomes 1e300.
TEST(HugeFiniteValues, GlobalFileSolutionValue) {
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, "morvel");
  std::string glf = pr.read_file("solution.glf");
  std::size_t found = 0, at = 0;
  for (std::size_t o = 0; o + sizeof(double) <= glf.size(); ++o) {
    double v = 0.0;
    std::memcpy(&v, glf.data() + o, sizeof v);
    if (v > -1.2896e6 && v < -1.2894e6) {
      ++found;
      at = o;
    }
  }
  ASSERT_EQ(found, 1u);
  const double huge = 1e300;
  std::memcpy(glf.data() + at, &huge, sizeof huge);
  pr.write_file("solution.glf", glf);
  const testsupport::RunResult r = pr.run("morvel", {"solutions.drv"});
  EXPECT_GT(r.status, 0) << r.out;
  for (const char* part : {"global file solution.glf", "the solution value of parameter 1", "1e+300"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

}  // namespace
