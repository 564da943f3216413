// kelvard's segment preparation, fault-frame positions and station modelling
// passes, worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "deform/kelvard/kelvard.hpp"
#include "tests/support/capture.hpp"

namespace {

using KRun = kelvard::Run;
using kelvard::Segment;

Segment segment(double length, double width, double dip, const char* code = "bl") {
  Segment s;
  s.lat = 35.0;
  s.lon = -120.0;
  s.depth = 4.0;
  s.length = length;
  s.width = width;
  s.strike = 0.0;
  s.dip = dip;
  s.slip = 1.0;
  s.rake = 0.0;
  s.origin = kelvard::origin_code(code);
  s.scan = 1;
  return s;
}

// Origin shift of each code for a point at the reference point: L = 3 km,
// W = 2 km, dip 30 (W cos = 1732.0508 m, W sin = 1000 m), depth 4 km.
TEST(KelvardModel, OriginCodes) {
  struct Case {
    const char* code;
    double x, y, depth;
  };
  const double wc = 2000.0 * std::cos(M_PI / 6);
  const Case cases[] = {
      {"tl", 0, wc, 5000},         {"tc", 1500, wc, 5000},         {"tr", 3000, wc, 5000},
      {"cl", 0, wc / 2, 4500},     {"cc", 1500, wc / 2, 4500},     {"cr", 3000, wc / 2, 4500},
      {"bl", 0, 0, 4000},          {"bc", 1500, 0, 4000},          {"br", 3000, 0, 4000},
      {"zz", 0, wc, 5000},  // an unknown code counts as the top
  };
  testsupport::CoutCapture quiet;
  for (const Case& c : cases) {
    const kelvard::Prepared p = kelvard::prepare(segment(3, 2, 30, c.code), klib::Datum{}, 1.0, true);
    const kelvard::Response r = kelvard::respond(p, 0.0, 0.0, 1.0, 1.0);
    EXPECT_NEAR(r.x, c.x, 1e-9) << c.code;
    EXPECT_NEAR(r.y, c.y, 1e-9) << c.code;
    EXPECT_NEAR(r.depth, c.depth, 1e-9) << c.code;
  }
  // Strike 90: x runs east, y north.
  Segment s = segment(3, 2, 30);
  s.strike = 90.0;
  const kelvard::Prepared p = kelvard::prepare(s, klib::Datum{}, 1.0, true);
  const kelvard::Response r = kelvard::respond(p, 100.0, 200.0, 1.0, 1.0);
  EXPECT_NEAR(r.x, 100.0, 1e-9);
  EXPECT_NEAR(r.y, 200.0, 1e-9);
}

TEST(KelvardModel, SourceKindSlipAndOpening) {
  klib::Datum wgs;
  EXPECT_FALSE(kelvard::prepare(segment(0.05, 0.04, 70), wgs, 1.0, true).rect);  // 90 m
  EXPECT_TRUE(kelvard::prepare(segment(0.06, 0.05, 70), wgs, 1.0, true).rect);   // 110 m
  Segment s = segment(3, 2, 70);
  s.tensile = 10.0;
  EXPECT_EQ(kelvard::prepare(s, wgs, 1.0, true).u3, 10.0);
  EXPECT_EQ(kelvard::prepare(s, wgs, 1.0, false).u3, 0.0);  // the grid leaves it out
  s.tensile = 10.001;
  EXPECT_EQ(kelvard::prepare(s, wgs, 1.0, true).u3, 0.0);
  s.rake = 90.0;
  const kelvard::Prepared p = kelvard::prepare(s, wgs, 2.0, true);
  EXPECT_NEAR(p.u1, 0.0, 1e-15);
  EXPECT_EQ(p.u2, 2.0);
  s.rake = 180.0;
  EXPECT_EQ(kelvard::prepare(s, wgs, 2.0, true).u1, -2.0);
}

TEST(KelvardModel, Medium) {
  KRun run;
  double mu, lambda;
  kelvard::medium(run, mu, lambda);
  EXPECT_EQ(mu / (lambda + mu), 0.5);
  run.modes.poisson_given = 1;
  run.poisson = 0.25;
  kelvard::medium(run, mu, lambda);
  EXPECT_DOUBLE_EQ(mu / (lambda + mu), 0.5);
  run.poisson = 0.3;
  kelvard::medium(run, mu, lambda);
  EXPECT_DOUBLE_EQ(mu / (lambda + mu), 1 - 2 * 0.3);
}

// A station straight above a point source at depth D gets finite values.
TEST(KelvardModel, StationAtPointSource) {
  testsupport::CoutCapture quiet;
  Segment s = segment(0.01, 0.01, 45);
  s.rake = 30.0;
  s.tensile = 1.0;
  const kelvard::Prepared p = kelvard::prepare(s, klib::Datum{}, 1.0, true);
  const kelvard::Response r = kelvard::respond(p, 0.0, 0.0, 1.0, 1.0);
  EXPECT_TRUE(std::isfinite(r.east) && std::isfinite(r.north) && std::isfinite(r.up) &&
              std::isfinite(r.strain));
}

KRun three_segment_run(int first_scan, int second_scan, int last_scan) {
  KRun run;
  run.sta.resize(1);
  run.sta.count = 1;
  run.sta.names = {"STA1    "};
  run.sta.x = {-2617237.91988};
  run.sta.y = {-4527189.05272};
  run.sta.z = {3639505.2135};
  run.model.quakes = {{2001.5, "AA", 0, 0}, {2003.25, "BB", 3, 0}};
  Segment a = segment(3, 2, 70), b = segment(3, 2, 70), c = segment(3, 2, 70);
  a.scan = first_scan;
  b.scan = second_scan;
  b.slip = 2.0;
  c.scan = last_scan;
  run.model.segments = {a, b, c};
  return run;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Scan count 3 on the second of three segments: 7 passes with its slip at 0.97
// to 1.03 times its value, the other segments unchanged. The first earthquake
// has no segments and gets no pass.
TEST(KelvardModel, ScanPasses) {
  const KRun run = three_segment_run(1, 3, 1);
  std::ostringstream out;
  {
    testsupport::CoutCapture quiet;
    kelvard::fwd_mdl(out, 1, run);
  }
  const std::string t = out.str();
  EXPECT_EQ(count(t, "Total : "), 7);
  EXPECT_EQ(count(t, "Segment:   1"), 7);
  EXPECT_EQ(count(t, "Segment:   3"), 7);
  const char* slips[] = {"1.94000", "1.96000", "1.98000", "2.00000", "2.02000", "2.04000", "2.06000"};
  std::size_t pos = 0;
  for (const char* s : slips) {
    pos = t.find("Segment:   2", pos);
    ASSERT_NE(pos, std::string::npos);
    const std::string line = t.substr(pos, t.find('\n', pos) - pos);
    EXPECT_EQ(line.substr(line.size() - 7), s) << line;
    ++pos;
  }
  EXPECT_EQ(count(t, "  1.00000\n"), 14);  // segments 1 and 3 keep slip 1
  // No pass (no "Total") between the first earthquake's line and the second's.
  const std::size_t q1 = t.find("Quake: AA"), q2 = t.find("Quake: BB");
  ASSERT_LT(q1, q2);
  EXPECT_EQ(t.substr(q1, q2 - q1).find("Total"), std::string::npos);
  EXPECT_NE(t.find("segment:  0"), std::string::npos);
}

TEST(KelvardModel, PassCountWithoutScannedSegment) {
  for (int last : {1, 0, -2}) {
    const KRun run = three_segment_run(1, 1, last);
    std::ostringstream out;
    testsupport::CoutCapture quiet;
    kelvard::fwd_mdl(out, 1, run);
    EXPECT_EQ(count(out.str(), "Total : "), std::max(last, 0)) << last;
  }
}

// A reference component without a positive sigma carries no weight in the
// weighted rms (no division by zero).
TEST(KelvardModel, WrmsSkipsZeroSigma) {
  KRun run = three_segment_run(1, 1, 1);
  run.model.quakes = {{2003.25, "BB", 1, 0}};
  run.model.segments.resize(1);
  run.modes.reference = 1;
  run.sta.ref_se = {0.0};
  run.sta.ref_sn = {0.003};
  run.sta.ref_su = {0.003};
  std::ostringstream out;
  testsupport::CoutCapture quiet;
  kelvard::fwd_mdl(out, 1, run);
  const std::string t = out.str();
  const std::size_t w = t.find("* wrms for e,n,u:");
  ASSERT_NE(w, std::string::npos) << t;
  // e: no weight, 0; n and u: |reference 0 - model| of the check case.
  EXPECT_EQ(t.substr(w, t.find('\n', w) - w),
            "* wrms for e,n,u:        0.00000        0.00869        0.00275");
}

}  // namespace
