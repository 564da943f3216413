// morvel on the corrections example: a position list of type 23 with the
// listed offsets removed, then point-position files of types 41 and 43 with
// the offset, antenna, pole-table, ocean-tide and atmospheric-load
// corrections.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

const std::vector<std::string> files = {
    "corrections.drv", "corr_qob.lst", "param.lst", "sites.lst",   "sites.net", "corr_offset.lst",
    "antenna.lst",     "utpm.tbl",     "leap.tbl",  "oload.blq",   "atm.lst",   "ABCD.atm",
    "pos_2004.t23",    "pp_040715.stacov", "pp_040716.stacov", "vel_040716.stacov"};

std::string fixture(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / "morvel/fixtures/corrections" / name);
}

std::string masked(const std::string& text) {
  std::string out;
  for (const auto& l : testsupport::lines_of(text)) {
    if (l.rfind("  running time: ", 0) == 0) out += "  running time: (masked)\n";
    else if (l.rfind("  operator: ", 0) == 0) out += "  operator: (masked)\n";
    else out += l + "\n";
  }
  return out;
}

// The three numbers of the " d(chi) and sum(chi) = " line that follows the
// named file's "Process sub-file" line.
std::vector<double> chi_of(const std::string& out, const std::string& file) {
  const std::string label = " d(chi) and sum(chi) = ";
  bool seen = false;
  for (const auto& l : testsupport::lines_of(out)) {
    if (l.rfind("    Process sub-file <<< " + file + " ", 0) == 0) seen = true;
    if (seen && l.rfind(label, 0) == 0) {
      std::istringstream is(l.substr(label.size()));
      std::vector<double> v(3);
      is >> v[0] >> v[1] >> v[2];
      return v;
    }
  }
  return {};
}

// The position list comes first, so the state it meets is the apriori one:
// positions from the net file moved by their apriori velocities to 2004.45
// (the list's last epoch), each coordinate with its listed sigma of 0.1 m and
// no correlation. A separate numpy script (WGS84 geodetic to Cartesian, the
// velocities turned from east, north, up) gave those positions; it matches
// the report's apriori values at 2004.5396 to 0.01 mm. Each line's design
// rows are 1 on its site's X, Y, Z (the lines hold X, Y, Z in mm, so the
// residuals are the values less the prior positions, a few cm), and its block
// is built from sigmas 4, 5, 6 mm (EFGH: sigma 1 and 2 x 0.01, sigma 3 x 0.1)
// or 3, 3, 5 mm (MNOP) and the line's correlations. The increment is
// v' (C + H P H')^-1 v over the nine values: EFGH's two lines correlated
// through their shared prior. With EFGH's listed offset (0.004, -0.003,
// 0.010 m, removed component by component) it is 1.479515; without it
// 1.475141.
constexpr double chi_type23 = 1.479515;
constexpr double chi_type23_no_offset = 1.475141;
// The line is printed with three decimals.
constexpr double printed = 6e-4;

