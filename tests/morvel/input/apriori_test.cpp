// The apriori values at a job's first epoch: the apriori records by their
// windows, the jumps of the jump file and the offsets of the offset file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib/datum.hpp"
#include "morvel/input/apriori.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

using morvel::site_value;
using testsupport::CoutCapture;
using testsupport::stop_message;

const klib::Datum wgs84 = klib::geotab("WGS84 ");

// ABCD_GPS (site 1): own record 1990-2005 at epoch 2000, X = 1, lon 0.1, lat
// 0.5, and an additional record 2005-2020 at epoch 2010, X = 11 (slot 3).
// EFGH_GPS (site 2): 1900-2500 at epoch 2000, on the equator at longitude 0,
// so that east is +Y, north +Z and up +X.
struct Fixture {
  morvel::Sites sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS"}, 1);
  morvel::Params params = testsupport::hand_params({
      {"ABCD_GPS_coor__x", 1}, {"ABCD_GPS_coor__e", 4}, {"ABCD_GPS_velo__u", 12},
      {"EFGH_GPS_coor__x", 1}, {"EFGH_GPS_coor__y", 2}, {"EFGH_GPS_coor__z", 3},
      {"EFGH_GPS_coor__e", 4}, {"EFGH_GPS_coor__n", 5}, {"EFGH_GPS_coor__u", 6},
      {"EFGH_GPS_velo__x", 7}, {"IJKL_GPS_coor__x", 1},
  });
  morvel::Active active;
  morvel::Glbp glbp;
  morvel::Categ categ;
  int apr_att = -1;

