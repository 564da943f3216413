#include "kord/input/events.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "kord/input/words.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

constexpr double min_variance = 1e-8;
constexpr double default_sigma = 10.0;

// Rotates a diagonal local covariance (east, north, up) and a local vector
// into X, Y, Z with the site's rotation R (Cartesian to local, by columns):
// cov = R' C R packed by columns, value = R' v.
void to_xyz(const std::array<double, 9>& r, const std::array<double, 3>& var,
            const std::array<double, 3>& local, std::array<double, 6>& cov,
            std::array<double, 3>& value) {
  auto rr = [&](int k, int i) { return r[static_cast<std::size_t>(i * 3 + k)]; };  // R(k+1, i+1)
  std::size_t p = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i <= j; ++i) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += rr(k, i) * var[static_cast<std::size_t>(k)] * rr(k, j);
      cov[p++] = s;
    }
  for (int i = 0; i < 3; ++i) {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += rr(k, i) * local[static_cast<std::size_t>(k)];
    value[static_cast<std::size_t>(i)] = s;
  }
}

std::string tag_of(std::string_view line, const char* dflt) {
  const std::string w = word_of(line, 3);
  return w.size() >= 2 ? w.substr(0, 2) : std::string(dflt);
}

// The word where an event line's decay type stands (word 4) is a number: the
// type word glued onto the tag before it ("palog") or left out, so that the
// decay time would give the type and every value after it would move a word
// (the decay time taken from the cut-off time). The run stops naming the
// line and the column.
void number_for_type(const klib::RecordReader& rr, std::string_view line, const std::string& w4) {
  std::string w;
  int iend = 0;
  const int len = klib::lift_arg1(line, w, 4, iend);
  const int column = (iend > 0 ? iend : klib::nblen(line) + 1) - len;
  const std::string w3 = word_of(line, 3);
  input_error(rr, klib::visible(w4),
              "the decay type word of column " + std::to_string(column) + " is a number" +
                  (w3.size() > 2 ? ", and the tag word before it holds more than its two characters ('" +
                                       klib::visible(w3) + "'): the type glued onto the tag"
                                 : ": the type left out") +
                  " would move every value after it");
}

// An earthquake line's tag word (word 3) that is a number with a point: the
// tag left out, so that the sigma factor after it would be taken for the
// tag and the factor left at 1.0. The run stops naming the line and the
// column. (A tag of digits alone, "01", is a tag.)
void number_for_tag(const klib::RecordReader& rr, std::string_view line) {
  std::string w;
  int iend = 0;
  const int len = klib::lift_arg1(line, w, 3, iend);
  if (len <= 0 || w.find('.') == std::string::npos || !klib::begins_number(w[0])) return;
  double x = 0.0;
  std::size_t got = 0;
  if (!klib::read_free(w, {klib::In(x)}, &got).ok() || got != 1) return;
  const int column = (iend > 0 ? iend : klib::nblen(line) + 1) - len;
  input_error(rr, klib::visible(w),
              "the tag word of column " + std::to_string(column) +
                  " is a number: the tag left out would take the sigma factor for the tag");
}

// Epoch and number of site lines of an event line.
void read_event_line(const klib::RecordReader& rr, std::string_view line, double& epoch, int& nl) {
  klib::form_words(rr, line, {}, "an event line");
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(line, {klib::In(epoch), klib::In(nl)}, &got);
  if (!r.ok()) input_error(rr, r.field, r.reason);
  if (got < 2) input_error(rr, klib::trim_right(line), "an event line needs its epoch and number of sites");
  klib::checked_value(epoch, klib::Quantity::epoch, rr, "the epoch of an event");
}

std::string pseudo_name(const std::string& site_name, char kind, const std::string& tag) {
  std::string s = klib::pad(site_name, 8).substr(0, 5);
  s += kind;
  s += klib::pad(tag, 2);
  return s;
}

// Whether a word is written as an earthquake entry's mode is: an integer
// from 1 to 4, without a point or an exponent.
bool mode_like(std::string_view w) {
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  return w.size() == 1 && w[0] >= '1' && w[0] <= '4';
}

