// Site validity against the abandoned windows and the listed parameters, and
// the stored site rotations.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "morvel/sitecheck.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::HandParam;

struct Fixture {
  morvel::Sites sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS"});
  morvel::Abandoned abandoned;
  morvel::Params params = testsupport::hand_params({
      {"ABCD_GPS_coor__e", 4},                   // 1
      {"ABCD_GPS_coor__x", 1, 1, 2001.0, 2010.0}, // 2
      {"EFGH_GPS_coor__x", 1, 0},                // 3: status 0
      {"EFGH_GPS_velo__e", 10},                  // 4
      {"EFGH_GPS_velo__x", 7},                   // 5
  });
  morvel::Active active;
  Fixture() {
    // ABCD abandoned 2004.0-2004.5 for group 3; EFGH 2006-2007 for every group.
    abandoned.name = {"ABCD_GPS", "EFGH_GPS"};
    abandoned.window = {2004.0, 2004.5, 2006.0, 2007.0};
    abandoned.code = {3, 0};
    active.index = {1, 2, 3, 0, 4};
  }
  morvel::SiteQuery query(int n_abandoned = 2, int n_site_params = 5) const {
    return {sites, 2, abandoned, n_abandoned, params, n_site_params, active, 2000.0};
  }
};

TEST(ChkQobSit, Modes) {
  struct Case {
    const char* name;
    int mode, site;
    double t;
    int p_in, p_out, site_out;
  };
  const Case cases[] = {
      // mode 1: abandoned windows widened by 0.0001 year; groups
      {"in window, same group", 1, 1, 4.2, 3, -1, 1},
      {"in window, other group", 1, 1, 4.2, 2, 1, 1},
      {"in window, caller group 0", 1, 1, 4.2, 0, -1, 1},
      {"just before, widened", 1, 1, 3.99995, 3, -1, 1},
      {"before the widening", 1, 1, 3.9998, 3, 1, 1},
      {"just after, widened", 1, 1, 4.50009, 3, -1, 1},
      {"after the widening", 1, 1, 4.5002, 3, 1, 1},
      {"entry of group 0, any group", 1, 2, 6.5, 5, -2, 2},
      {"site 0 returned as it is", 1, 0, 4.2, 3, 0, 0},
      {"negative site returned as it is", 1, -2, 6.5, 3, -2, -2},
      // mode 2: active, own site, status above 0, t1 <= t <= t2 without tolerance
      {"parameter valid", 2, 1, 5.0, 2, 2, 1},
      {"before t1", 2, 1, 0.5, 2, -2, 1},
      {"at t2", 2, 1, 10.0, 2, 2, 1},
      {"just after t2", 2, 1, 10.00005, 2, -2, 1},
      {"another site's parameter", 2, 2, 5.0, 2, -2, 2},
      {"status 0", 2, 2, 5.0, 3, -3, 2},
      {"not active", 2, 2, 5.0, 4, -4, 2},
      // modes 3, 5, 6: first parameter in list order with status above 0
      {"mode 3 takes e listed before x", 3, 1, 0.0, 0, 1, 1},
      {"mode 3 skips status 0", 3, 2, 0.0, 0, 0, 2},
      {"mode 5 velocity", 5, 2, 0.0, 0, 4, 2},
      {"mode 6", 6, 2, 0.0, 0, 4, 2},
      {"mode 6 none", 6, 1, 0.0, 0, 0, 1},
      // mode 4: the site a parameter belongs to
      {"mode 4", 4, 0, 0.0, 5, 5, 2},
      {"other mode gives the site", 9, 2, 0.0, 0, 2, 2},
  };
  const Fixture f;
  // Scanning the site parameters, and looking among those of the site.
  const morvel::SiteParamIndex by_site(f.query());
  for (const bool indexed : {false, true})
    for (const Case& c : cases) {
      int site = c.site, p = c.p_in;
      morvel::SiteQuery q = f.query();
      if (indexed) q.by_site = &by_site;
      morvel::chk_qob_sit(q, site, c.t, c.mode, p);
      EXPECT_EQ(p, c.p_out) << c.name << (indexed ? " (indexed)" : "");
      EXPECT_EQ(site, c.site_out) << c.name << (indexed ? " (indexed)" : "");
    }
  // Without abandoned entries every site is used; without site parameters
  // mode 4 finds no site.
  int site = 1, p = 3;
  morvel::chk_qob_sit(f.query(0), site, 4.2, 1, p);
  EXPECT_EQ(p, 1);
  p = 5;
  morvel::chk_qob_sit(f.query(2, 0), site, 0.0, 4, p);
  EXPECT_EQ(site, 0);
}

