// The ranges of values read from files, and the guard that keeps numbers that
// are not finite out of result files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "lib/angles.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/record_count.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using klib::Quantity;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using testsupport::stop_message;

struct RangeCase {
  Quantity q;
  double inside;   // a value at the bound
  double outside;  // just beyond it
  double real;     // a value real data holds
};

TEST(QuantityRange, BoundsOfEveryKind) {
  const std::vector<RangeCase> cases = {
      {Quantity::coordinate, -1e8, 1.0000001e8, -4701862.4633},  // X of a site
      {Quantity::offset, 1e7, -1.0000001e7, 0.05},
      {Quantity::velocity, -1e6, 1.0000001e6, -0.03},
      {Quantity::sigma, 1e8, 1.0000001e8, 0.003},
      {Quantity::variance, 1e16, -1.0000001e16, 2.5e-5},
      {Quantity::weight, 1e10, 1.0000001e10, 1.5},
      {Quantity::correlation, -1e3, 1000.1, -0.1},
      {Quantity::epoch, 9999.0, -0.5, 2004.5},
      {Quantity::latitude, -90.0, 90.000001, -33.5125},
      {Quantity::longitude, 360.0, -360.000001, 241.5},
      {Quantity::arc_part, 60.0, -1e-9, 59.99999},
      {Quantity::angle, 360.0, -360.000001, 326.309932},  // a phase
      {Quantity::load, -1e20, 1.0000001e20, 101325.0},     // a surface pressure (Pa)
      {Quantity::normal, -1e30, 1.0000001e30, 1.31107571778720798e+05},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::string(klib::quantity_range(c.q).kind));
    EXPECT_TRUE(klib::in_range(c.inside, c.q));
    EXPECT_TRUE(klib::in_range(c.real, c.q));
    EXPECT_FALSE(klib::in_range(c.outside, c.q));
    for (const double bad : {kNaN, kInf, -kInf, 1e300, -1e154}) EXPECT_FALSE(klib::in_range(bad, c.q)) << bad;
  }
}

// The products the bounds are chosen for stay finite: a coordinate squared and
// summed over many sites, a covariance element times a weight squared, a
// velocity over the years of the epoch range.
TEST(QuantityRange, ProductsOfTheBoundsAreFinite) {
  auto hi = [](Quantity q) { return klib::quantity_range(q).hi; };
  EXPECT_TRUE(std::isfinite(1e6 * hi(Quantity::coordinate) * hi(Quantity::coordinate)));
  EXPECT_TRUE(std::isfinite(hi(Quantity::variance) * hi(Quantity::weight) * hi(Quantity::weight) * 1e6));
  EXPECT_TRUE(std::isfinite(hi(Quantity::velocity) * hi(Quantity::epoch) * hi(Quantity::coordinate)));
  EXPECT_TRUE(std::isfinite(hi(Quantity::correlation) * hi(Quantity::sigma) * hi(Quantity::sigma) *
                            hi(Quantity::weight) * hi(Quantity::weight)));
  // A surface-load value less a reference, times the largest unit factor of
  // a field (1000), summed over a year of 6-hourly records and every point of
  // a 1-degree grid, times the degree-0 factor (5.972803e14); a point mass
  // (a factor times a value) over the years of the epoch range and a series
  // of 10000 records.
  EXPECT_TRUE(std::isfinite(2.0 * hi(Quantity::load) * 1000.0 * 1464.0 * 64800.0 * 5.972803e14));
  EXPECT_TRUE(std::isfinite(hi(Quantity::load) * hi(Quantity::load) * hi(Quantity::epoch) * 1e4 * 300.0));
  // A normal matrix: a product of two elements summed over the parameters of
  // a large file.
  EXPECT_TRUE(std::isfinite(1e5 * hi(Quantity::normal) * hi(Quantity::normal)));
  // The reciprocal of the smallest pivot a bounded variance gives is finite too.
  EXPECT_TRUE(std::isfinite(1.0 / (1.0 / (hi(Quantity::variance) * hi(Quantity::weight) * hi(Quantity::weight)))));
}

