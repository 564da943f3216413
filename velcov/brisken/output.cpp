// brisken's outputs: the report tables, the mapping rows, the modified
// network file and the quasi-observation file of the solution.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/mapfile.hpp"
#include "lib/matrix.hpp"
#include "lib/netfile.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "velcov/brisken/brisken.hpp"

namespace brisken {

namespace {


// A sigma from its variance: 0 when the variance is not above 1e-10.
double sigma_of(double var) { return var > 1e-10 ? std::sqrt(var) : 0.0; }

// Gives 0 when either sigma is 0, which sigma_of returns for a variance of 1e-10 or less, so the
// division never meets a zero sigma from there. With cov 2e-6 and sigmas 0.002 and 0.004 the
// result is 0.25.
double corr(double cov, double s1, double s2) { return s1 > 0.0 && s2 > 0.0 ? cov / (s1 * s2) : 0.0; }

}  // namespace

// The name padded to 8 and a text of 16 characters fill the A24 field of the report rows, so a
// changed text must keep its length. Set 1 picks the position texts and any other set the velocity
// texts; k from 1 to 3 is geocentric, from 4 to 6 geodetic or local.
std::string setlbl(const Scode& scode, int site, int set, int k) {
  static constexpr const char* pos[6] = {" geoc x ( m)    ", " geoc y ( m)    ", " geoc z ( m)    ",
                                         " geod lat (dms) ", " geod lon (dms) ", " height ( m)    "};
  static constexpr const char* vel[6] = {" Vx (mm/year)   ", " Vy (mm/year)   ", " Vz (mm/year)   ",
                                         " Ve (mm/year)   ", " Vn (mm/year)   ", " Vu (mm/year)   "};
  // A k outside 1 to 6 takes the nearest label instead of reading past the table: 0 gives the
  // first, 9 the sixth.
  const int at = std::clamp(k, 1, 6) - 1;
  std::string label = klib::pad(klib::at1(scode.name, site), 8);
  label += set == 1 ? pos[at] : vel[at];
  return label;
}

void output(Run& run, int mode, std::string_view version, std::string_view drive_name, std::ostream& out) {
  klib::write_free(out, {" output results ..."});
  Files& f = run.files;
  // An output that was not opened becomes a null pointer, and each block below tests it before
  // writing.
  std::ostream* map = f.map.is_open() ? &f.map : nullptr;
  std::ostream* rep = f.report.is_open() ? &f.report : nullptr;
  std::ostream* net = f.net.is_open() ? &f.net : nullptr;
  if (mode == 1) {
    if (map) klib::write_map_header(*map);
    if (rep) {
      wt_hd(*rep, run, 2, version, drive_name);
      klib::write_rec(*rep, "(7X,A4,5X,A9,12X,A6,9X,A6,4X,A7,9X,A5,6X,A4)",
                      {"site", "parameter", "apriori", "adjust", "sigma", "final", "reso"});
    }
    if (net)
      klib::write_rec(*net,
                      "(a1,24x,a42,/,a1,2x,a4,4x,a9,6x,a8,8x,a9,8x,a6,8x,a1,2(7x,a1),4x,a5,3(6x,a2))",
                      {"*", "modified site coordinate and velocity list", "*", "site", "full-name", "latitude",
                       "longitude", "height", "u", "v", "w", "epoch", "Sn", "Se", "Su"});
  }

  const Live& lv = run.live;
  const klib::Datum& g = run.gtable;
  const std::vector<double>& p = run.snrm.cov;
  for (int k = 1; k <= lv.n_eff(); ++k) {
    // k numbers the sites that have parameters, while eff_site gives the number in the full site
    // list; names and coordinates go by site, parameters by k.
    const int site = klib::at1(lv.eff_site, k);
    const auto& sv = klib::at1(run.sited.v, site);
    const auto& cv = klib::at1(run.coord.v, site);
    // The site's three parameters are consecutive and counted from 1: k = 4 has 10, 11 and 12.
    const int p0 = 3 * k - 2;
    std::array<double, 3> v{}, sig{};
    std::array<double, 9> c{};  // the site's block of P
    for (int a = 0; a < 3; ++a) {
      // The solution x holds corrections, so the final velocity is the starting one, in elements 3
      // to 5, plus its correction.
      v[static_cast<std::size_t>(a)] = sv[static_cast<std::size_t>(3 + a)] + klib::at1(run.snrm.x, p0 + a);
      for (int b = 0; b < 3; ++b) c[static_cast<std::size_t>(3 * a + b)] = p[klib::packed_index_sym(p0 + a, p0 + b)];
      sig[static_cast<std::size_t>(a)] = sigma_of(c[static_cast<std::size_t>(4 * a)]);
    }
    double x = sv[0], y = sv[1], z = sv[2], lat = 0, lon = 0, h = 0, rnh = 0;
    klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, x, y, z, 2, rnh);
    std::array<double, 9> j{};
    // Longitude comes first here, whereas geoxyz above takes latitude first. The rows of j are
    // east, north and up.
    klib::getjac(lon, lat, 0.0, j, 5);
    std::array<double, 9> lc{};  // J C J'
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        // The full double sum also carries the covariances between x, y and z into the local
        // frame; rotating the three sigmas alone would lose them.
        double s = 0.0;
        for (int q = 0; q < 3; ++q)
          for (int r = 0; r < 3; ++r)
            s += j[static_cast<std::size_t>(3 * a + q)] * c[static_cast<std::size_t>(3 * q + r)] *
                 j[static_cast<std::size_t>(3 * b + r)];
        lc[static_cast<std::size_t>(3 * a + b)] = s;
      }
    std::array<double, 3> u{};
    klib::sph_ca(lat, lon, v[0], v[1], v[2], u[0], u[1], u[2], 2);
    // In the 3 by 3 block stored by rows, elements 0, 4 and 8 are the variances of east, north and
    // up; 1, 2 and 5 are the covariances east-north, east-up and north-up.
    const std::array<double, 3> ls{sigma_of(lc[0]), sigma_of(lc[4]), sigma_of(lc[8])};
    const double ren = corr(lc[1], ls[0], ls[1]), reu = corr(lc[2], ls[0], ls[2]), rnu = corr(lc[5], ls[1], ls[2]);

