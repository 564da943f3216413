#include "morvel/input/sites.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

#include "lib/getjac.hpp"
#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"
#include "morvel/input/banks.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_name_width = 8;
constexpr std::size_t site_line_width = 16;  // columns of a site-list line read
constexpr int version_lines = 12;  // header lines scanned for "Format"
constexpr double default_t1 = 1900.0, default_t2 = 2500.0;

// One apriori record turned into the values a site slot keeps.
struct SlotValues {
  std::array<double, 3> xyz{}, geo{}, vel_xyz{}, vel_enu{}, epochs{};
};

// Geodetic longitude, latitude, height of X, Y, Z on the datum (the point is
// passed by value: geoxyz shifts it in place).
std::array<double, 3> geodetic(const klib::Datum& d, std::array<double, 3> xyz) {
  double lat = 0.0, lon = 0.0, h = 0.0, nh = 0.0;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, xyz[0], xyz[1], xyz[2], 2, nh);
  return {lon, lat, h};
}

// East, north, up of an X, Y, Z vector at a geodetic point.
std::array<double, 3> to_enu(const std::array<double, 3>& geo, const std::array<double, 3>& v) {
  std::array<double, 3> e{};
  klib::sph_ca(geo[1], geo[0], v[0], v[1], v[2], e[0], e[1], e[2], 2);
  return e;
}

void move(std::array<double, 3>& xyz, const std::array<double, 3>& vel, double dt) {
  for (int c = 0; c < 3; ++c) xyz[static_cast<std::size_t>(c)] += vel[static_cast<std::size_t>(c)] * dt;
}

// The window t1, t2 of a version-3 record: columns 103-112 and 113-122.
constexpr std::size_t t1_column = 103, t2_column = 113, window_width = 10;

// Whether the window field from column `col` of a record line holds
// anything: a field left blank (the line ends before it) is no value.
bool window_given(std::string_view line, std::size_t col) {
  if (line.size() < col) return false;
  return line.substr(col - 1, window_width).find_first_not_of(' ') != std::string_view::npos;
}

// The slot values of a record in a coordinate mode of 1 or 2.
// An epoch taken as absent, other than 0, gets a warning line naming the
// record's file and line (`rr`, just past the record).
SlotValues angular_record(const klib::NetRecord& r, std::string_view line, int version, const SiteFrame& f,
                          const klib::RecordReader& rr) {
  SlotValues s;
  const double epoch = klib::net_epoch(r.epoch, f.ref_epoch, rr.name(), rr.line_number(), std::cout);
  const double dt = f.ref_epoch - epoch;
  const double deg = std::numbers::pi / 180.0;
  double lat = klib::net_latitude(r) * deg, lon = klib::net_east_longitude(r) * deg, height = r.height;
  s.vel_enu = r.vel;
  if (f.comode == 1) {
    klib::sphxyz(lat, lon, height, s.xyz[0], s.xyz[1], s.xyz[2], 1);
    klib::sph_ca(lat, lon, r.vel[0], r.vel[1], r.vel[2], s.vel_xyz[0], s.vel_xyz[1], s.vel_xyz[2], 1);
    move(s.xyz, s.vel_xyz, dt);
    s.geo = geodetic(f.datum, s.xyz);
    s.vel_enu = to_enu(s.geo, s.vel_xyz);
  } else {
    double nh = 0.0;
    klib::geoxyz(f.datum.semi, f.datum.finv, f.datum.dx, f.datum.dy, f.datum.dz, lat, lon, height, s.xyz[0],
                 s.xyz[1], s.xyz[2], 1, nh);
    std::array<double, 9> j{};
    getjac_st(lon, lat, height, j, 6, f.datum);
    for (int i = 0; i < 3; ++i) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k) v += j[static_cast<std::size_t>(3 * i + k)] * r.vel[static_cast<std::size_t>(k)];
      s.vel_xyz[static_cast<std::size_t>(i)] = v;
    }
    move(s.xyz, s.vel_xyz, dt);
    s.geo = geodetic(f.datum, s.xyz);
  }
  s.epochs = {epoch, default_t1, default_t2};
  if (version == 3) {
    // A blank window field (left out at the end of the line) gives no
    // window limit, never a zero one.
    if (window_given(line, t1_column)) s.epochs[1] = r.extra[0];
    if (window_given(line, t2_column)) s.epochs[2] = r.extra[1];
  }
  return s;
}

