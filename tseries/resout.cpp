/*
 * Writes one site's residuals or model terms to a stream as text tables, with any option lines and
 * a title ahead of the sample rows. The writers pass walk a residual series and a callback; walk
 * classifies each sample as data or fill, dates it and hands over a Sample. Its pos indexes the
 * value series, three numbers per sample, while its k indexes the raw epochs, weights and tags, so
 * the two must not be exchanged. Rows that show sigmas get them from the weights through sigmas_of
 * and then finish, or from fill_sigmas for a fill sample.
 */
#include "tseries/resout.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace tseries {

namespace {

const klib::Layout neu_title(
    "('*',3X,A4,4X,4(7X,A2),6X,A3,6X,A2,7X,A2,6X,A3,5X,A3,5X,A4,6X,A4,5X,A4)");
const klib::Layout xyz_title("('*',3X,A4,4X,3(8X,A2,1X),6X,3(4X,A2),3(4X,A3),5X,A4,6X,A4,5X,A4)");
// Thirteen items fill the row up to the latitude; the last A8 is used just when write_neu appends
// a tag.
const klib::Layout neu_row("(F14.8,4F9.2,F8.4,2F9.2,2F8.4,2X,A8,F10.4,F9.4,2X,A8)");
const klib::Layout xyz_row("(F14.8,3F9.3,3F9.3,3F8.4,2X,A8,F10.4,F9.4,2X,A8)");
const klib::Layout three_row("(1X,F14.8,3(1X,F10.3),1X,A8)");
const klib::Layout set_title2("('*',3X,A4,4X,6(8X,A1),5X,A4,6X,A4,5X,A4)");
const klib::Layout set_title3("('*',3X,A4,4X,9(8X,A1),5X,A4,6X,A4,5X,A4)");
// The 27X replaces three absent F9.2 fields (3 * 9 = 27), so the site columns of a one-set row
// stay under the six-letter title.
const klib::Layout set_row1("(F14.8,3F9.2,27X,2X,A8,F10.4,F9.4,2X,A8)");
const klib::Layout set_row2("(F14.8,6F9.2,2X,A8,F10.4,F9.4,2X,A8)");
const klib::Layout set_row3("(F14.8,9F9.2,2X,A8,F10.4,F9.4,2X,A8)");

// A value at or below this marks a fill sample, as the comparison in walk is strict.
constexpr double fill_test = -999.9;
constexpr double fill_sigma = 99.99;
constexpr int tag_type = 7;
constexpr int day_type = 11;
constexpr std::string_view blank_tag = "        ";  // tag of a fill row

// One sample of the walk: its epoch, whether it is a data sample, the data
// sample it belongs to (the last one before a fill sample) and its position.
struct Sample {
  double t = 0.0;
  bool data = false;
  int k = 0;             // data sample counted from 1 (0 before the first)
  std::size_t pos = 0;   // sample position from 0
};

// Walks the grid of `test` (a residual series deciding data and fill).
template <class F>
void walk(const Run& run, const std::vector<double>& test, F&& f) {
  const RawData& d = run.rawdata;
  const double delta = klib::at1(run.par_cst, 10);
  const std::size_t ns = test.size() / 3;
  Sample s;
  int g = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    s.pos = i;
    // The first of the three components alone decides. The bound on k keeps the epoch lookup
    // inside the raw data: once the raw samples are used up, later grid samples count as fill
    // whatever their value.
    s.data = test[3 * i] > fill_test && s.k < d.size();
    if (s.data) {
      ++s.k;
      g = 0;
      s.t = klib::at1(d.t, s.k);
    } else {
      ++g;
      // Fill epochs step on from the last data epoch: with delta 0.01 and data at 2001.50, two
      // fills get 2001.51 and 2001.52. A series that starts with fill needs at least one raw epoch
      // for front().
      s.t = (s.k > 0 ? klib::at1(d.t, s.k) : d.t.front()) + g * delta;
    }
    f(s);
  }
}

