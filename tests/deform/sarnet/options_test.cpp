// sarnet's drive file and sub-network option file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "deform/sarnet/sarnet.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

// The numbers are what rd_driv must leave in the Run, whether a keyword sets them or a default
// stands. An empty printed text is found in any output, so such a case checks only the values.
struct DriveCase {
  std::string extra;  // keyword lines besides infile and option
  double reftime, dist, t0, t1;
  int mini, ref_posi, style;
  const char* printed;
};

TEST(SarnetDrive, KeywordsAndTheirDefaults) {
  // The named files are really written because rd_driv stops on an input file it cannot open, and
  // their full paths are used because the test does not run in that directory.
  testsupport::ProgramRun dir;
  dir.write_file("list.txt", "0\n");
  dir.write_file("opt.txt", "1\n");
  dir.write_file("net.apr", "\n");
  const std::string base = " infile: " + (dir.dir() / "list.txt").string() + "\n option: " +
                           (dir.dir() / "opt.txt").string() + "\n";
  // Kept out of base because a net file changes the style: 20 without one, 11 with one, and 13
  // when net_style is 3.
  const std::string net = " netfil: " + (dir.dir() / "net.apr").string() + "\n";
  // Values out of range fall back rather than stop: ref_time 999, 3001 and 95 all give 2000,
  // mini_site 2 gives 3, and ref_posi 9 gives 1. A character value of 50 is stored as 50000. An
  // interval of 2006 to 2004 is swapped, and one with equal ends gets the same warning, though the
  // swap changes nothing.
  const std::vector<DriveCase> cases = {
      {"", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, "  data time range from  1900.0000 to  2200.0000"},
      {" ref_time: 999\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},
      {" ref_time: 3001\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},
      {" ref_time: 2005.5\n", 2005.5, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},
      {" ref_time: 95\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},
      {" character: 50.0\n weighting: 3\n", 2000.0, 50000.0, 1900.0, 2200.0, 3, 1, 20,
       " characteristic distance =    50000.000000000000"},
      {" mini_site: 2\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},
      {" mini_site: 5\n", 2000.0, 1.0, 1900.0, 2200.0, 5, 1, 20, ""},
      {" t_interv: 2005.0 2005.0\n", 2000.0, 1.0, 2005.0, 2005.0, 3, 1, 20,
       " Warning: start epoch must earlier than end epoch\n We reverse the order for you"},
      {" t_interv: 2006.0 2004.0\n", 2000.0, 1.0, 2004.0, 2006.0, 3, 1, 20, " We reverse the order for you"},
      {" t_interv: 1800.0 1850.0\n", 2000.0, 1.0, 1800.0, 1850.0, 3, 1, 20,
       " Warning: are you sure to use data earlier than 1900.0?"},
      {" var_optn: coo\n ref_posi: 3\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 3, 20, " reference position option:"},
      {" var_optn: coo\n ref_posi: 9\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},
      {" var_optn: coo\n ref_posi: 4\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20,
       " No reference file provoded, use nominal position as reference"},
      {" var_optn: vel\n ref_posi: 3\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 20, ""},  // velocities: always 1
      {net + " net_style: 3\n", 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 13, " network file name: "},
      {net, 2000.0, 1.0, 1900.0, 2200.0, 3, 1, 11, ""},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.extra);
    std::vector<std::string> lines;
    std::istringstream ls(base + c.extra);
    // DriveFile takes separate lines, so the joined text is split again here.
    for (std::string l; std::getline(ls, l);) lines.push_back(l);
    klib::DriveFile drive(lines);
    // A new Run for each case, so that a value set by one case cannot pass for the default of the
    // next.
    sarnet::Run run;
    testsupport::CoutCapture cap;
    sarnet::rd_driv(drive, run);
    EXPECT_DOUBLE_EQ(run.reftime, c.reftime);
    EXPECT_DOUBLE_EQ(run.chara.dist, c.dist);
    EXPECT_DOUBLE_EQ(run.opt.t_start, c.t0);
    EXPECT_DOUBLE_EQ(run.opt.t_end, c.t1);
    EXPECT_EQ(run.chara.mini_site, c.mini);
    EXPECT_EQ(run.opt.ref_posi, c.ref_posi);
    EXPECT_EQ(run.style, c.style);
    EXPECT_NE(cap.text().find(c.printed), std::string::npos) << cap.text();
  }

  // option 4 with its file, format and epoch
  {
    // The option line carries four values: the option, a file name, a format and an epoch. ref.txt
    // is not written by this test, so rd_driv is expected only to store its name.
    klib::DriveFile drive({" infile: " + (dir.dir() / "list.txt").string(), " option: " + (dir.dir() / "opt.txt").string(),
                           " var_optn: coordinates", " ref_posi: 4 ref.txt 7 2004.5"});
    sarnet::Run run;
    testsupport::CoutCapture cap;
    sarnet::rd_driv(drive, run);
    EXPECT_EQ(run.opt.var_optn, 1);
    EXPECT_EQ(run.opt.ref_posi, 4);
    EXPECT_EQ(run.opt.ref.file, "ref.txt");
    EXPECT_EQ(run.opt.ref.format, 7);
    EXPECT_DOUBLE_EQ(run.opt.ref.epoch, 2004.5);
  }
  // missing keywords and files
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{" option: x"}, " Cannot find input file!"},
      {{" infile: " + (dir.dir() / "list.txt").string()}, " No option file."},
      {{" infile: nothere.txt", " option: x"}, " Cannot open i/o file:"},
  };
  for (const auto& [lines, text] : bad) {
    klib::DriveFile drive(lines);
    sarnet::Run run;
    testsupport::CoutCapture cap;
    // The returned message is dropped because the text looked for is printed to the console before
    // the stop.
    testsupport::stop_message([&] { sarnet::rd_driv(drive, run); });
    EXPECT_NE(cap.text().find(text), std::string::npos) << cap.text();
  }
}

// Five velocity sites AAAA_GPS .. EEEE_GPS.
sarnet::Run option_run() {
  // The order of the names matters: get_option reports sites by one-based number, so AAAA is 1 and
  // EEEE is 5 in the expected lists.
  sarnet::Run run;
  for (const char* n : {"AAAA_GPS", "BBBB_GPS", "CCCC_GPS", "DDDD_GPS", "EEEE_GPS"}) {
    sarnet::Site s;
    // The names are stored with their _GPS ending while the option texts give only four letters,
    // so the cases also test that the short form matches.
    s.name = n;
    run.sites.s.push_back(s);
  }
  // The count is a field of its own beside the vector and has to be set to agree with it.
  run.sites.count = 5;
  return run;
}

// effective holds one-based site numbers in the order they are first taken. counts has one entry
// for each sub-network kept, and corners holds their site numbers end to end, so counts {3, 3}
// splits six corners into two threes.
struct OptionCase {
  std::string text;
  int mode;
  std::vector<int> effective;
  int unused;
  std::vector<int> counts;
  std::vector<int> corners;
  const char* printed;
};

TEST(SarnetOptions, ModesListsAndSubNetworks) {
  // Under mode 1 two sites are too few and the list is emptied, while a name listed twice stays
  // twice, as in {1, 2, 1}. Under mode 3 a site shared by two sub-networks enters effective once
  // but corners twice: ABC and BCD give {1, 2, 3, 4} and {1, 2, 3, 2, 3, 4}. Modes 0 and 7 leave
  // the lists empty, and so does mode 4 when its first number is 0.
  const std::vector<OptionCase> cases = {
      {"1\n2\nAAAA BBBB\n", 1, {}, 0, {}, {}, "            0  effective sites and            0  unused sites"},
      // four names are read, the fifth is not; XXXX is unused
      {"1\n4\nAAAA XXXX BBBB\nCCCC DDDD\n", 1, {1, 2, 3}, 1, {}, {}, "            3  effective sites and            1  unused sites"},
      // at most m lines
      {"1\n3\nAAAA\nBBBB\nCCCC\nDDDD\n", 1, {1, 2, 3}, 0, {}, {}, ""},
      {"2\n3\nEEEE CCCC AAAA\n", 2, {5, 3, 1}, 0, {3}, {5, 3, 1}, ""},
      {"4\n2 3 240.0 0.5 33.0 0.5 0.5\n3\nAAAA BBBB CCCC\n", 4, {1, 2, 3}, 0, {}, {}, ""},
      {"4\n0 3 240.0 0.5 33.0 0.5 0.2\n3\nAAAA BBBB CCCC\n", 4, {}, 0, {}, {}, ""},
      {"0\n3\nAAAA BBBB CCCC\n", 0, {}, 0, {}, {}, ""},
      {"7\n3\nAAAA BBBB CCCC\n", 7, {}, 0, {}, {}, ""},
      // sub-networks: two found of three is discarded, none found is dropped silently
      {"3\n3\n3\nAAAA BBBB XXXX\n3\nXXXX YYYY ZZZZ\n4\nCCCC DDDD\nEEEE AAAA\n", 3, {3, 4, 5, 1}, 0, {4},
       {3, 4, 5, 1}, " subnet           1  has only           2  effective sites. Discard the subnet."},
      {"3\n2\n3\nAAAA BBBB CCCC\n3\nCCCC DDDD XXXX\n", 3, {1, 2, 3}, 1, {3}, {1, 2, 3}, " subnet           2  has only"},
      {"3\n2\n3\nAAAA BBBB CCCC\n3\nBBBB CCCC DDDD\n", 3, {1, 2, 3, 4}, 0, {3, 3}, {1, 2, 3, 2, 3, 4}, ""},
      // a line doubled: a name listed twice, the names after the count's
      // last and the lines after it are named
      {"1\n3\nAAAA BBBB\nAAAA BBBB\nCCCC\n", 1, {1, 2, 1}, 0, {}, {},
       " warning reading opt.txt at line 4: the site is listed twice, first at line 3: 'AAAA'"},
      {"1\n3\nAAAA BBBB\nAAAA BBBB\nCCCC\n", 1, {1, 2, 1}, 0, {}, {},
       " warning reading opt.txt at line 4: a name after the 3 site names its count announces is not read: 'BBBB'"},
      {"1\n3\nAAAA BBBB\nAAAA BBBB\nCCCC\n", 1, {1, 2, 1}, 0, {}, {},
       " warning reading opt.txt at line 5: a line after the 3 site names its count announces is not read: 'CCCC'"},
      {"3\n1\n3\nAAAA BBBB CCCC\n3\nBBBB CCCC DDDD\n", 3, {1, 2, 3}, 0, {3}, {1, 2, 3},
       " warning reading opt.txt at line 5: a line after the 1 sub-networks its count announces is not read: '3'"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.text);
    sarnet::Run run = option_run();
    std::istringstream is(c.text);
    testsupport::CoutCapture cap;
    // The name passed here is used only in the warnings; the text itself comes from the stream.
    sarnet::get_option(is, "opt.txt", run);
    EXPECT_EQ(run.opt.mode, c.mode);
    EXPECT_EQ(run.opt.effective, c.effective);
    EXPECT_EQ(run.opt.unused, c.unused);
    EXPECT_EQ(run.poly.counts, c.counts);
    EXPECT_EQ(run.poly.corners, c.corners);
    EXPECT_NE(cap.text().find(c.printed), std::string::npos) << cap.text();
    // The two mode 4 cases end their grid line with 0.5 and 0.2, yet both expect 1.0, so the
    // radius is not simply the number as read.
    if (c.mode == 4) {
      EXPECT_DOUBLE_EQ(run.grid.radius, 1.0);
    }
  }
  sarnet::Run run = option_run();
  // The sub-network announces only 2 sites, which stops the run. One that announces 3 and finds 2
  // is merely discarded, as in the cases above.
  std::istringstream is("3\n1\n2\nAAAA BBBB\n");
  testsupport::CoutCapture cap;
  testsupport::stop_message([&] { sarnet::get_option(is, "opt.txt", run); });
  // The two numbers printed are the sub-network's position in the file, 1, and its announced
  // count, 2.
  EXPECT_NE(cap.text().find(" Sub-network must have at least 3 sites:           1           2"), std::string::npos)
      << cap.text();
}

}  // namespace
