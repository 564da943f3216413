// Earthquake and postseismic lists and their look-ups.
#include <gtest/gtest.h>

#include <sstream>

#include "kord/input/events.hpp"
#include "kord/input/getsit.hpp"
#include "lib/record.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/support/capture.hpp"
#include "lib/index.hpp"

namespace {

using testsupport::CoutCapture;

// Sites at latitude 0, longitude 0: there east = Y, north = Z, up = X, so a
// local vector (e, n, u) is (u, e, n) in X, Y, Z.
std::unique_ptr<kord::Run> equator_run(const std::vector<std::string>& names, double rtime = 2005.0) {
  auto run = kordtest::make_run(names, rtime);
  for (std::size_t i = 0; i < names.size(); ++i) {
    kord::getjac(0.0, 0.0, 0.0, run->pjac.r[i], 6);
    run->sited.x[i] = 6378137.0 + static_cast<double>(i);
    run->r_t.epoch[i] = 2000.0;
  }
  return run;
}

TEST(QuakeList, EntriesPseudoSitesAndApriori) {
  auto run = equator_run({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"});
  std::istringstream is(
      "3\n"
      "2003.5 3 q1 2.0\n"
      "ABCD 1 2 3 0.1 0.2 0.3 3\n"
      "NOPE_GPS 1 1 1\n"
      "EFGH_GPS 0 0 0\n"
      "2004.0 2 x\n"
      "\n"
      "IJKL\n"
      "2006.0 1 quake -1\n"
      "ABCD_GPS\n");
  CoutCapture out;
  kord::get_quake_list(*run, is, "q.lst");
  EXPECT_EQ(out.text(),
            "  identified sites with coseismic displacements =           4\n"
            "  quake number:           3\n");
  const auto& q = run->quake;
  EXPECT_EQ(q.n_quake, 3);
  EXPECT_EQ(q.n_entry, 4);
  EXPECT_EQ((std::vector<int>{q.entry_site[0], q.entry_site[1], q.entry_site[2], q.entry_site[3]}),
            (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ((std::vector<int>{q.first_entry[0], q.first_entry[1], q.first_entry[2]}),
            (std::vector<int>{1, 3, 4}));
  // Tags: as given, the default for a one-character word, two characters of a longer one.
  EXPECT_EQ(run->quake2.tag[0], "q1");
  EXPECT_EQ(run->quake2.tag[1], "qk");
  EXPECT_EQ(run->quake2.tag[2], "qu");
  // Pseudo-sites after the listed sites, with the apriori rows of their site.
  EXPECT_EQ(run->scode.name[3], "ABCD_cq1");
  EXPECT_EQ(run->scode.name[4], "EFGH_cq1");
  EXPECT_EQ(run->scode.name[5], "IJKL_cqk");
  EXPECT_EQ(run->scode.name[6], "ABCD_cqu");
  EXPECT_DOUBLE_EQ(run->sited.x[4], run->sited.x[1]);
  EXPECT_EQ(run->pjac.r[5], run->pjac.r[2]);
  // Entry modes: given 3, else 1.
  EXPECT_EQ(run->quake2.mode[0], 3);
  EXPECT_EQ(run->quake2.mode[1], 1);
  // Sigma factor 2: variances (2*1)^2, (2*2)^2, (2*3)^2 in e, n, u, i.e.
  // 36 along X, 4 along Y, 16 along Z; the jump (0.1, 0.2, 0.3) is (0.3, 0.1, 0.2).
  const std::array<double, 6> cov0 = {36, 0, 4, 0, 0, 16};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(run->iom.cov[0][k], cov0[k], 1e-12) << k;
  EXPECT_NEAR(run->iom.jump[0][0], 0.3, 1e-15);
  EXPECT_NEAR(run->iom.jump[0][1], 0.1, 1e-15);
  EXPECT_NEAR(run->iom.jump[0][2], 0.2, 1e-15);
  // Zero sigmas give the floor 1e-8 (times nothing: the floor is applied last).
  EXPECT_NEAR(run->iom.cov[1][0], 1e-8, 1e-20);
  EXPECT_NEAR(run->iom.cov[1][5], 1e-8, 1e-20);
  // A name alone: sigmas and jumps of 10; factor -1 is taken as 1.
  EXPECT_NEAR(run->iom.cov[3][0], 100.0, 1e-9);
  EXPECT_NEAR(run->iom.jump[3][2], 10.0, 1e-12);
}

TEST(QuakeList, EndOfFileInsideAnEventStops) {
  auto run = equator_run({"ABCD_GPS", "EFGH_GPS"});
  std::istringstream is("3\n2003.5 3\nABCD\n");
  // The event announces three site lines and the file holds one: the list
  // holds fewer entries than its count.
  EXPECT_EQ(testsupport::stop_message([&] { kord::get_quake_list(*run, is, "q.lst"); }),
            " error reading q.lst at line 3: the file ends after 1 of the 3 site lines its count announces");
  // The tag left out: the sigma factor would be taken for the tag. A tag of
  // digits is a tag.
  auto run1 = equator_run({"ABCD_GPS"});
  std::istringstream no_tag("1\n2003.5 1 1.0\nABCD\n");
  EXPECT_EQ(testsupport::stop_message([&] { kord::get_quake_list(*run1, no_tag, "q.lst"); }),
            " error reading q.lst at line 2: the tag word of column 10 is a number: the tag left out would take the "
            "sigma factor for the tag: '1.0'");
  auto run2 = equator_run({"ABCD_GPS"});
  std::istringstream digits("1\n2003.5 1 01 2.0\nABCD\n");
  CoutCapture out2;
  kord::get_quake_list(*run2, digits, "q.lst");
  EXPECT_EQ(run2->quake2.tag[0], "01");
  // A count of 0 reads nothing and still prints the counts.
  auto run0 = equator_run({"ABCD_GPS"});
  std::istringstream is0("0\n");
  CoutCapture out0;
  kord::get_quake_list(*run0, is0, "q.lst");
  EXPECT_EQ(run0->quake.n_entry, 0);
}

struct CapacityCase {
  const char* name;
  void (*read)(kord::Run&, std::istream&);
  int nsites;
  std::string text;
  const char* table;
  const char* capacity;
};

std::string one_event(int lines, const std::string& site) {
  std::string s = "1\n2003.0 " + std::to_string(lines) + "\n";
  for (int i = 0; i < lines; ++i) s += site + "\n";
  return s;
}

TEST(EventLists, CapacitiesAreCheckedBeforeWriting) {
  const auto quakes = [](kord::Run& r, std::istream& is) { kord::get_quake_list(r, is, "q.lst"); };
  const auto posts = [](kord::Run& r, std::istream& is) { kord::get_pst_lst(r, is, "p.lst"); };
  const CapacityCase cases[] = {
      {"51 earthquakes", quakes, 1, "51\n", "quake", "50"},
      {"1101 earthquake entries", quakes, 1, one_event(1101, "S0001"), "quake", "1100"},
      {"site table full by earthquake entries", quakes, 2995, one_event(6, "S0001"), "scode", "3000"},
      {"51 events", posts, 1, "51\n", "postsei", "50"},
      {"551 postseismic entries", posts, 1, one_event(551, "S0001"), "postsei", "550"},
      {"site table full by postseismic entries", posts, 2998, one_event(3, "S0001"), "scode", "3000"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (int i = 1; i <= c.nsites; ++i) names.push_back(klib::format("(a1,i4.4)", {"S", i}));
    auto run = equator_run(names);
    std::istringstream is(c.text);
    CoutCapture out;
    const std::string msg = testsupport::stop_message([&] { c.read(*run, is); });
    EXPECT_NE(msg.find(c.table), std::string::npos) << c.name << ": " << msg;
    EXPECT_NE(msg.find(c.capacity), std::string::npos) << c.name << ": " << msg;
  }
}

TEST(PostList, EventsDefaultsAndPseudoSites) {
  auto run = equator_run({"ABCD_GPS", "EFGH_GPS"});
  std::istringstream qs("1\n2003.0 1\nABCD\n");
  std::istringstream ps(
      "4\n"
      "2003.0 1\n"
      "ABCD 1 2 3 0.1 0.2 0.3\n"
      "2004.0 1 pb v 0.0005 0.05\n"
      "EFGH\n"
      "2005.0 1 pc Log 2.5 0.5\n"
      "NONE\n"
      "2006.0 0 z exp\n");
  CoutCapture out;
  kord::get_quake_list(*run, qs, "q.lst");
  kord::get_pst_lst(*run, ps, "p.lst");
  const auto& p = run->postsei;
  const auto& p2 = run->posts2;
  EXPECT_EQ(p.n_event, 4);
  EXPECT_EQ(p.n_entry, 2);
  EXPECT_EQ((std::vector<int>{p.decay_type[0], p.decay_type[1], p.decay_type[2], p.decay_type[3]}),
            (std::vector<int>{2, 1, 3, 2}));
  EXPECT_EQ(p2.tag[0], "ps");
  EXPECT_EQ(p2.tag[3], "ps");
  EXPECT_DOUBLE_EQ(p2.decay_time[0], 1.0);
  EXPECT_DOUBLE_EQ(p2.decay_time[1], 1.0);  // 0.0005 is too short
  EXPECT_DOUBLE_EQ(p2.decay_time[2], 2.5);
  EXPECT_DOUBLE_EQ(p2.tcut[1], 1.0);        // 0.05 is too short
  EXPECT_DOUBLE_EQ(p2.tcut[2], 0.5);
  // Pseudo-sites after the listed sites and the earthquake entry.
  EXPECT_EQ(run->scode.name[3], "ABCD_pps");
  EXPECT_EQ(run->scode.name[4], "EFGH_ppb");
  // No sigma factor: variances 1, 4, 9 in e, n, u.
  const std::array<double, 6> cov0 = {9, 0, 1, 0, 0, 4};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(p2.cov[0][k], cov0[k], 1e-12) << k;
  EXPECT_NEAR(p2.value[0][0], 0.3, 1e-15);
  EXPECT_NE(out.text().find("  identified sites with postseismic deformation =           2\n"
                            "  postseismic event number:           4\n"),
            std::string::npos);
}

// The decay type is read by its first letter: a number glued to the word
// (the decay time one column off) stops the run. A comment that begins
// before a line's last value hides values, and stops it too; after the
// values it is read as no word of the line.
TEST(PostList, GluedDecayTypeAndCommentsBeforeValuesStop) {
  const std::pair<const char*, const char*> stops[] = {
      {"1\n2004.5 1 pa log0.5 0.2\nABCD\n",
       " error reading p.lst at line 2: the decay type word is read by its first letter, and a number is glued to "
       "it: 'log0.5'"},
      // The type word glued onto the tag, or left out: the decay time in its
      // place would give the type, the cut-off time the decay time.
      {"1\n2004.5 1 palog 0.5 0.2\nABCD\n",
       " error reading p.lst at line 2: the decay type word of column 16 is a number, and the tag word before it "
       "holds more than its two characters ('palog'): the type glued onto the tag would move every value after it: "
       "'0.5'"},
      {"1\n2004.5 1 pa 0.5 0.2\nABCD\n",
       " error reading p.lst at line 2: the decay type word of column 13 is a number: the type left out would move "
       "every value after it: '0.5'"},
      {"1\n2004.5 1 pa # log 0.5\nABCD\n",
       " error reading p.lst at line 2: an event line holds 3 words where its form holds 6: word 4, a value it "
       "reads, is missing (a comment begins before it): '2004.5 1 pa # log 0.5'"},
      {"1\n2004.5 1 pa log 0.5 0.2\nABCD 1 2 3 #x 0.1 0.2 0.3\n",
       " error reading p.lst at line 3: an event's site line holds 4 words where its form holds 7: word 5, a value "
       "it reads, is missing (a comment begins before it): 'ABCD 1 2 3 #x 0.1 0.2 0.3'"},
  };
  for (const auto& [text, stop] : stops) {
    auto run = equator_run({"ABCD_GPS", "EFGH_GPS"});
    std::istringstream is(text);
    CoutCapture out;
    EXPECT_EQ(testsupport::stop_message([&] { kord::get_pst_lst(*run, is, "p.lst"); }), stop) << text;
  }
  auto run2 = equator_run({"ABCD_GPS", "EFGH_GPS"});
  std::istringstream commented("1\n2004.5 1 pa log 0.5 0.2 # Mw 6\nABCD 1 2 3 0.1 0.2 0.3 # GPS\n");
  CoutCapture out;
  kord::get_pst_lst(*run2, commented, "p.lst");
  EXPECT_EQ(run2->postsei.decay_type[0], 3);
  EXPECT_DOUBLE_EQ(run2->posts2.tcut[0], 0.2);
  EXPECT_NEAR(run2->posts2.value[0][0], 0.3, 1e-12);
}

// The sigmas and the jumps (amplitudes) of a site line come by threes,
// east, north and up: a line that gives part of a three has most likely
// lost a value in its middle, every value after it moved a place. It is
// named on the screen with its file and line, and read as the list reads
// it (the values left out take 10.0). So is an earthquake site line of
// seven words whose last word is written as a mode, where the up jump
// stands: a value left out before the mode makes it the jump.
TEST(EventLists, ASiteLineThatGivesPartOfAThreeIsNamed) {
  const std::string part_of_three =
      "an event's site line gives 5 values, and they come by threes (east, north and up: the three sigmas, then "
      "the three values): a value left out among them moves every value after it a place; the values it leaves "
      "out take 10.0";
  struct Case {
    bool quake;
    const char* site_line;
    std::string warning;  // empty: none
    double up_jump;       // the entry's value along X (up at the equator)
  } cases[] = {
      {true, "ABCD 0.01 0.01 0.02 0.005 0.003 -0.01 1", "", -0.01},
      {true, "ABCD 0.01 0.01 0.02 0.005 0.003 -0.01", "", -0.01},
      {true, "ABCD 0.01 0.01 0.02", "", 10.0},
      {true, "ABCD", "", 10.0},
      {true, "ABCD 0.01 0.01 0.02 0.005 -0.01",
       " warning reading q.lst at line 3: " + part_of_three + ": 'ABCD 0.01 0.01 0.02 0.005 -0.01'", 10.0},
      {true, "ABCD 0.01 0.01", " warning reading q.lst at line 3: an event's site line gives 2 values" , 10.0},
      {true, "ABCD 0.01 0.01 0.02 0.005 -0.01 1",
       " warning reading q.lst at line 3: an earthquake's site line of 7 words ends in '1', written as an entry "
       "mode is (an integer 1 to 4), where its up jump (m) stands: a value left out before the mode would make the "
       "mode the jump; the line is read as its 6 values and mode 1 (a jump of whole metres is written with its "
       "point, '1.0'): 'ABCD 0.01 0.01 0.02 0.005 -0.01 1'",
       1.0},
      {true, "ABCD 0.01 0.01 0.02 0.005 -0.01 1.0", "", 1.0},
      {true, "ABCD 0.01 0.01 0.02 0.005 -0.01 5", "", 5.0},
      {false, "ABCD 0.01 0.01 0 0 0",
       " warning reading p.lst at line 3: " + part_of_three + ": 'ABCD 0.01 0.01 0 0 0'", 10.0},
      {false, "ABCD 0.01 0.01 0.01 0 0 0", "", 0.0},
      // A post-seismic line has no mode: seven words are its six values.
      {false, "ABCD 0.01 0.01 0.01 0 0 1", "", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site_line);
    auto run = equator_run({"ABCD_GPS", "EFGH_GPS"});
    std::istringstream is(std::string("1\n2004.5 1\n") + c.site_line + "\n");
    CoutCapture out;
    if (c.quake) kord::get_quake_list(*run, is, "q.lst");
    else kord::get_pst_lst(*run, is, "p.lst");
    const std::string first = out.text().substr(0, out.text().find('\n'));
    if (c.warning.empty()) EXPECT_EQ(out.text().find("warning"), std::string::npos) << out.text();
    else EXPECT_EQ(first.substr(0, c.warning.size()), c.warning);
    EXPECT_NEAR(c.quake ? run->iom.jump[0][0] : run->posts2.value[0][0], c.up_jump, 1e-12);
  }
}

// A site given twice in one event (a site line doubled) is named, with the
// line it was first given at; both entries stand, as the list reads. The
// same site in two events is no repeat.
TEST(EventLists, ASiteGivenTwiceInOneEventIsNamed) {
  for (const bool quake : {true, false}) {
    SCOPED_TRACE(quake ? "earthquakes" : "post-seismic");
    auto run = equator_run({"ABCD_GPS", "EFGH_GPS"});
    run->iomod(kord::io::output) = 1;
    std::istringstream is("2\n2004.5 3\nABCD 1 2 3 0.1 0.2 0.3\nEFGH 1 2 3 0.1 0.2 0.3\nABCD 1 2 3 0.1 0.2 0.3\n"
                          "2005.5 1\nABCD 1 2 3 0.1 0.2 0.3\n");
    CoutCapture out;
    if (quake) kord::get_quake_list(*run, is, "q.lst");
    else kord::get_pst_lst(*run, is, "q.lst");
    const std::string twice = " warning reading q.lst at line 5: the site is listed twice, first at line 3: 'ABCD'\n";
    const std::size_t at = out.text().find(twice);
    EXPECT_NE(at, std::string::npos) << out.text();
    EXPECT_EQ(out.text().find("listed twice", at + twice.size()), std::string::npos) << out.text();
  }
}

TEST(AlignRtim, JumpsBetweenNetEpochAndReferenceEpoch) {
  // A position at an earthquake's epoch is after it, as a sub-file there is.
  // Site 1 at 2000 with rtime 2005: earthquakes at 2003, 2004 and 2005 (the
  // reference epoch) are added, one at 2000.0 (its own epoch) is not. Site 2
  // at 2008: the 2006 one is subtracted. Site 3 at 2006, the epoch of its
  // earthquake: the jump is in its position and is subtracted.
  auto run = equator_run({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"});
  run->r_t.epoch[1] = 2008.0;
  run->r_t.epoch[2] = 2006.0;
  std::istringstream is(
      "5\n"
      "2003.0 1\nABCD 1 1 1 0 0 0.1\n"
      "2004.0 1\nABCD 1 1 1 0 0 0.02\n"
      "2000.0 1\nABCD 1 1 1 0 0 5\n"
      "2005.0 1\nABCD 1 1 1 0 0 0.3\n"
      "2006.0 2\nEFGH 1 1 1 0 0 0.5\nIJKL 1 1 1 0 0 0.7\n");
  CoutCapture out;
  kord::get_quake_list(*run, is, "q.lst");
  const double x1 = run->sited.x[0], x2 = run->sited.x[1], x3 = run->sited.x[2];
  kord::align_rtim(*run);
  EXPECT_NEAR(run->sited.x[0] - x1, 0.42, 1e-8);  // each jump goes through a geodetic round trip
  EXPECT_NEAR(run->sited.x[1] - x2, -0.5, 1e-9);
  EXPECT_NEAR(run->sited.x[2] - x3, -0.7, 1e-9);
  EXPECT_NEAR(run->coord.h[0], 0.42, 1e-6);  // on the equator the height follows X
  EXPECT_DOUBLE_EQ(run->r_t.epoch[0], 2000.0);
}

// Two listed sites; earthquakes 2001 (site 1), 2003 (sites 1, 2), 2005 (site 2).
std::unique_ptr<kord::Run> lookup_run() {
  auto run = equator_run({"ABCD_GPS", "EFGH_GPS"}, 2010.0);
  std::istringstream qs("3\n2001.0 1\nABCD\n2003.0 2\nABCD\nEFGH\n2005.0 1\nEFGH\n");
  std::istringstream ps(
      "3\n2001.0 1 pa v\nABCD\n2003.0 1 pb log\nEFGH\n2004.0 2 pc exp 2 0.5\nABCD\nEFGH\n");
  CoutCapture out;
  kord::get_quake_list(*run, qs, "q.lst");
  kord::get_pst_lst(*run, ps, "p.lst");
  return run;
}

TEST(EventLookups, EarthquakesTouchingASite) {
  auto run = lookup_run();
  struct Case {
    int site;
    double epoch, ref;
    int direction;
    std::vector<int> entries;
    double dt;
  };
  const Case cases[] = {
      {1, 2004.0, 2000.0, 1, {1, 2}, 2003.0 - 2004.0},
      {1, 2001.0, 2001.0, 1, {}, 0.0},              // earthquake at the reference epoch: excluded
      {1, 2001.0, 2000.0, 1, {1}, 0.0},             // at the epoch: included
      {2, 2006.0, 2000.0, 1, {3, 4}, 2005.0 - 2006.0},
      {2, 2002.0, 2006.0, 2, {4, 3}, 2003.0 - 2002.0},  // backward: last first
      // A block at an earthquake's epoch is after it in both directions.
      {1, 2000.5, 2001.0, 2, {1}, 2001.0 - 2000.5},  // backward from it: crossed
      {1, 2001.0, 2002.0, 2, {}, 0.0},               // backward to it: not crossed
      {2, 2002.0, 2010.0, 2, {4, 3}, 2003.0 - 2002.0},  // from the run's reference epoch: like any other
  };
  for (const auto& c : cases) {
    int count = -1;
    double dt = -1;
    kord::MatchList e{};
    kord::chk_qk_list(kord::event_tables(*run), c.site, c.epoch, c.ref, count, dt, e, c.direction);
    EXPECT_EQ(std::vector<int>(e.begin(), e.begin() + count), c.entries) << c.site << " " << c.epoch;
    EXPECT_DOUBLE_EQ(dt, c.dt) << c.site << " " << c.epoch;
  }
  // One earthquake's entries for a site.
  int count = 0;
  double dt = 0, dt0 = 0;
  kord::MatchList e{};
  kord::get_pst_qk(kord::event_tables(*run), 2, 2004.0, 2000.0, count, dt, dt0, e, 1, 2);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(e[0], 3);
  EXPECT_DOUBLE_EQ(dt, 1.0);
  EXPECT_DOUBLE_EQ(dt0, 0.0);
  kord::get_pst_qk(kord::event_tables(*run), 2, 2002.0, 2004.0, count, dt, dt0, e, 1, 2);
  EXPECT_EQ(count, 0);
  kord::get_pst_qk(kord::event_tables(*run), 2, 2004.0, 2000.0, count, dt, dt0, e, 1, 7);  // no such earthquake
  EXPECT_EQ(count, 0);
  kord::get_pst_qk(kord::event_tables(*run), 2, 2004.0, 2010.0, count, dt, dt0, e, 1, 2);  // the run's reference epoch
  EXPECT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(dt0, 7.0);
}

TEST(EventLookups, PostseismicEventsTouchingASite) {
  auto run = lookup_run();
  int count = 0, type = -1;
  kord::MatchValues dt{}, dt0{}, tau{}, tcut{};
  kord::MatchList e{};
  // Site 1 is in the events of 2001 (v) and 2004 (exp), not in 2003 (log).
  kord::chk_pst_lst(kord::event_tables(*run), 1, 2006.0, 2002.0, count, dt, dt0, tau, tcut, e, 1, type);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(e[0], 1);
  EXPECT_EQ(e[1], 3);
  EXPECT_DOUBLE_EQ(dt[0], 5.0);
  EXPECT_DOUBLE_EQ(dt0[0], 1.0);
  EXPECT_DOUBLE_EQ(dt0[1], 0.0);  // reference epoch before the event
  EXPECT_DOUBLE_EQ(tau[1], 2.0);
  EXPECT_DOUBLE_EQ(tcut[1], 0.5);
  EXPECT_EQ(type, 2);
  // Before 2004 only the 2001 event applies: its type, not the type of the
  // 2003 event the site is not in.
  kord::chk_pst_lst(kord::event_tables(*run), 1, 2003.5, 2000.0, count, dt, dt0, tau, tcut, e, 1, type);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(type, 1);
  // Each match has the type of its own event.
  kord::MatchList types{};
  kord::chk_pst_lst(kord::event_tables(*run), 1, 2006.0, 2002.0, count, dt, dt0, tau, tcut, e, 1, type, &types);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(types[0], 1);
  EXPECT_EQ(types[1], 2);
  // Backward the step runs from the site's last epoch (the later) to the
  // epoch: the events before the later of the two, last first, with the
  // times since them at both ends (0 before the event).
  struct Back {
    int site;
    double epoch, ref;
    std::vector<int> entries, types;
    std::vector<double> dt, dt0;
  };
  const Back back[] = {
      {2, 2002.0, 2005.0, {4, 2}, {2, 3}, {0.0, 0.0}, {1.0, 2.0}},  // back across both events
      {1, 2003.5, 2004.5, {3, 1}, {2, 1}, {0.0, 2.5}, {0.5, 3.5}},  // across one, after the other
      {2, 2002.0, 2002.5, {}, {}, {}, {}},                           // wholly before the events
  };
  for (const auto& c : back) {
    SCOPED_TRACE(c.ref);
    kord::chk_pst_lst(kord::event_tables(*run), c.site, c.epoch, c.ref, count, dt, dt0, tau, tcut, e, 2, type, &types);
    EXPECT_EQ(std::vector<int>(e.begin(), e.begin() + count), c.entries);
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + count), c.types);
    EXPECT_EQ(std::vector<double>(dt.begin(), dt.begin() + count), c.dt);
    EXPECT_EQ(std::vector<double>(dt0.begin(), dt0.begin() + count), c.dt0);
  }
  // From the run's reference epoch like from any other, and dt cleared.
  dt.fill(9.0);
  kord::chk_pst_lst(kord::event_tables(*run), 1, 2006.0, 2010.0, count, dt, dt0, tau, tcut, e, 1, type);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(e[0], 1);
  EXPECT_EQ(e[1], 3);
  EXPECT_DOUBLE_EQ(dt0[0], 9.0);
  EXPECT_DOUBLE_EQ(dt0[1], 6.0);
  EXPECT_DOUBLE_EQ(dt[9], 0.0);
}

TEST(EventLookups, EventParameterOfAPseudoSite) {
  auto run = lookup_run();
  const int n = 2;
  std::vector<int> state(6 * 3000, 0), eff(3000, 0);
  // Entry 2 (site 1 in the 2003 earthquake) is pseudo-site n + 2, effective
  // with its X jump at state index 40.
  const int pseudo = n + 2;
  klib::at1(eff, pseudo) = 5;
  state[static_cast<std::size_t>(6 * (pseudo - 1))] = 40;
  const kord::LiveIndex live{state, eff};
  int param = 0, found = -1;
  kord::chk_epi_list(kord::event_tables(*run), live, pseudo, 2003.00005, param, found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(param, 40);
  kord::chk_epi_list(kord::event_tables(*run), live, pseudo, 2003.001, param, found);  // epoch too far
  EXPECT_EQ(found, 0);
  kord::chk_epi_list(kord::event_tables(*run), live, n + 3, 2003.0, param, found);      // not effective
  EXPECT_EQ(found, 0);
}

}  // namespace
