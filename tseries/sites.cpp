#include "tseries/sites.hpp"

#include <algorithm>
#include <cmath>
#include <array>
#include <iostream>
#include <sstream>
#include <vector>

#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace tseries {

namespace {

constexpr int max_net_lines = 500000;
constexpr int max_rel_lines = 10000;
constexpr double earth_radius = 6378137.0;

// One apriori value set of a site.
struct AprValue {
  double lon = 0.0, lat = 0.0, hgt = 0.0, ve = 0.0, vn = 0.0, vu = 0.0, epoch = 0.0;
};

// Position of the last list entry named exactly `name` (8 characters); 0 when none.
int last_match(const std::vector<std::string>& names, const std::string& name) {
  const std::string key = klib::pad(name, 8);
  for (int i = static_cast<int>(names.size()); i >= 1; --i) {
    if (klib::at1(names, i) == key) return i;
  }
  return 0;
}

void store(Apriori& apr, std::size_t k, const AprValue& v) {
  apr.lon[k] = v.lon;
  apr.lat[k] = v.lat;
  apr.hgt[k] = v.hgt;
  apr.ve[k] = v.ve;
  apr.vn[k] = v.vn;
  apr.vu[k] = v.vu;
  apr.epoch[k] = v.epoch;
}

// Keeps the sites of `order` (list positions from 1), in that order, with their values.
void keep_sites(Run& run, const std::vector<int>& order, const std::vector<AprValue>& values) {
  std::vector<std::string> names;
  Apriori apr;
  apr.resize(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    names.push_back(klib::at1(run.names, order[k]));
    store(apr, k, klib::at1(values, order[k]));
  }
  run.names = std::move(names);
  run.apr = std::move(apr);
  run.glbp.nsite = run.glbp.neff = static_cast<int>(order.size());
}

void write_duplicate(std::ostream& log, const std::string& name) {
  klib::write_free(log, {" Duplicated site name in apr file: ", name});
  klib::write_free(log, {" Use the later apr value"});
}

// Sites found by a grid or relative file, then (with "adjust_allsite") the missing ones.
void keep_found(Run& run, const std::vector<char>& found, std::vector<AprValue>& values,
                std::string_view routine, std::ostream& log) {
  const int n = run.glbp.nsite;
  int nfnd = 0;
  for (char c : found) nfnd += c ? 1 : 0;
  if (nfnd < n) {
    klib::write_free(log, {std::string(routine) + ": missing a station. nfnd, nsit = ", nfnd, n});
    for (int i = 1; i <= n; ++i) {
      if (!klib::at1(found, i)) klib::write_free(log, {" Missing site: ", klib::at1(run.names, i)});
    }
  }
  std::vector<int> order;
  for (int i = 1; i <= n; ++i) {
    if (klib::at1(found, i)) order.push_back(i);
  }
  if (run.opt.adjust_allsite) {
    for (int i = 1; i <= n; ++i) {
      if (!klib::at1(found, i)) {
        klib::at1(values, i) = AprValue{};
        klib::at1(values, i).epoch = 2005.0;
        order.push_back(i);
      }
    }
  }
  keep_sites(run, order, values);
}

// Reads the site list; returns the line of each site name.
std::vector<long> read_site_list(Run& run) {
  std::istream& in = run.units.site_list;
  klib::RecordReader rr(in, run.files.site_list);
  // The count ends its field: a count one column late stops the run
  // rather than lose its last digit.
  static const klib::Layout count("(I5)", klib::SkippedColumns::blank_after_numbers);
  int n = 0;
  const klib::In target[] = {klib::In(n)};
  std::string first;
  // A count that does not read, or a blank one (no count, not 0 sites),
  // is named with the file and the line before the list's own stop.
  const auto unread = [&](std::string_view field, std::string_view why) {
    klib::stop(klib::input_error_text(rr.name(), rr.line_number(), field, why) + "\n error in get_st_lst, stop");
  };
  if (!rr.getline(first)) unread("", "the file holds no site count");
  const klib::ReadResult r = klib::read_rec_uncut(first, count, target, rr.name(), rr.line_number());
  if (!r.ok()) unread(r.field, r.reason);
  if (klib::nblen(first.substr(0, std::min<std::size_t>(first.size(), 5))) == 0)
    unread(klib::visible(klib::trim_right(first)), "the site count of columns 1-5 is blank");
  klib::check_capacity(n, max_sites, "site names", "sites of the site list");
  if (n < 0) n = 0;
  run.names.clear();
  std::string line;
  std::vector<long> lines;
  std::ostream* const screen[] = {&std::cout};
  klib::ListedNames listed;
  for (int i = 0; i < n; ++i) {
    if (!rr.getline(line)) klib::count_not_met(rr, i, n, "site names");
    run.names.push_back(klib::column_site_name(rr, line, "a site line", {}, true));
    lines.push_back(rr.line_number());
    listed.seen(rr.name(), rr.line_number(), run.names.back(), screen);
  }
  klib::lines_after_count(rr, n, "site names", screen);
  run.units.site_list.close();
  run.glbp.nsite = run.glbp.neff = n;
  return lines;
}

// Form 1: the net file. `lines`: the site list's line of each name.
void get_net_apr(Run& run, std::istream& unit, std::ostream& log, const std::vector<long>& lines) {
  const std::string& file = run.files.apriori;
  const int n = run.glbp.nsite;
  klib::RecordReader rr(unit, file);
  std::vector<std::string> head;
  std::string line;
  for (int i = 0; i < 10 && rr.getline(line); ++i) head.push_back(line);
  const klib::NetVersion nv = klib::net_version(head, file, klib::FormatLine::first);
  if (nv.version > 3) {
    klib::input_error(file, nv.line, klib::trim_right(klib::at1(head, nv.line)),
                      "net-file record version must be 1, 2 or 3");
  }
  rr.rewind();

  std::vector<char> found(static_cast<std::size_t>(n), 0);
  std::vector<AprValue> values(static_cast<std::size_t>(n));
  // The line of each site's record taken, and its span (V3).
  std::vector<long> taken(static_cast<std::size_t>(n), 0);
  std::vector<std::array<double, 2>> span(static_cast<std::size_t>(n), {0.0, 0.0});
  const double tref = run.scode.t_ref;
  // Whether a V3 span holds the reference epoch, a bound left blank (0)
  // setting no limit.
  const auto holds = [tref](double t1, double t2) { return (t1 == 0.0 || t1 <= tref) && (t2 == 0.0 || tref < t2); };
  klib::NetRecord rec;
  for (int iline = 0; iline < max_net_lines && rr.getline(line); ++iline) {
    if (line.size() > klib::net_line_width) line.resize(klib::net_line_width);
    if (!klib::is_net_record_line(line)) continue;
    // The name first: records of sites that are not listed pass unread; one
    // of a listed site that does not read stops the run naming the file and
    // the line (passed over, its site would be "missing", or take another
    // record of its name).
    const int site = last_match(run.names, klib::net_record_name(line));
    if (site == 0 && !klib::net_name_off(line)) continue;
    klib::read_net_record(line, nv.version, rec, rr.name(), rr.line_number(), klib::Unread::stop);
    klib::check_net_record(rec, nv.version, rr.name(), rr.line_number());
    if (site == 0) continue;
    if (klib::at1(found, site)) {
      const long first = klib::at1(taken, site);
      if (nv.version == 3) {
        if (!(rec.extra[0] <= tref && tref < rec.extra[1])) {
          klib::write_free(log, {" Skip same site with the apr interval: ", rec.name, rec.extra[0],
                                 rec.extra[1]});
          continue;
        }
        // Two records whose spans both hold the reference epoch (a record
        // doubled): the later one is taken, named with both lines.
        const std::array<double, 2>& had = klib::at1(span, site);
        if (holds(had[0], had[1]))
          log << klib::repeated_record_text(file, rr.line_number(), rec.name, first,
                                            "both spans hold the reference epoch; the later values are used")
              << '\n';
      } else {
        write_duplicate(log, rec.name);
        log << klib::repeated_record_text(file, rr.line_number(), rec.name, first, "the later values are used")
            << '\n';
      }
    }
    klib::at1(found, site) = 1;
    klib::at1(taken, site) = rr.line_number();
    klib::at1(span, site) = {rec.extra[0], rec.extra[1]};
    AprValue v;
    v.lat = klib::net_latitude(rec);
    v.lon = klib::net_east_longitude(rec);
    v.hgt = rec.height;
    v.ve = rec.vel[0] * 1000.0;
    v.vn = rec.vel[1] * 1000.0;
    v.vu = rec.vel[2] * 1000.0;
    // The position is moved from its epoch by its velocity: an epoch
    // outside 1000 to 3000 (none written, or a velocity's digit glued onto
    // it) is taken as absent, the reference epoch in its place.
    v.epoch = klib::net_epoch(rec.epoch, run.scode.t_ref, rr.name(), rr.line_number(), log);
    klib::at1(values, site) = v;
  }
  // A V3 site whose record taken (its first, where no later one holds the
  // reference epoch) has a span without the reference epoch: its values are
  // used all the same, and the record is named (a value left out of the
  // record's middle moves the epochs after it into the span's place).
  if (nv.version == 3) {
    for (int i = 1; i <= n; ++i) {
      const std::array<double, 2>& sp = klib::at1(span, i);
      if (!klib::at1(found, i) || holds(sp[0], sp[1])) continue;
      std::ostringstream why;
      why << "the site's record taken spans " << sp[0] << " to " << sp[1] << ", which does not hold the reference epoch "
          << tref << " (t_interv), and no record of the site does; its values are used";
      log << klib::input_warning_text(file, klib::at1(taken, i), klib::trim_right(klib::at1(run.names, i)), why.str())
          << '\n';
    }
  }
  if (unit.bad()) {
    klib::write_free(log, {"get_st_lst: file read error.  Format? ", line});
    klib::ferror(log);
    klib::stop(" in get_st_lst 1");
  }

  int nfnd = 0;
  for (char c : found) nfnd += c ? 1 : 0;
  if (nfnd < n) {
    klib::write_free(log, {"get_st_lst: missing a station. nfnd, nsit = ", nfnd, n});
    // Each with the site list's line that names it.
    for (int i = 1; i <= n; ++i) {
      if (klib::at1(found, i)) continue;
      klib::write_free(log, {" Missing site: ", klib::at1(run.names, i)});
      log << klib::input_warning_text(run.files.site_list, klib::at1(lines, i), klib::trim_right(klib::at1(run.names, i)),
                                      "a listed site gets no record of the net file " + file)
          << '\n';
    }
    if (!run.opt.adjust_allsite) klib::stop(" in get_st_lst 2");
    klib::write_free(log, {" These missing sites will still be adjusted."});
    for (int i = 1; i <= n; ++i) {
      if (klib::at1(found, i)) continue;
      klib::at1(values, i) = AprValue{};
      klib::at1(values, i).epoch = 2005.0;
      klib::at1(found, i) = 1;
      klib::write_free(log, {" set missing site:", i, " ", klib::at1(run.names, i)});
    }
  }
  std::vector<int> order;
  for (int i = 1; i <= n; ++i) {
    if (klib::at1(found, i)) order.push_back(i);
  }
  keep_sites(run, order, values);
}

}  // namespace

