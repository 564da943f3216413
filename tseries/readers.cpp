#include "tseries/readers.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/correctn.hpp"
#include "tseries/reader_lines.hpp"

namespace tseries {

namespace {

constexpr double jump_day_window = 0.00137;

}  // namespace

Acceptor::Acceptor(Run& run, int site, int njump, std::span<const ParEntry> par, std::ostream& log)
    : run_(run), site_(site), njump_(njump), par_(par), log_(log) {
  for (const Span& s : run.spans) {
    if (s.site == site || s.site == all_sites) spans_.push_back(s);
  }
  run_.rawdata.clear();
  klib::at1(run_.par_cst, 9) = 100000.0;
  klib::at1(run_.par_cst, 8) = 0.0;
}

bool Acceptor::in_window(double t) const {
  const Thresholds& s = run_.scode;
  if (t < s.t_start || t > s.t_end) return false;
  for (const Span& sp : spans_) {
    if (sp.start <= t && t <= sp.end) return false;
  }
  return true;
}

bool Acceptor::near_jump(double t) const {
  if (!run_.opt.jump_day || njump_ <= 0) return false;
  for (const ParEntry& p : par_) {
    if (p.code < 7 || p.code > 9) continue;
    if (std::abs(t - p.t1) <= jump_day_window || std::abs(t - p.t2) <= jump_day_window) return true;
  }
  return false;
}

bool Acceptor::passes_time_tests(double t) const { return in_window(t) && !near_jump(t); }

Acceptor::Outcome Acceptor::accept(ObsRecord r, bool use_corr, const std::function<void()>& very_bad) {
  return accept(r, use_corr, very_bad, AcceptHooks{});
}

Acceptor::Outcome Acceptor::accept(ObsRecord r, bool use_corr, const std::function<void()>& very_bad,
                                   const AcceptHooks& hooks) {
  const Thresholds& s = run_.scode;
  if (r.t < s.t_start || r.t > s.t_end) return Outcome::dropped;
  for (const Span& sp : spans_) {
    if (sp.start <= r.t && r.t <= sp.end) return Outcome::dropped;
  }
  if (r.se > s.weak[0] || r.sn > s.weak[1] || r.su > s.weak[2]) return Outcome::dropped;
  if (hooks.after_weak) hooks.after_weak(r);
  if (run_.opt.jump_day && njump_ > 0) {
    for (const ParEntry& p : par_) {
      if (p.code < 7 || p.code > 9) continue;
      if (std::abs(r.t - p.t1) <= jump_day_window || std::abs(r.t - p.t2) <= jump_day_window)
        return Outcome::dropped;
    }
  }
  if (use_corr && !run_.opt.enu_corr) {
    r.ren = r.reu = r.rnu = 0.0;
    r.cov[1] = r.cov[3] = r.cov[4] = 0.0;
  }
  if (std::abs(r.e) > s.bad[0] || std::abs(r.n) > s.bad[1] || std::abs(r.u) > s.bad[2]) {
    very_bad();
    if (!hooks.keep_very_bad) return Outcome::dropped;
  }
  RawData& d = run_.rawdata;
  klib::check_capacity(d.size() + 1LL, max_epochs, "rawdata", "epochs of one site");
  double& first = klib::at1(run_.par_cst, 9);
  double& last = klib::at1(run_.par_cst, 8);
  first = std::min(first, r.t);
  last = std::max(last, r.t);
  d.t.push_back(r.t);
  std::array<double, 6> w{r.se * r.se, r.se * r.sn * r.ren, r.sn * r.sn,
                          r.se * r.su * r.reu, r.sn * r.su * r.rnu, r.su * r.su};
  if (r.full_cov) w = r.cov;
  int ierr = 0;
  klib::cholsk(w, {}, 1, 3, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) return Outcome::cov_failed;
  if (has_correction(run_)) get_correctn(run_, r.e, r.n, r.u, r.t, klib::at1(run_.names, site_));
  d.e.push_back(r.e);
  d.n.push_back(r.n);
  d.u.push_back(r.u);
  d.w.push_back(w);
  return Outcome::kept;
}

int Acceptor::close(int npar) {
  const int n = count();
  const std::string& name = klib::at1(run_.names, site_);
  const double first = klib::at1(run_.par_cst, 9), last = klib::at1(run_.par_cst, 8);
  if (3 * n < npar) {
    klib::write_free(log_, {" Obs record", n, " is less than parameter number", npar,
                            " skip this site ", name});
    return 1;
  }
  if (last - first < run_.scode.cutoff) {
    klib::write_free(log_, {" The time series span", last - first, " < cutoff", run_.scode.cutoff,
                            " skip site ", name});
    return 2;
  }
  klib::at1(run_.par_cst, 7) = last - first + 0.00001;
  return 0;
}

// Type 1: the time-series rows of a mapping file.
void rd_dtype1(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line)) continue;
    std::array<double, 10> v{};
    numbers(src, line, v);
    ObsRecord r{v[0], v[1], v[2], v[6], v[3], v[4], v[7], v[5], v[8], v[9]};
    const auto out = acc.accept(r, true, [&] {
      klib::write_free(log, {" very bad obs: ", r.t, src.counter(), r.e, r.n, r.u});
    });
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

