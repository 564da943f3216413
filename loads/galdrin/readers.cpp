// Field readers: NCEP, VORA (netCDF), TERLA (text grids) and glacier series,
// with the averaging windows that carry over from one input file to the next.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/julian.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "loads/galdrin/galdrin.hpp"

namespace galdrin {

namespace {

// Gregorian leap rule: 2000 has 366 days, 1900 has 365. The NCEP readers size the number of
// records they ask for by it, so a day too few would drop the last day of a leap year.
int year_days(int year) { return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365; }

// Characters a..b (from 1) of a name, or empty when the name is too short.
std::string chars(std::string_view name, int a, int b) {
  // Callers count back from the end of the name, so a short name gives a start below 1. Testing
  // that first keeps a negative position from turning into a huge unsigned one.
  if (a < 1 || b > static_cast<int>(name.size()) || a > b) return {};
  return std::string(name.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a + 1)));
}

// A number carried in a file name; a name that does not carry it stops the
// run (the reader could not tell the span of the file).
int name_number(std::string_view name, int a, int b, std::string_view layout, std::string_view what) {
  int v = 0;
  const std::string field = chars(name, a, b);
  if (field.empty() || !klib::read_rec(field, layout, {klib::In(v)}).ok())
    klib::stop(" galdrin: cannot read the " + std::string(what) + " from the file name " + std::string(name));
  return v;
}

// Calendar date of a record's Julian date: year, month, day, hour and
// (with_minute) minute.
std::array<int, 5> record_date(double jd, bool with_minute) {
  // Each part is cut off, not rounded: a day of month of 15.75 gives day 15 and hour 18.
  int iyr = 0, imon = 0;
  double dom = 0.0;
  klib::jd2yr(jd, iyr, imon, dom, 1);
  const int day = static_cast<int>(dom);
  const double hours = (dom - day) * 24.0;
  const int hour = static_cast<int>(hours);
  const int minute = with_minute ? static_cast<int>((hours - hour) * 60.0) : 0;
  return {iyr, imon, day, hour, minute};
}

// Mean mass grid of a window, one record per grid point.
void mass_grid(Galdrin& g, int nrec) {
  const int style = g.opt.style;
  const klib::Layout layout("(I5,3I3,2X,2F8.3,2X,F15.4)");
  const std::array<int, 5>& l = g.win.label;
  for (int j = 1; j <= g.grid.nrow; ++j) {
    // Styles 1 and 2 write the colatitude, 0 at the first row and 2.5 more for each further row;
    // the other styles write the latitude of the row.
    const double row = (style == 1 || style == 2) ? 2.5 * (j - 1) : g.grid.lat[static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= g.grid.nlon; ++i) {
      // The window holds sums, so the mean is taken here, by dividing by the record count. The
      // fifth part of the label, the minute, is not written.
      const klib::Item items[] = {l[0], l[1], l[2], l[3], row, g.grid.spacing * (i - 1),
                                  g.win.sum[g.grid.at(j, i)] / nrec};
      klib::write_rec(g.records, layout, items);
    }
  }
}

// The end of an averaging window: the window's record or mass grid is
// written, the grid cleared and a new window labelled with `date` begun.
void end_window(Galdrin& g, const std::array<int, 5>& date, double jd) {
  Window& w = g.win;
  // A window ends with no record only right after the one closed at the end of
  // the previous file: it holds nothing to write.
  if (w.nrec > 0) {
    const int nrec = w.nrec;
    // The label holds the time of the record that opened the window; a one-day mean is labelled
    // with hour 12 instead.
    if (g.band.average == 1.0) w.label[3] = 12;
    const int style = g.opt.style;
    if ((style == 1 || style == 2) && (g.opt.ib == 1 || g.opt.ib == 2) && g.opt.out_type != 3) {
      // pocean averages the window's sums, so the value spread over these points is a sum over the
      // same nrec records as at the points left alone. It is taken once, before the loop starts to
      // overwrite the points it was made from.
      const double mean = pocean(g);
      for (std::size_t p = 0; p < w.sum.size(); ++p)
        if (g.ocean[p] <= 0) w.sum[p] = mean;
    }
    // The window cycle leaves the sums in the readers' units until this point, so the scaling has
    // to come before the mass grid or the coefficients are made. terla does not pass through here
    // and scales each value itself.
    for (double& v : w.sum) v *= g.grid.unit;
    if (g.opt.out_type == 3) {
      mass_grid(g, nrec);
    } else {
      switch (style) {
        case 1:
        case 2: atm_coef(g); break;
        case 6: mois_coef(g); break;
        case 7: snow_coef(g, 1); break;
        case 9: ocean_coef(g); break;
        default: break;
      }
      csoutput(g, w.label, nrec);
    }
  }
  // Clearing has to follow the output, which still needs the sums and the old label. The accepted
  // count is left alone: it runs on across windows and files, and window_ends relies on it.
  std::fill(w.sum.begin(), w.sum.end(), 0.0);
  w.nrec = 0;
  w.label = date;
  w.start_jd = jd;
}

