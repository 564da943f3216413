// kelvard's input files: site list, reference data and source model.
#include <iostream>

#include "deform/kelvard/kelvard.hpp"
#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/mapfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kelvard {

namespace {

std::ifstream open_or_stop(const std::string& name) {
  std::ifstream is;
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) klib::stop(" KELVARD: cannot open " + name + ": " + fault);
  return is;
}

void read_or_stop(klib::RecordReader& rr, std::initializer_list<klib::In> items) {
  const klib::ReadResult r = rr.read_free(items);
  if (!r.ok()) klib::input_error(rr, r);
}

// A line of the source model holds its values: a read that goes on into the
// next line (a line cut short, a count line doubled, a blank line put in)
// would take the next line's values in the place of the missing ones, and
// stops naming the line. Where `form` is given, a value after the form's
// (a comment word before the last value) stops too.
void read_line_or_stop(klib::RecordReader& rr, std::initializer_list<klib::In> items, std::string_view what,
                       int form = 0) {
  const long first = rr.line_number() + 1;
  std::string rest;
  const klib::ReadResult r = rr.read_free(items, rest);
  if (!r.ok()) klib::input_error(rr, r);
  if (rr.line_number() != first)
    klib::input_error(rr.name(), first, "",
                      std::string(what) + " holds fewer than its " + std::to_string(items.size()) +
                          " values: the read went on to line " + std::to_string(rr.line_number()));
  if (form > 0) klib::no_value_more(rr, rest, form, what);
}

}  // namespace

int origin_code(std::string_view code) {
  static const char* codes[] = {"tl", "tc", "tr", "cl", "cc", "cr", "bl", "bc", "br"};
  for (int k = 0; k < 9; ++k)
    if (code == codes[k]) return k + 1;
  return 0;
}

void get_site(Run& run) {
  std::ifstream is = open_or_stop(run.files.site_list);
  klib::RecordReader rr(is, run.files.site_list);
  Stations& sta = run.sta;
  read_or_stop(rr, {sta.option});
  switch (sta.option) {
    case 3: run.modes.output_form = 2; break;
    case 4: run.modes.output_form = 3; break;
    case 5: run.modes.output_form = 4; break;
    default: run.modes.output_form = 1; break;
  }

  if (sta.option == 2 || sta.option == 5) {
    Grid& g = run.grid;
    read_or_stop(rr, {g.lon0, g.dlon, g.nlon});
    if (g.nlon < 0) klib::input_error(rr, std::to_string(g.nlon), "negative number of longitudes");
    read_or_stop(rr, {g.lat0, g.dlat, g.nlat});
    if (g.nlat < 0) klib::input_error(rr, std::to_string(g.nlat), "negative number of latitudes");
    klib::check_capacity(static_cast<long long>(g.nlon) * g.nlat, max_grid, "grid", "grid nodes");
    sta.count = g.nlon * g.nlat;
    sta.resize(sta.count);
    return;
  }

  int n = 0;
  read_or_stop(rr, {n});
  if (n < 0) klib::input_error(rr, std::to_string(n), "negative number of stations");
  klib::check_capacity(n, max_stations, "stations", "stations");
  sta.resize(n);
  sta.count = n;
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!rr.getline(line)) klib::list_complete(rr, i, n, "station names");
    // A line without a name, a comment, or a name a blank or a tab moves
    // would be a station no net record matches.
    sta.names[i] = klib::column_site_name(rr, line, "a station line", {}, true);
    sta.name_lines[i] = rr.line_number();
  }
}

void rd_net(Run& run) {
  klib::write_free(std::cout, {" Begin to read net_file ...  style:", run.modes.style});
  if (run.modes.style != 3 || run.files.net.empty()) return;
  std::ifstream is = open_or_stop(run.files.net);
  rd_kord_net(is, run.files.net, run);
}

