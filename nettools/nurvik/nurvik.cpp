/*
 * Computes baselines between pairs of net-file sites and writes one result line for each pair
 * found. The arguments are settled first, then the net file's version, and a shared session drives
 * the rest through two callbacks: one turns a net-file line into a site, the other receives a
 * pair, moves both ends to the reference time and formats the result. Sites hold degrees, metres
 * and metres per year; angles become radians only inside the formatting step. The callbacks use
 * the run's reader, option and datum by reference, so these must outlive the session.
 */
#include "nettools/nurvik/nurvik.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include "lib/baseline.hpp"
#include "lib/constants.hpp"
#include "lib/files.hpp"
#include "lib/lineio.hpp"
#include "lib/netfile.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace nurvik {

namespace {


void usage(std::span<char* const> argv) {
  std::cout << " nurvik: calculate baseling length and\n"
               "               azimuth between two sites\n"
               " Runstring: nurvik <netfile> <infile><outfile> <rtime> <option>\n"
               " option: 1=length+azimuth 2=dx, dy, dz \n"
               " option: 3=de, dn, du     4=(undecided)\n";
  klib::usage_stop(argv);
}

// Leaves the record's line number at 0; the caller fills it in afterwards.
Site site_of(const klib::NetRecord& r) {
  Site s;
  s.lat = klib::net_latitude(r);
  s.lon = klib::net_east_longitude(r);
  s.h = r.height;
  s.ve = r.vel[0];
  s.vn = r.vel[1];
  s.vu = r.vel[2];
  s.epoch = r.epoch;
  return s;
}

}  // namespace

void move_site(Site& s, double t, double semi) {
  // Written as a negated range so that NaN also returns here. The default time of 0 fails the test
  // too, which leaves a site at its own epoch.
  if (!(t > 1000.0 && t <= 3000.0)) return;
  // Negative when the epoch is later than t, which moves the site back. The epoch itself is not
  // updated, so a second call would apply the same motion again.
  const double dt = t - klib::net_epoch(s.epoch, t);
  // Metres over the semi-axis give radians, then degrees: 0.05 m/yr over 10 years is 0.5 m, about
  // 4.5e-6 degrees with a semi-axis of 6378137 m.
  s.lat += s.vn * dt / semi * (180.0 / klib::pi_cut9);
  // A parallel shrinks with the cosine of latitude, so the same metres east span more degrees. The
  // latitude used is the one already moved above; swapping the two steps changes the result
  // slightly.
  s.lon += s.ve * dt / (semi * std::cos(s.lat * klib::pi_cut9 / 180.0)) * (180.0 / klib::pi_cut9);
  s.h += s.vu * dt;
}

std::string pair_line(int option, const klib::Datum& datum, const std::string& name1, const Site& s1,
                      const std::string& name2, const Site& s2, std::string_view out_file) {
  const double lat1 = s1.lat * klib::deg2rad, lon1 = s1.lon * klib::deg2rad, lat2 = s2.lat * klib::deg2rad, lon2 = s2.lon * klib::deg2rad;
  if (option == 1) {
    double azm = 0.0, len = 0.0;
    klib::azmlen(datum, lat1, lon1, s1.h, lat2, lon2, s2.h, azm, len);
    return klib::format_result("(2X,'from ',A8,' to ',A8,':  azm =',F9.4,' len =',F13.4)", {name1, name2, azm / klib::deg2rad, len}, out_file);
  }
  if (option == 2) {
    double x1 = 0.0, y1 = 0.0, z1 = 0.0, x2 = 0.0, y2 = 0.0, z2 = 0.0, rnh = 0.0;
    double a1 = lat1, o1 = lon1, h1 = s1.h, a2 = lat2, o2 = lon2, h2 = s2.h;
    klib::geoxyz(datum.semi, datum.finv, datum.dx, datum.dy, datum.dz, a1, o1, h1, x1, y1, z1, 1, rnh);
    klib::geoxyz(datum.semi, datum.finv, datum.dx, datum.dy, datum.dz, a2, o2, h2, x2, y2, z2, 1, rnh);
    return klib::format_result("(2X,'from ',A8,' to ',A8,':  dx =',F13.4,' dy =',F13.4,' dz =',F13.4)",
                        {name1, name2, x2 - x1, y2 - y1, z2 - z1}, out_file);
  }
  // The longitude difference the short way round, in (-pi, pi].
  double dl = std::remainder(lon2 - lon1, klib::two_pi);
  // From 359 to 1 degrees the raw -358 has become +2. The remainder can be exactly -pi, which is
  // turned into +pi so that opposite meridians always give an eastward difference.
  if (dl <= -klib::pi) dl += klib::two_pi;
  // A spherical approximation with the semi-axis as radius. East is scaled at the first site's
  // latitude, so swapping the sites does not merely change the sign of de.
  return klib::format_result("(2X,'from ',A8,' to ',A8,':  de =',F13.4,' dn =',F13.4,' du =',F13.4)",
                      {name1, name2, datum.semi * std::cos(lat1) * dl, datum.semi * (lat2 - lat1), s2.h - s1.h}, out_file);
}

