// rostavi's readers: site positions from a net file or a gd file, velocities
// from a mapping file (rows only, or rows and their "Full" covariance block),
// and the plate file.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

#include "deform/rostavi/rostavi.hpp"
#include "lib/constants.hpp"
#include "lib/gdfile.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/mapcov.hpp"
#include "lib/mapfile.hpp"
#include "lib/matrix.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace rostavi {

namespace {


// A site name as the tables hold it: 8 characters, blank-padded.
std::string site_name(std::string_view word) { return klib::pad(word, 8); }

// Reads the next line of a file read up to a line capacity.
bool next_line(klib::RecordReader& rr, std::string& line, long capacity, std::string_view table) {
  if (!rr.getline(line)) return false;
  klib::check_capacity(rr.line_number(), capacity, table, "lines");
  return true;
}

// The seven leading numbers of a mapping-file row: lon lat Ve Vn Se Sn Ren.
std::array<double, 7> row_numbers(const klib::RecordReader& rr, const std::string& line) {
  std::array<double, 7> v{};
  std::size_t got = 0;
  const klib::ReadResult res = klib::read_free(line, {klib::In(std::span<double>(v))}, &got);
  if (!res.ok()) klib::input_error(rr, res.field, res.reason);
  if (got < v.size()) klib::input_error(rr, line, "a velocity row holds fewer than 7 numbers");
  return v;
}

// Ties a row's site to the site table. With a net file the name is looked up
// among the net-file sites (over its length without trailing blanks, first
// match) and the site found moves to entry n; a name found nowhere, or a site
// already given by an earlier row, is reported and the row skipped (-1).
// Without a net file the row creates entry n. Returns the velocity index.
int take_site(const klib::RecordReader& rr, const std::string& word, double lon_deg, double lat_deg, bool use_net,
              Sites& sites, Velocities& vel, std::string_view reader, std::ostream& log) {
  if (!use_net) {
    sites.add(site_name(word), lat_deg * klib::deg2rad, lon_deg * klib::deg2rad, 0.0);
    return vel.n++;
  }
  const int j = klib::match_name(sites.count(), klib::nblen(word), sites.name, word);
  if (j == 0) {
    klib::write_free(log, {std::string(" ") + std::string(reader) + " name mismatch:", word});
    klib::name_not_found(log, rr.name(), rr.line_number(), word,
                         "a velocity row names no site of the run; it is passed over");
    return -1;
  }
  if (j <= vel.n) {
    klib::write_free(log, {std::string(" ") + std::string(reader) + " site given twice, row skipped:", word});
    return -1;
  }
  sites.swap_entries(j - 1, vel.n);
  return vel.n++;
}

void add_velocity(Velocities& vel, double ve, double vn) {
  vel.ve.push_back(unit_factor * ve);
  vel.vn.push_back(unit_factor * vn);
}

}  // namespace

void Sites::add(const std::string& site, double lat_rad, double lon_rad, double height) {
  klib::check_capacity(count() + 1, max_sites, "of sites", "sites");
  name.push_back(site_name(site));
  lat.push_back(lat_rad);
  lon.push_back(lon_rad);
  hgt.push_back(height);
}

void Sites::swap_entries(int i, int j) {
  if (i == j) return;
  std::swap(klib::at1(name, i + 1), klib::at1(name, j + 1));
  std::swap(klib::at1(lat, i + 1), klib::at1(lat, j + 1));
  std::swap(klib::at1(lon, i + 1), klib::at1(lon, j + 1));
  std::swap(klib::at1(hgt, i + 1), klib::at1(hgt, j + 1));
}

void getsit(std::istream& is, const std::string& file, Sites& sites) {
  klib::RecordReader rr(is, file);
  const klib::NetVersion v = klib::scan_net_version(rr, net_format_lines, klib::FormatLine::last, 1);
  if (v.version > 3)
    klib::input_error(file, v.line, std::to_string(v.version), "net-file version not known (versions 1 to 3 are)");
  std::string line;
  while (next_line(rr, line, max_net_lines, "of net-file lines")) {
    if (!klib::is_net_record_line(line)) {
      // A record whose name moved into column 1 is a comment: named.
      if (const std::string w = klib::net_record_early_warning(line, v.version, rr.name(), rr.line_number());
          !w.empty())
        std::cout << w << '\n';
      continue;
    }
    klib::NetRecord r;
    // Every record is a site: one that does not read stops the run naming
    // the file and the line.
    klib::read_net_record(line, v.version, r, rr.name(), rr.line_number(), klib::Unread::stop);
    klib::check_net_record(r, v.version, rr.name(), rr.line_number());
    double lon = klib::net_longitude(r);
    if (lon < 0.0) lon += 360.0;
    sites.add(r.name, klib::net_latitude(r) * klib::deg2rad, lon * klib::deg2rad, r.height);
  }
  if (sites.count() <= 2) {
    klib::write_free(std::cout, {" No enough sites for strain rate: ", sites.count()});
    klib::stop("in GETSIT 1");
  }
}

