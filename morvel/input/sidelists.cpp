#include "morvel/input/sidelists.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/apriori.hpp"
#include "morvel/input/params.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr std::size_t name_width = 16;
constexpr double span_start = 1900.0, span_end = 2200.0;
constexpr double epoch_widening = 0.0001;  // a window of one epoch
constexpr double jump_half_window = 0.00137;

// The note of a list's site word that names no listed site.
constexpr std::string_view no_site = "a list line names no site of the site list; it is passed over";

void rewind(std::istream& is) {
  is.clear();
  is.seekg(0);
}

// A number word, or the default when the line has no such word.
double real_or(const klib::RecordReader& rr, std::string_view line, int n, double dflt) {
  return klib::real_word(rr, line, n).value_or(dflt);
}
int int_or(const klib::RecordReader& rr, std::string_view line, int n, int dflt) {
  return klib::int_word(rr, line, n).value_or(dflt);
}

// The next line of a list where one must stand (a header or a fixed line).
void required_line(klib::RecordReader& rr, std::string& line, std::string_view what) {
  if (!klib::next_list_line(rr, line))
    klib::input_error(rr.name(), rr.line_number() + 1, {}, "unexpected end of file: " + std::string(what) + " expected");
}

void add_window(Abandoned& ab, const std::string& name, double t1, double t2, int group) {
  klib::check_capacity(static_cast<long long>(ab.code.size()) + 1, max_abandoned,
                       "local_c (abandoned-site windows)", "windows");
  ab.name.push_back(name);
  ab.window.push_back(t1);
  ab.window.push_back(t2);
  ab.code.push_back(group);
}

}  // namespace

int ListedSites::find(std::string_view word) const {
  const int len = klib::nblen(word);
  if (len < 1) return 0;
  return klib::match_name(n, len, sites.name, word);
}

void get_unuse_sit(std::istream* abandon, const std::string& abandon_name, const std::string& jump_file,
                   ListedSites sites, Categ& categ, Abandoned& ab, BadSig& bad_sig, Notes notes) {
  ab = Abandoned{};
  bad_sig.v.fill(no_threshold);
  std::string line;
  if (abandon) {
    rewind(*abandon);
    klib::RecordReader rr(*abandon, abandon_name);
    const int n = klib::read_count(rr);
    for (int i = 0; i < n; ++i) {
      if (!klib::next_list_line(rr, line)) klib::input_error(rr, "", "unexpected end of file: abandoned site line expected");
      const int nw = klib::announced_words(rr, line, "an abandoned site line");
      if (klib::variance_threshold(rr, line, bad_sig.v)) continue;
      const std::string w1 = klib::word(line, 1);
      const int s = sites.find(w1);
      if (s == 0) {
        if (!w1.empty()) klib::name_not_found(notes, rr, w1, no_site);
        continue;
      }
      const std::string& name = klib::at1(sites.sites.name, s);
      if (nw == 1) {
        add_window(ab, name, span_start, span_end, 0);
      } else if (nw == 2) {
        const double t = *klib::real_word(rr, line, 2);
        add_window(ab, name, t - epoch_widening, t + epoch_widening, 0);
      } else {
        const double t1 = *klib::real_word(rr, line, 2), t2 = *klib::real_word(rr, line, 3);
        add_window(ab, name, t1, t2, int_or(rr, line, 4, 0));
      }
    }
    klib::lines_after_count(rr, n, "abandoned site lines", klib::with_screen(notes));
  }
  if (!jump_file.empty()) {
    std::ifstream jf;
    klib::require_input(jf, jump_file, "Open file error for the coseismic jump file");
    klib::RecordReader rr(jf, jump_file);
    for_each_correction(rr, jump_form, [&](const std::string& l) {
      // The name first: records of sites that are not listed pass unread,
      // and are named. A name longer than a site name is none of them.
      const std::string name = klib::word(l, 5);
      const int s = name.size() < 3 || name.size() > site_width
                        ? 0
                        : klib::mb_name(sites.n, site_width, sites.sites.name, klib::pad(name, site_width));
      if (s == 0) {
        klib::name_not_found(notes, rr, name, no_site);
        return;
      }
      std::array<double, 4> v{};
      std::size_t got = 0;
      const klib::ReadResult r = klib::read_free(l, {klib::In(std::span<double>(v))}, &got);
      if (!r.ok()) klib::input_error(rr, r.field, r.reason);
      if (got != v.size()) klib::input_error(rr, l, "the record does not hold its values");
      add_window(ab, klib::at1(sites.sites.name, s), v[0] - jump_half_window, v[0] + jump_half_window, 0);
    }, klib::with_screen(notes));
  }
  categ(cat::abandoned) = static_cast<int>(ab.code.size());
}

