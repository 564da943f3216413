// Position layouts of the time-series data file (types 4 and 15, 5 and 16, 6,
// 8, 10, 11): Cartesian X, Y, Z or longitude, latitude and height, turned
// into east, north and up about the site's reference position.
#include <cmath>
#include <iostream>

#include "lib/calendar.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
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

// Reads the numbers after the first word (the name) of a free-format record,
// which holds the name and those numbers: a record of more words stops the
// run (a number split by a blank).
void numbers_after_name(const Lines& src, const std::string& line, std::span<double> out, std::string_view what) {
  klib::form_words(src.reader(), line, {static_cast<int>(out.size()) + 1}, what);
  std::string word;
  int end = 0;
  klib::lift_arg1(line, word, 1, end);
  numbers(src, line.substr(static_cast<std::size_t>(std::max(end, 0))), out);
}

// The record of the date and time d (year, month, day, hour, minute) and
// seconds sec.
double epoch_of(const Lines& src, const std::string& line, const std::array<int, 5>& d, double sec) {
  if (d[1] < 1 || d[1] > 12) src.error(klib::trim_right(line), "month outside 1 to 12");
  double t = 0.0;
  klib::get_julday(d, sec, t, 3);
  return t;
}

// Type 11: three-line groups Z, Y, X of one epoch. A short or comment line
// abandons the group in progress; a line of another site takes its place in
// the group without counting, and a group with fewer than three counting
// lines is dropped.
class Groups {
 public:
  Groups(Reference& ref, const std::string& name, std::ostream& log)
      : ref_(ref), code_(klib::pad(name, 4).substr(0, 4)), log_(log) {}

  std::optional<ObsRecord> operator()(const Lines& src, const std::string& line, const Acceptor& acc) {
    if (klib::nblen(line) < 5 || line[0] == '*') {
      in_group_ = counting_ = 0;
      return std::nullopt;
    }
    ++in_group_;
    double sec = 0.0, value = 0.0, sigma = 0.0;
    std::string not_taken(16, ' '), field, letter, scode;
    const klib::ReadResult rr = read_columns(
        line, columns(),
        {klib::In(sec), klib::In(not_taken), klib::In(value), klib::In(sigma), klib::In(field), klib::In(letter),
         klib::In(scode)});
    if (!rr.ok()) src.error(rr);
    if (klib::pad(scode, 4) == code_) {
      const char want = letters[in_group_ - 1];
      if (klib::pad(letter, 1)[0] != want) {
        klib::write_free(log_, {src.counter(), in_group_, " ", letter, sec});
        klib::stop(std::string(1, want) + " component wrong");
      }
      ++counting_;
      val_[static_cast<std::size_t>(3 - in_group_)] = value;
      sig_[static_cast<std::size_t>(3 - in_group_)] = sigma;
    }
    if (in_group_ < 3) return std::nullopt;
    const bool complete = counting_ == 3;
    in_group_ = counting_ = 0;
    if (!complete) return std::nullopt;
    const double t = 2000.0 + sec * 3.162315320785266e-8;
    if (ref_.missing() && acc.count() == 0) ref_.from_xyz(val_[0], val_[1], val_[2]);
    ObsRecord r{t, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ref_.enu(val_[0], val_[1], val_[2], r.e, r.n, r.u);
    const std::array<double, 3> diag{sig_[0] * sig_[0] * 1e6, sig_[1] * sig_[1] * 1e6,
                                     sig_[2] * sig_[2] * 1e6};
    sigmas_of(ref_.local_cov(diag, 0), r);
    return r;
  }

 private:
  static constexpr const char* letters = "ZYX";
  // Columns 2, 48-49 and 63 are blank; columns 16-31 hold what the reader
  // does not take.
  static const klib::Layout& columns() {
    static const klib::Layout l("(2X,F13.4,A16,F16.6,2X,E13.3,2X,A3,1X,A1,3X,A4)",
                                klib::SkippedColumns::blank_beside_numbers);
    return l;
  }
  Reference& ref_;
  std::string code_;
  std::ostream& log_;
  int in_group_ = 0, counting_ = 0;
  std::array<double, 3> val_{}, sig_{};
};

}  // namespace

