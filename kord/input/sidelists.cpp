#include "kord/input/sidelists.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "kord/input/words.hpp"
#include "lib/index.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

constexpr double min_variance = 1e-8;

// The note of a site word that names no listed site.
constexpr std::string_view no_site = "a list line names no site of the input list; it is passed over";

// Reads six values in free format from the next record or records; a read
// that fails (the end of the file included) stops the run.
void read_six(klib::RecordReader& rr, std::array<double, 6>& v) {
  const klib::ReadResult r = rr.read_free({klib::In(std::span<double>(v))});
  klib::refuse_not_finite(r, rr.name(), rr.line_number());
  if (!r.ok()) input_error(rr, r);
}

// Three values of a kind and their three sigmas, as checked_value.
void checked_pairs(const klib::RecordReader& rr, const std::array<double, 6>& v, klib::Quantity q,
                   std::string_view what) {
  for (std::size_t c = 0; c < 3; ++c) {
    klib::checked_value(v[c], q, rr, what);
    klib::checked_value(v[c + 3], klib::Quantity::sigma, rr, "a sigma");
  }
}

// First value of a line in free format; nullopt when the line has no words.
std::optional<int> count_of(const klib::RecordReader& rr, std::string_view line) {
  if (klib::count_arg(line) == 0) return std::nullopt;
  return int_word(rr, line, 1);
}

// Site number of the name word of a reweighting or offset line: -1 for
// "all_site", 0 for a site that is not listed (reported after `mismatch`).
int site_or_all(ListedSites sites, const std::string& name, std::string_view mismatch, const klib::RecordReader& rr,
                Notes notes) {
  if (name == "all_site") return -1;
  const int site = sites.find(name);
  if (site == 0) {
    klib::write_free(std::cout, {mismatch, name});
    klib::name_not_found(notes, rr, name, "a list line names no site of the input list; it is passed over");
  }
  return site;
}

// Reads the `count` site words of an entry, several to a line, from at most
// `count` lines, and hands each word to take; false at the end of the file.
// A tab among a line's words, or a comment where a line of sites is
// announced, stops the run (entry_words); a blank line uses up one of the
// lines and is named on `notes`.
template <class Take>
bool read_site_words(klib::RecordReader& rr, std::string& line, int count, Notes notes, Take take) {
  int counted = 0;
  for (int l = 0; l < count && counted < count; ++l) {
    if (!next_list_line(rr, line)) klib::list_complete(rr, counted, count, "site names");
    const int nw = klib::entry_words(rr, line, "a line of sites");
    if (nw == 0)
      list_note(notes, rr,
                "a line of sites is blank: it counts among the " + std::to_string(count) +
                    " lines its entry may take and names no site");
    for (int w = 1; w <= nw && counted < count; ++w) {
      ++counted;
      take(word_of(line, w));
    }
  }
  return true;
}

// A count line without words leaves its list without entries: lines after
// it that hold words are not read, and the count line is named on `notes`.
void count_line_blank(klib::RecordReader& rr, Notes notes, std::string_view what) {
  const long count_line = rr.line_number();
  std::string line;
  while (rr.getline(line)) {
    if (klib::count_arg(line) == 0) continue;
    const std::string note = klib::input_warning_text(
        rr.name(), count_line, "",
        "the count line of the " + std::string(what) + " is blank: the list has no entries, and its lines from line " +
            std::to_string(rr.line_number()) + " on are not read");
    for (std::ostream* os : notes)
      if (os) *os << note << '\n';
    return;
  }
}

}  // namespace

int component_code(std::string_view word) {
  if (word.empty()) return 0;
  switch (word[0]) {
    case 'e': case 'E': return 1;
    case 'n': case 'N': return 2;
    case 'u': case 'U': return 3;
    case 'x': case 'X': return 4;
    case 'y': case 'Y': return 5;
    case 'z': case 'Z': return 6;
    default: return 0;
  }
}

