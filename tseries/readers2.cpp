// Position layouts of the time-series data file: Cartesian X, Y, Z or
// longitude, latitude and height, turned into east, north and up about the
// site's reference position.
#include <cmath>
#include <iostream>

#include "lib/calendar.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/upperc.hpp"
#include "tseries/reader_lines.hpp"
#include "tseries/readers.hpp"

namespace tseries {

namespace {

// The reference position of the site being read. A site whose apriori
// longitude and latitude are both 0 is "missing": its reference comes from
// its records until one is accepted, and is written back to the apriori table.
class Reference {
 public:
  Reference(Run& run, int site, bool rotation) : run_(run), site_(site), rotation_(rotation) {
    const double d2r = run.cst.deg2rad;
    lon_ = klib::at1(run.apr.lon, site) * d2r;
    lat_ = klib::at1(run.apr.lat, site) * d2r;
    h_ = klib::at1(run.apr.hgt, site);
    missing_ = klib::at1(run.apr.lon, site) == 0.0 && klib::at1(run.apr.lat, site) == 0.0;
    if (!missing_) {
      cartesian();
      if (rotation_) rotate();
    }
  }
  bool missing() const { return missing_; }

  // Cartesian layouts: the record's X, Y, Z become the reference.
  void from_xyz(double x, double y, double z) {
    x0_ = x;
    y0_ = y;
    z0_ = z;
    r0_ = std::sqrt(x * x + y * y + z * z);
    const Constants& c = run_.cst;
    double rnh = 0.0;
    klib::geoxyz(c.semi, c.finv, c.dx, c.dy, c.dz, lat_, lon_, h_, x, y, z, 2, rnh);
    write_back();
    if (rotation_) rotate();
  }
  // Layout 5: the record's longitude, latitude (radians) and height.
  void from_geodetic(double lon, double lat, double h) {
    lon_ = lon;
    lat_ = lat;
    h_ = h;
    write_back();
    cartesian();
  }

  // East, north, up (mm) of a Cartesian position (m).
  void enu(double x, double y, double z, double& e, double& n, double& u) const {
    klib::sph_ca(lat_, lon_, (x - x0_) * 1000.0, (y - y0_) * 1000.0, (z - z0_) * 1000.0, e, n, u, 2);
  }
  // C = R Cxyz R' (mm^2) of a packed (mode 1) or diagonal (mode 0) Cxyz.
  std::array<double, 6> local_cov(std::span<const double> cxyz, int mode) const {
    std::array<double, 6> c{};
    std::array<double, 3> work{};
    klib::atwa(3, 3, r_, cxyz, c, work, mode);
    return c;
  }
  double dx(double x) const { return (x - x0_) * 1000.0; }
  void rotate() { klib::getjac(lon_, lat_, h_, r_, 5); }
  const std::array<double, 9>& rotation() const { return r_; }

  double lon() const { return lon_; }
  double lat() const { return lat_; }
  double h() const { return h_; }
  double r0() const { return r0_; }

 private:
  void cartesian() {
    const Constants& c = run_.cst;
    double lat = lat_, lon = lon_, h = h_, rnh = 0.0;
    klib::geoxyz(c.semi, c.finv, c.dx, c.dy, c.dz, lat, lon, h, x0_, y0_, z0_, 1, rnh);
    r0_ = std::sqrt(x0_ * x0_ + y0_ * y0_ + z0_ * z0_);
  }
  void write_back() {
    const double r2d = run_.cst.rad2deg;
    klib::at1(run_.apr.lon, site_) = lon_ * r2d;
    klib::at1(run_.apr.lat, site_) = lat_ * r2d;
    klib::at1(run_.apr.hgt, site_) = h_;
  }