// Tells whether the record at jd falls outside the open window. With an average of 1 day and
// six-hourly records from 0 h, those at 0, 6, 12 and 18 h stay together and the next one at 0 h
// ends the window. An average of 0.1 or less gives each record a window of its own. The first
// accepted record can never end a window, as there is nothing before it.
bool window_ends(const Galdrin& g, double jd) {
  if (g.band.average > 0.1) return jd - g.win.start_jd >= g.band.average && g.win.accepted > 1;
  return g.win.accepted > 1;
}

// The window cycle over the time records of one netCDF file. jd(k) gives the
// Julian date of record k (NaN skips it); add(k) adds record k to the grid.
void window_cycle(Galdrin& g, std::size_t nrec, const std::function<double(std::size_t)>& jd_of,
                  const std::function<void(std::size_t)>& add) {
  // The window belongs to g and outlives this call: one left open at the end of a file goes on
  // with the records of the next, so the files have to come in time order.
  Window& w = g.win;
  const bool style9 = g.opt.style == 9;
  const double previous_ocean = g.last_ocean_jd;
  double last_jd = 0.0;
  std::array<int, 5> last_date{};
  bool any = false;
  for (std::size_t k = 0; k < nrec; ++k) {
    const double jd = jd_of(k);
    if (std::isnan(jd)) continue;
    // The slack of 1e-6 day, about 0.09 s, keeps a record on the start date itself from being lost
    // to rounding. The break at the end date below relies on times that rise through the file.
    if (jd < g.start_jd - 1e-6) continue;
    if (jd > g.end_jd) break;
    // Ocean files may overlap: a record no later than the last time of the file before is passed
    // over, so that it is not counted twice.
    if (style9 && jd <= previous_ocean) continue;
    const std::array<int, 5> date = record_date(jd, style9);
    ++w.accepted;
    // The first record accepted, or the first after a window closed at the end of a file, only
    // labels the window; there is nothing to write yet.
    if (w.accepted == 1 || (w.nrec == 0 && w.fresh)) {
      w.label = date;
      w.start_jd = jd;
      w.fresh = false;
    } else if (window_ends(g, jd)) {
      end_window(g, date, jd);
    }
    // Adding comes after the test, so the record that ends a window becomes the first one of the
    // next window and not the last of the old.
    add(k);
    ++w.nrec;
    last_jd = jd;
    last_date = date;
    any = true;
  }
  // This closes the last record's window when the average is 0.1 or less. A longer average cannot
  // close here, because the loop has already tested last_jd and, on a hit, moved start_jd up to
  // it; that window stays open for the next file.
  if (any && w.nrec >= 1 && window_ends(g, last_jd)) {
    end_window(g, last_date, last_jd);
    w.fresh = true;  // the next accepted record opens the next window
  }
}

