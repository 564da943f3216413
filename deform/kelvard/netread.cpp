// kelvard's reader of apriori positions from a net file of the kord style.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "deform/kelvard/kelvard.hpp"
#include "lib/constants.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace kelvard {

namespace {
}  // namespace

void rd_kord_net(std::istream& is, const std::string& name, Run& run) {
  Stations& sta = run.sta;
  const klib::Datum& dt = run.datum;
  const int comode = run.modes.comode;
  klib::RecordReader rr(is, name);

  const klib::NetVersion v = klib::scan_net_version(rr, net_format_lines, klib::FormatLine::last, 1);
  if ((comode == 1 || comode == 2) && v.version > 3)
    klib::input_error(name, v.line, std::to_string(v.version),
                      "net-file version not known (versions 1 to 3 are)");

  std::vector<char> found(sta.count, 0);
  std::vector<long> first_line(sta.count, 0);
  int nfnd = 0;
  long lines = 0;
  std::string line;
  while (rr.getline(line)) {
    klib::check_capacity(++lines, max_net_lines, "net file", "lines");
    if (!klib::is_net_record_line(line)) continue;
    if (comode < 1 || comode > 4) {
      klib::write_free(std::cout, {"RD_KORD_NET: unknown comode = ", comode});
      continue;
    }

    // Records of sites that are not listed pass unread; one of a listed site
    // that does not read stops the run naming the file and the line.
    const auto listed = [&sta](const std::string& name) {
      return std::find(sta.names.begin(), sta.names.begin() + sta.count, name) != sta.names.begin() + sta.count;
    };
    if (!listed(klib::net_record_name(line)) && !klib::net_name_off(line)) continue;
    std::string rec_name;
    double X, Y, Z, VX, VY, VZ, epoch;
    if (comode <= 2) {
      klib::NetRecord r;
      klib::read_net_record(line, v.version, r, rr.name(), rr.line_number(), klib::Unread::stop);
      klib::check_net_record(r, v.version, rr.name(), rr.line_number());
      rec_name = r.name;
      double lat = klib::net_latitude(r) * klib::deg2rad;
      double lon = klib::net_longitude(r);
      if (lon < 0.0) lon += 360.0;
      lon *= klib::deg2rad;
      double h = r.height;
      if (comode == 1) {
        klib::sphxyz(lat, lon, h, X, Y, Z, 1);
      } else {
        double rnh;
        klib::geoxyz(dt.semi, dt.finv, dt.dx, dt.dy, dt.dz, lat, lon, h, X, Y, Z, 1, rnh);
      }
      klib::sph_ca(lat, lon, r.vel[0], r.vel[1], r.vel[2], VX, VY, VZ, 1);
      epoch = r.epoch;
    } else {
      klib::NetCartesian r;
      klib::read_net_cartesian(line, r, rr.name(), rr.line_number(), klib::Unread::stop);
      klib::check_net_cartesian(r, rr.name(), rr.line_number());
      rec_name = r.name;
      X = r.xyz[0], Y = r.xyz[1], Z = r.xyz[2];
      VX = r.vel[0], VY = r.vel[1], VZ = r.vel[2];
      epoch = r.epoch;
    }

    int i = 0;
    for (; i < sta.count; ++i)
      if (sta.names[i] == rec_name) break;
    if (i == sta.count) continue;
    // A station's record given again (a line doubled) counts again, and the
    // count of stations found no longer matches the list: it is named.
    if (found[i])
      std::cout << klib::repeated_record_text(rr.name(), rr.line_number(), rec_name, first_line[i],
                                              "the later values are used")
                << '\n';
    first_line[i] = first_line[i] == 0 ? rr.line_number() : first_line[i];

    // An epoch outside 1000 to 3000 counts as the reference epoch: no move
    // (a warning line names one other than 0).
    klib::warn_net_epoch(epoch, rr.name(), rr.line_number(), "taken as absent", std::cout);
    if (!klib::net_epoch_absent(epoch)) {
      const double dtm = sta.ref_epoch - epoch;
      X += VX * dtm;
      Y += VY * dtm;
      Z += VZ * dtm;
    }
    sta.x[i] = X, sta.y[i] = Y, sta.z[i] = Z;
    sta.vx[i] = VX, sta.vy[i] = VY, sta.vz[i] = VZ;
    double x = X, y = Y, z = Z, lat, lon, h, rnh;
    klib::geoxyz(dt.semi, dt.finv, dt.dx, dt.dy, dt.dz, lat, lon, h, x, y, z, 2, rnh);
    sta.lat[i] = lat, sta.lon[i] = lon, sta.hgt[i] = h;
    klib::sph_ca(lat, lon, VX, VY, VZ, sta.ve[i], sta.vn[i], sta.vu[i], 2);
    found[i] = 1;
    ++nfnd;
  }
  if (is.bad()) {
    std::cout << "RD_KORD_NET: file read error.  Format?\n" << line << '\n';
    klib::ferror(std::cout);
  }

  if (nfnd != sta.count) {
    klib::write_free(std::cout, {"RD_KORD_NET: missing a station. nfnd, nsit = ", nfnd, sta.count});
    // Each with the site list's line that names it.
    for (int i = 0; i < sta.count; ++i) {
      if (found[i]) continue;
      klib::write_free(std::cout, {" Missing site: ", sta.names[i]});
      if (sta.name_lines[i] > 0)
        std::cout << klib::input_warning_text(run.files.site_list, sta.name_lines[i], klib::trim_right(sta.names[i]),
                                              "a listed station gets no record of the net file " + name)
                  << '\n';
    }
    klib::stop("in RD_KORD_NET 1");
  }
}

}  // namespace kelvard