std::array<int, 15> bits_of(int word) {
  std::array<int, 15> b{};
  klib::debit(15, word, b);
  return b;
}

void write_items(std::ostream& out, const klib::Layout& l, const std::vector<klib::Item>& items) {
  klib::write_rec(out, l, std::span<const klib::Item>(items));
}

// The items come by value because the 15 bits of word are appended to them, one per I3 field of
// the layout.
void option_header(std::ostream& out, std::string_view layout, std::vector<klib::Item> items, int word) {
  for (int b : bits_of(word)) items.emplace_back(b);
  klib::write_rec(out, layout, std::span<const klib::Item>(items));
}

// Sigmas and correlations of a data sample (covariance of its weights).
struct Sigmas {
  // Both s and r stay zero until finish derives them from cov.
  std::array<double, 3> s{};
  std::array<double, 3> r{};   // 12, 13, 23
  std::array<double, 6> cov{};
};

// The weights are copied first, so run stays unchanged while cholsk works in place. Only cov is
// set here: finish must follow before s or r is printed. Weights that are not positive definite
// end the run with the site's name.
Sigmas sigmas_of(const Run& run, int site, const std::array<double, 6>& w) {
  Sigmas g;
  g.cov = w;
  std::array<double, 3> none{};
  int ierr = 0;
  klib::cholsk(g.cov, std::span<double>(none.data(), 0), 1, 3, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) {
    klib::stop(klib::format_free({" stop at site ", klib::at1(run.names, site)}));
  }
  return g;
}

Sigmas finish(Sigmas g) {
  auto c = [&](int i, int j) { return g.cov[klib::packed_index_sym(i, j)]; };
  // The sigmas must come first, since the correlations divide by them. Variances 4 and 9 with
  // covariance 3 give sigmas 2 and 3 and a correlation of 3 / (2 * 3) = 0.5.
  for (int i = 1; i <= 3; ++i) klib::at1(g.s, i) = std::sqrt(c(i, i));
  g.r = {c(1, 2) / (g.s[0] * g.s[1]), c(1, 3) / (g.s[0] * g.s[2]), c(2, 3) / (g.s[1] * g.s[2])};
  return g;
}

Sigmas fill_sigmas(const Run& run) {
  Sigmas g;
  // At out_level 2 the sigma of a fill row is printed as -99.99, otherwise as 99.99; the
  // correlations stay 0.
  const double v = run.opt.out_level == 2 ? -fill_sigma : fill_sigma;
  g.s = {v, v, v};
  return g;
}

double time_field(const Run& run, const Sample& s) {
  if (run.opt.data_type == day_type) {
    // Epoch 2000.5 prints as 0.5 * 366 = 183. A fill sample takes the epoch of the last data
    // sample here, not its own stepped one.
    const double t = s.k > 0 ? klib::at1(run.rawdata.t, s.k) : s.t;
    return (t - 2000.0) * 366.0;
  }
  return s.t;
}

// The north-east-up row of a sample with values v (east, north, up).
void write_neu(std::ostream& out, const Run& run, int site, const Sample& s, const double* v) {
  // A fill sample may carry k = 0, so the weights must be read on the data branch alone.
  const Sigmas g = s.data ? finish(sigmas_of(run, site, klib::at1(run.rawdata.w, s.k))) : fill_sigmas(run);
  // The item order follows neu_title: the horizontal values with their sigmas and correlation come
  // before up, so r[1] is east-up and r[2] north-up.
  std::vector<klib::Item> items{time_field(run, s), v[0], v[1], g.s[0], g.s[1], g.r[0], v[2], g.s[2], g.r[1],
                                g.r[2], klib::at1(run.names, site), klib::at1(run.apr.lon, site),
                                klib::at1(run.apr.lat, site)};
  if (run.opt.data_type == tag_type) {
    // The tag list may be shorter than the data; samples beyond its end get the blank tag.
    const bool tagged = s.data && s.k >= 1 && static_cast<std::size_t>(s.k) <= run.tags.size();
    items.emplace_back(tagged ? std::string_view(klib::at1(run.tags, s.k)) : std::string_view(blank_tag));
  }
  write_items(out, neu_row, items);
}