// The values of an event's site line (its comment cut off) whose site is
// listed: its sigmas and its jumps (amplitudes) come by threes, east, north
// and up, and a line that gives part of a three has most likely lost a value
// among them (values_by_groups). An earthquake's site line of seven words
// whose last word is written as an entry mode (an integer 1 to 4) where the
// up jump stands has most likely lost a value before its mode, which is
// read as the jump: it is named too. The warnings go to the screen and the
// report; the run goes on with the values as read.
void site_values_named(const klib::RecordReader& rr, std::string_view line, int site_form, Run& run) {
  std::ostream* const notes[] = {&std::cout, run.iomod(io::output) != 0 ? &run.files.output.s : nullptr};
  const int nw = klib::count_arg(line);
  if (values_by_groups(notes, rr.name(), rr.line_number(), line, std::min(nw - 1, 6), 3, "an event's site line",
                       "east, north and up: the three sigmas, then the three values",
                       "the values it leaves out take 10.0"))
    return;
  if (site_form == 8 && nw == 7 && mode_like(word_of(line, 7))) {
    const std::string note = klib::input_warning_text(
        rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
        "an earthquake's site line of 7 words ends in '" + word_of(line, 7) +
            "', written as an entry mode is (an integer 1 to 4), where its up jump (m) stands: a value left out "
            "before the mode would make the mode the jump; the line is read as its 6 values and mode 1 (a jump "
            "of whole metres is written with its point, '" + word_of(line, 7) + ".0')");
    for (std::ostream* os : notes)
      if (os) *os << note << '\n';
  }
}

// Reads the nl site lines of an event and hands the listed site that each
// names (word 1) to take; blank lines are passed over. A tab among a line's
// words, or a comment where a site line is announced, stops the run
// (entry_words); a site not listed is passed over, named in the report; a
// site given twice in the event is named.
// False at the end of the file.
template <class Take>
bool read_event_sites(klib::RecordReader& rr, std::string& line, int nl, int site_form, Run& run, Take take) {
  const int n = run.glbp.nsite();
  std::ostream* const notes[] = {run.iomod(io::output) != 0 ? &run.files.output.s : nullptr};
  const std::vector<std::ostream*> named = klib::with_screen(notes);
  klib::ListedNames listed;
  for (int l = 0; l < nl; ++l) {
    if (!next_list_line(rr, line)) klib::list_complete(rr, l, nl, "site lines");
    if (klib::entry_words(rr, line, "an event's site line") == 0) continue;
    drop_comment(rr, line, site_form, "an event's site line");
    const std::string name = word_of(line, 1);
    // A site given twice in one event (a line doubled) gets both entries,
    // as the list reads; it is named.
    listed.seen(rr.name(), rr.line_number(), name, named);
    const int site = find_site(n, run.scode.name.data(), name);
    if (site != 0) {
      site_values_named(rr, line, site_form, run);
      take(site);
    } else {
      klib::name_not_found(notes, rr, name, "an event's site line names no site of the input list; it is passed over");
    }
  }
  return true;
}

// The sigmas (words 2-4: east, north, up; scaled by fac) and values (words
// 5-7) of an event's site line; an absent word counts as default_sigma.
void read_local(const klib::RecordReader& rr, std::string_view line, double fac,
                std::array<double, 3>& var, std::array<double, 3>& local) {
  for (int c = 0; c < 3; ++c) {
    const double sig =
        klib::checked_value(real_word(rr, line, 2 + c).value_or(default_sigma), klib::Quantity::sigma, rr, "a sigma");
    var[static_cast<std::size_t>(c)] = std::max(fac * sig * fac * sig, min_variance);
    local[static_cast<std::size_t>(c)] = klib::checked_value(real_word(rr, line, 5 + c).value_or(default_sigma),
                                                             klib::Quantity::offset, rr, "a jump");
  }
}

// Site `slot` becomes the pseudo-site of listed site `site` for one event
// entry: named after the site with the event's kind and tag, and given the
// site's apriori values.
void add_pseudo_site(Run& run, int site, int slot, char kind, const std::string& tag) {
  if (slot > max_sites) table_full("scode", max_sites, "site names (listed sites and pseudo-sites)");
  klib::at1(run.scode.name, slot) =
      pseudo_name(klib::at1(run.scode.name, site), kind, tag);
  cp_sit(run, site, slot);
}

