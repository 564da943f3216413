// Phase-centre, seasonal, reweighting, offset, internal-constraint and
// abandoned-site lists, their look-ups and their capacities.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numbers>
#include <sstream>

#include "kord/input/sidelists.hpp"
#include "lib/record.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;

const std::vector<std::string> four = {"ABCD_GPS", "EFGH_GPS", "IJKL_GPS", "MNOP_GPS"};
const kord::ListedSites sites{four};
constexpr double d2r = std::numbers::pi / 180.0;

// The side-list tables of a run (a small part of it).
struct Lists {
  kord::Phsc1 phsc1;
  kord::Phsc2 phsc2;
  kord::Seasonal seasonal;
  kord::Season2 season2;
  kord::Rwgt rwgt;
  kord::Offset offset;
  kord::InterC inter_c;
  kord::Tdel tdel;
  kord::BadSig bad_sig;
};

TEST(PhaseCentreList, EntriesNamesAndSites) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "3\n"
      "2003.0 2006.0 3 ANTENNA_TYPE1\n"
      "0.001 0.002 0.003\n0.01 0 0.03\n"
      "ABCD NOPE\nEFGH IJKL MNOP\n"
      "2001.0 2002.0 1 SEVEN_7\n"
      "0 0 0 1 1 1\n"
      "MNOP_GPS\n"
      "2007.0 2008.0 2\n"
      "1 1 1 1 1 1\n"
      "\n"
      "IJKL\n");
  CoutCapture out;
  kord::get_phs_lst(run->phsc1, run->phsc2, sites, is, "p.lst");
  const auto& p1 = run->phsc1;
  const auto& p2 = run->phsc2;
  EXPECT_EQ(out.text(),
            "  identified sites with phase center correction =           4\n"
            "  phase center correction number:           3\n");
  ASSERT_EQ(p1.n_entry, 3);
  // Entry 1 counts ABCD, NOPE (not listed) and EFGH: IJKL and MNOP are beyond
  // its three names.
  EXPECT_EQ((std::vector<int>(p1.site.begin(), p1.site.begin() + p1.n_site)),
            (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ((std::vector<int>{p1.last_site[0], p1.last_site[1], p1.last_site[2]}),
            (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(p2.name[0], "ANTENNA_");
  EXPECT_EQ(p2.name[1], "phas_002");  // a seven-character word; list position 2
  EXPECT_EQ(p2.name[2], "phas_003");
  EXPECT_DOUBLE_EQ(p2.value[0][2], 0.003);
  EXPECT_DOUBLE_EQ(p2.var[0][0], 1e-4);
  EXPECT_DOUBLE_EQ(p2.var[0][1], 1e-8);
  EXPECT_DOUBLE_EQ(p2.start[1], 2001.0);
  EXPECT_DOUBLE_EQ(p2.end[1], 2002.0);
  // An entry line that does not read stops, naming it.
  auto bad = std::make_unique<Lists>();
  std::istringstream bad_is("1\nbad entry line\n");
  EXPECT_NE(testsupport::stop_message([&] { kord::get_phs_lst(bad->phsc1, bad->phsc2, sites, bad_is, "p.lst"); })
                .find("error reading p.lst at line 2"),
            std::string::npos);
}

TEST(PhaseCentreList, MarkingAndGroupLookup) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "3\n"
      "2000.0 2005.0 2\n0 0 0 1 1 1\nABCD EFGH\n"
      "2005.0 2010.0 1\n0 0 0 1 1 1\nABCD\n"
      "2000.0 2010.0 1\n0 0 0 1 1 1\nIJKL\n");
  CoutCapture out;
  kord::get_phs_lst(run->phsc1, run->phsc2, sites, is, "p.lst");
  kord::chk_phs_lst(run->phsc1, run->phsc2, 1, 2006.0);  // marks entry 2
  kord::chk_phs_lst(run->phsc1, run->phsc2, 3, 2001.0);  // marks entry 3
  kord::chk_phs_lst(run->phsc1, run->phsc2, 4, 2001.0);  // no entry
  EXPECT_EQ((std::vector<int>{run->phsc1.group[0], run->phsc1.group[1], run->phsc1.group[2]}),
            (std::vector<int>{0, 2, 3}));
  // The pre-scan packs the marked entries to the front.
  run->phsc1.group = {};
  run->phsc1.group[0] = 2;
  run->phsc1.group[1] = 3;
  run->phsc1.n_group = 2;
  EXPECT_EQ(kord::chk_phs_sit(run->phsc1, run->phsc2, 1, 2006.0), 1);
  EXPECT_EQ(kord::chk_phs_sit(run->phsc1, run->phsc2, 3, 2006.0), 2);
  EXPECT_EQ(kord::chk_phs_sit(run->phsc1, run->phsc2, 1, 2001.0), 0);  // entry 1 is not in the group list
  EXPECT_EQ(kord::chk_phs_sit(run->phsc1, run->phsc2, 2, 2006.0), 0);
}

TEST(SeasonalList, TermsNamesAndUnlistedSites) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "3\n"
      "XXXX_GPS annual\n"
      "1 2 3 4 5 6\n"
      "1 1 1 1 1 1\n"
      "ABCD_GPS\n"
      "2.0 30.0 0 0 0 0\n"
      "0.1 5.0 0 0 0 0\n"
      "EFGH_GPS semi\n"
      "0 0 0 0 0 0\n0 0 0 0 0 0\n");
  CoutCapture out;
  kord::get_seasn_lst(run->seasonal, run->season2, sites, d2r, is, "s.lst");
  EXPECT_EQ(out.text(),
            "  identified sites with seasonal parameters =           2\n"
            "  seasonal parameter number:          12\n");
  const auto& s = run->seasonal;
  const auto& s2 = run->season2;
  ASSERT_EQ(s.n_entry, 2);
  // The unlisted site's value records are not taken for site lines.
  EXPECT_EQ(s.site[0], 1);
  EXPECT_EQ(s.site[1], 2);
  EXPECT_EQ(s2.name[0], "ABCD__an");
  EXPECT_EQ(s2.name[1], "EFGH__sm");
  // a = 2, phase 30 degrees, sigmas 0.1 and 5 degrees.
  EXPECT_NEAR(s2.term[0][0], 1.0, 1e-15);
  EXPECT_NEAR(s2.term[0][1], 1.7320508075688774, 1e-15);
  EXPECT_NEAR(s2.var[0][0], 0.025346306484003142, 1e-15);
  EXPECT_NEAR(s2.var[0][1], 0.015115435494667713, 1e-15);
  EXPECT_DOUBLE_EQ(s2.rec1[0][1], 30.0);
  EXPECT_DOUBLE_EQ(s2.rec2[0][1], 5.0);
  // Zero amplitudes and sigmas: terms 0, variances at the floor.
  EXPECT_DOUBLE_EQ(s2.term[1][4], 0.0);
  EXPECT_DOUBLE_EQ(s2.var[1][4], 1e-8);
  // A blank line where a site line is due would push the last site out of
  // the list: it stops.
  auto r1 = std::make_unique<Lists>();
  std::istringstream blank("2\nABCD_GPS\n0 0 0 0 0 0\n0 0 0 0 0 0\n\nEFGH_GPS\n0 0 0 0 0 0\n0 0 0 0 0 0\n");
  EXPECT_EQ(testsupport::stop_message(
                [&] { kord::get_seasn_lst(r1->seasonal, r1->season2, sites, d2r, blank, "s.lst"); }),
            " error reading s.lst at line 5: a seasonal site line expected, the line is blank: the list holds fewer "
            "entries than its count");
}

