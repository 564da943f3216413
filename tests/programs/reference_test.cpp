// Statements of the reference written for a newcomer who prepares inputs
// from the pages alone, checked against what the programs do: each row names
// a page, text the page holds (compared with its blanks and line ends made
// single blanks) and a run on a small fixture, or on the page's own example,
// that shows it. The expected values are hand values or come from
// computations independent of the suite (geodesics and Cartesian motion on
// WGS84, calendar dates), noted where they are used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lib/sinex.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"
#include "tests/programs/statements.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::docs_dir;
using testsupport::single_blanks;
using testsupport::Statement;

// The first fenced block after the heading line `heading` of a page.
std::string block_after(const std::string& page, const std::string& heading) {
  const std::string text = testsupport::slurp(docs_dir() / page);
  const std::size_t h = text.find("\n" + heading + "\n");
  if (h == std::string::npos) return {};
  const std::size_t open = text.find("\n```", h);
  const std::size_t first = text.find('\n', open + 1) + 1;
  const std::size_t close = text.find("\n```", first - 1);
  if (open == std::string::npos || close == std::string::npos) return {};
  return text.substr(first, close - first + 1);
}

// One line of a text, found by its beginning; empty when none.
std::string line_with(const std::string& text, const std::string& start) {
  for (const std::string& l : testsupport::lines_of(text))
    if (l.starts_with(start)) return l;
  return {};
}

// The first line of a text that holds `part`; empty when none.
std::string line_holding(const std::string& text, const std::string& part) {
  for (const std::string& l : testsupport::lines_of(text))
    if (l.find(part) != std::string::npos) return l;
  return {};
}

// Value (columns 26-47) and sigma (columns 54-74) of a stacov parameter line.
std::vector<double> stacov_value_sigma(const std::string& line) {
  if (line.size() < 74) return {};
  return {std::stod(line.substr(25, 22)), std::stod(line.substr(53, 21))};
}

// The numbers of a line after its first `skip` characters.
std::vector<double> numbers(const std::string& line, std::size_t skip = 0) {
  std::istringstream in(line.substr(std::min(skip, line.size())));
  std::vector<double> v;
  for (double x = 0; in >> x;) v.push_back(x);
  return v;
}

// The words of a line.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// A stacov file of one site, three parameters with the given sigma (m) and
// no correlation, dated 2005 April 10 (day 100).
std::string stacov_file(const std::string& sigma) {
  return "    3 PARAMETERS ON 05APR10.\n"
         "    1  ABCD STA X        -0.128948198230000E+07  +-  " + sigma + "\n"
         "    2  ABCD STA Y        -0.470186246330000E+07  +-  " + sigma + "\n"
         "    3  ABCD STA Z         0.410098687770000E+07  +-  " + sigma + "\n"
         "    2     1  0.000000000000000E+00\n"
         "    3     1  0.000000000000000E+00\n"
         "    3     2  0.000000000000000E+00\n";
}