// The slot values of a record in the decimal Cartesian layout (modes 3, 4).
SlotValues cartesian_record(const klib::NetCartesian& r, const SiteFrame& f, const klib::RecordReader& rr) {
  SlotValues s;
  const double epoch = klib::net_epoch(r.epoch, f.ref_epoch, rr.name(), rr.line_number(), std::cout);
  s.xyz = r.xyz;
  s.vel_xyz = r.vel;
  move(s.xyz, s.vel_xyz, f.ref_epoch - epoch);
  s.geo = geodetic(f.datum, s.xyz);
  s.vel_enu = to_enu(s.geo, s.vel_xyz);
  s.epochs = {epoch, default_t1, default_t2};
  return s;
}

// A record of a site read before: its line and window (t1, t2].
struct RecordPlace {
  long line = 0;
  double t1 = 0.0, t2 = 0.0;
};

// A site's further record. Version 3 keeps one record per window, and a
// record whose window overlaps the window of one read before is that
// record given again (a line doubled, a record pasted twice): where both
// windows hold an epoch one of them is used, the site's first record over
// a further one, a later further record over an earlier one. Versions 1 and
// 2 keep one record per site, the later one. Either is named with the
// record's line and the earlier one's; an empty text where nothing is named.
std::string record_again(const std::vector<RecordPlace>& before, int version, const SlotValues& v,
                         std::string_view name, const klib::RecordReader& rr) {
  if (before.empty()) return {};
  if (version != 3)
    return klib::repeated_record_text(rr.name(), rr.line_number(), name, before.front().line,
                                      "the later values are used");
  const double t1 = v.epochs[1], t2 = v.epochs[2];
  for (std::size_t k = 0; k < before.size(); ++k) {
    const RecordPlace& b = before[k];
    if (!(b.t1 < t2 && t1 < b.t2)) continue;
    return klib::repeated_record_text(
        rr.name(), rr.line_number(), name, b.line,
        std::string("its window overlaps that record's window: where both hold an epoch, ") +
            (k == 0 ? "the earlier record is used" : "this record is used"));
  }
  return {};
}

void store(Sites& st, int slot, const SlotValues& v) {
  for (int c = 1; c <= 3; ++c) {
    const auto i = static_cast<std::size_t>(c - 1);
    site_value(st.xyz, st.room, c, slot) = v.xyz[i];
    site_value(st.geo, st.room, c, slot) = v.geo[i];
    site_value(st.vel_xyz, st.room, c, slot) = v.vel_xyz[i];
    site_value(st.vel_enu, st.room, c, slot) = v.vel_enu[i];
    site_value(st.epochs, st.room, c, slot) = v.epochs[i];
  }
}

}  // namespace