void get_refdat(Run& run) {
  std::ifstream is = open_or_stop(run.files.ref_dat);
  klib::RecordReader rr(is, run.files.ref_dat);
  Stations& sta = run.sta;
  int found = 0;
  long lines = 0;
  std::string line;
  while (rr.getline(line)) {
    klib::check_capacity(++lines, max_ref_lines, "reference data", "lines");
    if ((!line.empty() && line[0] == '*') || klib::nblen(line) < 10) continue;
    double lon, lat, ve, vn, se, sn, ren, vu, su, reu, rnu;
    std::string name;
    std::size_t got = 0;
    const klib::ReadResult r =
        klib::read_free(line, {lon, lat, ve, vn, se, sn, ren, vu, su, reu, rnu, name}, &got);
    if (!r.ok()) klib::input_error(rr, r);
    if (got < 12) klib::input_error(rr, line, "fewer than 12 values (velocities, sigmas and site name)");
    const int i = klib::match_name(sta.count, klib::nblen(name), sta.names, name);
    if (i == 0) continue;
    klib::MapRow row;
    row.lon = lon, row.lat = lat, row.ve = ve, row.vn = vn, row.se = se, row.sn = sn, row.ren = ren;
    row.vu = vu, row.su = su, row.reu = reu, row.rnu = rnu, row.site = name;
    klib::check_map_row(row, rr.name(), rr.line_number());
    sta.ref_e[i - 1] = ve * 0.001;
    sta.ref_n[i - 1] = vn * 0.001;
    sta.ref_u[i - 1] = vu * 0.001;
    sta.ref_se[i - 1] = se * 3.0 * 0.001;
    sta.ref_sn[i - 1] = sn * 3.0 * 0.001;
    sta.ref_su[i - 1] = su * 3.0 * 0.001;
    ++found;
  }
  if (found < sta.count) {
    klib::write_free(std::cout, {" nsit:", found, sta.count});
    klib::stop(" reference data do not cover all stations");
  }
}

void get_f_model(Run& run) {
  std::ifstream is = open_or_stop(run.files.s_model);
  klib::RecordReader rr(is, run.files.s_model);
  SourceModel& sm = run.model;
  sm.quakes.clear();
  sm.segments.clear();

  int nq = 0;
  read_line_or_stop(rr, {nq}, "the earthquake count line");
  if (nq < 0) klib::input_error(rr, std::to_string(nq), "negative number of earthquakes");
  klib::check_capacity(nq, max_quakes, "earthquakes", "earthquakes");
  for (int k = 0; k < nq; ++k) {
    Quake q;
    read_line_or_stop(rr, {q.epoch, q.id}, "an earthquake line", 2);
    q.id = klib::pad(q.id, 2);
    sm.quakes.push_back(q);
  }

  int ns = 0;
  read_line_or_stop(rr, {ns}, "the fault segment count line");
  if (ns < 0) klib::input_error(rr, std::to_string(ns), "negative number of fault segments");
  klib::check_capacity(ns, max_segments, "fault segments", "segments");
  for (int k = 0; k < ns; ++k) {
    Segment s;
    std::string code, name;
    read_line_or_stop(rr, {code, name}, "a segment's origin code line");
    s.origin = origin_code(code);
    // Any other code is stored as 0, which moves the reference point as the
    // top codes do and not along strike, as tl: a code mistyped (a comment
    // word before it, a line out of place) is named.
    if (s.origin == 0)
      std::cout << klib::input_warning_text(rr.name(), rr.line_number(), code,
                                            "the origin code is none of tl, tc, tr, cl, cc, cr, bl, bc, br; it is "
                                            "stored as 0, which places the fault plane as tl does")
                << '\n';
    read_line_or_stop(rr, {s.lat, s.lon, s.depth, s.length, s.width, s.strike, s.dip, s.slip, s.rake,
                           s.tensile, s.scan, s.spare},
                      "a segment's line of values", 12);
    sm.segments.push_back(s);
  }
  // A line after the segments (a segment added without raising the count,
  // a line doubled) is not read, and is named.
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, ns, "fault segments", screen);
  // The segments belong to the last earthquake read.
  if (!sm.quakes.empty()) {
    sm.quakes.back().nseg = ns;
    sm.quakes.back().first = 0;
  }
  klib::write_free(std::cout, {" fault number:", ns});
}

}  // namespace kelvard