  Fixture() {
    morvel::Sites& s = sites;
    auto set = [&](std::vector<double>& v, int slot, double a, double b, double c) {
      site_value(v, s.room, 1, slot) = a;
      site_value(v, s.room, 2, slot) = b;
      site_value(v, s.room, 3, slot) = c;
    };
    set(s.epochs, 1, 2000.0, 1990.0, 2005.0);
    set(s.xyz, 1, 1.0, 2.0, 3.0);
    set(s.geo, 1, 0.1, 0.5, 100.0);
    set(s.vel_enu, 1, 0.004, 0.005, 0.006);
    set(s.epochs, 3, 2010.0, 2005.0, 2020.0);
    set(s.xyz, 3, 11.0, 12.0, 13.0);
    set(s.geo, 3, 0.2, 0.6, 200.0);
    set(s.vel_enu, 3, 0.014, 0.015, 0.016);
    s.extra_site = {1};
    set(s.epochs, 2, 2000.0, 1900.0, 2500.0);
    set(s.xyz, 2, 6378137.0, 0.0, 0.0);
    set(s.vel_xyz, 2, 0.007, 0.008, 0.009);
    const double enu_to_xyz[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    for (std::size_t k = 0; k < 9; ++k) s.jac[k] = s.jac[9 + k] = enu_to_xyz[k];
    glbp(morvel::gp::sites) = 2;
    glbp(morvel::gp::extra) = 1;
    categ(morvel::cat::site) = 11;
    active.index = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  }
  morvel::AprioriTables tables() { return {params, active, sites, glbp, categ, wgs84.semi, wgs84.e2(), apr_att}; }
  double apr(int p) const { return params.apr[static_cast<std::size_t>(p - 1)]; }
  void update(double epoch, int mode, const std::string& file = {}) {
    std::istringstream is(file);
    update_coor_apr(tables(), mode == 1 ? nullptr : &is, "c.lst", epoch, mode);
  }
};

TEST(UpdateCoorApr, RecordsByWindow) {
  Fixture f;
  f.params.apr[10] = 7.0;  // an unlisted site's value is left alone
  f.active.index[2] = 0;   // so is an inactive parameter's
  f.params.apr[2] = 8.0;
  // Windows meeting at 2005: the epoch 2005 belongs to the earlier record.
  f.update(2005.0, 1);
  EXPECT_EQ(f.apr(1), 1.0);
  EXPECT_EQ(f.apr(2), 0.1);
  EXPECT_EQ(f.apr(3), 8.0);
  EXPECT_EQ(f.apr(4), 6378137.0);
  EXPECT_EQ(f.apr(10), 0.007);
  EXPECT_EQ(f.apr(11), 7.0);
  f.update(2005.01, 1);
  EXPECT_EQ(f.apr(1), 11.0);
  EXPECT_EQ(f.apr(2), 0.2);
  // No window holds the epoch: the site's own record, not what the last job
  // left, and the record is named (once, whatever its parameters).
  f.sites.net_file = "sites.net";
  f.sites.record_line = {4, 9, 6};
  f.params.apr[0] = 999.0;
  const std::string named =
      " warning reading sites.net at line 4: no record of the site holds the epoch 2025.0000 (this record's "
      "window: 1990.0000 to 2005.0000); ";
  {
    CoutCapture out;
    f.update(2025.0, 1);
    EXPECT_EQ(out.text(), named + "the values are taken from this record: 'ABCD_GPS'\n");
  }
  EXPECT_EQ(f.apr(1), 1.0);
  // Without additional records in the run that stops the run.
  f.glbp(morvel::gp::extra) = 0;
  CoutCapture out;
  EXPECT_EQ(stop_message([&] { f.update(2025.0, 1); }), " apriori time interval is wrong");
  EXPECT_EQ(out.text(),
            "  time:   2025.0000000000000        1990.0000000000000        2005.0000000000000       ABCD_GPS\n" +
                named + "the run cannot go on: 'ABCD_GPS'\n");
}

// A jump of a site none of whose records holds the job epoch is taken from
// the site's first record, which is named.
TEST(UpdateCoorApr, JumpOutsideEveryWindowNamesTheRecord) {
  Fixture f;
  f.sites.net_file = "sites.net";
  f.sites.record_line = {4, 9, 6};
  f.update(2025.0, 1);
  CoutCapture out;
  f.update(2025.0, 2, "1\n2003.0 0.01 0.02 0.03 ABCD_GPS\n");
  EXPECT_EQ(out.text(),
            " warning reading sites.net at line 4: no record of the site holds the epoch 2025.0000 (this record's "
            "window: 1990.0000 to 2005.0000); the jumps are taken from this record's epoch: 'ABCD_GPS'\n");
}

TEST(UpdateCoorApr, JumpSigns) {
  struct Case {
    const char* name;
    double job_epoch;
    const char* record;
    double sign;  // 0: not applied
  };
  const Case cases[] = {
      {"between apriori and job epoch", 2005.0, "2003.0 0.01 0.02 0.03 EFGH_GPS", 1.0},
      {"at the job epoch", 2005.0, "2005.0 0.01 0.02 0.03 EFGH_GPS", 1.0},
      {"up to 0.0001 year after the job epoch", 2005.0, "2005.00005 0.01 0.02 0.03 EFGH_GPS", 1.0},
      {"later than that", 2005.0, "2005.0002 0.01 0.02 0.03 EFGH_GPS", 0.0},
      {"before the apriori epoch", 2005.0, "1999.0 0.01 0.02 0.03 EFGH_GPS", 0.0},
      {"apriori epoch after the job epoch: subtracted", 1995.0, "1997.0 0.01 0.02 0.03 EFGH_GPS", -1.0},
      {"before the job epoch then", 1995.0, "1994.0 0.01 0.02 0.03 EFGH_GPS", 0.0},
      {"zero offsets", 2005.0, "2003.0 0.0 0.0 0.0 EFGH_GPS", 0.0},
      {"unlisted site", 2005.0, "2003.0 0.01 0.02 0.03 IJKL_GPS", 0.0},
      {"name of two characters", 2005.0, "2003.0 0.01 0.02 0.03 EF", 0.0},
      {"a star record counts among the n", 2005.0, "* 2003.0 0.01 0.02 0.03 EFGH_GPS", 0.0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.update(c.job_epoch, 1);
    f.update(c.job_epoch, 2, "* jumps\n\n1\n" + std::string(c.record) + "\n2003.0 1 1 1 EFGH_GPS\n");
    // At the equator (height 0) a metre east is 1/a of longitude, a metre
    // north 1/(a (1 - e^2)) of latitude (the meridian radius there).
    const double a = wgs84.semi, m = a * (1.0 - wgs84.e2());
    EXPECT_NEAR(f.apr(4), 6378137.0 + c.sign * 0.03, 1e-9) << c.name;
    EXPECT_NEAR(f.apr(5), c.sign * 0.01, 1e-12) << c.name;
    EXPECT_NEAR(f.apr(6), c.sign * 0.02, 1e-12) << c.name;
    EXPECT_NEAR(f.apr(7), c.sign * 0.01 / a, 1e-18) << c.name;
    EXPECT_NEAR(f.apr(8), c.sign * 0.02 / m, 1e-18) << c.name;
    EXPECT_NEAR(f.apr(9), c.sign * 0.03, 1e-12) << c.name;
    EXPECT_EQ(f.apr(10), 0.007) << c.name;  // velocities do not jump
  }
}

TEST(UpdateCoorApr, OffsetAttributesAndWindows) {
  struct Case {
    const char* name;
    int apr_att;
    const char* record;
    bool applied;
  };
  const Case cases[] = {
      {"window holds the apriori epoch", 0, "1999.0 2001.0 0.01 0.0 0.0 0 EFGH_GPS", true},
      {"start widened by 0.0001", 0, "2000.00005 2001.0 0.01 0.0 0.0 0 EFGH_GPS", true},
      {"start beyond the widening", 0, "2000.0002 2001.0 0.01 0.0 0.0 0 EFGH_GPS", false},
      {"end widened by 0.0001", 0, "1999.0 1999.99995 0.01 0.0 0.0 0 EFGH_GPS", true},
      {"end beyond the widening", 0, "1999.0 1999.9998 0.01 0.0 0.0 0 EFGH_GPS", false},
      {"attribute equal to apr_att", 2, "1999.0 2001.0 0.01 0.0 0.0 2 EFGH_GPS", true},
      {"attribute other than apr_att", 1, "1999.0 2001.0 0.01 0.0 0.0 2 EFGH_GPS", false},
      {"attribute 0 always", 1, "1999.0 2001.0 0.01 0.0 0.0 0 EFGH_GPS", true},
      {"negative attribute always", 1, "1999.0 2001.0 0.01 0.0 0.0 -1 EFGH_GPS", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.apr_att = c.apr_att;
    f.update(2005.0, 1);
    f.update(2005.0, 3, std::string("1\n") + c.record + "\n");
    EXPECT_NEAR(f.apr(5), c.applied ? 0.01 : 0.0, 1e-12) << c.name;
    EXPECT_NEAR(f.apr(7), c.applied ? 0.01 / wgs84.semi : 0.0, 1e-18) << c.name;
  }
}

TEST(UpdateCoorApr, TwoJobsAlike) {
  // A site whose windows miss the job epoch: each job starts from the site's
  // own record, so the jump is added once per job, not once more per job.
  Fixture f;
  const std::string jumps = "1\n2003.0 0.0 0.0 0.5 ABCD_GPS\n";
  double first = 0.0;
  for (int job = 1; job <= 2; ++job) {
    f.update(2025.0, 1);
    f.update(2025.0, 2, jumps);
    if (job == 1) first = f.apr(1);
    EXPECT_EQ(f.apr(1), first) << "job " << job;
  }
  EXPECT_NEAR(first, 1.5, 1e-12);
}

TEST(UpdateCoorApr, RecordsThatDoNotReadStop) {
  Fixture f;
  f.update(2005.0, 1);
  EXPECT_EQ(stop_message([&] { f.update(2005.0, 2, "* jumps\n1\n2003.0 abc 0.02 0.03 EFGH_GPS\n"); }),
            " error reading c.lst at line 3: bad real number for item 2: 'abc'");
  EXPECT_EQ(stop_message([&] { f.update(2005.0, 3, "1\n1999.0 2001.0 0.01 0.0 0.0 0.5 EFGH_GPS\n"); }),
            " error reading c.lst at line 2: bad integer for item 6: '0.5'");
  // A record of a site that is not listed passes unread.
  f.update(2005.0, 2, "1\n2003.0 abc 0.02 0.03 IJKL_GPS\n");
  f.update(2005.0, 3, "1\n1999.0 2001.0 x 0.0 0.0 0 IJKL_GPS\n");
  EXPECT_EQ(f.apr(5), 0.0);
  // A jump or offset line that lacks its site (cut short, or a value glued
  // to it) or holds a word more, and a file that ends before its count, stop
  // naming the file and the line.
  struct Case {
    const char* what;
    int mode;
    const char* text;
    const char* message;
  } cases[] = {
      {"jump line of four words", 2, "1\n2003.0 0.01 0.02 0.03\n",
       " error reading c.lst at line 2: a jump line holds 4 words where its form holds 5: word 5, a value it reads, "
       "is missing: '2003.0 0.01 0.02 0.03'"},
      {"offset line without its site", 3, "1\n1999.0 2001.0 0.01 0.0 0.0 0\n",
       " error reading c.lst at line 2: an offset line holds 6 words where its form holds 7: word 7, a value it "
       "reads, is missing"},
      {"offset line with a value split", 3, "1\n1999.0 2001.0 0.0 1 0.0 0.0 0 EFGH_GPS\n",
       " error reading c.lst at line 2: an offset line holds 8 words where its form holds 7"},
      {"jump file ends before its count", 2, "3\n2003.0 0.01 0.02 0.03 EFGH_GPS\n",
       " error reading c.lst at line 2: the file ends after 1 of the 3 lines its count announces"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stop_message([&] { f.update(2005.0, c.mode, c.text); }).rfind(c.message, 0), 0u) << c.what;
}

}  // namespace