TEST(SeasonalList, SecondWordAndLookups) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "3\n"
      "ABCD_GPS Semi\n0 0 0 0 0 0\n0 0 0 0 0 0\n"
      "ABCD_GPS s\n0 0 0 0 0 0\n0 0 0 0 0 0\n"
      "ABCD_GPS a\n0 0 0 0 0 0\n0 0 0 0 0 0\n");
  CoutCapture out;
  kord::get_seasn_lst(run->seasonal, run->season2, sites, d2r, is, "s.lst");
  EXPECT_EQ(run->season2.name[0], "ABCD_GPS");  // upper-case S: the name as read
  kord::chk_ses_lst(run->seasonal, 1);
  kord::chk_ses_lst(run->seasonal, 1);
  kord::chk_ses_lst(run->seasonal, 1);
  EXPECT_EQ((std::vector<int>{run->seasonal.group[0], run->seasonal.group[1], run->seasonal.group[2]}),
            (std::vector<int>{1, 2, 3}));
  run->seasonal.n_group = 3;
  int ann = -1, sem = -1;
  kord::chk_ses_sit(run->seasonal, run->season2, 1, ann, sem);
  EXPECT_EQ(ann, 3);
  EXPECT_EQ(sem, 2);
  kord::chk_ses_sit(run->seasonal, run->season2, 2, ann, sem);
  EXPECT_EQ(ann, 0);
  EXPECT_EQ(sem, 0);
}