  Run& run_;
  int site_;
  bool rotation_;
  bool missing_ = false;
  double lon_ = 0.0, lat_ = 0.0, h_ = 0.0;
  double x0_ = 0.0, y0_ = 0.0, z0_ = 0.0, r0_ = 0.0;
  std::array<double, 9> r_{};
};

// Sigmas of the diagonal of a packed local covariance.
void sigmas_of(const std::array<double, 6>& c, ObsRecord& r) {
  r.se = std::sqrt(c[0]);
  r.sn = std::sqrt(c[2]);
  r.su = std::sqrt(c[5]);
}

// The record at `t` of X, Y, Z and their sigmas sX, sY, sZ (m) in `p`: east,
// north and up about the reference (taken from the first record while none is
// accepted and the site's is missing) with the sigmas of the rotated diagonal
// covariance.
ObsRecord xyz_record(Reference& ref, const Acceptor& acc, double t, const std::array<double, 6>& p) {
  if (ref.missing() && acc.count() == 0) ref.from_xyz(p[0], p[1], p[2]);
  ObsRecord r{t, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  ref.enu(p[0], p[1], p[2], r.e, r.n, r.u);
  const std::array<double, 3> diag{p[3] * p[3] * 1e6, p[4] * p[4] * 1e6, p[5] * p[5] * 1e6};
  sigmas_of(ref.local_cov(diag, 0), r);
  return r;
}

// Reads the numbers after the first word (the name) of a free-format record.
void numbers_after_name(const Lines& src, const std::string& line, std::span<double> out) {
  std::string word;
  int end = 0;
  klib::lift_arg1(line, word, 1, end);
  numbers(src, line.substr(static_cast<std::size_t>(std::max(end, 0))), out);
}

}  // namespace

// Types 4 and 15: free format name, t, X, Y, Z, sX, sY, sZ, rXY, rXZ, rYZ (m).
void rd_dtype4(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  Reference ref(run, site, false);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 160);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line)) continue;
    std::array<double, 10> v{};
    numbers_after_name(src, line, v);
    const double x = v[1], y = v[2], z = v[3], sx = v[4] * 1000.0, sy = v[5] * 1000.0,
                 sz = v[6] * 1000.0;
    // The weak test compares the sigmas as read, in metres.
    const ObsRecord r{v[0], 0.0, 0.0, 0.0, v[4], v[5], v[6], 0.0, 0.0, 0.0};
    ObsRecord conv = r;
    AcceptHooks hooks;
    hooks.keep_very_bad = true;
    hooks.after_weak = [&](ObsRecord& o) {
      if (ref.missing() && acc.count() == 0) ref.from_xyz(x, y, z);
      ref.rotate();
      ref.enu(x, y, z, o.e, o.n, o.u);
      const std::array<double, 6> cxyz{sx * sx, sx * sy * v[7], sy * sy,
                                       sx * sz * v[8], sy * sz * v[9], sz * sz};
      o.cov = ref.local_cov(cxyz, 1);
      o.full_cov = true;
      sigmas_of(o.cov, o);
      conv = o;
    };
    const auto out = acc.accept(r, true, [&] {
      klib::write_free(log, {" very bad obs: ", conv.t, conv.e, conv.n, conv.u});
      if (std::abs(ref.dx(x)) > 1e10) klib::stop(klib::format_free({" stop at site ", name}));
    }, hooks);
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

// Types 5 and 16: free format name, t, longitude, latitude (degrees),
// height (m), sE, sN, sU (m), rEN, rEU, rNU.
void rd_dtype5(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  const double d2r = run.cst.deg2rad;
  Reference ref(run, site, false);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 160);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line)) continue;
    std::array<double, 10> v{};
    numbers_after_name(src, line, v);
    const double lon = v[1] * d2r, lat = v[2] * d2r, h = v[3];
    if (ref.missing() && acc.count() == 0) ref.from_geodetic(lon, lat, h);
    const ObsRecord r{v[0],
                      ref.r0() * (lon - ref.lon()) * std::cos(ref.lat()) * 1000.0,
                      ref.r0() * (lat - ref.lat()) * 1000.0,
                      (h - ref.h()) * 1000.0,
                      v[4] * 1000.0, v[5] * 1000.0, v[6] * 1000.0, v[7], v[8], v[9]};
    const auto out = acc.accept(r, true, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

// Type 6: (I4,4(1X,I2),1X,F2.0,3E18.10) date, time and X, Y, Z (m); unit
// sigmas.
void rd_dtype6(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  Reference ref(run, site, false);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line)) continue;
    std::array<int, 5> d{};
    double sec = 0.0;
    std::array<double, 3> p{};
    const klib::ReadResult rr = klib::read_rec(
        line, "(I4,4(1X,I2),1X,F2.0,3E18.10)",
        {klib::In(std::span<int>(d)), klib::In(sec), klib::In(std::span<double>(p))});
    if (!rr.ok()) src.error(rr);
    if (d[1] < 1 || d[1] > 12) src.error(klib::trim_right(line), "month outside 1 to 12");
    double t = 0.0;
    klib::get_julday(d, sec, t, 3);
    if (ref.missing() && acc.count() == 0) ref.from_xyz(p[0], p[1], p[2]);
    ObsRecord r{t, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    ref.enu(p[0], p[1], p[2], r.e, r.n, r.u);
    const auto out = acc.accept(r, false, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

// Type 8: (A4,1X,I4,5(1X,I2),3F14.4,3F7.4) code, date, time, X, Y, Z, sX, sY,
// sZ (m); only the lines of the site's code.
void rd_dtype8(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
               int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  run.opt.enu_corr = false;
  Reference ref(run, site, true);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  const std::string code = klib::pad(name, 4).substr(0, 4);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line)) continue;
    if (klib::upperc(klib::pad(line, 4), 4) != code) continue;
    std::string c4;
    std::array<int, 6> d{};
    std::array<double, 6> p{};
    const klib::ReadResult rr = klib::read_rec(
        line, "(A4,1X,I4,5(1X,I2),3F14.4,3F7.4)",
        {klib::In(c4), klib::In(std::span<int>(d)), klib::In(std::span<double>(p))});
    if (!rr.ok()) src.error(rr);
    if (d[1] < 1 || d[1] > 12) src.error(klib::trim_right(line), "month outside 1 to 12");
    double t = 0.0;
    klib::get_julday({d[0], d[1], d[2], d[3], d[4]}, static_cast<double>(d[5]), t, 3);
    ObsRecord r = xyz_record(ref, acc, t, p);
    const auto out = acc.accept(r, false, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) {
      n = acc.count();
      skip_site(log, " type8 trouble at site ", name, n, t, " Skip this site!");
      status = 3;
      return;
    }
  }
  acc.finish(npar, n, status);
}

