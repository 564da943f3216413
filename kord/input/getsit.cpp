#include "kord/input/getsit.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "kord/input/words.hpp"
#include "lib/datum.hpp"
#include "lib/enu.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

constexpr std::size_t net_line_width = 128;
constexpr int version_lines = 10;

// Record layouts of the net file.
constexpr const char* layout_v1 =
    "(1X,A8,14X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3,3F8.4)";
constexpr const char* layout_v2 =
    "(1X,A8,12X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F9.3,3F8.4)";
constexpr const char* layout_v3 =
    "(1X,A8,12X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,2F10.4)";
constexpr const char* layout_dec = "(1X,A8,5X,2F14.8,F13.4,3F9.5,F9.3,3F8.4)";

// One net-file record as read.
struct NetRecord {
  std::string name;
  std::string ns, ew;          // hemisphere letters
  int lat_d = 0, lat_m = 0, lon_d = 0, lon_m = 0;
  double lat_s = 0.0, lon_s = 0.0;
  std::array<double, 3> pos{};  // height or radius (versioned layouts), or three coordinates
  std::array<double, 3> vel{};
  double epoch = 0.0;
  std::array<double, 3> extra{};  // sigmas or validity interval: not used
};

bool read_record(std::string_view line, int comode, int version, NetRecord& r) {
  r.name = std::string(8, ' ');
  r.ns = std::string(1, ' ');
  r.ew = std::string(1, ' ');
  if (comode == 1 || comode == 2) {
    const char* layout = version <= 1 ? layout_v1 : version == 2 ? layout_v2 : layout_v3;
    if (version == 3) {
      return klib::read_rec(line, layout,
                            {klib::In(r.name), klib::In(r.ns), klib::In(r.lat_d), klib::In(r.lat_m),
                             klib::In(r.lat_s), klib::In(r.ew), klib::In(r.lon_d), klib::In(r.lon_m),
                             klib::In(r.lon_s), klib::In(r.pos[0]), klib::In(std::span<double>(r.vel)),
                             klib::In(r.epoch), klib::In(r.extra[0]), klib::In(r.extra[1])})
          .ok();
    }
    return klib::read_rec(line, layout,
                          {klib::In(r.name), klib::In(r.ns), klib::In(r.lat_d), klib::In(r.lat_m),
                           klib::In(r.lat_s), klib::In(r.ew), klib::In(r.lon_d), klib::In(r.lon_m),
                           klib::In(r.lon_s), klib::In(r.pos[0]), klib::In(std::span<double>(r.vel)),
                           klib::In(r.epoch), klib::In(std::span<double>(r.extra))})
        .ok();
  }
  return klib::read_rec(line, layout_dec,
                        {klib::In(r.name), klib::In(std::span<double>(r.pos)),
                         klib::In(std::span<double>(r.vel)), klib::In(r.epoch),
                         klib::In(std::span<double>(r.extra))})
      .ok();
}

// Records the record pass skipped as unreadable. They are passed over (a
// net file may carry records kord cannot use), but when a listed site is then
// missing they are the likely cause, and each is shown with its place.
class SkippedRecords {
 public:
  void note(long line, std::string_view text, std::string_view reason) {
    if (kept_.size() < shown) kept_.push_back({line, klib::visible(text), std::string(reason)});
    ++count_;
  }
  void print(std::ostream& os, const std::string& file) const {
    for (const Skipped& s : kept_) os << klib::input_error_text(file, s.line, s.text, s.reason) << '\n';
    if (count_ > kept_.size())
      klib::write_free(os, {" and further records that cannot be read:", static_cast<int>(count_ - kept_.size())});
  }

 private:
  static constexpr std::size_t shown = 10;
  struct Skipped {
    long line;
    std::string text, reason;
  };
  std::vector<Skipped> kept_;
  std::size_t count_ = 0;
};

}  // namespace

SiteTables site_tables(Run& run) {
  return SiteTables{run.glbp, run.scode, run.sited, run.coord, run.pjac, run.r_t, run.clibrary, run.gtable};
}

int getsit(const SiteTables& st, std::istream& in_list, const std::string& list_name, std::istream& net,
           const std::string& net_name) {
  klib::RecordReader rr(in_list, list_name);
  int n = read_count(rr);
  if (n > max_sites) table_full("scode", max_sites, "site names (sites of the input list)");
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) {
    std::string name(8, ' ');
    const klib::ReadResult r = rr.read("(a8)", {klib::In(name)});
    if (!r.ok()) input_error(rr, r);
    klib::at1(st.scode.name, i + 1) = klib::pad(name, 8);
  }
  st.glbp.w[0] = n;
  getpri(st, net, net_name);
  return read_count(rr);
}