void get_grid_apr(Run& run, std::istream& unit, std::ostream& log) {
  const int n = run.glbp.nsite;
  klib::RecordReader rr(unit, run.files.apriori);
  double lat0 = 0.0, lon0 = 0.0, dlat = 0.0, dlon = 0.0;
  int nrow = 0, ncol = 0;
  const klib::ReadResult r = rr.read_free({klib::In(lat0), klib::In(lon0), klib::In(dlat),
                                           klib::In(dlon), klib::In(nrow), klib::In(ncol)});
  if (!r.ok()) klib::input_error(rr, r);
  std::vector<char> found(static_cast<std::size_t>(n), 0);
  std::vector<AprValue> values(static_cast<std::size_t>(n));
  for (int ia = 1; ia <= nrow; ++ia) {
    for (int ib = 1; ib <= ncol; ++ib) {
      const std::string name = klib::format("(A4,I2.2,I2.2)", {"grid", ia, ib});
      const int site = last_match(run.names, name);
      if (site == 0) continue;
      if (klib::at1(found, site)) write_duplicate(log, name);
      klib::at1(found, site) = 1;
      AprValue v;
      v.lat = lat0 + (ia - 1) * dlat;
      v.lon = lon0 + (ib - 1) * dlon;
      v.epoch = 2000.0;
      klib::at1(values, site) = v;
    }
  }
  keep_found(run, found, values, "get_grid_apr", log);
}

