// Phase-centre parameters paired with sites, periodic amplitudes with phases.
#include <gtest/gtest.h>

#include "morvel/input/sidelists.hpp"
#include "morvel/match.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

TEST(ChkPhsPar, GroupsAndNames) {
  const morvel::Sites sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS", "EFGHX_GP"});
  morvel::Influence infl;
  // Group 1: parameters 7, 8 on "ABCD_GPS" and the prefix "EFGH"; group 2:
  // parameter 8 on "EFGH_GPS".
  infl.name = {"ABCD_GPS", "EFGH    ", "EFGH_GPS"};
  infl.table = {1, 2, 2, 7, 8, 3, 1, 1, 8};
  struct Case {
    const char* name;
    int site, p, group;
  };
  const Case cases[] = {
      {"first group lists both", 1, 7, 1},
      {"a stored prefix never matches the full name", 2, 7, 0},
      {"second group lists the site", 2, 8, 2},
      {"parameter in no group", 1, 9, 0},
      {"site in no group", 3, 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(morvel::chk_phs_par(infl, 2, sites, c.site, c.p), c.group) << c.name;
  EXPECT_EQ(morvel::chk_phs_par(infl, 0, sites, 1, 7), 0);
}

TEST(MchPeriPar, Partners) {
  // Periodic parameters 2 to 6 (types 33-44); the partner differs in character 10.
  const morvel::Params params = testsupport::hand_params({
      {"ABCD_GPS_coor__x", 1},
      {"ABCD_GPS_sinB__e", 33},  // 2: no partner
      {"ABCD_GPS_cosA__e", 39},  // 3
      {"ABCD_GPS_ainA__e", 33},  // 4
      {"ABCD_GPS_bnA__e", 39},   // 5: characters 11-16 "nA__e " differ from 4's
      {"ABCD_GPS_binA__e", 40},  // 6: partner of 4 (character 10 differs)
  });
  morvel::Categ categ;
  morvel::CategS categ_s;
  categ(morvel::cat::periodic) = 5;
  categ_s(morvel::cat::periodic) = 2;
  struct Case {
    const char* name;
    int p, partner;
  };
  const Case cases[] = {
      {"partner differs in character 10", 4, 6},
      {"the partner must be of type 39-44", 6, 0},
      {"no partner with the same characters 11-16", 2, 0},
      {"a type 39 parameter is not paired with itself", 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(morvel::mch_peri_par(params, categ, categ_s, c.p), c.partner) << c.name;
  categ(morvel::cat::periodic) = 1;
  EXPECT_EQ(morvel::mch_peri_par(params, categ, categ_s, 4), 0);
}

}  // namespace
