// jostel: one site a line between Cartesian, geodetic and spherical forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/netfile.hpp"
#include "nettools/jostel/jostel.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Numbers of a text line, words that do not read as numbers skipped.
std::vector<double> numbers_of(const std::string& line) {
  std::istringstream is(line);
  std::vector<double> v;
  std::string w;
  while (is >> w) {
    try {
      std::size_t used = 0;
      const double d = std::stod(w, &used);
      if (used == w.size()) v.push_back(d);
    } catch (...) {
    }
  }
  return v;
}

TEST(Jostel, SiteNameRule) {
  struct Case {
    const char* word;
    bool named;
    const char* name;
  };
  const Case cases[] = {{"ALGO", true, "ALGO_GPS"},       {"ALGOPK", true, "ALGO_GPS"},
                        {"AB", true, "AB  _GPS"},         {"ALGO_GPS", true, "ALGO_GPS"},
                        {"ALGO_GPSX", true, "ALGO_GPS"},  {"918129.40", true, "918129.4"},
                        {"-2430152.9", false, ""},        {"1234567890", false, ""}};
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(jostel::site_name(c.word, name), c.named) << c.word;
    if (c.named) {
      EXPECT_EQ(name, c.name) << c.word;
    }
  }
  // Colatitude rounded to 0.00005 rad, half away from zero.
  EXPECT_NEAR(jostel::round_colatitude(0.977376), 0.97740, 1e-15);
  EXPECT_NEAR(jostel::round_colatitude(0.000025), 0.00005, 1e-15);
  EXPECT_NEAR(jostel::round_colatitude(-0.00008), -0.0001, 1e-15);
}