// The spatial part of a block read must be the style's grid.
bool grid_matches(const Galdrin& g, const NcBlock& b, const std::string& file) {
  // Dimensions between latitude and time must multiply to 1: counts of 144, 73, 1, 1460 pass,
  // while two levels in place of the 1 fail. The readers step npts values per record, and further
  // levels would shift every later record.
  std::size_t other = 1;
  for (std::size_t d = 2; d + 1 < b.count.size(); ++d) other *= b.count[d];
  if (b.count.size() >= 3 && b.count[0] == static_cast<std::size_t>(g.grid.nlon) &&
      b.count[1] == static_cast<std::size_t>(g.grid.nrow) && other == 1)
    return true;
  klib::write_free(std::cout, {" galdrin: the grid of " + file + " is not the " + std::to_string(g.grid.nlon) +
                                   " x " + std::to_string(g.grid.nrow) + " grid of input style " +
                                   std::to_string(g.opt.style) + "; the file is left out"});
  return false;
}

// A netCDF file whose read failed adds no record: a warning line names it
// with the reason, and it counts among the inputs left out.
bool read_field(Galdrin& g, const std::string& file, const std::string& var, long nrec, std::size_t capacity,
                NcBlock& b) {
  // The zero counts take all longitudes and latitudes. nrec is only an upper limit, since
  // readnetcdf cuts it to what the file holds.
  if (!readnetcdf(file, var, {1, 1, 1}, {0, 0, nrec}, {1, 1, 1}, b)) {
    std::cout << " galdrin: warning: " << file << " is left out: " << b.fault << "\n";
    g.left.note(file);
    return false;
  }
  if (!grid_matches(g, b, file)) {
    g.left.note(file);
    return false;
  }
  klib::check_capacity(static_cast<long long>(b.time.size()), static_cast<long long>(capacity),
                       "time records of " + file, "records");
  return true;
}

// A field value that a window takes, in the unit of its file (fill values
// are passed over before): one that is no surface load (NaN, or beyond the
// bounds of the kind) stops the run naming the file, the time record and the
// grid point.
double field_value(const Galdrin& g, const std::string& file, std::size_t rec, std::size_t p, double v) {
  if (klib::in_range(v, klib::Quantity::load)) return v;
  // The index runs along longitude first: with 144 longitudes, p = 145 is reported as row 2,
  // longitude 2, both counted from 1.
  const std::size_t nlon = static_cast<std::size_t>(g.grid.nlon);
  klib::stop(" galdrin: " + file + ", time record " + std::to_string(rec + 1) + ", grid row " +
             std::to_string(p / nlon + 1) + ", longitude " + std::to_string(p % nlon + 1) + ": " +
             klib::out_of_range_text(v, klib::Quantity::load, "the field value"));
}

// A layer with no reference grid counts as 0, so the readers can subtract without asking whether
// one was loaded.
double reference(const Galdrin& g, std::size_t layer, std::size_t pt) {
  return layer < g.reff.size() ? g.reff[layer][pt] : 0.0;
}

}  // namespace

// Mean of the window's sums over the points whose ocean value is not positive. The sine of the
// colatitude weights each point by the area it stands for, as rows near the poles cover less.
// Without any such point the result is 0, not a division by zero.
double pocean(const Galdrin& g) {
  double sum = 0.0, wsum = 0.0;
  for (int j = 1; j <= g.grid.nrow; ++j) {
    const double w = std::sin(g.grid.colat[static_cast<std::size_t>(j - 1)] * deg);
    for (int i = 1; i <= g.grid.nlon; ++i) {
      const std::size_t p = g.grid.at(j, i);
      if (g.ocean[p] > 0) continue;
      sum += w * g.win.sum[p];
      wsum += w;
    }
  }
  return wsum > 0.0 ? sum / wsum : 0.0;
}