// A line after the events the first count announces (with their site
// lines) is named on the screen and in the report.
void lines_after_events(Run& run, klib::RecordReader& rr, int count, std::string_view what) {
  std::ostream* const notes[] = {&std::cout, run.iomod(io::output) != 0 ? &run.files.output.s : nullptr};
  klib::lines_after_count(rr, std::max(count, 0), what, notes);
}

}  // namespace

void cp_sit(Run& run, int from, int to) {
  const std::size_t a = klib::pos1(from), b = klib::pos1(to);
  Sited& s = run.sited;
  Coord& c = run.coord;
  s.x[b] = s.x[a]; s.y[b] = s.y[a]; s.z[b] = s.z[a];
  s.vx[b] = s.vx[a]; s.vy[b] = s.vy[a]; s.vz[b] = s.vz[a];
  c.lat[b] = c.lat[a]; c.lon[b] = c.lon[a]; c.h[b] = c.h[a];
  c.ve[b] = c.ve[a]; c.vn[b] = c.vn[a]; c.vu[b] = c.vu[a];
  run.pjac.r[b] = run.pjac.r[a];
}

void get_quake_list(Run& run, std::istream& is, const std::string& file_name) {
  klib::RecordReader rr(is, file_name);
  Quake& q = run.quake;
  Quake2& q2 = run.quake2;
  const int n = run.glbp.nsite();
  const int nq = read_count(rr);
  int stored = 0;
  int events_read = 0;
  if (nq > 0) {
    if (nq > max_quakes) table_full("quake", max_quakes, "earthquakes");
    for (auto& c : run.iom.cov) c.fill(0.0);
    std::string line;
    bool eof = false;
    for (int j = 1; j <= nq && !eof; ++j) {
      if (!next_list_line(rr, line)) input_error(rr, "", "unexpected end of file: earthquake line expected");
      klib::at1(q.first_entry, j) = stored + 1;
      double epoch = 0.0;
      int nl = 0;
      read_event_line(rr, line, epoch, nl);
      drop_comment(rr, line, 4, "an event line");
      events_read = j;
      klib::at1(q2.epoch, j) = epoch;
      number_for_tag(rr, line);
      klib::at1(q2.tag, j) = tag_of(line, "qk");
      double fac = klib::checked_value(real_word(rr, line, 4).value_or(1.0), klib::Quantity::weight, rr,
                                       "the sigma factor");
      if (fac <= 1e-8) fac = 1.0;
      const std::string& tag = klib::at1(q2.tag, j);
      eof = !read_event_sites(rr, line, nl, 8, run, [&](int site) {
        if (stored >= max_quake_entries) table_full("quake", max_quake_entries, "earthquake entries");
        const int e = stored + 1;
        const std::size_t ke = klib::pos1(e);
        add_pseudo_site(run, site, n + e, 'c', tag);
        q.entry_site[ke] = site;
        std::array<double, 3> var{}, jump{};
        read_local(rr, line, fac, var, jump);
        q2.mode[ke] = int_word(rr, line, 8).value_or(1);
        to_xyz(klib::at1(run.pjac.r, site), var, jump, run.iom.cov[ke],
               run.iom.jump[ke]);
        stored = e;
      });
    }
  }
  // An earthquake whose line was never reached has no entries: only the
  // earthquakes read are kept, so that every entry range stays valid.
  lines_after_events(run, rr, nq, "earthquakes");
  q.n_quake = nq > 0 ? events_read : nq;
  q.n_entry = stored;
  klib::write_free(std::cout, {" identified sites with coseismic displacements =", q.n_entry});
  klib::write_free(std::cout, {" quake number:", q.n_quake});
}