// Option 1 with two files: the V3 header, then named and unnamed records.
// Positions against GeographicLib CartConvert -r -p 9:
//   918129.4 -4346071.3 4561977.8   -> 45.95579976532777 -78.07136785773486 200.897414510
//   -2430152.9 -4702740.8 3546587.2 -> 33.99970335630174 -117.32777126815546 300.283784474
//   1e6 0 6.3e6                     -> 81.03987374992855 0 21596.071960009
// (45.95579976532777 deg = 45 57 20.879155; 78.07136785773486 = 78 04 16.924288;
//  33.99970335630174 = 33 59 58.932083; 117.32777126815546 = 117 19 39.976565).
TEST(Jostel, Option1FilesWithHeader) {
  ProgramRun pr;
  pr.write_file("a.in",
                "* a header line\n"
                " ALGO 918129.4 -4346071.3 4561977.8\n"
                "\n"
                " -2430152.9 -4702740.8  3546587.2\n"
                " 123456789 1.0e6 0.0 6.3e6\n");
  const auto r = pr.run("jostel", {"a.in", "a.out", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_SAME_TEXT(
      "* Datum:  WGS84\n"
      "* Format:  V30\n"
      " ALGO_GPS            N45 57 20.879155 W078 04 16.924288    200.89741\n"
      "   xyz   -2430152.90000  -4702740.80000   3546587.20000 to neu  N33 59 58.932083 W117 19 39.976565    300.28378\n"
      " 12345678            N81 02 23.545500 W000 00 00.000000  21596.07196\n",
      pr.read_file("a.out"));
  // The default option is 1; a missing or out-of-range option gives it.
  ASSERT_EQ(pr.run("jostel", {"a.in", "b.out", "9"}).status, 0);
  EXPECT_EQ(pr.read_file("b.out"), pr.read_file("a.out"));
}

// The file option 1 writes is a V3 net file: jostel's options 2 and 5 and
// the net-file reader read its named records back (against the CartConvert
// values above; X, Y, Z within the rounding of the seconds to 1e-6").
TEST(Jostel, Option1FileReadBackAsANetFile) {
  ProgramRun pr;
  pr.write_file("a.in", " ALGO 918129.4 -4346071.3 4561977.8\n");
  ASSERT_EQ(pr.run("jostel", {"a.in", "a.net", "1"}).status, 0);
  const auto two = pr.run("jostel", {"a.net", "b.out", "2"});
  ASSERT_EQ(two.status, 0) << two.out;
  const std::vector<double> v = numbers_of(pr.read_file("b.out"));
  ASSERT_EQ(v.size(), 6u) << pr.read_file("b.out");
  EXPECT_NEAR(v[0], 45.95579976532777, 1e-7);
  EXPECT_NEAR(v[1], -78.07136785773486, 1e-7);
  EXPECT_NEAR(v[2], 200.897414510, 1e-5);
  EXPECT_NEAR(v[3], 918129.4, 1e-3);
  EXPECT_NEAR(v[4], -4346071.3, 1e-3);
  EXPECT_NEAR(v[5], 4561977.8, 1e-3);
  ASSERT_EQ(pr.run("jostel", {"a.net", "c.out", "5"}).status, 0);
  const std::vector<double> w = numbers_of(pr.read_file("c.out"));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 360.0 - 78.07136785773486, 1e-7);
  EXPECT_NEAR(w[1], 45.95579976532777, 1e-7);
  // The suite's net-file reader (that of fennow and the filters) takes the
  // file as V3 and the record's angles and height as written.
  const auto lines = testsupport::lines_of(pr.read_file("a.net"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(klib::net_version(lines, "a.net", klib::FormatLine::last).version, 3);
  klib::NetRecord rec;
  ASSERT_TRUE(klib::read_net_record(lines[2], 3, rec)) << lines[2];
  EXPECT_EQ(rec.name, "ALGO_GPS");
  EXPECT_NEAR(klib::net_latitude(rec), 45.95579976532777, 1e-9);
  EXPECT_NEAR(klib::net_east_longitude(rec), 360.0 - 78.07136785773486, 1e-9);
  EXPECT_NEAR(rec.height, 200.897414510, 1e-5);
}

// Option 6: north = a lat, east = a sin(c) lon with c rounded (Python with
// pi 3.1415926535898 on the CartConvert latitude: 3784829.66475, 22395980.39330).
TEST(Jostel, Option6GlobkStyle) {
  ProgramRun pr;
  pr.write_file("a.in", " ALGO 918129.4 -4346071.3 4561977.8\n -2430152.9 -4702740.8  3546587.2\n");
  ASSERT_EQ(pr.run("jostel", {"a.in", "a.out", "6"}).status, 0);
  EXPECT_SAME_TEXT(
      " ALGO_GPS            N45 57 20.879155 W078 04 16.924288    200.89741\n"
      "   xyz   -2430152.90000  -4702740.80000   3546587.20000 to neu (GLOBK)    3784829.66475  22395980.39330       300.28378\n",
      pr.read_file("a.out"));
}

// Options 2 and 5 read net-file records. X, Y, Z against CartConvert -p 9:
//   45.95579976533 -78.07136785773 200.89741  -> 918129.3999997 -4346071.2999967 4561977.7999969
//   22.12623333333 -159.66480277778 1167.35   -> -5543834.848009 -2054599.285224 2387806.935192
//   -33.15027777778 289.33111111111 723.1     -> 1769664.264191 -5044585.138211 -3468319.989627
TEST(Jostel, Options2And5NetRecords) {
  ProgramRun pr;
  pr.write_file("n.in",
                " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288    200.89741\n"
                " KOKB_GPS Kokee      N22  7 34.440000 W159 39 53.290000   1167.35000\n"
                " SANT_GPS            S33  9  1.000000 E289 19 52.000000    723.10000\n");
  ASSERT_EQ(pr.run("jostel", {"n.in", "n.out", "2"}).status, 0);
  const std::string out2 = pr.read_file("n.out");
  EXPECT_SAME_TEXT(
      " ALGO_GPS   neu     45.9557998   -78.0713679   200.89741  xyz     918129.40000  -4346071.30000   4561977.79999\n"
      " KOKB_GPS   neu     22.1262333  -159.6648028  1167.35000  xyz   -5543834.84801  -2054599.28522   2387806.93519\n"
      " SANT_GPS   neu    -33.1502778   289.3311111   723.10000  xyz    1769664.26419  -5044585.13821  -3468319.98963\n",
      out2);
  const double want[3][3] = {{918129.3999997, -4346071.2999967, 4561977.7999969},
                             {-5543834.848009, -2054599.285224, 2387806.935192},
                             {1769664.264191, -5044585.138211, -3468319.989627}};
  const auto lines = testsupport::lines_of(out2);
  for (int i = 0; i < 3; ++i) {
    const auto v = numbers_of(lines[static_cast<std::size_t>(i)]);
    ASSERT_EQ(v.size(), 6u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[static_cast<std::size_t>(3 + k)], want[i][k], 2e-5);
  }
  // Option 5: west longitudes between 180 and 360.
  ASSERT_EQ(pr.run("jostel", {"n.in", "n5.out", "5"}).status, 0);
  EXPECT_SAME_TEXT(
      " ALGO_GPS      281.9286321     45.9557998    200.89741\n"
      " KOKB_GPS      200.3351972     22.1262333   1167.35000\n"
      " SANT_GPS      289.3311111    -33.1502778    723.10000\n",
      pr.read_file("n5.out"));
}

// Option 3: spherical to X, Y, Z (Python r cos lat cos lon ...), then
// geodetic; option 4: decimal degrees to texts (by hand; the seconds of
// 169.999999... show 60.000000, as the angle texts do).
TEST(Jostel, Options3And4) {
  ProgramRun pr;
  pr.write_file("s.in", " 0.5 1.2 6371000\n -0.3 4.0 6380000.5\n");
  ASSERT_EQ(pr.run("jostel", {"s.in", "s.out", "3"}).status, 0);
  EXPECT_SAME_TEXT(
      "   xyz    2025970.65102   5211103.69639   3054420.10645 to neu  N28 48 36.572823 E068 45 17.767497  -2202.64698\n"
      "   xyz   -3983988.77232  -4612746.98923  -1885419.06626 to neu  S17 17 51.440039 W130 49 00.775012   3739.67116\n",
      pr.read_file("s.out"));
  pr.write_file("d.in", " 45.5 -78.25\n -33.125 190.0\n");
  ASSERT_EQ(pr.run("jostel", {"d.in", "d.out", "4"}).status, 0);
  EXPECT_SAME_TEXT(
      "   ne digital        45.500000      -78.250000 to ne  N45 30 00.000000 W078 15 00.000000\n"
      "   ne digital       -33.125000      190.000000 to ne  S33 07 30.000000 W170 00 00.000000\n",
      pr.read_file("d.out"));
}

// Terminal input: prompts, no header even with an output file, "exit" as
// the first word (its first 4 characters) ends the run.
TEST(Jostel, TerminalInput) {
  ProgramRun pr;
  auto r = pr.run("jostel", {"t", "x.out", "1"}, "XX -2430152.9 -4702740.8  3546587.2\nexits\n 1 2 3\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " input site xyz coordinate:\n input site xyz coordinate:\n");
  EXPECT_SAME_TEXT(" XX  _GPS            N33 59 58.932083 W117 19 39.976565    300.28378\n", pr.read_file("x.out"));
  // Both at the terminal; option 5 has no prompt; end of input ends the run.
  r = pr.run("jostel", {"t", "t", "5"}, " SANT_GPS            S33  9  1.000000 E289 19 52.000000    723.10000\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " SANT_GPS      289.3311111    -33.1502778    723.10000\n");
}

// A comment line of a file holding "quit" anywhere ends the run; other
// comment lines are passed over.
TEST(Jostel, CommentLinesAndQuit) {
  ProgramRun pr;
  pr.write_file("q.in", "# first comment\n 45.5 -78.25\n# we quit here\n 1.0 2.0\n");
  ASSERT_EQ(pr.run("jostel", {"q.in", "q.out", "4"}).status, 0);
  EXPECT_SAME_TEXT("   ne digital        45.500000      -78.250000 to ne  N45 30 00.000000 W078 15 00.000000\n",
                   pr.read_file("q.out"));
}

TEST(Jostel, UsageOpenFailureAndBadLine) {
  ProgramRun pr;
  auto r = pr.run("jostel", {"only_in"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " jostel: from simple xyz to neu\n"
            " Runstring: jostel <infile><outfile> <option>\n"
            " option: 1 = xyz to neu\n"
            " option: 2 = neu to xyz\n"
            " option: 3 = aor to neu\n"
            " option: 4 = ne digital to ne\n"
            " option: 5 = ne to ne digital\n"
            " option: 6 = xyz to neu (GLOBK style)\n");
  r = pr.run("jostel", {"missing.in", "m.out", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open missing.in: No such file or directory\n");
  pr.write_file("bad.in", " ALGO 918129.4 -4346071.3\n");
  r = pr.run("jostel", {"bad.in", "bad.out", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " error reading bad.in at line 1: the line holds fewer than 3 numbers: ' ALGO 918129.4 -4346071.3'\n");
  // At most 10000 lines are read; a further line is not dropped silently.
  std::string many;
  for (int i = 0; i < 9999; ++i) many += "#\n";
  many += " 1 2\n";
  pr.write_file("many.in", many);
  EXPECT_EQ(pr.run("jostel", {"many.in", "many.out", "4"}).status, 0);
  pr.write_file("more.in", many + " 1 2\n");
  r = pr.run("jostel", {"more.in", "more.out", "4"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("10000"), std::string::npos) << r.out;
  // The output may not be the input.
  r = pr.run("jostel", {"bad.in", "bad.in", "1"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(pr.read_file("bad.in"), " ALGO 918129.4 -4346071.3\n");
}

}  // namespace