void run(std::span<char* const> argv) {
  std::string net_name, in_name, out_name, arg, datum_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, net_name) == 0 || klib::iclarg(argv, 2, in_name) == 0 ||
      klib::iclarg(argv, 3, out_name) == 0)
    usage(argv);
  double rtime = 0.0;
  if (klib::iclarg(argv, 4, arg) > 0 && !klib::read_free(arg, {klib::In(rtime)}).ok())
    klib::stop(" nurvik: the reference time is not a number: '" + arg + "'");
  int option = 1;
  // Unlike a bad reference time, an unreadable or out-of-range option does not stop the run: 4
  // keeps the default 1.
  if (klib::iclarg(argv, 5, arg) > 0) {
    int v = 0;
    if (klib::read_free(arg, {klib::In(v)}).ok() && v >= 1 && v <= 3) option = v;
  }
  if (klib::iclarg(argv, 6, datum_name) <= 3) datum_name = "WGS84";
  const klib::Datum datum = klib::datum_named(datum_name, "nurvik: the datum (argument 6)");

  std::ifstream net;
  klib::require_input(net, net_name);
  klib::RecordReader rr(net, net_name);
  const int version = klib::scan_net_version(rr, 12, klib::FormatLine::last, 2).version;

  klib::baseline_session<Site>("nurvik",
      rr, net_name, max_net_lines, in_name, max_lines, out_name,
      [version, &rr](const std::string& rec, Site& s, std::string& name) {
        if (!klib::is_net_record_line(rec)) return false;
        klib::NetRecord r;
        // A record that does not read stops the run: passed over, its site
        // would be "not found" or another record of its name taken.
        klib::read_net_record(rec, version, r, rr.name(), rr.line_number(), klib::Unread::stop);
        klib::check_net_record(r, version, rr.name(), rr.line_number());
        // Replaces the whole site, so the line number has to be set after it.
        s = site_of(r);
        s.line = rr.line_number();
        name = r.name;
        return true;
      },
      [&](const std::string& n1, std::optional<Site>& s1, const std::string& n2,
          std::optional<Site>& s2, std::ostream& out, long searched) {
        // A search cut short says how far it went: the site may stand
        // further down the file. (A site that matches none of the whole
        // file is named by the session with the pair's file and line.)
        if (searched > 0) {
          const std::string where =
              " is not in the first " + std::to_string(searched) + " lines of " + net_name + ", the lines searched";
          if (!s1) std::cout << " site: " << n1 << where << "\n";
          if (!s2) std::cout << " site: " << n2 << where << "\n";
        }
        // A pair with either end missing gets no line in the output.
        if (!s1 || !s2) return;
        // An epoch taken as absent, other than 0, is named.
        if (rtime > 1000.0 && rtime <= 3000.0)
          for (const Site* s : {&*s1, &*s2})
            klib::warn_net_epoch(s->epoch, net_name, s->line, "taken as absent", std::cout);
        move_site(*s1, rtime, datum.semi);
        move_site(*s2, rtime, datum.semi);
        out << pair_line(option, datum, n1, *s1, n2, *s2, klib::output_name(out)) << '\n';
      });
}

}  // namespace nurvik