void getjac_st(double p1, double p2, double p3, std::array<double, 9>& jac, int mode, const klib::Datum& datum) {
  switch (mode) {
    case 1: case 2: case 3: case 4: case 5: case 6:
      klib::getjac(p1, p2, p3, jac, mode, datum);
      return;
    case 7: {
      double lat = p2, lon = p1, r = p3;
      std::array<double, 3> xyz{};
      klib::sphxyz(lat, lon, r, xyz[0], xyz[1], xyz[2], 1);
      double glat = 0.0, glon = 0.0, h = 0.0, nh = 0.0;
      klib::geoxyz(datum.semi, datum.finv, 0.0, 0.0, 0.0, glat, glon, h, xyz[0], xyz[1], xyz[2], 2, nh);
      const double s = std::sin(p2), c = std::cos(p2), sg = std::sin(glat), cg = std::cos(glat);
      const double t = s * sg + cg * c;
      jac = {1.0, 0.0, 0.0, 0.0, nh * t / r, (sg * c - s * cg) / r, 0.0, (s * cg - sg * c) * nh, t};
      return;
    }
    case 9: {
      const double c = std::cos(p2);
      jac = {1.0 / (p3 * c), 0.0, 0.0, 0.0, 1.0 / p3, 0.0, 0.0, 0.0, 1.0};
      return;
    }
    case 10: {
      klib::getjac(p1, p2, p3, jac, 4, datum);
      double x = p1, y = p2, z = p3, lat = 0.0, lon = 0.0, h = 0.0, nh = 0.0;
      klib::geoxyz(datum.semi, datum.finv, 0.0, 0.0, 0.0, lat, lon, h, x, y, z, 2, nh);
      for (int row = 0; row < 3; ++row) {
        jac[static_cast<std::size_t>(3 * row)] /= nh * std::cos(lat);
        jac[static_cast<std::size_t>(3 * row + 1)] /= nh;
      }
      return;
    }
    default:
      return;
  }
}

void getsit(std::istream& site_list, const std::string& site_list_name, std::istream& net,
            const std::string& net_name, const SiteFrame& frame, Glbp& glbp, const Categ& categ, Banks& banks,
            std::span<std::ostream* const> notes) {
  klib::RecordReader rr(site_list, site_list_name);
  int n = 0;
  const klib::ReadResult r = rr.read_free({klib::In(n)});
  if (!r.ok()) klib::input_error(rr, r);
  glbp(gp::sites) = std::max(n, 0);
  glbp(gp::room) = glbp(gp::sites) + site_room_extra;
  check_banks(glbp, categ);
  if (n < 1) {
    banks.sites.name.clear();
    asn_par_index(1, glbp, categ, banks);
    return;
  }
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(n));
  const std::vector<std::ostream*> screen = klib::with_screen(notes);
  klib::ListedNames listed;
  std::string line;
  for (int k = 1; k <= n; ++k) {
    if (!rr.getline(line))
      klib::input_error(site_list_name, rr.line_number(), {},
                        "the list ends after " + std::to_string(k - 1) + " of its " + std::to_string(n) + " sites");
    // The name is the first word of the line's first 16 columns. A tab among
    // them would glue the name to what stands beside it, a comment word
    // where the name stands and a line without words leave the list a site
    // short of its count: each stops naming the line.
    const std::string head = line.substr(0, std::min(line.size(), site_line_width));
    if (klib::entry_words(rr, head, "a site line") == 0)
      klib::input_error(rr, {}, "a site line expected, the line is blank: the list holds fewer sites than its count");
    names.push_back(klib::pad(klib::word(head, 1), site_name_width));
    // A name listed twice makes one site (the names are sorted and made
    // unique below): it is named.
    listed.seen(site_list_name, rr.line_number(), names.back(), screen);
  }
  klib::lines_after_count(rr, n, "sites", screen);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  glbp(gp::sites) = static_cast<int>(names.size());
  banks.sites.name = std::move(names);
  asn_par_index(1, glbp, categ, banks);
  getpri(net, net_name, frame, glbp, banks.sites, notes);
}

