/*
 * Runs kord::get_correctn on small fixture tables and compares the shift it gives a site's X, Y, Z
 * with values known beforehand. A Fixture owns the switches, tables and open streams, and its
 * constructor ties them together through the pointers in CorrectionInputs. A test switches on the
 * corrections it wants, builds the rotation for the same site and then makes the call. The first
 * test walks a table of cases, while the other two give bad input and look for the stop message.
 */
#include "kord/input/correctn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"
#include "lib/index.hpp"

namespace {

// Ends in a slash, so a bare file name can be appended directly.
const std::string dir = testsupport::test_dir().string() + "/kord/fixtures/corrections/";

double rad(double deg) { return deg * std::numbers::pi / 180.0; }

// Rotation from X, Y, Z to east, north, up at (lat, lon), stored by columns.
std::array<double, 9> rotation(double lat, double lon) {
  // The axes are unit vectors in X, Y, Z. At latitude 0, longitude 0 they are east (0, 1, 0),
  // north (0, 0, 1) and up (1, 0, 0).
  const double e[3] = {-std::sin(lon), std::cos(lon), 0.0};
  const double n[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  const double u[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  std::array<double, 9> r{};
  for (int j = 0; j < 3; ++j) {
    // Column j holds the east, north and up parts of axis j, so the element in row i is r[3 * j +
    // i]. At latitude 0, longitude 0 this gives 0 0 1, 1 0 0, 0 1 0; filling by rows would give
    // the transpose, which turns the other way.
    r[3 * j] = e[j];
    r[3 * j + 1] = n[j];
    r[3 * j + 2] = u[j];
  }
  return r;
}

// Three sites: ALGO_GPS and PENT_GPS have ocean tide loading rows in
// oload.txt, a series each (ALGO.atm, PENT.ont); NONE_GPS has nothing.
struct Fixture {
  // names, lat and lon run in parallel, and sites are numbered from 1 in the calls: site 2 is
  // PENT_GPS, at index 1 here.
  std::string names[3] = {"ALGO_GPS", "PENT_GPS", "NONE_GPS"};
  double lat[3] = {rad(43.6), rad(49.3), rad(10.0)};
  double lon[3] = {rad(-79.4), rad(-119.6), rad(20.0)};
  std::unique_ptr<kord::Correctn> cn = std::make_unique<kord::Correctn>();
  klib::OloadTable oload{1000};
  // Members are initialised in the order they are declared, so both streams are open before eop
  // takes their addresses. They have to stay members because eop refers to them after the
  // constructor ends.
  std::ifstream pole{dir + "utpm.txt"}, leap{dir + "leap.txt"};
  kord::EopTables eop{&pole, "utpm.txt", &leap, "leap.txt"};
  kord::Mpole mpole;
  // Holds addresses of the members above, so a Fixture must stay where it was built: a moved one
  // would still point into the old object.
  kord::CorrectionInputs in;

  Fixture() {
    // A local stream is enough here, since the rows are read into oload before the constructor
    // returns.
    std::ifstream ol(dir + "oload.txt");
    klib::get_oload(ol, "oload.txt", oload);
    in.correctn = cn.get();
    in.oload = &oload;
    in.site_names = names;
    in.lat = lat;
    in.lon = lon;
    in.eop = &eop;
    in.mpole = &mpole;
  }
};

TEST(GetCorrectn, EachCorrectionAgainstIndependentValues) {
  // Expected X, Y, Z corrections (m) worked out independently from the
  // formulas (ocean tide arguments, mean pole, pole tide) and by hand (series).
  struct Case {
    const char* what;
    std::function<void(Fixture&)> setup;
    int site;
    // The epoch is a decimal year and the span is in days. 2004 has 366 days, so 2004.5 is 183
    // days in, 2 July at 0h; 2005.0 + 0.25 / 365.0 is 6h on 1 January, from where a span of 3 days
    // reaches into 2004.
    double epoch, span;
    double seconds;  // the epoch as handed to the Earth-orientation routines
    // The case that sets utpm passes 100, 350 too, but its expected values follow the table, which
    // holds about 34 and 256 milliarcseconds at that epoch.
    std::array<double, 2> pole;
    std::array<double, 3> xyz;
  } cases[] = {
      {"nothing switched on", [](Fixture&) {}, 1, 2004.5, 1.0, 2004.5, {100, 350}, {0, 0, 0}},
      {"ocean tide, M2, one day",
       [](Fixture& f) { f.cn->otide = 1; f.cn->otide_select[0] = 1; },
       1, 2004.5, 1.0, 2004.5, {0, 0},
       {-0.00088281038347381405, -0.0015730975606975805, 0.00082126021031075046}},
      {"ocean tide, M2 and K1, mean of three days",
       [](Fixture& f) { f.cn->otide = 1; f.cn->otide_select[0] = 1; f.cn->otide_select[4] = 2; },
       1, 2004.5, 3.7, 2004.5, {0, 0},
       {-0.0015790637016622586, 0.00030430789873740912, -0.0014913946375554781}},
      {"ocean tide reaching back into a leap year",
       [](Fixture& f) { f.cn->otide = 1; f.cn->otide_select[0] = 1; f.cn->otide_select[4] = 1; },
       1, 2005.0 + 0.25 / 365.0, 3.0, 0.0, {0, 0},
       {-0.0013700666943224464, 0.0020215353684181906, -0.0025046887526713087}},
      {"ocean tide with no constituent selected",
       [](Fixture& f) { f.cn->otide = 1; f.cn->otide_select[0] = -1; }, 1, 2004.5, 1.0, 2004.5, {0, 0}, {0, 0, 0}},
      {"ocean tide of a site without a row",
       [](Fixture& f) { f.cn->otide = 1; f.cn->otide_select[0] = 1; }, 3, 2004.5, 1.0, 2004.5, {0, 0}, {0, 0, 0}},
      {"pole tide with the block's pole",
       [](Fixture& f) { f.in.pole_tide = true; },
       1, 2010.0, 1.0, 2010.0, {100, 350},
       {0.00011531427218966364, 0.00092272863969543437, -0.00086704945369691147}},
      {"pole tide with the pole averaged over the span",
       [](Fixture& f) { f.in.pole_tide = true; f.in.utpm = true; },
       1, 2004.0 + 3.0 / 366.0, 1.5, 2004.0 + 3.0 / 366.0, {100, 350},
       {-0.00050956937208418917, 0.0026732605221168899, -0.0026638613850524591}},
      {"atmospheric load within half a day",
       [](Fixture& f) { f.cn->atm = 1; f.cn->n_atm = 2; f.cn->atm_files[0] = "ALGO.";
                        // n_atm counts both entries, and the expected load is that of this second
                        // one, so the search has to get past the first.
                        f.cn->atm_files[1] = dir + "ALGO.atm"; },
       1, 2004.5, 1.0, 2004.5, {0, 0},
       {-0.011313222185910417, -0.0047829711375047771, -0.0085518530664424192}},
      {"atmospheric load, last record of the file",
       [](Fixture& f) { f.cn->atm = 1; f.cn->n_atm = 1; f.cn->atm_files[0] = dir + "ALGO.atm"; },
       1, 2004.0 + 186.0 / 366.0, 1.0, 0.0, {0, 0},
       {0.0028283055464776042, 0.0011957427843761943, 0.0021379632666106048}},
      {"atmospheric load, no record near the epoch",
       [](Fixture& f) { f.cn->atm = 1; f.cn->n_atm = 1; f.cn->atm_files[0] = dir + "ALGO.atm"; },
       1, 2004.0 + 184.5 / 366.0, 1.0, 0.0, {0, 0}, {0, 0, 0}},
      {"non-tidal ocean load halfway between records",
       [](Fixture& f) { f.cn->n_ont = 1; f.cn->ont_files[0] = dir + "PENT.ont"; },
       2, 2004.45, 1.0, 0.0, {0, 0},
       {0.00099492652234166399, 0.0058004468951363165, -0.0018343764694970844}},
      {"snow load at a record",
       [](Fixture& f) { f.cn->n_snw = 1; f.cn->snw_files[0] = dir + "PENT.ont"; },
       2, 2004.5, 1.0, 0.0, {0, 0},
       {0.0011441032875486729, 0.0080875752342661564, -0.002698546738061997}},
      {"soil moisture before the first record",
       [](Fixture& f) { f.cn->n_gwr = 1; f.cn->gwr_files[0] = dir + "PENT.ont"; },
       2, 2004.3, 1.0, 0.0, {0, 0}, {0, 0, 0}},
      {"soil moisture after the last record",
       [](Fixture& f) { f.cn->n_gwr = 1; f.cn->gwr_files[0] = dir + "PENT.ont"; },
       2, 2004.7, 1.0, 0.0, {0, 0}, {0, 0, 0}},
      {"series of another site",
       [](Fixture& f) { f.cn->n_ont = 1; f.cn->ont_files[0] = dir + "PENT.ont"; },
       1, 2004.45, 1.0, 0.0, {0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new Fixture for each case keeps the switches and stream positions of one case from
    // reaching the next.
    Fixture f;
    c.setup(f);
    const auto rot = rotation(klib::at1(f.lat, c.site), klib::at1(f.lon, c.site));
    std::array<int, 5> date{2004, 1, 1, 0, 0};
    // Starting from non-zero coordinates shows that the correction is added to them, not stored
    // over them. Their size matters too: doubles near 3000 are about 5e-13 apart, well inside the
    // tolerance of 1e-11, but near an Earth radius in metres they are about 1e-9 apart and
    // rounding alone would fail the checks.
    const double base[3] = {1000.0, -2000.0, 3000.0};
    double x = base[0], y = base[1], z = base[2];
    kord::get_correctn(x, y, z, c.site, rot, c.pole, c.epoch, c.span, date, c.seconds, f.in);
    EXPECT_NEAR(x - base[0], c.xyz[0], 1e-11) << c.what;
    EXPECT_NEAR(y - base[1], c.xyz[1], 1e-11) << c.what;
    EXPECT_NEAR(z - base[2], c.xyz[2], 1e-11) << c.what;
  }
}

TEST(GetCorrectn, AtmosphericRecordWithAnImpossibleMonthStops) {
  testsupport::ProgramRun scratch;
  scratch.write_file("ALGO.atm",
                     "header\n"
                     "2004 7 1 12  53187.00    2.00   4.00   6.00   0.10  0.20\n"
                     "2004 13 1 18  53187.00    3.00   6.00   9.00   0.10  0.20\n");
  Fixture f;
  f.cn->atm = 1;
  f.cn->n_atm = 1;
  f.cn->atm_files[0] = (scratch.dir() / "ALGO.atm").string();
  const auto rot = rotation(f.lat[0], f.lon[0]);
  std::array<int, 5> date{};
  double x = 0, y = 0, z = 0;
  const std::string msg = testsupport::stop_message(
      [&] { kord::get_correctn(x, y, z, 1, rot, std::array<double, 2>{}, 2004.5, 1.0, date, 0.0, f.in); });
  // Only the end of the path is matched, because the scratch directory comes before the file name.
  EXPECT_NE(msg.find("ALGO.atm at line 3: month outside 1 to 12: '13'"), std::string::npos) << msg;
}

TEST(GetCorrectn, MissingSeriesFileStops) {
  Fixture f;
  f.cn->n_ont = 1;
  // The name begins with PENT, the site asked for below as number 2. A series of another site adds
  // nothing, as the last case of the table shows, so the site and the file name have to agree
  // here.
  f.cn->ont_files[0] = dir + "PENT_missing.ont";
  const auto rot = rotation(f.lat[1], f.lon[1]);
  std::array<int, 5> date{};
  double x = 0, y = 0, z = 0;
  const std::string msg = testsupport::stop_message(
      [&] { kord::get_correctn(x, y, z, 2, rot, std::array<double, 2>{}, 2004.5, 1.0, date, 0.0, f.in); });
  EXPECT_NE(msg.find("PENT_missing.ont"), std::string::npos) << msg;
}

}  // namespace