    if (rep) {
      for (int q = 0; q < 2; ++q) {
        int ideg = 0, imin = 0;
        double sec = 0.0;
        const double a = cv[static_cast<std::size_t>(q)];
        klib::rtodms_rounded(a, ideg, imin, sec, 1, 5);
        // The sign has its own column and the parts are printed without one, because whole degrees
        // cannot carry it near zero: -0.5 degrees has 0 degrees and 30 minutes.
        klib::write_rec(*rep, "(5X,A24,1X,A1,2I3,F9.5)",
                        {setlbl(run.scode, site, 1, 4 + q), a < 0.0 ? "-" : " ", std::abs(ideg), std::abs(imin),
                         std::abs(sec)});
      }
      klib::write_rec(*rep, "(5X,A24,1X,F16.5)", {setlbl(run.scode, site, 1, 6), cv[2]});
      for (int a = 0; a < 3; ++a) {
        const int pa = p0 + a;
        // Metres per year become millimetres by the factor 1000. The last column is one minus the
        // diagonal term of resolutn, so it has no unit and is not scaled.
        klib::write_rec(*rep, "(I4,1X,A24,3X,F14.5,1X,F12.5,1X,F9.3,3X,F14.5,1X,F7.3)",
                        {pa, setlbl(run.scode, site, 2, 1 + a), sv[static_cast<std::size_t>(3 + a)] * 1000.0,
                         klib::at1(run.snrm.x, pa) * 1000.0, sig[static_cast<std::size_t>(a)] * 1000.0,
                         v[static_cast<std::size_t>(a)] * 1000.0, 1.0 - klib::at1(run.cov.d, pa)});
      }
      for (int a = 0; a < 3; ++a) {
        const double apr = cv[static_cast<std::size_t>(3 + a)];
        // The local rows compare with the apriori velocity of run.coord, so the adjustment is a
        // difference and not a solved parameter: 0.010 apriori and 0.0125 final print as 10, 2.5
        // and 12.5. They carry no parameter number.
        klib::write_rec(*rep, "(5X,A24,3X,F14.5,1X,F12.5,1X,F9.3,3X,F14.5,1X,F7.3)",
                        {setlbl(run.scode, site, 2, 4 + a), apr * 1000.0,
                         (u[static_cast<std::size_t>(a)] - apr) * 1000.0, ls[static_cast<std::size_t>(a)] * 1000.0,
                         u[static_cast<std::size_t>(a)] * 1000.0, klib::at1(run.aprmx.res, p0 + a)});
      }
      klib::write_rec(*rep, "(3x)", {});
    }
    if (map) {
      klib::MapRow row;
      row.lon = cv[1] * klib::rad2deg;
      row.lat = cv[0] * klib::rad2deg;
      row.ve = u[0] * 1000.0;
      row.vn = u[1] * 1000.0;
      row.se = ls[0] * 1000.0;
      row.sn = ls[1] * 1000.0;
      row.ren = ren;
      row.vu = u[2] * 1000.0;
      row.su = ls[2] * 1000.0;
      row.reu = reu;
      row.rnu = rnu;
      row.site = klib::pad(klib::at1(run.scode.name, site), 8);
      klib::write_map_row(*map, row);
    }
    // A site enters the network file only when its east and north sigmas are at most 0.1 m/yr, or
    // 100 mm/yr; the up sigma is not tested.
    if (net && ls[0] <= 0.1 && ls[1] <= 0.1) {
      klib::NetRecord r;
      r.name = klib::pad(klib::at1(run.scode.name, site), 8);
      klib::set_net_position(r, cv[0] * klib::rad2deg, cv[1] * klib::rad2deg);
      // The apriori position, at the epoch it belongs to (not the epoch of
      // the last sub-file, which holds no position).
      r.height = cv[2];
      // Handed over in m/yr, unlike the map row, which is scaled to mm/yr.
      r.vel = u;
      r.epoch = klib::at1(run.coord.epoch, site);
      klib::write_net_record(*net, r, 1);
    }
  }
}

