#include "morvel/input/apriori.hpp"

#include <array>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "lib/datum.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr double jump_tolerance = 0.0001;   // years
constexpr double offset_widening = 0.0001;  // years

// Reference epoch, window start and end of site slot k.
double ref_epoch(const Sites& s, int k) { return site_value(s.epochs, s.room, 1, k); }
bool holds(const Sites& s, int k, double t) {
  return site_value(s.epochs, s.room, 2, k) < t && t <= site_value(s.epochs, s.room, 3, k);
}

// Site number of a name among the sorted listed sites; 0 when not listed (a
// name longer than a site name is none of them).
int listed_site(const AprioriTables& t, std::string_view name) {
  if (name.size() > site_width) return 0;
  return klib::mb_name(t.glbp(gp::sites), site_width, t.sites.name, klib::pad(name, site_width));
}

// Slot k's value of the component of a site parameter type (1-12).
double slot_value(const Sites& s, int type, int k) {
  const std::vector<double>* v[] = {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu};
  return site_value(*v[(type - 1) / 3], s.room, (type - 1) % 3 + 1, k);
}

// The last additional record of the site whose window holds t; 0 when none.
// The line naming the net-file record of site s (its first record) where no
// record's window holds the epoch, and what is done then.
std::string outside_windows(const AprioriTables& t, int s, double epoch, std::string_view done) {
  const auto& lines = t.sites.record_line;
  const long line = static_cast<std::size_t>(s) <= lines.size() ? klib::at1(lines, s) : 0;
  std::ostringstream os;
  os << std::fixed << std::setprecision(4) << "no record of the site holds the epoch " << epoch
     << " (this record's window: " << site_value(t.sites.epochs, t.sites.room, 2, s) << " to "
     << site_value(t.sites.epochs, t.sites.room, 3, s) << "); " << done;
  return klib::input_warning_text(t.sites.net_file, line, klib::trim_right(klib::at1(t.sites.name, s)), os.str());
}

int extra_slot(const AprioriTables& t, int site, double epoch) {
  int slot = 0;
  for (int j = 1; j <= t.glbp(gp::extra); ++j)
    if (klib::at1(t.sites.extra_site, j) == site && holds(t.sites, t.glbp(gp::sites) + j, epoch))
      slot = t.glbp(gp::sites) + j;
  return slot;
}

void set_from_records(const AprioriTables& t, double epoch) {
  const int n_sites = t.glbp(gp::sites);
  std::vector<char> told(static_cast<std::size_t>(n_sites), 0);  // a site's record named once
  for (int p = 1; p <= t.categ(cat::site); ++p) {
    if (active_index(t.active, p) <= 0) continue;
    const std::string& name = klib::at1(t.params.name, p);
    const int s = klib::mb_name(n_sites, site_width, t.sites.name, name);
    if (s == 0) continue;
    const int type = klib::at1(t.params.type, p);
    int slot = s;
    if (!holds(t.sites, s, epoch)) {
      if (t.glbp(gp::extra) <= 0) {
        klib::write_free(std::cout, {" time:", epoch, site_value(t.sites.epochs, t.sites.room, 2, s),
                                     site_value(t.sites.epochs, t.sites.room, 3, s), " ", name.substr(0, site_width)});
        std::cout << outside_windows(t, s, epoch, "the run cannot go on") << '\n';
        klib::stop(" apriori time interval is wrong");
      }
      // No window holds the epoch: the site's own record, never the value a
      // previous job left moved by its jumps and offsets.
      if (const int k = extra_slot(t, s, epoch); k > 0) slot = k;
      else if (!std::exchange(klib::at1(told, s), 1))
        std::cout << outside_windows(t, s, epoch, "the values are taken from this record") << '\n';
    }
    klib::at1(t.params.apr, p) = slot_value(t.sites, type, slot);
  }
}

// Moves the active position parameters (types 1-6) of site s by the local
// offset enu (east, north, up), with sign f, at latitude lat and height h:
// longitude and latitude by the arcs of the parallel and the meridian there.
void apply_offset(const AprioriTables& t, int s, const std::array<double, 3>& enu, double f, double lat, double h) {
  std::array<double, 9> r{};
  ext_jac(t.sites, s, r, 2);
  std::array<double, 3> xyz{};
  for (std::size_t i = 0; i < 3; ++i) xyz[i] = r[3 * i] * enu[0] + r[3 * i + 1] * enu[1] + r[3 * i + 2] * enu[2];
  const klib::ArcRadii radii = klib::arc_radii(t.semi, t.e2, lat, h);
  const std::string& name = klib::at1(t.sites.name, s);
  for (int p = 1; p <= t.categ(cat::site); ++p) {
    if (active_index(t.active, p) <= 0) continue;
    if (klib::compare_names(klib::at1(t.params.name, p), name, site_width) != 0) continue;
    const int type = klib::at1(t.params.type, p);
    double& apr = klib::at1(t.params.apr, p);
    switch (type) {
      case 1: case 2: case 3: apr += f * xyz[static_cast<std::size_t>(type - 1)]; break;
      case 4: apr += f * enu[0] / radii.east; break;
      case 5: apr += f * enu[1] / radii.north; break;
      case 6: apr += f * enu[2]; break;
      default: break;
    }
  }
}

