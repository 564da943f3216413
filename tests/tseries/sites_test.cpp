// Site list and the four forms of apriori positions.
#include "tseries/sites.hpp"

#include <gtest/gtest.h>

#include "tests/support/program_run.hpp"
#include "tests/tseries/tseries_test_util.hpp"

namespace {

using tstest::stop_message;

const std::string v3_head = "*\n* Datum:  WGS84\n* Format:  V30\n*\n";

// A V3 record with validity span.
std::string v3(const std::string& name, const std::string& lat, const std::string& lon,
               const std::string& rest) {
  return " " + name + " xxxxxxxxxx " + lat + " " + lon + rest + "\n";
}

struct Fixture {
  testsupport::ProgramRun dir;
  std::unique_ptr<tseries::Run> run = tstest::make_run({});
  std::string log;
  // Reads `sites` (the site-list text) and `apriori` in form `form`.
  void read(const std::string& sites, const std::string& apriori, int form = 1) {
    dir.write_file("sites.lst", sites);
    dir.write_file("net.apr", apriori);
    run->files.site_list = (dir.dir() / "sites.lst").string();
    run->files.apriori = (dir.dir() / "net.apr").string();
    run->units.site_list.open(run->files.site_list);
    run->units.apriori.open(run->files.apriori);
    run->opt.apr_format = form;
    std::ostringstream os;
    try {
      tseries::get_st_lst(*run, os);
    } catch (...) {
      log = os.str();
      throw;
    }
    log = os.str();
  }
};

const std::string algo_v3 =
    v3("ALGO_GPS", "N45 57 20.880000", "E281 55 42.960000",
       "    200.90000  0.0100 -0.0040  0.0020 2005.0000 1900.0000 2500.0000");

TEST(PendraSites, NetFileRecordsAreConvertedToDegreesAndMillimetres) {
  Fixture fx;
  fx.read("    2\nDRAO_GPS\nALGO_GPS\n",
          v3_head + algo_v3 +
              v3("DRAO_GPS", "S49 19 21.360000", "W 78 04 17.040000",
                 "    541.90000 -0.0120 -0.0100  0.0010 2001.5000 1900.0000 2500.0000"));
  const tseries::Run& r = *fx.run;
  ASSERT_EQ(r.glbp.nsite, 2);
  EXPECT_EQ(r.glbp.neff, 2);
  EXPECT_EQ(r.names[0], "DRAO_GPS");
  EXPECT_NEAR(r.apr.lat[0], -49.3226, 1e-12);
  EXPECT_NEAR(r.apr.lon[0], 281.9286, 1e-12);  // 360 - 78.0714
  EXPECT_DOUBLE_EQ(r.apr.hgt[0], 541.9);
  EXPECT_DOUBLE_EQ(r.apr.ve[0], -12.0);
  EXPECT_DOUBLE_EQ(r.apr.vn[0], -10.0);
  EXPECT_DOUBLE_EQ(r.apr.vu[0], 1.0);
  EXPECT_DOUBLE_EQ(r.apr.epoch[0], 2001.5);
  EXPECT_NEAR(r.apr.lat[1], 45.9558, 1e-12);
  EXPECT_EQ(r.par.size(), 2u);
}

TEST(PendraSites, AnEpochOutsideTheYearsIsTheReferenceEpoch) {
  // The apriori position is moved by its velocity from its epoch to the
  // bias epochs: an epoch taken as read would move it by 10,000 years of
  // velocity (a glued epoch) or 2,000 years (none).
  struct Case {
    std::string rest;  // the record after the longitude
    bool warned;
  };
  const Case cases[] = {
      // The up velocity 0.0021 one column late, its last digit glued onto
      // the epoch.
      {"    200.90000  0.0100 -0.0040   0.00212005.0000 1900.0000 2500.0000", true},
      {"    200.90000  0.0100 -0.0040  0.0020    0.0000 1900.0000 2500.0000", false},
      {"    200.90000  0.0100 -0.0040  0.0020", false},  // no epoch written
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.run->scode.t_ref = 2003.25;
    fx.read("    1\nALGO_GPS\n", v3_head + v3("ALGO_GPS", "N45 57 20.880000", "E281 55 42.960000", c.rest));
    EXPECT_DOUBLE_EQ(fx.run->apr.epoch[0], 2003.25) << c.rest;
    const std::string warning = "net.apr at line 5: the epoch 12005 is outside 1000 to 3000: taken as absent\n";
    EXPECT_EQ(fx.log.find(warning) != std::string::npos, c.warned) << c.rest << "\n" << fx.log;
    EXPECT_EQ(fx.log.find(" warning"), c.warned ? 0u : std::string::npos) << fx.log;
  }
}

TEST(PendraSites, VersionThreeKeepsTheRecordValidAtTheReferenceEpoch) {
  const std::string early =
      v3("ALGO_GPS", "N45 00 00.000000", "E010 00 00.000000",
         "      1.00000  0.0000  0.0000  0.0000 2000.0000 1995.0000 2003.0000");
  const std::string late =
      v3("ALGO_GPS", "N46 00 00.000000", "E010 00 00.000000",
         "      2.00000  0.0000  0.0000  0.0000 2005.0000 2003.0000 2010.0000");
  for (double tref : {2000.0, 2005.0}) {
    Fixture fx;
    fx.run->scode.t_ref = tref;
    fx.read("    1\nALGO_GPS\n", v3_head + early + late);
    EXPECT_DOUBLE_EQ(fx.run->apr.hgt[0], tref == 2000.0 ? 1.0 : 2.0);
    if (tref == 2000.0) {
      EXPECT_NE(fx.log.find(" Skip same site with the apr interval: ALGO_GPS"), std::string::npos)
          << fx.log;
    }
  }
}

TEST(PendraSites, VersionOneUsesTheLaterDuplicateAndFormatLineElevenIsNotSeen) {
  // Ten header lines, then a "Format" line the scan does not reach: version 1.
  std::string head;
  for (int i = 0; i < 10; ++i) head += "* header\n";
  head += "* Format:  V30\n";
  const std::string rec1 =
      " ALGO_GPS Algonquin    N45 57 20.88000 E281 55 42.96000    200.9000  0.0100 -0.0040  0.0020 2001.500\n";
  const std::string rec2 =
      " ALGO_GPS Algonquin    N45 57 20.88000 E281 55 42.96000    300.9000  0.0100 -0.0040  0.0020 2001.500\n";
  Fixture fx;
  fx.read("    1\nALGO_GPS\n", head + rec1 + rec2);
  EXPECT_DOUBLE_EQ(fx.run->apr.hgt[0], 300.9);
  EXPECT_DOUBLE_EQ(fx.run->apr.epoch[0], 2001.5);
  EXPECT_NE(fx.log.find("  Duplicated site name in apr file: ALGO_GPS\n  Use the later apr value\n"
                        " warning reading " + fx.run->files.apriori + " at line 13: the site's record is given again "
                        "(first at line 12); the later values are used: 'ALGO_GPS'\n"),
            std::string::npos)
      << fx.log;
}

// V3 records name a record doubled (both spans hold the reference epoch) and
// a record taken whose span does not hold it (the epoch left out of the
// record's middle, the span's bounds read in its place).
TEST(PendraSites, VersionThreeRecordsDoubledOrOutsideTheReferenceEpoch) {
  {
    Fixture fx;
    fx.run->scode.t_ref = 2005.0;
    fx.read("    1\nALGO_GPS\n", v3_head + algo_v3 + algo_v3);
    EXPECT_NE(fx.log.find(" warning reading " + fx.run->files.apriori + " at line 6: the site's record is given again "
                          "(first at line 5); both spans hold the reference epoch; the later values are used: "
                          "'ALGO_GPS'\n"),
              std::string::npos)
        << fx.log;
  }
  {
    Fixture fx;
    fx.run->scode.t_ref = 2005.0;
    // The epoch left out, t1 and t2 moved up a field: the window from 2500
    // to a blank t2 (2500) holds no epoch, and the record stops the run.
    const std::string stop = stop_message([&] {
      fx.read("    1\nALGO_GPS\n", v3_head + v3("ALGO_GPS", "N45 57 20.880000", "E281 55 42.960000",
                                                   "    200.90000  0.0100 -0.0040  0.0020 1900.0000 2500.0000"));
    });
    EXPECT_EQ(stop, " error reading " + fx.run->files.apriori + " at line 5: the record's window from t1 to t2 holds no "
              "epoch (t1 is not before t2; a blank t1 is 1900.0, a blank t2 2500.0): a value left out before it moves "
              "the later ones up a field: '2500.0000 2500.0000'");
  }
  {
    // Bounds left blank set no limit.
    Fixture fx;
    fx.run->scode.t_ref = 2005.0;
    fx.read("    1\nALGO_GPS\n", v3_head + v3("ALGO_GPS", "N45 57 20.880000", "E281 55 42.960000",
                                                 "    200.90000  0.0100 -0.0040  0.0020 2005.0000"));
    EXPECT_EQ(fx.log, "");
  }
}

TEST(PendraSites, MissingSites) {
  // A site listed twice matches only its last entry; the first stays missing.
  const std::string list = "    3\nALGO_GPS\nPENT_GPS\nALGO_GPS\n";
  {
    Fixture fx;
    EXPECT_EQ(stop_message([&] { fx.read(list, v3_head + algo_v3); }), " in get_st_lst 2");
    EXPECT_NE(fx.log.find("get_st_lst: missing a station. nfnd, nsit =            1           3"),
              std::string::npos)
        << fx.log;
    // Each missing site named with the site list's line that lists it.
    const std::string named = " warning reading " + fx.run->files.site_list + " at line ";
    const std::string why = ": a listed site gets no record of the net file " + fx.run->files.apriori;
    EXPECT_NE(fx.log.find(" Missing site: ALGO_GPS\n" + named + "2" + why + ": 'ALGO_GPS'\n  Missing site: PENT_GPS\n" +
                          named + "3" + why + ": 'PENT_GPS'\n"),
              std::string::npos)
        << fx.log;
  }
  {
    Fixture fx;
    fx.run->opt.adjust_allsite = true;
    fx.read(list, v3_head + algo_v3);
    const tseries::Run& r = *fx.run;
    ASSERT_EQ(r.glbp.nsite, 3);
    EXPECT_EQ(r.names[1], "PENT_GPS");  // kept at its list position
    EXPECT_DOUBLE_EQ(r.apr.lat[0], 0.0);
    EXPECT_DOUBLE_EQ(r.apr.epoch[0], 2005.0);
    EXPECT_NEAR(r.apr.lat[2], 45.9558, 1e-12);
    EXPECT_NE(fx.log.find(" These missing sites will still be adjusted."), std::string::npos);
    EXPECT_NE(fx.log.find(" set missing site:           2  PENT_GPS"), std::string::npos) << fx.log;
  }
}

TEST(PendraSites, GridPointsAndRelativePositions) {
  {
    Fixture fx;
    fx.run->opt.adjust_allsite = true;
    fx.read("    3\nOTHER\ngrid0203\ngrid0102\n", "30.0 100.0 0.5 0.25 2 3\n", 2);
    const tseries::Run& r = *fx.run;
    ASSERT_EQ(r.glbp.nsite, 3);
    // Found points first in list order, then the missing site.
    EXPECT_EQ(r.names[0], "grid0203");
    EXPECT_DOUBLE_EQ(r.apr.lat[0], 30.5);
    EXPECT_DOUBLE_EQ(r.apr.lon[0], 100.5);
    EXPECT_DOUBLE_EQ(r.apr.epoch[0], 2000.0);
    EXPECT_EQ(r.names[1], "grid0102");
    EXPECT_DOUBLE_EQ(r.apr.lat[1], 30.0);
    EXPECT_DOUBLE_EQ(r.apr.lon[1], 100.25);
    EXPECT_EQ(r.names[2], "OTHER   ");
    EXPECT_DOUBLE_EQ(r.apr.epoch[2], 2005.0);
    EXPECT_NE(fx.log.find("get_grid_apr: missing a station. nfnd, nsit =            2           3"),
              std::string::npos);
  }
  {
    Fixture fx;
    fx.read("    3\nOTHER\nB\nA\n",
            "45.0 10.0 100.0 REF\n1000.0 2000.0 5.0 A\n-10 0 1 C\n0 0 7 B\n", 4);
    const tseries::Run& r = *fx.run;
    ASSERT_EQ(r.glbp.nsite, 2);  // OTHER dropped
    EXPECT_EQ(r.names[0], "B       ");
    EXPECT_DOUBLE_EQ(r.apr.hgt[0], 7.0);
    EXPECT_EQ(r.names[1], "A       ");
    EXPECT_NEAR(r.apr.lat[1], 45.008983152841196, 1e-12);
    EXPECT_NEAR(r.apr.lon[1], 10.025408193161777, 1e-12);
    EXPECT_DOUBLE_EQ(r.apr.hgt[1], 5.0);
    EXPECT_EQ(r.ref_sta.name, "REF");
    EXPECT_DOUBLE_EQ(r.ref_sta.hgt, 100.0);
    EXPECT_NE(fx.log.find("get_rel_apr: missing a station."), std::string::npos);
  }
  {
    Fixture fx;
    fx.read("    2\nGEOC\nGEOC2\n", "", 3);
    EXPECT_EQ(fx.run->glbp.nsite, 2);
    EXPECT_DOUBLE_EQ(fx.run->apr.lat[0], 45.0);
    EXPECT_DOUBLE_EQ(fx.run->apr.lon[0], 45.0);
    EXPECT_DOUBLE_EQ(fx.run->apr.lat[1], 0.0);
  }
}

TEST(PendraSites, Stops) {
  // A count that does not read, or is blank (no count, not 0 sites): the
  // line naming the file and the line, then the list's own stop.
  struct CountCase {
    std::string list, named;
  };
  for (const CountCase& c : std::vector<CountCase>{
           {"  abc\n", "at line 1: "},
           {"\n    1\nALGO_GPS\n", "at line 1: the site count of columns 1-5 is blank"},
           {"\t   1\nALGO_GPS\n", "at line 1: "},
           {"", "at line 0: the file holds no site count"}}) {
    Fixture fx;
    const std::string msg = stop_message([&] { fx.read(c.list, v3_head + algo_v3); });
    EXPECT_TRUE(msg.starts_with(" error reading " + fx.run->files.site_list + " " + c.named)) << msg;
    EXPECT_TRUE(msg.ends_with("\n error in get_st_lst, stop")) << msg;
  }
  {
    Fixture fx;
    EXPECT_EQ(stop_message([&] { fx.read("    0\n", v3_head); }), " No station for the analysis");
  }
  // A site line that names no site: behind a comment word, blank, a tab
  // or a blank before the name, a comment line; a list short of its count.
  struct LineCase {
    std::string list, named;
  };
  for (const LineCase& c : std::vector<LineCase>{
           {"    1\n#x ALGO_GPS\n", "line 2: the site name of columns 1-8 holds a blank in column 3"},
           {"    1\n\n", "line 2: a site line holds no name in columns 1-8"},
           {"    1\n\tALGO_GPS\n", "line 2: the site name of columns 1-8 holds a tab in column 1"},
           {"    1\n ALGO_GPS\n", "line 2: the site name of columns 1-8 holds a blank in column 1"},
           {"    1\n#ALGO_GPS\n", "line 2: a site line expected, the line is a comment"},
           {"    2\nALGO_GPS\n", "line 2: the file ends after 1 of the 2 site names"}}) {
    Fixture fx;
    const std::string msg = stop_message([&] { fx.read(c.list, v3_head + algo_v3); });
    EXPECT_TRUE(msg.starts_with(" error reading " + fx.run->files.site_list + " at " + c.named)) << msg;
  }
  {
    Fixture fx;  // text after the name's columns is no part of it
    fx.read("    1\nALGO_GPS\tfirst\n", v3_head + algo_v3);
    EXPECT_EQ(fx.run->names.at(0), "ALGO_GPS");
  }
  {
    Fixture fx;
    const std::string msg = stop_message([&] { fx.read(" 3501\n", v3_head); });
    EXPECT_NE(msg.find("3500"), std::string::npos) << msg;
  }
  {
    Fixture fx;
    const std::string msg = stop_message([&] { fx.read("    1\nALGO_GPS\n", "*\n* Format:  V40\n" + algo_v3); });
    EXPECT_NE(msg.find("net.apr at line 2"), std::string::npos) << msg;
  }
  {
    Fixture fx;  // every grid point missing and no adjustment: nothing left
    EXPECT_EQ(stop_message([&] { fx.read("    1\nOTHER\n", "0 0 1 1 1 1\n", 2); }),
              " No effective site!");
  }
}

}  // namespace
