// The SINEX writer on the hand-filled solution, read back through a reader
// written here from the columns of the published format definition (not
// through the suite's record reader).
//
// Independent values: the covariance elements from numpy (P = L L' of
// output_fixture.hpp), the epochs from Python's datetime, the approximate
// positions from an iterative geodetic conversion in Python (WGS84), and the
// estimates from kord's own report of the same solution.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/getsit.hpp"
#include "kord/output/report.hpp"
#include "kord/output/sinex.hpp"
#include "lib/matrix.hpp"
#include "lib/text.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using kordtest::output_run;
using testsupport::lines_of;

// Columns first..last (from 1) of a line, blank-padded.
std::string cols(const std::string& line, std::size_t first, std::size_t last) {
  std::string s = line.size() >= last ? line : line + std::string(last - line.size(), ' ');
  return s.substr(first - 1, last - first + 1);
}

struct Estimate {
  int index = 0;
  std::string type, code, pt, soln, epoch, unit, constraint;
  double value = 0.0, sigma = 0.0;
};

struct Sinex {
  std::vector<std::string> lines;
  std::vector<std::string> blocks;  // names of the "+" lines, in order
  std::map<std::string, std::vector<std::string>> data;  // block -> its lines (comments included)
  std::vector<Estimate> estimates, apriori;
  std::map<std::pair<int, int>, double> matrix;
};

Estimate estimate_of(const std::string& l) {
  Estimate e;
  e.index = std::stoi(cols(l, 2, 6));
  e.type = cols(l, 8, 13);
  e.code = cols(l, 15, 18);
  e.pt = cols(l, 20, 21);
  e.soln = cols(l, 23, 26);
  e.epoch = cols(l, 28, 39);
  e.unit = cols(l, 41, 44);
  e.constraint = cols(l, 46, 46);
  e.value = std::stod(cols(l, 48, 68));
  e.sigma = std::stod(cols(l, 70, 80));
  return e;
}

// Blocks must close in the order they open, with the same name; as for a
// strict reader, every line that starts with "-" closes a block (the rules
// between blocks are comment lines).
Sinex parse(const std::string& text) {
  Sinex s;
  s.lines = lines_of(text);
  std::string open;
  for (const std::string& l : s.lines) {
    if (l.empty()) continue;
    if (l[0] == '+') {
      EXPECT_TRUE(open.empty()) << "block " << l << " opens inside " << open;
      open = l.substr(1);
      s.blocks.push_back(open);
      continue;
    }
    if (l[0] == '-') {
      EXPECT_FALSE(open.empty()) << "closing line outside a block: " << l;
      EXPECT_EQ(l.substr(1), open);
      open.clear();
      continue;
    }
    if (open.empty()) continue;
    s.data[open].push_back(l);
    if (l[0] != ' ') continue;
    if (open == "SOLUTION/ESTIMATE") s.estimates.push_back(estimate_of(l));
    if (open == "SOLUTION/APRIORI") s.apriori.push_back(estimate_of(l));
    if (open == "SOLUTION/MATRIX_ESTIMATE L COVA") {
      const int row = std::stoi(cols(l, 2, 6)), col = std::stoi(cols(l, 8, 12));
      for (int k = 0; k < 3; ++k) {
        const std::string f = cols(l, 14 + 22 * k, 34 + 22 * k);
        if (f.find_first_not_of(' ') == std::string::npos) break;
        s.matrix[{row, col + k}] = std::stod(f);
      }
    }
  }
  EXPECT_TRUE(open.empty()) << "block " << open << " is not closed";
  return s;
}

const kord::SinexStamp stamp{{26, 348, 3600}, "tester"};

std::string write(kord::Run& run, int type, double epoch, const std::string& list, std::string* log = nullptr) {
  std::istringstream ls(list);
  std::ostringstream os, lg;
  kord::wrt_sinex(kord::quasi_tables(run), ls, "quasi.lst", os, type, epoch, stamp, lg);
  if (log) *log = lg.str();
  return os.str();
}

// The epoch form YY:DDD:SSSSS with DDD in 001-366.
void expect_epoch_form(const std::string& t) {
  ASSERT_EQ(t.size(), 12u) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[6], ':');
  for (std::size_t k : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u}) EXPECT_TRUE(std::isdigit(t[k])) << t;
  const int doy = std::stoi(t.substr(3, 3));
  EXPECT_GE(doy, 1) << t;
  EXPECT_LE(doy, 366) << t;
  EXPECT_LT(std::stoi(t.substr(7, 5)), 86400) << t;
}