// Type 2: free-format rows t, N, E, U [, sN, sE, sU] in metres.
void rd_dtype2(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line) || line[0] == '#' || line.starts_with(" Site")) continue;
    const int nw = klib::count_arg(line);
    if (nw < 4) continue;
    ObsRecord r;
    if (nw >= 7) {
      std::array<double, 7> v{};
      numbers(src, line, v);
      r = {v[0], v[2] * 1000.0, v[1] * 1000.0, v[3] * 1000.0, v[5] * 1000.0, v[4] * 1000.0,
           v[6] * 1000.0, 0.0, 0.0, 0.0};
    } else {
      std::array<double, 4> v{};
      numbers(src, line, v);
      r = {v[0], v[2] * 1000.0, v[1] * 1000.0, v[3] * 1000.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    }
    const auto out = acc.accept(r, false, [&] {
      klib::write_free(log, {" very bad obs for: ", r.t, r.e, r.n, r.u});
    });
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

namespace {

// Layouts 9 and 12: one record per line (`parse` turns a line into a record);
// a site whose covariance cannot be inverted is skipped.
template <class Parse>
void read_rows_skipping(Run& run, std::istream& unit, int site, int npar, int& n, int& status,
                        int njump, std::span<const ParEntry> par, std::ostream& log,
                        bool use_corr, Parse parse) {
  const std::string& name = klib::at1(run.names, site);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line) || line[0] == '#') continue;
    const ObsRecord r = parse(src, line);
    const auto out = acc.accept(r, use_corr, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) {
      n = acc.count();
      skip_site(log, " type9 trouble at site ", name, n, r.t, " Skip this site!");
      status = 3;
      return;
    }
  }
  acc.finish(npar, n, status);
}

}  // namespace

// Type 9: (F9.4,1X,I4,1X,I3,6F8.4) t, year, day, N, E, U, sN, sE, sU in metres.
void rd_dtype9(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  read_rows_skipping(run, unit, site, npar, n, status, njump, par, log, false,
                     [](const Lines& src, const std::string& line) {
    double t = 0.0;
    int year = 0, doy = 0;
    std::array<double, 6> v{};
    const klib::ReadResult rr = klib::read_rec(
        line, "(F9.4,1X,I4,1X,I3,6F8.4)",
        {klib::In(t), klib::In(year), klib::In(doy), klib::In(std::span<double>(v))});
    if (!rr.ok()) src.error(rr);
    return ObsRecord{t, v[1] * 1000.0, v[0] * 1000.0, v[2] * 1000.0, v[4] * 1000.0,
                     v[3] * 1000.0, v[5] * 1000.0, 0.0, 0.0, 0.0};
  });
}

// Type 12: free-format rows t, E, N, U, sE, sN, sU, rEN, rEU, rNU in metres.
void rd_dtype12(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
                int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  read_rows_skipping(run, unit, site, npar, n, status, njump, par, log, true,
                     [](const Lines& src, const std::string& line) {
    std::array<double, 10> v{};
    numbers(src, line, v);
    return ObsRecord{v[0], v[1] * 1000.0, v[2] * 1000.0, v[3] * 1000.0, v[4] * 1000.0,
                     v[5] * 1000.0, v[6] * 1000.0, v[7], v[8], v[9]};
  });
}