// Reals read in free format from the start of a record; a record that does
// not give them all stops the run.
void read_reals(const klib::RecordReader& rr, const std::string& line, std::span<double> v) {
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(line, {klib::In(v)}, &got);
  if (!r.ok()) klib::input_error(rr, r.field, r.reason);
  if (got != v.size()) klib::input_error(rr, line, "the record does not hold its values");
}

void add_jumps(const AprioriTables& t, klib::RecordReader& rr, double te) {
  for_each_correction(rr, jump_form, [&](const std::string& line) {
    // The name first: records of sites that are not listed pass unread.
    const std::string name = klib::word(line, 5);
    const int s = name.size() <= 2 ? 0 : listed_site(t, name);
    if (s == 0) return;
    std::array<double, 4> v{};  // epoch, east, north, up
    read_reals(rr, line, v);
    klib::checked_value(v[0], klib::Quantity::epoch, rr, "the epoch of a jump");
    for (std::size_t k = 1; k < 4; ++k) klib::checked_value(v[k], klib::Quantity::offset, rr, "a jump");
    if (v[1] == 0.0 && v[2] == 0.0 && v[3] == 0.0) return;
    int slot = s;
    if (!holds(t.sites, s, te)) {
      if (const int k = extra_slot(t, s, te); k > 0) slot = k;
      else {
        if (t.glbp(gp::extra) <= 0)
          klib::write_free(std::cout, {" epoch is beyond apriori epoch interval", te,
                                       site_value(t.sites.epochs, t.sites.room, 2, s),
                                       site_value(t.sites.epochs, t.sites.room, 3, s), " ",
                                       klib::at1(t.sites.name, s)});
        std::cout << outside_windows(t, s, te, "the jumps are taken from this record's epoch") << '\n';
      }
    }
    const double ta = ref_epoch(t.sites, slot), tj = v[0];
    const double f = te >= ta ? 1.0 : -1.0;
    const double d = tj - te;
    const bool apply = (d > jump_tolerance && tj <= ta) || (d > 0.0 && d <= jump_tolerance) || (d <= 0.0 && tj >= ta);
    if (!apply) return;
    apply_offset(t, s, {v[1], v[2], v[3]}, f, site_value(t.sites.geo, t.sites.room, 2, slot),
                 site_value(t.sites.geo, t.sites.room, 3, slot));
  });
}

void add_offsets(const AprioriTables& t, klib::RecordReader& rr) {
  for_each_correction(rr, offset_form, [&](const std::string& line) {
    const std::string name = klib::word(line, 7);
    const int s = name.size() <= 2 ? 0 : listed_site(t, name);
    if (s == 0) {
      // A name no listed site carries (case as written) moves nothing: named.
      if (name.size() > 2 && name != "all_site")
        klib::name_not_found(std::cout, rr.name(), rr.line_number(), name,
                             "an offset record names no site of the site list; it is passed over");
      return;
    }
    std::array<double, 5> v{};  // start, end, east, north, up
    int attribute = 0;
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, {klib::In(std::span<double>(v)), klib::In(attribute)}, &got);
    if (!r.ok()) klib::input_error(rr, r.field, r.reason);
    if (got != 6) klib::input_error(rr, line, "the record does not hold its values");
    for (std::size_t k = 0; k < 2; ++k) klib::checked_value(v[k], klib::Quantity::epoch, rr, "an epoch of an offset");
    for (std::size_t k = 2; k < 5; ++k) klib::checked_value(v[k], klib::Quantity::offset, rr, "an offset");
    if (attribute > 0 && attribute != t.apr_att) return;
    if (v[2] == 0.0 && v[3] == 0.0 && v[4] == 0.0) return;
    const double ta = ref_epoch(t.sites, s);
    if (!(v[0] - offset_widening < ta && ta <= v[1] + offset_widening)) return;
    apply_offset(t, s, {v[2], v[3], v[4]}, 1.0, site_value(t.sites.geo, t.sites.room, 2, s),
                 site_value(t.sites.geo, t.sites.room, 3, s));
  });
}

}  // namespace

int for_each_correction(klib::RecordReader& rr, const CorrectionForm& form,
                        const std::function<void(const std::string&)>& take, std::span<std::ostream* const> notes) {
  const int n = klib::correction_count(rr);
  std::string line;
  int i = 0;
  for (; i < n && klib::next_list_line(rr, line); ++i) {
    if (line.starts_with("*")) continue;
    if (klib::entry_words(rr, line, form.what) == 0)
      klib::input_error(rr, "", std::string(form.what) +
                                    " expected, the line is blank: the list holds fewer entries than its count");
    klib::form_words(rr, line, {form.words}, form.what, form.words);
    take(line);
  }
  klib::list_complete(rr, i, n, "lines");
  klib::lines_after_count(rr, n, "lines", notes);
  return n;
}

AprioriTables apriori_tables(Run& run) {
  return {run.banks.params, run.banks.active, run.banks.sites,  run.glbp,
          run.categ,        run.gtable.semi,  run.clibrary.e2(), run.addp.apr_att};
}

void update_coor_apr(const AprioriTables& t, std::istream* is, const std::string& file_name, double epoch,
                     int mode) {
  if (mode == 1) {
    set_from_records(t, epoch);
    return;
  }
  if (!is || (mode != 2 && mode != 3)) return;
  is->clear();
  is->seekg(0);
  klib::RecordReader rr(*is, file_name);
  if (mode == 2) add_jumps(t, rr, epoch);
  else add_offsets(t, rr);
}

}  // namespace morvel
