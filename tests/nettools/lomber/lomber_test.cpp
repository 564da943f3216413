// lomber: baseline quasi-observations from coordinate quasi-observations.
#include <filesystem>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib/qobs.hpp"
#include "nettools/lomber/lomber.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// coords.qob: three sites (type 33) with a full 9 x 9 covariance. Against
// numpy J C J^T (J = [-I at the reference, I at the site]) and U C U^T
// (U = [-u at the reference, u at the site], u the unit baseline):
//   reference ALGO: lengths 7192693.854751029 8105474.434144116,
//     length covariance 0.00209411 0.00056795 0.00126045
//   reference KOKB: vector covariance row 1 0.0029055, row 4 0.0019962
//     0.00139068 0.00073486 0.00196891, row 6 1.9050070e-04 5.6678400e-05
//     5.2098780e-04 -1.1810980e-04 1.6171370e-04 1.1553041e-03
TEST(Lomber, LengthsAndVectors) {
  ProgramRun pr;
  pr.copy_in("nettools/lomber/coords.qob");
  // No reference argument: the first site; option 1: lengths (type 36).
  auto r = pr.run("lomber", {"coords.qob", "len.qob", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " Begin to transfer data file ......\n");
  EXPECT_SAME_TEXT(
      "year:     2004.50000000\n"
      "    3    0                    {network site number          \n"
      "ALGO_GPS\n"
      "KOKB_GPS\n"
      "SANT_GPS\n"
      "   36    2    0               {obs. type, number            \n"
      "      7192693.8547510            KOKB_GPS ALGO_GPS\n"
      "      8105474.4341441            SANT_GPS ALGO_GPS\n"
      "   1.   2.0941099492155341D-03\n"
      "   2.   5.6795464196480344D-04  1.2604485895689062D-03\n",
      pr.read_file("len.qob"));
  // A reference that names no site is the first site too.
  ASSERT_EQ(pr.run("lomber", {"coords.qob", "len2.qob", "1", "NONE_GPS"}).status, 0);
  EXPECT_EQ(pr.read_file("len2.qob"), pr.read_file("len.qob"));

  // Option 2 (also the default) about KOKB: vectors (type 37); the file reads
  // back through the library reader, epoch line included.
  ASSERT_EQ(pr.run("lomber", {"coords.qob", "vec.qob", "", "KOKB_GPS"}).status, 0);
  std::istringstream is(pr.read_file("vec.qob"));
  const klib::QobsFile f = klib::read_qobs(is, "vec.qob");
  EXPECT_DOUBLE_EQ(f.epoch.year, 2004.5);
  EXPECT_EQ(f.sites.n, 3);
  EXPECT_EQ(f.block.head.type, 37);
  ASSERT_EQ(f.block.entries.size(), 2u);
  EXPECT_EQ(f.block.entries[0].name1, "ALGO_GPS");
  EXPECT_EQ(f.block.entries[0].name2, "KOKB_GPS");
  EXPECT_NEAR(f.block.entries[1].v[0], 7313499.112, 1e-7);
  EXPECT_NEAR(f.block.entries[1].v[2], -5856126.925, 1e-7);
  ASSERT_EQ(f.block.rows, 6);
  const double want[] = {0.0029055, 0.0019962, 0.00139068, 0.00073486, 0.00196891, 1.9050070e-04, 5.6678400e-05,
                         5.2098780e-04, -1.1810980e-04, 1.6171370e-04, 1.1553041e-03};
  const std::size_t pos[] = {0, 6, 7, 8, 9, 15, 16, 17, 18, 19, 20};
  for (std::size_t k = 0; k < 11; ++k) EXPECT_NEAR(f.block.cov[pos[k]], want[k], 5e-9) << k;
}

// A record whose name is none of the site lines (a letter typed in another
// case on either line) is named with the site line it differs from; the
// baselines are written as before.
TEST(Lomber, ARecordOfNoSiteLineIsNamed) {
  ProgramRun pr;
  pr.copy_in("nettools/lomber/coords.qob");
  std::string text = pr.read_file("coords.qob");
  const struct {
    std::string from, to, message;
  } cases[] = {
      {"\nKOKB_GPS\n", "\nKOKb_GPS\n",
       " warning reading in.qob at line 8: the site name differs from 'KOKb_GPS' of the site line at line 4 in the "
       "case of letters alone; it is another site: 'KOKB_GPS'"},
      {"3468319.9900000 SANT_GPS", "3468319.9900000 SANT_GPs",
       " warning reading in.qob at line 9: the site name differs from 'SANT_GPS' of the site line at line 5"},
      {"3468319.9900000 SANT_GPS", "3468319.9900000 WXYZ_GPS",
       " warning reading in.qob at line 9: the site of the record matches no site line of the file: 'WXYZ_GPS'"},
  };
  for (const auto& c : cases) {
    std::string edited = text;
    edited.replace(edited.find(c.from), c.from.size(), c.to);
    pr.write_file("in.qob", edited);
    const auto r = pr.run("lomber", {"in.qob", "out.qob", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  ASSERT_EQ(pr.run("lomber", {"coords.qob", "out.qob", "1"}).out, " Begin to transfer data file ......\n");
}

// Types 31 and 34 give no baselines: a message, no records written.
TEST(Lomber, RefusesOtherTypes) {
  ProgramRun pr;
  pr.write_file("t34.qob",
                "year:     2004.50000000\n"
                "    1    0                    {network site number\n"
                "ALGO_GPS\n"
                "   34    1    0               {obs. type, number\n"
                " 1.0 2.0 3.0 ALGO_GPS\n");
  auto r = pr.run("lomber", {"t34.qob", "out.qob", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("type 33 (X, Y, Z) only, not from type 34"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out.qob"));
}

TEST(Lomber, UsageAndOpenFailure) {
  ProgramRun pr;
  auto r = pr.run("lomber", {"in"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " Runstring: lomber <infile> <outfile>  <option> <r_site>\n"
            "  option=1: from x,y,z to baseline length\n"
            "  option=2: from x,y,z to dx,dy,dz\n");
  r = pr.run("lomber", {"none.qob", "out.qob"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " open file error: none.qob: No such file or directory\n");
}

}  // namespace
