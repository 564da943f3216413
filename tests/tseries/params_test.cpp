// The parameter list: expansions, replacements, effective sites and stops.
#include "tseries/params.hpp"

#include <gtest/gtest.h>

#include "tests/support/program_run.hpp"
#include "tests/tseries/tseries_test_util.hpp"

namespace {

using tstest::stop_message;
using tseries::ParEntry;

struct Fixture {
  testsupport::ProgramRun dir;
  std::unique_ptr<tseries::Run> run;
  std::string log;
  explicit Fixture(const std::vector<std::string>& names) : run(tstest::make_run(names)) {}
  void read(const std::string& text) {
    dir.write_file("params.lst", text);
    run->files.params = (dir.dir() / "params.lst").string();
    run->units.params.open(run->files.params);
    std::ostringstream os;
    try {
      tseries::get_par_lst(*run, os);
    } catch (...) {
      log = os.str();
      throw;
    }
    log = os.str();
  }
  const std::vector<ParEntry>& of(int site) const { return run->par.at(static_cast<std::size_t>(site - 1)); }
};

TEST(PendraParams, TitlesOfTheTypes) {
  EXPECT_EQ(tseries::g_titl[0], "EST_BIAS");
  EXPECT_EQ(tseries::g_titl[18], "E_ANN_PH");
  EXPECT_EQ(tseries::g_titl[45], "E_SPL___");
  EXPECT_EQ(tseries::g_titl[56], "U_POLY__");
  EXPECT_EQ(tseries::g_titl[59], "________");
}

TEST(PendraParams, SplineLineGivesThirtyTwoEntries) {
  Fixture fx({"AAAA_GPS"});
  fx.read("      1\nAAAA_GPS 1\n 46 2 1.0 365.25 4 spl\n");
  const auto& e = fx.of(1);
  ASSERT_EQ(e.size(), 32u);
  const double lo[4] = {0.0, 0.25, 0.5, 0.75};
  const double hi[4] = {0.24999, 0.49999, 0.74999, 1.0};
  for (int q = 1; q <= 2; ++q) {
    for (int j = 1; j <= 4; ++j) {
      for (int k = 1; k <= 4; ++k) {
        const ParEntry& x = e[static_cast<std::size_t>((q - 1) * 16 + (j - 1) * 4 + (k - 1))];
        EXPECT_EQ(x.code, 4600 + 10 * j + k);
        EXPECT_EQ(x.sub, 200 + q);
        EXPECT_DOUBLE_EQ(x.value, 1.0);  // 365.25 days
        EXPECT_NEAR(x.t1, lo[j - 1], 1e-12);
        EXPECT_NEAR(x.t2, hi[j - 1], 1e-12);
        EXPECT_DOUBLE_EQ(x.sigma, k * k * 1.0);
        EXPECT_EQ(x.note, "spl     ");
      }
    }
  }
  EXPECT_DOUBLE_EQ(e[15].t2, 1.0);  // the last segment ends exactly at 1
}

TEST(PendraParams, ExpandedTypesAndSegmentLimits) {
  Fixture fx({"AAAA_GPS"});
  fx.read("      1\nAAAA_GPS 6\n"
          " 55 1 0.5 2000 2010\n"   // polynomial, value 1: four coefficients
          " 56 3 0.5 2000 2010\n"   // three coefficients
          " 40 1 2 3 4\n"           // two entries
          " 43 0 1 2 0\n"           // two segments of four
          " 44 0 1 25 0\n"          // 25 segments: reset to 1
          " 47 9 1 365.25 12\n");   // 9 parts: 1; 12 segments: reset to 9
  const auto& e = fx.of(1);
  std::vector<int> codes;
  for (const auto& x : e) codes.push_back(x.code);
  std::vector<int> want = {5511, 5512, 5513, 5514, 5611, 5612, 5613, 4001, 4002,
                           4306, 4307, 4308, 4309, 4311, 4312, 4313, 4314, 4406, 4407, 4408, 4409};
  for (int j = 1; j <= 9; ++j)
    for (int k = 1; k <= 4; ++k) want.push_back(4700 + 10 * j + k);
  EXPECT_EQ(codes, want);
  EXPECT_DOUBLE_EQ(e[3].sigma, 0.5 * 16);
  EXPECT_DOUBLE_EQ(e[6].sigma, 0.5 * 9);
  EXPECT_DOUBLE_EQ(e[7].sigma, 2.0);  // type 40: as given
  EXPECT_DOUBLE_EQ(e[12].sigma, 16.0);
  EXPECT_EQ(e[21].sub, 101);
  EXPECT_NE(fx.log.find(" Modulation segment number exceeds the limit\n  We reset it to 1"),
            std::string::npos);
  EXPECT_NE(fx.log.find(" Spline segment number exceeds the limit\n  We reset it to 9"),
            std::string::npos);
}

TEST(PendraParams, VelocitiesConstraintsAndReplacement) {
  Fixture fx({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
  fx.run->apr.ve = {1.5, 2.5, 3.5};
  fx.run->apr.vn = {-1.0, -2.0, -3.0};
  fx.run->apr.vu = {0.1, 0.2, 0.3};
  fx.read("      4\n"
          "all_site 3\n"
          " 4 9999 1 1990 2000\n"
          " 4 3 0 2000 2010\n"
          " 6 9990 0.0005 1990\n"
          "BBBB_GPS 2\n"
          " 4 7 2 2000 2010 repl\n"
          " 5 7 2 2000 2010 REPL\n"
          "ALL_SITE 1\n"
          " 6 -4 3 1990 2200 replace\n"
          "XXXX_GPS 1\n"
          " 1 0 1 2000\n");
  for (int s = 1; s <= 3; ++s) {
    const auto& e = fx.of(s);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].sub, 1);
    EXPECT_EQ(e[1].sub, 2);  // second east velocity
    EXPECT_DOUBLE_EQ(e[0].value, fx.run->apr.ve[static_cast<std::size_t>(s - 1)]);
    EXPECT_DOUBLE_EQ(e[0].t2, 2000.0);
    if (s != 2) {
      EXPECT_DOUBLE_EQ(e[1].sigma, 0.001);
    }
    EXPECT_DOUBLE_EQ(e[2].t2, 2200.0);  // default second epoch
    EXPECT_DOUBLE_EQ(e[2].value, -4.0);  // replaced in every site
    EXPECT_DOUBLE_EQ(e[2].sigma, 3.0);
  }
  EXPECT_DOUBLE_EQ(fx.of(1)[1].value, 3.0);
  EXPECT_DOUBLE_EQ(fx.of(2)[1].value, 7.0);  // only this site's matching entry
  EXPECT_DOUBLE_EQ(fx.of(2)[1].sigma, 2.0);
  EXPECT_DOUBLE_EQ(fx.of(3)[1].value, 3.0);
}

TEST(PendraParams, SitesWithoutEntriesMoveBehind) {
  Fixture fx({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
  fx.run->apr.lat = {1.0, 2.0, 3.0};
  fx.read("      2\nXXXX_GPS 1\n 1 0 1 2000\nCCCC_GPS 1\n 2 0 1 2000\n");
  EXPECT_EQ(fx.run->glbp.neff, 1);
  EXPECT_EQ(fx.run->glbp.nsite, 3);
  EXPECT_EQ(fx.run->names, (std::vector<std::string>{"CCCC_GPS", "AAAA_GPS", "BBBB_GPS"}));
  EXPECT_EQ(fx.run->apr.lat, (std::vector<double>{3.0, 1.0, 2.0}));
  EXPECT_EQ(fx.of(1).size(), 1u);
  EXPECT_TRUE(fx.of(2).empty());
}

TEST(PendraParams, MismatchedCountIsReported) {
  Fixture fx({"AAAA_GPS"});
  // The block claims one line but has two: the second is taken as a header
  // of an unknown site with 0 lines.
  fx.read("      2\nAAAA_GPS 1\n 1 0 1 2000\n 2 0 1 2000\n");
  EXPECT_EQ(fx.of(1).size(), 1u);
  EXPECT_NE(fx.log.find(" Probably parameter number mismatch: 2           0"), std::string::npos)
      << fx.log;
}

// Readings the run goes on with, named with the file and the line on the
// screen (and in the report): a block of a name that is no site of the site
// list (one that differs from a site in case alone named with it), a term
// whose t2 is no window end left without it.
TEST(PendraParams, NamedReadings) {
  Fixture fx({"AAAA_GPS"});
  fx.run->files.site_list = "sites.lst";
  fx.read("      3\n"
          "aaaa_GPS 1\n 1 0 1 2000\n"
          "XXXX_GPS 1\n 1 0 1 2000\n"
          "AAAA_GPS 4\n 16 1.0 10.0 365.25\n 19 0.0 360.0 365.25 2000.0\n 10 1 1 2004.5\n 7 0 1 2004.5 2004.5\n");
  const std::string f = " warning reading " + fx.run->files.params + " at line ";
  EXPECT_NE(fx.log.find(f + "2: the site name differs from 'AAAA_GPS' of sites.lst in the case of letters alone; "
                            "it is another site: 'aaaa_GPS'\n"),
            std::string::npos)
      << fx.log;
  EXPECT_NE(fx.log.find(f + "4: the site matches no site of sites.lst: 'XXXX_GPS'; the block is passed over\n"),
            std::string::npos)
      << fx.log;
  EXPECT_NE(fx.log.find(f + "7: a parameter line of type 16 leaves t2 out; it is taken as 2200.0: ' 16 1.0 10.0 "
                            "365.25'\n"),
            std::string::npos)
      << fx.log;
  EXPECT_NE(fx.log.find(f + "9: a parameter line of type 10 leaves t2 out"), std::string::npos) << fx.log;
  EXPECT_EQ(fx.log.find(f + "8:"), std::string::npos) << fx.log;
  EXPECT_EQ(fx.log.find(f + "10:"), std::string::npos) << fx.log;  // a jump ending where it begins
  ASSERT_EQ(fx.of(1).size(), 4u);
  EXPECT_DOUBLE_EQ(fx.of(1)[0].t2, 2200.0);
}

TEST(PendraParams, Stops) {
  // Each stop of the list follows a line naming the file, the line and
  // what does not read.
  struct Case {
    std::string list;
    long line;
    std::string named, stop;
  };
  const std::string block_stop = "\n  error in get_par_lst, stop";
  const std::string par_stop = "\n  error in get_par_lst par loop, stop AAAA_GPS";
  const std::string both = "\n please put both site name and parameter        number";
  for (const Case& c : std::vector<Case>{
           {"      1\nAAAA_GPS\n", 2,
            "a parameter block line holds 1 word where its form holds 2 or more: word 2, a value it reads, is missing",
            both},
           {"      1\n\n", 2, "a parameter block line is blank", both},
           {"      1\nAAAA_GPS # 1\n", 2, "a parameter block line holds 1 word", both},
           {"      1\nAAAA_GPS 1\n 1 0 1\n", 3,
            "a parameter line holds 3 words where its form holds 4, 5 or 6: word 4, a value it reads, is missing",
            par_stop},
           {"      1\nAAAA_GPS 1\n 1 0 1 #x 2000\n", 3, "is missing (a comment begins before it)", par_stop},
           {"      1\nAAAA_GPS 1\n 1 0 1 2000.02010.0\n", 3, "", par_stop},
           {"      1\nAAAA_GPS 2\n 1 0 1 2000\n", 3, "the file ends after 1 of the 2 parameter lines", par_stop},
           {"      1\n#x AAAA_GPS 1\n", 2, "a parameter block line expected, the line is a comment", block_stop},
           {"      1\nAAAA_GPS x\n", 2, "the block's line count", block_stop},
           {"      2\nAAAA_GPS 1\n 1 0 1 2000\n", 3, "the file ends after 1 of the 2 blocks", block_stop},
           {"   x\n", 1, "", block_stop},
           {"\n      1\n", 1, "the block count of columns 1-7 is blank", block_stop},
           // A decimal comma: "2005,0" would read t1 2005 and t2 0, and the
           // line still fit its form.
           {"      1\nAAAA_GPS 1\n 3 0.0 10.0 2005,0\n", 3,
            "a comma stands in column 17 inside a number word: a comma separates two values, and the decimal mark "
            "is a point: '2005,0'",
            par_stop},
           // A window that ends before it begins: a velocity's value left
           // out moves its start into t1 and t2 takes 2200.0; a jump may
           // end where it begins, not before.
           {"      1\nAAAA_GPS 1\n 6 100.0 1900.0 2200.0\n", 3,
            "the window of a parameter line of type 6 runs from t1 2200 to t2 2200 (t2 left out): it ends before "
            "it begins, and holds no epoch",
            par_stop},
           {"      1\nAAAA_GPS 1\n 8 0 1 2005.2 2004\n", 3, "type 8 runs from t1 2005.2 to t2 2004", par_stop},
           // The same term twice: a line doubled, or given again in a later
           // block without the note repl.
           {"      1\nAAAA_GPS 2\n 4 9999.0 100.0 1900.0 2200.0\n 4 9999.0 100.0 1900.0 2200.0\n", 4,
            "the term of type 4 with these epochs is given again for AAAA_GPS (first at line 3); a line with the "
            "note repl replaces a term",
            par_stop},
           {"      2\nall_site 1\n 1 0 1 2000\nAAAA_GPS 1\n 1 0 2 2000 2200 quake\n", 5,
            "given again for AAAA_GPS (first at line 3)", par_stop}}) {
    Fixture fx({"AAAA_GPS"});
    const std::string m = stop_message([&] { fx.read(c.list); });
    const std::string at = " error reading " + fx.run->files.params + " at line " + std::to_string(c.line) + ": ";
    EXPECT_TRUE(m.starts_with(at)) << m;
    EXPECT_NE(m.find(c.named), std::string::npos) << m;
    EXPECT_NE(m.find(c.stop), std::string::npos) << m;
  }
  {
    Fixture fx({"AAAA_GPS"});
    stop_message([&] { fx.read("      1\nAAAA_GPS\n"); });
    EXPECT_NE(fx.log.find("parameter:            1  AAAA_GPS"), std::string::npos) << fx.log;
  }
  // A type below 1 would select no component: refused at its line.
  for (const char* type : {"0", "-1"}) {
    Fixture fx({"AAAA_GPS"});
    const std::string m =
        stop_message([&] { fx.read("      1\nAAAA_GPS 2\n 1 0 1 2000\n " + std::string(type) + " 0 1 2000\n"); });
    EXPECT_EQ(m, " error reading " + fx.run->files.params + " at line 4: a parameter type is 1 or more: '" +
                     type + "'");
  }
  {
    Fixture fx({"AAAA_GPS"});
    // 151 polynomials of 4 coefficients: 604 entries for one site.
    std::string text = "      1\nAAAA_GPS 151\n";
    for (int i = 0; i < 151; ++i) text += " 55 4 1 2000 " + std::to_string(2010 + i) + "\n";
    const std::string m = stop_message([&] { fx.read(text); });
    EXPECT_NE(m.find("600"), std::string::npos) << m;
    EXPECT_EQ(fx.of(1).size(), 600u);  // the entry that does not fit is not written
  }
}

}  // namespace
