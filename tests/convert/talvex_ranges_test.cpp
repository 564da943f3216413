// Huge finite numbers in talvex's inputs: every value with a physical kind
// (coordinates, velocities, sigmas, covariance and normal-equation elements,
// epochs, shifts, weights) is checked where it is read. Each fixture is one
// of talvex's examples with one value made huge (text files edited, binary
// files given a double in place of one they hold): the run stops non-zero,
// its message names the file, the line (or the record or block and the byte)
// and the value, and no file of the run is left behind, finished or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs talvex on the prepared directory: it must stop with a message holding
// every part, and leave the directory as it was (no output, no temporary).
void expect_refused(testsupport::ProgramRun& pr, const std::string& drive, const std::vector<std::string>& parts) {
  const std::set<std::string> before = files_in(pr.dir());
  const testsupport::RunResult r = pr.run("talvex", {drive});
  EXPECT_GT(r.status, 0) << "a crash or a run that went on\n" << r.out << r.err;
  for (const std::string& part : parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  for (const char* word : {"runtime error", "Sanitizer"}) EXPECT_EQ(r.err.find(word), std::string::npos) << r.err;
  EXPECT_EQ(files_in(pr.dir()), before) << r.out;
}

// ------------------------------------------------------------ text inputs

struct TextCase {
  std::string name;
  std::string drive;  // a drive file of examples/talvex
  hostile::Edit edit;
  std::vector<std::string> expect;
};

std::string text_case_name(const ::testing::TestParamInfo<TextCase>& i) { return i.param.name; }

class TalvexTextRanges : public ::testing::TestWithParam<TextCase> {};

TEST_P(TalvexTextRanges, StopNamingFileLineAndValue) {
  const TextCase& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::prepare(pr, "talvex", {}, c.edit);
  expect_refused(pr, c.drive, c.expect);
}

// The SINEX matrix written as standard deviations and correlations: its
// header and first two lines.
const std::string cova_head =
    "L COVA\n*PARA1 PARA2 ____PARA2+0__________ ____PARA2+1__________ ____PARA2+2__________\n"
    "     1     1  2.51101061922605E-05\n     2     1  6.24429995672322E-06";
std::string corr_head(const std::string& sigma, const std::string& corr) {
  return "L CORR\n*PARA1 PARA2 ____PARA2+0__________ ____PARA2+1__________ ____PARA2+2__________\n"
         "     1     1  " + sigma + "\n     2     1  " + corr;
}

INSTANTIATE_TEST_SUITE_P(
    Readers, TalvexTextRanges,
    ::testing::Values(
        // SINEX: an estimate, its sigma, a covariance element, and the two
        // kinds of a correlation matrix (a standard deviation on the
        // diagonal, a correlation off it).
        TextCase{"sinex_estimate", "talvex.drv", {"sample.snx", "-2.34123456780000E+06", "-2.34123456780000E+99"},
                 {"SINEX file sample.snx line 18", "the STAX value is not a coordinate", "-2.3412345678e+99"}},
        TextCase{"sinex_velocity", "talvex.drv",
                 {"sample.snx", "     4 XPO    ----  A    1 05:100:43200 mas  2  1.20500000000000E+02",
                  "     4 VELX   ABCD  A    1 05:100:43200 m/y  2  1.20500000000000E+06"},
                 {"SINEX file sample.snx line 21", "the VELX value is not a velocity", "1205000"}},
        TextCase{"sinex_sigma", "talvex.drv", {"sample.snx", "2.00000E-03", "2.00000E+99"},
                 {"SINEX file sample.snx line 18", "the STAX sigma is not a sigma", "2e+99"}},
        TextCase{"sinex_apriori", "talvex.drv", {"sample.snx", "-2.34123457780000E+06", "-2.34123457780000E+99"},
                 {"SINEX file sample.snx line 38", "the STAX value is not a coordinate", "-2.3412345778e+99"}},
        TextCase{"sinex_covariance", "talvex.drv", {"sample.snx", "6.24429995672322E-06", "6.24429995672322E+96"},
                 {"SINEX file sample.snx line 59", "the element 2, 1 is not a covariance element",
                  "6.24429995672322e+96"}},
        TextCase{"sinex_corr_sigma", "talvex.drv",
                 {"sample.snx", cova_head, corr_head("2.51101061922605E+99", "6.24429995672322E-01")},
                 {"SINEX file sample.snx line 58", "the element 1, 1 is not a sigma", "2.51101061922605e+99"}},
        TextCase{"sinex_corr_correlation", "talvex.drv",
                 {"sample.snx", cova_head, corr_head("2.51101061922605E-03", "6.24429995672322E+04")},
                 {"SINEX file sample.snx line 59", "the element 2, 1 is not a correlation", "62442.9995672322"}},
        // The quasi-observation file rewritten (type 35): a position, a
        // velocity and a covariance element.
        TextCase{"kord_position", "kord.drv", {"sample35.qob", "1111111.1000000", "1.111111100E+99"},
                 {"sample35.qob at line 6", "value 1 of PQRS_GPS is not a coordinate", "'1.1111111e+99'"}},
        TextCase{"kord_velocity", "kord.drv", {"sample35.qob", " -0.01230", "-1.23E+99"},
                 {"sample35.qob at line 6", "value 4 of PQRS_GPS is not a velocity", "'-1.23e+99'"}},
        TextCase{"kord_covariance", "kord.drv", {"sample35.qob", "2.3017950793282200D-05", "2.3017950793282200D+99"},
                 {"sample35.qob at line 8", "element 1 of covariance row 1 is not a covariance element",
                  "'2.30179507932822e+99'"}},
        // The h-file: a parameter value, a covariance element, the epoch.
        TextCase{"hfile_radius", "gamit.drv", {"sample.hfile", "6371.1000000000003638", "6.371100000000000E+99"},
                 {"sample.hfile at line 21", "a value of parameter 3 is not a coordinate", "'6.3711e+99'"}},
        TextCase{"hfile_covariance", "gamit.drv", {"sample.hfile", "2.188410687856450E-07", "2.188410687856450E+99"},
                 {"sample.hfile at line 41", "element 1 of covariance row 1 is not a covariance element",
                  "'2.18841068785645e+99'"}},
        TextCase{"hfile_epoch_seconds", "gamit.drv", {"sample.hfile", "12  0  1.5000", "12  0  1.5e300"},
                 {"sample.hfile at line 15", "the epoch (a decimal year)"}},
        TextCase{"hfile_epoch_year", "gamit.drv", {"sample.hfile", " ICs:  2005", " ICs:  2147483647"},
                 {"sample.hfile at line 15", "the year of the epoch", "'2147483647'"}},
        // The Bernese coordinate and covariance files.
        TextCase{"bern_coordinate", "bern.drv", {"sample.CRD", "-2000000.1234", "-2.000000E+99"},
                 {"sample.CRD at line 7", "a coordinate of AAAA 12345M001 is not a coordinate", "'-2e+99'"}},
        TextCase{"bern_rms", "bern.drv", {"sample.COV", "  0.0015", "  1.E300"},
                 {"sample.COV at line 17", "the RMS of unit weight is not a sigma", "'1e+300'"}},
        TextCase{"bern_cofactor", "bern.drv", {"sample.COV", "0.1418970562D+01", "0.1418970562D+99"},
                 {"sample.COV at line 20", "the cofactor 1, 1 is not a covariance element", "'1.418970562e+98'"}},
        // The text form of the normal equations: a station coordinate, a
        // campaign epoch, a right-hand side and a matrix element.
        TextCase{"neq_text_station", "neq.drv", {"sample.NQT", "-3950000.1234", "-3.95000E+99"},
                 {"sample.NQT at line 28", "a coordinate of ABCD is not a coordinate", "'-3.95e+99'"}},
        TextCase{"neq_text_epoch", "neq.drv", {"sample.NQT", "53100.2500 53101.7500", "53100.2500 1.0e300"},
                 {"sample.NQT at line 40", "an epoch of a campaign (modified Julian date 1e+300) is not an epoch"}},
        TextCase{"neq_text_rhs", "neq.drv", {"sample.NQT", "-7.78838633087644094e+00", "-7.78838633087644094e+40"},
                 {"sample.NQT at line 44", "the right-hand side of parameter 1 is not a normal-equation element",
                  "'-7.78838633087644e+40'"}},
        TextCase{"neq_text_matrix", "neq.drv", {"sample.NQT", "1.31107571778720798e+05", "1.31107571778720798e+35"},
                 {"sample.NQT at line 45", "the normal-matrix element 1, 1 is not a normal-equation element",
                  "'1.31107571778721e+35'"}},
        // The side lists and the drive file: a rename shift, a
        // deconstraint sigma and apriori coordinate, the scaling factor.
        TextCase{"rename_shift", "talvex.drv", {"rename.lst", "EFGX_GPS 0.0 0.0 0.0", "EFGX_GPS 0.0 9.9e307 0.0"},
                 {"rename.lst at line 2", "a shift of EFGH_GPS is not an offset", "'9.9e+307'"}},
        TextCase{"decon_sigma", "talvex.drv", {"decon.lst", "10.0 10.0 10.0", "10.0 1e300 10.0"},
                 {"decon.lst at line 2", "a sigma of ABCD_GPS is not a sigma", "'1e+300'"}},
        TextCase{"decon_apriori", "kord.drv", {"decon_kord.lst", "-4444444.4", "-4.4e200"},
                 {"decon_kord.lst at line 2", "an apriori coordinate of PQRS_GPS is not a coordinate", "'-4.4e+200'"}},
        TextCase{"scaling", "bern.drv", {"bern.drv", " scaling: 2.0", " scaling: 1e300"},
                 {"bern.drv at line 6", "the scaling factor is not a weight factor", "'1e+300'"}}),
    text_case_name);

// ------------------------------------------------------------ binary inputs

// The first double of the file whose value lies within (lo, hi), at any byte
// offset; it must be there.
std::size_t find_double(const std::string& bytes, double lo, double hi) {
  for (std::size_t o = 0; o + sizeof(double) <= bytes.size(); ++o) {
    double v = 0.0;
    std::memcpy(&v, bytes.data() + o, sizeof v);
    if (v > lo && v < hi) return o;
  }
  ADD_FAILURE() << "no double between " << lo << " and " << hi;
  return 0;
}

// The record (from 1) and the byte within it (from 1) of file offset `at` of
// a file of sequential records framed by 4-byte lengths before and after.
std::string framed_place(const std::string& bytes, std::size_t at) {
  std::size_t o = 0;
  for (int record = 1; o + 4 <= bytes.size(); ++record) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + o, 4);
    if (at >= o + 4 && at < o + 4 + static_cast<std::size_t>(n))
      return "record " + std::to_string(record) + ", byte " + std::to_string(at - o - 4 + 1);
    o += 8 + static_cast<std::size_t>(n);
  }
  ADD_FAILURE() << "offset " << at << " lies in no record";
  return {};
}