// Type 10: (F9.4,1X,I4,1X,I3,3F14.4,3F8.4) t, year, day, X, Y, Z, sX, sY, sZ (m).
void rd_dtype10(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
                int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  run.opt.enu_corr = false;
  Reference ref(run, site, true);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  std::string line;
  status = 0;
  while (src.next(line)) {
    if (skipped(line)) continue;
    double t = 0.0;
    int year = 0, doy = 0;
    std::array<double, 6> p{};
    const klib::ReadResult rr =
        klib::read_rec(line, "(F9.4,1X,I4,1X,I3,3F14.4,3F8.4)",
                       {klib::In(t), klib::In(year), klib::In(doy), klib::In(std::span<double>(p))});
    if (!rr.ok()) src.error(rr);
    ObsRecord r = xyz_record(ref, acc, t, p);
    if (acc.passes_time_tests(t)) {
      const auto& j = ref.rotation();
      klib::write_free(log, {"jacob:", j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], j[8]});
    }
    const auto out = acc.accept(r, false, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) {
      n = acc.count();
      skip_site(log, " In rd_dtype10: trouble at site ", name, n, t,
                " Ill-condition covariance matrix. Skip this site!");
      status = 3;
      return;
    }
  }
  acc.finish(npar, n, status);
}

// Type 11: three-line groups Z, Y, X, each line
// (2X,F13.4,16X,F16.6,2X,E13.3,2X,A3,1X,A1,3X,A4): seconds since 2000,
// value and sigma (m), a field, component letter, site code.
void rd_dtype11(Run& run, std::istream& unit, int /*ncomp*/, int site, int npar, int& n,
                int& status, int njump, std::span<const ParEntry> par, std::ostream& log) {
  const std::string& name = klib::at1(run.names, site);
  Reference ref(run, site, true);
  Acceptor acc(run, site, njump, par, log);
  Lines src(unit, name, 120);
  const std::string code = klib::pad(name, 4).substr(0, 4);
  static constexpr const char* letters = "ZYX";
  std::string line;
  status = 0;
  int in_group = 0, counting = 0;
  std::array<double, 3> val{}, sig{};
  double seconds = 0.0;
  while (src.next(line)) {
    if (klib::nblen(line) < 5 || line[0] == '*') {
      in_group = counting = 0;
      continue;
    }
    ++in_group;
    double sec = 0.0, value = 0.0, sigma = 0.0;
    std::string field, letter, scode;
    const klib::ReadResult rr = klib::read_rec(
        line, "(2X,F13.4,16X,F16.6,2X,E13.3,2X,A3,1X,A1,3X,A4)",
        {klib::In(sec), klib::In(value), klib::In(sigma), klib::In(field), klib::In(letter),
         klib::In(scode)});
    if (!rr.ok()) src.error(rr);
    if (klib::pad(scode, 4) == code) {
      const char want = letters[in_group - 1];
      if (klib::pad(letter, 1)[0] != want) {
        klib::write_free(log, {src.counter(), in_group, " ", letter, sec});
        klib::stop(std::string(1, want) + " component wrong");
      }
      ++counting;
      val[static_cast<std::size_t>(3 - in_group)] = value;
      sig[static_cast<std::size_t>(3 - in_group)] = sigma;
    }
    seconds = sec;
    if (in_group < 3) continue;
    const bool complete = counting == 3;
    in_group = counting = 0;
    if (!complete) continue;
    const double t = 2000.0 + seconds * 3.162315320785266e-8;
    if (ref.missing() && acc.count() == 0) ref.from_xyz(val[0], val[1], val[2]);
    ObsRecord r{t, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ref.enu(val[0], val[1], val[2], r.e, r.n, r.u);
    const std::array<double, 3> diag{sig[0] * sig[0] * 1e6, sig[1] * sig[1] * 1e6,
                                     sig[2] * sig[2] * 1e6};
    sigmas_of(ref.local_cov(diag, 0), r);
    const auto out = acc.accept(r, false, very_bad_message(log, r));
    if (out == Acceptor::Outcome::cov_failed) stop_at_site(name);
  }
  acc.finish(npar, n, status);
}

}  // namespace tseries
