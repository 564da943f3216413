// galdrin: command line, drive file, output header, grid set-up and the
// dispatch of the input files to the field readers.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numbers>

#include "lib/calendar.hpp"
#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/julian.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "loads/galdrin/galdrin.hpp"
#include "loads/galdrin/keywords.hpp"

namespace galdrin {

namespace {

void say(std::string_view text) { klib::write_free(std::cout, {text}); }
void blank_line() { std::cout << '\n'; }

constexpr std::size_t name_width = 80;    // file names of the drive file
constexpr std::size_t input_width = 128;  // a name of the input list (style 6: a line of 256)

// Keyword values of the drive file, with the line each was found on.
struct Keys {
  klib::DriveFile& drive;
  const std::string& drive_name;
  std::string val;
  long line = 0;
  // The value of key (-1 when absent).
  int get(std::string_view key) {
    // The line is kept for an absent key too, but the value is emptied, so that `bad` never quotes
    // the value of an earlier keyword. A result above 0 is what tells a caller that val holds
    // something.
    const int l = klib::getcmd(drive, key, val, 1);
    line = static_cast<long>(drive.position());
    if (l <= 0) val.clear();
    return l;
  }
  [[noreturn]] void bad(std::string_view reason) const { klib::input_error(drive_name, line, val, reason); }
  // A file name value: never cut.
  std::string name(std::string_view what) const {
    if (val.size() > name_width) bad(std::string(what) + " longer than 80 characters");
    return val;
  }
};

std::array<int, 5> read_epoch(Keys& k, std::string_view key, std::string_view missing) {
  std::array<int, 5> e{};
  if (k.get(key) <= 0) err_exit(missing);
  std::size_t got = 0;
  const klib::ReadResult r =
      klib::read_free(k.val, {klib::In(e[0]), klib::In(e[1]), klib::In(e[2]), klib::In(e[3]), klib::In(e[4])}, &got);
  // All five numbers must be there: "2003 1 1 0" gives got = 4 and stops the run rather than
  // taking the minute as 0.
  if (!r.ok() || got != 5) k.bad("needs year, month, day, hour and minute as integers");
  return e;
}

// Two numbers of a band keyword; false when the keyword is absent or its
// value begins with "*".
bool read_band(Keys& k, std::string_view key, double& a, double& b) {
  if (k.get(key) <= 0 || k.val[0] == '*') return false;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(k.val, {klib::In(a), klib::In(b)}, &got);
  if (!r.ok() || got != 2) k.bad("needs two numbers, start and end");
  return true;
}

// The output, never an input of the run, written under a temporary name
// until the run completes (lib/run_files.hpp).
void open_output(Galdrin& g) {
  if (!g.files.open(g.out, klib::output_of("out_file"), g.out_name).empty()) {
    say(" Cannot open i/o file:");
    klib::write_free(std::cout, {g.out_name});
    klib::stop("");
  }
}

// The stream closes again on return; the file is opened anew when it is read. Testing it while the
// drive file is read ends the run before a header is written or tables are computed.
void must_exist(const std::string& name) {
  std::ifstream is;
  if (const std::string why = klib::open_input(is, name); !why.empty()) {
    say(" Cannot open i/o file:");
    klib::write_free(std::cout, {name + ": " + why});
    klib::stop("");
  }
}

// The names of the input list, for the check that the output file is none of
// them (the list is read for good later).
std::vector<std::string> listed_names(const std::string& list) {
  // A list that cannot be opened gives no names and no message here; run_galdrin stops with the
  // reason when it opens the list itself.
  std::vector<std::string> names;
  std::ifstream is;
  std::string line;
  if (!klib::open_input(is, list).empty()) return names;
  klib::RecordReader rr(is, list);
  // The first line holds the count of files, not a name, and is passed over. From the others every
  // word is taken, also those after the names.
  if (!rr.getline(line)) return names;
  while (rr.getline(line)) {
    std::string w;
    for (int k = 1; klib::lift_arg(line, w, k) > 0; ++k) names.push_back(w);
  }
  return names;
}

}  // namespace

// Stops the run with the message, except that one beginning with "*" makes it return: a caller
// must not count on it to end the run for such a text.
void err_exit(std::string_view message) {
  if (!message.empty() && message[0] == '*') return;
  klib::stop(klib::format_free({message}));
}

// Turns the drive file into options, band and file names. The input list, the output file and the
// two epochs are required; the other keywords fall back on a default or on what g holds already.
// Faulty values stop the run here, before anything is computed.
void rd_driv(Galdrin& g) {
  auto drive = klib::DriveFile::open(g.drive_name);
  if (!drive) klib::stop(" galdrin: cannot open drive file " + g.drive_name + ": " + std::strerror(errno));
  klib::warn_unknown_keywords(*drive, g.drive_name, keyword_table, std::cout);
  klib::check_value_words(*drive, keyword_table.keys);
  Keys k{*drive, g.drive_name, {}, 0};

  if (k.get("infile") <= 0) {
    say(" Cannot find input file!");
    blank_line();
    klib::stop("");
  }
  g.list_name = k.name("input list name");
  klib::write_free(std::cout, {" input file name: ", g.list_name});

  if (k.get("in_style") > 0) {
    int style = 0;
    // The style is read from the first three columns alone; for style 12 the value is read again
    // for a second number, the count of layers: "12 2" gives 2, "12" alone or a count below 1
    // gives 4.
    if (!klib::read_rec(k.val, "(i3)", {klib::In(style)}).ok()) k.bad("input style is not a number");
    if (style < 1 || style > 13) k.bad("input style outside 1 to 13");
    g.opt.style = style;
    if (style == 12) {
      int layers = 0;
      klib::read_free(k.val, {klib::In(style), klib::In(layers)});
      g.opt.layers = layers < 1 ? 4 : layers;
    }
  }

  if (k.get("out_file") <= 0) {
    say(" No output file.");
    blank_line();
    klib::stop("");
  }
  g.out_name = k.name("output file name");
  klib::write_free(std::cout, {" output file name: ", g.out_name});

  if (k.get("reffil") > 0) {
    g.opt.reference = true;
    g.ref_name = k.name("reference file name");
    klib::write_free(std::cout, {" reference data file name: ", g.ref_name});
  }
  // ib_option is looked up only when an ocean function file is named, and is 1 without it; a value
  // above 2 also becomes 1. A value below 1 keeps the name, but the file is then neither
  // registered nor read.
  if (k.get("ocean") > 0) {
    g.ocean_name = k.name("ocean function file name");
    g.opt.ib = 1;
    if (k.get("ib_option") > 0) {
      int ib = 1;
      if (!klib::read_rec(k.val, "(i3)", {klib::In(ib)}).ok()) k.bad("ib_option is not a number");
      g.opt.ib = ib > 2 ? 1 : ib;
    }
    klib::write_free(std::cout, {" ocean function file name: ", g.ocean_name, g.opt.ib});
  }
  if (k.get("exclud") > 0) {
    g.opt.exclusion = true;
    g.excl_name = k.name("exclusion file name");
    klib::write_free(std::cout, {" exclude region file name: ", g.excl_name});
  }
  if (k.get("average") > 0 && k.val[0] != '*') {
    double a = 0.0;
    // Only the first 8 columns are read. The interval has a floor of 0.01, so zero or a negative
    // value becomes 0.01.
    if (!klib::read_rec(k.val.substr(0, 8), "(f8.2)", {klib::In(a)}).ok()) k.bad("average interval is not a number");
    g.band.average = a <= 0.01 ? 0.01 : a;
  }
  klib::write_free(std::cout, {"  average interval :", g.band.average});

  double a = 0.0, b = 0.0;
  if (read_band(k, "sub_lat", a, b)) {
    if (b <= a) err_exit(" End_latidute less than start_latitude!");
    // Limits beyond the poles are cut back: "-100 95" becomes -90 to 90. The order of the two is
    // tested before the cut.
    g.band.lat0 = a < -90.0 ? -90.0 : a;
    g.band.lat1 = b > 90.0 ? 90.0 : b;
  }
  klib::write_rec(std::cout, "('  latitude band : ',2f8.2)", {g.band.lat0, g.band.lat1});
  if (read_band(k, "sub_lon", a, b)) {
    klib::write_rec(std::cout, "('  longitude band : ',2f8.2)", {a, b});
    if (b <= a) err_exit(" End_longitude less than start_longitude!");
    g.band.lon0 = a < 0.0 ? 0.0 : a;
    g.band.lon1 = b > 360.0 ? 360.0 : b;
  } else {
    klib::write_rec(std::cout, "('  longitude band : ',2f8.2)", {g.band.lon0, g.band.lon1});
  }

  g.opt.start = read_epoch(k, "start", " Missing start time.");
  g.opt.final = read_epoch(k, "final", " Missing end time.");

  // Replaces the 50 that run_galdrin set before the call: without "coeffi" the run works to degree
  // 1, enough for the geocentre terms.
  g.band.n = 1;
  if (k.get("coeffi") > 0) {
    int n = 0;
    if (!klib::read_rec(k.val, "(i5)", {klib::In(n)}).ok()) k.bad("maximum degree is not a number");
    if (n < 0) k.bad("maximum degree below 0");
    if (n > max_degree)
      k.bad("maximum degree above 127: the coefficient output buffer holds degrees 0 to 127");
    g.band.n = n;
  }

  g.opt.out_type = 1;
  if (k.get("out_type") > 0) {
    const char c = k.val[0];
    // The first letter alone decides, in either case. Another letter gives 0, which csoutput
    // writes as geocentre terms just like 1; the run goes on with a warning.
    g.opt.out_type = (c == 'g' || c == 'G') ? 1 : (c == 'h' || c == 'H') ? 2 : (c == 'm' || c == 'M') ? 3 : 0;
    if (g.opt.out_type == 0)
      std::cout << klib::option_warning(k.drive, "out_type", klib::word(k.val, 1), "geocenter, harmonics and mass",
                                        "0 (geocentre terms)")
                << '\n';
  }
  klib::write_free(std::cout, {" output type: ", g.opt.out_type});
  g.opt.out_format = 1;
  if (k.get("out_format") > 0 && (k.val[0] == 'm' || k.val[0] == 'M')) g.opt.out_format = 2;
  klib::write_free(std::cout, {" output format: ", g.opt.out_format});

  // The inputs are registered before open_output, which can only refuse an output name it has been
  // told is an input. An ocean file that opt.ib leaves unused is not registered.
  g.files.input("the drive file", g.drive_name);
  g.files.input("the input list", g.list_name);
  if (!g.ref_name.empty()) g.files.input("the reference data file", g.ref_name);
  if (!g.excl_name.empty()) g.files.input("the exclusion file", g.excl_name);
  if (g.opt.ib >= 1 && !g.ocean_name.empty()) g.files.input("the ocean function file", g.ocean_name);
  for (const std::string& n : listed_names(g.list_name)) g.files.input("a file of the input list", n);
  open_output(g);
  if (g.opt.ib >= 1) must_exist(g.ocean_name);
  if (g.opt.reference) {
    std::ifstream is;
    if (const std::string why = klib::open_input(is, g.ref_name); !why.empty())
      klib::stop(klib::format_free({" Cannot open reference data file: ", g.ref_name + ": " + why}));
  }
  if (g.opt.exclusion) must_exist(g.excl_name);
}

void write_header(Galdrin& g) {
  std::ostream& os = g.out;
  const std::string stars(80, '*');
  os << stars << '\n';
  klib::write_rec(os, "('*  galdrin version: ',a16)", {version});
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, hs = 0;
  klib::getdat(y, mo, d);
  klib::gettim(h, mi, s, hs);
  klib::write_rec(os, "('*',2X,A13,2X,I4,2(A1,I2),3X,2(I2,A1),I2)",
                  {"running time:", y, "/", mo, "/", d, h, ":", mi, ":", s});
  klib::write_rec(os, "('*  operator:  ',a16)", {klib::pad(klib::getusr(), 16)});
  const int style = g.opt.style;
  const char* load = nullptr;
  if (style == 1 || style == 2) load = "mass load:  from atmosphere pressure";
  if (style == 6 || style == 12) load = "mass load:  from soil moisture";
  if (style == 7 || style == 11) load = "mass load:  from snow mass";
  if (style == 13) load = "mass load:  from canopy water storage";
  if (load) klib::write_rec(os, "('*  ',a)", {load});
  if (g.opt.exclusion) klib::write_rec(os, "('*  ',a,a)", {"exclude file: ", klib::pad(g.excl_name, 24)});
  const char* out = nullptr;
  if (g.opt.out_type == 1) out = "output:  geocenter";
  if (g.opt.out_type == 2) out = "output:  Stokes coefficients";
  if (g.opt.out_type == 3) out = "output:  mass (kg/m**2) on grid";
  if (out) klib::write_rec(os, "('*  ',a)", {out});
  klib::write_rec(os, "('*  region:  ',4f7.2)", {g.band.lat0, g.band.lat1, g.band.lon0, g.band.lon1});
  if (g.opt.out_type == 2) klib::write_rec(os, "('*  ',a,2i4)", {"maximum harmonics degrees: ", g.band.n});
  if (style == 1 || style == 2) klib::write_rec(os, "('*  ',a,i4)", {"ib option: ", g.opt.ib});
  os << stars << '\n';
}

// Latitudes in degrees of the n roots of the Legendre polynomial P_n, north to south, rounded to
// 0.001 degree. For n = 2 the roots are +-0.57735 and the result is 35.264 and -35.264.
std::vector<double> gaussian_latitudes(int n) {
  std::vector<double> lat(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    // Newton iteration for the i-th root of P_n, from its Chebyshev estimate.
    double x = std::cos(std::numbers::pi * (i - 0.25) / (n + 0.5));
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      // Here p1 is P_n(x) and p0 is P_(n-1)(x), from which the derivative follows without a second
      // recursion. The division holds because the roots lie strictly inside -1 to 1.
      const double dp = n * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / dp;
      x -= dx;
      if (std::fabs(dx) < 1e-15) break;
    }
    lat[static_cast<std::size_t>(i - 1)] = std::round(std::asin(x) * 180.0 / std::numbers::pi * 1000.0) / 1000.0;
  }
  return lat;
}

