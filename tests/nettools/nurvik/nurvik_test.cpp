// nurvik: baselines between net-file sites.
#include <gtest/gtest.h>

#include <string>

#include "nettools/nurvik/nurvik.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const char* const pairs = "* pairs\n ALGO_GPS KOKB_GPS\n WEST_GPS EAST_GPS\n ALGO_GPS NRTH_GPS\n EQ1_GPS EQ2_GPS\n ALGO_GPS NONE_GPS\n";

// Option 1 against the local east, north, up of GeographicLib
// "CartConvert -l <site 1>" at site 2: azimuth atan2(e, n), length |enu|:
//   ALGO -> KOKB: e,n,u = -5848791.854952 1060103.978245 -4050019.540588
//                 -> 280.2734298, 7192693.8546
//   ALGO -> NRTH (one degree north): 0 111158.081979 -970.090284 -> 111162.3149
//   EQ1 -> EQ2 (45N, 10E to 11E): 78842.832135 486.525508 -486.525508
//                 -> 89.6464421 (below 90), 78845.8343
// Option 2 against CartConvert: ALGO 918129.399999 -4346071.299997 4561977.799997,
// KOKB -5543834.848009 -2054599.285225 2387806.935192.
// Option 3: the pair across 0/360 degrees (0 00 36 W to 0 00 36 E at 10N)
// gives de = a cos(10 deg) (0.02 deg in radians) = 2192.5660, not about
// -2 pi a cos(10 deg).
TEST(Nurvik, OptionsOnFiles) {
  ProgramRun pr;
  pr.copy_in("nettools/nurvik/sites.net");
  pr.write_file("p.in", pairs);
  auto r = pr.run("nurvik", {"sites.net", "p.in", "o1.txt", "0", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " warning reading p.in at line 6: the site matches no site of sites.net: 'NONE_GPS'; the line is "
            "passed over\n");
  EXPECT_SAME_TEXT(
      "* pairs\n"
      "  from ALGO_GPS to KOKB_GPS:  azm = 280.2734 len = 7192693.8546\n"
      "  from WEST_GPS to EAST_GPS:  azm =  89.9983 len =    2192.7907\n"
      "  from ALGO_GPS to NRTH_GPS:  azm = 360.0000 len =  111162.3149\n"
      "  from EQ1_GPS  to EQ2_GPS :  azm =  89.6464 len =   78845.8343\n",
      pr.read_file("o1.txt"));
  ASSERT_EQ(pr.run("nurvik", {"sites.net", "p.in", "o2.txt", "0", "2"}).status, 0);
  EXPECT_SAME_TEXT(
      "* pairs\n"
      "  from ALGO_GPS to KOKB_GPS:  dx =-6461964.2480 dy = 2291472.0148 dz =-2174170.8648\n"
      "  from WEST_GPS to EAST_GPS:  dx =       0.0000 dy =    2192.7907 dz =       0.0000\n"
      "  from ALGO_GPS to NRTH_GPS:  dx =  -16654.3539 dy =   78835.3031 dz =   76581.2493\n"
      "  from EQ1_GPS  to EQ2_GPS :  dx =  -14368.5121 dy =   77525.5536 dz =       0.0000\n",
      pr.read_file("o2.txt"));
  ASSERT_EQ(pr.run("nurvik", {"sites.net", "p.in", "o3.txt", "0", "3"}).status, 0);
  EXPECT_SAME_TEXT(
      "* pairs\n"
      "  from ALGO_GPS to KOKB_GPS:  de =-6314578.5331 dn =-2652695.2010 du =     966.4526\n"
      "  from WEST_GPS to EAST_GPS:  de =    2192.5660 dn =       0.0000 du =       0.0000\n"
      "  from ALGO_GPS to NRTH_GPS:  de =       0.0000 dn =  111319.4908 du =       0.0000\n"
      "  from EQ1_GPS  to EQ2_GPS :  de =   78714.7668 dn =       0.0000 du =       0.0000\n",
      pr.read_file("o3.txt"));
  // Option 4 is option 1.
  ASSERT_EQ(pr.run("nurvik", {"sites.net", "p.in", "o4.txt", "0", "4"}).status, 0);
  EXPECT_EQ(pr.read_file("o4.txt"), pr.read_file("o1.txt"));
}

// The reference time: 0 and 5000 keep the record positions; 2005.0 moves
// them (ALGO and KOKB over 5 years, positions by hand, then CartConvert -l:
// length 7192693.8890). A record epoch of 0 (WEST, EAST) counts as the
// reference time: no move.
TEST(Nurvik, ReferenceTime) {
  ProgramRun pr;
  pr.copy_in("nettools/nurvik/sites.net");
  pr.write_file("p.in", " ALGO_GPS KOKB_GPS\n WEST_GPS EAST_GPS\n");
  const std::string still =
      "  from ALGO_GPS to KOKB_GPS:  azm = 280.2734 len = 7192693.8546\n"
      "  from WEST_GPS to EAST_GPS:  azm =  89.9983 len =    2192.7907\n";
  for (const char* t : {"0", "5000"}) {
    ASSERT_EQ(pr.run("nurvik", {"sites.net", "p.in", "o.txt", t, "1"}).status, 0);
    EXPECT_SAME_TEXT(still, pr.read_file("o.txt"));
  }
  ASSERT_EQ(pr.run("nurvik", {"sites.net", "p.in", "o.txt", "2005.0", "1"}).status, 0);
  EXPECT_SAME_TEXT(
      "  from ALGO_GPS to KOKB_GPS:  azm = 280.2734 len = 7192693.8890\n"
      "  from WEST_GPS to EAST_GPS:  azm =  89.9983 len =    2192.7907\n",
      pr.read_file("o.txt"));
}

TEST(Nurvik, MoveSite) {
  // 30 mm/yr north over 5 years at a = 6378137: 0.15 m = 1.347473e-6 deg.
  nurvik::Site s;
  s.lat = 10.0;
  s.vn = 0.03;
  s.vu = 0.002;
  s.epoch = 2000.0;
  nurvik::move_site(s, 2005.0, 6378137.0);
  EXPECT_NEAR(s.lat, 10.0 + 0.15 / 6378137.0 * 180.0 / 3.14159265, 1e-15);
  EXPECT_NEAR(s.h, 0.01, 1e-15);
}

// At the terminal: prompts; "quit" as the first word ends the run.
TEST(Nurvik, Terminal) {
  ProgramRun pr;
  pr.copy_in("nettools/nurvik/sites.net");
  auto r = pr.run("nurvik", {"sites.net", "t", "t"}, "EQ1_GPS EQ2_GPS\nquit\nEQ1_GPS EQ2_GPS\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " input names of sit1 and sit2:\n"
            "  from EQ1_GPS  to EQ2_GPS :  azm =  89.6464 len =   78845.8343\n"
            " input names of sit1 and sit2:\n");
  // A name that matches no site is named with the line typed.
  r = pr.run("nurvik", {"sites.net", "t", "t"}, "EQ1_GPS EQ2_GPS\neq1_gps EQ2_GPS\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" warning reading standard input at line 2: the site matches no site of sites.net: "
                       "'eq1_gps'; the line is passed over\n"),
            std::string::npos)
      << r.out;
}