void rd_ncep_atm(Galdrin& g) {
  const std::string name(klib::trim_right(g.current));
  const int n = static_cast<int>(name.size());
  const int yy = name_number(name, n - 4, n - 3, "(i2)", "year");
  // Two-digit years turn at 51: 50 becomes 2050 and 51 becomes 1951. The year only sets how many
  // records are asked for, 1464 for a leap year of style 1; the dates come from the file's own
  // times.
  const int year = yy < 51 ? 2000 + yy : 1900 + yy;
  klib::write_free(std::cout, {" process subfile: ", name});
  const long nrec = static_cast<long>(year_days(year)) * (g.opt.style == 1 ? 4 : 1);
  NcBlock b;
  if (!read_field(g, name, "pres", nrec, max_ncep_records, b)) return;
  const std::size_t npts = static_cast<std::size_t>(g.grid.npts);
  const bool grid_out = g.opt.out_type == 3;
  window_cycle(
      g, b.time.size(), [&](std::size_t k) { return b.time[k] / 24.0 + 1721423.5; },
      [&](std::size_t k) {
        const float* v = b.data.data() + k * npts;
        for (int j = 1; j <= 73; ++j) {
          const double lat = 90.0 - 2.5 * (j - 1);
          for (int i = 1; i <= 144; ++i) {
            if (g.excluded(2.5 * (i - 1), lat)) continue;
            const std::size_t p = g.grid.at(j, i);
            // Unpacks the stored number and scales it by 0.01: a stored -26650 gives 0.01 *
            // (367650 - 266500) = 1011.5.
            const double hpa = field_value(g, name, k, p, 0.01 * (367650.0 + 10.0 * v[p]));
            // Mass grids carry the full value; for the coefficients the reference is taken off
            // first.
            g.win.sum[p] += hpa - (grid_out ? 0.0 : reference(g, 0, p));
          }
        }
      });
}

// Reads two soil layers from two files named on one list line and adds them as one water column.
// The year is taken from the end of the whole line, so from the second name. If either file cannot
// be used, neither adds a record.
void rd_ncep_mois(Galdrin& g) {
  std::string first, second;
  klib::lift_arg(g.current, first, 1);
  klib::lift_arg(g.current, second, 2);
  const std::string line(klib::trim_right(g.current));
  const int n = static_cast<int>(line.size());
  const int year = name_number(line, n - 6, n - 3, "(i4)", "year");
  klib::write_free(std::cout, {" process subfile: ", first + " " + second});
  if (second.empty()) {
    klib::write_free(std::cout, {" galdrin: the list line names one soil layer file only; it is left out"});
    g.left.note(first);
    return;
  }
  const long nrec = year_days(year);
  NcBlock b1, b2;
  if (!read_field(g, first, "soilw", nrec, max_ncep_records, b1)) return;
  if (!read_field(g, second, "soilw", nrec, max_ncep_records, b2)) return;
  // Record k is taken from both files at once, so the shorter one sets the limit; the dates are
  // those of the first file.
  const std::size_t nt = std::min(b1.time.size(), b2.time.size());
  const std::size_t npts = static_cast<std::size_t>(g.grid.npts);
  const bool grid_out = g.opt.out_type == 3;
  window_cycle(
      g, nt, [&](std::size_t k) { return b1.time[k] / 24.0 + 2378496.5; },
      [&](std::size_t k) {
        const float* l1 = b1.data.data() + k * npts;
        const float* l2 = b2.data.data() + k * npts;
        for (int j = 1; j <= g.grid.nrow; ++j) {
          const double lat = g.grid.lat[static_cast<std::size_t>(j - 1)];
          for (int i = 1; i <= g.grid.nlon; ++i) {
            if (g.excluded(g.grid.spacing * (i - 1), lat)) continue;
            const std::size_t p = g.grid.at(j, i);
            if (std::fabs(l1[p]) > 32765.0f) continue;
            // The two layers are weighted by 0.1 and 1.9. Stored values of -29765 in both unpack
            // to 3.2765 - 2.9765 = 0.3 each, and the sum is 0.03 + 0.57 = 0.6.
            const double water = field_value(g, first + " " + second, k, p,
                                             0.1 * (3.2765 + 0.0001 * l1[p]) + 1.9 * (3.2765 + 0.0001 * l2[p]));
            g.win.sum[p] += water - (grid_out ? 0.0 : reference(g, 0, p) + reference(g, 1, p));
          }
        }
      });
}

