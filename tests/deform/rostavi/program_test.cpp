// rostavi run end to end: the format 2 run with a net file against numpy's
// numbers, the robust run, the usage text and the early stops.
#include <gtest/gtest.h>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Relative to the test directory: copy_in takes it as it stands, while the expected file below is
// reached by joining it to test_dir().
const std::string fx = "deform/rostavi/fixtures/";

// Call this before a run, because the tests pass bare file names as arguments. net.apr is copied
// even for runs that give "-" for the net file.
void setup(ProgramRun& r) {
  for (const char* f : {"net.apr", "vel1.map", "vel2.map", "plates.lst"}) r.copy_in(fx + f);
}

TEST(RostaviProgram, FullCovarianceRunWithNetFile) {
  ProgramRun r;
  setup(r);
  // The arguments are positional: velocity file, output file, net file, plate file, format, and
  // optionally "robust".
  const auto res = r.run("rostavi", {"vel2.map", "rostavi.out", "net.apr", "plates.lst", "2"});
  ASSERT_EQ(res.status, 0) << res.out;
  // The whole output file is compared here; the checks after it look at the console text, which is
  // kept apart in res.out.
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / fx / "rostavi_f2.expected"), r.read_file("rostavi.out"));
  // XTRA_GPS has a row in vel2.map but no entry in net.apr, so it is reported and left out of the
  // 11 sites counted below.
  EXPECT_NE(res.out.find(" RD_MODEF2 name mismatch:XTRA_GPS"), std::string::npos);
  EXPECT_NE(res.out.find(" Total sites =           11   total plates =            2"), std::string::npos) << res.out;
}

TEST(RostaviProgram, RobustSectionsFollowTheLeastSquaresOnes) {
  ProgramRun r;
  setup(r);
  // A net-file argument of one character: no net file.
  const auto res = r.run("rostavi", {"vel1.map", "r.out", "-", "plates.lst", "1", "robust"});
  ASSERT_EQ(res.status, 0) << res.out;
  const std::string out = r.read_file("r.out");
  const std::size_t ls = out.find(" ====== Method: least squares ======");
  const std::size_t rob = out.find(" ====== Method: robust fit ======");
  ASSERT_NE(ls, std::string::npos);
  ASSERT_NE(rob, std::string::npos);
  // The slices below use rob - ls as a length, which would wrap around as an unsigned number if
  // the sections came in the other order.
  EXPECT_LT(ls, rob);
  EXPECT_NE(out.find("  robust fit solution:     chi2 =      373.633  nrms =   5.1660  rej =   2"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  network file: -\n"), std::string::npos);
  // Each section: two plates and one relative pole.
  for (std::size_t from : {ls, rob}) {
    // The first slice stops where the robust section begins and the second runs to the end of the
    // file, so a line printed in one section cannot satisfy the check for the other.
    const std::string part = out.substr(from, (from == ls ? rob : out.size()) - from);
    EXPECT_NE(part.find(" Plate:  NAM     site:    6"), std::string::npos);
    EXPECT_NE(part.find(" Plate:  PAC     site:    5"), std::string::npos);
    EXPECT_NE(part.find(" Plate PAC relative to plate NAM"), std::string::npos);
  }

  // Without a sixth argument there is no robust section.
  const auto plain = r.run("rostavi", {"vel1.map", "p.out", "-", "plates.lst", "1"});
  ASSERT_EQ(plain.status, 0);
  // The lower-case word occurs in both the section heading and the solution line, so its absence
  // rules out either one.
  EXPECT_EQ(r.read_file("p.out").find("robust"), std::string::npos);
}

TEST(RostaviProgram, PlateWithoutSitesHasAnUndefinedPole) {
  // The second plate lists only sites without a velocity: the run goes on,
  // the first plate keeps its pole, and no pole of the empty plate is printed.
  ProgramRun r;
  setup(r);
  // The header count of PAC is 2, yet neither name matches a velocity, so the expected output says
  // 0 sites. NAMERICA also shows that a plate name is printed by its first three letters.
  r.write_file("empty.lst", "2\nNAMERICA 3\nS01_GPS\nS02_GPS\nS03_GPS\nPAC 2\nQ01_GPS\nQ02_GPS\n");
  // Both argument lists write o.out, so the output has to be read inside the loop before the next
  // run replaces it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"vel2.map", "o.out", "net.apr", "empty.lst", "2"},
        std::vector<std::string>{"vel2.map", "o.out", "net.apr", "empty.lst", "2", "robust"}}) {
    const auto res = r.run("rostavi", args);
    ASSERT_EQ(res.status, 0) << res.out;
    const std::string out = r.read_file("o.out");
    EXPECT_EQ(out.find("NaN"), std::string::npos) << out;
    // A Fortran-style fixed-width field is filled with asterisks when its number does not fit, so
    // this catches a huge value that is not NaN.
    EXPECT_EQ(out.find("*"), std::string::npos) << out;
    // Heading and following line are matched as one string, which ties the pole line to NAM and
    // not to some other plate.
    EXPECT_NE(out.find(" Plate:  NAM     site:    3\n    Pole(xyz)(nano/yr):"), std::string::npos) << out;
    EXPECT_NE(out.find(" Plate:  PAC     site:    0\n    plate PAC has no site: its pole is undefined\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Plate PAC relative to plate NAM\n    plate PAC has no site: the relative pole is undefined\n"),
              std::string::npos)
        << out;
  }
}