// A UTF-8 byte-order mark before the first line of the net file (its
// "Format" line) and of the pair list is passed over: the V3 records are read
// as V3 and the mark is not copied with the comment line.
TEST(Nurvik, ByteOrderMarks) {
  ProgramRun pr;
  pr.copy_in("nettools/nurvik/sites.net");
  std::string records;
  for (const std::string& l : testsupport::lines_of(pr.read_file("sites.net")))
    if (!l.empty() && l[0] == ' ') records += l + "\n";
  const std::string bom = "\xEF\xBB\xBF";
  pr.write_file("bom.net", bom + "* Format:  V30\n" + records);
  pr.write_file("p.in", bom + "* pairs\n ALGO_GPS KOKB_GPS\n");
  const auto r = pr.run("nurvik", {"bom.net", "p.in", "o.txt", "0", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(pr.read_file("o.txt"), "* pairs\n  from ALGO_GPS to KOKB_GPS:  azm = 280.2734 len = 7192693.8546\n");
}

TEST(Nurvik, UsageAndOpenFailure) {
  ProgramRun pr;
  auto r = pr.run("nurvik", {"s.net", "in"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " nurvik: calculate baseling length and\n"
            "               azimuth between two sites\n"
            " Runstring: nurvik <netfile> <infile><outfile> <rtime> <option>\n"
            " option: 1=length+azimuth 2=dx, dy, dz \n"
            " option: 3=de, dn, du     4=(undecided)\n");
  pr.write_file("p.in", " A B\n");
  r = pr.run("nurvik", {"none.net", "p.in", "out.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open none.net: No such file or directory\n");
}

}  // namespace