void rd_ncep_snow(Galdrin& g) {
  const std::string name(klib::trim_right(g.current));
  const int n = static_cast<int>(name.size());
  const int year = name_number(name, n - 6, n - 3, "(i4)", "year");
  klib::write_free(std::cout, {" process subfile: ", name});
  NcBlock b;
  if (!read_field(g, name, "weasd", year_days(year), max_ncep_records, b)) return;
  const std::size_t npts = static_cast<std::size_t>(g.grid.npts);
  const bool grid_out = g.opt.out_type == 3;
  // These grids live in g and are set up only once, so the first snow values stay in force for the
  // files that follow.
  if (g.snow_first.size() != npts) {
    g.snow_first.assign(npts, 0.0);
    g.snow_base.assign(npts, 0.0);
  }
  window_cycle(
      g, b.time.size(),
      [&](std::size_t k) {
        const double t = b.time[k];
        if (t < 100.0) return std::nan("");
        // The hours may count from either of two origins, told apart by size: 17067072 and 1297320
        // both come out as Julian date 2432551.5. The NaN above makes window_cycle skip the
        // record.
        return t >= 4000000.0 ? t / 24.0 + 1721423.5 : t / 24.0 + 2378496.5;
      },
      [&](std::size_t k) {
        const float* v = b.data.data() + k * npts;
        // window_cycle raises the accepted count before it calls this, so 1 marks the very first
        // record taken. It is stored whole, ahead of the tests below, as the yardstick for later
        // jumps.
        if (g.win.accepted == 1 && !g.snow_started) {
          for (std::size_t p = 0; p < npts; ++p) g.snow_first[p] = 32765.0 + v[p];
          g.snow_started = true;
        }
        for (int j = 1; j <= g.grid.nrow; ++j) {
          const double lat = g.grid.lat[static_cast<std::size_t>(j - 1)];
          for (int i = 1; i <= g.grid.nlon; ++i) {
            if (g.excluded(g.grid.spacing * (i - 1), lat)) continue;
            const std::size_t p = g.grid.at(j, i);
            if (std::fabs(v[p]) > 32765.0f) continue;
            if (g.ocean[p] <= 0) continue;
            const double w = field_value(g, name, k, p, 32765.0 + v[p]);
            const double d = std::fabs(w - g.snow_first[p]);
            // A departure from the first record strictly between 10000 and 30000 leaves the point
            // out of this record; one of exactly 10000 still counts.
            if (d > 10000.0 && d < 30000.0) continue;
            if (d >= 30000.0) g.snow_base[p] = w;
            g.win.sum[p] += w - g.snow_base[p] - (grid_out ? 0.0 : reference(g, 0, p));
          }
        }
      });
}

void rd_vora_ocean(Galdrin& g) {
  const std::string name(klib::trim_right(g.current));
  const int n = static_cast<int>(name.size());
  int h1 = 0, h2 = 0;
  // Eleven characters, two five-digit hours with one character between them, end eight characters
  // before the end of the name.
  const std::string field = chars(name, n - 18, n - 8);
  if (field.empty() || !klib::read_rec(field, "(i5,1x,i5)", {klib::In(h1), klib::In(h2)}).ok())
    klib::stop(" galdrin: cannot read the hours of the file span from the file name " + name);
  klib::write_free(std::cout, {" process subfile: ", name, h1, h2});
  // Six-hourly records: hours 0 to 23 give 24 / 6 = 4. A span too short for one record gives 0,
  // which readnetcdf takes as a request for every record.
  const long nrec = (h2 - h1 + 1) / 6;
  klib::check_capacity(nrec, max_vora_records, "time records of " + name, "records");
  NcBlock b;
  if (!read_field(g, name, "OBP", nrec, max_vora_records, b)) return;
  const std::size_t npts = static_cast<std::size_t>(g.grid.npts);
  // The last term sets each record a quarter of a day, six hours, before the time given in the
  // file.
  auto jd_of = [&](std::size_t k) { return b.time[k] / 24.0 + 2440586.5 - 0.25; };
  window_cycle(g, b.time.size(), jd_of, [&](std::size_t k) {
    const float* v = b.data.data() + k * npts;
    for (std::size_t p = 0; p < npts; ++p) {
      if (v[p] <= -10.0f) continue;
      g.win.sum[p] += field_value(g, name, k, p, v[p]) - reference(g, 0, p);
    }
  });
  // Has to follow the window cycle, which compares against the previous file's value. It takes the
  // file's last time even when that record lay outside the dates asked for.
  if (!b.time.empty()) g.last_ocean_jd = jd_of(b.time.size() - 1);
}