TEST(RostaviProgram, ZeroRotationHasAnUndefinedPole) {
  // Every velocity zero: the rotation vectors are exactly zero and no pole
  // position exists; the file says so in place of NaN.
  ProgramRun r;
  setup(r);
  std::string rows;
  // Three sites of each plate in plates.lst, S names for NAM and P names for PAC, so both plates
  // have sites and only the zero velocities leave the poles undefined.
  const char* sites[] = {"S01_GPS", "S02_GPS", "S03_GPS", "P01_GPS", "P02_GPS", "P03_GPS"};
  // The positions step from 240, 30 at k = 0 to 255, 40 at k = 5, and the sigmas stay at 0.5 and
  // 0.6, so the fit has distinct sites and nonzero variances to work with.
  for (int k = 0; k < 6; ++k)
    rows += "  " + std::to_string(240 + 3 * k) + ".0000  " + std::to_string(30 + 2 * k) +
            ".0000    0.000    0.000    0.500    0.600  0.1000    0.500    1.000  0.0000  0.0000  " + sites[k] + "\n";
  r.write_file("zero.map", rows);
  const auto res = r.run("rostavi", {"zero.map", "o.out", "-", "plates.lst", "1"});
  ASSERT_EQ(res.status, 0) << res.out;
  const std::string out = r.read_file("o.out");
  EXPECT_EQ(out.find("NaN"), std::string::npos) << out;
  // two absolute poles and one relative pole
  std::size_t count = 0;
  for (std::size_t at = out.find("    zero rotation rate: the pole is undefined\n"); at != std::string::npos;
       at = out.find("    zero rotation rate: the pole is undefined\n", at + 1))
    ++count;
  EXPECT_EQ(count, 3u) << out;
  // The site lines are still written when the pole is undefined, with zeros as their values.
  EXPECT_NE(out.find("    S01_GPS       0.00      0.00"), std::string::npos) << out;
}

TEST(RostaviProgram, Usage) {
  ProgramRun r;
  // None, two and three arguments all fall short of the five that the usage line names.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"vel.map", "out"}, {"vel.map", "out", "net.apr"}}) {
    const auto res = r.run("rostavi", args);
    EXPECT_EQ(res.status, 1);  // usage: a required argument is missing
    EXPECT_NE(res.out.find(" Runstring: rostavi <infile> <outfile> <netfile> <plate file> <format>\n"),
              std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find("  format: 1=KORD/TARMO format (map file)\n"), std::string::npos);
    EXPECT_NE(res.out.find("          2=KORD map format (full C map file)\n"), std::string::npos);
    EXPECT_NE(res.out.find("          3=stacov format\n"), std::string::npos);
  }
}

TEST(RostaviProgram, EarlyStopsSayWhy) {
  const std::string one_row =
      "  242.3000  34.1000  -11.483  -12.046    0.531    0.408 -0.1214    0.500    1.062  0.0000  0.0000  S01_GPS\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file, text;  // an extra file of the case
    const char* message;
  };
  // Most cases change one argument of a run that otherwise works. In few.lst two names are listed
  // but NONE matches no velocity, hence "1 sites". The zero-variance map has two rows so that the
  // stop for a single velocity site does not come first.
  const Case cases[] = {
      {"no velocity file", {"none.map", "o.out", "-", "plates.lst", "1"}, "", "", "Open file error in ROSTAVI"},
      {"no net file", {"vel1.map", "o.out", "none.apr", "plates.lst", "1"}, "", "", "Open file error in ROSTAVI"},
      {"no plate file", {"vel1.map", "o.out", "-", "none.lst", "1"}, "", "", "Open file error in ROSTAVI"},
      {"output on an input", {"vel1.map", "plates.lst", "-", "plates.lst", "1"}, "", "", "would overwrite"},
      {"stacov format", {"vel1.map", "o.out", "-", "plates.lst", "3"}, "", "", " Not finished yet!"},
      {"one velocity site", {"one.map", "o.out", "-", "plates.lst", "1"}, "one.map", one_row,
       "1 velocity sites in one.map"},
      {"no plate", {"vel1.map", "o.out", "-", "zero.lst", "1"}, "zero.lst", "0\n", "no plate in zero.lst"},
      {"one listed site", {"vel1.map", "o.out", "-", "few.lst", "1"}, "few.lst", "1\nPAC 2\nP01_GPS\nNONE\n",
       "1 sites of few.lst found"},
      {"net file of two sites", {"vel1.map", "o.out", "two.apr", "plates.lst", "1"}, "two.apr",
       " AAAA_GPS              N34 30  0.00000 W118 30  0.00000    100.0000\n"
       " BBBB_GPS              S12 15  0.00000 E 10  0  0.00000      5.0000\n",
       "in GETSIT 1"},
      {"zero variance", {"zero.map", "o.out", "-", "plates.lst", "1"}, "zero.map",
       "  242.3000  34.1000  -11.483  -12.046    0.000    0.000  0.0000    0.500    1.062  0.0000  0.0000  S01_GPS\n"
       "  240.6000  33.2000  -45.272   25.840    0.486    0.649  0.1197    0.500    0.973  0.0000  0.0000  P01_GPS\n",
       " Error at fit_plate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each case keeps the files and output of one case out of the next.
    ProgramRun r;
    setup(r);
    // An empty file name means the case needs only the fixtures.
    if (!c.file.empty()) r.write_file(c.file, c.text);
    const auto res = r.run("rostavi", c.args);
    // Any nonzero status will do here, whereas the usage test requires exactly 1.
    EXPECT_NE(res.status, 0);
    EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
  }
}

}  // namespace