TEST(CheckedValue, MessageNamesFileLineAndValue) {
  EXPECT_EQ(klib::checked_value(2.5e-5, Quantity::variance, "sub1.qob", 10, "a covariance element"), 2.5e-5);
  const std::string m =
      stop_message([] { klib::checked_value(1e300, Quantity::coordinate, "sub1.qob", 7, "the X coordinate"); });
  EXPECT_NE(m.find("error reading sub1.qob at line 7"), std::string::npos) << m;
  EXPECT_NE(m.find("the X coordinate is not a coordinate or length (m) from -100000000 to 100000000"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("'1e+300'"), std::string::npos) << m;
  // Through a reader: its name and the line last read.
  std::istringstream is("a\nb\n");
  klib::RecordReader rr(is, "list.lst");
  std::string line;
  rr.getline(line);
  rr.getline(line);
  const std::string r = stop_message([&] { klib::checked_value(kNaN, Quantity::weight, rr, "the weight"); });
  EXPECT_NE(r.find("list.lst at line 2"), std::string::npos) << r;
  EXPECT_NE(r.find("'nan'"), std::string::npos) << r;
  // Every element; the first beyond the range is named.
  const std::vector<double> v = {0.01, -0.02, 2e6};
  const std::string e = stop_message([&] { klib::checked_values(v, Quantity::velocity, "a.net", 3, "a velocity"); });
  EXPECT_NE(e.find("'2000000'"), std::string::npos) << e;
  EXPECT_EQ(klib::out_of_range_text(-1e154, Quantity::offset, "a jump"),
            "a jump is not an offset from -10000000 to 10000000: -1e+154");
}

// Degrees, minutes and seconds: the signed angle in degrees (hand values);
// minutes and seconds beyond 0 to 60 and an angle beyond its kind stop.
TEST(CheckedValue, DegreesMinutesSeconds) {
  EXPECT_DOUBLE_EQ(klib::checked_dms(33, 30, 45, true, Quantity::latitude, "a.net", 4, "the latitude"),
                   -(33.0 + 30.0 / 60.0 + 45.0 / 3600.0));
  EXPECT_DOUBLE_EQ(klib::checked_dms(359, 59, 60, false, Quantity::longitude, "a.net", 4, "the longitude"), 360.0);
  struct Case {
    double deg, min, sec;
    Quantity kind;
    const char* part;
  } cases[] = {
      {40, 15, 75, Quantity::latitude, "the seconds of the latitude is not minutes or seconds of arc from 0 to 60: '75'"},
      {40, 61, 0, Quantity::latitude, "the minutes of the latitude"},
      {40, 0, -1, Quantity::latitude, "the seconds of the latitude"},
      {89, 59, 1e300, Quantity::latitude, "'1e+300'"},
      {90, 0, 0.5, Quantity::latitude, "the latitude is not a latitude (degrees) from -90 to 90"},
      {361, 0, 0, Quantity::longitude, "the latitude is not a longitude (degrees) from -360 to 360: '361'"},
  };
  for (const Case& c : cases) {
    const std::string m = stop_message(
        [&] { klib::checked_dms(c.deg, c.min, c.sec, false, c.kind, "a.net", 4, "the latitude"); });
    EXPECT_NE(m.find("error reading a.net at line 4"), std::string::npos) << m;
    EXPECT_NE(m.find(c.part), std::string::npos) << m;
  }
}

// A result file never receives NaN or Infinity: the writers stop and name the
// record written so far; the screen may show such a value; the formatting
// routines only format.
TEST(NonFiniteResult, WritersStopNamingTheRecord) {
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> write;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"fixed layout",
       [](std::ostream& os) { klib::write_rec(os, "(a8,2f10.3)", {"ABCD_GPS", 1.0, kNaN}); },
       "(NaN) would be written: item 3 after \"ABCD_GPS     1.000\" (layout (a8,2f10.3))"},
      {"exponent form, later record",
       [](std::ostream& os) { klib::write_rec(os, "(a4,e12.4,/,a4,e12.4)", {"sig:", 1.0, "chi:", -kInf}); },
       "(-Infinity) would be written: item 4 after \"chi:\""},
      {"free format",
       [](std::ostream& os) { klib::write_free(os, {" d(chi) = ", 2.0, kInf}); },
       "(Infinity) would be written: item 3 after \"  d(chi) ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream os;
    const std::string m = stop_message([&] { c.write(os); });
    EXPECT_NE(m.find(" a result that is not a finite number"), std::string::npos) << m;
    EXPECT_NE(m.find(c.expect), std::string::npos) << m;
    EXPECT_EQ(os.str(), "") << "nothing of the record is written";
  }
  // Finite values, integers and text pass.
  std::ostringstream ok;
  klib::write_rec(ok, "(a4,i3,f6.2)", {"ok: ", 3, 1e-3});
  klib::write_free(ok, {"n", 1, 0.5});
  EXPECT_EQ(ok.str(), "ok:   3  0.00\n n           1  0.50000000000000000     \n");
  // The formatting routines still show the value (messages, tests).
  EXPECT_EQ(klib::format("(f6.1)", {kNaN}), "   NaN");
  EXPECT_NE(klib::format_free({kInf}).find("Infinity"), std::string::npos);
  EXPECT_TRUE(klib::is_screen(std::cout));
  EXPECT_FALSE(klib::is_screen(ok));
}