void get_phs_lst(Phsc1& p1, Phsc2& p2, ListedSites sites, std::istream& is, const std::string& file_name,
                 Notes notes) {
  klib::RecordReader rr(is, file_name);
  const int nent = read_count(rr);
  int stored = 0;
  std::string line;
  bool eof = false;
  for (int k = 1; k <= nent && !eof; ++k) {
    if (!next_list_line(rr, line)) klib::count_not_met(rr, k - 1, nent, "entries");
    klib::entry_words(rr, line, "a phase-centre entry line");
    drop_comment(rr, line, 4, "a phase-centre entry line");
    double t1 = 0.0, t2 = 0.0;
    int nl = 0;
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, {klib::In(t1), klib::In(t2), klib::In(nl)}, &got);
    klib::refuse_not_finite(r, rr.name(), rr.line_number());
    if (!r.ok()) input_error(rr, r.field, r.reason);
    if (got < 3) input_error(rr, klib::visible(klib::trim_right(line)), "an entry line needs its start, end and number of sites");
    std::array<double, 6> v{};
    read_six(rr, v);
    checked_pairs(rr, v, klib::Quantity::offset, "a phase-centre offset");
    if (stored >= max_phs_entries) table_full("phsc1", max_phs_entries, "phase-centre entries");
    const int e = ++stored;
    klib::at1(p2.start, e) = t1;
    klib::at1(p2.end, e) = t2;
    for (std::size_t c = 0; c < 3; ++c) {
      klib::at1(p2.value, e)[c] = v[c];
      klib::at1(p2.var, e)[c] = std::max(v[c + 3] * v[c + 3], min_variance);
    }
    const std::string w4 = word_of(line, 4);
    klib::at1(p2.name, e) = w4.size() >= 8 ? w4.substr(0, 8) : "phas_" + klib::format("(i3.3)", {k});
    eof = !read_site_words(rr, line, nl, notes, [&](const std::string& word) {
      const int site = sites.find(word);
      if (site == 0) return klib::name_not_found(notes, rr, word, no_site);
      if (p1.n_site >= max_phs_sites) table_full("phsc1", max_phs_sites, "phase-centre sites");
      p1.site[static_cast<std::size_t>(p1.n_site++)] = site;
    });
    klib::at1(p1.last_site, e) = p1.n_site;
  }
  klib::lines_after_count(rr, nent, "phase-centre entries", klib::with_screen(notes));
  p1.n_entry = stored;
  klib::write_free(std::cout, {" identified sites with phase center correction =", p1.n_site});
  klib::write_free(std::cout, {" phase center correction number:", p1.n_entry});
}

void get_seasn_lst(Seasonal& s1, Season2& s2, ListedSites sites, double d2r, std::istream& is,
                   const std::string& file_name, Notes notes) {
  klib::RecordReader rr(is, file_name);
  const int nlines = read_count(rr);
  std::string line;
  for (int l = 0; l < nlines; ++l) {
    if (!next_list_line(rr, line)) klib::count_not_met(rr, l, nlines, "site lines");
    klib::announced_words(rr, line, "a seasonal site line");
    const std::string w1 = word_of(line, 1);
    const int site = sites.find(w1);
    const long site_line = rr.line_number();
    std::array<double, 6> val{}, sig{};
    // The two value records belong to the site line, also when its site is
    // not listed: they are read here so that they are never taken for site
    // lines.
    read_six(rr, val);
    read_six(rr, sig);
    klib::checked_values(val, klib::Quantity::offset, rr.name(), rr.line_number(), "an amplitude or phase");
    klib::checked_values(sig, klib::Quantity::sigma, rr.name(), rr.line_number(), "a sigma");
    if (site == 0) {
      for (std::ostream* os : notes)
        if (os) *os << klib::input_warning_text(rr.name(), site_line, klib::visible(w1), no_site) << '\n';
      continue;
    }
    if (s1.n_entry >= max_seasonal) table_full("seasonal", max_seasonal, "seasonal entries");
    const int e = ++s1.n_entry;
    klib::at1(s1.site, e) = site;
    std::string name = klib::pad(w1, 8).substr(0, 8);
    const std::string w2 = klib::count_arg(klib::words_before_comment(line)) >= 2 ? word_of(line, 2) : "";
    if (w2.empty() || w2[0] == 'a') name.replace(5, 3, "_an");
    else if (w2[0] == 's') name.replace(5, 3, "_sm");
    klib::at1(s2.name, e) = name;
    klib::at1(s2.rec1, e) = val;
    klib::at1(s2.rec2, e) = sig;
    for (std::size_t c = 0; c < 3; ++c) {
      const double a = val[2 * c], phi = val[2 * c + 1] * d2r;
      const double sa = sig[2 * c], sphi = sig[2 * c + 1] * d2r;
      const double sn = std::sin(phi), cs = std::cos(phi);
      klib::at1(s2.term, e)[2 * c] = a * sn;
      klib::at1(s2.term, e)[2 * c + 1] = a * cs;
      klib::at1(s2.var, e)[2 * c] = std::max(std::pow(sn * sa, 2) + std::pow(a * cs * sphi, 2), min_variance);
      klib::at1(s2.var, e)[2 * c + 1] = std::max(std::pow(cs * sa, 2) + std::pow(a * sn * sphi, 2), min_variance);
    }
  }
  klib::lines_after_count(rr, nlines, "site lines", klib::with_screen(notes));
  klib::write_free(std::cout, {" identified sites with seasonal parameters =", s1.n_entry});
  klib::write_free(std::cout, {" seasonal parameter number:", 6 * s1.n_entry});
}