TEST(ReweightingList, LinesComponentsAndMismatches) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "5\n"
      "2004.1 ABCD u 2.0\n"
      "2004.2 NOPE e 1.5\n"
      "2004.3 all_site X\n"
      "2004.5 IJKL q 3\n"
      "2004.6 MNOP N 0.5\n");
  CoutCapture out;
  std::ostringstream report;
  std::ostream* const notes[] = {&report};
  kord::get_rewght(run->rwgt, sites, is, "r.lst", notes);
  EXPECT_EQ(out.text(), "  GET_REWGHT name mismatch:NOPE\n");
  // The name that matches nothing is named in the report with its line.
  EXPECT_EQ(report.str(), " warning reading r.lst at line 3: a list line names no site of the input list; it is "
                          "passed over: 'NOPE'\n");
  const auto& w = run->rwgt;
  ASSERT_EQ(w.n, 4);
  EXPECT_EQ((std::vector<int>(w.site.begin(), w.site.begin() + 4)), (std::vector<int>{1, -1, 3, 4}));
  EXPECT_EQ((std::vector<int>(w.comp.begin(), w.comp.begin() + 4)), (std::vector<int>{3, 4, 0, 2}));
  EXPECT_DOUBLE_EQ(w.xrwt[0], 2.0);
  EXPECT_DOUBLE_EQ(w.xrwt[1], 1.0);
  EXPECT_DOUBLE_EQ(w.rwt[3], 2004.6);
  // A line short of its component word stops, and so does a component word
  // with a number glued to it (the factor one column off).
  const std::pair<const char*, const char*> stops[] = {
      {"1\n2004.4 EFGH\n", "error reading r.lst at line 2: a reweighting line holds 2 words where its form holds 3 or more"},
      {"1\n2004.4 EFGH u2.0\n",
       "error reading r.lst at line 2: the component word is read by its first letter, and a number is glued to it: "
       "'u2.0'"},
      {"2\n2004.4 EFGH u\n\n2004.5 ABCD u\n",
       "error reading r.lst at line 3: a reweighting line expected, the line is blank: the list holds fewer entries "
       "than its count"},
  };
  for (const auto& [text, stop] : stops) {
    auto r1 = std::make_unique<Lists>();
    std::istringstream short_is(text);
    EXPECT_NE(testsupport::stop_message([&] { kord::get_rewght(r1->rwgt, sites, short_is, "r.lst"); }).find(stop),
              std::string::npos)
        << text;
  }
  // An empty file or an empty first line: no entries; lines after an empty
  // first line are not read, and the report says so.
  struct Empty {
    const char* text;
    const char* note;
  };
  for (const Empty& c : {Empty{"", ""}, Empty{"\n\n", ""},
                         Empty{"\n3\n2004.1 ABCD u\n",
                               " warning reading r.lst at line 1: the count line of the reweighting list is blank: "
                               "the list has no entries, and its lines from line 2 on are not read\n"}}) {
    auto r2 = std::make_unique<Lists>();
    std::istringstream e(c.text);
    std::ostringstream rep;
    std::ostream* const to[] = {&rep};
    kord::get_rewght(r2->rwgt, sites, e, "r.lst", to);
    EXPECT_EQ(r2->rwgt.n, 0);
    EXPECT_EQ(rep.str(), c.note) << c.text;
  }
  // A line after the lines the count announces (a line doubled pushed it
  // there) is named in the report and on the screen.
  auto r3 = std::make_unique<Lists>();
  std::istringstream more("1\n2004.1 ABCD u 2.0\n2004.1 ABCD u 2.0\n\n");
  std::ostringstream rep;
  std::ostream* const to[] = {&rep};
  CoutCapture screen;
  kord::get_rewght(r3->rwgt, sites, more, "r.lst", to);
  EXPECT_EQ(r3->rwgt.n, 1);
  const std::string after =
      " warning reading r.lst at line 3: a line after the 1 lines its count announces is not read: "
      "'2004.1 ABCD u 2.0'\n";
  EXPECT_EQ(rep.str(), after);
  EXPECT_EQ(screen.text(), after);
}

