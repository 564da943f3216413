// pellin: offsets from the net file's apriori positions, checked against
// GeographicLib's CartConvert -l (local east, north, up of the file positions
// about the apriori ones) and, for the rotated covariance, numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "lib/exec.hpp"
#include "tests/support/program_run.hpp"
#include "velcov/pellin/pellin.hpp"

namespace {

using testsupport::lines_of;
using testsupport::ProgramRun;

const std::string fx = "velcov/pellin/fixtures/";

TEST(Pellin, ArgumentRules) {
  struct Case { int mode, fmt; double rtime; int wmode, wfmt; double wrtime; };
  const Case cases[] = {{1, 1, 2005.0, 1, 1, 2005.0}, {3, 4, 1990.0, 2, 2, 2000.0},
                        {0, 0, 2100.0, 2, 2, 2100.0}, {2, 3, 2100.5, 2, 3, 2000.0}};
  for (const Case& c : cases) {
    const pellin::Settings s = pellin::settle(c.mode, c.fmt, c.rtime);
    EXPECT_EQ(s.mode, c.wmode);
    EXPECT_EQ(s.fmt, c.wfmt);
    EXPECT_EQ(s.rtime, c.wrtime);
  }
}

TEST(Pellin, AprioriTableCarriesPositionsToRtime) {
  std::ostringstream out;
  ProgramRun run;
  run.copy_in(fx + "net.apr");
  const auto apr = pellin::getpri((run.dir() / "net.apr").string(), 2006.0, out);
  ASSERT_EQ(apr.size(), 3u);
  EXPECT_EQ(apr[0].name, "AAAA_GPS");
  // CartConvert: 35.9 -120.43 450 -> -2619986.397701 -4460306.266162 3719473.159724;
  // one year of velocity (east -0.03, north 0.025, up 0.001 m/yr) is added.
  const double x0[3] = {-2619986.397701, -4460306.266162, 3719473.159724};
  double moved = 0.0;
  for (int c = 0; c < 3; ++c) moved += (apr[0].xyz[c] - x0[c]) * (apr[0].xyz[c] - x0[c]);
  EXPECT_NEAR(std::sqrt(moved), std::sqrt(0.03 * 0.03 + 0.025 * 0.025 + 0.001 * 0.001), 1e-6);
  EXPECT_NEAR(apr[0].xyz[0], x0[0] + apr[0].vel[0], 1e-6);
}

// fmt 1 to 3 with mode 2, and fmt 1 with mode 1. p1.stacov: AAAA and BBBB
// moved from their apriori positions by (east, north, up) = (18.057, 11.096,
// 20.000) mm and (-27.017, -11.097, -10.000) mm (CartConvert -l); a "VEL"
// line between them still counts in the correlation numbering; DDDD is not in
// the net file; a correlation line names line 12 of a 10-line file.
TEST(PellinRun, FormsAgainstIndependentValues) {
  ProgramRun run;
  for (const char* f : {"net.apr", "pellin.lst", "p1.stacov"}) run.copy_in(fx + f);
  auto r = run.run("pellin", {"net.apr", "pellin.lst", "o1.txt", "2", "1", "2005.0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Get apriori values. Total site:            3"), std::string::npos) << r.out;
  const std::string head =
      "*   time       E        N        Se       Sn      Ren      U        Su      Reu     Rnu     site      long     lati";
  // Sigmas and correlations of AAAA (numpy: R C R' with C from sigmas 2, 3,
  // 4 mm and rho_xy 0.5): 1.6317, 3.7487, 3.5049 mm; -0.06929, 0.10237, 0.20470.
  EXPECT_SAME_TEXT(head + "\n" +
                       " 2005.0014    18.06    11.10     1.63     3.75 -0.0693    20.00     3.50  0.1024  0.2047  AAAA_GPS  239.5700  35.9000\n"
                       " 2005.0014   -27.02   -11.10     0.86     0.66  0.1470   -10.00     0.91 -0.1470 -1.0000  BBBB_GPS  239.1000  36.1000\n",
                   run.read_file("o1.txt"));
  ASSERT_EQ(run.run("pellin", {"net.apr", "pellin.lst", "o2.txt", "2", "2", "2005.0"}).status, 0);
  // BBBB's Z variance is 0: sigma 0.0001 and its correlations 0. rho_xy 0.3
  // of BBBB comes from line "6 5": the "VEL" line 4 counts in the numbering.
  // BBBB in east, north, up (numpy): 0.8577, 0.6625, 0.9085 mm; 0.1470,
  // -0.1470, -1.0.
  EXPECT_SAME_TEXT(
      "  site_xyz 2005.00136986  -2619986.38704  -4460306.28367   3719473.18044   0.0020   0.0030   0.0040  0.5000  0.0000  0.0000  AAAA_GPS\n"
      "  site_xyz 2005.00136986  -2649853.24516  -4427582.08588   3737522.22134   0.0010   0.0010   0.0001  0.3000  0.0000  0.0000  BBBB_GPS\n",
      run.read_file("o2.txt"));
  ASSERT_EQ(run.run("pellin", {"net.apr", "pellin.lst", "o3.txt", "2", "3", "2005.0"}).status, 0);
  EXPECT_SAME_TEXT(
      "  site_enu 2005.0014  239.570000200   35.900000100   450.02000   0.0016   0.0037   0.0035 -0.0693  0.1024  0.2047  AAAA_GPS\n"
      "  site_enu 2005.0014  239.099999700   36.099999900   609.99000   0.0009   0.0007   0.0009  0.1470 -0.1470 -1.0000  BBBB_GPS\n",
      run.read_file("o3.txt"));
  // Mode 1: dt = 0.5/365 yr of apriori velocity removed: east 18.057 + 0.0411,
  // north 11.096 - 0.0342 mm.
  ASSERT_EQ(run.run("pellin", {"net.apr", "pellin.lst", "o4.txt", "1", "1", "2005.0"}).status, 0);
  const auto l = lines_of(run.read_file("o4.txt"));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1].substr(0, 28), " 2005.0014    18.10    11.06");
  EXPECT_EQ(l[2].substr(0, 28), " 2005.0014   -27.03   -11.10");
}

