// The pieces the solution writers share: the output site list, the
// covariance rows of selected parameters and the velocity solution file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::lines_of;
using testsupport::stop_message;

TEST(QobsSiteList, NamesAreTheWordsOfTheCountedLines) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> names;
    int lines;
  } cases[] = {
      {"three names on one line", "1\nALGO PENT  DRAO\n", {"ALGO", "PENT", "DRAO"}, 1},
      {"count with text after it, names over lines", " 2  site list\nALGO\n  PENT_GPS DRAO\n",
       {"ALGO", "PENT_GPS", "DRAO"}, 2},
      {"lines beyond the count are not read", "1\nALGO\nPENT\n", {"ALGO"}, 1},
      {"the end of the file ends the list", "3\nALGO\n", {"ALGO"}, 1},
      {"a comment after the names is not read", "1\nALGO PENT # two\n", {"ALGO", "PENT"}, 1},
      {"count 0", "0\nALGO\n", {}, 0},
  };
  for (const auto& c : cases) {
    std::istringstream is(c.text);
    const klib::QobsSiteList l = klib::read_qobs_site_list(is, "sites.lst");
    EXPECT_EQ(l.names, c.names) << c.what;
    EXPECT_EQ(l.lines, c.lines) << c.what;
    EXPECT_EQ(l.name_lines.size(), l.names.size()) << c.what;
  }
  // A line after the lines the count announces is named on the streams
  // given: a line added without raising the count, or pushed out by a line
  // doubled; blank lines and comments after the list pass.
  std::istringstream more("1\nALGO\nALGO\n\n# end\n  PENT DRAO\n");
  std::ostringstream log;
  std::ostream* const notes[] = {&log};
  EXPECT_EQ(klib::read_qobs_site_list(more, "sites.lst", notes).names, (std::vector<std::string>{"ALGO"}));
  EXPECT_EQ(log.str(),
            " warning reading sites.lst at line 3: a line after the 1 lines of sites its count announces is not "
            "read: 'ALGO'\n"
            " warning reading sites.lst at line 6: a line after the 1 lines of sites its count announces is not "
            "read: '  PENT DRAO'\n");
  // A blank line or a comment where the count announces a line pushes the
  // last line out of the list: it stops (kord's quasi.lst wrote no site).
  std::istringstream blank("2\n\nALGO\n");
  EXPECT_EQ(stop_message([&] { klib::read_qobs_site_list(blank, "sites.lst"); }),
            " error reading sites.lst at line 2: a line of sites expected, the line is blank: the list holds fewer "
            "entries than its count");
  // Each name keeps its line, for a name that matches nothing to be named.
  std::istringstream is(" 2\nALGO\n  PENT_GPS DRAO\n");
  EXPECT_EQ(klib::read_qobs_site_list(is, "sites.lst").name_lines, (std::vector<long>{2, 3, 3}));
  std::istringstream tab("1\nALGO\tPENT\n");
  const std::string msg = stop_message([&] { klib::read_qobs_site_list(tab, "sites.lst"); });
  EXPECT_NE(msg.find("sites.lst at line 2: a tab stands in column 5"), std::string::npos) << msg;
}

TEST(QobsSiteList, CountLineThatIsNoNumberStops) {
  const char* cases[][2] = {{"ALGO PENT\n", "sites.lst at line 1"}, {"", "unexpected end of file"}};
  for (const auto& c : cases) {
    std::istringstream is(c[0]);
    const std::string msg = stop_message([&] { klib::read_qobs_site_list(is, "sites.lst"); });
    EXPECT_NE(msg.find(c[1]), std::string::npos) << msg;
  }
}

// A 5 x 5 packed symmetric matrix with element (i, j) = 10 i + j for i <= j.
std::vector<double> packed5() {
  std::vector<double> p(15);
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= j; ++i) p[klib::packed_index(i, j)] = 10.0 * i + j;
  return p;
}

