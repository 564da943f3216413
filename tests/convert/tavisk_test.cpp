// tavisk: the info file, the net-file positions, the solution epoch and whole
// runs checked line by line; a SINEX file written by tavisk read back by talvex.
#include "convert/tavisk/tavisk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fx = "convert/fixtures/";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The header line without its creation time (columns 16-27).
std::string without_creation_time(const std::string& text) {
  std::string t = text;
  if (t.size() > 27) t.replace(15, 12, "YY:DDD:SSSSS");
  return t;
}

TEST(Tavisk, ExpectedTypeOfTheSolutionTypeText) {
  const std::pair<const char*, int> cases[] = {
      {"X", 33}, {"V", 34}, {"XV", 35}, {"vx", 35}, {"XX", 34}, {"", 34}, {"     ", 34}, {"S", 34}};
  for (const auto& [text, type] : cases) EXPECT_EQ(tavisk::expected_type(text), type) << text;
}

TEST(Tavisk, InfoFileDefaultsAndValues) {
  klib::DriveFile none({"* nothing here"});
  const tavisk::SinexInfo d = tavisk::read_info(none, "info");
  EXPECT_DOUBLE_EQ(d.version, 1.0);
  EXPECT_EQ(d.file_agency, "DRX");
  EXPECT_EQ(d.data_agency, "DRX");
  EXPECT_FALSE(d.has_start);
  EXPECT_EQ(d.obs_code, 'C');
  EXPECT_EQ(d.cons_code, '2');
  EXPECT_EQ(d.para_num, 999);
  EXPECT_EQ(d.soln_type, "     ");
  EXPECT_EQ(d.expected_type, 34);
  EXPECT_TRUE(d.copying.empty());

  klib::DriveFile info({" version: 2.00", " data_agency: ABCDEF", " start_time: 2005 32 3600",
                        " finish_time: 99 33 0", " soln_type: XV", " cons_code: 1", " copying:", "* copied",
                        "+FILE/REFERENCE\t ", "", " end"});
  const tavisk::SinexInfo h = tavisk::read_info(info, "info");
  EXPECT_DOUBLE_EQ(h.version, 2.0);
  EXPECT_EQ(h.data_agency, "ABC");
  EXPECT_EQ(klib::format_sinex_time(h.start), "05:032:03600");
  EXPECT_EQ(klib::format_sinex_time(h.finish), "99:033:00000");
  EXPECT_EQ(h.expected_type, 35);
  EXPECT_EQ(h.cons_code, '1');
  // Blanks and tabs after a copied line's last word are left out.
  ASSERT_EQ(h.copying.size(), 2u);
  EXPECT_EQ(h.copying[0], "* copied");
  EXPECT_EQ(h.copying[1], "+FILE/REFERENCE");

  // A line holding only "end" that is not written as the end line (" end")
  // would be copied, and the copy run on past it: it stops.
  struct EndCase {
    const char* line;
    const char* message;
  } ends[] = {
      {"\tend", " error reading info at line 4: the copy ends at a line beginning \" end\" (a blank, then end): "
                "this line holds end in column 2, after a tab and would be copied: '^Iend'"},
      {"  end", " error reading info at line 4: the copy ends at a line beginning \" end\" (a blank, then end): "
               "this line holds end in column 3 and would be copied: '  end'"},
      {"end", " error reading info at line 4: the copy ends at a line beginning \" end\" (a blank, then end): "
             "this line holds end in column 1 and would be copied: 'end'"},
  };
  for (const EndCase& c : ends) {
    klib::DriveFile cut({" copying:", "+FILE/REFERENCE", "-FILE/REFERENCE", c.line, "+SITE/ID"}, "info");
    try {
      tavisk::read_info(cut, "info");
      ADD_FAILURE() << "no stop for " << c.line;
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.message, c.message);
    }
  }

  klib::DriveFile longer({" soln_type: XVXVXV"});
  try {
    tavisk::read_info(longer, "info");
    ADD_FAILURE() << "a solution type of six characters was taken";
  } catch (const klib::Stop& s) {
    EXPECT_TRUE(has(s.message, "at most 5 characters")) << s.message;
  }
}