void get_renam_sit(const std::string& rename_file, ListedSites sites, Categ& categ, Renames& renames, Notes notes) {
  renames = Renames{};
  categ(cat::renamed) = 0;
  if (rename_file.empty()) return;
  std::ifstream is;
  klib::require_input(is, rename_file, "Open file error for the rename file");
  klib::RecordReader rr(is, rename_file);
  const int n = klib::read_count(rr);
  std::string line;
  int i = 0;
  for (; i < n && klib::next_list_line(rr, line); ++i) {
    // Two names at least: a line of one word renames nothing.
    const int nw = klib::announced_words(rr, line, "a rename line", 2);
    // Words left out at the end give the whole span, or the epoch, but a
    // comment word before a word that reads as a number hides the line's
    // values ("MNOP_GPS IJKL_GPS #x 3 2004.0 2004.5" would rename for
    // every group and all time): it stops.
    if (const std::string after =
            klib::word(std::string_view(line).substr(klib::words_before_comment(line).size()), 2);
        nw < 5 && !after.empty() && klib::begins_number(after[0]))
      klib::input_error(rr, klib::trim_right(line),
                        klib::form_words_text("a rename line", nw, "2, 4 or 5") + ": a comment begins before a value");
    const std::string w1 = klib::word(line, 1), w2 = nw >= 2 ? klib::word(line, 2) : "";
    const int old_site = sites.find(w1), new_site = sites.find(w2);
    if (!w1.empty() && old_site == 0) klib::name_not_found(notes, rr, w1, no_site);
    if (!w2.empty() && new_site == 0) klib::name_not_found(notes, rr, w2, no_site);
    if (old_site == 0 || new_site == 0) continue;
    int group = 0;
    double t1 = span_start, t2 = span_end;
    if (nw != 2) {
      group = int_or(rr, line, 3, 0);
      if (nw == 4) {
        const double t = *klib::real_word(rr, line, 4);
        t1 = t - epoch_widening;
        t2 = t + epoch_widening;
      } else {
        t1 = real_or(rr, line, 4, span_start);
        t2 = real_or(rr, line, 5, span_end);
      }
    }
    klib::check_capacity(categ(cat::renamed) + 1LL, max_renames, "glb_i (renamed sites)", "renames");
    renames.code.insert(renames.code.end(), {old_site, new_site, group});
    renames.window.insert(renames.window.end(), {t1, t2});
    ++categ(cat::renamed);
  }
  if (i < n) klib::count_not_met(rr, i, n, "lines");
  klib::lines_after_count(rr, n, "lines", klib::with_screen(notes));
}

