// dulvar: every option end to end on a three-station fixture. The expected
// files were worked out independently: options 1 and 2 from the angles by
// hand (d + m/60 + s/3600, 360 minus a "W" longitude), option 3's degrees,
// minutes and seconds by hand, option 4 from the east/north/up to X/Y/Z
// rotation matrix evaluated in Python.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nettools/dulvar/dulvar.hpp"
#include "tests/nettools/net_record_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fixtures = "nettools/dulvar/fixtures/";

std::string expected(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / (fixtures + name));
}

TEST(DulvarRun, EveryOption) {
  ProgramRun pr;
  pr.copy_in(fixtures + "net.net");
  pr.copy_in(fixtures + "vel.map");
  const std::string net_error =
      "  read record error: BADR_GPS bad record   N x  1  1.00000 E  1  1  1.00000       0.0000  1.0000  1.0000  "
      "1.0000 2000.000\n"
      " warning reading net.net at line 4: the field of columns 25-26 is not an integer: ' x'; the record is passed "
      "over\n";
  const std::string map_error =
      "  read record error:  -70.2x00   0.0000  -15.000    5.000    1.000    1.000  0.0000    0.000    5.000  "
      "0.0000  0.0000  BADR_GPS\n";
  struct Case {
    std::vector<std::string> args;
    const char* expected;
    std::string error;
  };
  const Case cases[] = {
      {{"net.net", "o.txt", "1"}, "expected_1.txt", net_error},
      {{"net.net", "o.txt", "2"}, "expected_2.txt", net_error},
      {{"net.net", "o.txt"}, "expected_2.txt", net_error},       // missing option: 2
      {{"net.net", "o.txt", "9"}, "expected_2.txt", net_error},  // out of range: 2
      {{"net.net", "o.txt", "x"}, "expected_2.txt", net_error},
      {{"vel.map", "o.txt", "3"}, "expected_3.txt", map_error},
      {{"vel.map", "o.txt", "4"}, "expected_4.txt", map_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto r = pr.run("dulvar", c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "  Begin to get the map values ...\n" + c.error + "  total            3  records have been transfered\n");
    EXPECT_SAME_TEXT(expected(c.expected), pr.read_file("o.txt"));
  }
}

// Round trips: the net file written by option 3, as it stands, read back by
// option 2 gives the mapping rows' positions and velocities again (its
// records are taken as V3, not as V1).
TEST(DulvarRun, MapToNetAndBack) {
  ProgramRun pr;
  pr.copy_in(fixtures + "vel.map");
  ASSERT_EQ(pr.run("dulvar", {"vel.map", "v3.net", "3"}).status, 0);
  const auto r = pr.run("dulvar", {"v3.net", "back.map", "2"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "  Begin to get the map values ...\n  total            3  records have been transfered\n");
  const auto lines = testsupport::lines_of(pr.read_file("back.map"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 37), "  241.5000 -33.2500   12.300   -4.500");
  EXPECT_EQ(lines[2].substr(0, 37), "   10.0000  45.7500    0.000   20.000");
  EXPECT_EQ(lines[3].substr(0, 19), "  289.5000   0.0000");
}

TEST(DulvarRun, VersionFromTheFormatLine) {
  // The station's decimal coordinates worked out by hand (see abcd_record),
  // whatever line holds the "Format" line; without one the file is V1.
  const std::string want = "ABCD_GPS  241.8490972  34.0868056   512.1234  0.012300 -0.004500  0.001000\n";
  for (const nettest::FormatCase& c : nettest::format_cases(1)) {
    SCOPED_TRACE(c.what);
    ProgramRun pr;
    pr.write_file("a.net", c.text);
    const auto r = pr.run("dulvar", {"a.net", "o.txt", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(pr.read_file("o.txt"), want);
  }
}

TEST(DulvarRun, UsageAndOpenFailures) {
  ProgramRun pr;
  const auto u = pr.run("dulvar", {"only"});
  EXPECT_EQ(u.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(u.out,
            "  Runstring: dulvar <infile> <outfile> <option> \n"
            " 1=apr to decimal coordinate\n"
            " 2=apr to map file\n"
            " 3=map to apr file\n"
            " 4=map to xyz apr (for globk)\n");
  const auto m = pr.run("dulvar", {"none.net", "o.txt", "1"});
  EXPECT_NE(m.status, 0);
  EXPECT_EQ(m.out, " Can not open the file : none.net: No such file or directory\nin DULVAR. \n");
  pr.write_file("a.net", "* x\n");
  const auto s = pr.run("dulvar", {"a.net", "a.net"});
  EXPECT_NE(s.status, 0);
  EXPECT_EQ(pr.read_file("a.net"), "* x\n");
}

}  // namespace
