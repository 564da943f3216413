#include "lib/eop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture.hpp"

namespace {

constexpr double deg = std::numbers::pi / 180.0;

// A daily table from 2004-01-01 (day 1) to 2004-01-20 at 0h. Days 9 to 12
// follow cubics in the day number; every other day holds values far off
// them, so a result on the cubics shows that exactly days 9-12 were used.
std::string daily_table() {
  std::ostringstream os;
  os << "* daily pole table\n";
  for (int d = 1; d <= 20; ++d) {
    const bool on = d >= 9 && d <= 12;
    const double x = on ? 0.01 + 0.001 * d + 0.0001 * d * d * d / 100.0 : 9.0;
    const double y = on ? 0.3 - 0.002 * d : -9.0;
    const double u = on ? -0.2 + 0.0003 * d * d : 1.9;
    os << "2004 1 " << d << " 0 0 " << x << " 0.0001 " << y << " 0.0001 " << u << " 0.00001\n";
  }
  return os.str();
}

struct Tables {
  std::istringstream pole, leap;
  klib::EopTables t;
  Tables(const std::string& p, const std::string& l) : pole(p), leap(l) {
    t.pole = &pole;
    t.pole_name = "pole.txt";
    t.leap = &leap;
    t.leap_name = "leap.txt";
  }
};

const std::string no_leaps = "leap seconds\nJulian dates\n";

TEST(EopPmuTbl, UsesTheFourRecordsAroundTheEpochAndWarnsPastTheTable) {
  Tables tb(daily_table(), no_leaps);
  // Day 10.3: 2004-01-10 07:12 (Julian date of day d at 0h: 2453004.5 + d).
  std::array<int, 5> date{2004, 1, 10, 7, 12};
  std::array<double, 6> erp{};
  std::ostringstream out, file;
  klib::get_pmu_tbl(tb.t, date, 0.0, erp, {&out, &file});
  const double d = 10.3;
  EXPECT_NEAR(erp[0], 1000.0 * (0.01 + 0.001 * d + 0.0001 * d * d * d / 100.0), 1e-9);
  EXPECT_NEAR(erp[1], 1000.0 * (0.3 - 0.002 * d), 1e-9);
  EXPECT_NEAR(erp[2], 15000.0 * (-0.2 + 0.0003 * d * d - 20.0), 1e-7);  // leap offset -20 s below 2 s
  EXPECT_NEAR(erp[3], 1000.0 * (0.001 + 0.0003 * d * d / 100.0), 1e-9);  // per day
  EXPECT_NEAR(erp[5], 15000.0 * 0.0006 * d, 1e-7);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(file.str(), "");

  // Two weeks after the last record: zeros, the line on standard output and
  // the bare warning on the warning file; without a warning nothing is said.
  std::array<int, 5> late{2004, 2, 3, 0, 0};
  klib::get_pmu_tbl(tb.t, late, 0.0, erp, {&out, &file});
  for (double v : erp) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(out.str().rfind(" Warning: the observation epoch exceeds pmu table!", 0), 0u) << out.str();
  std::istringstream words(out.str().substr(51));
  std::array<int, 5> said{};
  double v = -1.0;
  words >> said[0] >> said[1] >> said[2] >> said[3] >> said[4] >> v;
  EXPECT_EQ(said, late);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(file.str(), "Warning: the observation epoch exceeds pmu table!\n");
  klib::get_pmu_tbl(tb.t, late, 0.0, erp);
  for (double v : erp) EXPECT_EQ(v, 0.0);
}

// Both tables stand in time order: a record doubled, or out of order, would
// count a leap second twice or move the records kept around the epoch; it
// stops naming the line and the line before it. A blank line between the
// leap-second records is no record.
TEST(EopTables, ARecordDoubledOrOutOfOrderStops) {
  const std::string leaps = no_leaps + " 2450630.5   1997 JUL  1\n\n 2451179.5   1999 JAN  1\n";
  const std::string pole = daily_table();
  const std::string day5 = "2004 1 5 0 0 9 0.0001 -9 0.0001 1.9 0.00001\n";
  const auto at5 = pole.find(day5);
  ASSERT_NE(at5, std::string::npos);
  const struct {
    const char* what;
    std::string pole, leap, message;  // message empty: reads
  } cases[] = {
      {"tables in order", pole, leaps, ""},
      {"a leap-second line doubled", pole, leaps + " 2451179.5   1999 JAN  1\n",
       " error reading leap.txt at line 6: a leap-second date equal to the one before it (line 5): the table's dates "
       "stand in time order, a line doubled or out of order: ' 2451179.5   1999 JAN  1'"},
      {"a leap-second date out of order", pole, leaps + " 2450630.5   1997 JUL  1\n",
       " error reading leap.txt at line 6: a leap-second date earlier than the one before it (line 5)"},
      {"a pole record doubled", std::string(pole).insert(at5, day5), leaps,
       " error reading pole.txt at line 7: a pole-motion record at the date of the record before it (line 6): the "
       "table's records stand in time order, a line doubled or out of order"},
      {"a pole record out of order", std::string(pole).insert(at5 + day5.size(), day5.substr(0, 7) + "3" + day5.substr(8)),
       leaps, " error reading pole.txt at line 7: a pole-motion record earlier than the record before it (line 6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables tb(c.pole, c.leap);
    std::array<int, 5> date{2004, 1, 10, 7, 12};
    std::array<double, 6> erp{};
    if (c.message.empty()) {
      klib::get_pmu_tbl(tb.t, date, 0.0, erp);
      EXPECT_NEAR(erp[2], 15000.0 * (-0.2 + 0.0003 * 10.3 * 10.3 - 22.0), 1e-7);  // two leap seconds before
      continue;
    }
    const std::string m = testsupport::stop_message([&] { klib::get_pmu_tbl(tb.t, date, 0.0, erp); });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
  }
}

TEST(EopMeanPole, ConventionalMeanPoleAtJ2000AndAYearLater) {
  std::array<int, 5> date{};
  std::array<double, 2> mp{};
  klib::mean_pole_corr(date, 2451544.5, mp);
  EXPECT_DOUBLE_EQ(mp[0], -54.0);
  EXPECT_DOUBLE_EQ(mp[1], -357.0);
  klib::mean_pole_corr(date, 2451544.5 + 365.25, mp);
  EXPECT_NEAR(mp[0], -54.83, 1e-9);
  EXPECT_NEAR(mp[1], -360.95, 1e-9);
}

TEST(EopPoleTide, HandValues) {
  struct Case {
    double lat, lon, m1, m2;
    std::array<double, 3> want;  // east, north, up (m)
  } cases[] = {
      // On the equator at 90 E only north moves: -9e-6 * cos(pi) * (-m2).
      {0.0, 90.0, 0.0, 50.0, {0.0, -4.5e-4, 0.0}},
      // At 45 N on the prime meridian only up moves: 32e-6 * m1.
      {45.0, 0.0, 100.0, 0.0, {0.0, 0.0, 3.2e-3}},
      // Values from the formula evaluated independently (Python, double).
      {30.0, 30.0, 20.0, -40.0, {0.00011088457268119895, 0.00016794228634059953, 0.0010342562584220404}},
      {-35.5, 149.1, 66.0, -47.0, {0.00038791245403007506, -9.5216510355482285e-05, 0.00098321360038657545}},
  };
  for (const Case& c : cases) {
    const auto t = klib::pole_tide(c.lat * deg, c.lon * deg, c.m1, c.m2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[k], c.want[k], 1e-15) << c.lat << " " << c.lon << " " << k;
  }
}

TEST(EopIbtree, FirstEntryGreaterAgainstUpperBound) {
  const std::vector<double> small = {1.0, 2.0, 3.0};
  EXPECT_EQ(klib::ibtree(3, small, 2.0), 3);
  EXPECT_EQ(klib::ibtree(3, small, 3.0), 0);
  EXPECT_EQ(klib::ibtree(3, small, 0.5), 0);
  EXPECT_EQ(klib::ibtree(1, small, 1.0), 0);
  // Daily epochs with repeats; every probe between and on the entries.
  std::vector<double> t;
  for (int i = 0; i < 997; ++i) t.push_back(2000.0 + (i - i % 7 / 5) / 365.25);
  for (int n : {2, 3, 10, 997}) {
    for (double x = t[0] - 0.001; x < t[static_cast<std::size_t>(n - 1)] + 0.002; x += 0.00041) {
      const auto it = std::upper_bound(t.begin(), t.begin() + n, x);
      const int want = (x < t[0] || it == t.begin() + n) ? 0 : static_cast<int>(it - t.begin()) + 1;
      ASSERT_EQ(klib::ibtree(n, t, x), want) << n << " " << x;
    }
    for (int i = 0; i < n; ++i) {
      const double x = t[static_cast<std::size_t>(i)];
      const auto it = std::upper_bound(t.begin(), t.begin() + n, x);
      const int want = it == t.begin() + n ? 0 : static_cast<int>(it - t.begin()) + 1;
      ASSERT_EQ(klib::ibtree(n, t, x), want) << n << " " << i;
    }
  }
}

}  // namespace
