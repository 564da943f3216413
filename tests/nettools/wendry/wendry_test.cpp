// wendry: velocity files made relative to a reference site.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nettools/wendry/wendry.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string map5 =
    "* mapping file\n"
    "  240.0000  34.0000  -30.000   20.000    0.400    0.500  0.1000    1.000    2.000  0.0000  0.0000  REF1_GPS\n"
    "* between\n"
    "  241.0000  35.0000  -25.000   22.000    0.300    0.400 -0.2000    3.000    1.500  0.1000  0.2000  SIT2_GPS\n"
    "  242.0000  36.0000  -28.000   21.000    0.000    0.000  0.0000    0.000    0.000  0.0000  0.0000  ZERO_GPS\n";

// The header line is the only line with the clock in it.
std::string without_header(const std::string& text) {
  const std::string head = "* WENDRY from:    ";
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
  return text.substr(text.find('\n') + 1);
}

// Kind 5 without a reference argument: the first row is the reference (0,
// sigmas 0.001, correlations 0); sigma 0.3 against 0.4 gives 0.5; the
// correlation (0.3*0.4*-0.2 + 0.4*0.5*0.1) / (0.5*0.64) = -0.0125 by hand;
// a row of zero sigmas against a reference of zero sigmas gets correlation 0
// (second run, the zero row as the reference) in place of a division by 0.
TEST(Wendry, Kind5MappingRows) {
  ProgramRun pr;
  pr.write_file("m5.map", map5);
  auto r = pr.run("wendry", {"m5.map", "o5", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " Begin to compare the site velocities ...\n");
  EXPECT_SAME_TEXT(
      "* mapping file\n"
      "  240.0000  34.0000    0.000    0.000    0.001    0.001  0.0000    0.000    0.001  0.0000  0.0000  REF1_GPS\n"
      "* between\n"
      "  241.0000  35.0000    5.000    2.000    0.500    0.640 -0.0125    2.000    1.500  0.1000  0.2000  SIT2_GPS\n"
      "  242.0000  36.0000    2.000    1.000    0.400    0.500  0.1000   -1.000    0.000  0.0000  0.0000  ZERO_GPS\n",
      without_header(pr.read_file("o5")));
  pr.write_file("z.map",
                "  242.0000  36.0000  -28.000   21.000    0.000    0.000  0.0000    0.000    0.000  0.0000  0.0000  ZERO_GPS\n"
                "  241.0000  35.0000  -25.000   22.000    0.000    0.000  0.3000    3.000    1.500  0.1000  0.2000  ZER2_GPS\n");
  ASSERT_EQ(pr.run("wendry", {"z.map", "oz", "5", "ZERO_GPS"}).status, 0);
  // No header: the first line is a data row.
  EXPECT_SAME_TEXT(
      "  242.0000  36.0000    0.000    0.000    0.001    0.001  0.0000    0.000    0.001  0.0000  0.0000  ZERO_GPS\n"
      "  241.0000  35.0000    3.000    1.000    0.000    0.000  0.0000    3.000    1.500  0.1000  0.2000  ZER2_GPS\n",
      pr.read_file("oz"));
}

// Kind 6 against numpy: D = J C J^T with J = [-I at the reference, I at the
// row]; sigma 1000 sqrt(D_ii), correlations 1e6 D_ij / (sigma_i sigma_j).
//   REF1 - SIT2: 4.90745351 3.88902301 4.34829852 -0.64703017 -0.47381627 0.46172133
//   ZERO - SIT2: 5.4969537  4.09804832 5.35698609  0.44218922 -0.60818543 -0.25270590
// Comment lines all come first; the reference row gets sigmas 0 and
// correlations 1.
TEST(Wendry, Kind6FullCovariance) {
  ProgramRun pr;
  pr.copy_in("nettools/wendry/full.map");
  auto r = pr.run("wendry", {"full.map", "o6", "6", "SIT2_GPS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " Begin to compare the site velocities ...\n  iref =            2           3\n");
  EXPECT_SAME_TEXT(
      "* full mapping file\n"
      "* comment before Full\n"
      "  240.0000  34.0000   -5.000   -2.000    4.907    3.889 -0.6470   -2.000    4.348 -0.4738  0.4617  REF1_GPS\n"
      "  241.0000  35.0000    0.000    0.000    0.000    0.000  1.0000    0.000    0.000  1.0000  1.0000  SIT2_GPS\n"
      "  242.0000  36.0000   -3.000   -1.000    5.497    4.098  0.4422   -3.000    5.357 -0.6082 -0.2527  ZERO_GPS\n",
      without_header(pr.read_file("o6")));
}

// A row whose covariances with the reference equal the reference's own
// variances gets sigmas 0, and correlations 0 in place of a division by 0.
TEST(Wendry, DifferenceSigmasOfEqualRows) {
  // Two rows, components 0-2 and 3-5; C(s,s) = C(r,s) = C(r,r) = 4e-6 on
  // each component, 0 across components.
  std::vector<double> c(21, 0.0);
  auto at = [&](int i, int j) -> double& { return i >= j ? c[static_cast<std::size_t>(i * (i + 1) / 2 + j)]
                                                         : c[static_cast<std::size_t>(j * (j + 1) / 2 + i)]; };
  for (int a = 0; a < 3; ++a) at(a, a) = at(a + 3, a + 3) = at(a + 3, a) = 4e-6;
  wendry::Row row;
  wendry::difference_sigmas(c, 1, 0, row);
  EXPECT_EQ(row.se, 0.0);
  EXPECT_EQ(row.sn, 0.0);
  EXPECT_EQ(row.su, 0.0);
  EXPECT_EQ(row.ren, 0.0);
  EXPECT_EQ(row.reu, 0.0);
  EXPECT_EQ(row.rnu, 0.0);
  // Independent rows: variances add (2 + 2 = 4e-6 gives sigma 2 mm).
  at(3, 0) = at(4, 1) = at(5, 2) = 0.0;
  for (int a = 0; a < 6; ++a) at(a, a) = 2e-6;
  wendry::difference_sigmas(c, 1, 0, row);
  EXPECT_NEAR(row.se, 2.0, 1e-12);
  EXPECT_NEAR(row.su, 2.0, 1e-12);
}

// Kinds 1, 2, 3 and 7: only their own columns change. Kind 1 by hand:
// sqrt(0.3^2+0.4^2) = 0.5, (0.3*0.4*0.5 + 0.4*0.3*0.25) / 0.25 = 0.36.
// A row that does not read is passed over, as it always was, but was not
// named: a row that looks like a data row (kind 1: more words than its
// form, or a number where its first number stands; the other kinds: a
// number, or asterisks filling the field, in its first number field that
// is not blank) is now named in a warning line, once. Headings with column
// 1 blank (text there) pass without a word.
TEST(Wendry, OtherKinds) {
  struct Case {
    int kind;
    const char* ref;
    std::string in, out;
    std::vector<std::string> warnings;
  };
  const auto warned = [](int line, const std::string& why) {
    return " warning reading in at line " + std::to_string(line) + ": a velocity row " + why +
           "; the line is passed over\n";
  };
  const Case cases[] = {
      {1, "SITB",
       "  -120.0000     35.0000  -20.000   10.000    0.300    0.400   0.5000 1.0 2.0 0.1 0.2 SITA\n"
       "   Long        Lat        Ve       Vn       Se       Sn      Ren\n"
       "  -121.0000     36.0000  -2x.000   11.000    0.400    0.300   0.2500 1.0 2.0 0.1 0.2 SI TC\n"
       "  -121.0000     36.0000  -22.000   11.000    0.400\n"
       "  -121.0000     36.0000  -22.000   11.000    0.400    0.300   0.2500 1.0 2.0 0.1 0.2 SITB\n",
       "  -120.0000     35.0000    2.000   -1.000    0.500    0.500   0.3600 1.0 2.0 0.1 0.2 SITA\n"
       "  -121.0000     36.0000    0.000    0.000    0.001    0.001   0.0000 1.0 2.0 0.1 0.2 SITB\n",
       {warned(3, "holds 13 words where its form holds 12 or 14 and does not read: bad real number for item 3: "
                  "'-2x.000'"),
        warned(4, "does not read: it ends after 5 of its 7 values")}},
      {2, "KOKB_GPS",
       " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288    200.89741 -0.0150  0.0030  0.0010 2000.0000 1900.0000 2500.0000\n"
       "  site    full-name      latitude        longitude         height       u       v       w    epoch       t1        t2\n"
       " KOKC_GPS Kokee      N22  7 34.440000 W159 39 53.290000   1167.35000********  0.0300 -0.0020 2000.0000 1900.0000 2500.0000\n"
       " KOKB_GPS Kokee      N22  7 34.440000 W159 39 53.290000   1167.35000 -0.0600  0.0300 -0.0020 2000.0000 1900.0000 2500.0000\n",
       " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288    200.89741  0.0450 -0.0270  0.0030 2000.0000 1900.0000 2500.0000\n"
       " KOKB_GPS Kokee      N22  7 34.440000 W159 39 53.290000   1167.35000  0.0000  0.0000  0.0000 2000.0000 1900.0000 2500.0000\n",
       {warned(3, "does not read: the field of columns 69-76 is not a number: '********'")}},
      {3, "",
       "                  a    1.50    2.50                                             3.25  tail\n"
       "  SUMMARY VELOCITY ESTIMATES FROM GLOBK\n"
       "                  c   -1.00    0.50                                             1.x0\n"
       "                  b   -1.00    0.50                                             1.00\n",
       "                  a    0.00    0.00                                             0.00  tail\n"
       "                  b   -2.50   -2.00                                            -2.25\n",
       {warned(3, "does not read: the field of columns 76-84 is not a number: '     1.x0'")}},
      {7, "BBBB_GPS",
       "                a     1.50     2.50                               3.25     4.00                           AAAA_GPS\n"
       "                c    -1.00     0.5o                               1.00     1.00                           CCCC_GPS\n"
       "                b    -1.00     0.50                               1.00     1.00                           BBBB_GPS\n",
       "                a     2.50     2.00                               2.25     3.00                           AAAA_GPS\n"
       "                b     0.00     0.00                               0.00     0.00                           BBBB_GPS\n",
       {warned(2, "does not read: the field of columns 27-35 is not a number: '     0.5o'")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ProgramRun pr;
    pr.write_file("in", c.in);
    std::vector<std::string> args = {"in", "out", std::to_string(c.kind)};
    if (*c.ref) args.emplace_back(c.ref);
    const auto r = pr.run("wendry", args);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string want = " Begin to compare the site velocities ...\n";
    for (const std::string& w : c.warnings) want += w;
    EXPECT_EQ(r.out, want);
    EXPECT_SAME_TEXT(c.out, pr.read_file("out"));
  }
}

// Kinds 5 and 6: a velocity row that does not read (the asterisks of an up
// velocity too wide for its field, a letter in a sigma) was dropped, and in
// kind 6 every later row took the covariance of the row before it (ZERO_GPS
// got SIT2's). The run stops naming the file, the line and the field, and
// writes nothing. The covariance block's lines after "Full" are no rows
// (kind 5 on the full file reads as before).
TEST(Wendry, MappingRowThatDoesNotReadStops) {
  struct Case {
    int kind;
    std::string from, to, why;
  };
  const std::string up = "    3.000    1.500  0.1000  0.2000  SIT2_GPS";
  const std::string sigma = "    0.300    0.400 -0.2000";
  const std::string wide = "*********    1.500  0.1000  0.2000  SIT2_GPS";
  const std::string stars = "the field of columns 64-72 is not a number: '*********'";
  // Kind 6 reads its fields by columns: a row of fewer words than its form
  // (a value or the name left out, a comment word) read the words moved into
  // them (the name cut to 'S', an up velocity of 1.0).
  const std::string eleven = "a mapping velocity row holds 11 words where its form holds 12 or 14: word 12, a value it "
                             "reads, is missing";
  const Case cases[] = {
      {6, up, wide, stars},
      {5, up, wide, stars},
      {5, sigma, "    0.300    0.4x0 -0.2000", "the field of columns 47-55 is not a number: '    0.4x0'"},
      {6, "  0.2000  SIT2_GPS", "  0.2000", eleven},
      {6, "   22.000    0.300", "    0.300", eleven},
      {6, "  0.1000  0.2000  SIT2_GPS", "  #x 0.1000  0.2000  SIT2_GPS",
       "a mapping velocity row holds 9 words where its form holds 12 or 14: word 10, a value it reads, is missing "
       "(a comment begins before it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ProgramRun pr;
    pr.copy_in("nettools/wendry/full.map");
    ASSERT_EQ(pr.run("wendry", {"full.map", "out", std::to_string(c.kind)}).status, 0);
    std::string text = pr.read_file("full.map");
    text.replace(text.find(c.from), c.from.size(), c.to);
    pr.write_file("full.map", text);
    std::filesystem::remove(pr.dir() / "out");
    const auto r = pr.run("wendry", {"full.map", "out", std::to_string(c.kind)});
    EXPECT_EQ(r.status, 1);
    const std::string why = c.why.starts_with("a mapping") ? c.why : "a mapping velocity row does not read: " + c.why;
    EXPECT_TRUE(r.out.starts_with(" Begin to compare the site velocities ...\n error reading full.map at line 3: " +
                                  why))
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out"));
  }
}

TEST(Wendry, Failures) {
  ProgramRun pr;
  auto r = pr.run("wendry", {"in"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " Runstring: wendry <infile> <outfile> <option> <ref site>\n"
            "  option: 1=TARMO map file  \n"
            "          2=TARMO/KORD apriori file\n"
            "          3=GLOBK vel file  4=TOLVERAN file\n"
            "          5=KORD map file   6=KORD full map file\n");
  r = pr.run("wendry", {"none", "out", "5"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " Can not open the file :none: No such file or directory\nin WENDRY. \n");
  // Kinds 3 and 4 read no name: a reference argument is never found; no
  // output is left.
  pr.write_file("k3", "                  b   -1.00    0.50                                             1.00\n");
  r = pr.run("wendry", {"k3", "out", "4", "ALGO"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " Begin to compare the site velocities ...\n Can not find your reference site: ALGO    \n");
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out"));
  // A row whose name differs from the reference site's in case alone is
  // another site, and named.
  pr.copy_in("nettools/wendry/full.map");
  std::string full = pr.read_file("full.map");
  full.replace(full.find("SIT2_GPS"), 8, "sIT2_GPS");
  pr.write_file("full.map", full);
  r = pr.run("wendry", {"full.map", "out", "6", "SIT2_GPS"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" warning reading full.map at line 3: the site name differs from 'SIT2_GPS' given as the "
                       "reference site in the case of letters alone; it is another site: 'sIT2_GPS'\n Can not find"),
            std::string::npos)
      << r.out;
  // Kind 6 holds at most 1000 rows.
  std::string big;
  for (int i = 0; i < 1001; ++i)
    big += "  240.0000  34.0000  -30.000   20.000    0.400    0.500  0.1000    1.000    2.000  0.0000  0.0000  REF1_GPS\n";
  pr.write_file("big.map", big + " Full\n");
  r = pr.run("wendry", {"big.map", "out", "6"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("1000"), std::string::npos) << r.out;
}

}  // namespace