void get_pst_lst(Run& run, std::istream& is, const std::string& file_name) {
  klib::RecordReader rr(is, file_name);
  Postsei& p = run.postsei;
  Posts2& p2 = run.posts2;
  const int n = run.glbp.nsite();
  const int nqe = run.quake.n_entry;
  const int np = read_count(rr);
  int stored = 0;
  int events_read = 0;
  if (np > 0) {
    if (np > max_posts) table_full("postsei", max_posts, "postseismic events");
    for (auto& c : p2.cov) c.fill(0.0);
    std::string line;
    bool eof = false;
    for (int j = 1; j <= np && !eof; ++j) {
      if (!next_list_line(rr, line)) input_error(rr, "", "unexpected end of file: event line expected");
      const std::size_t kj = klib::pos1(j);
      p.first_entry[kj] = stored + 1;
      double epoch = 0.0;
      int nl = 0;
      read_event_line(rr, line, epoch, nl);
      drop_comment(rr, line, 6, "an event line");
      events_read = j;
      p2.epoch[kj] = epoch;
      p2.tag[kj] = tag_of(line, "ps");
      const std::string w4 = word_of(line, 4);
      if (!w4.empty() && !klib::begins_number(w4[0])) letter_word(rr, w4, "the decay type word");
      if (!w4.empty() && klib::begins_number(w4[0])) number_for_type(rr, line, w4);
      int type = 2;
      if (!w4.empty()) {
        switch (w4[0]) {
          case 'v': case 'V': type = 1; break;
          case 'l': case 'L': type = 3; break;
          default: type = 2; break;
        }
      }
      p.decay_type[kj] = type;
      double tau = real_word(rr, line, 5).value_or(1.0);
      p2.decay_time[kj] = tau > 0.001 ? tau : 1.0;
      double tc = real_word(rr, line, 6).value_or(1.0);
      p2.tcut[kj] = tc > 0.1 ? tc : 1.0;
      const std::string& tag = p2.tag[kj];
      eof = !read_event_sites(rr, line, nl, 7, run, [&](int site) {
        if (stored >= max_post_entries) table_full("postsei", max_post_entries, "postseismic entries");
        const int e = stored + 1;
        const std::size_t ke = klib::pos1(e);
        add_pseudo_site(run, site, n + nqe + e, 'p', tag);
        p.entry_site[ke] = site;
        std::array<double, 3> var{}, value{};
        read_local(rr, line, 1.0, var, value);
        to_xyz(klib::at1(run.pjac.r, site), var, value, p2.cov[ke], p2.value[ke]);
        stored = e;
      });
    }
  }
  lines_after_events(run, rr, np, "postseismic events");
  p.n_event = np > 0 ? events_read : np;
  p.n_entry = stored;
  klib::write_free(std::cout, {" identified sites with postseismic deformation =", p.n_entry});
  klib::write_free(std::cout, {" postseismic event number:", p.n_event});
}

EventTables event_tables(const Run& run) {
  return EventTables{run.quake, run.quake2, run.postsei, run.posts2, run.scode.rtime, run.glbp.nsite()};
}

std::pair<int, int> quake_entries(const Quake& q, int j) {
  const int first = klib::at1(q.first_entry, j);
  const int last = j < q.n_quake ? q.first_entry[static_cast<std::size_t>(j)] - 1 : q.n_entry;
  return {first, last};
}

std::pair<int, int> post_entries(const Postsei& p, int j) {
  const int first = klib::at1(p.first_entry, j);
  const int last = j < p.n_event ? p.first_entry[static_cast<std::size_t>(j)] - 1 : p.n_entry;
  return {first, last};
}

void align_rtim(Run& run) {
  const Quake& q = run.quake;
  const double tr = run.scode.rtime;
  const klib::Datum& d = run.gtable;
  for (int j = 1; j <= q.n_quake; ++j) {
    const double tq = klib::at1(run.quake2.epoch, j);
    const auto [first, last] = quake_entries(run.quake, j);
    for (int e = first; e <= last; ++e) {
      const int s = klib::at1(q.entry_site, e);
      const double ts = klib::at1(run.r_t.epoch, s);
      // A position at the earthquake's epoch is after it, as a sub-file
      // there is to the filter.
      if (!((ts < tq && tq <= tr) || (tr < tq && tq <= ts))) continue;
      const double sign = ts < tq ? 1.0 : -1.0;
      const auto& jump = klib::at1(run.iom.jump, e);
      Sited& sd = run.sited;
      klib::at1(sd.x, s) += sign * jump[0];
      klib::at1(sd.y, s) += sign * jump[1];
      klib::at1(sd.z, s) += sign * jump[2];
      double x = klib::at1(sd.x, s), y = klib::at1(sd.y, s), z = klib::at1(sd.z, s), rnh = 0.0;
      klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, klib::at1(run.coord.lat, s), klib::at1(run.coord.lon, s),
                   klib::at1(run.coord.h, s), x, y, z, 2, rnh);
    }
  }
}

