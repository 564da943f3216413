// morvel on one thread and on several: the same report and the same SINEX
// file, byte for byte (the run time stamps apart).
//
// The job: 90 sites with x, y, z positions and velocities (540 parameters,
// enough for the filter to share its propagation and updates out among the
// threads), six type-33 files of 60 to 90 sites each with correlated
// components, process noise on the positions. The SINEX file carries the
// estimates and the whole covariance to fourteen digits, so that a change
// of the last bit in the state shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/qobs.hpp"
#include "tests/morvel/report_mask.hpp"
#include "tests/support/program_run.hpp"

namespace {

// A small generator of its own, the same numbers on every platform.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : s_(seed) {}
  double uniform(double lo, double hi) {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(s_ >> 11) / 9007199254740992.0;
  }
  int below(int n) { return std::min(n - 1, static_cast<int>(uniform(0.0, n))); }

 private:
  std::uint64_t s_;
};

struct Site {
  std::string name;
  double x[3], v[3];
};

std::string fmt(const char* f, double a, double b = 0, double c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

// Degrees, minutes and seconds of |a| (radians) as the net file holds them.
std::string dms(double a, int width) {
  const double d = std::abs(a) * 180.0 / M_PI;
  const int deg = static_cast<int>(d);
  const int min = static_cast<int>((d - deg) * 60.0);
  const double sec = ((d - deg) * 60.0 - min) * 60.0;
  return fmt(width == 2 ? "%2.0f" : "%3.0f", deg) + fmt(" %2.0f", min) + fmt(" %9.6f", sec);
}

// The job's files in the run's directory: nsite sites, each file holding
// two thirds of them or more.
void write_job(testsupport::ProgramRun& run, int nsite) {
  constexpr int nfile = 6;
  constexpr double a = 6378137.0, f = 1.0 / 298.257222101, e2 = 2 * f - f * f;
  Lcg rng(58);
  std::vector<Site> sites;
  std::ostringstream net;
  net << "* synthetic network\n*  Format: V3\n";
  for (int i = 0; i < nsite; ++i) {
    Site s;
    s.name = fmt("T%03.0f_GPS", i);
    const double lat = std::asin(rng.uniform(-0.95, 0.95)), lon = rng.uniform(-M_PI, M_PI);
    const double h = rng.uniform(0, 2000);
    const double ve = rng.uniform(-0.03, 0.03), vn = rng.uniform(-0.03, 0.03), vu = rng.uniform(-0.003, 0.003);
    net << " " << s.name << std::string(8 - s.name.size(), ' ') << "synthetic   " << (lat >= 0 ? "N" : "S")
        << dms(lat, 2) << " " << (lon >= 0 ? "E" : "W") << dms(lon, 3) << fmt(" %12.5f", h)
        << fmt(" %7.4f %7.4f %7.4f", ve, vn, vu) << fmt(" %9.4f %9.4f %9.4f", 2005.0, 1990.0, 2020.0) << "\n";
    const double sl = std::sin(lon), cl = std::cos(lon), sp = std::sin(lat), cp = std::cos(lat);
    const double n = a / std::sqrt(1 - e2 * sp * sp);
    s.x[0] = (n + h) * cp * cl;
    s.x[1] = (n + h) * cp * sl;
    s.x[2] = (n * (1 - e2) + h) * sp;
    s.v[0] = -sl * ve - sp * cl * vn + cp * cl * vu;
    s.v[1] = cl * ve - sp * sl * vn + cp * sl * vu;
    s.v[2] = cp * vn + sp * vu;
    sites.push_back(s);
  }
  run.write_file("sites.net", net.str());

  std::ostringstream qob_list;
  qob_list << nfile << "\n";
  for (int k = 0; k < nfile; ++k) {
    const double t = 2000.0 + 10.0 * (k + 0.5) / nfile;
    // A random choice in site order.
    std::vector<int> order(nsite);
    std::iota(order.begin(), order.end(), 0);
    for (int i = nsite - 1; i > 0; --i) std::swap(order[i], order[rng.below(i + 1)]);
    const int m = 2 * nsite / 3 + rng.below(nsite - 2 * nsite / 3 + 1);
    std::vector<int> chosen(order.begin(), order.begin() + m);
    std::sort(chosen.begin(), chosen.end());
    std::ostringstream os;
    klib::write_qobs_epoch(os, t);
    klib::write_qobs_count_line(os, m, 0);
    for (int i : chosen) os << " " << sites[i].name << "\n";
    klib::write_qobs_type_line(os, 33, m, 0);
    for (int i : chosen) {
      const Site& s = sites[i];
      for (int c = 0; c < 3; ++c) os << fmt(" %17.4f", s.x[c] + (t - 2005.0) * s.v[c] + rng.uniform(-0.01, 0.01));
      os << "  " << s.name << "\n";
    }
    // Each site's three components correlated, the variances varied.
    const int n = 3 * m;
    std::vector<double> packed;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i <= j; ++i)
        packed.push_back(i == j ? rng.uniform(1.5e-5, 3.5e-5) : i / 3 == j / 3 ? rng.uniform(-6e-6, 6e-6) : 0.0);
    klib::write_qobs_cov(os, 33, n, packed);
    const std::string name = fmt("f%.0f.qob", k + 1);
    run.write_file(name, os.str());
    qob_list << name << " 33 0 1.0 1\n";
  }
  run.write_file("qob.lst", qob_list.str());

  std::string site_list = std::to_string(nsite) + "\n";
  for (const Site& s : sites) site_list += s.name + "\n";
  run.write_file("site.lst", site_list);
  run.write_file("param.lst",
                 "* x, y, z positions and velocities of every site\n"
                 " all_site  1  1990.0  2020.0  0.0  0.1  0\n all_site  2  1990.0  2020.0  0.0  0.1  0\n"
                 " all_site  3  1990.0  2020.0  0.0  0.2  0\n all_site  7  1990.0  2020.0  0.0  0.01  0\n"
                 " all_site  8  1990.0  2020.0  0.0  0.01  0\n all_site  9  1990.0  2020.0  0.0  0.02  0\n");
  run.write_file("pert.lst",
                 "3\nall_coor__x 1 1e-6 1990.0 2020.0\nall_coor__y 1 1e-6 1990.0 2020.0\n"
                 "all_coor__z 1 4e-6 1990.0 2020.0\n");
  run.write_file("morvel.drv",
                 " in_list: qob.lst\n est_par: param.lst\n site_list: site.lst\n priori: sites.net\n"
                 " param_pert: pert.lst\n output: morvel.out\n sinex: morvel.snx\n datum: WGS84\n"
                 " rtime: geodetic 2005.0\n soluti: global\n filtering: forward\nexit\n");
}