int net_version(const std::vector<std::string>& first_lines, const std::string& net_name) {
  int version = 1;
  for (std::size_t i = 0; i < first_lines.size(); ++i) {
    const std::string& line = first_lines[i];
    if (line.find("Format") == std::string::npos) continue;
    const char c = line.size() >= 13 ? line[12] : ' ';
    if (c == ' ') {
      version = 0;
    } else if (c >= '0' && c <= '9') {
      version = c - '0';
    } else {
      // Nothing tells which layout such a file holds: refuse it.
      klib::input_error(net_name, static_cast<long>(i + 1), klib::trim_right(line),
                        "the version in column 13 of the Format line is not a digit");
    }
  }
  return version;
}

void getpri(const SiteTables& st, std::istream& net, const std::string& net_name) {
  const int n = st.glbp.nsite();
  std::vector<char> found(static_cast<std::size_t>(std::max(n, 0)), 0);
  int nfound = 0;
  const klib::Datum& dat = st.datum;
  st.clibrary.c[4] = dat.e2();
  const double d2r = st.clibrary.deg2rad();
  const double rtime = st.scode.rtime;
  const int comode = st.coord.comode;

  net.clear();
  net.seekg(0);
  klib::RecordReader rr(net, net_name);
  // Version scan. A file that ends within these lines is still record-read
  // below: its records are as good as those of a longer file.
  std::vector<std::string> head;
  std::string line;
  for (int i = 0; i < version_lines && rr.getline(line); ++i) head.push_back(line);
  const int version = net_version(head, net_name);
  if (version <= 1) klib::write_free(std::cout, {" Old apr file format is used ", version});
  rr.rewind();

  Sited& sd = st.sited;
  Coord& cd = st.coord;
  NetRecord rec;
  SkippedRecords skipped;
  for (int iline = 0; iline < max_netfile_lines && rr.getline(line); ++iline) {
    if (line.size() > net_line_width) line.resize(net_line_width);
    if (line.empty() || line[0] != ' ') continue;
    const int len = klib::nblen(line);
    if (len < 2) continue;
    if ((comode == 1 || comode == 2) && version >= 4) continue;
    rec = NetRecord{};
    const std::string_view text = std::string_view(line).substr(0, static_cast<std::size_t>(len));
    if (text.find('\0') != std::string_view::npos) {
      skipped.note(rr.line_number(), text, "a record that holds a NUL byte");
      continue;
    }
    if (!read_record(text, comode, version, rec)) {
      skipped.note(rr.line_number(), text, "a record that cannot be read");
      continue;
    }
    // Exact 8-character comparison; the last listed entry with the name wins.
    int site = 0;
    for (int i = n; i >= 1; --i) {
      if (klib::at1(st.scode.name, i) == rec.name) {
        site = i;
        break;
      }
    }
    if (site == 0) continue;
    const std::size_t k = klib::pos1(site);
    if (found[k]) {
      klib::write_free(std::cout, {" Duplicated site name in apr file: ", rec.name});
    } else {
      found[k] = 1;
      ++nfound;
    }
    double t = rec.epoch;
    if (t < 1000.0 || t > 3000.0) t = rtime;
    st.r_t.epoch[k] = t;
    const double dt = rtime - t;

    auto carry = [&](double x, double y, double z, double vx, double vy, double vz) {
      sd.x[k] = x + vx * dt;
      sd.y[k] = y + vy * dt;
      sd.z[k] = z + vz * dt;
      sd.vx[k] = vx;
      sd.vy[k] = vy;
      sd.vz[k] = vz;
      double cx = sd.x[k], cy = sd.y[k], cz = sd.z[k], rnh = 0.0;
      klib::geoxyz(dat.semi, dat.finv, dat.dx, dat.dy, dat.dz, cd.lat[k], cd.lon[k], cd.h[k], cx,
                   cy, cz, 2, rnh);
    };
    auto local_velocity = [&]() {
      klib::sph_ca(cd.lat[k], cd.lon[k], sd.vx[k], sd.vy[k], sd.vz[k], cd.ve[k], cd.vn[k],
                   cd.vu[k], 2);
    };

    if (comode == 1 || comode == 2) {
      double lat = rec.lat_d + rec.lat_m / 60.0 + rec.lat_s / 3600.0;
      if (rec.ns == "S") lat = -lat;
      double lon = rec.lon_d + rec.lon_m / 60.0 + rec.lon_s / 3600.0;
      if (rec.ew == "W") lon = 360.0 - lon;
      lat *= d2r;
      lon *= d2r;
      double x = 0.0, y = 0.0, z = 0.0, vx = 0.0, vy = 0.0, vz = 0.0;
      if (comode == 1) {
        double r = rec.pos[0];
        klib::sphxyz(lat, lon, r, x, y, z, 1);
        klib::sph_ca(lat, lon, rec.vel[0], rec.vel[1], rec.vel[2], vx, vy, vz, 1);
        carry(x, y, z, vx, vy, vz);
        local_velocity();
      } else {
        double h = rec.pos[0], rnh = 0.0;
        klib::geoxyz(dat.semi, dat.finv, dat.dx, dat.dy, dat.dz, lat, lon, h, x, y, z, 1, rnh);
        std::array<double, 9> rot{};
        getjac(lon, lat, h, rot, 6);
        // Cartesian velocity = R' (east, north, up); R stored by columns.
        const auto& v = rec.vel;
        vx = rot[0] * v[0] + rot[1] * v[1] + rot[2] * v[2];
        vy = rot[3] * v[0] + rot[4] * v[1] + rot[5] * v[2];
        vz = rot[6] * v[0] + rot[7] * v[1] + rot[8] * v[2];
        carry(x, y, z, vx, vy, vz);
        cd.ve[k] = v[0];
        cd.vn[k] = v[1];
        cd.vu[k] = v[2];
      }
    } else if (comode == 3 || comode == 4) {
      carry(rec.pos[0], rec.pos[1], rec.pos[2], rec.vel[0], rec.vel[1], rec.vel[2]);
      local_velocity();
    } else {
      klib::write_free(std::cout, {"GETPRI: unknown comode = ", comode});
    }
    getjac(cd.lon[k], cd.lat[k], cd.h[k], st.pjac.r[k], 6);
  }

  if (nfound != n) {
    klib::write_free(std::cout, {"GETPRI: missing a station. nfnd, nsit = ", nfound, n});
    for (int i = 0; i < n; ++i)
      if (!found[static_cast<std::size_t>(i)])
        klib::write_free(std::cout, {" Missing site: ", klib::at1(st.scode.name, i + 1)});
    skipped.print(std::cout, net_name);
    klib::stop("in GETPRI 1");
  }
}