TEST(OffsetList, WindowsAndGroups) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "4\n"
      "all_site 0.005 u 2001.0 2010.0\n"
      "all_site 0.004 u 2001.0\n"
      "NOPE 0.1 e\n"
      "ABCD 0.002 x\n"
      "1\n"
      "3 2004.0 0.01 0.02 0.03\n"
      "ABCD XXXX\nEFGH IJKL\n");
  CoutCapture out;
  kord::get_offset(run->offset, sites, is, "o.lst");
  EXPECT_EQ(out.text(), "  GET_OFFSET name mismatch:NOPE\n  get_offset name mismatch:XXXX\n");
  const auto& o = run->offset;
  ASSERT_EQ(o.n_window, 3);
  EXPECT_EQ(o.site[0], -1);
  EXPECT_EQ(o.comp[0], 3);
  EXPECT_DOUBLE_EQ(o.t2[0], 2010.0);
  EXPECT_DOUBLE_EQ(o.t1[1], 2001.0);
  EXPECT_DOUBLE_EQ(o.t2[1], 2000.0);  // default end
  EXPECT_DOUBLE_EQ(o.t1[2], 1900.0);  // default start
  EXPECT_EQ(o.comp[2], 4);
  ASSERT_EQ(o.n_group, 1);
  EXPECT_DOUBLE_EQ(o.g_epoch[0], 2004.0);
  EXPECT_DOUBLE_EQ(o.g_value[0][2], 0.03);
  // Three names counted (XXXX among them); IJKL is beyond the count.
  EXPECT_EQ(o.g_last_site[0], 2);
  EXPECT_EQ(o.g_site[0], 1);
  EXPECT_EQ(o.g_site[1], 2);
  // A group line short of its values stops.
  auto r1 = std::make_unique<Lists>();
  std::istringstream short_is("\n1\nshort group line\n");
  EXPECT_NE(testsupport::stop_message([&] { kord::get_offset(r1->offset, sites, short_is, "o.lst"); })
                .find("error reading o.lst at line 3: an offset group line holds 3 words where its form holds 5"),
            std::string::npos);
  // A window line doubled stands where the group count is read: it stops.
  auto r4 = std::make_unique<Lists>();
  std::istringstream doubled("1\nABCD 0.1 e\nABCD 0.1 e\n1\n1 2004.0 1 2 3\nMNOP\n");
  EXPECT_EQ(testsupport::stop_message([&] { kord::get_offset(r4->offset, sites, doubled, "o.lst"); }),
            " error reading o.lst at line 3: a line after the 1 offset lines its count announces is read as the "
            "count of the offset groups, and it is none: 'ABCD 0.1 e'");
  // No window offsets: the groups start on the next line.
  auto r2 = std::make_unique<Lists>();
  std::istringstream is2("\n1\n1 2004.0 1 2 3\nMNOP\n");
  kord::get_offset(r2->offset, sites, is2, "o.lst");
  EXPECT_EQ(r2->offset.n_window, 0);
  EXPECT_EQ(r2->offset.n_group, 1);
  EXPECT_EQ(r2->offset.g_site[0], 4);
  // A blank line among a group's lines of sites uses up one of them; a
  // blank group count leaves the groups unread. Both are named in the report.
  struct Named {
    const char* text;
    int groups, sites;
    const char* note;
  };
  const Named named[] = {
      {"\n1\n2 2004.0 1 2 3\n\nABCD EFGH\n", 1, 2,
       " warning reading o.lst at line 4: a line of sites is blank: it counts among the 2 lines its entry may take "
       "and names no site\n"},
      {"1\nABCD 0.1 e\n\n1 2004.0 1 2 3\nMNOP\n", 0, 0,
       " warning reading o.lst at line 3: the count line of the offset groups is blank: the list has no entries, and "
       "its lines from line 4 on are not read\n"},
      // A window that ends before it starts holds no observation: the start
      // left out (the end read in its place), or the end left out.
      {"1\nall_site 0.005 u 2010.0\n", 0, 0,
       " warning reading o.lst at line 2: an offset window ends at 2000.0 (its end left out), before it starts at "
       "2010.0: it holds no observation, and the offset applies to none: 'all_site 0.005 u 2010.0'\n"},
      {"1\nABCD 0.005 u 2010.0 2009.5\n", 0, 0,
       " warning reading o.lst at line 2: an offset window ends at 2009.5, before it starts at 2010.0: it holds no "
       "observation, and the offset applies to none: 'ABCD 0.005 u 2010.0 2009.5'\n"},
      {"1\nABCD 0.005 u 1990.0\n", 0, 0, ""},
  };
  for (const Named& c : named) {
    auto r3 = std::make_unique<Lists>();
    std::istringstream in(c.text);
    std::ostringstream rep;
    std::ostream* const to[] = {&rep};
    CoutCapture screen;
    kord::get_offset(r3->offset, sites, in, "o.lst", to);
    EXPECT_EQ(r3->offset.n_group, c.groups) << c.text;
    EXPECT_EQ(c.groups > 0 ? r3->offset.g_last_site[0] : 0, c.sites) << c.text;
    EXPECT_EQ(rep.str(), c.note) << c.text;
  }
}