// Edits that would change the rows without a word. A record given again
// keeps the first, named with both lines; a parameter line doubled, or a
// site's code typed in another case on one of its lines, moves every site
// after it onto another's values, and stops; a site that the net file holds
// in another case of letters alone is named with both places.
TEST(PellinRun, EditsNamedOrStopped) {
  ProgramRun run;
  for (const char* f : {"net.apr", "pellin.lst", "p1.stacov"}) run.copy_in(fx + f);
  const std::string net = run.read_file("net.apr"), p1 = run.read_file("p1.stacov");
  const auto line_of = [](const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) + 1 - at);
  };
  const auto doubled = [&](const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 1; k <= n; ++k) at = text.find('\n', at) + 1;
    return text.substr(0, at) + line_of(text, n) + text.substr(at);
  };
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const struct {
    std::string net, p1;
    int status;  // 0: the run goes on
    const char* named;
  } cases[] = {
      {doubled(net, 8), p1, 0,
       " Duplicated site name in apr file: CCCC_GPS\n warning reading net.apr at line 9: the site's record is given "
       "again (first at line 8); the first values are used: 'CCCC_GPS'\n"},
      {edited(net, " BBBB_GPS bbbb", " BBbB_GPS bbbb"), p1, 0,
       " warning reading p1.stacov at line 6: the site name differs from 'BBbB_GPS' of net.apr at line 7 in the "
       "case of letters alone; it is another site: 'BBBB_GPS'"},
      {edited(net, " CCCC_GPS cccc", "\xC2\xA0" "CCCC_GPS cccc"), p1, 0,
       " warning reading net.apr at line 8: a line whose column 1 is not blank is a comment"},
      {net, doubled(p1, 6), 1,
       " error reading p1.stacov at line 7: a stacov parameter line gives the number 5 where parameter 6 is due"},
      {net, edited(p1, "AAAA STA Y", "AAAa STA Y"), 1,
       " error reading p1.stacov at line 3: a stacov position line out of place: each site gives its X, Y and Z "
       "lines together, in that order, and the Y line of AAAA is due"},
      {net, edited(p1, "BBBB STA Y", "BBBB STA Z"), 1,
       " error reading p1.stacov at line 7: a stacov position line out of place: each site gives its X, Y and Z "
       "lines together, in that order, and the Y line of BBBB is due"},
  };
  for (const auto& c : cases) {
    run.write_file("net.apr", c.net);
    run.write_file("p1.stacov", c.p1);
    const auto r = run.run("pellin", {"net.apr", "pellin.lst", "e.map", "2", "1", "2005.0"});
    EXPECT_EQ(r.status != 0, c.status != 0) << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << c.named << "\n" << r.out;
  }
}