// The 224 rows of the ocean model's grid, south to north: 1 degree apart
// poleward of 20.5 degrees (from -79.5 to 78.5), 0.3 degree apart within 12
// degrees of the equator (0.0 is a row), and between them 12 rows whose
// spacing grows evenly from 0.3 to 1 degree. The rows are symmetric about the
// equator except for the southernmost one.
std::vector<double> ocean_model_latitudes() {
  std::vector<double> north;  // rows above 0, equator outwards
  for (int k = 1; k <= 40; ++k) north.push_back(0.3 * k);
  // The gaps sum to 13 * 0.3 + c * (1 + ... + 13) = 3.9 + 91 c, which must be 8.5, hence c = 4.6 /
  // 91. Twelve rows are added; the first is 12.351, and the 13th gap ends at 20.5.
  const double c = 4.6 / 91.0;  // 13 gaps of 0.3 + c i from 12.0 to 20.5
  double lat = 12.0;
  for (int i = 1; i <= 12; ++i) {
    lat += 0.3 + c * i;
    north.push_back(std::round(lat * 1000.0) / 1000.0);
  }
  for (double l = 20.5; l <= 78.5 + 1e-9; l += 1.0) north.push_back(l);
  // The southernmost row, then the northern ones mirrored from -78.5 up to -0.3, the equator and
  // the northern ones: 1 + 111 + 1 + 111 = 224 rows, the number initn sets for style 9. The two
  // must agree, as the tables are sized by nrow and filled from these latitudes.
  std::vector<double> rows;
  rows.push_back(-79.5);
  for (auto it = north.rbegin(); it != north.rend(); ++it) rows.push_back(-*it);
  rows.push_back(0.0);
  for (double l : north) rows.push_back(l);
  return rows;
}