void get_par_infl(std::istream& is, const std::string& file_name, ListedSites sites, const Params& params,
                  const CategS& categ_s, Glbp& glbp, Influence& infl, Notes notes) {
  klib::RecordReader rr(is, file_name);
  const int n_groups = klib::read_count(rr);
  if (n_groups < 1) return;
  infl = Influence{};
  int kept = 0, n_params = 0;
  const long long max_names = 3LL * sites.n;
  std::string line;
  for (int g = 1; g <= n_groups; ++g) {
    required_line(rr, line, "influence group header");
    // The name and the site count: a word more (a count split by a blank)
    // stops.
    klib::entry_words(rr, line, "an influence group line");
    klib::form_words(rr, line, {1, 2}, "an influence group line");
    const std::string name = klib::word(line, 1);
    if (name.size() < 4) klib::write_free(std::cout, {" parameter name is too short: ", name});
    const std::vector<int> found = locate_parm(params, categ_s(cat::phase), glbp(gp::params), name);
    klib::check_capacity(static_cast<long long>(found.size()), max_infl_params, "glb_i (influence parameters)",
                         "parameters per influence name");
    if (found.empty()) {
      klib::write_free(std::cout, {" parameter name does not match: ", name, categ_s(cat::phase), n_groups});
      klib::name_not_found(notes, rr, name, "an influence group names no parameter of the run; it is passed over");
    }
    const int n = int_or(rr, line, 2, 0);
    std::vector<std::string> names;
    int bad = 0;
    bool complete = false;
    for (int l = 0; l < n && !complete; ++l) {
      if (!klib::next_list_line(rr, line))
        klib::list_complete(rr, static_cast<int>(names.size()) + bad, n, "site names");
      const int nw = klib::entry_words(rr, line, "a line of sites");
      for (int w = 1; w <= nw && !complete; ++w) {
        const std::string site_word = klib::word(line, w);
        if (sites.find(site_word) == 0) {
          klib::name_not_found(notes, rr, site_word, no_site);
          ++bad;
          continue;
        }
        names.push_back(klib::pad(site_word, site_width));
        complete = static_cast<int>(names.size()) >= n - bad;
      }
    }
    if (names.empty() || found.empty()) continue;
    klib::check_capacity(static_cast<long long>(infl.name.size() + names.size()), max_names,
                         "local_c (influence site names)", "names (three per listed site)");
    infl.table.insert(infl.table.end(), {static_cast<int>(infl.name.size()) + 1, static_cast<int>(names.size()),
                                         static_cast<int>(found.size())});
    infl.table.insert(infl.table.end(), found.begin(), found.end());
    infl.name.insert(infl.name.end(), names.begin(), names.end());
    ++kept;
    n_params += static_cast<int>(found.size());
  }
  // Lines after the last group belong to none: they are not read (a
  // group's site count left out, which counts as 0, leaves its site line
  // there), and the report and the warning file name each.
  klib::lines_after_count(rr, n_groups, "groups", notes);
  glbp(gp::infl1) = kept;
  glbp(gp::infl_params) = n_params;
  glbp(gp::infl_table) = static_cast<int>(infl.table.size());
  glbp(gp::infl_names) = static_cast<int>(infl.name.size());
}

int chk_phs_par(const Influence& infl, int n_groups, const Sites& sites, int site, int p) {
  const std::string& name = klib::at1(sites.name, site);
  std::size_t k = 0;  // start of the group's record in the table
  for (int g = 1; g <= n_groups; ++g) {
    const int first = infl.table.at(k), n_names = infl.table.at(k + 1), m = infl.table.at(k + 2);
    const auto params = std::span<const int>(infl.table).subspan(k + 3, static_cast<std::size_t>(m));
    k += 3 + static_cast<std::size_t>(m);
    if (std::find(params.begin(), params.end(), p) == params.end()) continue;
    for (int j = 0; j < n_names; ++j)
      if (klib::compare_names(klib::at1(infl.name, first + j), name, 8) == 0) return g;
  }
  return 0;
}