namespace {

// The TERLA readers: twelve monthly grids of one year, 150 rows of 360 values
// (times the layers of style 12), one value a line.
void terla(Galdrin& g, int layers) {
  const std::string name(klib::trim_right(g.current));
  const int n = static_cast<int>(name.size());
  const int year = name_number(name, n - 3, n, "(i4)", "year");
  if (g.opt.style == 12)
    klib::write_free(std::cout, {"subfil: ", name, layers});
  else
    klib::write_free(std::cout, {"subfil: ", name});
  std::ifstream is;
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) klib::stop(" galdrin: cannot open " + name + ": " + fault);
  klib::RecordReader rr(is, name);
  constexpr int per_layer = 150 * 360;
  std::string line;
  auto next_value = [&](double& v) {
    if (!rr.getline(line)) klib::input_error(rr, "", "unexpected end of file");
    const klib::ReadResult r = klib::read_free(line, {klib::In(v)});
    if (!r.ok()) klib::input_error(rr, r);
  };
  for (int m = 1; m <= 12; ++m) {
    const std::array<int, 5> label = {year, m, 15, 0, 0};
    const double jd = klib::ymdhms_to_jd(label, 0.0);
    // Each month is judged by its 15th at 0 h, the date it is also labelled with.
    const bool used = !(jd < g.start_jd - 1e-6 || jd > g.end_jd);
    if (used) {
      std::fill(g.win.sum.begin(), g.win.sum.end(), 0.0);
      ++g.months;
    }
    for (int l = 0; l < layers; ++l) {
      for (int k = 0; k < per_layer; ++k) {
        double v = 0.0;
        // The months follow one another in the file without markers, so the lines of an unused
        // month must still be read past to reach the next. Their values are not parsed, but a
        // missing line stops the run.
        if (!used) {
          if (!rr.getline(line)) klib::input_error(rr, "", "unexpected end of file");
          continue;
        }
        next_value(v);
        if (std::fabs(v) > 1e10) continue;
        const int f = k / 360, c = k % 360;
        // Turns the file's order into that of the grid. Longitudes start half way round: c = 0
        // goes to column 180, c = 180 to 360 and c = 181 to 1. Rows run from the south: f = 0 is
        // latitude -59 in row 151, f = 149 is latitude 90 in row 2.
        int col = c + 180;
        if (col > 360) col -= 360;
        if (g.excluded(col, f - 59)) continue;
        const std::size_t p = g.grid.at(151 - f, col);
        // The layers add up to one column, so the reference is taken off once, with the first
        // layer, and not again for each.
        g.win.sum[p] += (v - (l == 0 ? reference(g, 0, p) : 0.0)) * g.grid.unit;
      }
    }
    if (!used) continue;
    g.win.label = label;
    snow_coef(g, 2);
    csoutput(g, label, 1);
  }
}

}  // namespace

void terla_snow(Galdrin& g) { terla(g, 1); }
void terla_soil(Galdrin& g) { terla(g, g.opt.layers); }
void terla_canopy(Galdrin& g) { terla(g, 1); }