struct BinaryCase {
  std::string name;
  std::string drive;
  std::string file;
  double lo, hi;      // the value replaced lies between these
  double huge;        // what it becomes
  std::string place;  // "" for the place framed_place gives; "glf" for the 512-byte records of a global file
  std::vector<std::string> expect;
};

std::string binary_case_name(const ::testing::TestParamInfo<BinaryCase>& i) { return i.param.name; }

class TalvexBinaryRanges : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(TalvexBinaryRanges, StopNamingFilePlaceAndValue) {
  const BinaryCase& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, "talvex");
  std::string bytes = pr.read_file(c.file);
  const std::size_t at = find_double(bytes, c.lo, c.hi);
  std::memcpy(bytes.data() + at, &c.huge, sizeof c.huge);
  pr.write_file(c.file, bytes);
  std::vector<std::string> parts = c.expect;
  parts.push_back(" error reading " + c.file + " at ");
  if (c.place == "glf")
    parts.push_back("record " + std::to_string(at / 512 + 1) + ", byte " + std::to_string(at % 512 + 1));
  else if (c.place.empty())
    parts.push_back(framed_place(bytes, at));
  else
    parts.push_back(c.place);
  expect_refused(pr, c.drive, parts);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, TalvexBinaryRanges,
    ::testing::Values(
        // The global file: an apriori position, the X of a site in the
        // solution, a covariance element (its first, kept), the epoch.
        BinaryCase{"glf_apriori", "glf.drv", "sample.glf", -2000000.7, -2000000.5, 1e300, "glf",
                   {"apriori value 1", "is not a coordinate", ": 1e+300"}},
        BinaryCase{"glf_solution", "glf.drv", "sample.glf", -2000000.2, -2000000.1, -9.9e307, "glf",
                   {"the solution value of parameter", "is not a coordinate", ": -9.9e+307"}},
        BinaryCase{"glf_covariance", "glf.drv", "sample.glf", 1.74495e-05, 1.74496e-05, 1e300, "glf",
                   {"the covariance element 1, 1 is not a covariance element", ": 1e+300"}},
        BinaryCase{"glf_epoch", "glf.drv", "sample.glf", 2453470.7, 2453470.8, 1e300, "glf",
                   {"the epoch (Julian date 1e+300) is not an epoch"}},
        // The binary form of the normal equations: a station coordinate, a
        // matrix element, the epoch of the last campaign.
        BinaryCase{"neq_binary_station", "neq.drv", "sample.NQB", -3950000.2, -3950000.1, 1e300, "",
                   {"a coordinate of ABCD is not a coordinate", ": 1e+300"}},
        BinaryCase{"neq_binary_matrix", "neq.drv", "sample.NQB", 131107.5, 131107.6, -1e200, "",
                   {"the normal-matrix element 1, 1 is not a normal-equation element", ": -1e+200"}},
        BinaryCase{"neq_binary_epoch", "neq.drv", "sample.NQB", 53101.7, 53101.8, 1e300, "",
                   {"the second epoch of a campaign (modified Julian date 1e+300) is not an epoch"}},
        // The NQ0 file: the first station's start time, an apriori value, the
        // third element of its matrix (upper triangle by columns: 2, 2).
        BinaryCase{"nq0_time", "nq0.drv", "sample.NQ0", 53999.9, 54000.1, 1e300, "byte ",
                   {"a time of station", "(modified Julian date 1e+300) is not an epoch", "block "}},
        BinaryCase{"nq0_apriori", "nq0.drv", "sample.NQ0", -3950000.6, -3950000.4, 1e300, "byte ",
                   {"the apriori value of parameter 1 is not a coordinate", ": 1e+300", "block "}},
        BinaryCase{"nq0_matrix", "nq0.drv", "sample.NQ0", 905.3167, 905.3168, 2e31, "byte 1",
                   {"the normal-matrix element 2, 2 is not a normal-equation element", ": 2e+31", "block "}}),
    binary_case_name);

}  // namespace