void get_par_pert(std::istream& is, const std::string& file_name, Params& params, int n_params, Categ& categ) {
  klib::RecordReader rr(is, file_name);
  const int n = klib::read_count(rr);
  categ(cat::perturbed) = n;
  std::string line;
  for (int i = 0; i < n; ++i) {
    required_line(rr, line, "perturbation entry");
    klib::entry_words(rr, line, "a perturbation entry");
    std::string name;
    int end = 0;
    klib::lift_arg1(line, name, 1, end);
    const std::size_t l = name.size();
    if (l < 4) klib::write_free(std::cout, {" parameter name is too short: ", name});
    // The values stand after the name word, wherever it starts.
    int kind = 0;
    std::array<double, 3> v{};  // value, start, end epoch
    std::size_t got = 0;
    const std::string_view rest =
        end > 0 ? std::string_view(line).substr(std::min(static_cast<std::size_t>(end), line.size())) : "";
    const klib::ReadResult r = klib::read_free(rest, {klib::In(kind), klib::In(std::span<double>(v))}, &got);
    if (!r.ok()) klib::input_error(rr, r.field, r.reason);
    if (got != 4) klib::input_error(rr, line, "a perturbation needs its kind, value, start and end epoch");
    const bool all = name.starts_with("all_");
    const std::string_view ending = all ? std::string_view(name).substr(4) : std::string_view{};
    for (int p = 1; p <= n_params; ++p) {
      const std::string pname = klib::pad(klib::at1(params.name, p), name_width);
      const bool applies = all ? pname.ends_with(ending) : pname.starts_with(name);
      if (!applies) continue;
      klib::at1(params.pert_mode, p) = kind;
      klib::at1(params.pert, p) = v[0];
      klib::at1(params.pert_t0, p) = v[1];
      klib::at1(params.pert_t1, p) = v[2];
    }
  }
}

void get_inter_cons(std::istream& is, const std::string& file_name, ListedSites sites, Glbp& glbp, Addp& addp,
                    InterC& ic, InterTables& it, Notes notes) {
  glbp(gp::ic_terms) = 0;
  glbp(gp::ic_sites) = 0;
  it = InterTables{};
  ic.iterations = 4;
  ic.a = 0.5;
  ic.b = 4.0;
  ic.value13.clear();
  ic.value14.clear();
  addp.flag.fill(0);
  ic.pos_listed = 0;
  ic.vel_listed = 0;
  rewind(is);
  klib::RecordReader rr(is, file_name);
  std::string line;

  required_line(rr, line, "line 1 (the frame terms)");
  static constexpr std::string_view letters = "xyzuvwsXYZUVWS";
  const std::string_view head = std::string_view(line).substr(0, static_cast<std::size_t>(klib::nblen(line)));
  for (char ch : head)
    if (const std::size_t k = letters.find(ch); k != std::string_view::npos) addp.flag[k] = 1;
  for (int term = 1; term <= inter_values; ++term) {
    if (klib::at1(addp.flag, term) == 0) continue;
    it.terms.push_back(term);
    (term < 8 ? ic.pos_listed : ic.vel_listed) = 1;
  }
  // A line 1 without a term letter (its word deleted, a blank line put in
  // before it) leaves the constraint without a term: its sites constrain
  // nothing. It is named.
  if (it.terms.empty()) {
    const std::string note = klib::input_warning_text(
        rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
        "line 1 holds no frame-term letter (x y z u v w s X Y Z U V W S): the internal constraint holds no term");
    for (std::ostream* os : klib::with_screen(notes))
      if (os) *os << note << '\n';
    if (klib::with_screen(notes).empty()) std::cout << note << '\n';
  }

  required_line(rr, line, "line 2 (the screening settings)");
  klib::form_words(rr, line, {}, "the screening settings");
  {
    const klib::ReadResult r = klib::count_arg(line) > 3
                                   ? klib::read_free(line, {klib::In(ic.iterations), klib::In(ic.a), klib::In(ic.b),
                                                            klib::In(ic.option)})
                                   : klib::read_free(line, {klib::In(ic.iterations), klib::In(ic.a), klib::In(ic.b)});
    if (!r.ok()) klib::input_error(rr, r.field, r.reason);
  }

  const int n = klib::read_count(rr);
  for (int i = 0; i < n; ++i) {
    if (!klib::next_list_line(rr, line)) klib::list_complete(rr, i, n, "site lines");
    // A line without words where the count announces a site: the list
    // holds fewer sites than its count says (a site line deleted).
    const int nw = klib::announced_words(rr, line, "an internal-constraint site line");
    // The site and at most its 14 values: a word more (a value split by a
    // blank) would put every value after it in the place of the next.
    if (nw > 1 + inter_values)
      klib::input_error(rr, klib::trim_right(line),
                        klib::form_words_text("an internal-constraint site line", nw, "1 to 15"));
    const std::string w1 = klib::word(line, 1);
    const int s = sites.find(w1);
    if (s == 0) {
      klib::name_not_found(notes, rr, w1, no_site);
      continue;
    }
    klib::check_capacity(static_cast<long long>(it.sites.size()) + 1, max_inter_sites,
                         "inter_c (internal-constraint sites)", "sites");
    it.sites.push_back(s);
    for (int k = 1; k <= inter_values; ++k) {
      const double dflt = k <= 3 ? 0.01 : k <= 6 ? 0.001 : 1.0;
      it.values.push_back(real_or(rr, line, k + 1, dflt));
    }
    ic.value13.push_back(it.values[it.values.size() - 2]);
    ic.value14.push_back(it.values.back());
  }
  klib::lines_after_count(rr, n, "site lines", klib::with_screen(notes));
  glbp(gp::ic_terms) = static_cast<int>(it.terms.size());
  glbp(gp::ic_sites) = static_cast<int>(it.sites.size());
  klib::write_free(std::cout, {" site used for internal constraint =", glbp(gp::ic_sites), glbp(gp::ic_terms)});
}