TEST(Tavisk, NetFilePositions) {
  const std::vector<std::string> net = {
      "* header",
      " SITE_ONE              N34 12 05.50000 W117 15 30.00000     123.4000",
      " SITE_TWO              S 0 30 00.00000 E  1  2  3.00000      -5.0000",
      " SITE_3                N 1 02 03.00000 W 10 20  0.00000       1.0000",
      " BADLINE_              X  a  b  c",
  };
  tavisk::NetPosition p;
  ASSERT_TRUE(tavisk::net_position(net, "SITE_ONE", p));
  EXPECT_EQ(p.lon_d, 242);
  EXPECT_EQ(p.lon_m, 44);
  EXPECT_NEAR(p.lon_s, 30.0, 1e-9);
  EXPECT_EQ(p.lat_d, 34);
  EXPECT_NEAR(p.lat_s, 5.5, 1e-12);
  EXPECT_DOUBLE_EQ(p.height, 123.4);
  ASSERT_TRUE(tavisk::net_position(net, "SITE_TWO", p));
  EXPECT_EQ(p.lat_d, 0);  // a south latitude below one degree keeps only its minutes here
  EXPECT_EQ(p.lat_m, 30);
  EXPECT_EQ(p.lon_d, 1);
  // 10 20 00 W is 349 40 00 E, not 349 39 60.
  ASSERT_TRUE(tavisk::net_position(net, "SITE_3", p));
  EXPECT_EQ(p.lon_d, 349);
  EXPECT_EQ(p.lon_m, 40);
  EXPECT_NEAR(p.lon_s, 0.0, 1e-9);
  // The record of the site looked for does not read: the run stops naming
  // the file, the line and why (passed over, the site would be "not found").
  EXPECT_EQ(testsupport::stop_message([&] { tavisk::net_position(net, "BADLINE_", p, "n.net"); }),
            " error reading n.net at line 5: the field of columns 31-38 is not a number: '  c'");
  EXPECT_FALSE(tavisk::net_position(net, "NOTTHERE", p));
}

TEST(Tavisk, SolutionEpochOfEachTag) {
  // 2005-04-10 12:00:00 is day 100 (Python's datetime); JD 2453471.0.
  EXPECT_EQ(klib::format_sinex_time(tavisk::solution_time("ymdh", {2005, 4, 10, 12, 0}, 30.5)), "05:100:43230");
  // JD 2453471.0: (JD - 2447892.5)/365.25 + 1990 = 2005.2731006160163: 99.6817 days of 365 -> day 100, second 58901.
  EXPECT_EQ(klib::format_sinex_time(tavisk::solution_time("juld", {}, 2453471.0)), "05:100:58901");
  EXPECT_EQ(klib::format_sinex_time(tavisk::solution_time("year", {}, 2004.0)), "04:001:00000");
}

TEST(TaviskRun, UsageWhenAnArgumentIsMissing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.qob"}, {"a.qob", "b.snx"}}) {
    ProgramRun run;
    const auto r = run.run("tavisk", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_TRUE(has(r.out, " Runstring: tavisk <infil> <outfil> <info file>\n    <apr file>")) << r.out;
  }
}

TEST(TaviskRun, CoordinateSolutionWithNetFile) {
  ProgramRun run;
  run.copy_in(fx + "dup_eop_33.qob", "sol.qob");
  run.copy_in(fx + "tavisk_info.txt", "info.txt");
  run.copy_in(fx + "tavisk_net.txt", "net.txt");
  const auto r = run.run("tavisk", {"sol.qob", "sol.snx", "info.txt", "net.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "          33           3           3          33\n"));
  EXPECT_TRUE(has(r.out, " iobs:           3           3           9\n"));
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / fx / "tavisk_33.snx"),
                   without_creation_time(run.read_file("sol.snx")));
}

