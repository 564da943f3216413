// The estimate parameter list: names and types, expansion, duplicates,
// geometry and the order of the listed parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "morvel/input/params.hpp"
#include "morvel/input/sites.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;
namespace gp = morvel::gp;
namespace cat = morvel::cat;

// Two listed sites with hand-set apriori vectors: component c of site k of
// vector v (1 xyz, 2 geo, 3 vel_xyz, 4 vel_enu) holds 1000 v + 10 k + c; the
// latitudes are 0.5 and 1.0 rad.
struct Fixture {
  morvel::Sites sites;
  morvel::Satellites sats;
  morvel::Glbp glbp;
  morvel::Categ categ;
  morvel::CategS categ_s;
  morvel::Erp erp;
  morvel::Banks banks;
  std::string printed;

  Fixture() {
    sites.room = 202;
    sites.name = {"ABCD_GPS", "EFGH_GPS"};
    std::vector<double>* v[] = {&sites.xyz, &sites.geo, &sites.vel_xyz, &sites.vel_enu};
    for (int w = 0; w < 4; ++w) {
      v[w]->assign(3 * 202, 0.0);
      for (int k = 1; k <= 2; ++k)
        for (int c = 1; c <= 3; ++c) morvel::site_value(*v[w], 202, c, k) = 1000.0 * (w + 1) + 10 * k + c;
    }
    morvel::site_value(sites.geo, 202, 2, 1) = 0.5;
    morvel::site_value(sites.geo, 202, 2, 2) = 1.0;
    sats.name[0] = "PN05_GPS";
    for (int j = 0; j < 15; ++j) sats.value[static_cast<std::size_t>(j)] = 100.0 + j + 1;
  }
  morvel::ParamContext ctx() const { return {sites, 2, sats, 1}; }

  std::vector<morvel::StagedParam> stage(const std::string& text) {
    std::istringstream is(text);
    CoutCapture out;
    auto staged = morvel::read_param_list(is, "p.lst", ctx(), glbp, erp);
    printed = out.text();
    return staged;
  }
  const morvel::Params& order(const std::string& text) {
    std::istringstream is(text);
    CoutCapture out;
    morvel::get_param_list(is, "p.lst", ctx(), glbp, categ, categ_s, erp, banks);
    printed = out.text();
    return banks.params;
  }
};

TEST(Params, EveryCodeOfTheTypeTable) {
  const char* codes[] = {"coor__x", "coor__y", "coor__z", "coor__e", "coor__n", "coor__u", "velo__x",
                         "velo__y", "velo__z", "velo__e", "velo__n", "velo__u", "rota__x", "rota__y",
                         "rota__z", "rota_vx", "rota_vy", "rota_vz", "tran__x", "tran__y", "tran__z",
                         "tran_vx", "tran_vy", "tran_vz", "scal__x", "scal__v"};
  const char* sat_codes[] = {"1pos__x", "2pos__y", "3pos__z", "4vel__x", "5vel__y", "6vel__z", "7rad__r", "8axi__y",
                             "9axi__b", "h1ra__c", "h1ra__s", "h2ax__c", "h2ax__s", "h3ax__c", "h3ax__s"};
  CoutCapture out;
  for (int t = 1; t <= 26; ++t) {
    EXPECT_TRUE(morvel::check_param_name(t, std::string("ABCD_GPS_") + codes[t - 1])) << t;
    EXPECT_FALSE(morvel::check_param_name(t, std::string("ABCD_GPS_") + codes[t % 26])) << t;
  }
  for (int t = 101; t <= 115; ++t) EXPECT_TRUE(morvel::check_param_name(t, std::string("PN05_GPS_") + sat_codes[t - 101]));
  // Velocities: "velo" and the component letter only.
  EXPECT_TRUE(morvel::check_param_name(9, "ABCD_GPS_veloXYz"));
  EXPECT_FALSE(morvel::check_param_name(9, "ABCD_GPS_vel__z"));
  for (int t : {27, 60, 71, 89, 100}) EXPECT_TRUE(morvel::check_param_name(t, "anything_at_all"));
  const std::string before = out.text();
  EXPECT_FALSE(morvel::check_param_name(0, "ABCD_GPS_coor__x"));
  EXPECT_FALSE(morvel::check_param_name(116, "ABCD_GPS_coor__x"));
  EXPECT_EQ(out.text().substr(before.size()),
            " Warning: the parameter name ABCD_GPS_coor__x does not match the type            0\n"
            " Warning: the parameter name ABCD_GPS_coor__x does not match the type          116\n");
}

