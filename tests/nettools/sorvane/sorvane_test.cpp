// sorvane: the values taken by option and mode, first and last matches, the
// epoch window, opposite longitude letters, the fields after the epoch across
// versions, header copy and the run end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/netfile.hpp"
#include "nettools/sorvane/sorvane.hpp"
#include "tests/nettools/net_record_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fixtures = "nettools/sorvane/fixtures/";

using nettest::v1;

const std::string header =
    "*****************************************************************************************************************************\n"
    "* Format:  V10\n"
    "* Transfered from: source.snx\n";

// Output without the time-stamped line, which must follow the "Transfered" line.
std::string unstamped(const std::string& text) {
  std::istringstream is(text);
  std::string line, out, prev;
  while (std::getline(is, line)) {
    if (line.rfind("* updated from: mod.net, time: ", 0) == 0) {
      EXPECT_EQ(prev, "* Transfered from: source.snx");
      continue;
    }
    out += line + "\n";
    prev = line;
  }
  return out;
}

std::string output(const std::string& a, const std::string& b, const std::string& c) {
  return header + "*\n" + a + "\n* a remark between records\n" + b + "\n" + c + "\n";
}

const std::string c_same = v1("CCCC_GPS", "Cccc", 'N', 1, 1, 1.0, 'E', 1, 1, 1.0, 1.0, 0, 0, 0, 2000.0);
const std::string a_same = v1("AAAA_GPS", "Aaaa", 'N', 10, 20, 30.0, 'E', 20, 30, 40.0, 100.0, .01, .02, .003, 2000.0);
const std::string b_same = v1("BBBB_GPS", "Bbbb", 'S', 5, 0, 0.0, 'W', 50, 0, 0.0, 50.0, .001, .001, .001, 2000.0);