void get_rewght(Rwgt& w, ListedSites sites, std::istream& is, const std::string& file_name, Notes notes) {
  klib::RecordReader rr(is, file_name);
  w.n = 0;
  std::string line;
  if (!next_list_line(rr, line)) return;
  const std::optional<int> nl = count_of(rr, line);
  if (!nl) return count_line_blank(rr, notes, "reweighting list");
  for (int i = 1; i <= *nl; ++i) {
    if (!next_list_line(rr, line)) klib::count_not_met(rr, i - 1, *nl, "lines");
    klib::announced_words(rr, line, "a reweighting line", 3);
    drop_comment(rr, line, 4, "a reweighting line");
    const double rwt = klib::checked_value(*real_word(rr, line, 1), klib::Quantity::weight, rr, "the weight factor");
    if (i > 3000) klib::write_free(std::cout, {"rwt(i1):", w.n + 1, rwt});
    const int site = site_or_all(sites, word_of(line, 2), " GET_REWGHT name mismatch:", rr, notes);
    if (site == 0) continue;
    const std::optional<double> x = real_word(rr, line, 4);
    if (x) klib::checked_value(*x, klib::Quantity::weight, rr, "the second weight factor");
    if (x && i > 3000) klib::write_free(std::cout, {" xrwt(i1):", w.n + 1, *x});
    if (w.n >= max_rwgt) table_full("rwgt", max_rwgt, "reweighting entries");
    const std::size_t k = static_cast<std::size_t>(w.n++);
    w.rwt[k] = rwt;
    w.site[k] = site;
    const std::string comp = word_of(line, 3);
    letter_word(rr, comp, "the component word");
    w.comp[k] = component_code(comp);
    w.xrwt[k] = x.value_or(1.0);
  }
  klib::lines_after_count(rr, *nl, "lines", klib::with_screen(notes));
}

void get_offset(Offset& o, ListedSites sites, std::istream& is, const std::string& file_name, Notes notes) {
  klib::RecordReader rr(is, file_name);
  o.n_window = 0;
  o.n_group = 0;
  std::string line;
  if (!next_list_line(rr, line)) return;
  const std::optional<int> nl = count_of(rr, line);
  if (nl) {
    for (int i = 0; i < *nl; ++i) {
      if (!next_list_line(rr, line)) klib::count_not_met(rr, i, *nl, "lines");
      klib::announced_words(rr, line, "an offset line", 3);
      drop_comment(rr, line, 5, "an offset line");
      const int site = site_or_all(sites, word_of(line, 1), " GET_OFFSET name mismatch:", rr, notes);
      if (site == 0) continue;
      if (o.n_window >= max_offsets) table_full("offset", max_offsets, "window offsets");
      const std::size_t k = static_cast<std::size_t>(o.n_window++);
      o.site[k] = site;
      o.value[k] = klib::checked_value(*real_word(rr, line, 2), klib::Quantity::offset, rr, "the offset");
      const std::string comp = word_of(line, 3);
      letter_word(rr, comp, "the component word");
      o.comp[k] = component_code(comp);
      o.t1[k] = klib::checked_value(real_word(rr, line, 4).value_or(1900.0), klib::Quantity::epoch, rr, "the start");
      o.t2[k] = klib::checked_value(real_word(rr, line, 5).value_or(2000.0), klib::Quantity::epoch, rr, "the end");
      // A window that ends before it starts holds no observation: the start
      // left out (the end read in its place) or the end left out (its
      // default 2000.0) gives one. It is named; the offset applies nowhere.
      if (o.t2[k] < o.t1[k]) {
        const std::string end = klib::count_arg(line) >= 5 ? "ends at " + word_of(line, 5)
                                                             : "ends at 2000.0 (its end left out)";
        const std::string start = klib::count_arg(line) >= 4 ? "starts at " + word_of(line, 4)
                                                               : "starts at 1900.0 (its start left out)";
        const std::string note = klib::input_warning_text(
            rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
            "an offset window " + end + ", before it " + start + ": it holds no observation, and the offset applies "
            "to none");
        for (std::ostream* os : klib::with_screen(notes))
          if (os) *os << note << '\n';
      }
    }
  }
  // Epoch groups.
  if (!next_list_line(rr, line)) return;
  // The group count stands right after the window offsets: a line that is
  // not one there is a window line after those the first count announces.
  const std::optional<int> ng =
      !nl || klib::count_arg(line) == 0
          ? count_of(rr, line)
          : std::optional<int>(klib::section_count(rr, line, *nl, "offset lines", "the count of the offset groups"));
  if (!ng) return count_line_blank(rr, notes, "offset groups");
  int nsites = 0;
  for (int g = 0; g < *ng; ++g) {
    if (!next_list_line(rr, line)) klib::list_complete(rr, g, *ng, "groups");
    klib::announced_words(rr, line, "an offset group line", 5);
    drop_comment(rr, line, 5, "an offset group line");
    const int ns = *int_word(rr, line, 1);
    if (o.n_group >= max_offset_groups) table_full("offset", max_offset_groups, "offset groups");
    const std::size_t k = static_cast<std::size_t>(o.n_group++);
    o.g_epoch[k] = klib::checked_value(*real_word(rr, line, 2), klib::Quantity::epoch, rr, "the epoch");
    for (int c = 0; c < 3; ++c)
      o.g_value[k][static_cast<std::size_t>(c)] =
          klib::checked_value(*real_word(rr, line, 3 + c), klib::Quantity::offset, rr, "an offset");
    const bool eof = !read_site_words(rr, line, ns, notes, [&](const std::string& name) {
      const int site = sites.find(name);
      if (site == 0) {
        klib::write_free(std::cout, {" get_offset name mismatch:", name});
        return klib::name_not_found(notes, rr, name, no_site);
      }
      if (nsites >= max_offset_group_sites)
        table_full("offset", max_offset_group_sites, "sites of the offset groups");
      o.g_site[static_cast<std::size_t>(nsites++)] = site;
    });
    o.g_last_site[k] = nsites;
    if (eof) break;
  }
  klib::lines_after_count(rr, *ng, "offset groups", klib::with_screen(notes));
}