void rd_gd(std::istream& is, const std::string& file, Sites& sites) {
  klib::RecordReader rr(is, file);
  klib::read_gd(rr, max_net_lines, "of gd-file lines", [&](const klib::GdStation& g) {
    const klib::GdPosition p = klib::gd_position(g);
    sites.add(g.code + "_GPS", p.lat * klib::deg2rad, p.lon * klib::deg2rad, p.height);
  });
}

void rd_modef1(std::istream& is, const std::string& file, bool use_net, Sites& sites, Velocities& vel,
               std::ostream& log) {
  klib::RecordReader rr(is, file);
  std::vector<double> se, sn, ren;
  std::string line, word;
  while (next_line(rr, line, max_velocity_lines, "of velocity-file lines")) {
    if (klib::is_map_full_line(line)) break;
    if (!line.empty() && line[0] == '*') continue;
    const int words = klib::velocity_row_words(rr, line);
    if (words <= 10) {
      // No row of this format (its name is word 12), but a row that lost
      // its values after a comment word, or one cut short, would drop its
      // site from the fit: a line whose first word is a number is named.
      std::string first;
      if (words > 0 && klib::lift_arg(line, first, 1) > 0 && klib::begins_number(first[0]))
        klib::passed_over(rr, klib::trim_right(line),
                          klib::form_words_text("a mapping velocity row", words, "12 or 14") +
                              ": a row of format 1 holds its site name in word 12");
      continue;
    }
    // The name is word 12: a row of 11 words lacks a value (one left out
    // would move every value after it one place on).
    if (words < 12) klib::form_words(rr, line, {12, 14}, "a mapping velocity row", 12);
    const int name_word = klib::velocity_row_site_word(rr, line, words);
    const std::array<double, 7> v = row_numbers(rr, line);
    klib::lift_arg(line, word, name_word);
    if (take_site(rr, word, v[0], v[1], use_net, sites, vel, "RD_MODEF1", log) < 0) continue;
    add_velocity(vel, v[2], v[3]);
    se.push_back(unit_factor * v[4]);
    sn.push_back(unit_factor * v[5]);
    ren.push_back(v[6]);
  }
  // Each site's own 2 x 2 block from its sigmas and correlation.
  vel.cov.assign(klib::packed_size(2 * vel.n), 0.0);
  for (int i = 1; i <= vel.n; ++i) {
    const int e = 2 * i - 1, n = 2 * i;
    vel.cov[klib::packed_index(e, e)] = klib::at1(se, i) * klib::at1(se, i);
    vel.cov[klib::packed_index(n, n)] = klib::at1(sn, i) * klib::at1(sn, i);
    vel.cov[klib::packed_index(e, n)] = klib::at1(se, i) * klib::at1(sn, i) * klib::at1(ren, i);
  }
}

void rd_modef2(std::istream& is, const std::string& file, bool use_net, Sites& sites, Velocities& vel,
               std::ostream& log) {
  klib::RecordReader rr(is, file);
  std::vector<char> keep;  // per row of the file: matched or not
  std::string line, word;
  bool full = false;
  while (next_line(rr, line, max_velocity_lines, "of velocity-file lines")) {
    if (klib::is_map_full_line(line)) {
      full = true;
      break;
    }
    if (!line.empty() && line[0] == '*') continue;
    const int name_word = klib::velocity_row_site_word(rr, line, klib::velocity_row_words(rr, line));
    if (name_word == 0) continue;
    const std::array<double, 7> v = row_numbers(rr, line);
    klib::lift_arg(line, word, name_word);
    const bool taken = take_site(rr, word, v[0], v[1], use_net, sites, vel, "RD_MODEF2", log) >= 0;
    keep.push_back(taken ? 1 : 0);
    if (taken) add_velocity(vel, v[2], v[3]);
  }
  if (!full)
    klib::input_error(file, rr.line_number(), "",
                      "no line with \"Full\" in columns 2-5: the covariance block of the velocities is missing");

  // The block is in (m/yr)^2 already: taken as it stands.
  std::vector<double> block;
  const long stored = klib::read_map_full_block(rr, keep, block);
  const long rows = 3L * vel.n;
  const long expected = rows * (rows + 1) / 2;
  if (stored != expected) klib::stop(klib::format_free({" Index error:", vel.n, expected, stored}));

  // East and north rows of each site out of its east, north, up rows.
  vel.cov.assign(klib::packed_size(2 * vel.n), 0.0);
  for (int j = 1; j <= 2 * vel.n; ++j) {
    const int bj = 3 * ((j - 1) / 2) + (j - 1) % 2 + 1;
    for (int i = 1; i <= j; ++i) {
      const int bi = 3 * ((i - 1) / 2) + (i - 1) % 2 + 1;
      vel.cov[klib::packed_index(i, j)] = block[klib::packed_index(bi, bj)];
    }
  }
}