const std::vector<std::string> block_order = {
    "FILE/REFERENCE",        "FILE/COMMENT",       "INPUT/ACKNOWLEDGMENTS", "INPUT/HISTORY",
    "INPUT/FILES",           "SITE/ID",            "SITE/RECEIVER",         "SITE/ANTENNA",
    "SITE/GPS_PHASE_CENTER", "SITE/ECCENTRICITY",  "SOLUTION/EPOCHS",       "SOLUTION/STATISTICS",
    "SOLUTION/ESTIMATE",     "SOLUTION/APRIORI",   "SOLUTION/MATRIX_ESTIMATE L COVA",
    "SOLUTION/MATRIX_APRIORI L COVA"};

// Final values of the report: parameter label -> final value (metres, or
// mm/yr for velocities) from its Cartesian rows.
std::map<std::string, double> report_finals(kord::Run& run, double epoch) {
  std::ostringstream rep, log;
  kord::OutputTables t = kord::output_tables(run);
  kord::cpsoln(t, log);
  kord::output(t, kord::OutputFiles{&rep, nullptr, nullptr}, epoch, 2, kord::ConstraintResults{}, log);
  std::map<std::string, double> out;
  for (const std::string& l : lines_of(rep.str())) {
    if (l.size() < 40 || l.find("geoc") == std::string::npos) {
      if (l.size() < 40 || (l.find(" Vx ") == std::string::npos && l.find(" Vy ") == std::string::npos &&
                            l.find(" Vz ") == std::string::npos))
        continue;
    }
    std::istringstream is(l.substr(29));
    double apr = 0, adj = 0, sig = 0, fin = 0;
    if (is >> apr >> adj >> sig >> fin) out[std::string(klib::trim_right(cols(l, 6, 29)))] = fin;
  }
  return out;
}