void get_inter_cons(InterC& ic, ListedSites sites, std::istream& is, const std::string& file_name, Notes notes) {
  is.clear();
  is.seekg(0);
  klib::RecordReader rr(is, file_name);
  ic.method = 1;
  ic.n_site = 0;
  std::string line;
  if (!next_list_line(rr, line)) input_error(rr, "", "unexpected end of file: count line expected");
  if (klib::count_arg(line) == 0) klib::stop(klib::format_free({" Incorrect internal constraint list"}));
  const int nl = *int_word(rr, line, 1);
  const std::optional<int> method = int_word(rr, line, 2);
  if (method) ic.method = *method;
  if (nl > 0 && (ic.method < 1 || ic.method > 3)) ic.method = 1;
  for (int i = 0; i < nl; ++i) {
    if (!next_list_line(rr, line)) klib::count_not_met(rr, i, nl, "site lines");
    // A line without words where the count announces a site: the list holds
    // fewer sites than its first line says (a site line deleted).
    const int nw = klib::announced_words(rr, line, "an internal-constraint site line");
    drop_comment(rr, line, 9, "an internal-constraint site line");
    const std::string name = word_of(line, 1);
    const int site = sites.find(name);
    if (site == 0) {
      klib::name_not_found(notes, rr, name, no_site);
      continue;
    }
    if (ic.n_site >= max_inter_sites) table_full("inter_c", max_inter_sites, "internal-constraint sites");
    std::array<double, 10> w{};  // w[2]..w[9]
    for (int k = 2; k <= 9; ++k) {
      const double dflt = k <= 4 ? 0.01 : k <= 7 ? 0.001 : 1.0;
      w[static_cast<std::size_t>(k)] = real_word(rr, line, k).value_or(dflt);
    }
    const std::size_t s = static_cast<std::size_t>(ic.n_site++);
    ic.site[s] = site;
    // The vertical weight factors of the site: words 8 and 9 of a long line,
    // words 2 and 3 of a short one. A factor the line does not give is 1.0
    // (no reweighting), as for a long line: a bare site line used to take
    // the 0.01 default of words 2 and 3 and weighted the vertical 10^4 times
    // over the horizontal in methods 2 and 3.
    ic.value1[s] = nw >= 4 ? w[8] : (nw >= 2 ? w[2] : 1.0);
    ic.value2[s] = nw >= 4 ? w[9] : (nw >= 3 ? w[3] : 1.0);
    for (std::size_t k = 0; k < 12; ++k) ic.block[s][k] = k < 6 ? 0.0001 : 0.04;
  }
  klib::lines_after_count(rr, nl, "site lines", klib::with_screen(notes));
  klib::write_free(std::cout, {" site used for internal constraint =", ic.n_site, ic.method});
}