TEST(Params, ExpansionAndApriori) {
  Fixture f;
  const auto s = f.stage(
      "* all_site lines and a satellite line\n"
      " all_site 4 1990.0 2020.0 9.9 0.1 0\n"
      " all_site 11 1990.0 2020.0 9.9 0.002 3\n"
      " all_sate 105 1990.0 2020.0 9.9 0.001 0\n"
      " all_site 19 1990.0 2020.0 9.9 0.1 0\n"
      " all_sate 7 1990.0 2020.0 9.9 0.1 0\n"
      "   QRST_GPS_coor__z  3 1995.5 2001.25 12.5 0.3 2\n"
      " ABCD_GPS_coor__y 2 1990.0 2020.0 9.9 0.01 0\n");
  ASSERT_EQ(s.size(), 7u);
  // Type 4 on every listed site: the longitude and sigma / cos(latitude).
  EXPECT_EQ(s[0].name, "ABCD_GPS_coor__e");
  EXPECT_EQ(s[0].apr, 2011.0);
  EXPECT_DOUBLE_EQ(s[0].sig, 0.1 / std::cos(0.5));
  EXPECT_EQ(s[1].name, "EFGH_GPS_coor__e");
  EXPECT_DOUBLE_EQ(s[1].sig, 0.1 / std::cos(1.0));
  EXPECT_EQ(s[3].name, "EFGH_GPS_velo__n");
  EXPECT_EQ(s[3].apr, 4022.0);
  EXPECT_EQ(s[3].group, 3);
  // A satellite velocity term: the satellite's value, sigma 0.001 becomes 1.
  EXPECT_EQ(s[4].name, "PN05_GPS_5vel__y");
  EXPECT_EQ(s[4].apr, 105.0);
  EXPECT_DOUBLE_EQ(s[4].sig, 1.0);
  // A name from column 4 of an unlisted site keeps the record's values.
  EXPECT_EQ(s[5].name, "QRST_GPS_coor__z");
  EXPECT_EQ(s[5].apr, 12.5);
  EXPECT_EQ(s[5].t2, 2001.25);
  EXPECT_EQ(s[5].group, 2);
  EXPECT_EQ(s[6].apr, 1012.0);
  // "all_site" with a network type, "all_sate" with a site type: warned, skipped.
  EXPECT_NE(f.printed.find("Warning: all_site with type           19  names no parameter"), std::string::npos)
      << f.printed;
  EXPECT_NE(f.printed.find("Warning: all_sate with type            7  names no parameter"), std::string::npos);
}

TEST(Params, DuplicatesAndSkippedRecords) {
  Fixture f;
  const auto s = f.stage(
      "xABCD_GPS_coor__x 1 1990.0 2020.0 0.0 0.1 0\n"   // column 1 not blank
      " abc 1 1990.0 2020.0 0.0 0.1 0\n"                // name of 3 characters
      " ZZZZ_GPS_coor__x 1 1990.0 2020.0 1.0 0.1 0\n"
      " ZZZZ_GPS_coor__x 1 1990.0 2020.0 2.0 0.2 0\n"   // same group and window: replaces
      " ZZZZ_GPS_coor__x 1 1990.0 2010.0 3.0 0.3 0\n"   // another window: kept beside
      " ZZZZ_GPS_coor__x 1 1991.0 2011.0 4.0 0.4 -1\n"  // negative group: window and sigma of the first
      " ZZZZ_GPS_coor__y 1 1990.0 2020.0 0.0 0.1 0\n"); // name not of the type: warned, skipped
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].apr, 2.0);
  EXPECT_EQ(s[0].t1, 1991.0);
  EXPECT_EQ(s[0].t2, 2011.0);
  EXPECT_EQ(s[0].sig, 0.4);
  EXPECT_EQ(s[0].group, 0);
  EXPECT_EQ(s[1].apr, 3.0);
  EXPECT_NE(f.printed.find("does not match the type"), std::string::npos);

  // An all_site line adds an entry per site without looking for one listed
  // before: given again with the same group and window (a line doubled,
  // or after a site's own line) its entries are kept and the line named;
  // another window or group is another parameter, named nowhere.
  struct Again {
    std::string list;
    std::size_t entries;
    std::string warning;  // empty: none
  };
  const Again agains[] = {
      {" all_site 1 1990.0 2020.0 0.0 0.1 0\n all_site 1 1990.0 2020.0 0.0 0.1 0\n", 4,
       " warning reading p.lst at line 2: the parameters of the line are listed before with the same type, group "
       "and window (first at line 1), and each is estimated twice: 'all_site'"},
      {" EFGH_GPS_coor__x 1 1990.0 2020.0 0.0 0.1 0\n all_site 1 1990.0 2020.0 0.0 0.1 0\n", 3,
       "at line 2: the parameters of the line are listed before with the same type, group and window (first at line 1)"},
      {" all_site 1 1990.0 2020.0 0.0 0.1 0\n all_site 1 1990.0 2010.0 0.0 0.1 0\n", 4, ""},
      {" all_site 1 1990.0 2020.0 0.0 0.1 0\n all_site 1 1990.0 2020.0 0.0 0.1 2\n", 4, ""},
  };
  for (const Again& a : agains) {
    Fixture g;
    EXPECT_EQ(g.stage(a.list).size(), a.entries) << a.list;
    if (a.warning.empty()) {
      EXPECT_EQ(g.printed.find("warning"), std::string::npos) << a.list << g.printed;
    } else {
      EXPECT_NE(g.printed.find(a.warning), std::string::npos) << a.list << g.printed;
    }
  }
}