void get_par_const(std::istream& is, const std::string& file_name, const Params& params, Glbp& glbp,
                   Constraints& c, std::span<std::ostream* const> notes) {
  c = Constraints{};
  glbp(gp::constraints) = 0;
  glbp(gp::constr_ints) = 0;
  klib::RecordReader rr(is, file_name);
  std::string line;
  int total = 0, lines = 0;
  std::map<std::vector<int>, long> made;  // each link made: its kind, components, parameters; its line
  // A warning line: on the screen, then in the report and the warning file.
  const auto tell = [&](const std::string& note) {
    std::cout << note << '\n';
    for (std::ostream* os : notes)
      if (os && os != &std::cout) *os << note << '\n';
  };
  while (klib::next_list_line(rr, line)) {
    klib::check_capacity(++lines, max_constraint_lines, "constraint list", "lines");
    // Names are words separated by blanks: a tab between two would make
    // one name of them that matches nothing, and the link would be lost.
    if (line.starts_with(" ") || line.starts_with("\t"))
      klib::words_without_tab(klib::trim_right(line), "a constraint line", rr.name(), rr.line_number());
    // A byte outside printable ASCII in column 1 (a non-breaking space
    // pasted for the blank) would make the line a comment: it stops.
    if (!line.empty() && klib::unprintable_at(line.substr(0, 1)) == 0)
      klib::words_printable(klib::trim_right(line), "a constraint line", rr.name(), rr.line_number());
    if (!line.starts_with(" ")) {
      // A line in column 1 is a comment; one that reads as a link (a link
      // name, then its components) has lost its first blank, and is named.
      const std::string w1 = klib::word(line, 1), w2 = klib::word(line, 2);
      if (w1.starts_with("link_") && !w2.empty() && w2.find_first_not_of("xyzuvw") == std::string::npos) {
        tell(klib::input_warning_text(rr.name(), rr.line_number(), klib::visible(std::string(klib::trim_right(line))),
                                      "a link line begins in column 1, where a line is a comment; the link is not "
                                      "made"));
      }
      continue;
    }
    const std::string as_read(klib::trim_right(line));
    // A word beginning with "#" or "!" after the first begins a comment:
    // no word of it is read as a site.
    line = std::string(klib::words_before_comment(line));
    const std::string kind_word = klib::word(line, 1);
    // A line that does not read as a constraint is named where it is
    // passed over (a comment word before the sites, a word deleted).
    const auto pass_over = [&](const std::string& why) {
      tell(klib::input_warning_text(rr.name(), rr.line_number(), klib::visible(as_read), why) +
           "; the line is passed over");
    };
    if (kind_word.size() < 4) {
      klib::write_free(std::cout, {" constraint type is too short: ", kind_word});
      pass_over("the constraint name holds fewer than 4 characters");
      continue;
    }
    const int nw = klib::count_arg(line);
    if (nw < 3) {
      klib::write_free(std::cout, {" constraint arguments are too few: ", nw});
      pass_over("a constraint line holds " + std::to_string(nw) + (nw == 1 ? " word" : " words") +
                " before its comment where it needs the name, the components and the sigma");
      continue;
    }
    const int kind = kind_word.starts_with("link_adju") ? 2 : kind_word.starts_with("link_wild") ? 3 : 1;
    // Each component letter counts once, however often it is written.
    int code = 0;
    static constexpr std::string_view components = "xyzuvw";
    for (char ch : klib::word(line, 2))
      if (const std::size_t k = components.find(ch); k != std::string_view::npos) code |= 1 << k;
    const double sigma = std::max(0.0, *klib::real_word(rr, line, 3));
    std::vector<int> found;
    int linked = 0;  // the sites whose parameters the link holds
    for (int w = 4; w <= nw; ++w) {
      std::string site = klib::word(line, w);
      if (site.size() == 1) continue;
      if (site.size() == 4) site += "_GPS";
      const std::string pname = klib::pad(site, site_width) + "_coor__x";
      const std::vector<int> ps = locate_parm(params, 1, static_cast<int>(params.name.size()), pname);
      klib::check_capacity(static_cast<long long>(ps.size()), max_constraint_params, "glb_i (constraint parameters)",
                           "parameters per site name");
      if (ps.empty()) {
        klib::write_free(std::cout, {" parameter name does not match: ", pname, total});
        // The report and the warning file name the list's line: the link
        // of this site is not made.
        const std::string note =
            klib::input_warning_text(rr.name(), rr.line_number(), site,
                                     "a constraint names a site that no parameter of the run holds") +
            "; its link is not made";
        for (std::ostream* os : notes)
          if (os) *os << note << '\n';
        continue;
      }
      found.insert(found.end(), ps.begin(), ps.end());
      ++linked;
    }
    // The first parameter is linked to each of the others: a link left with
    // one site of one parameter (the others deleted, behind a comment word,
    // or matching nothing) links nothing, and is named.
    if (found.size() < 2) {
      std::string_view shown = line;
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.remove_suffix(1);
      const std::string note =
          klib::input_warning_text(rr.name(), rr.line_number(), klib::visible(shown),
                                   "a link holds " + std::to_string(linked) + (linked == 1 ? " site" : " sites") +
                                       " of the run where it needs 2 or more") +
          "; the link links no site";
      tell(note);
    }
    if (found.empty()) continue;
    // The same link given again (a line doubled) would be applied twice.
    std::vector<int> key = found;
    std::sort(key.begin() + 1, key.end());
    key.insert(key.begin(), {kind, code});
    if (const auto [at, fresh] = made.emplace(key, rr.line_number()); !fresh) {
      const std::string note = klib::input_warning_text(
          rr.name(), rr.line_number(), klib::visible(as_read),
          "the link of the same sites and components is given again (first at line " + std::to_string(at->second) +
              "); it is applied twice");
      tell(note);
    }
    klib::check_capacity(glbp(gp::constraints) + 1LL, max_constraints, "glb_i (constraints)", "constraints");
    total += static_cast<int>(found.size());
    c.ints.insert(c.ints.end(), {total, kind, code});
    c.ints.insert(c.ints.end(), found.begin(), found.end());
    c.values.push_back(sigma);
    ++glbp(gp::constraints);
  }
  glbp(gp::constr_ints) = total;
}

}  // namespace morvel