TEST(SinexWriter, CoordinatesAndVelocitiesReadBackFromThePublishedColumns) {
  auto run = output_run();
  const double epoch = 2006.0;
  std::string log;
  const std::string text = write(*run, 35, epoch, "1\nSITA SITB SITC NOPE\n", &log);
  EXPECT_NE(log.find(" Writing solution to a SINEX file ..."), std::string::npos);
  EXPECT_NE(log.find(" CV_INDX name mismatch:NOPE"), std::string::npos) << log;
  const Sinex s = parse(text);
  for (const std::string& l : s.lines) EXPECT_LE(l.size(), 80u) << l;

  // Header line.
  const std::string& h = s.lines.at(0);
  EXPECT_EQ(h.size(), 71u);
  EXPECT_EQ(cols(h, 1, 5), "%=SNX");
  EXPECT_EQ(cols(h, 7, 10), "1.00");
  EXPECT_EQ(cols(h, 12, 14), "ULM");
  EXPECT_EQ(cols(h, 16, 27), "26:348:03600");
  EXPECT_EQ(cols(h, 29, 31), "ULM");
  EXPECT_EQ(cols(h, 33, 44), "06:001:00000");
  EXPECT_EQ(cols(h, 46, 57), "06:001:00000");
  EXPECT_EQ(cols(h, 59, 59), "P");
  EXPECT_EQ(cols(h, 61, 65), "00012");
  EXPECT_EQ(cols(h, 67, 67), "1");
  EXPECT_EQ(cols(h, 68, 71), " X V");
  EXPECT_EQ(s.lines.back(), "%ENDSNX");
  EXPECT_EQ(s.blocks, block_order);

  // FILE/REFERENCE on the published columns: kind in 2-19, value from 21.
  const auto& ref = s.data.at("FILE/REFERENCE");
  ASSERT_EQ(ref.size(), 6u);
  EXPECT_EQ(cols(ref[2], 2, 19), "CONTACT           ");
  EXPECT_EQ(ref[2].substr(20), "tester");
  EXPECT_EQ(ref[3].substr(20), "KORD");

  // SITE/ID: SITC has no position parameters and is left out; SITA's
  // longitude of -105.19 degrees is written east, 254 48 41.7.
  const auto& ids = s.data.at("SITE/ID");
  ASSERT_EQ(ids.size(), 4u);  // the column line, the names' note, two sites
  EXPECT_EQ(ids[2], " SITA  A --------- E SITA                   254 48 41.7  39 57 40.1  2056.8");
  EXPECT_EQ(cols(ids[3], 2, 5), "SITB");
  EXPECT_EQ(cols(ids[3], 45, 55), "255 13 13.6");

  // Estimates: parameters 1-12 are SITA and SITB in X, Y, Z, VX, VY, VZ order,
  // equal to the report's final values.
  ASSERT_EQ(s.estimates.size(), 12u);
  ASSERT_EQ(s.apriori.size(), 12u);
  const auto finals = report_finals(*run, epoch);
  const char* comp[6] = {"geoc x ( m)", "geoc y ( m)", "geoc z ( m)", "Vx (mm/year)", "Vy (mm/year)", "Vz (mm/year)"};
  const char* types[6] = {"STAX  ", "STAY  ", "STAZ  ", "VELX  ", "VELY  ", "VELZ  "};
  for (int k = 0; k < 12; ++k) {
    const Estimate& e = s.estimates[static_cast<std::size_t>(k)];
    const int c = k % 6;
    const std::string site = k < 6 ? "SITA" : "SITB";
    EXPECT_EQ(e.index, k + 1);
    EXPECT_EQ(e.type, types[c]);
    EXPECT_EQ(e.code, site);
    EXPECT_EQ(e.pt, " A");
    EXPECT_EQ(e.soln, "   1");
    EXPECT_EQ(e.epoch, "06:001:00000");
    EXPECT_EQ(e.unit, c < 3 ? "m   " : "m/y ");
    EXPECT_EQ(e.constraint, "1");
    const std::string label = site + "     " + comp[c];
    ASSERT_TRUE(finals.count(label)) << label;
    if (c < 3) EXPECT_NEAR(e.value, finals.at(label), 6e-6) << label;
    else EXPECT_NEAR(e.value * 1000.0, finals.at(label), 6e-6) << label;
    const Estimate& a = s.apriori[static_cast<std::size_t>(k)];
    EXPECT_EQ(a.type, e.type);
    EXPECT_DOUBLE_EQ(a.sigma, c < 3 ? 10.0 : 1.0);
  }
  // Apriori positions are carried to the solution epoch: SITA X
  // -1283000 - 0.015 m/yr for one year.
  EXPECT_NEAR(s.apriori[0].value, -1283000.015, 1e-7);
  EXPECT_NEAR(s.apriori[3].value, -0.015, 1e-15);
  // Sigmas: the square roots of the diagonal (numpy).
  EXPECT_NEAR(s.estimates[0].sigma, 0.01, 1e-6);
  EXPECT_NEAR(s.estimates[11].sigma, 0.002450430797055718, 1e-7);

  // The matrix rows rebuild the covariance of the written parameters: every
  // element of the lower triangle, three a line, and nothing else.
  EXPECT_EQ(s.matrix.size(), 78u);
  for (int r = 1; r <= 12; ++r)
    for (int c = 1; c <= r; ++c) {
      ASSERT_TRUE(s.matrix.count({r, c})) << r << "," << c;
      const double want = run->snrm.cov[klib::packed_index_sym(r, c)];
      EXPECT_NEAR(s.matrix.at({r, c}), want, 1e-12 * std::fabs(want) + 1e-30) << r << "," << c;
    }
  // numpy.
  const struct { int r, c; double v; } np_values[] = {
      {1, 1, 0.0001}, {7, 2, 2.5269729527226194e-05}, {12, 5, 2.483572221368994e-07},
      {12, 12, 6.004611091159122e-06}, {9, 4, -1.7370247045056205e-06}, {6, 6, 5.076448266726102e-06}};
  for (const auto& v : np_values) EXPECT_NEAR(s.matrix.at({v.r, v.c}), v.v, 1e-12 * std::fabs(v.v)) << v.r << "," << v.c;
  // Row 5 holds two lines: columns 1-3 and 4-5.
  int row5 = 0;
  for (const std::string& l : s.data.at("SOLUTION/MATRIX_ESTIMATE L COVA"))
    if (l[0] == ' ' && std::stoi(cols(l, 2, 6)) == 5) ++row5;
  EXPECT_EQ(row5, 2);

  // Statistics comment: f = 0 + (40 - 34) - 0 = 6, rms = sqrt(25 / 6).
  bool stats = false;
  for (const std::string& l : s.lines)
    if (l.rfind("*   RMS OF UNIT WEIGHT:", 0) == 0) {
      stats = true;
      EXPECT_EQ(l, "*   RMS OF UNIT WEIGHT:  2.0412  # OBS:         40  # UNKNOWNS:       34");
    }
  EXPECT_TRUE(stats);
}