// A line that does not take part but holds a word and the six values of a
// parameter line (written from column 1, behind a comment mark, or with a
// name of 3 characters) is named where it is passed over; comments of text
// and short lines pass without a word.
TEST(Params, ParameterLinesPassedOverAreNamed) {
  struct Case {
    const char* what;
    std::string line;
    std::string warning;  // empty: none
  } cases[] = {
      {"from column 1", "ABCD_GPS_coor__x 1 1990.0 2020.0 0.0 0.1 0",
       " warning reading p.lst at line 2: a parameter line begins in column 1, which is kept blank: the line is a "
       "comment: 'ABCD_GPS_coor__x'; the line is passed over"},
      {"behind a comment mark", " #x ABCD_GPS_coor__x 1 1990.0 2020.0 0.0 0.1 0",
       " warning reading p.lst at line 2: the name of a parameter line holds 3 characters or fewer: the line is a "
       "comment: '#x'; the line is passed over"},
      {"a name of 3 characters", " abc 1 1990.0 2020.0 0.0 0.1 0",
       " warning reading p.lst at line 2: the name of a parameter line holds 3 characters or fewer"},
      {"a comment of text", "* estimate list of 7 words 1 2 3 4 5 6", ""},
      {"a comment of text with a blank column 1", " # the positions of the run", ""},
      {"a short word alone", " x", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    const auto s = f.stage(" ZZZZ_GPS_coor__x 1 1990.0 2020.0 1.0 0.1 0\n" + c.line + "\n");
    EXPECT_EQ(s.size(), 1u) << c.what;
    if (c.warning.empty()) EXPECT_EQ(f.printed.find("warning"), std::string::npos) << c.what << ": " << f.printed;
    else EXPECT_NE(f.printed.find(c.warning), std::string::npos) << c.what << ": " << f.printed;
  }
}

TEST(Params, OrderAndCategories) {
  Fixture f;
  // Faults out of type order, two of one name; a periodic term (amplitude
  // and phase); network terms out of epoch order; Earth orientation; an
  // aquifer of type 88 without geometry and one of type 86 with it.
  const morvel::Params& p = f.order(
      " FLTB_xxx_slip 74 2000.0 2001.0 0.0 1.0 0\n"
      " 1 2 3 4 5 6 7 8 9 10 2\n"
      " FLTA_xxx_slip 71 2000.0 2001.0 0.0 1.0 0\n"
      " 11 12 13 14 15 16 17 18 1\n"
      " FLTA_xxx_slip 72 2000.0 2001.0 0.0 1.0 5\n"
      " 21 22 23 24 25 26 27 28 3\n"
      " AQ01_xxx_volu 88 2000.0 2001.0 0.0 1.0 0\n"
      " AQ00_xxx_volu 86 2000.0 2001.0 0.0 1.0 0\n"
      " 31 32 33\n"
      " NET2_GPS_rota__x 13 2003.0 2004.0 0.0 1.0 0\n"
      " NET1_GPS_tran__x 19 2001.0 2002.0 0.0 1.0 0\n"
      " EOP1_xxx_polx 60 2000.0 2001.0 0.0 1.0 0\n"
      " EFGH_GPS_peri__e 36 2000.0 2001.0 0.0 1.0 0\n"
      " EFGH_GPS_qeri__e 42 2000.0 2001.0 0.0 1.0 0\n"
      " EFGH_GPS_coor__x 1 2000.0 2001.0 0.0 1.0 0\n"
      " ABCD_GPS_coor__x 1 2000.0 2001.0 0.0 1.0 0\n");
  ASSERT_EQ(f.glbp(gp::params), 12);
  const std::vector<std::string> names{"ABCD_GPS_coor__x", "EFGH_GPS_coor__x", "NET1_GPS_tran__x", "NET2_GPS_rota__x",
                                       "EFGH_GPS_peri__e", "EFGH_GPS_qeri__e", "EOP1_xxx_polx   ", "FLTA_xxx_slip   ",
                                       "FLTA_xxx_slip   ", "FLTB_xxx_slip   ", "AQ00_xxx_volu   ", "AQ01_xxx_volu   "};
  EXPECT_EQ(p.name, names);
  EXPECT_EQ(p.status, std::vector<int>(12, 1));
  EXPECT_EQ(f.categ(cat::site), 2);
  EXPECT_EQ(f.categ(cat::network), 2);
  EXPECT_EQ(f.categ(cat::periodic), 2);
  EXPECT_EQ(f.categ(cat::faults), 3);
  EXPECT_EQ(f.categ(cat::aquifer), 2);
  EXPECT_EQ(f.categ_s(1), 1);
  EXPECT_EQ(f.categ_s(3), 3);
  EXPECT_EQ(f.categ_s(5), 5);
  EXPECT_EQ(f.categ_s(9), 8);
  EXPECT_EQ(f.categ_s(10), 11);
  EXPECT_EQ(f.categ_s(2), 0);
  EXPECT_EQ(f.erp.n_par, 1);
  EXPECT_EQ(f.erp.first, 7);
  EXPECT_EQ(f.glbp(gp::net_type), 19);
  // Every fault keeps its own geometry and integer: the two FLTA entries
  // (equal names, exchanged on every pass of the exchange sort, an even
  // number of passes) stay in type order, geometry 9 and 10 of an 8-value
  // fault are 0.
  const auto& g = f.banks.faults.geometry;
  ASSERT_EQ(g.size(), 30u);
  EXPECT_EQ(g[0], 11.0);
  EXPECT_EQ(g[8], 0.0);
  EXPECT_EQ(g[10], 21.0);
  EXPECT_EQ(g[20], 1.0);
  EXPECT_EQ(g[29], 10.0);
  EXPECT_EQ(p.fault, (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(p.group[7], 0);
  EXPECT_EQ(p.group[8], 5);
  // The aquifer of type 86 has its values, the one of type 88 none.
  const auto& a = f.banks.faults.aquifer;
  ASSERT_EQ(a.size(), 20u);
  EXPECT_EQ(a[0], 31.0);
  EXPECT_EQ(a[2], 33.0);
  EXPECT_EQ(a[10], 0.0);
  // Prefix look-up.
  EXPECT_EQ(morvel::locate_parm(p, 1, 12, "FLTA"), (std::vector<int>{8, 9}));
  EXPECT_EQ(morvel::locate_parm(p, 1, 8, "FLTA    "), (std::vector<int>{8}));
  EXPECT_TRUE(morvel::locate_parm(p, 1, 12, "F").empty());
  // Perturbations cleared.
  f.categ(cat::perturbed) = 4;
  f.banks.params.pert_mode[0] = 3;
  morvel::ini_par_pert(f.categ, f.banks.params);
  EXPECT_EQ(f.categ(cat::perturbed), 0);
  EXPECT_EQ(f.banks.params.pert_mode[0], 0);
}

TEST(Params, Stops) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"nothing staged", "* only a comment\n x\n", "  Your parameter number is zero. Stop."},
      {"name over 16 characters", " ABCD_GPS_coor__xx 1 1990 2020 0 1 0\n",
       " error reading p.lst at line 1: a parameter name is longer than 16 characters: 'ABCD_GPS_coor__xx'"},
      {"value not a number", " ABCD_GPS_coor__x 1 1990 2020 zero 1 0\n", " error reading p.lst at line 1: type,"},
      {"group missing", " ABCD_GPS_coor__x 1 1990 2020 0 1\n",
       " error reading p.lst at line 1: a parameter line holds 6 words where its form holds 7: word 7, a value it "
       "reads, is missing"},
      // Words are separated by blanks: a tab in column 1 (the line would be
      // a comment) or among the words stops; so do a word more (a value
      // split by a blank) and a comment where a value stands.
      {"tab in column 1", "\t all_site 9 1990.0 2020.0 0.0 0.01 0\n",
       " error reading p.lst at line 1: a tab stands in column 1 among the words of a parameter line"},
      {"tab between two values", " ABCD_GPS_coor__x 1 1990\t2020 0 1 0\n",
       " error reading p.lst at line 1: a tab stands in column 25 among the words of a parameter line"},
      {"a value split by a blank", " all_site 1 1990.0 2020.0 0.0 0. 1 0\n",
       " error reading p.lst at line 1: a parameter line holds 8 words where its form holds 7"},
      {"a comment before the group", " all_site 1 1990.0 2020.0 0.0 0.1 #x 0\n",
       " error reading p.lst at line 1: a parameter line holds 6 words where its form holds 7: word 7, a value it "
       "reads, is missing (a comment begins before it)"},
      {"list ends inside a geometry", " FLT1_xxx_slip 71 2000 2001 0 1 0\n 1 2 3\n",
       " error reading p.lst at line 3: the list ends before the geometry record of the parameter: 'FLT1_xxx_slip   '"},
      {"geometry not a number", " FLT1_xxx_slip 71 2000 2001 0 1 0\n 1 2 x 4 5 6 7 8 1\n",
       " error reading p.lst at line 2"},
      // Each line is checked as it is read; the pairs once the list is read.
      {"jump window reversed", "* a jump ending before it starts\n ABCD_GPS_jump__x 27 2005.4 2005.0 0.3 1 0\n",
       " error reading p.lst at line 2: the window of the parameter of type 27 ends before it starts: t2 2005 "
       "precedes t1 2005.4: 'ABCD_GPS_jump__x'"},
      {"all_site window reversed", " all_site 1 2020 1990 0 1 0\n",
       " error reading p.lst at line 1: the window of the parameter of type 1 ends before it starts: t2 1990 "
       "precedes t1 2020: 'all_site        '"},
      {"period 0", " ABCD_GPS_Aann__u 38 2000 0 0.002 0.003 0\n ABCD_GPS_Pann__u 44 2000 365.25 30 10 0\n",
       " error reading p.lst at line 1: the period (t2, days) of the periodic term of type 38 is not positive: 0: "
       "'ABCD_GPS_Aann__u'"},
      {"decay time constant 0", " ABCD_GPS_dexp__n 49 2005.4 0 0.01 0.01 0\n",
       " error reading p.lst at line 1: the time constant (t2, years) of the decay of type 49 is not positive: 0: "
       "'ABCD_GPS_dexp__n'"},
      {"amplitude without its phase",
       " ABCD_GPS_Aann__u 38 2000 365.25 0.002 0.003 0\n ABCD_GPS_Pann__u 44 2000 365.25 30 10 0\n"
       " ABCD_GPS_Asem__u 38 2000 182.625 0.001 0.003 0\n",
       " error reading p.lst at line 3: the periodic amplitude of type 38 has no phase (types 39-44, the same name "
       "in characters 1-8 and 11-16): 'ABCD_GPS_Asem__u'"},
      {"phase without its amplitude",
       " EFGH_GPS_Pann__n 43 2000 365.25 30 10 0\n ABCD_GPS_Aann__u 38 2000 365.25 0.002 0.003 0\n"
       " ABCD_GPS_Pann__u 44 2000 365.25 30 10 0\n",
       " error reading p.lst at line 1: the periodic phase of type 43 is the phase of no amplitude (types 33-38, the "
       "same name in characters 1-8 and 11-16): 'EFGH_GPS_Pann__n'"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::string m = stop_message([&] { f.order(c.text); });
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.name << ": " << m;
  }
}

}  // namespace