// Type 13: as type 2 (7 or more words), or a date and E, N, U in millimetres.
void rd_dtype13(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
                int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (src.counter() == 1) continue;  // the first line of the site's data
    if (skipped(line) || line[0] == '#') continue;
    const int nw = klib::count_arg(line);
    if (nw < 4) continue;
    ObsRecord r;
    if (nw >= 7) {
      std::array<double, 7> v{};
      numbers(src, line, v);
      r = {v[0], v[2] * 1000.0, v[1] * 1000.0, v[3] * 1000.0, v[5] * 1000.0, v[4] * 1000.0,
           v[6] * 1000.0, 0.0, 0.0, 0.0};
    } else {
      std::string date;
      klib::lift_arg(line, date, 1);
      int y = 0, m = 0, d = 0;
      const klib::ReadResult rd =
          klib::read_rec(date, "(I4,1X,I2,1X,I2)", {klib::In(y), klib::In(m), klib::In(d)});
      if (!rd.ok()) src.error(rd);
      if (m < 1 || m > 12 || d < 1 || d > 31) src.error(date, "not a date year-month-day");
      double t = 0.0;
      klib::get_julday({y, m, d, 12, 0}, 0.0, t, 3);
      std::array<double, 3> v{};
      const std::size_t p = line.find(date) + date.size();
      numbers(src, line.substr(p), v);
      r = {t, v[0], v[1], v[2], 1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    }
    const auto out = acc.accept(r, true, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

// Type 14: local coordinates about the reference point of a relative apriori file.
void rd_dtype14(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
                int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  const double d2r = run.cst.deg2rad;
  const double rearth = 6378137.0;
  const double lat = klib::at1(run.apr.lat, site), lon = klib::at1(run.apr.lon, site);
  const double north0 = (lat - run.ref_sta.lat) * d2r * rearth;
  const double east0 = (lon - run.ref_sta.lon) * d2r * std::cos(run.ref_sta.lat * d2r) * rearth;
  const double up0 = klib::at1(run.apr.hgt, site);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 180);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line) || line[0] == '#' || klib::count_arg(line) < 6) continue;
    int year = 0;
    std::array<int, 4> mdhm{};
    double sec = 0.0, north = 0.0, sn = 0.0, east = 0.0, se = 0.0, hgt = 0.0, su = 0.0, day = 0.0;
    const klib::ReadResult rr = klib::read_rec(
        line, "(1X,I4,4I3,F8.3,F15.4,1X,F9.4,2(1X,F15.4,1X,F9.4),33X,F15.9)",
        {klib::In(year), klib::In(std::span<int>(mdhm)), klib::In(sec), klib::In(north),
         klib::In(sn), klib::In(east), klib::In(se), klib::In(hgt), klib::In(su), klib::In(day)});
    if (!rr.ok()) continue;
    const double t = year + day / (year % 4 == 0 ? 366.0 : 365.0);
    const int before = acc.count();
    ObsRecord r{t, (east - east0) * 1000.0, (north - north0) * 1000.0, (hgt - up0) * 1000.0,
                se * 1000.0, sn * 1000.0, su * 1000.0, 0.0, 0.0, 0.0};
    const auto out = acc.accept(r, true, [&] {
      klib::write_free(log, {" very bad obs: ", before, r.t, r.e, r.n, r.u});
    });
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

void rd_data(Run& run, std::istream& unit, int ncomp, int site, int npar, int& n, int& status,
             int njump, std::span<const ParEntry> par, std::ostream& log) {
  const int t = run.opt.data_type;
  Reader reader = nullptr;
  if (t <= 1) reader = rd_dtype1;
  else if (t == 2) reader = rd_dtype2;
  else if (t == 9) reader = rd_dtype9;
  else if (t == 12) reader = rd_dtype12;
  else if (t == 13) reader = rd_dtype13;
  else if (t == 14) reader = rd_dtype14;
  else if (t == 4 || t == 15) reader = rd_dtype4;
  else if (t == 5 || t == 16) reader = rd_dtype5;
  else if (t == 6) reader = rd_dtype6;
  else if (t == 7) reader = rd_dtype7;
  else if (t == 8) reader = rd_dtype8;
  else if (t == 10) reader = rd_dtype10;
  else if (t == 11) reader = rd_dtype11;
  using Simple = void (*)(Run&, std::istream&, int, int, int, int&, int&, std::ostream&);
  Simple simple = nullptr;
  if (t == 41) simple = rd_dtype41;
  else if (t == 42) simple = rd_dtype42;
  else if (t == 43) simple = rd_dtype43;
  else if (t == 51) simple = rd_dtype51;
  if (simple != nullptr) {
    simple(run, unit, ncomp, site, npar, n, status, log);
    return;
  }
  if (reader == nullptr) {
    klib::stop(klib::format_free({" pendra: data type", t, " is not read by this version"}));
  }
  reader(run, unit, ncomp, site, npar, n, status, njump, par, log);
}

}  // namespace tseries