TEST(PellinRun, CompressedFileAndFaults) {
  ProgramRun run;
  for (const char* f : {"net.apr", "p1.stacov"}) run.copy_in(fx + f);
  klib::Redirect to_gz;
  to_gz.kind = klib::Redirect::Kind::out;
  to_gz.file = (run.dir() / "p1.stacov.gz").string();
  ASSERT_EQ(klib::run_command({"gzip", "-c", klib::operand((run.dir() / "p1.stacov").string())}, to_gz), 0);
  run.write_file("z.lst", "2\np1.stacov.gz\np1.stacov\n");
  auto r = run.run("pellin", {"net.apr", "z.lst", "z.txt", "2", "2", "2005.0"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto l = lines_of(run.read_file("z.txt"));
  ASSERT_EQ(l.size(), 4u);  // two files of one epoch: two rows per site
  EXPECT_EQ(l[0], l[2]);
  for (const auto& e : std::filesystem::directory_iterator(run.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("temp.prawl")) << e.path();
  // A tab after a list line's name is no part of it: the list reads as
  // without it.
  run.write_file("t.lst", "1\np1.stacov\t\n");
  run.write_file("p.lst", "1\np1.stacov\n");
  ASSERT_EQ(run.run("pellin", {"net.apr", "t.lst", "t.txt", "2", "2", "2005.0"}).status, 0);
  ASSERT_EQ(run.run("pellin", {"net.apr", "p.lst", "p.txt", "2", "2", "2005.0"}).status, 0);
  EXPECT_EQ(run.read_file("t.txt"), run.read_file("p.txt"));
  // A file that cannot be expanded stops with zcat's reason (which ">&"
  // would have sent into the expanded file, a full disk with it).
  run.write_file("bad.stacov.gz", "    3 PARAMETERS ON 05JAN01.\n");
  run.write_file("g.lst", "1\nbad.stacov.gz\n");
  r = run.run("pellin", {"net.apr", "g.lst", "g.txt", "2", "2", "2005.0"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("RD_PPS: error in reading file: bad.stacov.gz: zcat ended with status 1 expanding it into "
                       "temp.prawl."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(": gzip: bad.stacov.gz: not in gzip format\n"), std::string::npos) << r.out;
  // An unreadable date skips the file; a missing file stops.
  run.write_file("bad.stacov", "    3 PARAMETERS ON 0XJAN01.\n");
  run.write_file("b.lst", "2\nbad.stacov\np1.stacov\n");
  r = run.run("pellin", {"net.apr", "b.lst", "b.txt", "2", "2", "2005.0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("700 error in reading file: bad.stacov"), std::string::npos);
  EXPECT_EQ(lines_of(run.read_file("b.txt")).size(), 2u);
  // A file that ends before the parameter lines its first line counts stops
  // naming its last line.
  const std::string p1 = run.read_file("p1.stacov");
  run.write_file("cut.stacov", "    9" + p1.substr(5, p1.find('\n', p1.find('\n') + 1) + 1 - 5));
  run.write_file("c.lst", "1\ncut.stacov\n");
  r = run.run("pellin", {"net.apr", "c.lst", "c.txt", "2", "2", "2005.0"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("cut.stacov at line 2: the file ends after 1 of the 9 parameter lines its first line announces"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("RD_PPS: error in reading file: cut.stacov\n"), std::string::npos) << r.out;
  run.write_file("m.lst", "1\nnothere.stacov\n");
  r = run.run("pellin", {"net.apr", "m.lst", "m.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("RD_PPS: error in reading file: nothere.stacov"), std::string::npos);
  EXPECT_NE(r.out.find("pellin: rd_pps ..."), std::string::npos);
  r = run.run("pellin", {"net.apr"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(lines_of(r.out).at(0), " Runstring: pellin <aprfil> <infile> <outfil> <mode> <fmt> <rtime>");
  EXPECT_EQ(lines_of(r.out).at(6), "   rtime = reference time, unit year");
  r = run.run("pellin", {"none.apr", "m.lst", "x.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" open file error"), std::string::npos);
}

}  // namespace
