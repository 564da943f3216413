// Layouts of single values: one-component records merged into epochs (type
// 7), the simple value files (41, 42, 43) and the daily series of
// corrections alone (51).
#include <algorithm>
#include <cmath>
#include <iostream>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/correctn.hpp"
#include "tseries/data.hpp"
#include "tseries/reader_lines.hpp"
#include "tseries/readers.hpp"

namespace tseries {

namespace {

void widen_span(Run& run, double t) {
  double& first = klib::at1(run.par_cst, 9);
  double& last = klib::at1(run.par_cst, 8);
  first = std::min(first, t);
  last = std::max(last, t);
}

void store(Run& run, double t, double e, double n, double u, const std::array<double, 6>& w) {
  RawData& d = run.rawdata;
  klib::check_capacity(d.size() + 1LL, max_epochs, "rawdata", "epochs of one site");
  widen_span(run, t);
  d.t.push_back(t);
  d.e.push_back(e);
  d.n.push_back(n);
  d.u.push_back(u);
  d.w.push_back(w);
}

constexpr std::array<double, 6> unit_weight{1.0, 0.0, 1.0, 0.0, 0.0, 1.0};

// The sigma, value and epoch of a line of the types 42 and 43.
void simple_line(const Lines& src, const std::string& line, double& sigma, double& value, double& t) {
  const klib::ReadResult rr = klib::read_rec(line, "(59X,F7.4,8X,F9.4,10X,F10.4)",
                                             {klib::In(sigma), klib::In(value), klib::In(t)});
  if (!rr.ok()) src.error(rr);
}

// Inverts a diagonal covariance; stops the run when it cannot.
std::array<double, 6> inverted(std::array<double, 6> c) {
  int ierr = 0;
  klib::cholsk(c, {}, 1, 3, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite)
    klib::stop(" stop at read type 42 file");
  return c;
}

// Type 7: the records of one component, merged into the series at the epoch
// they share (within 0.0001 year) or inserted where they keep it sorted.
class Merge {
 public:
  Merge(Run& run, const std::string& name, std::ostream& log)
      : run_(run), code_(klib::pad(name, 4).substr(0, 4)), log_(log) {}

  std::optional<ObsRecord> operator()(const Lines& src, const std::string& line, const Acceptor& acc) {
    double t = 0.0, value = 0.0, sigma = 0.0;
    std::string scode, comp, tag;
    const klib::ReadResult rr = read_columns(
        line, columns(),
        {klib::In(t), klib::In(value), klib::In(sigma), klib::In(scode), klib::In(comp), klib::In(tag)});
    if (!rr.ok()) src.error(rr);
    if (klib::pad(scode, 4) != code_) return std::nullopt;
    value *= 10.0;
    sigma *= 10.0;
    const Thresholds& lim = run_.scode;
    if (!acc.in_window(t)) return std::nullopt;
    if (sigma > lim.weak[0]) return std::nullopt;
    if (acc.near_jump(t)) return std::nullopt;
    if (std::abs(value) > lim.bad[0]) return std::nullopt;
    // A zero sigma would give the component an infinite weight.
    if (sigma == 0.0) {
      klib::write_free(log_, {" zero sigma, record dropped:", t, klib::trim_right(comp), tag});
      return std::nullopt;
    }
    widen_span(run_, t);
    merge(t, comp == "LON" ? 1 : comp == "LAT" ? 2 : 3, value, sigma, tag);
    return std::nullopt;
  }

 private:
  void merge(double t, int c, double value, double sigma, const std::string& tag) {
    RawData& d = run_.rawdata;
    std::vector<std::string>& tags = run_.tags;
    int p = 1;
    const int count = d.size();
    bool found = false;
    if (count > 0) {
      int f = 0;
      p = mb_real(count, d.t, t, 0.0001, 1, f);
      found = f == 1;
    }
    if (!found) {
      klib::check_capacity(count + 1LL, max_epochs, "rawdata", "epochs of one site");
      const auto at = static_cast<std::ptrdiff_t>(p - 1);
      d.t.insert(d.t.begin() + at, t);
      d.e.insert(d.e.begin() + at, 0.0);
      d.n.insert(d.n.begin() + at, 0.0);
      d.u.insert(d.u.begin() + at, 0.0);
      d.w.insert(d.w.begin() + at, std::array<double, 6>{});
      tags.insert(tags.begin() + at, std::string());
    }
    klib::at1(d.t, p) = t;
    std::array<double, 6>& w = klib::at1(d.w, p);
    if (c == 1) {
      klib::at1(d.e, p) = value;
      w[0] = 1.0 / (sigma * sigma);
    } else if (c == 2) {
      klib::at1(d.n, p) = value;
      w[2] = 1.0 / (sigma * sigma);
      w[1] = 0.0;
    } else {
      klib::at1(d.u, p) = value;
      w[5] = 1.0 / (sigma * sigma);
      w[3] = w[4] = 0.0;
    }
    klib::at1(tags, p) = klib::pad(tag, 8);
  }

