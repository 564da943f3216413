// sarnet run end to end on small fixtures.
//
// fixtures/series5.txt (and its gzip copy) holds v = v0 + L (x, y) at four
// sites of fixtures/net.apr, x and y east and north of the node (34.5, 242.0)
// from GeographicLib, with L11 = 0.2, L12 = 0.3, L21 = -0.1, L22 = -0.2
// mm/yr/km at epoch 2004.0 and twice that at 2004.5. The fit is exact, so
// by hand: eps1, eps2 = +-sqrt(0.2^2 + 0.1^2) = +-0.2236 (1e-6/yr), the
// clockwise spin (L12 - L21)/2 = 0.2, the least-extension azimuth
// atan(0.2 / -0.4)/2 = -13.2825 degrees, gamma1 = 0.4, gamma2 = 0.2.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::lines_of;

// The names here must match the files setup() puts in the run directory. The minimum of 3 sites is
// inclusive: f1.map has just three rows that match the net file, so a minimum of 4 would leave its
// grid cell without a record. The text must end in a newline because a later test appends keyword
// lines to it.
const char* kDrive =
    " infile:    list.txt\n"
    " netfil:    net.apr\n"
    " net_style: 1\n"
    " option:    grid.opt\n"
    " mini_site: 3\n";

// The leading 4 selects the grid mode. The next line describes a single node at longitude 242.0,
// latitude 34.5, with a search radius of 200 that takes in all four sites. The second 4 is the
// number of site names, which continue over two lines.
const char* kGridOption =
    "4\n"
    "1 1 242.0 1.0 34.5 1.0 200.0\n"
    "4\n"
    "AAAA BBBB\n"
    "CCCC EEEE\n";

// Only the list differs between callers. A test that needs another driver or option file writes it
// after this call, since setup() would replace one written before.
void setup(testsupport::ProgramRun& run, const std::string& list) {
  run.copy_in("deform/sarnet/fixtures/net.apr");
  run.copy_in("deform/sarnet/fixtures/series5.txt");
  run.copy_in("deform/sarnet/fixtures/series5.txt.gz");
  run.copy_in("deform/sarnet/fixtures/f1.map");
  run.write_file("sarnet.drv", kDrive);
  run.write_file("grid.opt", kGridOption);
  run.write_file("list.txt", list);
}

// Drops blank lines and the '*' title lines, so the size of the result is the number of estimates
// written.
std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(text))
    if (!l.empty() && l[0] != '*') out.push_back(l);
  return out;
}

// Looks only at the top level of the run directory. An empty result after a run means that no
// temporary file was left behind.
std::vector<std::string> temp_files(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("temp.anals")) out.push_back(e.path().filename().string());
  return out;
}