// Types 4 and 15: free format name, t, X, Y, Z, sX, sY, sZ, rXY, rXZ, rYZ (m).
// The weak test compares the sigmas as read, in metres; the record is turned
// into east, north, up after it. A very bad record is reported and kept.
SeriesCount rd_dtype4(const SiteInput& in) {
  const std::string& name = klib::at1(in.run.names, in.site);
  Reference ref(in.run, in.site, false);
  std::array<double, 10> v{};
  Layout layout;
  layout.width = 160;
  layout.skip = skip_short;
  layout.use_corr = true;
  layout.keep_very_bad = true;
  layout.after_weak = [&](ObsRecord& o, int kept) {
    const double x = v[1], y = v[2], z = v[3];
    const double sx = v[4] * 1000.0, sy = v[5] * 1000.0, sz = v[6] * 1000.0;
    if (ref.missing() && kept == 0) ref.from_xyz(x, y, z);
    ref.rotate();
    ref.enu(x, y, z, o.e, o.n, o.u);
    const std::array<double, 6> cxyz{sx * sx, sx * sy * v[7], sy * sy,
                                     sx * sz * v[8], sy * sz * v[9], sz * sz};
    o.cov = ref.local_cov(cxyz, 1);
    o.full_cov = true;
    sigmas_of(o.cov, o);
  };
  layout.very_bad = [&](std::ostream& log, const ObsRecord& r, long line, int kept) {
    very_bad_obs(log, r, line, kept);
    if (std::abs(ref.dx(v[1])) > 1e10) stop_at_site(name);
  };
  return read_series(in, layout, [&](const Lines& src, const std::string& line, const Acceptor&) {
    numbers_after_name(src, line, v, "a type 4 or 15 row");
    return std::optional<ObsRecord>({v[0], 0.0, 0.0, 0.0, v[4], v[5], v[6], 0.0, 0.0, 0.0});
  });
}

// Types 5 and 16: free format name, t, longitude, latitude (degrees),
// height (m), sE, sN, sU (m), rEN, rEU, rNU.
SeriesCount rd_dtype5(const SiteInput& in) {
  const double d2r = in.run.cst.deg2rad;
  Reference ref(in.run, in.site, false);
  Layout layout;
  layout.width = 160;
  layout.skip = skip_short;
  layout.use_corr = true;
  return read_series(in, layout, [&](const Lines& src, const std::string& line, const Acceptor& acc) {
    std::array<double, 10> v{};
    numbers_after_name(src, line, v, "a type 5 or 16 row");
    const double lon = v[1] * d2r, lat = v[2] * d2r, h = v[3];
    if (ref.missing() && acc.count() == 0) ref.from_geodetic(lon, lat, h);
    return std::optional<ObsRecord>({v[0],
                                     ref.r0() * (lon - ref.lon()) * std::cos(ref.lat()) * 1000.0,
                                     ref.r0() * (lat - ref.lat()) * 1000.0,
                                     (h - ref.h()) * 1000.0,
                                     v[4] * 1000.0, v[5] * 1000.0, v[6] * 1000.0, v[7], v[8], v[9]});
  });
}

