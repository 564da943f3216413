#include "kord/input/getsit.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "kord/input/words.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/sublist.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace kord {

namespace {

constexpr int version_lines = 10;

// Records of sites that are not listed that the record pass could not read.
// They are passed over (a net file may carry records kord cannot use), but
// when a listed site is then missing they are the likely cause (a name one
// column off), and each is shown with its place.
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

// Without a coordinate mode every record is read as decimal Cartesian
// values, and the net file's usual records all fail: the fault is then the
// drive file's, not the net file's.
void no_coordinate_mode(const std::string& net_name) {
  klib::write_free(std::cout, {" the drive file sets no coordinate mode (keyword \"rtime\" with sphe, geod, geoc"
                               " or topo): the records of " + net_name + " are read as decimal Cartesian values"});
}

}  // namespace

SiteTables site_tables(Run& run) {
  return SiteTables{run.glbp, run.scode, run.sited, run.coord, run.pjac, run.r_t, run.clibrary, run.gtable};
}

int getsit(const SiteTables& st, std::istream& in_list, const std::string& list_name, std::istream& net,
           const std::string& net_name) {
  klib::RecordReader rr(in_list, list_name);
  // The names of columns 1-8: a site line without one (blank, a comment
  // word or a tab before it, the name a column late) stops the run naming
  // the list and the line, instead of a site missing from the net file.
  const klib::InputListHead head = klib::read_input_list_head(
      rr, max_sites, [](int) { table_full("scode", max_sites, "site names (sites of the input list)"); });
  const int n = static_cast<int>(head.sites.size());
  for (int i = 0; i < n; ++i) klib::at1(st.scode.name, i + 1) = head.sites[static_cast<std::size_t>(i)];
  st.glbp.w[0] = n;
  getpri(st, net, net_name);
  return head.nsub;
}

void getpri(const SiteTables& st, std::istream& net, const std::string& net_name) {
  const int n = st.glbp.nsite();
  std::vector<char> found(static_cast<std::size_t>(std::max(n, 0)), 0);
  // The line of each listed site's record, to name a record given again.
  std::vector<long> record_line(static_cast<std::size_t>(std::max(n, 0)), 0);
  int nfound = 0;
  const klib::Datum& dat = st.datum;
  st.clibrary.c[4] = dat.e2();
  const double d2r = st.clibrary.deg2rad();
  const double rtime = st.scode.rtime;
  const int comode = st.coord.comode;

  net.clear();
  net.seekg(0);
  klib::RecordReader rr(net, net_name);
  // Version scan: the last "Format" line of the first ten lines; none gives
  // version 1. A file that ends within these lines is still record-read
  // below: its records are as good as those of a longer file.
  const int version = klib::scan_net_version(rr, version_lines, klib::FormatLine::last, 1).version;
  if (version <= 1) klib::write_free(std::cout, {" Old apr file format is used ", version});

  Sited& sd = st.sited;
  Coord& cd = st.coord;
  const bool angles = comode == 1 || comode == 2;  // versioned layouts; otherwise decimal Cartesian
  klib::NetRecord rec;
  klib::NetCartesian cart;
  SkippedRecords skipped;
  std::string line;
  for (int iline = 0; iline < max_netfile_lines && rr.getline(line); ++iline) {
    if (line.size() > klib::net_line_width) line.resize(klib::net_line_width);
    if (!klib::is_net_record_line(line)) continue;
    if (angles && version >= 4) continue;
    const std::string_view text =
        std::string_view(line).substr(0, static_cast<std::size_t>(klib::nblen(line)));
    // Exact 8-character comparison of the name (columns 2-9); the last
    // listed entry with the name wins.
    const std::string name = klib::net_record_name(text);
    int site = 0;
    for (int i = n; i >= 1; --i) {
      if (klib::at1(st.scode.name, i) == name) {
        site = i;
        break;
      }
    }
    // A record of a listed site that does not read stops the run naming the
    // file, the line and why: passed over, its site would be missing, or
    // take another record of its name. Those of other sites are noted.
    const auto unread = [&](const klib::ReadResult& res, std::string_view noted) {
      if (site == 0) {
        skipped.note(rr.line_number(), text, noted);
        return;
      }
      if (comode < 1 || comode > 4) no_coordinate_mode(net_name);
      klib::input_error(rr.name(), rr.line_number(), res.field, res.reason);
    };
    if (text.find('\0') != std::string_view::npos) {
      klib::ReadResult nul;
      nul.status = klib::ReadResult::Status::error;
      nul.field = klib::visible(text);
      nul.reason = "a record that holds a NUL byte";
      unread(nul, nul.reason);
      continue;
    }
    const klib::ReadResult res = angles ? klib::read_net_record_result(text, version, rec, rr.name(), rr.line_number())
                                        : klib::read_net_cartesian_result(text, cart, rr.name(), rr.line_number());
    if (!res.ok()) {
      unread(res, "a record that cannot be read");
      continue;
    }
    if (site == 0) continue;
    if (angles) klib::check_net_record(rec, version, rr.name(), rr.line_number());
    else klib::check_net_cartesian(cart, rr.name(), rr.line_number());
    const std::size_t k = klib::pos1(site);
    if (found[k]) {
      // The file holds one record per site: a record given again (a line
      // doubled, or the site's record pasted twice with other values) takes
      // the place of the first, and both lines are named.
      klib::write_free(std::cout, {" Duplicated site name in apr file: ", name});
      std::cout << klib::repeated_record_text(rr.name(), rr.line_number(), name, record_line[k],
                                              "the later values are used")
                << '\n';
    } else {
      found[k] = 1;
      ++nfound;
      record_line[k] = rr.line_number();
    }
    const double t =
        klib::net_epoch(angles ? rec.epoch : cart.epoch, rtime, rr.name(), rr.line_number(), std::cout);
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
      double lat = klib::net_latitude(rec);
      double lon = klib::net_east_longitude(rec);
      lat *= d2r;
      lon *= d2r;
      double x = 0.0, y = 0.0, z = 0.0, vx = 0.0, vy = 0.0, vz = 0.0;
      if (comode == 1) {
        double r = rec.height;  // the geocentric radius in spherical coordinates
        klib::sphxyz(lat, lon, r, x, y, z, 1);
        klib::sph_ca(lat, lon, rec.vel[0], rec.vel[1], rec.vel[2], vx, vy, vz, 1);
        carry(x, y, z, vx, vy, vz);
        local_velocity();
      } else {
        double h = rec.height, rnh = 0.0;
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
      carry(cart.xyz[0], cart.xyz[1], cart.xyz[2], cart.vel[0], cart.vel[1], cart.vel[2]);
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
    // Without a coordinate mode every record is read as decimal Cartesian
    // values, and the net file's usual records all fail: the fault is then
    // the drive file's, not the net file's.
    if (comode < 1 || comode > 4) no_coordinate_mode(net_name);
    skipped.print(std::cout, net_name);
    klib::stop("in GETPRI 1: " + std::to_string(n - nfound) + " of the " + std::to_string(n) +
               " listed sites have no usable record in " + net_name);
  }
}

void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode,
            const klib::Datum* datum) {
  auto set = [&](int i, int j, double v) { klib::at1(jac, (j - 1) * 3 + i) = v; };
  switch (mode) {
    case 1:
    case 2:
    case 5:
    case 6:
      klib::getjac(a1, a2, a3, jac, mode);
      break;
    case 3:
      // As mode 5.
      klib::getjac(a1, a2, a3, jac, 5);
      break;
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