// Expected records worked out by hand from in.net (V1) and mod.net (V3). The
// V3 span never reaches the V1 sigma fields; BBBB's modification epoch lies
// 600 years away and is not taken (a warning line says so when BBBB takes
// the position); its E 309 59 50 becomes W 50 0 10.
TEST(SorvaneRun, OptionModeTable) {
  struct Case {
    std::vector<std::string> args;
    std::string a, b;
    bool warned = false;  // BBBB takes a position without its epoch
  };
  const Case cases[] = {
      {{"1", "1"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 111.0, .03, .04, .005, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 6, 1, 1.0, 'W', 50, 0, 10.0, 55.0, .003, .004, .005, 2000.0), true},
      {{"2", "1"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 100.0, .03, .04, .003, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 6, 1, 1.0, 'W', 50, 0, 10.0, 50.0, .003, .004, .001, 2000.0), true},
      {{"3", "1"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 111.0, .01, .02, .003, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 6, 1, 1.0, 'W', 50, 0, 10.0, 55.0, .001, .001, .001, 2000.0), true},
      {{"4", "1"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 100.0, .01, .02, .003, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 6, 1, 1.0, 'W', 50, 0, 10.0, 50.0, .001, .001, .001, 2000.0), true},
      {{"5", "1"},
       v1("AAAA_GPS", "Aaaa", 'N', 10, 20, 30.0, 'E', 20, 30, 40.0, 100.0, .03, .04, .005, 2000.0),
       v1("BBBB_GPS", "Bbbb", 'S', 5, 0, 0.0, 'W', 50, 0, 0.0, 50.0, .003, .004, .005, 2000.0)},
      {{"6", "1"},
       v1("AAAA_GPS", "Aaaa", 'N', 10, 20, 30.0, 'E', 20, 30, 40.0, 100.0, .03, .04, .003, 2000.0),
       v1("BBBB_GPS", "Bbbb", 'S', 5, 0, 0.0, 'W', 50, 0, 0.0, 50.0, .003, .004, .001, 2000.0)},
      // Mode 2: BBBB's velocities differ by 0.002 and 0.003 m/yr only.
      {{"1", "2"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 111.0, .03, .04, .005, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 6, 1, 1.0, 'W', 50, 0, 10.0, 55.0, .001, .001, .001, 2000.0), true},
      {{"6", "2"},
       v1("AAAA_GPS", "Aaaa", 'N', 10, 20, 30.0, 'E', 20, 30, 40.0, 100.0, .03, .04, .003, 2000.0), b_same},
      // Mode 4: the first BBBB; option 1 takes positions with their letters and the epoch as they stand.
      {{"3", "4"},
       v1("AAAA_GPS", "Aaaa", 'N', 10, 20, 30.0, 'E', 20, 30, 40.0, 100.0, .03, .04, .005, 2000.0),
       v1("BBBB_GPS", "Bbbb", 'S', 5, 0, 0.0, 'W', 50, 0, 0.0, 50.0, .003, .004, .005, 2000.0)},
      {{"1", "4"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 111.0, .03, .04, .005, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 6, 1, 1.0, 'E', 309, 59, 50.0, 55.0, .003, .004, .005, 2600.0)},
      // Mode 5: the last BBBB.
      {{"1", "5"},
       v1("AAAA_GPS", "Aaaa", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 111.0, .03, .04, .005, 2005.0),
       v1("BBBB_GPS", "Bbbb", 'S', 7, 0, 0.0, 'E', 310, 0, 0.0, 56.0, .009, .008, .007, 2001.0)},
      {{"5", "5"},
       v1("AAAA_GPS", "Aaaa", 'N', 10, 20, 30.0, 'E', 20, 30, 40.0, 100.0, .03, .04, .005, 2000.0),
       v1("BBBB_GPS", "Bbbb", 'S', 5, 0, 0.0, 'W', 50, 0, 0.0, 50.0, .009, .008, .007, 2000.0)},
  };
  ProgramRun pr;
  pr.copy_in(fixtures + "in.net");
  pr.copy_in(fixtures + "mod.net");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"in.net", "out.net", "mod.net"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = pr.run("sorvane", args);
    ASSERT_EQ(r.status, 0) << r.out;
    SCOPED_TRACE("option " + c.args[0] + " mode " + c.args[1]);
    // The unreadable record is left out, named with its line and why; the
    // lines come in the order of the records (BBBB's at line 7).
    EXPECT_EQ(r.out, std::string("  Begin to update the network file ...\n") +
                         (c.warned ? " warning: BBBB_GPS: the position of mod.net (epoch 2600.000) is written with the "
                                     "epoch of in.net (2000.000): they differ by 500 years or more\n"
                                   : "") +
                         " warning reading in.net at line 10: the field of columns 28-29 is not an integer: ' x'; the "
                         "record is passed over\n"
                         // DDDD of mod.net matches no record of in.net: these modes add no site.
                         " warning reading mod.net at line 5: the site matches no site of in.net: 'DDDD_GPS'; the "
                         "record is passed over\n");
    EXPECT_SAME_TEXT(output(c.a, c.b, c_same), unstamped(pr.read_file("out.net")));
  }

  // Options 0, 7, missing and not an integer, and modes out of range, all mean 1.
  ASSERT_EQ(pr.run("sorvane", {"in.net", "ref.net", "mod.net", "1", "1"}).status, 0);
  const std::string ref = unstamped(pr.read_file("ref.net"));
  const std::vector<std::vector<std::string>> same = {{"0"}, {"7"}, {}, {"2.5"}, {"x"}, {"1", "6"}, {"1", "0"}};
  for (const auto& extra : same) {
    std::vector<std::string> args = {"in.net", "out.net", "mod.net"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(pr.run("sorvane", args).status, 0);
    SCOPED_TRACE(extra.empty() ? std::string("missing") : extra[0]);
    EXPECT_SAME_TEXT(ref, unstamped(pr.read_file("out.net")));
  }
}

TEST(SorvaneRun, Mode3AppendsNewStationsOnly) {
  ProgramRun pr;
  pr.copy_in(fixtures + "in.net");
  pr.copy_in(fixtures + "mod.net");
  ASSERT_EQ(pr.run("sorvane", {"in.net", "out.net", "mod.net", "1", "3"}).status, 0);
  // Every non-empty input line, the unreadable record too, then DDDD in V1
  // with sigmas 0 (the V3 span is no sigma).
  const std::string in = testsupport::slurp(testsupport::test_dir() / (fixtures + "in.net"));
  std::string kept;
  for (const std::string& l : testsupport::lines_of(in))
    if (!l.empty()) kept += l + "\n";
  EXPECT_SAME_TEXT(kept + v1("DDDD_GPS", "Dddd", 'N', 40, 0, 0.0, 'E', 30, 0, 0.0, 40.0, .01, .01, .01, 2002.0, 0, 0, 0) + "\n",
                   unstamped(pr.read_file("out.net")));

  // More than 30000 input lines are all kept.
  std::string big = "* Format:  V10\n";
  for (int i = 0; i < 30005; ++i) big += "* line\n";
  big += b_same + "\n";
  pr.write_file("big.net", big);
  ASSERT_EQ(pr.run("sorvane", {"big.net", "out.net", "mod.net", "1", "3"}).status, 0);
  const auto lines = testsupport::lines_of(pr.read_file("out.net"));
  ASSERT_EQ(lines.size(), 30009u);  // no stamp: no "Transfered" line; AAAA and DDDD added
  EXPECT_EQ(lines[30006], b_same);
}