void rd_glacier(Galdrin& g) {
  const std::string name(klib::trim_right(g.current));
  klib::write_free(std::cout, {" process subfile: ", name});
  // Unlike the gridded readers, each glacier file starts afresh: the first accepted record below
  // must again count as 1 for the running mass.
  g.win.nrec = 0;
  g.win.accepted = 0;
  std::ifstream is;
  if (!klib::open_input(is, name).empty()) {
    klib::write_free(std::cout, {name});
    klib::stop("Can not open sub-file");
  }
  klib::RecordReader rr(is, name);
  int nloc = 0, kind = 0;
  double factor = 0.0;
  klib::ReadResult r = rr.read_free({klib::In(nloc), klib::In(kind), klib::In(factor)});
  if (!r.ok()) klib::input_error(rr, r);
  klib::checked_value(factor, klib::Quantity::load, rr, "the unit factor");
  klib::check_capacity(nloc, max_glacier_locations, "glacier locations of " + name, "locations");
  Glacier gl;
  const int n = g.band.n;
  const std::size_t per = triangle_size(n);
  gl.lat.resize(static_cast<std::size_t>(std::max(nloc, 0)));
  gl.lon.resize(gl.lat.size());
  gl.mass.assign(gl.lat.size(), 0.0);
  gl.plm.assign(per * gl.lat.size(), 0.0);
  std::vector<double> p, dp;
  for (std::size_t k = 0; k < gl.lat.size(); ++k) {
    r = rr.read_free({klib::In(gl.lat[k]), klib::In(gl.lon[k])});
    if (!r.ok()) klib::input_error(rr, r);
    klib::checked_value(gl.lat[k], klib::Quantity::latitude, rr, "the latitude of a location");
    klib::checked_value(gl.lon[k], klib::Quantity::longitude, rr, "the longitude of a location");
    if (gl.lon[k] < 0.0) gl.lon[k] += 360.0;
  }
  for (std::size_t k = 0; k < gl.lat.size(); ++k) {
    // The locations stay fixed through the file, so their functions are worked out once, each
    // location filling its own stretch of per values. The argument is the cosine of the
    // colatitude: latitude 30 gives 0.5.
    plmbar(p, dp, std::cos((90.0 - gl.lat[k]) * deg), n, 2);
    std::copy(p.begin(), p.end(), gl.plm.begin() + static_cast<std::ptrdiff_t>(per * k));
  }
  // The records of the file: the decimal year, then one value per location.
  std::vector<double> times;
  std::vector<std::vector<double>> values;
  for (;;) {
    double t = 0.0;
    std::vector<double> v(gl.lat.size(), 0.0);
    std::vector<klib::In> items{klib::In(t)};
    if (!v.empty()) items.emplace_back(std::span<double>(v));
    r = rr.read_free(std::span<const klib::In>(items));
    if (r.eof()) break;
    if (!r.ok()) klib::input_error(rr, r);
    // A time of 1 or less closes the list just as the end of the file does. The test comes before
    // checked_year, so such a closing line is not judged as an epoch.
    if (t <= 1.0) break;
    klib::checked_year(t, rr, "the epoch");
    klib::checked_values(v, klib::Quantity::load, rr.name(), rr.line_number(), "a value of a location");
    klib::check_capacity(static_cast<long long>(times.size()) + 1, max_glacier_records, "glacier records of " + name,
                         "records");
    times.push_back(t);
    values.push_back(std::move(v));
  }
  double t_prev = 0.0;
  for (std::size_t rec = 0; rec < times.size(); ++rec) {
    const double t = times[rec];
    const int year = static_cast<int>(t);
    // The fraction is spread over 365 days in leap years too: 2004.5 gives day of year 1 + 182.5 =
    // 183.5.
    const double doy = 1.0 + 365.0 * (t - year);
    int mon = 0;
    double dom = 0.0;
    klib::getcivil(year, doy, mon, dom);
    const int day = static_cast<int>(dom);
    const int hour = static_cast<int>((dom - day) * 24.0);
    const std::array<int, 5> date = {year, mon, day, hour, 0};
    const double jd = klib::ymdhms_to_jd(date, 0.0);
    if (jd < g.start_jd - 1e-6) continue;
    if (jd > g.end_jd) break;
    ++g.win.accepted;
    const std::vector<double>& v = values[rec];
    for (std::size_t k = 0; k < gl.mass.size(); ++k) {
      // From kind 2 on, a value is the mass itself. Below that it is a yearly rate added up over
      // time, the first accepted record counting in full: with factor 1, 10 at 2004.0 and 20 at
      // 2004.5 give 10, then 10 + 20 * 0.5 = 20.
      if (kind >= 2)
        gl.mass[k] = factor * v[k];
      else if (g.win.accepted == 1)
        gl.mass[k] += factor * v[k];
      else
        gl.mass[k] += factor * v[k] * (t - t_prev);
    }
    t_prev = t;
    if (g.opt.out_type != 3) {
      g.win.label = date;
      g.win.nrec = 1;
      glacier_coef(g, gl);
      csoutput(g, date, 1);
    }
  }
}

}  // namespace galdrin