// The Cartesian row: the residual and its covariance rotated to X, Y, Z.
void write_xyz(std::ostream& out, const Run& run, int site, const Sample& s, const double* v) {
  const double lon = klib::at1(run.apr.lon, site), lat = klib::at1(run.apr.lat, site);
  // A fill sample keeps v unrotated, because a rotation would turn its marker values into
  // ordinary-looking numbers.
  std::array<double, 3> x{v[0], v[1], v[2]};
  Sigmas g = fill_sigmas(run);
  if (s.data) {
    const Sigmas enu = sigmas_of(run, site, klib::at1(run.rawdata.w, s.k));
    const double rlat = lat * run.cst.deg2rad, rlon = lon * run.cst.deg2rad;
    klib::sph_ca(rlat, rlon, v[0], v[1], v[2], x[0], x[1], x[2], 1);
    std::array<double, 9> jac{};
    // This call takes longitude before latitude, the reverse of sph_ca above.
    klib::getjac(rlon, rlat, 0.0, jac, 6);
    std::array<double, 3> work{};
    klib::atwa(3, 3, jac, enu.cov, g.cov, work, 1);
    // Sigmas and correlations have to be derived again from the rotated covariance; this also
    // replaces the fill values g started with.
    g = finish(g);
  }
  write_items(out, xyz_row, {time_field(run, s), x[0], x[1], x[2], g.s[0], g.s[1], g.s[2], g.r[0], g.r[1], g.r[2],
                             klib::at1(run.names, site), lon, lat});
}

void site_fields(std::vector<klib::Item>& items, const Run& run, int site) {
  items.emplace_back(klib::at1(run.names, site));
  items.emplace_back(klib::at1(run.apr.lon, site));
  items.emplace_back(klib::at1(run.apr.lat, site));
}

// The rows of the second files: D sets of east, north, up.
void write_sets(std::ostream& out, const Run& run, int site, double t, int d,
                const std::array<const std::vector<double>*, 3>& series, std::size_t pos, const std::string* tag) {
  std::vector<klib::Item> items{t};
  // A count of 0 still prints one set. The series array has three slots, so d must not exceed 3.
  const int sets = std::max(d, 1);
  for (int i = 0; i < sets; ++i) {
    for (std::size_t c = 0; c < 3; ++c) items.emplace_back((*series[static_cast<std::size_t>(i)])[3 * pos + c]);
  }
  site_fields(items, run, site);
  if (tag) items.emplace_back(*tag);
  write_items(out, sets == 1 ? set_row1 : sets == 2 ? set_row2 : set_row3, items);
}

void sets_title(std::ostream& out, int d) {
  std::vector<klib::Item> items{"time"};
  for (int i = 0; i < (d < 3 ? 2 : 3); ++i) {
    for (const char* c : {"E", "N", "U"}) items.emplace_back(c);
  }
  for (const char* c : {"site", "long", "lati"}) items.emplace_back(c);
  write_items(out, d < 3 ? set_title2 : set_title3, items);
}

void write_neu_title(std::ostream& out) {
  write_items(out, neu_title,
              {"time", "E ", "N ", "Se", "Sn", "Ren", "U ", "Su", "Reu", "Rnu", "site", "long", "lati"});
}

}  // namespace

void wrt_resi(const Run& run, int site, const Scatter& first, std::ostream& out) {
  const std::string& name = klib::at1(run.names, site);
  option_header(out, "('*',3X,A18,2X,A8,2X,'with option ',15(I3))", {"residuals for site", name},
                run.opt.res_option);
  const bool xyz = run.opt.res_switch == 2;
  if (xyz) {
    write_items(out, xyz_title,
                {"time", "X ", "Y ", "Z ", "Sx", "Sy", "Sz", "Rxy", "Rxz", "Ryz", "site", "long", "lati"});
  } else {
    write_neu_title(out);
  }
  const bool neu_rows = !xyz || run.opt.data_type == tag_type || run.opt.data_type == day_type;
  walk(run, first.res1, [&](const Sample& s) {
    // Walk still visits the skipped fill samples, which keeps pos and the fill count right.
    if (!s.data && run.opt.out_level != 2) return;
    const double* v = &first.res1[3 * s.pos];
    if (neu_rows) write_neu(out, run, site, s, v);
    else write_xyz(out, run, site, s, v);
  });
}