  // Column 58, after the sigma, is blank.
  static const klib::Layout& columns() {
    static const klib::Layout l("(F9.4,2E24.15,2X,A4,2X,A3,2X,A7)", klib::SkippedColumns::blank_beside_numbers);
    return l;
  }
  Run& run_;
  std::string code_;
  std::ostream& log_;
};

// Removes the epochs that did not receive all three components, with their
// tags; returns how many.
int remove_incomplete(RawData& d, std::vector<std::string>& tags) {
  auto incomplete = [](const std::array<double, 6>& w) {
    return w[0] < 1e-8 || w[2] < 1e-8 || w[5] < 1e-8;
  };
  const int bad = static_cast<int>(std::ranges::count_if(d.w, incomplete));
  if (bad == 0) return 0;
  RawData kept;
  std::vector<std::string> kept_tags;
  for (int k = 1; k <= d.size(); ++k) {
    const auto& w = klib::at1(d.w, k);
    if (incomplete(w)) continue;
    kept.t.push_back(klib::at1(d.t, k));
    kept.e.push_back(klib::at1(d.e, k));
    kept.n.push_back(klib::at1(d.n, k));
    kept.u.push_back(klib::at1(d.u, k));
    kept.w.push_back(w);
    kept_tags.push_back(klib::at1(tags, k));
  }
  d = std::move(kept);
  tags = std::move(kept_tags);
  return bad;
}

}  // namespace

// Type 7: (F9.4,2E24.15,2X,A4,2X,A3,2X,A7) t, value and sigma (cm), site
// code, component ("LON" east, "LAT" north, any other up), tag. The closing
// checks count the epochs still incomplete; those of an accepted series are
// removed afterwards.
SeriesCount rd_dtype7(const SiteInput& in) {
  Run& run = in.run;
  run.tags.clear();
  Layout layout;
  layout.skip = skip_short;
  SeriesCount got = read_series(in, layout, Merge(run, klib::at1(run.names, in.site), in.log));
  if (got.status != 0) return got;
  const int bad = remove_incomplete(run.rawdata, run.tags);
  if (bad == 0) return got;
  klib::write_free(in.log, {"  ", bad, " bad records have been removed"});
  got.n = run.rawdata.size();
  return got;
}

// Type 41: free format t, E, N, U (mm), four words (a row of more stops the
// run), unit weights.
SeriesCount rd_dtype41(const SiteInput& in) {
  Layout layout;
  layout.skip = [](const Lines&, const std::string& line) {
    return klib::nblen(line) <= 6 || line[0] == '*';
  };
  return read_series(in, layout, [&run = in.run](const Lines& src, const std::string& line,
                                                 const Acceptor&) -> std::optional<ObsRecord> {
    klib::form_words(src.reader(), line, {4}, "a type 41 row");
    std::array<double, 4> v{};
    numbers(src, line, v);
    if (v[0] < run.scode.t_start || v[0] > run.scode.t_end) return std::nullopt;
    store(run, v[0], v[1], v[2], v[3], unit_weight);
    return std::nullopt;
  });
}

// Type 42: three-line groups east, north, up of (59X,F7.4,8X,F9.4,10X,F10.4)
// sigma, value (m), epoch; a short or comment line abandons the group in
// progress.
SeriesCount rd_dtype42(const SiteInput& in) {
  int j = 0;
  std::array<double, 3> value{};
  std::array<double, 6> cov{};
  double t = 0.0;
  return read_series(in, Layout{}, [&, &run = in.run](const Lines& src, const std::string& line,
                                                      const Acceptor&) -> std::optional<ObsRecord> {
    if (skipped(line)) {
      j = 0;
      return std::nullopt;
    }
    if (j == 0) cov = {};
    double sigma = 0.0, v = 0.0;
    simple_line(src, line, sigma, v, t);
    value[static_cast<std::size_t>(j)] = v;
    cov[static_cast<std::size_t>(j == 0 ? 0 : j == 1 ? 2 : 5)] = sigma * sigma * 1000000.0;
    if (++j < 3) return std::nullopt;
    j = 0;
    if (t < run.scode.t_start || t > run.scode.t_end) return std::nullopt;
    store(run, t, value[0] * 1000.0, value[1] * 1000.0, value[2] * 1000.0, inverted(cov));
    return std::nullopt;
  });
}

// Type 43: one line per epoch, (59X,F7.4,8X,F9.4,10X,F10.4) sigma, value,
// epoch; the value times 6.37 in every component.
SeriesCount rd_dtype43(const SiteInput& in) {
  Layout layout;
  layout.skip = skip_short;
  return read_series(in, layout, [&run = in.run](const Lines& src, const std::string& line,
                                                 const Acceptor&) -> std::optional<ObsRecord> {
    double sigma = 0.0, v = 0.0, t = 0.0;
    simple_line(src, line, sigma, v, t);
    if (t < run.scode.t_start || t > run.scode.t_end) return std::nullopt;
    const double var = sigma * sigma * 40.5769;
    const double val = v * 6.37;
    store(run, t, val, val, val, inverted({var, 0.0, var, 0.0, 0.0, var}));
    return std::nullopt;
  });
}

// Type 51: a daily series of the corrections alone over "t_interv"; the data
// unit is rewound and not read.
SeriesCount rd_dtype51(const SiteInput& in) {
  Run& run = in.run;
  const std::string& name = klib::at1(run.names, in.site);
  in.unit.clear();
  in.unit.seekg(0);
  Acceptor acc(run, in.site, 0, {}, in.log);
  const long days = std::lround((run.scode.t_end - run.scode.t_start) * 365.0);
  klib::check_capacity(days, max_epochs, "rawdata", "epochs of one site");
  for (long k = 1; k <= days; ++k) {
    const double t = run.scode.t_start + static_cast<double>(k - 1) / 365.0 + 0.5 / 365.0;
    double e = 0.0, nn = 0.0, u = 0.0;
    if (has_correction(run)) get_correctn(run, e, nn, u, t, name);
    store(run, t, e, nn, u, unit_weight);
  }
  return acc.finish(in.npar);
}

}  // namespace tseries