TEST(QobsParamCov, RowsFollowTheGivenParameterOrder) {
  const auto p = packed5();
  std::ostringstream os;
  const int params[] = {4, 2, 5};
  klib::write_qobs_param_cov(os, 34, p, params);
  // Row r holds (params[r], params[1..r]): (4,4); (2,4) (2,2); (5,4) (5,2) (5,5).
  EXPECT_EQ(os.str(),
            "    1.   4.4000000000000000D+01\n"
            "    2.   2.4000000000000000D+01  2.2000000000000000D+01\n"
            "    3.   4.5000000000000000D+01  2.5000000000000000D+01  5.5000000000000000D+01\n");
}

TEST(QobsVelocities, TypeFourAndThirtyFourFileReadsBack) {
  const auto p = packed5();
  klib::QobsVelocityFile f;
  f.epoch = 2005.0;
  f.type = 34;
  f.sites = {{"ALGO_GPS", 3.0, {1.0e4, 2.5e4, 0.0}}, {"PENT_GPS", 2.5, {0.0, 0.0, 1.0e12}}};
  f.values = {{{-0.0153, 0.0021, -0.00507}, "ALGO_GPS"}, {{0.01, -0.02, 0.0}, "PENT_GPS"}};
  f.params = {1, 2, 3, 5, 4, 4};  // any order; a parameter may stand twice in a test
  std::ostringstream os;
  klib::write_qobs_velocities(os, f, p);
  const auto ls = lines_of(os.str());
  ASSERT_GE(ls.size(), 7u);
  EXPECT_EQ(ls[0], "year:     2005.00000000");
  EXPECT_EQ(ls[1], "    2    0                    {network site number          ");
  EXPECT_EQ(ls[2], "ALGO_GPS   3.000  1.000000D+04  2.500000D+04  0.000000D+00");
  EXPECT_EQ(ls[3], "PENT_GPS   2.500  0.000000D+00  0.000000D+00  1.000000D+12");
  EXPECT_EQ(ls[4], "   34    2    0               {obs. type, number            ");
  EXPECT_EQ(ls[5], "        -0.01530          0.00210         -0.00507   ALGO_GPS");

  std::istringstream is(os.str());
  const klib::QobsFile back = klib::read_qobs(is, "vel.qob");
  ASSERT_EQ(back.block.entries.size(), 2u);
  EXPECT_EQ(back.block.entries[1].name1, "PENT_GPS");
  EXPECT_DOUBLE_EQ(back.block.entries[0].v[2], -0.00507);
  ASSERT_EQ(back.block.cov.size(), 21u);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= r; ++c)
      EXPECT_EQ(back.block.cov[static_cast<std::size_t>(r * (r - 1) / 2 + c - 1)],
                p[klib::packed_index_sym(f.params[r - 1], f.params[c - 1])])
          << r << "," << c;
}

TEST(QobsVelocities, ExtraEntriesFollowTheSites) {
  const auto p = packed5();
  klib::QobsVelocityFile f;
  f.epoch = 2005.0;
  f.type = 38;
  f.sites = {{"ALGO_GPS", 3.0, {}}};
  f.extra_names = {"ALGO_G01"};
  f.values = {{{0.001, 0.002, 0.003}, "ALGO_GPS"}, {{0.1, -0.2, 0.3}, "ALGO_G01"}};
  f.params = {1, 2, 3, 4, 5, 1};
  std::ostringstream os;
  klib::write_qobs_velocities(os, f, p);
  const auto ls = lines_of(os.str());
  ASSERT_GE(ls.size(), 7u);
  EXPECT_EQ(ls[1], "    1    1                    {network site number          ");
  EXPECT_EQ(ls[3], "ALGO_G01");
  EXPECT_EQ(ls[4], "   38    1    1               {obs. type, number            ");
  EXPECT_EQ(ls[6], "         0.10000         -0.20000          0.30000   ALGO_G01");
  EXPECT_EQ(ls[7], "    1.   1.1000000000000000D+01");
}

}  // namespace
