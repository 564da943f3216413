// The separate solution mode across an earthquake: each sub-file is its own
// pass, and the apriori positions a pass moves across the event (djump) go
// back to the reference epoch before the next pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/qobs.hpp"
#include "tests/support/program_run.hpp"

namespace {

std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);)
    if (l.find(word) != std::string::npos) out.push_back(l);
  return out;
}

// A type-33 block of one site.
std::string block(double year, const std::string& name, const std::vector<double>& xyz) {
  std::ostringstream os;
  klib::write_qobs_epoch(os, year);
  klib::write_qobs_count_line(os, 1, 0);
  os << " " << name << "\n";
  klib::write_qobs_type_line(os, 33, 1, 0);
  char buf[160];
  std::snprintf(buf, sizeof buf, " %.6f %.6f %.6f  %s\n", xyz[0], xyz[1], xyz[2], name.c_str());
  os << buf;
  const std::vector<double> cov = {1e-6, 0.0, 1e-6, 0.0, 0.0, 1e-6};
  klib::write_qobs_cov(os, 33, 3, cov);
  return os.str();
}

TEST(SeparateMode, PassesAfterAnEarthquakeStartFromTheSameApriori) {
  // Two identical sub-files after an earthquake of 0.02 m in every
  // component: the two passes must print the same adjustments. Before the
  // apriori positions went back after a pass, the second pass started from
  // positions moved twice across the earthquake and its adjustments differed
  // by the jump.
  testsupport::ProgramRun dir;
  dir.copy_in(testsupport::test_dir() / "../examples/kord/leap.tbl");
  dir.write_file("kord.drv",
                 " priori: sites.net\n in_list: sites.lst\n co_seis: quake.lst\n output: kord.out\n"
                 " screen: kord.scr\n leap: leap.tbl\n frame: ITRF08\n rtime: 2000.0 geod\n soluti: separa\n"
                 " djump: y\n resolu: n\n filtering: forward\nexit\napriori section end:\n apr_frame: xyz\n"
                 " apr_value: all 0.1 0.1 0.1 0.01 0.01 0.01\nexit\n");
  dir.write_file("sites.lst", "1\nABCD_GPS\n2\nsub1.qob\nsub2.qob\n");
  dir.write_file("sites.net",
                 "* net\n*  Format: V3\n"
                 " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345  0.0000  0.0000  0.0000 "
                 "2000.0000 1990.0000 2020.0000\n");
  dir.write_file("quake.lst", "1\n2001.5 1 qk\nABCD 0.02 0.02 0.02 0.02 0.02 0.02 1\n");
  // Observed: the site's apriori position (GRS80) moved by (0.03, -0.04,
  // 0.02) m, the same in both sub-files.
  const std::vector<double> xyz = {-1289481.9544, -4701862.5023, 4100986.8946};
  dir.write_file("sub1.qob", block(2003.0, "ABCD_GPS", xyz));
  dir.write_file("sub2.qob", block(2003.0, "ABCD_GPS", xyz));
  const auto r = dir.run("kord", {"kord.drv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The screening records of the site: one per pass, equal but for the
  // sub-file number.
  const auto rec = lines_with(dir.read_file("kord.scr"), "ABCD_GPS");
  ASSERT_EQ(2u, rec.size()) << dir.read_file("kord.scr");
  EXPECT_EQ(rec[0].substr(0, 9), rec[1].substr(0, 9));
  EXPECT_EQ(rec[0].substr(13), rec[1].substr(13)) << rec[0] << "\n" << rec[1];
}

}  // namespace