void get_rel_apr(Run& run, std::istream& unit, std::ostream& log) {
  const int n = run.glbp.nsite;
  const double d2r = run.cst.deg2rad, r2d = run.cst.rad2deg;
  klib::RecordReader rr(unit, run.files.apriori);
  std::string line;
  if (!rr.getline(line)) klib::input_error(rr, "", "no reference point line");
  RefSta& ref = run.ref_sta;
  {
    const klib::ReadResult r =
        klib::read_free(line, {klib::In(ref.lat), klib::In(ref.lon), klib::In(ref.hgt)});
    if (!r.ok()) klib::input_error(rr, r.field, r.reason);
    klib::lift_arg(line, ref.name, 4);
  }
  std::vector<char> found(static_cast<std::size_t>(n), 0);
  std::vector<AprValue> values(static_cast<std::size_t>(n));
  std::vector<long> taken(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < max_rel_lines && rr.getline(line); ++i) {
    if (klib::nblen(line) == 0) continue;
    double dn = 0.0, de = 0.0, h = 0.0;
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, {klib::In(dn), klib::In(de), klib::In(h)}, &got);
    if (!r.ok()) klib::input_error(rr, r.field, r.reason);
    if (got < 3) klib::input_error(rr, klib::trim_right(line), "fewer than three numbers");
    std::string name;
    klib::lift_arg(line, name, 4);
    const int site = last_match(run.names, name);
    if (site == 0) continue;
    if (klib::at1(found, site)) {
      write_duplicate(log, klib::pad(name, 8));
      log << klib::repeated_record_text(rr.name(), rr.line_number(), name, klib::at1(taken, site),
                                        "the later values are used")
          << '\n';
    }
    klib::at1(found, site) = 1;
    klib::at1(taken, site) = rr.line_number();
    AprValue v;
    v.lat = ref.lat + dn / earth_radius * r2d;
    v.lon = ref.lon + de / (earth_radius * std::cos(ref.lat * d2r)) * r2d;
    v.hgt = h;
    v.epoch = 2000.0;
    klib::at1(values, site) = v;
  }
  keep_found(run, found, values, "get_rel_apr", log);
}

void get_st_lst(Run& run, std::ostream& log) {
  const std::vector<long> lines = read_site_list(run);
  if (run.glbp.nsite <= 0) klib::stop(" No station for the analysis");
  const int n = run.glbp.nsite;
  run.apr.resize(static_cast<std::size_t>(n));
  switch (run.opt.apr_format) {
    case 2: get_grid_apr(run, run.units.apriori, log); break;
    case 3: {
      run.apr.lat[0] = 45.0;
      run.apr.lon[0] = 45.0;
      break;
    }
    case 4: get_rel_apr(run, run.units.apriori, log); break;
    default: get_net_apr(run, run.units.apriori, log, lines); break;
  }
  run.units.apriori.close();
  if (run.glbp.neff <= 0) klib::stop(" No effective site!");
  run.par.assign(static_cast<std::size_t>(run.glbp.nsite), {});
}

}  // namespace tseries