void getpri(std::istream& net, const std::string& net_name, const SiteFrame& frame, Glbp& glbp, Sites& sites,
            std::span<std::ostream* const> notes) {
  const int n_sites = glbp(gp::sites);
  glbp(gp::extra) = 0;
  sites.extra_site.clear();
  sites.net_file = net_name;
  sites.record_line.assign(static_cast<std::size_t>(n_sites), 0);
  std::vector<char> found(static_cast<std::size_t>(n_sites), 0);
  // The records read of each listed site: their lines and windows.
  std::vector<std::vector<RecordPlace>> records(static_cast<std::size_t>(n_sites));
  std::vector<std::ostream*> screen = klib::with_screen(notes);
  if (screen.empty()) screen.push_back(&std::cout);
  klib::RecordReader rr(net, net_name);
  const int version = klib::scan_net_version(rr, version_lines, klib::FormatLine::last, 1).version;
  klib::write_free(std::cout, {" comode:", frame.comode, version, n_sites});
  if (frame.comode < 1 || frame.comode > 4) klib::write_free(std::cout, {"GETPRI: unknown comode = ", frame.comode});

  std::string raw;
  while (frame.comode >= 1 && frame.comode <= 4 && rr.getline(raw)) {
    const std::string line = raw.substr(0, std::min(raw.size(), klib::net_line_width));
    if (!klib::is_net_record_line(line)) continue;
    // The name first: records of sites that are not listed pass unread.
    const std::string name = klib::pad(line.substr(1, site_name_width), site_name_width);
    const int site = klib::mb_name(n_sites, site_name_width, sites.name, name);
    // A name that holds a tab matches no site: it is read, and stops.
    if (site == 0 && !klib::net_name_off(line)) continue;
    SlotValues v;
    if (frame.comode <= 2) {
      klib::NetRecord rec;
      klib::read_net_record(klib::trim_right(line), version, rec, rr.name(), rr.line_number(), klib::Unread::stop);
      klib::check_net_record(rec, version, rr.name(), rr.line_number());
      v = angular_record(rec, line, version, frame, rr);
    } else {
      klib::NetCartesian rec;
      klib::read_net_cartesian(klib::trim_right(line), rec, rr.name(), rr.line_number(), klib::Unread::stop);
      klib::check_net_cartesian(rec, rr.name(), rr.line_number());
      v = cartesian_record(rec, frame, rr);
    }
    int slot = site;
    char& seen = klib::at1(found, site);
    if (seen && version == 3) {
      klib::check_capacity(glbp(gp::extra) + 1, max_extra_records, "glb_i (additional apriori records)",
                           "records");
      glbp(gp::extra) += 1;
      slot = n_sites + glbp(gp::extra);
      sites.extra_site.push_back(site);
    } else if (seen) {
      klib::write_free(std::cout, {" Duplicated site name in apr file: ", name});
    }
    if (const std::string w = record_again(klib::at1(records, site), version, v, name, rr); !w.empty())
      for (std::ostream* os : screen)
        if (os != nullptr) *os << w << '\n';
    klib::at1(records, site).push_back({rr.line_number(), v.epochs[1], v.epochs[2]});
    store(sites, slot, v);
    if (sites.record_line.size() < static_cast<std::size_t>(slot)) sites.record_line.resize(static_cast<std::size_t>(slot));
    klib::at1(sites.record_line, slot) = rr.line_number();
    if (!seen) {
      std::array<double, 9> j{};
      getjac_st(v.geo[0], v.geo[1], v.geo[2], j, 6, frame.datum);
      std::copy(j.begin(), j.end(), sites.jac.begin() + 9 * (site - 1));
    }
    seen = 1;
  }

  const int n_found = static_cast<int>(std::count(found.begin(), found.end(), 1));
  if (n_found < n_sites) {
    klib::write_free(std::cout, {"GETPRI: missing a station. nfnd, nsit = ", n_found, n_sites});
    for (int s = 1; s <= n_sites; ++s)
      if (!klib::at1(found, s)) klib::write_free(std::cout, {" Missing site in getpri: ", klib::at1(sites.name, s)});
    klib::stop("in GETPRI 1: " + std::to_string(n_sites - n_found) + " of the " + std::to_string(n_sites) +
               " listed sites have no usable record in " + net_name);
  }
  klib::write_free(std::cout, {" apr file version:", version, ", multi_value site:", glbp(gp::extra)});
}

}  // namespace morvel