// Sets the grid for the input style and makes an empty window of its size. Style 10 sums point
// masses and has no grid, so it returns before either is set.
void initn(Galdrin& g) {
  Grid& gr = g.grid;
  auto set = [&](int nlon, int nrow, double spacing, double unit) {
    gr.nlon = nlon;
    gr.nrow = nrow;
    gr.npts = nlon * nrow;
    gr.spacing = spacing;
    gr.unit = unit;
  };
  switch (g.opt.style) {
    case 1:
    case 2: set(144, 73, 2.5, 10.197838058331634); break;
    case 3: set(360, 180, 1.0, 1000.0); break;
    case 4: set(144, 73, 2.5, 0.1); break;
    case 5: set(720, 360, 0.5, 103.0); break;
    case 6: set(192, 94, 1.875, 1000.0); break;
    case 7: set(192, 94, 1.875, 1.0); break;
    case 8: set(360, 180, 1.0, 1.0); break;
    case 9: set(360, 224, 1.0, 0.1019367991845056); break;
    case 10: return;
    default: set(360, 180, 1.0, 1.0); break;  // 11, 12, 13
  }
  g.win = Window{};
  g.win.sum.assign(static_cast<std::size_t>(gr.npts), 0.0);
}

// Fills the latitude and colatitude of each row; initn must have set nrow and spacing before.
// Regular grids run from 90 southwards: with 73 rows at 2.5 the last is 90 - 2.5 * 72 = -90. Style
// 9 runs from south to north, which calc_fac allows for by taking absolute differences.
void row_latitudes(Galdrin& g) {
  Grid& gr = g.grid;
  if (g.opt.style == 6 || g.opt.style == 7)
    gr.lat = gaussian_latitudes(94);
  else if (g.opt.style == 9)
    gr.lat = ocean_model_latitudes();
  else {
    gr.lat.resize(static_cast<std::size_t>(gr.nrow));
    for (int j = 1; j <= gr.nrow; ++j) gr.lat[static_cast<std::size_t>(j - 1)] = 90.0 - gr.spacing * (j - 1);
  }
  gr.colat.resize(gr.lat.size());
  for (std::size_t j = 0; j < gr.lat.size(); ++j) gr.colat[j] = 90.0 - gr.lat[j];
}