void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode,
            const klib::Datum* datum) {
  auto set = [&](int i, int j, double v) { klib::at1(jac, (j - 1) * 3 + i) = v; };
  const double sl = std::sin(a1), cl = std::cos(a1);
  const double sp = std::sin(a2), cp = std::cos(a2);
  switch (mode) {
    case 6:
    case 3:
    case 5: {
      // Mode 6: the east-north-up rotation itself; modes 3 and 5: its transpose.
      const klib::Enu r = klib::enu_rotation(a2, a1);
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          const double v = klib::at1(klib::at1(r, i), j);
          if (mode == 6) set(i, j, v);
          else set(j, i, v);
        }
      break;
    }
    case 1: {
      const double r = a3;
      set(1, 1, -sl / (r * cp)); set(2, 1, cl / (r * cp)); set(3, 1, 0.0);
      set(1, 2, -sp * cl / r); set(2, 2, -sp * sl / r); set(3, 2, cp / r);
      set(1, 3, cp * cl); set(2, 3, cp * sl); set(3, 3, sp);
      break;
    }
    case 2: {
      const double x = a1, y = a2, z = a3;
      const double rho = std::sqrt(x * x + y * y), r = std::sqrt(x * x + y * y + z * z);
      set(1, 1, -y); set(1, 2, x); set(1, 3, 0.0);
      set(2, 1, -x * z / rho); set(2, 2, -y * z / rho); set(2, 3, rho);
      set(3, 1, x / r); set(3, 2, y / r); set(3, 3, z / r);
      break;
    }
    case 4: {
      if (datum == nullptr) break;
      double x = a1, y = a2, z = a3, lat = 0.0, lon = 0.0, h = 0.0, big_l = 0.0;
      klib::geoxyz(datum->semi, datum->finv, datum->dx, datum->dy, datum->dz, lat, lon, h, x, y, z,
                   2, big_l);
      const double e2 = datum->e2();
      const double s = std::sin(lat), c = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
      const double d = (big_l - h) * e2 * s * c / (1.0 - e2 * s * s);
      set(1, 1, -so); set(1, 2, co); set(1, 3, 0.0);
      set(2, 1, d * c * co / big_l - s * co);
      set(2, 2, d * c * so / big_l - s * so);
      set(2, 3, ((1.0 - e2) * d * s) / big_l + c * (e2 * h / big_l + 1.0 - e2));
      set(3, 1, c * co); set(3, 2, c * so); set(3, 3, s);
      break;
    }
    default:
      break;
  }
}

}  // namespace kord