TEST(InternalConstraintList, SitesValuesAndMethod) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "4 2\n"
      "ABCD_GPS\n"
      "EFGH_GPS 0.5 0.6 0.7\n"
      "NOPE 1 1\n"
      "IJKL 0.2 0.3\n");
  CoutCapture out;
  kord::get_inter_cons(run->inter_c, sites, is, "i.lst");
  EXPECT_EQ(out.text(), "  site used for internal constraint =           3           2\n");
  const auto& ic = run->inter_c;
  ASSERT_EQ(ic.n_site, 3);
  EXPECT_EQ((std::vector<int>{ic.site[0], ic.site[1], ic.site[2]}), (std::vector<int>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(ic.value1[0], 1.0);  // name only: no vertical reweighting
  EXPECT_DOUBLE_EQ(ic.value2[0], 1.0);
  EXPECT_DOUBLE_EQ(ic.value1[1], 1.0);   // four words: words 8 and 9
  EXPECT_DOUBLE_EQ(ic.value2[1], 1.0);
  EXPECT_DOUBLE_EQ(ic.value1[2], 0.2);
  EXPECT_DOUBLE_EQ(ic.value2[2], 0.3);
  EXPECT_DOUBLE_EQ(ic.block[1][5], 0.0001);
  EXPECT_DOUBLE_EQ(ic.block[1][6], 0.04);
  // A comment word before a factor hides it: the run stops.
  auto rc = std::make_unique<Lists>();
  std::istringstream isc("1\nIJKL 0.2 #x 0.3\n");
  EXPECT_EQ(testsupport::stop_message([&] { kord::get_inter_cons(rc->inter_c, sites, isc, "i.lst"); }),
            " error reading i.lst at line 2: an internal-constraint site line holds 2 words where its form holds 9: "
            "word 3, a value it reads, is missing (a comment begins before it): 'IJKL 0.2 #x 0.3'");
  // A method outside 1 to 3 becomes 1; an empty first line stops the run.
  auto r2 = std::make_unique<Lists>();
  std::istringstream is2("1 7\nABCD\n");
  kord::get_inter_cons(r2->inter_c, sites, is2, "i.lst");
  EXPECT_EQ(r2->inter_c.method, 1);
  auto r3 = std::make_unique<Lists>();
  std::istringstream is3("\n1\nABCD\n");
  EXPECT_EQ(testsupport::stop_message([&] { kord::get_inter_cons(r3->inter_c, sites, is3, "i.lst"); }),
            "  Incorrect internal constraint list");
  // An empty file is an input error that names the file.
  auto r4 = std::make_unique<Lists>();
  std::istringstream is4("");
  const std::string msg4 = testsupport::stop_message([&] { kord::get_inter_cons(r4->inter_c, sites, is4, "i.lst"); });
  EXPECT_NE(msg4.find("i.lst"), std::string::npos) << msg4;
  EXPECT_NE(msg4.find("end of file"), std::string::npos) << msg4;
}

TEST(AbandonedSiteList, SitesThresholdsAndIntervals) {
  auto run = std::make_unique<Lists>();
  std::istringstream is(
      "5\n"
      "ALL-<-UP 0.02\n"
      "ALL-<-XC 0.5\n"
      "ALL-<-QQ 9\n"
      "MNOP_GPS\n"
      "NOPE\n"
      "5\n"
      "ABCD 2004 2005.0\n"
      "ABCD 2004.0\n"
      "EFGH 2004.5 2005.5\n"
      "IJKL 2003.25 ! to the end\n"
      "XXXX 2001.0 2002.0\n");
  std::vector<int> marker(3000, 0);
  run->bad_sig.v.fill(9.9e16);
  CoutCapture out;
  EXPECT_EQ(kord::get_unuse(run->tdel, run->bad_sig, sites, is, "a.lst", marker), 1);
  EXPECT_EQ(marker[3], -4);
  EXPECT_EQ(marker[0], 0);
  EXPECT_DOUBLE_EQ(run->bad_sig.v[5], 0.02 * 0.02);
  EXPECT_DOUBLE_EQ(run->bad_sig.v[0], 0.25);
  EXPECT_DOUBLE_EQ(run->bad_sig.v[1], 9.9e16);
  const auto& t = run->tdel;
  ASSERT_EQ(t.n, 3);
  EXPECT_EQ((std::vector<int>{t.site[0], t.site[1], t.site[2]}), (std::vector<int>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(t.t2[0], 2004.0);   // no end word: the start again
  EXPECT_DOUBLE_EQ(t.t2[1], 2005.5);
  EXPECT_DOUBLE_EQ(t.t2[2], 2003.25);  // a comment word
  // Read again at the next pass: the same result, nothing added.
  is.clear();
  EXPECT_EQ(kord::get_unuse(run->tdel, run->bad_sig, sites, is, "a.lst", marker), 1);
  EXPECT_EQ(run->tdel.n, 3);
  // Fewer site lines than the count: an input error naming the file.
  std::istringstream bad("3\nABCD\n");
  const std::string msg = testsupport::stop_message([&] { kord::get_unuse(run->tdel, run->bad_sig, sites, bad, "a.lst", marker); });
  EXPECT_NE(msg.find("a.lst"), std::string::npos) << msg;
  // A site line doubled stands where the interval count is read: it stops.
  std::istringstream doubled("1\nABCD\nABCD\n1\nEFGH 2004.5\n");
  EXPECT_EQ(testsupport::stop_message(
                [&] { kord::get_unuse(run->tdel, run->bad_sig, sites, doubled, "a.lst", marker); }),
            " error reading a.lst at line 3: a line after the 1 abandoned site lines its count announces is read as "
            "the count of the abandoned intervals, and it is none: 'ABCD'");
  // An interval line after the count is named in the report and on the
  // screen, at the pass that has notes.
  std::istringstream more("1\nABCD\n1\nEFGH 2004.5\nIJKL 2004.5\n");
  std::ostringstream rep;
  std::ostream* const to[] = {&rep};
  kord::get_unuse(run->tdel, run->bad_sig, sites, more, "a.lst", marker, to);
  EXPECT_EQ(run->tdel.n, 1);
  EXPECT_EQ(rep.str(), " warning reading a.lst at line 5: a line after the 1 interval lines its count announces is not "
                       "read: 'IJKL 2004.5'\n");
}

struct CapacityCase {
  const char* name;
  std::function<void(Lists&, std::istream&)> read;
  std::string text;
  const char* table;
  const char* capacity;
};

std::string repeat(int n, const std::string& line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

TEST(SideLists, CapacitiesAreCheckedBeforeWriting) {
  std::vector<int> marker(3000, 0);
  const auto phs = [](Lists& l, std::istream& is) { kord::get_phs_lst(l.phsc1, l.phsc2, sites, is, "x.lst"); };
  const auto offset = [](Lists& l, std::istream& is) { kord::get_offset(l.offset, sites, is, "x.lst"); };
  const CapacityCase cases[] = {
      {"phase-centre entries", phs, "51\n" + repeat(51, "2000 2001 0\n0 0 0 1 1 1\n"), "phsc1", "50"},
      {"phase-centre sites", phs, "1\n2000 2001 251\n0 0 0 1 1 1\n" + repeat(251, "ABCD\n"), "phsc1", "250"},
      {"seasonal entries",
       [](Lists& l, std::istream& is) { kord::get_seasn_lst(l.seasonal, l.season2, sites, d2r, is, "x.lst"); },
       "101\n" + repeat(101, "ABCD\n0 0 0 0 0 0\n0 0 0 0 0 0\n"), "seasonal", "100"},
      {"reweighting entries", [](Lists& l, std::istream& is) { kord::get_rewght(l.rwgt, sites, is, "x.lst"); },
       "551\n" + repeat(551, "2004 ABCD u\n"), "rwgt", "550"},
      {"window offsets", offset, "601\n" + repeat(601, "ABCD 0.1 u\n"), "offset", "600"},
      {"offset groups", offset, "0\n101\n" + repeat(101, "0 2004 1 2 3\n"), "offset", "100"},
      {"offset group sites", offset, "0\n1\n2001 2004 1 2 3\n" + repeat(2001, "ABCD\n"), "offset", "2000"},
      {"internal-constraint sites",
       [](Lists& l, std::istream& is) { kord::get_inter_cons(l.inter_c, sites, is, "x.lst"); },
       "51\n" + repeat(51, "ABCD\n"), "inter_c", "50"},
      {"abandoned intervals",
       [&marker](Lists& l, std::istream& is) { kord::get_unuse(l.tdel, l.bad_sig, sites, is, "x.lst", marker); },
       "0\n551\n" + repeat(551, "ABCD 2004.0\n"), "tdel", "550"},
  };
  for (const auto& c : cases) {
    auto run = std::make_unique<Lists>();
    std::istringstream is(c.text);
    CoutCapture out;
    const std::string msg = testsupport::stop_message([&] { c.read(*run, is); });
    EXPECT_NE(msg.find(c.table), std::string::npos) << c.name << ": " << msg;
    EXPECT_NE(msg.find(c.capacity), std::string::npos) << c.name << ": " << msg;
  }
}

}  // namespace