// Fields after the epoch: between V3 files the span is taken; the third field
// (an up sigma) only for 3-D options; a V3 record converted to V1 gets zero
// sigmas, a V1 record converted to V3 the span 1900 to 2500.
TEST(SorvaneApply, FieldsAfterTheEpochAcrossVersions) {
  klib::NetRecord in, mod;
  in.name = mod.name = "AAAA_GPS";
  in.ew = 'E';
  mod.ew = 'W';
  mod.lon_d = 0;
  mod.lon_m = 30;
  mod.lon_s = 15.5;
  in.epoch = 2000.0;
  mod.epoch = 2499.9;  // within 500 years
  in.extra = {1990.0, 2010.0, 0.0};
  mod.extra = {1995.0, 2005.0, 7.0};
  sorvane::apply(in, 3, mod, 3, 4, 1);
  EXPECT_EQ(in.extra, (std::array<double, 3>{1995.0, 2005.0, 0.0}));
  EXPECT_EQ(in.ew, 'E');
  EXPECT_EQ(in.lon_d, 359);
  EXPECT_EQ(in.lon_m, 29);
  EXPECT_DOUBLE_EQ(in.lon_s, 44.5);
  EXPECT_DOUBLE_EQ(in.epoch, 2499.9);
  sorvane::apply(in, 3, mod, 3, 3, 1);
  EXPECT_DOUBLE_EQ(in.extra[2], 7.0);

  klib::NetRecord a;
  a.extra = {0.1, 0.2, 0.3};
  a.epoch = 2000.0;
  sorvane::apply(a, 1, mod, 3, 1, 1);
  EXPECT_EQ(a.extra, (std::array<double, 3>{0.1, 0.2, 0.3}));
  EXPECT_EQ(sorvane::converted(mod, 3, 2).extra, (std::array<double, 3>{}));
  EXPECT_EQ(sorvane::converted(a, 1, 3).extra, (std::array<double, 3>{1900.0, 2500.0, 0.0}));
  EXPECT_EQ(sorvane::converted(a, 1, 2).extra, a.extra);
}

TEST(SorvaneRun, VersionFromTheFormatLine) {
  // The input's record, in its version whatever line holds its "Format" line
  // (V3 without one), gets the modification file's velocities and keeps its
  // layout; a byte-order mark is not copied into the output.
  ProgramRun pr;
  pr.write_file("mod.net", std::string(125, '*') + "\n* Datum:  WGS84\n* Format:  V30\n" +
                               " ABCD_GPS            N34  5 12.500000 W118  9  3.250000    512.12340  0.0200 -0.0100"
                               "  0.0030 2004.0000 1900.0000 2500.0000\n");
  for (const nettest::FormatCase& c : nettest::format_cases(3)) {
    SCOPED_TRACE(c.what);
    pr.write_file("in.net", c.text);
    const auto r = pr.run("sorvane", {"in.net", "out.net", "mod.net", "5", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = pr.read_file("out.net");
    EXPECT_FALSE(nettest::starts_with_bom(out));
    std::string want = nettest::abcd_record(c.version);
    want.replace(68, 24, "  0.0200 -0.0100  0.0030");
    std::vector<std::string> records;
    for (const std::string& l : testsupport::lines_of(out))
      if (!l.empty() && l[0] == ' ') records.push_back(l);
    ASSERT_EQ(records.size(), 1u) << out;
    EXPECT_EQ(records[0], want);
  }
}

TEST(SorvaneRun, UsageAndOpenFailures) {
  ProgramRun pr;
  pr.copy_in(fixtures + "in.net");
  const auto u = pr.run("sorvane", {"in.net", "out.net"});
  EXPECT_EQ(u.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(u.out,
            "  Runstring: sorvane <infile> <outfile> <modfile> <option> <mode>\n"
            "   option: 1=3-D coor+velo   2=2-D coor+velo\n"
            "           3=3-D coor        4=2-D coor\n"
            "           5=3-D velo        6=2-D velo\n"
            "   mode: 1=update all sites\n"
            "         2=exclude tightly constrained sites\n"
            "         3=only add new sites\n"
            "         4=only add new velocities\n");
  const auto m = pr.run("sorvane", {"in.net", "out.net", "nomod.net"});
  EXPECT_NE(m.status, 0);
  EXPECT_EQ(m.out, " Can not open the file : nomod.net: No such file or directory\nin SORVANE. \n");
  const auto i = pr.run("sorvane", {"noin.net", "out2.net", "in.net"});
  EXPECT_NE(i.status, 0);
  EXPECT_EQ(i.out, " Can not open the file : noin.net: No such file or directory\nin SORVANE. \n");
  const auto s = pr.run("sorvane", {"in.net", "in.net", "in.net"});
  EXPECT_NE(s.status, 0);
  EXPECT_NE(pr.read_file("in.net"), "");
}

}  // namespace