// A SINEX file that cannot be written to its end (the size a process may
// write is below the file's, and the signal of that limit is ignored: a full
// disk): the run stops, and the previous file stays whole, with no
// temporary file beside it.
TEST(TaviskRun, AWriteThatFailsLeavesThePreviousFile) {
  ProgramRun run;
  run.copy_in(fx + "dup_eop_33.qob", "sol.qob");
  run.copy_in(fx + "tavisk_info.txt", "info.txt");
  run.copy_in(fx + "tavisk_net.txt", "net.txt");
  run.write_file("sol.snx", "previous\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 2048;  // the SINEX text is 3270 bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto r = run.run("tavisk", {"sol.qob", "sol.snx", "info.txt", "net.txt"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_GT(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "sol.snx")) << r.out;
  EXPECT_EQ(run.read_file("sol.snx"), "previous\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(run.dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"info.txt", "net.txt", "sol.qob", "sol.snx"}));
}

// Site lines that begin with a blank (as written by hand) name the sites all
// the same; a site without a net-file record (or without a net file) takes
// its approximate position from the solution's X, Y, Z on WGS84 (values
// from an independent iteration of the geodetic latitude); talvex reads the
// file back.
TEST(TaviskRun, SiteIdFromTheNetFileElseFromTheSolution) {
  const std::string head =
      "+SITE/ID\n*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_\n"
      "* Site names: the first 8 characters of each description\n";
  const std::string abcd = " ABCD  A --------- E ABCD_GPS               254 39 49.5  40 15 30.1  1650.1\n";
  const std::string efgh = " EFGH  A --------- E EFGH_GPS               241 49 39.8  34  5 10.0   120.5\n";
  const std::string ijkl = " IJKL  A --------- E IJKL_GPS               151 12  1.0 -33 30 45.0    45.2\n";
  // EFGH_GPS in the net file, at a position of its own.
  const std::string efgh_net = " EFGH  A --------- E EFGH_GPS               242 44 30.0  34 12  5.5   123.4\n";
  struct Case {
    std::string net;  // net-file text; empty: no net file
    std::string site_id;
  } cases[] = {
      {"", head + abcd + efgh + ijkl + "-SITE/ID\n"},
      {"* net file\n*  Format: V1\n EFGH_GPS              N34 12 05.50000 W117 15 30.00000     123.4000\n",
       head + abcd + efgh_net + ijkl + "-SITE/ID\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.copy_in(fx + "tavisk_blank_names.qob", "sol.qob");
    run.copy_in(fx + "tavisk_info.txt", "info.txt");
    std::vector<std::string> args{"sol.qob", "sol.snx", "info.txt"};
    if (!c.net.empty()) {
      run.write_file("net.txt", c.net);
      args.push_back("net.txt");
    }
    const auto r = run.run("tavisk", args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string snx = run.read_file("sol.snx");
    EXPECT_TRUE(has(snx, c.site_id)) << snx;

    run.write_file("list.txt", "1\nsol.snx back.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\nend\n");
    const auto back = run.run("talvex", {"t.drv"});
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_TRUE(has(run.read_file("back.qob"), "IJKL_GPS")) << run.read_file("back.qob");
  }
}

// Two sites whose names share their first 4 characters are two points of
// one site code in every block, and talvex reads them back as the two sites.
TEST(TaviskRun, SitesSharingTheirCodeAreTwoPoints) {
  ProgramRun run;
  std::string qob = testsupport::slurp(testsupport::test_dir() / fx / "tavisk_blank_names.qob");
  for (std::size_t at = 0; (at = qob.find("EFGH_GPS", at)) != std::string::npos;) qob.replace(at, 8, "ABCD_GP2");
  run.write_file("sol.qob", qob);
  run.copy_in(fx + "tavisk_info.txt", "info.txt");
  ASSERT_EQ(run.run("tavisk", {"sol.qob", "sol.snx", "info.txt"}).status, 0);
  const std::string snx = run.read_file("sol.snx");
  EXPECT_TRUE(has(snx, " ABCD  A --------- E ABCD_GPS               254 39 49.5  40 15 30.1  1650.1\n"
                       " ABCD  B --------- E ABCD_GP2               241 49 39.8  34  5 10.0   120.5\n"
                       " IJKL  A --------- E IJKL_GPS ")) << snx;
  EXPECT_TRUE(has(snx, "     3 STAZ   ABCD  A    1 04:184:00000 m    2  4.10098687770000E+06"));
  EXPECT_TRUE(has(snx, "     4 STAX   ABCD  B    1 04:184:00000 m    2 -2.49659956710000E+06"));
  EXPECT_TRUE(has(snx, "     7 STAX   IJKL  A    1 04:184:00000 m    2 -4.66489255320000E+06"));

  run.write_file("list.txt", "1\nsol.snx back.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\nend\n");
  const auto back = run.run("talvex", {"t.drv"});
  ASSERT_EQ(back.status, 0) << back.out;
  EXPECT_TRUE(has(back.out, "  site ABCD_GPS is ABCD point A solution 1\n  site ABCD_GP2 is ABCD point B solution 1\n"))
      << back.out;
  const auto lines = testsupport::lines_of(run.read_file("back.qob"));
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[2].substr(0, 8), "ABCD_GPS");
  EXPECT_EQ(lines[3].substr(0, 8), "ABCD_GP2");
  EXPECT_EQ(lines[6], "  -1289481.9823000   -4701862.4633000    4100986.8777000  ABCD_GPS");
  EXPECT_EQ(lines[7], "  -2496599.5671000   -4661550.1944000    3554428.8150000  ABCD_GP2");
}

TEST(TaviskRun, NetFileOfVersion3AndAnInfoFileWithoutKeywords) {
  // ALIC at 23 40 12.4 S, 133 53 7.9 E, 603.2 m, in a version-3 record
  // (columns of the net-file definition); the info file holds no keyword:
  // the solution is written with the file's own type (33), the header counts
  // its 3 estimates and names the combined technique C.
  ProgramRun run;
  run.write_file("alic.qob", "year:    2010.000000\n"
                             "    1    0    0                    {network site number          \n"
                             "ALIC_GPS\n"
                             "   33    1    0    0               { obs. type, number\n"
                             "  -4052052.7340000    4212835.9850000   -2545104.5860000  ALIC_GPS\n"
                             "   1.   1.0000000000000000D-06\n"
                             "   2.   0.0000000000000000D+00  4.0000000000000000D-06\n"
                             "   3.   0.0000000000000000D+00  0.0000000000000000D+00  9.0000000000000000D-06\n");
  run.write_file("v3.net", "* apriori positions\n*  Format: V3   (version 3 records)\n"
                           " ALIC_GPS Alice Spr  S23 40 12.400000 E133 53  7.900000    603.20000  0.0000  0.0000"
                           "  0.0000 2010.0000 1990.0000 2100.0000\n");
  run.write_file("info.txt", "\n");
  const auto r = run.run("tavisk", {"alic.qob", "alic.snx", "info.txt", "v3.net"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string snx = run.read_file("alic.snx");
  EXPECT_TRUE(has(snx, "\n ALIC  A --------- E ALIC_GPS               133 53  7.9 -23 40 12.4   603.2\n")) << snx;
  EXPECT_TRUE(has(without_creation_time(snx), " 10:001:00000 10:001:00000 C 00003 2          \n")) << snx;
  EXPECT_TRUE(has(snx, "     3 STAZ   ALIC  A    1 10:001:00000 m    2 -2.54510458600000E+06 3.00000E-03\n")) << snx;
}

// 27 sites of one code stop the run as soon as the site block is read (the
// file here ends after it), and no SINEX file is written.
TEST(TaviskRun, TwentySevenSitesOfOneCodeStopAfterTheSiteBlock) {
  ProgramRun run;
  std::string qob = "year:     2004.50000000\n   27    0                    {network site number\n";
  for (int n = 1; n <= 27; ++n)
    qob += n == 1 ? " 7090_GPS\n" : n < 10 ? " 7090_GP" + std::to_string(n) + "\n" : " 7090_G" + std::to_string(n) + "\n";
  run.write_file("sol.qob", qob);
  run.copy_in(fx + "tavisk_info.txt", "info.txt");
  const auto r = run.run("tavisk", {"sol.qob", "sol.snx", "info.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out + r.err, " tavisk: more than 26 sites share the SINEX site code \"7090\" (7090_G27): the point "
                                 "codes A to Z are all taken"))
      << r.out << r.err;
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "sol.snx"));
}

TEST(TaviskRun, VelocitySolutionGetsADiagonalAprioriMatrix) {
  ProgramRun run;
  run.copy_in(fx + "vel_34.qob", "v.qob");
  run.write_file("info.txt", " soln_type: V\n");
  const auto r = run.run("tavisk", {"v.qob", "v.snx", "info.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string snx = run.read_file("v.snx");
  // No position of its own and no net file: the sites are left out of
  // SITE/ID, and the run says so.
  EXPECT_TRUE(has(r.out, " no approximate position for site PQRS_GPS: left out of SITE/ID")) << r.out;
  EXPECT_TRUE(has(snx, "_APP_H_\n* Site names: the first 8 characters of each description\n-SITE/ID\n"));
  // The site lines' apriori variances 1.0D-02 become 100.
  EXPECT_TRUE(has(snx, "+SOLUTION/MATRIX_APRIORI L COVA\n"
                       "     1     1   1.0000000000000E+02\n"
                       "     2     1   0.0000000000000E+00   1.0000000000000E+02\n"
                       "     3     1   0.0000000000000E+00   0.0000000000000E+00   1.0000000000000E+02\n"
                       "     4     4   1.0000000000000E+02\n"))
      << snx;
  EXPECT_TRUE(has(snx, "     1 VELX   PQRS  A    2 10:001:00000 m/y  2 -1.23000000000000E-02"));
  // Default header: version 1.00, both agencies DRX, start and end at the
  // solution epoch; the count of the 6 estimates written; a comment rule.
  EXPECT_TRUE(has(without_creation_time(snx),
                  "%=SNX 1.00 DRX YY:DDD:SSSSS DRX 10:001:00000 10:001:00000 C 00006 2 V        \n*" +
                      std::string(79, '-') + "\n"));
}

TEST(TaviskRun, PositionAndVelocitySolution) {
  ProgramRun run;
  run.copy_in(fx + "vel_35.qob", "pv.qob");
  run.write_file("info.txt", " soln_type: XV\n");
  const auto r = run.run("tavisk", {"pv.qob", "pv.snx", "info.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " iobs:           2           2          12\n"));
  const std::string snx = run.read_file("pv.snx");
  // Per site STAX, STAY, STAZ (solution 1, m) then VELX, VELY, VELZ (solution 2, m/y).
  EXPECT_TRUE(has(snx, "     3 STAZ   PQRS  A    1 10:001:00000 m    2  4.44444450000000E+06"));
  EXPECT_TRUE(has(snx, "     4 VELX   PQRS  A    2 10:001:00000 m/y  2 -1.23000000000000E-02"));
  EXPECT_TRUE(has(snx, "     7 STAX   TUVW  A    1 10:001:00000 m    2 -2.22222220000000E+06"));
  EXPECT_TRUE(has(snx, "    12 VELZ   TUVW  A    2 10:001:00000 m/y  2 -1.80000000000000E-03"));
  // Row 12 of the matrix in four lines of three values.
  EXPECT_TRUE(has(snx, "\n    12    10 "));
  // A coordinate and velocity solution gets an empty apriori matrix.
  EXPECT_TRUE(has(snx, "+SOLUTION/MATRIX_APRIORI L COVA\n-SOLUTION/MATRIX_APRIORI L COVA\n%ENDSNX\n"));
}

TEST(TaviskRun, FaultyInputsStopNamingTheLine) {
  const std::string good = testsupport::slurp(testsupport::test_dir() / fx / "dup_eop_33.qob");
  struct Case {
    const char* what;
    std::string qob;
    std::string info;
    std::string message;
  };
  std::string no_name = good;
  no_name.replace(no_name.find("  EFGX_GPS"), 10, "");
  const std::string short_cov = good.substr(0, good.find("   9. "));
  const Case cases[] = {
      {"type other than the solution type asks for", good, " soln_type: V\n",
       "the file holds type 33 while the \"soln_type\" of info.txt asks for type 34"},
      {"value line without its name", no_name, " soln_type: X\n", "has no site name"},
      {"short covariance", short_cov, " soln_type: X\n", " data format error in:            9"},
      {"observation code outside the technique codes", good, " obs_code: X\n",
       "\"obs_code\" must be one of the technique codes C, D, L, M, P, R"},
      {"the copy's end line with a comment word", good, " soln_type: X\n copying:\n+A\n #x end\n",
       "info.txt at line 4: the copy ends at a line beginning \" end\" (a blank, then end): this line holds end "
       "beside a comment word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("in.qob", c.qob);
    run.write_file("info.txt", c.info);
    const auto r = run.run("tavisk", {"in.qob", "out.snx", "info.txt"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "out.snx"));
  }
  ProgramRun run;
  run.write_file("info.txt", "\n");
  auto r = run.run("tavisk", {"none.qob", "out.snx", "info.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, " can not open the file : none.qob"));
  run.copy_in(fx + "dup_eop_33.qob", "in.qob");
  r = run.run("tavisk", {"in.qob", "in.qob", "info.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "would overwrite the input in.qob"));
}

// A site name typed in another case on one of the lines that name a site:
// the run goes on, and a warning names the line and the site it differs
// from.
TEST(TaviskRun, ANameThatDiffersInCaseAloneIsNamedWithBothPlaces) {
  const std::string good = testsupport::slurp(testsupport::test_dir() / fx / "dup_eop_33.qob");
  const std::string net =
      "* net\n*  Format: V1\n ABCD_GPS              N34 12 05.50000 W117 15 30.00000     123.4000\n"
      " EFGX_GPS              S 1 02 03.00000 E 10 20 30.00000      55.5000\n";
  auto edited = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string qob, net, message;
  } cases[] = {
      {"an observation line's name", edited(good, "  EFGX_GPS", "  EFGx_GPS"), net,
       " warning reading in.qob at line 11: the site name differs from 'EFGX_GPS' of the site line at line 4 in "
       "the case of letters alone; it is another site: 'EFGx_GPS'"},
      {"a site line's name", edited(good, "ABCD_GP2  3.000", "ABCD_Gp2  3.000"), net,
       " warning reading in.qob at line 12: the site name differs from 'ABCD_Gp2' of the site line at line 5"},
      {"a net record's name", good, edited(net, "EFGX_GPS", "EFGX_gPS"),
       " warning reading net.txt at line 4: the site name differs from 'EFGX_GPS' of in.qob at line 4 in the case "
       "of letters alone; it is another site: 'EFGX_gPS'"},
      {"a net record's name one column early", good, edited(net, " EFGX_GPS ", "EFGX_GPS  "),
       " warning reading net.txt at line 4: a line whose column 1 is not blank is a comment, but it reads as a "
       "record with its site name one column early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("in.qob", c.qob);
    run.write_file("net.txt", c.net);
    run.write_file("info.txt", " soln_type: X\n");
    const auto r = run.run("tavisk", {"in.qob", "out.snx", "info.txt", "net.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
  }
}

// Values of the value records and covariance rows of a type-33 file.
struct QobValues {
  std::vector<std::string> records;
  std::vector<double> cov;
};
QobValues qob_values(const std::string& text, int sites) {
  std::istringstream is(text);
  std::string line;
  QobValues q;
  std::vector<std::string> lines;
  while (std::getline(is, line)) lines.push_back(line);
  std::size_t i = 0;
  while (i < lines.size() && !has(lines[i], "{ obs. type")) ++i;
  for (int s = 1; s <= sites; ++s) q.records.push_back(lines[i + static_cast<std::size_t>(s)]);
  for (std::size_t k = i + 1 + static_cast<std::size_t>(sites); k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (l.size() < 6 || l.find('D') == std::string::npos) continue;
    std::istringstream ws(l.substr(l.find('.') == 4 ? 6 : 0));
    std::string w;
    while (ws >> w) {
      for (char& ch : w)
        if (ch == 'D') ch = 'E';
      q.cov.push_back(std::stod(w));
    }
  }
  return q;
}

TEST(TaviskRun, SinexReadBackByTalvexGivesThePrintedDigits) {
  ProgramRun run;
  run.copy_in(fx + "dup_eop_33.qob", "sol.qob");
  run.copy_in(fx + "tavisk_info.txt", "info.txt");
  run.copy_in(fx + "tavisk_net.txt", "net.txt");
  ASSERT_EQ(run.run("tavisk", {"sol.qob", "sol.snx", "info.txt", "net.txt"}).status, 0);
  run.write_file("list.txt", "1\nsol.snx back.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string back = run.read_file("back.qob");
  // The same epoch line and the same value records.
  EXPECT_EQ(back.substr(0, back.find('\n')), "year:    2005.272603");
  const QobValues a = qob_values(testsupport::slurp(testsupport::test_dir() / fx / "dup_eop_33.qob"), 3);
  const QobValues b = qob_values(back, 3);
  EXPECT_EQ(a.records, b.records);
  // The covariance of the positions to the 14 digits SINEX carries.
  ASSERT_EQ(b.cov.size(), 45u);
  std::size_t k = 0;
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= i; ++j, ++k) {
      // Row i of the original holds the Earth-orientation columns only from row 10 on.
      EXPECT_NEAR(b.cov[k], a.cov[k], 1e-13 * std::abs(a.cov[k])) << i << "," << j;
    }
}

// A code's points are written in their letter order (GPS before GP2),
// whatever their order in the quasi-observation file, so that talvex reads
// them back under their names with the note line and without it (reading
// by order): values and covariance (hand matrix: 1e-5 i on the diagonal,
// 1e-8 (i + j) off it, in the file's order) go with their sites.
TEST(TaviskRun, ACodesPointsInLetterOrderReadBackWithAndWithoutTheNote) {
  const std::vector<std::string> names = {"ABCD_GP2", "IJKL_GPS", "ABCD_GPS"};
  const double xyz[3][3] = {{-2496599.5671, -4661550.1944, 3554428.8150},
                            {-4664892.5532, 2564516.9320, -3501515.2999},
                            {-1289481.9823, -4701862.4633, 4100986.8777}};
  auto c = [](int i, int j) { return i == j ? 1e-5 * i : 1e-8 * (i + j); };
  std::string qob = "year:     2004.50000000\n    3    0                    {network site number\n";
  for (const auto& n : names) qob += " " + n + "\n";
  qob += "   33    3    0               {obs. type, number\n";
  char buf[200];
  for (int s = 0; s < 3; ++s) {
    std::snprintf(buf, sizeof buf, " %16.4f %16.4f %16.4f  %s\n", xyz[s][0], xyz[s][1], xyz[s][2], names[static_cast<std::size_t>(s)].c_str());
    qob += buf;
  }
  for (int i = 1; i <= 9; ++i) {
    std::snprintf(buf, sizeof buf, "%4d. ", i);
    qob += buf;
    for (int j = 1; j <= i; ++j) {
      if (j > 1 && (j - 1) % 5 == 0) qob += "\n      ";
      std::snprintf(buf, sizeof buf, " %23.16E", c(i, j));
      qob += buf;
    }
    qob += '\n';
  }
  // Original value number of each value written back: ABCD_GPS (file 7-9),
  // IJKL_GPS (4-6), ABCD_GP2 (1-3).
  const int from[10] = {0, 7, 8, 9, 4, 5, 6, 1, 2, 3};
  for (const bool noted : {true, false}) {
    SCOPED_TRACE(noted ? "with the note" : "without the note");
    ProgramRun run;
    run.write_file("sol.qob", qob);
    run.copy_in(fx + "tavisk_info.txt", "info.txt");
    ASSERT_EQ(run.run("tavisk", {"sol.qob", "sol.snx", "info.txt"}).status, 0);
    std::string snx = run.read_file("sol.snx");
    EXPECT_TRUE(has(snx, "     1 STAX   ABCD  A    1")) << snx;
    EXPECT_TRUE(has(snx, "     4 STAX   IJKL  A    1")) << snx;
    EXPECT_TRUE(has(snx, "     7 STAX   ABCD  B    1")) << snx;
    const std::string note = "* Site names: the first 8 characters of each description\n";
    ASSERT_TRUE(has(snx, note));
    if (!noted) snx.erase(snx.find(note), note.size());
    run.write_file("sol.snx", snx);
    run.write_file("list.txt", "1\nsol.snx back.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\nend\n");
    const auto back = run.run("talvex", {"t.drv"});
    ASSERT_EQ(back.status, 0) << back.out;
    const QobValues b = qob_values(run.read_file("back.qob"), 3);
    ASSERT_EQ(b.records.size(), 3u);
    EXPECT_EQ(b.records[0], "  -1289481.9823000   -4701862.4633000    4100986.8777000  ABCD_GPS");
    EXPECT_EQ(b.records[1], "  -4664892.5532000    2564516.9320000   -3501515.2999000  IJKL_GPS");
    EXPECT_EQ(b.records[2], "  -2496599.5671000   -4661550.1944000    3554428.8150000  ABCD_GP2");
    ASSERT_EQ(b.cov.size(), 45u);
    std::size_t k = 0;
    for (int i = 1; i <= 9; ++i)
      for (int j = 1; j <= i; ++j, ++k) EXPECT_NEAR(b.cov[k], c(from[i], from[j]), 1e-12 * 1e-4) << i << "," << j;
  }
}

}  // namespace