// The example of the quasi-observation page, written as the page shows it,
// is read by the programs that take the names of its site lines.
void qob_example_site_lines() {
  const std::string example = block_after("formats/quasi-observation.md", "## Example (type 33)");
  ASSERT_FALSE(example.empty());
  testsupport::ProgramRun run;
  run.write_file("ex.qob", example);
  run.write_file("subs.lst", "1\nex.qob\n");
  testsupport::RunResult r = run.run("mendle", {"subs.lst", "merged.lst"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> merged = testsupport::lines_of(run.read_file("merged.lst"));
  ASSERT_GE(merged.size(), 4u);
  EXPECT_EQ(merged[1], "ABCD_GPS");
  EXPECT_EQ(merged[2], "EFGH_GPS");
  EXPECT_EQ(merged[3], "IJKL_GPS");

  run.write_file("welmar.lst", "3\nABCD_GPS\nEFGH_GPS\nIJKL_GPS\n1\nex.qob\n");
  r = run.run("welmar", {"welmar.lst", "spans.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  // One epoch, 2004.5: first and last epoch alike, a span of 0.
  EXPECT_EQ(line_with(run.read_file("spans.txt"), " *EFGH_GPS"), " *EFGH_GPS   2004.5000 -- 2004.5000      0.0000");

  // lomber: the site lines copied, and the vector of EFGH from ABCD.
  r = run.run("lomber", {"ex.qob", "vec.qob", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string vec = run.read_file("vec.qob");
  EXPECT_EQ(testsupport::lines_of(vec)[2], "ABCD_GPS");
  const std::string efgh = line_holding(vec, "EFGH_GPS ABCD_GPS");
  const std::vector<double> d = numbers(efgh.substr(0, efgh.find('E')));
  ASSERT_GE(d.size(), 3u) << vec;
  // -2496599.5671 - (-1289481.9823), -4661550.1944 - (-4701862.4633),
  // 3554428.8150 - 4100986.8777
  EXPECT_NEAR(d[0], -1207117.5848, 1e-6);
  EXPECT_NEAR(d[1], 40312.2689, 1e-6);
  EXPECT_NEAR(d[2], -546558.0627, 1e-6);
}

// talvex's style kord reads the page's example, written in fixed columns, and
// writes its entries back unchanged; the same entries in free format, the
// numbers away from their columns, stop the run at the first of them.
void qob_example_talvex_columns() {
  const std::string example = block_after("formats/quasi-observation.md", "## Example (type 33)");
  ASSERT_FALSE(example.empty());
  testsupport::ProgramRun run;
  run.write_file("ex.qob", example);
  run.write_file("list", "1\nex.qob out.qob\n");
  run.write_file("k.drv", " in_list: list\n in_style: kord\nend\n");
  testsupport::RunResult r = run.run("talvex", {"k.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> in = testsupport::lines_of(example);
  const std::vector<std::string> out = testsupport::lines_of(run.read_file("out.qob"));
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 6; i <= 8; ++i) EXPECT_EQ(out[i], in[i]);
  EXPECT_EQ(out[6], "  -1289481.9823000   -4701862.4633000    4100986.8777000  ABCD_GPS");

  std::string free = example;
  free.replace(free.find(in[6]), in[6].size(), "   -1289481.9823    -4701862.4633     4100986.8777  ABCD_GPS");
  run.write_file("ex.qob", free);
  r = run.run("talvex", {"k.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" SELKA(KORD): open file error: ex.qob"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ex.qob at line 7"), std::string::npos) << r.out;
}

// The stacov page's example reads with its layout: a group of the one file
// gives back its values and sigmas.
void stacov_example_reads() {
  const std::string example = block_after("formats/stacov.md", "## Example");
  ASSERT_FALSE(example.empty());
  testsupport::ProgramRun run;
  run.write_file("ex.stacov", example);
  run.write_file("list", "1\nex.stacov 1 out.stacov\n");
  const testsupport::RunResult r = run.run("cobrind", {"list", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> in = testsupport::lines_of(example), out = testsupport::lines_of(run.read_file("out.stacov"));
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 1; i <= 3; ++i) {
    const std::vector<double> a = stacov_value_sigma(in[i]), b = stacov_value_sigma(out[i]);
    ASSERT_EQ(a.size(), 2u) << in[i];
    ASSERT_EQ(b.size(), 2u) << out[i];
    EXPECT_NEAR(b[0], a[0], 1e-6) << out[i];
    EXPECT_NEAR(b[1], a[1], 1e-12) << out[i];
    // The value field, columns 26-47, holds the whole value.
    EXPECT_EQ(out[i].substr(25, 22), in[i].substr(25, 22));
  }
}

// cobrind: two identical 5 mm files give 5 mm; the quasi-observation rows
// carry each file's own variance, 2.5e-5 m², at 12 h of the date.
void cobrind_each_files_sigma() {
  testsupport::ProgramRun run;
  run.write_file("a.stacov", stacov_file("0.500000000000000E-02"));
  run.write_file("b.stacov", stacov_file("0.500000000000000E-02"));
  run.write_file("list1", "2\na.stacov 1 m.stacov\nb.stacov\n");
  testsupport::RunResult r = run.run("cobrind", {"list1", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> out = testsupport::lines_of(run.read_file("m.stacov"));
  ASSERT_GE(out.size(), 4u);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_NEAR(stacov_value_sigma(out[i]).at(1), 0.005, 1e-12) << out[i];
  run.write_file("list2", "2\na.stacov 1 m.qob\nb.stacov\n");
  r = run.run("cobrind", {"list2", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string qob = run.read_file("m.qob");
  EXPECT_EQ(testsupport::lines_of(qob)[0], "ymdh: 2005  4 10 12  0  0.0000");
  const std::string row1 = line_with(qob, "   1. ");
  std::string d = row1.substr(6);
  for (char& c : d)
    if (c == 'D') c = 'E';
  EXPECT_NEAR(std::stod(d), 2.5e-5, 1e-18) << row1;
}

// grenmo dates the same file at 0 h, pellin at noon: 2005-04-10 12:00 is
// 2005 + (99 + 0.5)/365 = 2005.27260 (Python: date(2005,4,10).timetuple()
// .tm_yday is 100).
void stacov_hours() {
  testsupport::ProgramRun run;
  run.write_file("abcd2005100.stacov", stacov_file("0.500000000000000E-02"));
  run.write_file("g.lst", "1\nabcd2005100.stacov\n");
  testsupport::RunResult r = run.run("grenmo", {"g.lst", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  bool found = false;
  for (const auto& e : fs::directory_iterator(run.dir())) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".stacov") || name.ends_with(".lst") || name.starts_with(".")) continue;
    const std::string first = testsupport::lines_of(run.read_file(name)).at(0);
    if (first.starts_with("ymdh:")) {
      EXPECT_EQ(first, "ymdh: 2005  4 10  0  0  0.0000") << name;
      found = true;
    }
  }
  EXPECT_TRUE(found) << r.out;

  run.write_file("net.apr",
                 "* Format:  V30\n"
                 " ABCD_GPS abcd       N40 19 43.519917 W105 20 27.240000   1000.00000  0.0000  0.0000  0.0000 "
                 "2005.0000 1900.0000 2500.0000\n");
  run.write_file("p.lst", "1\nabcd2005100.stacov\n");
  r = run.run("pellin", {"net.apr", "p.lst", "rows.txt", "2", "1", "2005.0"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string row = line_with(run.read_file("rows.txt"), " 2005.");
  ASSERT_FALSE(row.empty()) << run.read_file("rows.txt");
  EXPECT_NEAR(numbers(row).at(0), 2005.0 + 99.5 / 365.0, 1e-4) << row;
}

// rastovel: the README's example line gives the factor 1.50 in the fifth
// field of every event line, and the site lines the net-file velocities.
void rastovel_factor_and_values() {
  testsupport::ProgramRun run;
  testsupport::copy_example("rastovel", run.dir());
  const testsupport::RunResult r = run.run("rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst", "150"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> tab = testsupport::lines_of(run.read_file("post.tab"));
  int events = 0;
  for (const std::string& l : tab)
    if (l.size() >= 33 && l[0] != ' ') {
      EXPECT_EQ(l.substr(27, 6), "  1.50") << l;
      ++events;
    }
  EXPECT_EQ(events, 3);
  // Each site line's last three values are the velocity columns (69-92) of
  // the site's net-file record.
  const std::string net = run.read_file("net_v1.net");
  int sites = 0;
  for (const std::string& l : tab) {
    if (!l.starts_with("  ") || l.size() < 20) continue;
    std::string name(1, ' ');
    name.append(l, 2, 8);
    const std::string rec = line_with(net, name);
    ASSERT_GE(rec.size(), 92u) << l;
    const std::vector<double> v = numbers(l, 10), want = numbers(rec.substr(68, 24));
    ASSERT_EQ(v.size(), 6u) << l;
    ASSERT_EQ(want.size(), 3u) << rec;
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(v[3 + k], want[k]) << l;
    ++sites;
  }
  EXPECT_GT(sites, 0);
}

// sorvane: mode 2 compares the east and north velocities only, mode 1 adds
// no site of the modification file.
void sorvane_modes() {
  testsupport::ProgramRun run;
  testsupport::copy_example("sorvane", run.dir());
  const std::string in = run.read_file("in.net");
  const std::string aaaa = line_with(in, " AAAA_GPS");
  ASSERT_NE(aaaa.find("  0.0100  0.0200  0.0030"), std::string::npos) << aaaa;
  std::string changed = aaaa;
  changed.replace(changed.find("  0.0100  0.0200  0.0030"), 24, "  0.0100  0.0200  0.0090");
  std::string added = aaaa;
  added.replace(1, 8, "EEEE_GPS");
  run.write_file("up.net", "* Format:  V10\n" + changed + "\n" + added + "\n");
  for (const char* mode : {"1", "2"}) {
    const testsupport::RunResult r = run.run("sorvane", {"in.net", "out.net", "up.net", "5", mode});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = run.read_file("out.net");
    const std::string rec = line_with(out, " AAAA_GPS");
    ASSERT_GE(rec.size(), 92u) << rec;
    EXPECT_EQ(rec.substr(68, 24), std::string(mode) == "1" ? "  0.0100  0.0200  0.0090" : "  0.0100  0.0200  0.0030")
        << mode << ": " << rec;
    EXPECT_EQ(line_with(out, " EEEE_GPS"), "") << mode;
  }
}

// tavisk: without soln_type the header's five solution-type fields stay
// blank; the copying lines stand as written.
void tavisk_header_and_copying() {
  testsupport::ProgramRun run;
  testsupport::copy_example("tavisk", run.dir());
  const std::string info = run.read_file("sinex.info");
  ASSERT_NE(info.find(" soln_type: X\n"), std::string::npos);
  std::string without = info;
  without.erase(without.find(" soln_type: X\n"), 14);
  run.write_file("plain.info", without);
  for (const char* which : {"sinex.info", "plain.info"}) {
    const testsupport::RunResult r = run.run("tavisk", {"sample.qob", "out.snx", which, "sites.net"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string snx = run.read_file("out.snx");
    const std::string head = testsupport::lines_of(snx).at(0);
    ASSERT_GE(head.size(), 10u);
    const std::string type = head.substr(head.size() - 10);
    EXPECT_EQ(type, std::string(which) == "sinex.info" ? " X        " : std::string(10, ' ')) << head;
    EXPECT_NE(snx.find("\n+FILE/REFERENCE\n DESCRIPTION        example solution converted by talvex\n-FILE/REFERENCE\n"),
              std::string::npos)
        << snx;
  }
}

// hesket: the up velocity and t1, t2 of the mapping rows come out as they
// went in.
void hesket_up_and_span() {
  testsupport::ProgramRun run;
  testsupport::copy_example("hesket", run.dir());
  const testsupport::RunResult r = run.run("hesket", {"velocities.map", "eur.map", "2", "EUR"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> in = testsupport::lines_of(run.read_file("velocities.map"));
  const std::string out = run.read_file("eur.map");
  EXPECT_NE(testsupport::lines_of(out).at(1).find("site       t1        t2"), std::string::npos) << out;
  int rows = 0;
  for (const std::string& l : in) {
    if (l.empty() || l[0] != ' ') continue;
    const std::string o = line_with(out, l.substr(0, 19));
    ASSERT_EQ(o.size(), l.size()) << l;
    EXPECT_EQ(o.substr(63, 9), l.substr(63, 9)) << o;    // Vu
    EXPECT_EQ(o.substr(107), l.substr(107)) << o;        // t1, t2
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// vantrel's length rate is that of the distance along the ellipsoid: two
// sites on the equator 9 degrees apart, the first moving east towards the
// second at 30 mm/yr, give -30.000 mm/yr (the chord, 1,000.8 km, shortens
// by 29.908 mm/yr: finite differences of the chord between the two sites
// moved on WGS84, and of their Vincenty geodesic, which gives 30.000).
void vantrel_geodesic_rate() {
  testsupport::ProgramRun run;
  run.write_file("eq.map",
                 "     0.00000000    0.00000000   30.00000000    0.00000000     0.300     0.400   0.0000   EQA_GPS \n"
                 "     9.00000000    0.00000000    0.00000000    0.00000000     0.300     0.400   0.0000   EQB_GPS \n");
  run.write_file("pairs.txt", " EQA_GPS EQB_GPS\n");
  const testsupport::RunResult r = run.run("vantrel", {"eq.map", "pairs.txt", "rates.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = line_with(run.read_file("rates.txt"), "  from EQA_GPS");
  EXPECT_NE(line.find("vlen =  -30.000 mm/yr"), std::string::npos) << line;
}

// nurvik moves a site along latitude with the semi-major axis: a site on
// the equator moving north at 20 mm/yr for 8.5 years, against a fixed site
// 1 degree east, gives dz = -0.1689 m (latitude + vn dt / a on WGS84);
// moved along its Cartesian velocity it would give -0.1700 m.
void nurvik_moves_along_latitude() {
  testsupport::ProgramRun run;
  run.write_file("sites.net",
                 "* Format:  V30\n"
                 " MOVE_GPS            N 0  0  0.000000 E 10  0  0.000000      0.00000  0.0000  0.0200  0.0000 "
                 "2000.0000 1900.0000 2500.0000\n"
                 " STAY_GPS            N 0  0  0.000000 E 11  0  0.000000      0.00000  0.0000  0.0000  0.0000 "
                 "2000.0000 1900.0000 2500.0000\n");
  run.write_file("pairs.txt", " MOVE_GPS STAY_GPS\n");
  const testsupport::RunResult r = run.run("nurvik", {"sites.net", "pairs.txt", "out.txt", "2008.5", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = line_with(run.read_file("out.txt"), "  from MOVE_GPS");
  EXPECT_NE(line.find("dx =  -20286.1084 dy =  109454.0464 dz =      -0.1689"), std::string::npos) << line;
}

// rostavi's format 3 stops without an output.
void rostavi_format3() {
  testsupport::ProgramRun run;
  testsupport::copy_example("rostavi", run.dir());
  const testsupport::RunResult r = run.run("rostavi", {"vel.map", "poles.out", "xx", "plates.lst", "3"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" Not finished yet!"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(run.dir() / "poles.out"));
}

// The SINEX page's example lines read with the columns it gives.
void sinex_example_lines() {
  const std::string est = block_after("formats/sinex.md", "## SOLUTION/ESTIMATE and SOLUTION/APRIORI");
  const std::vector<std::string> e = testsupport::lines_of(est);
  ASSERT_EQ(e.size(), 2u) << est;
  klib::SinexEstimate v;
  const klib::ReadResult read = klib::read_sinex_estimate(e[1], 2.00, v);
  ASSERT_TRUE(read.ok()) << e[1] << "\n" << read.field << ": " << read.reason;
  EXPECT_EQ(v.index, 1);
  EXPECT_EQ(v.type, "STAX");
  EXPECT_EQ(v.code, "ABCD");
  EXPECT_EQ(v.pt, " A");
  EXPECT_EQ(v.soln, 1);
  EXPECT_EQ(v.yy, 5);
  EXPECT_EQ(v.doy, 100);
  EXPECT_EQ(v.sod, 0);
  EXPECT_DOUBLE_EQ(v.value, -1289481.9823);
  EXPECT_DOUBLE_EQ(v.sigma, 0.005);
  // The line as the writers write it.
  std::ostringstream os;
  klib::write_sinex_estimate(os, {1, "STAX  ", "ABCD", " A", "   1", {5, 100, 0}, "m   ", " 1", -1289481.9823, 0.005});
  EXPECT_EQ(os.str(), e[1] + "\n");

  const std::string mat = block_after("formats/sinex.md", "## Matrix blocks");
  const std::vector<std::string> m = testsupport::lines_of(mat);
  ASSERT_EQ(m.size(), 2u) << mat;
  klib::SinexMatrixLine ml;
  ASSERT_TRUE(klib::read_sinex_matrix_line(m[1], 2.00, ml).ok()) << m[1];
  EXPECT_EQ(ml.row, 3);
  EXPECT_EQ(ml.col, 1);
  EXPECT_DOUBLE_EQ(ml.v[0], 1e-6);
  EXPECT_DOUBLE_EQ(ml.v[1], 0.0);
  EXPECT_DOUBLE_EQ(ml.v[2], 2.5e-5);
  std::ostringstream ms;
  const double row[] = {1e-6, 0.0, 2.5e-5};
  klib::write_sinex_matrix_row(ms, 3, 1, row);
  EXPECT_EQ(ms.str(), m[1] + "\n");
}

// vantrel projects each site's velocity on the chord's azimuth in the site's
// horizon. The expected rates are that projection computed apart from the
// suite (the WGS84 chord turned to east, north, up at each site); beside
// them the rate of the geodesic, from GeographicLib (its azimuths at both
// ends; finite differences of the distance between the sites moved along
// their velocities agree to 1e-8 mm/yr). The two agree at 75 km and part as
// the sites come near the antipodes. The first site is 10°E 50°N moving
// 20 mm/yr east and 15 north.
void vantrel_projected_rates() {
  struct Case {
    const char* row;  // the second site
    double projected, geodesic;  // mm/yr
  };
  const Case cases[] = {
      {"    11.00000000   50.20000000   22.00000000   14.00000000", 1.510965, 1.510965},        // 75 km
      {"    60.00000000   30.00000000   25.00000000   30.00000000", -19.448957, -19.454952},    // 4,700 km
      {"   140.00000000  -35.00000000   28.00000000   55.00000000", -32.602932, -33.046004},    // 15,679 km
  };
  const std::string tail = "     0.300     0.400   0.0000   ";
  std::string map = "    10.00000000   50.00000000   20.00000000   15.00000000" + tail + "ONE_GPS \n", pairs;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::string name = "TWO" + std::to_string(k) + "_GPS";
    map += std::string(cases[k].row) + tail + name + "\n";
    pairs += " ONE_GPS " + name + "\n";
  }
  testsupport::ProgramRun run;
  run.write_file("rates.map", map);
  run.write_file("pairs.txt", pairs);
  const testsupport::RunResult r = run.run("vantrel", {"rates.map", "pairs.txt", "rates.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = run.read_file("rates.txt");
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::string line = line_holding(out, "to TWO" + std::to_string(k) + "_GPS:");
    const std::size_t at = line.find("vlen =");
    ASSERT_NE(at, std::string::npos) << out;
    const double vlen = numbers(line, at + 6).at(0);
    EXPECT_NEAR(vlen, cases[k].projected, 6e-4) << line << "\n(the geodesic's rate: " << cases[k].geodesic << ")";
  }
}

// hesket: pole arguments given with a plate of the table replace its values
// and the missing ones keep the table's; for a user plate a missing one is
// 0; SNA takes none. A site at 0°, 0° without velocity gets minus the plate's
// motion there, the east component a w sin(pole lat), the north
// -a w cos(pole lat) sin(pole lon) (a = 6378137 m, w the rate in radians a
// year), computed by hand for each pole.
void hesket_pole_arguments() {
  struct Case {
    std::vector<std::string> plate;
    double ve, vn;  // mm/yr
  };
  const Case cases[] = {
      {{"EUR", "0"}, 0.0, -23.6716},                     // 0, -112.4, 0.23
      {{"EUR", "", "", "0.5"}, -43.0102, -32.6632},      // 50.6, -112.4, 0.5
      {{"XYZ", "0", "-112.4", "0.23"}, 0.0, -23.6716},
      {{"XYZ", "0", "-112.4"}, 0.0, 0.0},                // rate 0
      {{"SNA", "0", "0", "0"}, 2.6828, -20.6275},        // (0.0183, -0.1853, -0.0241) degrees/Myr
  };
  testsupport::ProgramRun run;
  run.write_file("site.map",
                 "    0.0000   0.0000    0.000    0.000    0.500    0.500  0.0000    0.000    1.000  0.0000  0.0000  "
                 "EQ00_GPS  1990.0000 2020.0000\n");
  for (const Case& c : cases) {
    std::vector<std::string> args{"site.map", "plate.map", "2"};
    args.insert(args.end(), c.plate.begin(), c.plate.end());
    const testsupport::RunResult r = run.run("hesket", args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string row = line_with(run.read_file("plate.map"), "    0.0000");
    const std::vector<double> v = numbers(row);
    ASSERT_GE(v.size(), 4u) << row;
    EXPECT_NEAR(v[2], c.ve, 1.5e-3) << c.plate.front() << ": " << row;
    EXPECT_NEAR(v[3], c.vn, 1.5e-3) << c.plate.front() << ": " << row;
  }
}

// tavisk's apriori matrix by solution type: empty for positions (type 33,
// the page's example) and positions with velocities (35); for velocities
// (34) a diagonal block per site line, the reciprocals of its weights, 0
// for a weight of 1e-14 or less.
void tavisk_apriori_by_type() {
  testsupport::ProgramRun run;
  testsupport::copy_example("tavisk", run.dir());
  run.copy_in("convert/fixtures/vel_35.qob", "pv.qob");
  run.write_file("v.qob",
                 "year:    2005.272603\n"
                 "    2    0                    {network site number\n"
                 "ABCD_GPS  3.000    4.0000000D+04   2.5000000D+05   1.0000000D+02\n"
                 "EFGH_GPS  3.000    1.0000000D+06   5.0000000D-15   8.0000000D+04\n"
                 "   34    2    0               {obs. type, number\n"
                 "   0.0100   0.0200   0.0030  ABCD_GPS\n"
                 "   0.0110   0.0210   0.0040  EFGH_GPS\n"
                 "    1.   1.0000000000000000D-06\n"
                 "    2.   0.0000000000000000D+00  1.0000000000000000D-06\n"
                 "    3.   0.0000000000000000D+00  0.0000000000000000D+00  1.0000000000000000D-06\n"
                 "    4.   0.0000000000000000D+00  0.0000000000000000D+00  0.0000000000000000D+00  1.0000000000000000D-06\n"
                 "    5.   0.0000000000000000D+00  0.0000000000000000D+00  0.0000000000000000D+00  0.0000000000000000D+00\n"
                 "         1.0000000000000000D-06\n"
                 "    6.   0.0000000000000000D+00  0.0000000000000000D+00  0.0000000000000000D+00  0.0000000000000000D+00\n"
                 "         0.0000000000000000D+00  1.0000000000000000D-06\n");
  run.write_file("info", " version: 1.00\n");
  const std::string empty;
  const struct {
    const char* qob;
    std::string block;  // the lines between the block's two lines
  } cases[] = {
      {"sample.qob", empty},
      {"pv.qob", empty},
      {"v.qob",
       "     1     1   2.5000000000000E-05\n"
       "     2     1   0.0000000000000E+00   4.0000000000000E-06\n"
       "     3     1   0.0000000000000E+00   0.0000000000000E+00   1.0000000000000E-02\n"
       "     4     4   1.0000000000000E-06\n"
       "     5     4   0.0000000000000E+00   0.0000000000000E+00\n"
       "     6     4   0.0000000000000E+00   0.0000000000000E+00   1.2500000000000E-05\n"},
  };
  for (const auto& c : cases) {
    const testsupport::RunResult r = run.run("tavisk", {c.qob, "out.snx", "info", "sites.net"});
    ASSERT_EQ(r.status, 0) << c.qob << "\n" << r.out;
    const std::string snx = run.read_file("out.snx");
    EXPECT_NE(snx.find("\n+SOLUTION/MATRIX_APRIORI L COVA\n" + c.block + "-SOLUTION/MATRIX_APRIORI L COVA\n"),
              std::string::npos)
        << c.qob << "\n" << snx;
  }
}

// galdrin's geocentre terms are in millimetres: point masses (glacier
// style) at 0° 0°, 0° 90°E and the North Pole give X, Y and Z of
// -1.1267e10 m/(sqrt(3) M) with M = 5.9728e24 kg, within 3 % of -m R/M for
// R = 6371 km (-1.0667 mm for 1e15 kg), as a shift of the centre of mass by
// m R/M would give.
void galdrin_geocentre_millimetres() {
  testsupport::ProgramRun run;
  run.write_file("g.drv",
                 " infile: g.lst\n in_style: 10\n out_file: g.coe\n start: 2000 1 1 0 0\n final: 2001 1 1 0 0\n"
                 " out_type: geocenter\nend\n");
  run.write_file("g.lst", "1\nmass.txt\n");
  run.write_file("mass.txt",
                 "3 2 1.0\n0 0\n0 90\n90 0\n"
                 "2000.1 1e12 0 0\n2000.2 1e15 0 0\n2000.3 0 1e15 0\n2000.4 0 0 1e15\n");
  const testsupport::RunResult r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::vector<double>> rows;
  for (const std::string& l : testsupport::lines_of(run.read_file("g.coe")))
    if (l.ends_with("geocentr")) rows.push_back(numbers(l.substr(0, 57)));
  ASSERT_EQ(rows.size(), 4u) << run.read_file("g.coe");
  EXPECT_NEAR(rows[0].at(2), -0.0011, 1e-9);
  const double m = 1e15, hand = -1.1267e10 * m / (std::sqrt(3.0) * 5.9728e24), shift = -m * 6.371e6 / 5.9722e24 * 1e3;
  for (std::size_t k = 1; k <= 3; ++k) {
    const std::vector<double>& v = rows[k];
    ASSERT_EQ(v.size(), 5u);
    for (std::size_t c = 0; c < 3; ++c) {
      const double want = c + 1 == k ? hand : 0.0;
      EXPECT_NEAR(v[2 + c], want, 6e-5) << "record " << k + 1 << ", term " << c;
    }
    EXPECT_NEAR(v[1 + k] / shift, 1.0, 0.03);
  }
}

// rastovel writes a factor or a sigma too wide for its field as asterisks:
// the factor 12345678 reads as 1234.56, "******" in (F6.2), and the sigma
// 100 is "*******" in (F7.4).
void rastovel_asterisks() {
  testsupport::ProgramRun run;
  testsupport::copy_example("rastovel", run.dir());
  run.write_file("wide.lst", "1\n2003.5 p1 v 100\n");
  const testsupport::RunResult r = run.run("rastovel", {"wide.lst", "post.tab", "net_v1.net", "sites.lst", "12345678"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> tab = testsupport::lines_of(run.read_file("post.tab"));
  ASSERT_GE(tab.size(), 3u);
  EXPECT_EQ(tab[1], "2003.5000    4   p1   v    ******");
  EXPECT_EQ(tab[2].substr(0, 37), "  ABCD_GPS  *******  *******  *******");
}

// The numbers of a quasi-observation count or type line: its words before
// the one that begins with "{".
std::size_t count_words(const std::string& line) {
  std::istringstream in(line);
  std::size_t n = 0;
  for (std::string w; in >> w && !w.starts_with('{');) ++n;
  return n;
}

// talvex's styles but `kord` write three numbers on the count line and four
// on the type line, its style `kord` two and three. A reader of two and
// three passes over a third and fourth 0 and stops at a satellite name line
// where it looks for the type line.
void qob_count_and_type_lines() {
  testsupport::ProgramRun run;
  testsupport::copy_example("talvex", run.dir());
  testsupport::RunResult r = run.run("talvex", {"talvex.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = testsupport::lines_of(run.read_file("sample.qob"));
  const std::string type_line = line_holding(run.read_file("sample.qob"), "{ obs. type, number");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(count_words(lines[1]), 3u) << lines[1];
  EXPECT_EQ(count_words(type_line), 4u) << type_line;

  const std::string example = block_after("formats/quasi-observation.md", "## Example (type 33)");
  ASSERT_FALSE(example.empty());
  run.write_file("ex.qob", example);
  run.write_file("list", "1\nex.qob out.qob\n");
  run.write_file("k.drv", " in_list: list\n in_style: kord\nend\n");
  r = run.run("talvex", {"k.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  lines = testsupport::lines_of(run.read_file("out.qob"));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(count_words(lines[1]), 2u) << lines[1];
  EXPECT_EQ(count_words(lines[5]), 3u) << lines[5];

  // The example with a satellite count of 0, then of 1 with its name line.
  std::string zero = example;
  zero.replace(zero.find("    3    0     "), 15, "    3    0    0");
  zero.replace(zero.find("   33    3    0     "), 20, "   33    3    0    0");
  run.write_file("ex.qob", zero);
  r = run.run("lomber", {"ex.qob", "vec.qob", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string one = zero;
  one.replace(one.find("    3    0    0"), 15, "    3    0    1");
  one.replace(one.find("IJKL_GPS\n"), 9, "IJKL_GPS\nPN01_X01\n");
  run.write_file("ex.qob", one);
  r = run.run("lomber", {"ex.qob", "vec.qob", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ex.qob at line 6: the type line must begin with the type, the number of entries and the "
                       "number of extra entries"),
            std::string::npos)
      << r.out;
}

// vantrel reads at most 1,000 lines of its pair file and nurvik 10,000,
// comment and blank lines counted: one more stops the run, with no output.
void pair_file_capacity() {
  struct Case {
    const char* program;
    std::vector<std::string> args;  // after the site file, the pairs and the output
    int capacity;
  };
  const Case cases[] = {{"vantrel", {}, 1000}, {"nurvik", {"2005.0", "1"}, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testsupport::ProgramRun run;
    testsupport::copy_example(c.program, run.dir());
    const std::string site_file = c.program == std::string("vantrel") ? "rates.map" : "sites.net";
    // The example's first pair.
    const std::string pair = line_with(run.read_file("pairs.txt"), " ");
    ASSERT_FALSE(pair.empty());
    std::string text = "* pairs\n\n";
    for (int i = 2; i < c.capacity; ++i) text += pair + "\n";
    for (const int lines : {c.capacity, c.capacity + 1}) {
      run.write_file("many.txt", lines == c.capacity ? text : text + pair + "\n");
      std::vector<std::string> args{site_file, "many.txt", "out.txt"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      fs::remove(run.dir() / "out.txt");
      const testsupport::RunResult r = run.run(c.program, args);
      if (lines == c.capacity) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::exists(run.dir() / "out.txt"));
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(" table of input lines is full: it holds at most " + std::to_string(c.capacity) +
                             " lines"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(run.dir() / "out.txt"));
      }
    }
  }
}

// talvex's style kord takes the e lines after the c entries as the extra
// entries: the page's example with one satellite (s 1) stops at covariance
// row 1, read from its satellite entry when e is 0 and from its extra entry,
// which follows the satellite entry, when e is 1; with a blank in the
// satellite's name and e 1, the satellite entry stops the run where extra
// entry 1 is read.
void qob_satellite_entries_talvex() {
  const std::string example = block_after("formats/quasi-observation.md", "## Example (type 33)");
  ASSERT_FALSE(example.empty());
  struct Case {
    const char* counts;   // count line, the first 15 columns
    const char* names;    // after the site lines
    const char* type;     // type line, the first 20 columns
    const char* entries;  // after the c entries
    const char* stop;     // where the run stops
  };
  const Case cases[] = {
      {"    3    0    1", "PN01_X01\n", "   33    3    0    1", "      0.0012000     PN01_X01\n",
       "  data format error in:            1\n error reading ex.qob at line 11: "},
      {"    3    1    1", "PN01_X01\nX-Pole__\n", "   33    3    1    1",
       "      0.0012000     PN01_X01\n      0.1000000     X-Pole__\n",
       "  data format error in:            1\n error reading ex.qob at line 13: "},
      {"    3    1    1", "PN01 X01\nX-Pole__\n", "   33    3    1    1",
       "      0.0012000     PN01 X01\n      0.1000000     X-Pole__\n",
       " error reading ex.qob at line 12: the line where extra entry 1 is read holds 3 words where its form holds 2: "
       "a satellite entry, which this style does not read, or an extra entry with a number split by a blank: "
       "'      0.0012000     PN01 X01'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    std::string text = example;
    text.replace(text.find("    3    0     "), 15, c.counts);
    text.replace(text.find("IJKL_GPS\n   33    3    0     "), 29, std::string("IJKL_GPS\n") + c.names + c.type);
    text.replace(text.find("IJKL_GPS\n   1."), 15, std::string("IJKL_GPS\n") + c.entries + "   1.");
    testsupport::ProgramRun run;
    run.write_file("ex.qob", text);
    run.write_file("list", "1\nex.qob out.qob\n");
    run.write_file("k.drv", " in_list: list\n in_style: kord\nend\n");
    const testsupport::RunResult r = run.run("talvex", {"k.drv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.stop), std::string::npos) << r.out;
  }
}

// dovrel's style itrf reads the stations after the line that begins "DOMES"
// and the two lines after it, in the columns chosen by the epoch of the
// title's word 6: the two stations of a small file, a stop at the first
// station without its units line or its rule, none without its DOMES line,
// and a stop where the title gives 1997.0 above lines in the columns from
// 1998 on.
void dovrel_itrf_domes_and_title() {
  testsupport::ProgramRun run;
  run.copy_in("nettools/dovrel/fixtures/itrf2000.txt", "all.txt");
  const std::vector<std::string> lines = testsupport::lines_of(run.read_file("all.txt"));
  ASSERT_GE(lines.size(), 8u);
  ASSERT_TRUE(lines[1].starts_with("DOMES"));
  // The title, DOMES, units and rule lines, then two stations.
  auto file_of = [&](std::initializer_list<std::size_t> left_out, const std::string& title) {
    std::string text = title + "\n";
    for (std::size_t i = 1; i < 8; ++i)
      if (std::find(left_out.begin(), left_out.end(), i) == left_out.end()) text += lines[i] + "\n";
    return text;
  };
  struct Case {
    std::string text;
    int status;
    std::vector<std::string> spans;  // the validity of the records, t1 and t2
    const char* message;
  };
  const std::string title = lines[0];
  std::string early = title;
  early.replace(early.find("2000.0"), 6, "1997.0");
  const Case cases[] = {
      // An end written 00:000:00000 after a start in 2000 is open: 2500.
      {file_of({}, title), 0, {"1994.0068 2000.0000", "2000.0027 2500.0000"}, ""},
      {file_of({2}, title), 1, {},
       " error reading itrf.txt at line 4: the second line after the DOMES line, passed over as the units line or "
       "the rule, is a station's position line: the file lacks its units line or its rule: '40104M002 Algon"},
      {file_of({3}, title), 1, {},
       " error reading itrf.txt at line 4: the second line after the DOMES line, passed over as the units line or "
       "the rule, is a station's position line"},
      {file_of({1}, title), 1, {}, " dovrel: no record read from itrf.txt as style itrf"},
      {file_of({}, early), 1, {}, " error reading itrf.txt at line 5: a number begins in column 51"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    run.write_file("itrf.txt", c.text);
    fs::remove(run.dir() / "itrf.net");
    const testsupport::RunResult r = run.run("dovrel", {"itrf.txt", "itrf.net", "itrf"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    if (c.status != 0) continue;
    std::vector<std::string> spans;
    for (const std::string& l : testsupport::lines_of(run.read_file("itrf.net")))
      if (l.starts_with(" ALGO")) {
        const std::vector<std::string> w = words_of(l);
        spans.push_back(w.at(w.size() - 2) + " " + w.back());
      }
    EXPECT_EQ(spans, c.spans);
  }
}

// dovrel's style globk: the station line of the page's layout reads, and
// gives the record the page shows, that of the same station in the stored
// net file of dovrel's globk fixture.
void dovrel_globk_page_line() {
  const std::string station = block_after("programs/dovrel.md", "## Lines of the globk style");
  ASSERT_EQ(testsupport::lines_of(station).size(), 1u) << station;
  const std::string want =
      line_with(testsupport::slurp(testsupport::test_dir() / "nettools/dovrel/fixtures/expected/globk.net"), " ALGO____");
  ASSERT_FALSE(want.empty());
  EXPECT_NE(testsupport::slurp(docs_dir() / "programs/dovrel.md").find("\n" + want + "\n"), std::string::npos);
  testsupport::ProgramRun run;
  run.write_file("page.apr", station);
  const testsupport::RunResult r = run.run("dovrel", {"page.apr", "page.net", "globk"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(line_with(run.read_file("page.net"), " ALGO____"), want);
}

// talvex's style bern_crdcov takes the stations flagged M, N, P or W; gsi_bern
// reads its station names from the second line after the "Station" heading.
void talvex_bernese_stations() {
  testsupport::ProgramRun run;
  testsupport::copy_example("talvex", run.dir());
  const std::string crd = run.read_file("sample.CRD");
  // AAAA flagged A: the covariance file's AAAA does not match; every station
  // flagged A: none is taken.
  std::string one = crd;
  one.replace(one.find("3000000.2500    M"), 17, "3000000.2500    A");
  std::string none = one;
  for (const char* flag : {"3200000.5000    W", "3300000.0000    P"})
    none.replace(none.find(flag), 17, std::string(flag, 16) + "A");
  struct Case {
    const char* file;
    std::string text;
    const char* drive;
    const char* message;
  };
  std::string names = run.read_file("gsi_net.DATPAN");
  const std::string rule = line_with(names, "-----");
  ASSERT_FALSE(rule.empty());
  std::string no_rule = names, no_heading = names;
  no_rule.erase(no_rule.find(rule), rule.size() + 1);
  no_heading.replace(no_heading.find("       Station name"), 19, "      Station name ");
  const Case cases[] = {
      {"sample.CRD", one, "bern.drv", "  site name mismatch AAAA          10\n"},
      {"sample.CRD", none, "bern.drv", "No effective site! Stop iqc data reading"},
      {"gsi_net.DATPAN", no_rule, "gsi.drv", "Site ABCD             can not be found.  Check it!"},
      {"gsi_net.DATPAN", no_heading, "gsi.drv", " The GSI site name file has no site name!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string kept = run.read_file(c.file);
    run.write_file(c.file, c.text);
    const testsupport::RunResult r = run.run("talvex", {c.drive});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    run.write_file(c.file, kept);
  }
}

// nurvik looks for each pair in the first 10,000 lines of its net file,
// vantrel in the first 1,000 of its velocity map. The example's second site
// moved to the last line searched gives the pair's line; one line further
// down the pair is passed over with a warning (nurvik adds that the site is
// not in the lines searched), and as no pair is left the run stops with no
// output.
void site_file_search() {
  struct Case {
    const char* program;
    const char* site_file;
    std::vector<std::string> args;  // after the site file, the pairs and the output
    int searched;
  };
  const Case cases[] = {{"vantrel", "rates.map", {}, 1000}, {"nurvik", "sites.net", {"2005.0", "1"}, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testsupport::ProgramRun run;
    testsupport::copy_example(c.program, run.dir());
    const std::vector<std::string> words = words_of(line_with(run.read_file("pairs.txt"), " "));
    ASSERT_GE(words.size(), 2u);
    run.write_file("pairs.txt", " " + words[0] + " " + words[1] + "\n");
    // The site file without the second site's row, then comment lines, then
    // that row on the line `at`.
    std::string head, second;
    for (const std::string& l : testsupport::lines_of(run.read_file(c.site_file))) {
      const std::vector<std::string> w = words_of(l);
      (std::find(w.begin(), w.end(), words[1]) != w.end() ? second : head) += l + "\n";
    }
    ASSERT_FALSE(second.empty());
    const auto rows = static_cast<int>(testsupport::lines_of(head).size());
    for (const int at : {c.searched, c.searched + 1}) {
      std::string text = head;
      for (int i = rows + 1; i < at; ++i) text += "* filler\n";
      run.write_file(c.site_file, text + second);
      std::vector<std::string> args{c.site_file, "pairs.txt", "out.txt"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      fs::remove(run.dir() / "out.txt");
      const testsupport::RunResult r = run.run(c.program, args);
      if (at == c.searched) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(run.read_file("out.txt").find("from " + words[0]), std::string::npos);
        continue;
      }
      const std::string n = std::to_string(c.searched);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find(std::string(" ") + c.program + ": warning: " + c.site_file + " has more than " + n +
                           " lines, and only the first " + n + " are searched: the pair " + words[0] + " " +
                           words[1] + " is passed over"),
                std::string::npos)
          << r.out;
      if (c.program == std::string("nurvik")) {
        EXPECT_NE(r.out.find(" site: " + words[1] + " is not in the first " + n + " lines of " + c.site_file +
                             ", the lines searched\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find(" is not found"), std::string::npos) << r.out;
      }
      EXPECT_NE(r.out.find(std::string(" ") + c.program + ": no pair of sites read from pairs.txt with both sites in " +
                           c.site_file),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(fs::exists(run.dir() / "out.txt"));
    }
  }
}

// zephan's mode 2 takes a phase from -360 to 360 degrees (-90 and 270 give
// the same components, 0 and -2 for an amplitude of 2) and stops on 400 or
// -361 naming the file, the line, the term and the value.
void zephan_phase_limits() {
  testsupport::ProgramRun run;
  run.write_file("in.dat", "1 2 -360\n2 2 360\n3 2 -90\n4 2 270\n");
  testsupport::RunResult r = run.run("zephan", {"in.dat", "out.dat", "2", "2", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> out = testsupport::lines_of(run.read_file("out.dat"));
  ASSERT_EQ(out.size(), 4u);
  const double want[4][2] = {{2, 0}, {2, 0}, {0, -2}, {0, -2}};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::vector<double> v = numbers(out[i]);
    ASSERT_EQ(v.size(), 3u) << out[i];
    EXPECT_NEAR(v[1], want[i][0], 1e-6) << out[i];
    EXPECT_NEAR(v[2], want[i][1], 1e-6) << out[i];
  }
  for (const char* phase : {"400", "-361"}) {
    run.write_file("in.dat", std::string("1 2 0\n2 2 ") + phase + "\n");
    r = run.run("zephan", {"in.dat", "out.dat", "2", "2", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" error reading in.dat at line 2: the phase of term 1 is not an angle (degrees) from -360 "
                         "to 360: '" + std::string(phase) + "'"),
              std::string::npos)
        << r.out;
  }
}

const Statement statements[] = {
    {"formats/quasi-observation.md", "Each site line holds the site's 8-character name in columns 1-8",
     qob_example_site_lines},
    {"formats/stacov.md", "after the 8 blanks of `8X` a negative value begins at once", stacov_example_reads},
    {"programs/cobrind.md", "Two identical files with 5 mm sigmas give 5 mm, not 3.5 mm", cobrind_each_files_sigma},
    {"formats/stacov.md", "So one stacov file converted by grenmo is dated half a day earlier", stacov_hours},
    {"programs/rastovel.md", "so `150` (the example's) gives 1.50", rastovel_factor_and_values},
    {"programs/sorvane.md", "the up velocity is not compared", sorvane_modes},
    {"programs/tavisk.md", "Without `soln_type` the five fields stay blank", tavisk_header_and_copying},
    {"programs/hesket.md", "so the up velocity comes out as it went in", hesket_up_and_span},
    {"programs/vantrel.md", "vantrel gives −30.000 mm/yr, while the chord between them shortens by 29.908 mm/yr",
     vantrel_geodesic_rate},
    {"programs/nurvik.md", "1.1 mm after 8.5 years at 20 mm/yr", nurvik_moves_along_latitude},
    {"programs/rostavi.md", "3 stacov: not available, the run stops with \" Not finished yet!\"", rostavi_format3},
    {"formats/sinex.md", "* Site names: the first 8 characters of each description", sinex_example_lines},
    {"programs/vantrel.md", "and 10°E 50°N (20 east, 15 north) and 140°E 35°S (28 east, 55 north), 15,679 km apart, give "
     "−32.603 mm/yr, the geodesic −33.046", vantrel_projected_rates},
    {"programs/hesket.md", "For a plate of the table, those given replace the table's values and a missing one", hesket_pole_arguments},
    {"programs/tavisk.md", "one diagonal 3 × 3 block per site line", tavisk_apriori_by_type},
    {"formats/load-coefficients.md", "a load of 10¹² kg at 0°, 0° gives X = −0.0011", galdrin_geocentre_millimetres},
    {"programs/rastovel.md", "(`12345678` reads as 1234.56 from its first 6 characters and gives `******`)",
     rastovel_asterisks},
    {"formats/quasi-observation.md", "A type-37 vector points from the site of word 5 to the site of word 4",
     qob_example_site_lines},
    {"formats/quasi-observation.md", "style `kord` reads the entries by these columns, not in free format",
     qob_example_talvex_columns},
    {"formats/quasi-observation.md", "A file with satellite lines therefore stops them", qob_count_and_type_lines},
    {"programs/vantrel.md", "at most 1,000 lines (comment and blank lines count): a 1,001st line stops the run",
     pair_file_capacity},
    {"formats/tool-lists.md", "vantrel reads at most 1,000 lines of the pair file, nurvik 10,000", pair_file_capacity},
    {"programs/nurvik.md", "at most 10,000 lines of the pair file (comment and blank lines count): a 10,001st line "
     "stops the run", pair_file_capacity},
    {"programs/nurvik.md", "Each pair is looked for in the first 10,000 lines of the net file", site_file_search},
    {"programs/nurvik.md", "A site that is not found gets a warning line naming the pair file, the line and the name",
     site_file_search},
    {"programs/nurvik.md", "\" site: KOKB_GPS is not in the first 10000 lines of sites.net, the lines searched\"",
     site_file_search},
    {"programs/nurvik.md", "When no pair of the file has both sites in the net file, the run stops", site_file_search},
    {"programs/vantrel.md", "Each pair is looked for in the first 1,000 lines of the velocity map", site_file_search},
    {"formats/quasi-observation.md", "the first satellite entry holds 3 words and stops the run there",
     qob_satellite_entries_talvex},
    {"formats/quasi-observation.md", "the lines read as extra entries and the run stops at covariance row 1, which it "
     "reads from the first line after the e lines", qob_satellite_entries_talvex},
    {"programs/dovrel.md", "Stations are read only after the first line that begins `DOMES`",
     dovrel_itrf_domes_and_title},
    {"programs/dovrel.md", "That epoch, not the solution's name, chooses the columns", dovrel_itrf_domes_and_title},
    {"programs/dovrel.md", "one without its units line or its rule stops the run at its first station",
     dovrel_itrf_domes_and_title},
    {"programs/dovrel.md", "the name stands in columns 2-10 and the first number begins after column 10",
     dovrel_globk_page_line},
    {"programs/talvex.md", "Only the stations flagged `M`, `N`, `P` or `W` in column 71 are taken",
     talvex_bernese_stations},
    {"programs/talvex.md", "The stations of `gsi_net.DATPAN` begin two lines after the heading line",
     talvex_bernese_stations},
    {"programs/zephan.md", "mode 1 writes them from 0 to 360 (0 ≤ φ < 360), mode 2 reads them from −360 to 360",
     zephan_phase_limits},
    {"formats/harmonic-terms.md", "for a phase from −360 to 360 degrees (−90 and 270 give the same term). A phase "
     "beyond, such as 400 or −361, stops the run", zephan_phase_limits},
};

TEST(Reference, StatementsAreWhatTheProgramsDo) { testsupport::check_statements(statements); }

}  // namespace
