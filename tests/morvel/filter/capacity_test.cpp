// The size checks of the forward filter's work areas: each check at its limit
// and one value over it, and a small job run against small limits, which
// stops at the check of each area before the area is written.
#include "morvel/filter/capacity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "morvel/filter/forward.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

using morvel::FilterLimits;

// The stop message of f ("" when it returns), with what it wrote.
std::string stop_of(const std::function<void(std::ostream&)>& f, std::string* written = nullptr) {
  std::ostringstream out;
  std::string message = "(no stop)";
  try {
    f(out);
  } catch (const klib::Stop& s) {
    message = s.message;
  }
  if (written) *written = out.str();
  return message;
}

std::string full(const char* table, long long cap, const char* what) {
  std::string text = " table ";
  text.append(table).append(" is full: it holds at most ").append(std::to_string(cap)).append(" ").append(what);
  return text;
}

const char* const kRemainder = "values of the observation covariance and the covariance outside the touched block";
const char* const kDesignRemainder = "values of the design and the covariance outside the touched block";
const char* const kUpdate = "values of the update work area";
const char* const kWork = "values of the propagation and update work";

TEST(FilterCapacity, CompactionRemainder) {
  EXPECT_EQ(morvel::compaction_remainder(6, 3), 15);  // 21 - 6
  EXPECT_EQ(morvel::compaction_remainder(6, 6), 0);   // all touched: no compaction
  EXPECT_EQ(morvel::compaction_remainder(6, 0), 21);
  EXPECT_EQ(morvel::compaction_remainder(20000, 1), 200010000LL - 1);  // beyond int
}

// Each check at its limit passes; one value less of room stops with the
// area's message ("" for the glb_r2 stop, whose line is written).
// nact 6, ntouch 3: remainder 15; neff 4: S 10, G = K = 12.
TEST(FilterCapacity, ChecksAtTheLimit) {
  using Check = std::function<void(const FilterLimits&, std::ostream&)>;
  const Check prop_work = [](const FilterLimits& l, std::ostream&) { morvel::check_propagation_work(l, 6, 6, 3); };
  const Check prop_room = [](const FilterLimits& l, std::ostream& o) {
    morvel::check_propagation_room(l, 6, 5, 6, 3, o);
  };
  const auto upd = [](int neff, bool gain) -> Check {
    return [=](const FilterLimits& l, std::ostream&) { morvel::check_update_work(l, 6, 8, neff, 6, 3, gain); };
  };
  struct Case {
    const char* name;
    long long FilterLimits::*limit;
    long long at;  // the least room that passes
    Check check;
    std::string message;  // with one less
  };
  const Case cases[] = {
      {"propagation work vector", &FilterLimits::work, 3, prop_work, full("work vector", 2, kWork)},
      {"propagation remainder", &FilterLimits::scratch1, 21, prop_work, full("scratch1", 20, kRemainder)},
      // 6 + 1 + 5 transition values + 6 of the block.
      {"glb_r2", &FilterLimits::propagation, 18, prop_room, ""},
      {"transition index rows", &FilterLimits::index_rows, 11, prop_room,
       full("local_i", 10, "transition counts and column numbers")},
      {"update work vector (ntouch)", &FilterLimits::work, 3, upd(2, true), full("work vector", 2, kWork)},
      {"update work vector (neff)", &FilterLimits::work, 5, upd(5, true), full("work vector", 4, kWork)},
      // 6 + 8 + 15, before S: S, G and K of one observation fit in 29.
      {"update remainder", &FilterLimits::scratch1, 29, upd(1, false), full("scratch1", 28, kDesignRemainder)},
      // 6 + 8 + 10 + 12 + 12 with the gain, 12 less without it.
      {"update area with gain", &FilterLimits::scratch1, 48, upd(4, true), full("scratch1", 47, kUpdate)},
      {"update area without gain", &FilterLimits::scratch1, 36, upd(4, false), full("scratch1", 35, kUpdate)},
  };
  for (const Case& c : cases) {
    FilterLimits lim;
    lim.*c.limit = c.at;
    EXPECT_EQ(stop_of([&](std::ostream& o) { c.check(lim, o); }), "(no stop)") << c.name;
    lim.*c.limit = c.at - 1;
    std::string written;
    EXPECT_EQ(stop_of([&](std::ostream& o) { c.check(lim, o); }, &written), c.message) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(written, "  the glb_r2 dimension overflow!\n") << c.name;
    }
  }
}

// ------------------------------------------------------------ a small job

constexpr std::array<std::array<double, 3>, 2> kApr = {{{-1289481.98, -4701862.46, 4100986.88},
                                                        {-2496599.57, -4661550.19, 3554428.81}}};
const char* const kNames[] = {"ABCD_GPS", "EFGH_GPS"};

// A type-33 file of the first n sites at the epoch, 5 mm off the apriori.
void write_qob(const std::filesystem::path& p, double epoch, int n) {
  std::ofstream os(p);
  os << "year:     " << epoch << "\n    " << n << "    0                    {network site number\n";
  for (int s = 0; s < n; ++s) os << " " << kNames[s] << "\n";
  os << "   33    " << n << "    0               {obs. type, number\n";
  os.precision(17);
  for (int s = 0; s < n; ++s)
    os << "   " << kApr[s][0] + 0.005 << "  " << kApr[s][1] << "  " << kApr[s][2] << "  " << kNames[s] << "\n";
  // Rows of the lower triangle, five values a line.
  for (int i = 1; i <= 3 * n; ++i) {
    os << "   " << i << ".";
    for (int j = 1; j <= i; ++j) {
      if (j > 1 && j % 5 == 1) os << "\n      ";
      os << (j < i ? "  0.0000000000000000D+00" : "  2.5000000000000001D-05");
    }
    os << "\n";
  }
}