void wrt_spout(const Run& run, int site, const Scatter& first, std::ostream& out) {
  const std::string& name = klib::at1(run.names, site);
  option_header(out, "('*',3X,A30,2X,A8,2X,'with option ',15(I3))", {"specified term output for site", name},
                run.opt.term_option);
  write_neu_title(out);
  // 16384 is 2^14, the highest of 15 bits; it selects the short row, which prints north before
  // east and has no sigmas.
  const bool three = (run.opt.term_option & 16384) != 0;
  walk(run, first.res1, [&](const Sample& s) {
    // Data and fill are decided on res1 while the values come from term1, so term1 must be at
    // least as long. Fill samples are printed at any out_level.
    const double* v = &first.term1[3 * s.pos];
    if (three) write_items(out, three_row, {s.t, v[1], v[0], v[2], name});
    else write_neu(out, run, site, s, v);
  });
}

void wrt_resi2(const Run& run, int site, const Scatter& first, const Scatter* second, std::ostream& out) {
  const std::string& name = klib::at1(run.names, site);
  const int d = run.opt.n_res2;
  for (int i = 1; i <= d; ++i) {
    option_header(out, "(A1,I2,2X,A24,2X,A8,2X,15(I3))", {"*", i, "residual option for site", name},
                  klib::at1(run.opt.res2_option, i));
  }
  sets_title(out, d);
  const bool tagged = run.opt.data_type == tag_type;
  // Without a second residual set the block ends after its title, except for tagged data.
  if (d == 0 && !tagged) return;
  const Scatter& s2 = second ? *second : first;
  // A row with d sets takes the first d of these series. If second is null, first supplies the
  // later ones as well.
  const std::array<const std::vector<double>*, 3> series{&first.res2, &s2.res1, &s2.res2};
  const std::string blank(blank_tag);
  walk(run, first.res2, [&](const Sample& s) {
    if (!s.data && run.opt.out_level != 2) return;
    const double t = time_field(run, s);
    if (tagged) {
      const bool has = s.data && static_cast<std::size_t>(s.k) <= run.tags.size();
      // Tagged rows hold one set whatever d is.
      write_sets(out, run, site, t, 1, series, s.pos, has ? &klib::at1(run.tags, s.k) : &blank);
    } else {
      write_sets(out, run, site, t, d, series, s.pos, nullptr);
    }
  });
}

void wrt_spout2(const Run& run, int site, const Scatter& first, const Scatter* second, std::ostream& out) {
  const std::string& name = klib::at1(run.names, site);
  const int d = run.opt.n_mdl2;
  for (int i = 1; i <= d; ++i) {
    option_header(out, "(A1,I2,2X,A21,2X,A8,2X,15(I3))", {"*", i, "model option for site", name},
                  klib::at1(run.opt.mdl2_option, i));
  }
  sets_title(out, d);
  const Scatter& s2 = second ? *second : first;
  const std::array<const std::vector<double>*, 3> series{&first.term2, &s2.term1, &s2.term2};
  // The test of d must come first, because at1 counts from 1. The last option alone decides on the
  // short row.
  const bool three = d >= 1 && (klib::at1(run.opt.mdl2_option, d) & 16384) != 0;
  // The residuals decide data and fill, not the terms printed; the term series must cover the same
  // positions.
  walk(run, s2.res1, [&](const Sample& s) {
    if (three) {
      const double* v = &first.term2[3 * s.pos];
      write_items(out, three_row, {s.t, v[1], v[0], v[2], name});
    } else {
      write_sets(out, run, site, s.t, d, series, s.pos, nullptr);
    }
  });
}

}  // namespace tseries