TEST(SinexWriter, EpochsAndTypes) {
  struct Case {
    double epoch;
    int type;
    const char* time;   // Python's datetime
    const char* kinds;  // columns 68-71 of the header
    std::vector<std::string> params;
  } cases[] = {
      {2000.0, 33, "00:001:00000", " X  ", {"STAX  SITA", "STAY  SITA", "STAZ  SITA", "STAX  SITB", "STAY  SITB", "STAZ  SITB"}},
      // 2004-12-31 15:12:57.6, seconds truncated.
      {2004.999, 34, "04:366:54777", "   V",
       {"VELX  SITA", "VELY  SITA", "VELZ  SITA", "VELX  SITB", "VELY  SITB", "VELZ  SITB", "VELX  SITC", "VELY  SITC",
        "VELZ  SITC"}},
      // 1999-07-02 12:00.
      {1999.5, 35, "99:183:43200", " X V", {}},
      // Type 38 writes positions and velocities, so both letters.
      {2010.25, 38, "10:092:21600", " X V", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    auto run = output_run();
    const Sinex s = parse(write(*run, c.type, c.epoch, "1\nSITA SITB SITC SITA_c01\n"));
    const std::string& h = s.lines.at(0);
    EXPECT_EQ(cols(h, 33, 44), c.time);
    EXPECT_EQ(cols(h, 46, 57), c.time);
    EXPECT_EQ(cols(h, 68, 71), c.kinds);
    expect_epoch_form(cols(h, 16, 27));
    for (const Estimate& e : s.estimates) {
      EXPECT_EQ(e.epoch, c.time);
      expect_epoch_form(e.epoch);
    }
    if (!c.params.empty()) {
      std::vector<std::string> got;
      for (const Estimate& e : s.estimates) got.push_back(e.type + e.code);
      EXPECT_EQ(got, c.params);
    } else {
      EXPECT_EQ(s.estimates.size(), 12u);  // the coseismic pseudo-site is never written
    }
    EXPECT_EQ(std::stoi(cols(h, 61, 65)), static_cast<int>(s.estimates.size()));
    if (c.type == 34) {
      // SITC's velocities are parameters 7-9 (state 13-15); numpy.
      EXPECT_NEAR(s.matrix.at({9, 7}), -2.8711192114620402e-06, 1e-18);
      EXPECT_NEAR(s.matrix.at({9, 4}), -9.798162340774113e-07, 1e-18);
      // SITC at -33.5 degrees latitude, 151.2 east, 45.2 m (after the column line, the note and SITB).
      EXPECT_EQ(cols(s.data.at("SITE/ID")[4], 45, 75), "151 12  1.0 -33 30 45.0    45.2");
    }
  }
}

TEST(SinexWriter, SphericalNetRecordGivesTheGeodeticHeight) {
  // A spherical record (radius 6371000 m) carried two years: the approximate
  // height is the geodetic height of the carried point, 1819.88 m (numpy,
  // iteration on WGS84), never the radius.
  auto run = kordtest::make_run({"ABCD_GPS"}, 2006.0);
  run->coord.comode = 1;
  std::string rec =
      " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2004.0000 1990.0000 "
      "2020.0000";
  rec.replace(55, 13, "6371000.00000");
  std::istringstream net("*  Format: V3\n" + rec + "\n");
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  kord::getpri(kord::site_tables(*run), net, "t.net");
  std::cout.rdbuf(old);
  for (int c = 1; c <= 3; ++c) run->live.site_slot(1, c) = c;
  run->live.n_live = 3;
  run->live.n_eff = 1;
  klib::at1(run->live.eff_site, 1) = 1;
  run->live.eff(1) = 1;
  for (int c = 1; c <= 3; ++c) run->snrm.cov[klib::packed_index(c, c)] = 1e-4;
  const Sinex s = parse(write(*run, 33, 2006.0, "1\nABCD\n"));
  const auto& ids = s.data.at("SITE/ID");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(cols(ids[2], 69, 75), " 1819.9");
}

// Sites whose names share their first 4 characters are points of one site
// code, alike in SITE/ID, SOLUTION/ESTIMATE and SOLUTION/APRIORI (solution 1
// each), lettered by the names' suffix whatever the order of the sites:
// ABCD_GPS is A and ABCD_GP2 B also when ABCD_GP2 is the first site. SITE/ID
// carries the note and the names; talvex reads the file back into both
// sites, under their names, with the positions and velocities the columns
// hold.
// Sites sharing their code are points A and B, written in their letter
// order whatever the order of the site table, so that talvex reads them back
// under their names with the note line and, reading by order, without it.
TEST(SinexWriter, SitesSharingTheirCodeAreTwoPoints) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "ABCD_GP2 first" : "ABCD_GPS first");
    auto run = output_run();
    const std::string first = swapped ? "ABCD_GP2" : "ABCD_GPS", second = swapped ? "ABCD_GPS" : "ABCD_GP2";
    klib::at1(run->scode.name, 1) = first;
    klib::at1(run->scode.name, 2) = second;
    const std::string text = write(*run, 35, 2006.0, "1\nABCD_GPS ABCD_GP2\n");
    const Sinex s = parse(text);

    const auto& ids = s.data.at("SITE/ID");
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[1], "* Site names: the first 8 characters of each description");
    EXPECT_EQ(ids[2].substr(0, 31), " ABCD  A --------- E ABCD_GPS  ");
    EXPECT_EQ(ids[3].substr(0, 31), " ABCD  B --------- E ABCD_GP2  ");
    const char* types[6] = {"STAX  ", "STAY  ", "STAZ  ", "VELX  ", "VELY  ", "VELZ  "};
    for (const auto* block : {&s.estimates, &s.apriori}) {
      ASSERT_EQ(block->size(), 12u);
      for (std::size_t k = 0; k < 12; ++k) {
        const Estimate& e = (*block)[k];
        EXPECT_EQ(e.type + e.code + e.pt + e.soln, std::string(types[k % 6]) + "ABCD " + (k < 6 ? "A" : "B") + "   1")
            << k + 1;
      }
    }
    // Point A is ABCD_GPS's own site-table row: its apriori X (the rows lie
    // tens of kilometres apart; 1 year of velocity moves it by centimetres).
    EXPECT_NEAR(s.apriori[0].value, klib::at1(run->sited.x, swapped ? 2 : 1), 1.0);
    const std::string note = "* Site names: the first 8 characters of each description\n";
    for (const bool noted : {true, false}) {
      SCOPED_TRACE(noted ? "read by the descriptions" : "read by order");
      std::string snx = text;
      if (!noted) snx.erase(snx.find(note), note.size());
      testsupport::ProgramRun prog;
      prog.write_file("k.snx", snx);
      prog.write_file("list.txt", "1\nk.snx out.qob\n");
      prog.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n in_opt: xyzuvw\nend\n");
      const auto r = prog.run("talvex", {"t.drv"});
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(" site ABCD_GPS is ABCD point A solution 1\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(" site ABCD_GP2 is ABCD point B solution 1\n"), std::string::npos) << r.out;
      // The site lines of the type 35 file: X, Y, Z (m), VX, VY, VZ (m/yr), name.
      std::map<std::string, std::vector<double>> read;
      for (const std::string& l : lines_of(prog.read_file("out.qob"))) {
        std::istringstream is(l);
        std::vector<double> v(6);
        std::string name;
        if (is >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> name) read[name] = v;
      }
      ASSERT_EQ(read.size(), 2u);
      for (std::size_t k = 0; k < 12; ++k) {
        const std::string name = k < 6 ? "ABCD_GPS" : "ABCD_GP2";
        ASSERT_TRUE(read.count(name)) << name;
        const double want = s.estimates[k].value;
        EXPECT_NEAR(read.at(name)[k % 6], want, k % 6 < 3 ? 1e-6 : 1e-5) << name << " " << k % 6;
      }
    }
  }
}

TEST(SinexWriter, NoDegreesOfFreedomGiveTheOverflowRms) {
  auto run = output_run();
  run->srms.nobs = 34;  // f = 0
  const Sinex s = parse(write(*run, 33, 2006.0, "1\nSITA\n"));
  bool seen = false;
  for (const std::string& l : s.lines)
    if (l.rfind("*   RMS OF UNIT WEIGHT:", 0) == 0) {
      seen = true;
      EXPECT_EQ(l.substr(23, 8), "999.9900");
    }
  EXPECT_TRUE(seen);
}

}  // namespace
