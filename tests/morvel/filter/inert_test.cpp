// The terms of a job that act on no position, on hand-filled tables.
#include "morvel/filter/inert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/morvel/hand_tables.hpp"

namespace {

// Sites ABCD (x, y, z positions), EFGH (e, n, u positions) and IJKL (a
// velocity only), each with an x jump, an e jump and a u decay; IJKL also a
// periodic x pair. Every listed parameter active unless the case switches
// positions off.
struct Job {
  morvel::Sites sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"});
  morvel::Params params = testsupport::hand_params({
      {"ABCD_GPS_coor__x", 1}, {"ABCD_GPS_coor__y", 2}, {"ABCD_GPS_coor__z", 3},   // 1-3
      {"EFGH_GPS_coor__e", 4}, {"EFGH_GPS_coor__n", 5}, {"EFGH_GPS_coor__u", 6},   // 4-6
      {"IJKL_GPS_velo__x", 7},                                                     // 7
      {"ABCD_GPS_jump__x", 27}, {"EFGH_GPS_jump__x", 27}, {"IJKL_GPS_jump__x", 27},  // 8-10
      {"ABCD_GPS_jump__e", 30}, {"EFGH_GPS_jump__e", 30}, {"IJKL_GPS_jump__e", 30},  // 11-13
      {"IJKL_GPS_A1yr__x", 33}, {"IJKL_GPS_P1yr__x", 39},                          // 14-15
      {"ABCD_GPS_expo__u", 50}, {"EFGH_GPS_expo__u", 50}, {"IJKL_GPS_expo__u", 50},  // 16-18
  });
  morvel::Abandoned abandoned;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
  Job() {
    const int n = static_cast<int>(params.name.size());
    for (int p = 1; p <= n; ++p) {
      active.param.push_back(p);
      active.index.push_back(p);
    }
    categ(morvel::cat::site) = 7;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::jump) = 6;
    categ_s(morvel::cat::jump) = 8;
    categ(morvel::cat::periodic) = 2;
    categ_s(morvel::cat::periodic) = 14;
    categ(morvel::cat::expo) = 3;
    categ_s(morvel::cat::expo) = 16;
  }
  // Listed parameter p not active in the job.
  void drop(int p) {
    params.status[static_cast<std::size_t>(p - 1)] = 0;
    active.index[static_cast<std::size_t>(p - 1)] = 0;
  }
  std::vector<std::string> names(bool type23) const {
    const morvel::SiteQuery q{sites, 3, abandoned, 0, params, 7, active, 2000.0};
    std::vector<std::string> out;
    for (const std::string& l : morvel::inert_terms(q, categ, categ_s, type23)) out.push_back(l.substr(10, 16));
    return out;
  }
};

using Names = std::vector<std::string>;

TEST(InertTerms, TermsOfASiteWithoutActivePositions) {
  struct Case {
    const char* name;
    bool type23;
    std::vector<int> dropped;  // listed parameters not active
    Names want;
  };
  const Case cases[] = {
      // Either frame of term on either frame of position acts; IJKL has none.
      {"no type-23 file", false, {},
       {"IJKL_GPS_jump__x", "IJKL_GPS_jump__e", "IJKL_GPS_A1yr__x", "IJKL_GPS_P1yr__x", "IJKL_GPS_expo__u"}},
      // The type-23 rows take the e, n, u jumps of such a site.
      {"type-23 files", true, {},
       {"IJKL_GPS_jump__x", "IJKL_GPS_A1yr__x", "IJKL_GPS_P1yr__x", "IJKL_GPS_expo__u"}},
      // A position switched off in the job leaves its site's terms nothing;
      // a term not active itself is not named.
      {"positions switched off", false, {1, 2, 3, 4, 5, 6, 10, 13, 14, 15, 18},
       {"ABCD_GPS_jump__x", "EFGH_GPS_jump__x", "ABCD_GPS_jump__e", "EFGH_GPS_jump__e", "ABCD_GPS_expo__u",
        "EFGH_GPS_expo__u"}},
  };
  for (const Case& c : cases) {
    Job job;
    for (int p : c.dropped) job.drop(p);
    EXPECT_EQ(job.names(c.type23), c.want) << c.name;
  }
}

TEST(InertTerms, LineNamesTheParameterItsSiteAndWhy) {
  Job job;
  const morvel::SiteQuery q{job.sites, 3, job.abandoned, 0, job.params, 7, job.active, 2000.0};
  const std::vector<std::string> lines = morvel::inert_terms(q, job.categ, job.categ_s, false);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], " Warning: IJKL_GPS_jump__x acts on nothing: its site IJKL_GPS has no active position parameter "
                      "(types 1-3 or 4-6) in this job");
  EXPECT_EQ(lines[1], " Warning: IJKL_GPS_jump__e acts on nothing: its site IJKL_GPS has no active position parameter "
                      "(types 1-3 or 4-6) in this job nor type-23 files, whose rows alone take such a site's e, n, u "
                      "jumps");
}

}  // namespace