// Marks the parameters of the sites named in the list file and returns how many sites were taken.
// The marks must arrive as zeros, one for each parameter, because a mark already set reads as a
// repeated site.
int vs_indx(std::istream& is, const std::string& name, const Run& run, int& n_extra, std::vector<int>& marks,
            std::vector<int>& list, std::ostream& out) {
  n_extra = 0;
  list.clear();
  const Live& lv = run.live;
  std::ostream* const notes[] = {&out};
  const klib::QobsSiteList sl = klib::read_qobs_site_list(is, name, notes);
  int count = 0;
  for (std::size_t i = 0; i < sl.names.size(); ++i) {
    const std::string& w = sl.names[i];
    // A name longer than 8 characters is not looked up at all and goes straight to the mismatch
    // warning.
    const int s = w.size() <= 8 ? klib::match_name(static_cast<int>(run.scode.name.size()), static_cast<int>(w.size()),
                                                   run.scode.name, w)
                                : 0;
    if (s == 0) {
      klib::write_free(out, {" VS_INDX name mismatch:", w});
      out << klib::input_warning_text(name, sl.name_lines[i], klib::visible(w),
                                      "a site word names no site of the solution; it is passed over")
          << '\n';
      continue;
    }
    const int k = klib::at1(lv.flag, s);
    // A site without parameters is passed over; a site named twice counts once.
    if (k == 0 || klib::at1(marks, 3 * k - 2)) continue;
    for (int c = 0; c < 3; ++c) klib::at1(marks, 3 * k - 2 + c) = 1;
    ++count;
  }
  klib::write_free(out, {" output quasi-observation: ", count, 0, sl.lines});
  // Collects the sites in parameter order, not in the order of the file: names that lead to k = 5,
  // 2, 5 give a count of 2 and the list 2, 5.
  for (int k = 1; k <= lv.n_eff(); ++k)
    if (klib::at1(marks, 3 * k - 2)) list.push_back(k);
  // The two differ when marks were set before the call, since such sites enter the list without
  // being counted.
  if (static_cast<int>(list.size()) != count)
    klib::write_free(out, {" inconsistent : ", static_cast<int>(list.size()), count});
  return count;
}

// Writes the solved velocities of the listed sites with the covariance of the solution. The type
// is passed by reference, so the caller afterwards sees the type written.
void wrt_vqsi(const std::string& site_list, int& type, Run& run, std::ostream& out) {
  klib::write_free(out, {" Writing a quasi-observation file ..."});
  const Live& lv = run.live;
  std::vector<int> marks(static_cast<std::size_t>(lv.n_par), 0), list;
  int n_extra = 0;
  {
    std::ifstream is;
    const std::string fault = klib::open_input(is, site_list);
    if (!fault.empty()) klib::stop(" can not open the quasi-observation site list " + site_list + ": " + fault);
    vs_indx(is, site_list, run, n_extra, marks, list, out);
  }
  // No extra site entries: a type 38 request is written as type 34.
  if (type == 38 && n_extra == 0) type = 34;
  klib::QobsVelocityFile f;
  f.epoch = run.epoch;
  f.type = type;
  for (int k : list) {
    const int site = klib::at1(lv.eff_site, k);
    const std::string name = klib::pad(klib::at1(run.scode.name, site), 8);
    const auto& sv = klib::at1(run.sited.v, site);
    klib::QobsVelocitySite s;
    s.name = name;
    double res = 0.0;
    for (int c = 0; c < 3; ++c) {
      res += klib::at1(run.aprmx.res, 3 * k - 2 + c);
      s.weight[static_cast<std::size_t>(c)] = klib::at1(run.cov.apr_wt, 3 * k - 2 + c);
    }
    // The sum of the site's three local resolutions is capped at 3, the upper bound load_reso also
    // puts on the resolution of a site line: 0.9, 0.8 and 0.5 give 2.2.
    s.reso = std::min(res, 3.0);
    f.sites.push_back(s);
    klib::QobsVelocityValue v;
    v.name = name;
    for (int c = 0; c < 3; ++c) {
      v.v[static_cast<std::size_t>(c)] = sv[static_cast<std::size_t>(3 + c)] + klib::at1(run.snrm.x, 3 * k - 2 + c);
      // Records which rows of the full covariance belong to this value, in the order of the
      // values: k = 5 adds 13, 14 and 15.
      f.params.push_back(3 * k - 2 + c);
    }
    f.values.push_back(v);
  }
  klib::write_qobs_velocities(run.files.qob, f, run.snrm.cov);
}

}  // namespace brisken