// The stored output was read line by line: the position list's epoch (its
// last line) and nine effective values with their chi-square increment (see
// above; also the "subf:" line, code 0: no correction bit acts on the type),
// the two stacov dates at 12 h
// (2004-07-15 and 2004-07-16: 2004 + 196.5/366 and 2004 + 197.5/366), 12 and
// 9 observations (four and three sites), the velocity file read and skipped
// with its count, one message for each site the ocean tide table lacks, and
// an empty warning file (the pole table covers both epochs). The parameter
// table's adjustments are the corrections seen through the filter: ABCD's up
// about -73 mm (the antenna table's 60 mm, its loads of about 6 mm and a pole
// tide of -2.5 mm with the table's pole and -11 mm with the mean pole alone),
// MNOP's up about -94 mm (the antenna's 100 mm), EFGH's east +56 mm (the 61 mm
// its apriori velocity moves it since 2002.5, which the files leave out,
// less the listed 4 mm offset). The position list holds EFGH and MNOP near
// those final positions, so the adjustments stay where the stacov files put
// them.
TEST(MorvelRun, CorrectionsExample) {
  testsupport::ProgramRun run;
  for (const auto& f : files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  const auto r = run.run("morvel", {"corrections.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(fixture("stdout.txt"), r.out);
  EXPECT_SAME_TEXT(fixture("report.txt"), masked(run.read_file("corrections.out")));
  EXPECT_EQ(run.read_file("corrections.warn"), "");
  EXPECT_NE(r.out.find("    Process sub-file <<< pos_2004.t23   1.0000000000000000     \n   2004.4500000000000"),
            std::string::npos);
  const std::vector<double> chi = chi_of(r.out, "pos_2004.t23");
  ASSERT_EQ(chi.size(), 3u);
  EXPECT_NEAR(chi[0], chi_type23, printed);
  EXPECT_NEAR(chi[1], chi_type23, printed);
  EXPECT_NEAR(chi[2], chi_type23 / 9.0, printed);
  EXPECT_NE(run.read_file("corrections.out").find("  subf:   1 pos_2004.t23 1.00   0    9 d,sum(chi):     1.480"),
            std::string::npos);
  EXPECT_NE(r.out.find("    Process sub-file <<< pp_040715.stacov   1.0000000000000000     \n   2004.5368852459017"),
            std::string::npos);
  EXPECT_NE(r.out.find("    Process sub-file <<< pp_040716.stacov   1.0000000000000000     \n   2004.5396174863388"),
            std::string::npos);
}

// The same files with every correction switched off: the observations reach
// the filter as they stand, so the chi-square of each file changes; the
// position list's increment is the one without EFGH's offset.
TEST(MorvelRun, CorrectionsExampleChangesTheFit) {
  testsupport::ProgramRun run;
  for (const auto& f : files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  run.write_file("corr_qob.lst", "4\npos_2004.t23 23 0 1.0 1\npp_040715.stacov 41 0 1.0 1\npp_040716.stacov 41 0 1.0 1\nvel_040716.stacov 43 0 1.0 1\n");
  std::string drv;
  for (const auto& l : testsupport::lines_of(run.read_file("corrections.drv")))
    if (l.find("offset") == std::string::npos && l.find("load") == std::string::npos &&
        l.find("otide") == std::string::npos)
      drv += l + "\n";
  run.write_file("plain.drv", drv);
  const auto r = run.run("morvel", {"plain.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string with = fixture("stdout.txt");
  const std::string label = " d(chi) and sum(chi) = ";
  std::vector<std::string> a, b;
  for (const auto& l : testsupport::lines_of(with))
    if (l.rfind(label, 0) == 0) a.push_back(l);
  for (const auto& l : testsupport::lines_of(r.out))
    if (l.rfind(label, 0) == 0) b.push_back(l);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NE(a[i], b[i]) << i;
  const std::vector<double> chi = chi_of(r.out, "pos_2004.t23");
  ASSERT_EQ(chi.size(), 3u);
  EXPECT_NEAR(chi[0], chi_type23_no_offset, printed);
}

}  // namespace

namespace {

// The antenna file and keyword of the corrections example: blank lines in
// the file are passed over (the run is the example's, line for line); a line
// holding only a site code stops naming the file and the line; correction bit
// 8 (the stacov files' codes 41 and 9) without an "antenna" keyword stops
// with " can not open file: " and a line naming the keyword.
TEST(MorvelRun, CorrectionsExampleAntennaFile) {
  struct Case {
    const char* name;
    bool blank_lines, code_alone, no_keyword;
    std::string last_line;  // empty: the run completes as the example's
  };
  const Case cases[] = {
      {"blank lines", true, false, false, ""},
      {"a site code alone", false, true, false, " error reading antenna.lst at line 3: "},
      {"no antenna keyword", false, false, true, " correction bit 8 (antenna height) is set, but the drive file"},
  };
  for (const Case& c : cases) {
    testsupport::ProgramRun run;
    for (const auto& f : files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
    const auto lines = testsupport::lines_of(run.read_file("antenna.lst"));
    ASSERT_GT(lines.size(), 2u);
    std::string antenna = lines[0] + "\n" + lines[1] + "\n";
    if (c.blank_lines) antenna += "\n   \n";
    if (c.code_alone) antenna += "ABCD\n";
    for (std::size_t i = 2; i < lines.size(); ++i) antenna += lines[i] + "\n";
    if (c.blank_lines) antenna += "\n";
    run.write_file("antenna.lst", antenna);
    if (c.no_keyword) {
      std::string drv;
      for (const auto& l : testsupport::lines_of(run.read_file("corrections.drv")))
        if (l.find("antenna") == std::string::npos) drv += l + "\n";
      run.write_file("corrections.drv", drv);
    }
    const auto r = run.run("morvel", {"corrections.drv"});
    if (c.last_line.empty()) {
      ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out;
      EXPECT_SAME_TEXT(fixture("stdout.txt"), r.out);
      EXPECT_SAME_TEXT(fixture("report.txt"), masked(run.read_file("corrections.out")));
      continue;
    }
    EXPECT_NE(r.status, 0) << c.name;
    const auto out = testsupport::lines_of(r.out);
    ASSERT_GE(out.size(), 2u) << c.name;
    EXPECT_EQ(out.back().substr(0, c.last_line.size()), c.last_line) << c.name << "\n" << r.out;
    if (c.no_keyword) {
      EXPECT_EQ(out[out.size() - 2], "  can not open file: ") << r.out;
      EXPECT_NE(out.back().find("\"antenna\""), std::string::npos) << out.back();
    }
  }
}

// A position list (type 23) is read unweighted: with a weight of 2.0 in the
// qob list its increment stays the one of weight 1 (the independent value
// above), and "Process sub-file" and "subf:" print the weight applied, 1.
TEST(MorvelRun, CorrectionsExampleUnweightedTypePrintsWeightOne) {
  testsupport::ProgramRun run;
  for (const auto& f : files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  std::string list = run.read_file("corr_qob.lst");
  const std::string from = "pos_2004.t23       23   0  1.0  1";
  ASSERT_NE(list.find(from), std::string::npos);
  list.replace(list.find(from), from.size(), "pos_2004.t23       23   0  2.0  1");
  run.write_file("corr_qob.lst", list);
  const auto r = run.run("morvel", {"corrections.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("    Process sub-file <<< pos_2004.t23   1.0000000000000000     \n"), std::string::npos)
      << r.out;
  EXPECT_NE(run.read_file("corrections.out").find("  subf:   1 pos_2004.t23 1.00   0    9 d,sum(chi):     1.480"),
            std::string::npos);
  const std::vector<double> chi = chi_of(r.out, "pos_2004.t23");
  ASSERT_EQ(chi.size(), 3u);
  EXPECT_NEAR(chi[0], chi_type23, printed);
}

}  // namespace