void read_plates(std::istream& is, const std::string& file, const Sites& sites, const Velocities& vel,
                 Plates& plates, std::span<std::ostream* const> notes) {
  klib::RecordReader rr(is, file);
  int p = 0;
  const klib::ReadResult res = rr.read_free({klib::In(p)});
  if (!res.ok()) klib::input_error(rr, res);

  std::vector<int> site, plate;
  std::string line, word;
  klib::ListedNames listed;  // a site listed twice (on one plate or two) is named
  const std::span<const std::string> velocity_names(sites.name.data(), static_cast<std::size_t>(vel.n));
  if (p < 0) klib::input_error(rr, std::to_string(p), "the plate count is negative");
  // A plate line holds the name and the site count, a description after
  // them; a file that ends before the plates and sites its counts announce
  // stops.
  for (int h = 1; h <= p; ++h) {
    if (!rr.getline(line)) klib::count_not_met(rr, h - 1, p, "plates");
    if (klib::entry_words(rr, line, "a plate line", 2) == 0) continue;
    klib::lift_arg(line, word, 1);
    const std::string name = klib::pad(word, 3);
    klib::lift_arg(line, word, 2);
    int s = 0;
    std::size_t got = 0;
    const klib::ReadResult rs = klib::read_free(word, {klib::In(s)}, &got);
    if (!rs.ok() || got != 1) klib::input_error(rr, word, "the site count of a plate is not an integer");
    const int k = plates.nplates();
    int found = 0;
    if (s < 0) klib::input_error(rr, word, "the site count of a plate is negative");
    for (int i = 1; i <= s; ++i) {
      if (!rr.getline(line)) klib::list_complete(rr, i - 1, s, "sites of plate " + name);
      klib::entry_words(rr, line, "a plate's site line");
      word.clear();
      klib::lift_arg(line, word, 1);
      listed.seen(rr.name(), rr.line_number(), word, notes);
      const int j = klib::match_name(vel.n, 8, velocity_names, site_name(word));
      if (j == 0) {
        klib::name_not_found(notes, rr, word, "a plate's site names no site of the velocities; it is passed over");
        continue;
      }
      klib::check_capacity(static_cast<long long>(site.size()) + 1, max_sites, "of plate sites", "sites");
      site.push_back(j - 1);
      plate.push_back(k);
      ++found;
    }
    plates.name.push_back(name);
    plates.count.push_back(found);
  }
  // A plate or a site after the plates the count announces (a blank line
  // taken for a plate line, a plate added without raising the count) is
  // named.
  klib::lines_after_count(rr, p, "plates", klib::with_screen(notes));

  // The site list in the order of the sites.
  std::vector<std::size_t> order(site.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return site[a] < site[b]; });
  for (std::size_t o : order) {
    plates.site.push_back(site[o]);
    plates.plate.push_back(plate[o]);
  }
}

FitData gather(const Sites& sites, const Velocities& vel, const Plates& plates) {
  FitData d;
  d.nplates = plates.nplates();
  const int n = plates.nlisted();
  for (int i = 1; i <= n; ++i) {
    const int s = klib::at1(plates.site, i) + 1;
    d.name.push_back(klib::at1(sites.name, s));
    d.plate.push_back(klib::at1(plates.plate, i));
    d.lat.push_back(klib::at1(sites.lat, s));
    d.lon.push_back(klib::at1(sites.lon, s));
    d.hgt.push_back(klib::at1(sites.hgt, s));
    d.ve.push_back(klib::at1(vel.ve, s));
    d.vn.push_back(klib::at1(vel.vn, s));
  }
  d.cov.assign(klib::packed_size(2 * n), 0.0);
  for (int j = 1; j <= 2 * n; ++j) {
    const int sj = klib::at1(plates.site, (j + 1) / 2);
    const int rj = 2 * sj + (j - 1) % 2 + 1;
    for (int i = 1; i <= j; ++i) {
      const int si = klib::at1(plates.site, (i + 1) / 2);
      const int ri = 2 * si + (i - 1) % 2 + 1;
      d.cov[klib::packed_index(i, j)] = vel.cov[klib::packed_index_sym(ri, rj)];
    }
  }
  return d;
}

}  // namespace rostavi