// Type 6: (I4,4(1X,I2),1X,F2.0,3E18.10) date, time and X, Y, Z (m); unit
// sigmas. Columns 5, 8, 11, 14 and 17 are blank.
SeriesCount rd_dtype6(const SiteInput& in) {
  static const klib::Layout columns("(I4,4(1X,I2),1X,F2.0,3E18.10)", klib::SkippedColumns::blank_beside_numbers);
  Reference ref(in.run, in.site, false);
  Layout layout;
  layout.skip = skip_short;
  return read_series(in, layout, [&](const Lines& src, const std::string& line, const Acceptor& acc) {
    std::array<int, 5> d{};
    double sec = 0.0;
    std::array<double, 3> p{};
    const klib::ReadResult rr =
        read_columns(line, 73, columns, {klib::In(std::span<int>(d)), klib::In(sec), klib::In(std::span<double>(p))});
    if (!rr.ok()) src.error(rr);
    const double t = epoch_of(src, line, d, sec);
    if (ref.missing() && acc.count() == 0) ref.from_xyz(p[0], p[1], p[2]);
    ObsRecord r{t, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    ref.enu(p[0], p[1], p[2], r.e, r.n, r.u);
    return std::optional<ObsRecord>(r);
  });
}

// Type 8: (A4,1X,I4,5(1X,I2),3F14.4,3F7.4) code, date, time, X, Y, Z, sX, sY,
// sZ (m); only the lines of the site's code. Correlations are switched off
// for the rest of the run; a site whose covariance cannot be inverted is
// skipped. Columns 5, 10, 13, 16, 19 and 22 are blank.
SeriesCount rd_dtype8(const SiteInput& in) {
  static const klib::Layout columns("(A4,1X,I4,5(1X,I2),3F14.4,3F7.4)", klib::SkippedColumns::blank_beside_numbers);
  const std::string& name = klib::at1(in.run.names, in.site);
  in.run.opt.enu_corr = false;
  Reference ref(in.run, in.site, true);
  const std::string code = klib::pad(name, 4).substr(0, 4);
  Layout layout;
  layout.skip = skip_short;
  layout.skip_head = " type8 trouble at site ";
  layout.skip_tail = " Skip this site!";
  return read_series(in, layout, [&](const Lines& src, const std::string& line,
                                     const Acceptor& acc) -> std::optional<ObsRecord> {
    if (klib::upperc(klib::pad(line, 4), 4) != code) return std::nullopt;
    std::string c4;
    std::array<int, 6> d{};
    std::array<double, 6> p{};
    const klib::ReadResult rr =
        read_columns(line, 87, columns, {klib::In(c4), klib::In(std::span<int>(d)), klib::In(std::span<double>(p))});
    if (!rr.ok()) src.error(rr);
    const double t = epoch_of(src, line, {d[0], d[1], d[2], d[3], d[4]}, static_cast<double>(d[5]));
    return xyz_record(ref, acc, t, p);
  });
}

// Type 10: (F9.4,1X,I4,1X,I3,3F14.4,3F8.4) t, year, day, X, Y, Z, sX, sY, sZ
// (m). Correlations are switched off for the rest of the run; each record
// that passes the time tests writes the rotation; a site whose covariance
// cannot be inverted is skipped. Columns 10 and 15 are blank.
SeriesCount rd_dtype10(const SiteInput& in) {
  static const klib::Layout columns("(F9.4,1X,I4,1X,I3,3F14.4,3F8.4)", klib::SkippedColumns::blank_beside_numbers);
  in.run.opt.enu_corr = false;
  Reference ref(in.run, in.site, true);
  Layout layout;
  layout.skip = skip_short;
  layout.skip_head = " In rd_dtype10: trouble at site ";
  layout.skip_tail = " Ill-condition covariance matrix. Skip this site!";
  return read_series(in, layout, [&](const Lines& src, const std::string& line, const Acceptor& acc) {
    double t = 0.0;
    int year = 0, doy = 0;
    std::array<double, 6> p{};
    const klib::ReadResult rr =
        read_columns(line, 84, columns, {klib::In(t), klib::In(year), klib::In(doy), klib::In(std::span<double>(p))});
    if (!rr.ok()) src.error(rr);
    const ObsRecord r = xyz_record(ref, acc, t, p);
    if (acc.passes_time_tests(t)) {
      const auto& j = ref.rotation();
      klib::write_free(in.log, {"jacob:", j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], j[8]});
    }
    return std::optional<ObsRecord>(r);
  });
}

// Type 11: three-line groups Z, Y, X, each line
// (2X,F13.4,16X,F16.6,2X,E13.3,2X,A3,1X,A1,3X,A4): seconds since 2000,
// value and sigma (m), a field, component letter, site code. Columns 2,
// 48-49 and 63 are blank.
SeriesCount rd_dtype11(const SiteInput& in) {
  const std::string& name = klib::at1(in.run.names, in.site);
  Reference ref(in.run, in.site, true);
  return read_series(in, Layout{}, Groups(ref, name, in.log));
}

}  // namespace tseries