TEST(SarnetProgram, CompressedSeriesThenAnotherRecordBothProcessed) {
  testsupport::ProgramRun run;
  setup(run,
        "3\n"
        "* a comment counts as one of the records\n"
        "series5.txt.gz 5 s5.str s5.gam\n"
        "f1.map 1 f1.str f1.gam\n");
  const testsupport::RunResult r = run.run("sarnet", {"sarnet.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(temp_files(run.dir()).empty());

  const std::string str = run.read_file("s5.str");
  const std::vector<std::string> rec = records(str);
  ASSERT_EQ(rec.size(), 2u) << str;
  // value columns (sigmas are checked against numpy in strain_test.cpp)
  const std::vector<std::vector<std::string>> want = {
      {"  242.0000", "   34.5000", "  2.24E-07", " -2.24E-07", "  2.00E-07", "  -13.2825", " 2004.0000"},
      {"  242.0000", "   34.5000", "  4.47E-07", " -4.47E-07", "  4.00E-07", "  -13.2825", " 2004.5000"}};
  // Fields are 10 characters wide. The starts left out, 30, 50, 70 and 90, are the sigma columns.
  const std::size_t at[7] = {0, 10, 20, 40, 60, 80, 100};
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t c = 0; c < 7; ++c) EXPECT_EQ(rec[k].substr(at[c], 10), want[k][c]) << k << " " << c;
  // The epoch field ends at column 109, so the label starts at 110 with its separating blank.
  EXPECT_EQ(rec[0].substr(110), " AAAA-BBBB-CCCC-EEEE");
  const std::vector<std::string> head = lines_of(str);
  EXPECT_EQ(head[0], "* Strain  rate estimated in grid");
  EXPECT_EQ(head[1],
            "*      LON       LAT      EPS1   EPS1SIG      EPS2   EPS2SIG   CW-SPIN   SPINSIG     THETA  THETASIG     "
            "EPOCH  TRIANGLE");
  EXPECT_EQ(head[2],
            "*    (deg)     (deg)    (1/yr)    (1/yr)    (1/yr)    (1/yr)    (1/yr)    (1/yr)     (deg)     (deg)    "
            "(year)   corners");

  const std::vector<std::string> gam = records(run.read_file("s5.gam"));
  ASSERT_EQ(gam.size(), 2u);
  // Longitude takes 9 characters here, not 10 as in the strain file, so the value columns checked
  // below start at 19 and 39.
  EXPECT_EQ(gam[0].substr(0, 20), " 242.0000   34.5000 ");
  // Shear is in 1e-6/yr, while the strain file is in 1/yr. From L, gamma1 = L11 - L22 = 0.2 + 0.2
  // = 0.4 and gamma2 = L12 + L21 = 0.3 - 0.1 = 0.2.
  EXPECT_EQ(gam[0].substr(19, 10), "  4.00E-01");
  EXPECT_EQ(gam[0].substr(39, 10), "  2.00E-01");
  // Total shear is sqrt(0.4^2 + 0.2^2) = 0.447, which equals eps1 - eps2 = 2 * 0.2236.
  EXPECT_EQ(gam[0].substr(70, 10), "  4.47E-01");

  // the second record of the list ran too (three of its rows match)
  const std::vector<std::string> f1 = records(run.read_file("f1.str"));
  ASSERT_EQ(f1.size(), 1u);
  EXPECT_NE(f1[0].find("2000.0000 AAAA-BBBB-CCCC"), std::string::npos) << f1[0];
  EXPECT_NE(r.out.find(" RD_MODEF1 name mismatch:XXXX_GPS"), std::string::npos);
}

TEST(SarnetProgram, SeparateFlagWritesOneFilePairPerEpoch) {
  testsupport::ProgramRun run;
  // The trailing 2 asks for separate files; the output names then serve as stems, completed by "_"
  // and the epoch.
  setup(run, "1\nseries5.txt 5 out.str out.gam 2\n");
  const testsupport::RunResult r = run.run("sarnet", {"sarnet.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "out.str"));
  for (const char* ep : {"2004.0000", "2004.5000"}) {
    const std::vector<std::string> s = records(run.read_file(std::string("out.str_") + ep));
    ASSERT_EQ(s.size(), 1u) << ep;
    // The epoch field starts at 100 with a blank, so its nine digits and point from 101 on must
    // equal the file name's suffix.
    EXPECT_EQ(s[0].substr(101, 9), ep);
    EXPECT_EQ(records(run.read_file(std::string("out.gam_") + ep)).size(), 1u);
  }
}

TEST(SarnetProgram, RecordsThatCannotRunAreRefusedByName) {
  struct Case {
    std::string drive, list, message;
  };
  // Leaves out the net file, which format 5 needs for its site positions.
  const std::string no_net = " infile: list.txt\n option: grid.opt\n";
  // The record number in a message counts comment lines: in the second case '*' is record 1 and
  // the series is record 2.
  const std::vector<Case> cases = {
      {kDrive, "1\nseries5.txt 8 a.str a.gam\n",
       " Velocity format 8 is not one of 1 to 7: record 1 of list.txt (series5.txt)"},
      {no_net, "2\n*\nseries5.txt 5 b.str b.gam\n",
       " Velocity format 5 takes its site positions from a net file, and none is in use: record 2 of list.txt "
       "(series5.txt)"},
      {kDrive, "1\nseries5.txt 5 net.apr b.gam\n", " the strain file of record 1 of list.txt (net.apr) is the same file as the net file (net.apr)"},
      {kDrive, "0\n", " Please provide sub-file number"},
  };
  for (const Case& c : cases) {
    testsupport::ProgramRun run;
    setup(run, c.list);
    // Replaces the driver that setup() wrote, so each case runs with its own.
    run.write_file("sarnet.drv", c.drive);
    const testsupport::RunResult r = run.run("sarnet", {"sarnet.drv"});
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // No setup() here: without a driver argument the program has to stop at its usage line before it
  // needs any file.
  testsupport::ProgramRun run;
  const testsupport::RunResult r = run.run("sarnet");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" Runstring: sarnet <driver file>"), std::string::npos);
}

TEST(SarnetProgram, SortedFormat7AndItsTemporaryFile) {
  testsupport::ProgramRun run;
  setup(run, "1\nseries7.txt 7 s7.str s7.gam\n");
  // positions in a shuffled order: the run sorts them before reading
  std::string text;
  // Each row is put in front of the text so far, which reverses the file: the last row of
  // series5.txt comes first.
  for (const std::string& l : lines_of(testsupport::slurp(testsupport::test_dir() / "deform/sarnet/fixtures/series5.txt")))
    if (!l.empty() && l[0] != '*') text = l + "\n" + text;
  run.write_file("series7.txt", text);
  const testsupport::RunResult r = run.run("sarnet", {"sarnet.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(records(run.read_file("s7.str")).size(), 2u);
  EXPECT_TRUE(temp_files(run.dir()).empty());
}

}  // namespace

namespace {

// The other strain modes, weightings and the robust refit on the first
// epoch of series5.txt (four sites): record counts, labels and title lines.
TEST(SarnetProgram, ModesWeightingsAndRobustRefit) {
  struct Case {
    std::string option, keywords;
    // Estimates per epoch: two triangles from four sites, one for the whole network, or one for
    // each subnetwork.
    std::size_t records;
    std::string title, label, printed;
  };
  // Labels are compared up to the end of the line, so trailing blanks count: a triangle label ends
  // in one, and NETWORK is filled to 7 + 29 = 36 characters. A subnetwork label keeps the order of
  // the option file, hence BBBB-CCCC-EEEE-AAAA.
  const std::vector<Case> cases = {
      {"1\n4\nAAAA BBBB CCCC EEEE\n", "", 2, "* Strain  rate estimated in Delaunay triangles", "AAAA-BBBB-EEEE ",
       " Calculating strain  rate over Delaunay triangles"},
      {"1\n4\nAAAA BBBB CCCC EEEE\n", " weighting: 4\n character: 30.0\n", 2,
       "* Strain  rate estimated in Delaunay triangles", "AAAA-BBBB-EEEE ", " characteristic distance ="},
      {"2\n4\nEEEE AAAA BBBB CCCC\n", " weighting: 4\n character: 30.0\n method: 2\n", 1,
       "* Strain  rate estimated in whole network", std::string("NETWORK").append(29, ' '), " EEEE_GPS "},
      {"2\n4\nEEEE AAAA BBBB CCCC\n", " weighting: 3\n character: 30.0\n", 1,
       "* Strain  rate estimated in whole network", std::string("NETWORK").append(29, ' '), ""},
      {"3\n2\n3\nAAAA BBBB CCCC\n4\nBBBB CCCC EEEE AAAA\n", " weighting: 4\n character: 30.0\n", 2,
       "* Strain  rate estimated in subnetwork", "BBBB-CCCC-EEEE-AAAA", " over subnetwork"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + c.keywords);
    testsupport::ProgramRun run;
    setup(run, "1\nseries5.txt 5 s.str s.gam\n");
    run.write_file("grid.opt", c.option);
    run.write_file("sarnet.drv", std::string(kDrive) + c.keywords);
    const testsupport::RunResult r = run.run("sarnet", {"sarnet.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string str = run.read_file("s.str");
    const std::vector<std::string> rec = records(str);
    ASSERT_EQ(rec.size(), 2 * c.records) << str;  // two epochs
    EXPECT_EQ(lines_of(str)[0], c.title);
    EXPECT_NE(str.find(" 2004.0000 " + c.label + "\n"), std::string::npos) << str;
    EXPECT_EQ(records(run.read_file("s.gam")).size(), 2 * c.records);
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    // A triangle gives six velocity components for six unknowns, two of translation and four of
    // gradient. With no redundancy left, a division by the degrees of freedom would show up here.
    EXPECT_EQ(str.find("NaN"), std::string::npos);
  }
}

}  // namespace