// Two sites with x, y, z coordinates (6 active parameters); file 1 at 2004.5
// observes the first (3 values, packed covariance of 6), file 2 at 2005.5
// both (6 values, covariance of 21).
struct SmallJob {
  std::filesystem::path dir;
  morvel::Run run;

  SmallJob() {
    std::string stem = "morvel-capacity-";
    stem.append(std::to_string(::getpid()));
    dir = std::filesystem::temp_directory_path() / stem;
    std::filesystem::create_directories(dir);
    morvel::set_constant(run.clibrary, run.glbp, run.categ);
    run.scode(1) = 2000.0;
    morvel::Banks& b = run.banks;
    b.sites = testsupport::hand_sites({kNames[0], kNames[1]});
    std::vector<testsupport::HandParam> hp;
    for (int s = 1; s <= 2; ++s)
      for (int m = 1; m <= 3; ++m) {
        morvel::site_value(b.sites.xyz, b.sites.room, m, s) = kApr[s - 1][m - 1];
        hp.push_back({std::string(kNames[s - 1]) + "_coor__" + "xyz"[m - 1], m});
      }
    b.sites.jac = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.params = testsupport::hand_params(hp);
    for (int k = 0; k < 6; ++k) {
      b.params.apr[static_cast<std::size_t>(k)] = kApr[k / 3][k % 3];
      b.active.param.push_back(k + 1);
      b.active.index.push_back(k + 1);
      b.active.x.push_back(kApr[k / 3][k % 3]);
    }
    b.active.touched.assign(6, 0);
    b.active.perturbed.assign(6, 0);
    b.active.cov.assign(21, 0.0);
    for (int i = 1; i <= 6; ++i) b.active.cov[static_cast<std::size_t>(i * (i + 1) / 2 - 1)] = 1.0;
    testsupport::hand_site_counts(run, 2, 6);
    const double epochs[] = {2004.5, 2005.5};
    for (int k = 0; k < 2; ++k) {
      std::string leaf(1, 'f');
      leaf.append(std::to_string(k)).append(".qob");
      const std::string name = (dir / leaf).string();
      write_qob(name, epochs[k], k + 1);
      testsupport::hand_qob_file(b.qob, name, 33, epochs[k]);
    }
    run.glbp(morvel::gp::files) = 2;
  }
  ~SmallJob() { std::filesystem::remove_all(dir); }
};

// What each area holds in the job (n_cov the observation covariance):
//   file 1 update: n_cov 6, nval 3, ntouch 3, neff 3: remainder 15 (to 24),
//                  S 6, G 9, K 9 (to 33); design rows 3 values + 3 counts;
//   file 2 propagation: n_cov 21, ntouch 3, remainder 15 (to 36); 3
//                  transition values (6 + 3 index-row entries), block 6
//                  (21 + 1 + 3 + 6 = 31);
//   file 2 update: n_cov 21, nval 6 (with 6 counts), ntouch 6, neff 6:
//                  no remainder; S 21, G 36, K 36 (to 120).
TEST(FilterCapacity, SmallJobStopsAtEachArea) {
  struct Case {
    const char* name;
    FilterLimits lim;
    std::string message;
    int chi_lines;  // files updated before the stop
  };
  const Case cases[] = {
      {"all fit", {.propagation = 31, .scratch1 = 120, .work = 6, .index_rows = 12}, "(no stop)", 2},
      {"second design index rows", {.index_rows = 11}, full("local_i", 5, "design values of one file"), 1},
      {"design index rows", {.index_rows = 5}, full("local_i", 2, "design values of one file"), 0},
      {"update work vector", {.work = 2}, full("work vector", 2, kWork), 0},
      {"update remainder", {.scratch1 = 23}, full("scratch1", 23, kDesignRemainder), 0},
      {"update area", {.scratch1 = 32}, full("scratch1", 32, kUpdate), 0},
      {"propagation remainder", {.scratch1 = 35}, full("scratch1", 35, kRemainder), 1},
      {"transition index rows", {.index_rows = 8}, full("local_i", 8, "transition counts and column numbers"), 1},
      {"glb_r2", {.propagation = 30}, "", 1},
      {"second update work vector", {.work = 5}, full("work vector", 5, kWork), 1},
      {"second update area", {.scratch1 = 119}, full("scratch1", 119, kUpdate), 1},
  };
  for (const Case& c : cases) {
    SmallJob job;
    std::string written;
    const std::string message =
        stop_of([&](std::ostream& o) { morvel::forward_filt(job.run, 1, 2, o, c.lim); }, &written);
    EXPECT_EQ(message, c.message) << c.name << "\n" << written;
    std::size_t lines = 0;
    for (std::size_t p = written.find(" d(chi) and sum(chi) = "); p != std::string::npos;
         p = written.find(" d(chi) and sum(chi) = ", p + 1))
      ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(c.chi_lines)) << c.name << "\n" << written;
    if (c.message.empty()) {
      EXPECT_NE(written.find("  the glb_r2 dimension overflow!\n"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