// Text formatted for a result file, values written outside the record layer
// and streams of named outputs: a value that is not finite stops the run,
// naming the file and the quantity; nothing is returned or written.
TEST(NonFiniteResult, FormattedTextAndNamedOutputsNameTheFile) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string expect;
  };
  std::ostringstream named;
  klib::name_output(named, "job.map");
  // A counting stream writes under its target's name, given to the target
  // after the counter was made (as a program's output opened later).
  std::ostringstream target;
  klib::CountingOutput counted(target);
  klib::name_output(target, "vel.map");
  const std::vector<Case> cases = {
      {"formatted for a file",
       [] { (void)klib::format_result("(a8,f10.3)", {"ABCD_GPS", kNaN}, "job.out"); },
       "(NaN) would be written to job.out: item 2 after \"ABCD_GPS\" (layout (a8,f10.3))"},
      {"formatted, a later record",
       [] { (void)klib::format_result("(a4,f6.1/a4,f6.1)", {"a:", 1.0, "b:", -kInf}, "s.out"); },
       "(-Infinity) would be written to s.out: item 4 after \"  b:\""},
      {"a single value",
       [] { (void)klib::finite_result(kInf, "the ratio of a residual to its sigma", "res.out"); },
       "(Infinity) would be written to res.out: the ratio of a residual to its sigma"},
      {"record writer on a named stream",
       [&] { klib::write_rec(named, "(a4,f8.2)", {"ve: ", kNaN}); },
       "(NaN) would be written to job.map: item 2 after \"ve:\""},
      {"free format on a named stream",
       [&] { klib::write_free(named, {"chi2", kInf}); },
       "(Infinity) would be written to job.map: item 2 after \" chi2\""},
      {"record writer through a counting stream",
       [&] { klib::write_rec(counted, "(a8,f8.2)", {"ABCD_GPS", kNaN}); },
       "(NaN) would be written to vel.map: item 2 after \"ABCD_GPS\" (layout (a8,f8.2))"},
      {"free format through a counting stream",
       [&] { klib::write_free(counted, {"ve", -kInf}); },
       "(-Infinity) would be written to vel.map: item 2 after \" ve\""},
      {"latitude as degrees, minutes, seconds",
       [] { (void)klib::wdms(1, kNaN, "sites.net"); },
       "(NaN) would be written to sites.net: a latitude in degrees, minutes and seconds"},
      {"longitude as degrees, minutes, seconds",
       [] { (void)klib::wdms(2, -kInf, "sites.net"); },
       "(-Infinity) would be written to sites.net: a longitude in degrees, minutes and seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string m = stop_message(c.write);
    EXPECT_NE(m.find(" a result that is not a finite number"), std::string::npos) << m;
    EXPECT_NE(m.find(c.expect), std::string::npos) << m;
  }
  EXPECT_EQ(named.str(), "");
  EXPECT_EQ(target.str(), "");
  EXPECT_EQ(counted.written(), 0);
  // Finite values come out as format gives them.
  EXPECT_EQ(klib::format_result("(a4,f6.2,i3)", {"x:", 1.005, 7}, "f"), klib::format("(a4,f6.2,i3)", {"x:", 1.005, 7}));
  EXPECT_EQ(klib::finite_result(-2.5, "x"), -2.5);
  EXPECT_EQ(klib::wdms(1, 0.5, "sites.net"), klib::wdms(1, 0.5));
}

// The name a stream carries: set again, copied with its format, owned by
// each stream (the sanitizer build sees a double free or a leak).
TEST(NonFiniteResult, StreamsCarryTheNameOfTheirOutput) {
  std::ostringstream plain;
  EXPECT_EQ(klib::output_name(plain), "");
  EXPECT_EQ(klib::output_name(std::cout), "");
  std::ostringstream copy;
  {
    std::ostringstream a;
    klib::name_output(a, "first.out");
    klib::name_output(a, "second.out");
    EXPECT_EQ(klib::output_name(a), "second.out");
    copy.copyfmt(a);
  }
  EXPECT_EQ(klib::output_name(copy), "second.out");
  // A counting stream over a stream not named has no name either.
  klib::CountingOutput counted(plain);
  EXPECT_EQ(klib::output_name(counted), "");
}

// An output opened by the run's file set is named in the stop, which leaves
// neither the output nor its temporary name behind.
TEST(NonFiniteResult, RunOutputIsNamedAndNotPutInPlace) {
  testsupport::ProgramRun pr;
  const std::string name = (pr.dir() / "vel.map").string();
  const std::string m = stop_message([&] {
    klib::RunFileSet files;
    std::ofstream out;
    ASSERT_EQ(files.open(out, "the output", name), "");
    klib::write_rec(out, "(a8,f8.2)", {"ABCD_GPS", 1.25});
    klib::write_rec(out, "(a8,f8.2)", {"EFGH_GPS", kNaN});
    files.commit();
  });
  EXPECT_NE(m.find("(NaN) would be written to " + name + ": item 2 after \"EFGH_GPS\""), std::string::npos) << m;
  EXPECT_TRUE(std::filesystem::is_empty(pr.dir()));
}

}  // namespace