// The SINEX file with its creation time (the header line's fourth word)
// masked.
std::string masked_sinex(const std::string& text) {
  const std::size_t eol = text.find('\n');
  std::istringstream head(text.substr(0, eol));
  std::vector<std::string> w;
  for (std::string s; head >> s;) w.push_back(s);
  if (w.size() < 4 || w[0] != "%=SNX") return text;
  std::string first = text.substr(0, eol);
  first.replace(first.find(w[3]), w[3].size(), std::string(w[3].size(), '-'));
  return first + text.substr(eol);
}

struct Outputs {
  int status = -1;
  std::string out, err, report, sinex;
};

// The job on `threads` threads (KORD_THREADS in the program's environment);
// change: applied to the job's files before the run.
Outputs run_on(int threads, int nsite, const std::function<void(testsupport::ProgramRun&)>& change = {}) {
  testsupport::ProgramRun run;
  write_job(run, nsite);
  if (change) change(run);
  const char* old = std::getenv("KORD_THREADS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("KORD_THREADS", std::to_string(threads).c_str(), 1);
  const testsupport::RunResult r = run.run("morvel", {"morvel.drv"});
  if (saved) setenv("KORD_THREADS", saved->c_str(), 1);
  else unsetenv("KORD_THREADS");
  Outputs o;
  o.status = r.status;
  o.out = r.out;
  o.err = r.err;
  if (r.status == 0) {
    o.report = testsupport::masked_report(run.read_file("morvel.out"));
    o.sinex = masked_sinex(run.read_file("morvel.snx"));
  }
  return o;
}

TEST(MorvelThreads, ReportAndSinexAreTheSameOnAnyThreadCount) {
  const Outputs one = run_on(1, 90);
  ASSERT_EQ(0, one.status) << one.out;
  // The job went through every file and wrote the covariance of all 540
  // parameters.
  EXPECT_NE(std::string::npos, one.out.find("Process sub-file <<< f6.qob"));
  EXPECT_NE(std::string::npos, one.sinex.find("+SOLUTION/MATRIX_ESTIMATE"));
  EXPECT_NE(std::string::npos, one.sinex.find(" 00540 "));
  for (int threads : {2, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Outputs many = run_on(threads, 90);
    ASSERT_EQ(0, many.status) << many.out;
    EXPECT_EQ(one.out, many.out);
    EXPECT_TRUE(one.report == many.report) << testsupport::first_difference(one.report, many.report);
    EXPECT_TRUE(one.sinex == many.sinex) << testsupport::first_difference(one.sinex, many.sinex);
  }
}

// While the filter works on one file, the next one's covariance rows are
// read on a thread of their own; a fault of that file is still met, and
// reported, where a one-thread run meets it.
TEST(MorvelThreads, AFaultOfAFileReadAheadStopsTheRunAsOnOneThread) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  const Case cases[] = {
      {"a letter in covariance row 30", [](std::string& t) { t[t.find("\n  30. ") + 12] = 'x'; }},
      {"the file ends before row 35", [](std::string& t) { t.resize(t.find("\n  35. ") + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto change = [&](testsupport::ProgramRun& run) {
      std::string text = run.read_file("f3.qob");
      c.spoil(text);
      run.write_file("f3.qob", text);
    };
    const Outputs one = run_on(1, 20, change);
    EXPECT_NE(0, one.status);
    for (const char* part : {" data format error in:", "f3.qob"})
      EXPECT_NE(std::string::npos, (one.out + one.err).find(part)) << one.out << one.err;
    const Outputs many = run_on(3, 20, change);
    EXPECT_EQ(one.status, many.status);
    EXPECT_EQ(one.out, many.out);
    EXPECT_EQ(one.err, many.err);
  }
}

}  // namespace