// Reads the reference field into g.reff, which run_galdrin must have sized and zeroed. Styles 1, 2
// and 9 need a record for each grid point in grid order; the other styles served here name row and
// column in each record, and the remaining styles read nothing.
void read_reference(Galdrin& g, std::istream& is) {
  klib::RecordReader rr(is, g.ref_name);
  const int style = g.opt.style;
  const std::size_t npts = static_cast<std::size_t>(g.grid.npts);
  if (style == 1 || style == 2 || style == 9) {
    for (std::size_t p = 0; p < npts; ++p) {
      double a = 0.0, b = 0.0, v = 0.0;
      // a and b are read to step over the first two numbers of the record; the place comes from
      // the order of the records alone.
      const klib::ReadResult r = rr.read_free({klib::In(a), klib::In(b), klib::In(v)});
      if (r.eof())
        klib::input_error(rr, "", "unexpected end of file: the reference field needs " + std::to_string(npts) +
                                      " records, one per grid point");
      if (!r.ok()) klib::input_error(rr, r);
      g.reff[0][p] = klib::checked_value(v, klib::Quantity::load, rr, "the reference value");
    }
    return;
  }
  if (style != 6 && style != 7 && style != 11 && style != 12 && style != 13) return;
  const int nval = style == 6 ? 2 : 1;
  const std::size_t most = (style == 6 || style == 7) ? 18048 : npts;
  for (std::size_t rec = 0; rec < most; ++rec) {
    int row = 0, col = 0;
    double v[2] = {0.0, 0.0};
    const klib::ReadResult r = nval == 2 ? rr.read_free({klib::In(row), klib::In(col), klib::In(v[0]), klib::In(v[1])})
                                         : rr.read_free({klib::In(row), klib::In(col), klib::In(v[0])});
    // The file may end early: points without a record keep the 0 they started with. The 18048
    // above is 192 * 94, the size of the Gaussian grid; records beyond the limit are not read.
    if (r.eof()) break;
    if (!r.ok()) klib::input_error(rr, r);
    if (row < 1 || row > g.grid.nrow || col < 1 || col > g.grid.nlon)
      klib::input_error(rr, std::to_string(row) + " " + std::to_string(col), "grid row or column outside the grid");
    for (int l = 0; l < nval; ++l)
      g.reff[static_cast<std::size_t>(l)][g.grid.at(row, col)] =
          klib::checked_value(v[l], klib::Quantity::load, rr, "the reference value");
  }
}