// The site parameters by site: a site's parameters listed apart, a site
// whose name begins another's, a site without parameters and a parameter of
// no listed site; the statuses are read at each question, not when the
// index is made. Modes 3, 5 and 6 answer as the scan does.
TEST(ChkQobSit, SiteParameterIndex) {
  const morvel::Sites sites = testsupport::hand_sites({"AB", "ABCD", "EMPTY", "ZZZZ"});
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _velo__x", 7},     // 1
      {"AB      _coor__e", 4, 0},  // 2: status 0
      {"ABCD    _coor__x", 1},     // 3
      {"OTHER   _coor__x", 1},     // 4: no listed site
      {"AB      _coor__x", 1},     // 5
      {"ZZZZ    _velo__e", 10},    // 6
      {"ABCD    _coor__e", 4},     // 7
  });
  const morvel::Abandoned abandoned;
  const morvel::Active active;
  const auto query = [&] { return morvel::SiteQuery{sites, 4, abandoned, 0, params, 7, active, 2000.0}; };
  const morvel::SiteParamIndex by_site(query());
  ASSERT_EQ(by_site.n_sites(), 4);
  EXPECT_EQ(std::vector<int>(by_site.of(1).begin(), by_site.of(1).end()), (std::vector<int>{2, 5}));
  EXPECT_EQ(std::vector<int>(by_site.of(2).begin(), by_site.of(2).end()), (std::vector<int>{1, 3, 7}));
  EXPECT_TRUE(by_site.of(3).empty());
  struct Case {
    int mode, site, want;
  };
  const auto check = [&](const std::vector<Case>& cases, const char* when) {
    for (const Case& c : cases)
      for (const bool indexed : {false, true}) {
        morvel::SiteQuery q = query();
        if (indexed) q.by_site = &by_site;
        int site = c.site, p = 0;
        morvel::chk_qob_sit(q, site, 0.0, c.mode, p);
        EXPECT_EQ(p, c.want) << when << ": mode " << c.mode << ", site " << c.site << (indexed ? " (indexed)" : "");
      }
  };
  check({{3, 1, 5}, {3, 2, 3}, {5, 2, 1}, {6, 2, 1}, {3, 3, 0}, {5, 3, 0}, {6, 4, 6}, {3, 4, 0}}, "as listed");
  params.status[1] = 2;  // AB's e coordinate comes first now
  params.status[2] = 0;  // ABCD's x coordinate drops out
  params.status[0] = -1; // and its velocity
  check({{3, 1, 2}, {3, 2, 7}, {5, 2, 7}, {6, 2, 0}}, "statuses changed");
}

TEST(ExtJac, StoredAndTransposed) {
  Fixture f;
  for (int k = 0; k < 9; ++k) f.sites.jac[9 + static_cast<std::size_t>(k)] = k + 1.0;
  std::array<double, 9> m{}, t{};
  morvel::ext_jac(f.sites, 2, m, 2);
  morvel::ext_jac(f.sites, 2, t, 1);
  EXPECT_EQ(m, (std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(t, (std::array<double, 9>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(testsupport::stop_message([&] { morvel::ext_jac(f.sites, 2, m, 3); }), "  Unknown mode:           3");
}

}  // namespace
