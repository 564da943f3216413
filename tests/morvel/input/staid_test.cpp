// The station identity list: the count and unknown identifiers at start-up,
// and per job the stations each data group lacks.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "morvel/input/staid.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

// Identifiers are four characters and are matched against the start of these names, so ABCD finds
// ABCD_GPS.
const morvel::Sites three = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"});
const std::array<int, morvel::n_groups> no_groups{};
const std::string rule = "\n" + std::string(100, '-') + "\n";

// What check_staid wrote on standard output and the two files.
struct Written {
  // An empty warning text can mean that no warning file was passed or that nothing was written to
  // it.
  std::string out, warning, report;
};

// The caller owns usa, so what a mode 1 call stores there is still present for a later mode 2 call
// on the same object.
Written run_staid(morvel::Usa& usa, const std::string& list, bool warning, int mode,
                  const std::array<int, morvel::n_groups>& groups = no_groups, double epoch = 2005.5) {
  std::istringstream is(list);
  std::ostringstream w, r;
  testsupport::CoutCapture out;
  // A null pointer stands for a warning file that is not open. The report stream is always passed
  // here, so the case without either file needs its own call.
  morvel::check_staid(usa, three, 3, is, "id.lst", groups, epoch, mode, {std::cout, warning ? &w : nullptr, &r});
  return {out.text(), w.str(), r.str()};
}

TEST(CheckStaid, AllKnown) {
  for (bool warning : {true, false}) {
    morvel::Usa usa;
    // The identifier starts in the second column, and text after it, such as "tail", is ignored.
    const Written w = run_staid(usa, " ABCD\n EFGH tail\n", warning, 1);
    const std::string count = rule + "  There are      2 local stations listed in the sta_id file\n";
    EXPECT_EQ(w.out, "");
    EXPECT_SAME_TEXT(count + "  All listed stations are in apriori and site list files\n", w.report);
    EXPECT_EQ(w.warning, warning ? count : "");
    EXPECT_EQ(usa.sta_known, (std::vector<std::string>{"ABCD", "EFGH"}));
    // Each group has one entry per known station, and all of them start at zero.
    for (const std::vector<int>& seen : usa.sta_seen) EXPECT_EQ(seen, (std::vector<int>{0, 0}));
  }
}

TEST(CheckStaid, SomeUnknown) {
  // The X sits in the skipped first column, so the third line yields RRRR.
  const std::string list = " ABCD\n QQQQ\nXRRRR\n";
  const std::string count = rule + "  There are      3 local stations listed in the sta_id file\n";
  const std::string warn = "  Warning: apriori or site list files miss     2  listed local stations\n";
  // Each unknown identifier is also named with the file and the line.
  const std::string named =
      " warning reading id.lst at line 2: a station identifier begins no name of the site list: 'QQQQ'\n"
      " warning reading id.lst at line 3: a station identifier begins no name of the site list: 'RRRR'\n";
  morvel::Usa usa;
  const Written with = run_staid(usa, list, true, 1);
  EXPECT_EQ(with.out, warn);
  EXPECT_SAME_TEXT(count + warn + "  QQQQ  RRRR\n" + named, with.warning);
  EXPECT_SAME_TEXT(count + named, with.report);
  const Written without = run_staid(usa, list, false, 1);
  EXPECT_EQ(without.out, warn);
  // With no warning file the report takes over the count and the names of the missing stations,
  // which it leaves out when that file is open.
  EXPECT_SAME_TEXT(count + "      2  listed stations are missing in apriori or site list files:\n  QQQQ  RRRR\n" + named,
                   without.report);
  // Without any open file only standard output gets the warning.
  std::istringstream is(list);
  testsupport::CoutCapture out;
  morvel::check_staid(usa, three, 3, is, "id.lst", no_groups, 0.0, 1, {std::cout, nullptr, nullptr});
  EXPECT_EQ(out.text(), warn);
}

// A tab before the identifier or among its columns would move it: the read
// stops naming the file, the line and the column.
TEST(CheckStaid, TabStops) {
  for (const std::string list : {" ABCD\n\tEFGH\n", " ABCD\n EF\tGH\n"}) {
    morvel::Usa usa;
    const std::string m = testsupport::stop_message([&] { run_staid(usa, list, true, 1); });
    EXPECT_NE(m.find("id.lst at line 2"), std::string::npos) << m;
    EXPECT_NE(m.find("tab"), std::string::npos) << m;
  }
}

TEST(CheckStaid, GroupsOfAJob) {
  morvel::Usa usa;
  run_staid(usa, " ABCD\n EFGH\n", false, 1);
  // Both indices of seen start at 1: station 1 is ABCD and station 2 is EFGH, in list order.
  usa.seen(1, 1) = 1;  // group 1 lacks EFGH; group 3 lacks none; group 2 does not take part
  usa.seen(3, 1) = usa.seen(3, 2) = 1;
  std::array<int, morvel::n_groups> groups{};
  // This array is indexed from 0, so entries 0 and 2 are groups 1 and 3. Group 2 has seen no
  // station either, but its zero here keeps it out of the output.
  groups[0] = groups[2] = 1;
  // The list is empty because mode 2 works on the stations stored by the mode 1 call above, which
  // therefore has to come first.
  const Written with = run_staid(usa, {}, true, 2, groups);
  EXPECT_EQ(with.out, "  Warning: data subgroup  1 misses     1 stations.\n");
  // The rows hold the epoch, the known stations, the missing ones and their share: group 1 lacks 1
  // of 2, giving 0.5000. A group that lacks none still gets its row, but no warning.
  EXPECT_SAME_TEXT(
      "  Warning: data subgroup  1 misses     1 stations:\n"
      "  EFGH\n"
      " 2005.5000     2     1 0.5000  group_01\n"
      " 2005.5000     2     0 0.0000  group_03\n",
      with.warning);
  EXPECT_EQ(with.report, "");
  const Written without = run_staid(usa, {}, false, 2, groups);
  EXPECT_EQ(without.out, with.out);
  EXPECT_SAME_TEXT(rule +
                       "  Check if data files contain all listed local stations\n"
                       "  data subgroup  1 misses the following    1 stations:\n"
                       "  EFGH\n",
                   without.report);
}

TEST(CheckStaid, Capacities) {
  std::string many;
  // One line more than the table holds; repeated identifiers each take an entry.
  for (int k = 0; k < 1501; ++k) many += " QQQQ\n";
  morvel::Usa usa;
  EXPECT_EQ(testsupport::stop_message([&] { run_staid(usa, many, true, 1); }),
            " table usa (unknown station identifiers) is full: it holds at most 1500 identifiers");
  std::string lines;
  for (int k = 0; k < 20001; ++k) lines += k < 1000 ? " QQQQ\n" : " ABCD\n";
  EXPECT_EQ(testsupport::stop_message([&] { run_staid(usa, lines, true, 1); }),
            " table usa (known station identifiers) is full: it holds at most 3000 identifiers");
}

}  // namespace