// Fills g.ocean, one value per grid point, row by row from the file; `land` later admits the
// points whose value is above 0. A style not named below leaves the table as it is.
void read_ocean_function(Galdrin& g, std::istream& is) {
  klib::RecordReader rr(is, g.ocean_name);
  const int style = g.opt.style;
  // Each line holds its values and nothing else, after five blank columns in
  // the 2.5-degree rows: a value one column off, into column 5 or past the
  // last field of its line, stops the run.
  static const klib::Layout rows_25("(5X,13I5)", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout rows_gauss("(16I2)", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout rows_1("(10I2)", klib::SkippedColumns::blank_beside_numbers);
  auto read_row = [&](std::vector<int>& row, const klib::Layout& layout) {
    const klib::In items[] = {klib::In(std::span<int>(row))};
    const klib::ReadResult r = rr.read(layout, items);
    if (!r.ok()) klib::input_error(rr, r);
  };
  if (style == 1 || style == 2 || style == 4) {
    // Each row of the file has 145 values, of which the last is read but not used, as the grid has
    // 144 columns.
    std::vector<int> row(145);
    for (int f = 1; f <= 74; ++f) {
      read_row(row, rows_25);
      // The file gives 74 rows for a grid of 73: rows 37 and 38 both go to grid row 37, the
      // equator (90 - 2.5 * 36 = 0), where the later one stands; row 74 goes to 73.
      const int j = f <= 37 ? f : f - 1;
      for (int i = 1; i <= 144; ++i) g.ocean[g.grid.at(j, i)] = row[static_cast<std::size_t>(i - 1)];
    }
  } else if (style == 6 || style == 7 || style == 3 || style == 8) {
    const bool gauss = style == 6 || style == 7;
    const int nrow = gauss ? 94 : 180, nlon = gauss ? 192 : 360;
    std::vector<int> row(static_cast<std::size_t>(nlon));
    for (int j = 1; j <= nrow; ++j) {
      read_row(row, gauss ? rows_gauss : rows_1);
      for (int i = 1; i <= nlon; ++i) g.ocean[g.grid.at(j, i)] = row[static_cast<std::size_t>(i - 1)];
    }
  }
}

// Reads a count and then that many boxes, each as two longitudes and two latitudes; a file with
// fewer stops the run. The boxes replace those held before.
void read_exclusion(Galdrin& g, std::istream& is) {
  klib::RecordReader rr(is, g.excl_name);
  int n = 0;
  klib::ReadResult r = rr.read_free({klib::In(n)});
  if (!r.ok()) klib::input_error(rr, r);
  klib::check_capacity(n, max_exclusion_boxes, "exclusion boxes of " + g.excl_name, "boxes");
  g.boxes.clear();
  for (int i = 0; i < n; ++i) {
    Box b{};
    r = rr.read_free({klib::In(b.lon0), klib::In(b.lon1), klib::In(b.lat0), klib::In(b.lat1)});
    if (!r.ok()) klib::input_error(rr, r);
    for (const double lon : {b.lon0, b.lon1}) klib::checked_value(lon, klib::Quantity::longitude, rr, "a longitude of a box");
    for (const double lat : {b.lat0, b.lat1}) klib::checked_value(lat, klib::Quantity::latitude, rr, "a latitude of a box");
    g.boxes.push_back(b);
  }
}

// Runs the whole program: options, header, grid and tables, then the listed files one by one, and
// at the end the output is put in place. Each step uses what an earlier one left in g, so the
// order matters.
void run_galdrin(std::span<char* const> argv) {
  std::string arg;
  // Help asked for gets the usage without the line about a missing name.
  const bool help = klib::help_asked(argv);
  if (help || klib::iclarg(argv, 1, arg) == 0) {
    blank_line();
    klib::write_free(std::cout, {" Current version: ", version});
    if (!help) say(" The name of driving file is missing.");
    say(" runstring: galdrin <drvfil>");
    blank_line();
    klib::usage_stop(argv);
  }
  auto g_ptr = std::make_unique<Galdrin>();
  Galdrin& g = *g_ptr;
  g.drive_name = std::string(klib::trim_right(arg));

  klib::pline(std::cout, 80, '-', 2);
  klib::write_free(std::cout, {"  galdrin version:  ", version});
  klib::pline(std::cout, 80, '-', 3);

  g.band.n = 50;
  rd_driv(g);
  write_header(g);
  g.start_jd = klib::ymdhms_to_jd(g.opt.start, 0.0);
  g.end_jd = klib::ymdhms_to_jd(g.opt.final, 0.0);

  initn(g);
  const int style = g.opt.style;
  // The tables belong to the grid and are skipped for style 10, which has none. row_latitudes must
  // come first: get_plm and calc_fac work from the latitudes and colatitudes it fills.
  if (style != 10) {
    row_latitudes(g);
    g.reff.assign(style == 6 ? 2 : 1, std::vector<double>(static_cast<std::size_t>(g.grid.npts), 0.0));
    if (g.opt.reference) {
      std::ifstream is;
      klib::require_input(is, g.ref_name, " Cannot open reference data file:");
      read_reference(g, is);
    }
    calc_lamda(g);
    get_plm(g);
    calc_fac(g);
    g.ocean.assign(static_cast<std::size_t>(g.grid.npts), 0);
    if (g.opt.ib >= 1) {
      std::ifstream is;
      klib::require_input(is, g.ocean_name, " Cannot open i/o file:");
      read_ocean_function(g, is);
    }
  }
  if (g.opt.exclusion) {
    std::ifstream is;
    klib::require_input(is, g.excl_name, " Cannot open i/o file:");
    read_exclusion(g, is);
  }

  std::ifstream list;
  const std::string fault = klib::open_input(list, g.list_name);
  if (!fault.empty()) klib::stop(" galdrin: cannot open input list " + g.list_name + ": " + fault);
  klib::RecordReader rr(list, g.list_name);
  int nfile = 0;
  {
    // The count ends its field: a count one column late stops the run
    // rather than lose its last digit.
    static const klib::Layout count("(i5)", klib::SkippedColumns::blank_after_numbers);
    const klib::In target[] = {klib::In(nfile)};
    std::string line;
    if (!rr.getline(line)) klib::input_error(rr, "", "end of file before the count of files");
    // A blank count line holds no count, which is not a count of 0.
    if (klib::count_arg(line) == 0) klib::input_error(rr, "", "the count line of the input list is blank: it holds no count");
    const klib::ReadResult r = klib::read_rec(line, count, target);
    if (!r.ok()) klib::input_error(rr, r);
  }
  klib::write_free(std::cout, {" dim:", g.grid.nlon, g.grid.nrow, g.grid.npts, g.grid.unit, nfile, style});

  std::fill(g.win.sum.begin(), g.win.sum.end(), 0.0);
  g.last_ocean_jd = 0.0;
  g.months = 0;
  const std::size_t width = style == 6 ? 2 * input_width : input_width;
  // f is raised only once a line has passed its checks, so blank lines do not count: a count of 2
  // is met by two names with an empty line between them.
  for (int f = 0; f < nfile;) {
    std::string line;
    if (!rr.getline(line))
      klib::input_error(rr, "", "unexpected end of file: the list names fewer files than its count " +
                                    std::to_string(nfile));
    if (klib::nblen(line) == 0) continue;
    // One file name a line (two for style 6), separated by blanks: a tab
    // before or between them would be taken into a name, a word more (a
    // comment word before the name) would be read as the name; a tab after
    // the last, or a comment after them, is not read.
    const int words =
        klib::form_words(rr, line, style == 6 ? std::initializer_list<int>{1, 2} : std::initializer_list<int>{1},
                         "a file line of the input list", 1);
    if (static_cast<std::size_t>(klib::nblen(line)) > width)
      klib::input_error(rr, klib::trim_right(line), "an input file name longer than " + std::to_string(width) +
                                                        " characters");
    ++f;
    // The name is rebuilt from its words, which drops leading blanks and text after it; the two
    // names of style 6 are joined by one blank, whatever stood between them.
    std::string names = klib::word(line, 1);
    if (words == 2) {
      const std::string second = klib::word(line, 2);
      names.push_back(' ');
      names.append(second);
    }
    g.current = std::move(names);
    switch (style) {
      case 1:
      case 2: rd_ncep_atm(g); break;
      case 6: rd_ncep_mois(g); break;
      case 7: rd_ncep_snow(g); break;
      case 9: rd_vora_ocean(g); break;
      case 10: rd_glacier(g); break;
      case 11: terla_snow(g); break;
      case 12: terla_soil(g); break;
      case 13: terla_canopy(g); break;
      default: break;  // styles 3, 4, 5 and 8 have no reader
    }
  }
  // The output holds what the run could convert; an input left out still
  // makes the run end non-zero. A run that writes no record (no epoch of the
  // inputs between "start" and "final", an empty list, a style without a
  // reader) writes the header alone and says so.
  if (g.records.written() == 0) {
    // Ends the run here when an input was left out, before the commit: an output of the header
    // alone is then not put in place.
    klib::stop_if_left_out(g.left, "galdrin");
    const bool no_reader = style == 3 || style == 4 || style == 5 || style == 8;
    std::cout << " galdrin: warning: no record written: "
              << (no_reader ? "style " + std::to_string(style) + " has no reader, the files of " + g.list_name +
                                  " are skipped"
                            : g.list_name + " names no file of style " + std::to_string(style) +
                                  " with an averaging window complete between \"start\" and \"final\"")
              << "; " << g.out_name << " holds the header alone\n";
  }
  // The commit comes before the last check, so that the records written are kept even where an
  // input left out makes the run end non-zero.
  g.files.commit();
  klib::stop_if_left_out(g.left, "galdrin");
}

}  // namespace galdrin