int get_unuse(Tdel& td, BadSig& bad_sig, ListedSites sites, std::istream& is, const std::string& file_name,
              std::span<int> marker, Notes notes) {
  // Read from the start at every pass.
  is.clear();
  is.seekg(0);
  klib::RecordReader rr(is, file_name);
  td.n = 0;
  int removed = 0;
  const int nl = read_count(rr);
  std::string line;
  for (int i = 0; i < nl; ++i) {
    if (!next_list_line(rr, line)) input_error(rr, "", "unexpected end of file: abandoned site line expected");
    klib::announced_words(rr, line, "an abandoned site line");
    if (klib::variance_threshold(rr, line, bad_sig.v)) continue;
    const std::string w1 = word_of(line, 1);
    const int site = sites.find(w1);
    if (site == 0) {
      if (!w1.empty()) klib::name_not_found(notes, rr, w1, no_site);
      continue;
    }
    if (static_cast<std::size_t>(site) > marker.size())
      table_full("idxpr (site markers)", static_cast<int>(marker.size()), "sites");
    klib::at1(marker, site) = -site;
    ++removed;
  }
  // Abandoned intervals.
  // Their count stands right after the site lines: a line that is not one
  // there is a site line after those the first count announces.
  do {
    if (!next_list_line(rr, line)) return removed;
  } while (klib::count_arg(line) == 0);
  const int nt = klib::section_count(rr, line, nl, "abandoned site lines", "the count of the abandoned intervals");
  for (int i = 0; i < nt; ++i) {
    if (!next_list_line(rr, line)) klib::list_complete(rr, i, nt, "interval lines");
    const int nw = klib::announced_words(rr, line, "an abandoned interval line", 2);
    const std::string name = word_of(line, 1);
    const int site = sites.find(name);
    const std::string w2 = word_of(line, 2);
    if (site == 0) klib::name_not_found(notes, rr, name, no_site);
    if (site == 0 || w2.size() <= 4) continue;
    const double t1 = *real_word(rr, line, 2);
    const std::string w3 = nw >= 3 ? word_of(line, 3) : "";
    double t2 = t1;
    if (w3.size() > 3 && w3[0] != '!' && w3[0] != '#' && w3[0] != '{') t2 = *real_word(rr, line, 3);
    if (td.n >= max_tdel) table_full("tdel", max_tdel, "abandoned intervals");
    const std::size_t k = static_cast<std::size_t>(td.n++);
    td.site[k] = site;
    td.t1[k] = t1;
    td.t2[k] = t2;
  }
  klib::lines_after_count(rr, nt, "interval lines", klib::with_screen(notes));
  return removed;
}

namespace {
bool in_window(const Phsc2& p2, int j, double epoch) {
  return klib::at1(p2.start, j) <= epoch && epoch <= klib::at1(p2.end, j);
}
}  // namespace

void chk_phs_lst(Phsc1& p, const Phsc2& p2, int site, double epoch) {
  for (int j = 1; j <= p.n_entry; ++j) {
    if (klib::at1(p.group, j) == j) continue;
    if (in_window(p2, j, epoch) && p.lists(j, site)) {
      klib::at1(p.group, j) = j;
      return;
    }
  }
}

int chk_phs_sit(const Phsc1& p1, const Phsc2& p2, int site, double epoch) {
  const int ng = std::min(p1.n_group, max_phs_entries);
  for (int p = 1; p <= ng; ++p) {
    const int j = klib::at1(p1.group, p);
    if (j < 1 || j > p1.n_entry) continue;
    if (in_window(p2, j, epoch) && p1.lists(j, site)) return p;
  }
  return 0;
}

void chk_ses_lst(Seasonal& s, int site) {
  for (int j = 1; j <= s.n_entry; ++j) {
    if (klib::at1(s.group, j) == j) continue;
    if (klib::at1(s.site, j) == site) {
      klib::at1(s.group, j) = j;
      return;
    }
  }
}

void chk_ses_sit(const Seasonal& s1, const Season2& s2, int site, int& annual, int& semi_annual) {
  annual = 0;
  semi_annual = 0;
  const int ng = std::min(s1.n_group, max_seasonal);
  for (int p = 1; p <= ng && (annual == 0 || semi_annual == 0); ++p) {
    const int j = klib::at1(s1.group, p);
    if (j < 1 || j > s1.n_entry || klib::at1(s1.site, j) != site) continue;
    const std::string_view kind = std::string_view(klib::at1(s2.name, j)).substr(5, 3);
    if (kind == "_an" && annual == 0) annual = p;
    else if (kind == "_sm" && semi_annual == 0) semi_annual = p;
  }
}

}  // namespace kord