namespace {
void add_match(int& count, MatchList& entries, int e) {
  if (count >= max_matches) table_full("event look-up", max_matches, "matches of one site");
  entries[static_cast<std::size_t>(count)] = e;
  ++count;
}
}  // namespace

void chk_qk_list(const EventTables& ev, int site, double epoch, double ref_epoch, int& count, double& dt,
                 MatchList& entries, int direction) {
  count = 0;
  dt = 0.0;
  const int nq = ev.quake.n_quake;
  for (int i = 1; i <= nq; ++i) {
    const int j = direction == 2 ? nq + 1 - i : i;
    const double tq = klib::at1(ev.quake2.epoch, j);
    // A block at the earthquake's epoch is after it, whichever way the filter runs.
    const bool hit = direction == 2 ? (epoch < tq && tq <= ref_epoch) : (ref_epoch < tq && tq <= epoch);
    if (!hit) continue;
    const auto [first, last] = quake_entries(ev.quake, j);
    for (int e = first; e <= last; ++e) {
      if (klib::at1(ev.quake.entry_site, e) != site) continue;
      add_match(count, entries, e);
      dt = tq - epoch;
      break;
    }
  }
}

void chk_pst_lst(const EventTables& ev, int site, double epoch, double ref_epoch, int& count,
                 MatchValues& dt, MatchValues& dt0, MatchValues& decay_time, MatchValues& tcut,
                 MatchList& entries, int direction, int& decay_type, MatchList* decay_types) {
  count = 0;
  dt.fill(0.0);
  dt0.fill(0.0);
  const Postsei& p = ev.postsei;
  const int np = p.n_event;
  for (int i = 1; i <= np; ++i) {
    const int j = direction == 2 ? np + 1 - i : i;
    const std::size_t kj = klib::pos1(j);
    const double tp = ev.posts2.epoch[kj];
    // The decay moves a site over a step that ends, or (backward) starts,
    // after the event; backward the site's last epoch is the later one.
    const bool hit = direction == 2 ? (tp < ref_epoch) : (tp < epoch);
    if (!hit) continue;
    const auto [first, last] = post_entries(ev.postsei, j);
    for (int e = first; e <= last; ++e) {
      if (klib::at1(p.entry_site, e) != site) continue;
      add_match(count, entries, e);
      const std::size_t c = klib::pos1(count);
      dt[c] = std::max(epoch - tp, 0.0);
      dt0[c] = std::max(ref_epoch - tp, 0.0);
      decay_time[c] = ev.posts2.decay_time[kj];
      tcut[c] = ev.posts2.tcut[kj];
      // The decay type of an event the site belongs to.
      decay_type = p.decay_type[kj];
      if (decay_types) (*decay_types)[c] = decay_type;
      break;
    }
  }
}

void get_pst_qk(const EventTables& ev, int site, double epoch, double ref_epoch, int& count, double& dt,
                double& dt0, MatchList& entries, int direction, int quake) {
  count = 0;
  dt = 0.0;
  dt0 = 0.0;
  if (quake < 1 || quake > ev.quake.n_quake) return;
  const double tq = klib::at1(ev.quake2.epoch, quake);
  const bool hit = direction == 2 ? tq >= epoch : tq <= epoch;
  if (!hit) return;
  const auto [first, last] = quake_entries(ev.quake, quake);
  for (int e = first; e <= last; ++e) {
    if (klib::at1(ev.quake.entry_site, e) != site) continue;
    add_match(count, entries, e);
    dt = epoch - tq;
    dt0 = std::max(ref_epoch - tq, 0.0);
  }
}

void chk_epi_list(const EventTables& ev, const LiveIndex& live, int site, double epoch, int& param,
                  int& found) {
  found = 0;
  const int n = ev.nsite;
  const auto at = [](std::span<const int> v, long i) -> int {
    return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0;
  };
  for (int j = 1; j <= ev.quake.n_quake; ++j) {
    if (std::abs(klib::at1(ev.quake2.epoch, j) - epoch) >= 0.0001) continue;
    const auto [first, last] = quake_entries(ev.quake, j);
    for (int e = first; e <= last; ++e) {
      if (n + e != site || at(live.eff_number, site - 1) <= 0) continue;
      const int idx = at(live.state_index, 6L * (site - 1));
      if (idx > 0) {
        found = 1;
        param = idx;
      }
      return;
    }
  }
}

}  // namespace kord
