#include "tseries/params.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "lib/listwords.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace tseries {

const std::array<std::string, 60> g_titl = {
    "EST_BIAS", "NOR_BIAS", "VER_BIAS", "EST_VELO", "NOR_VELO", "VER_VELO", "EST_JUMP", "NOR_JUMP",
    "VER_JUMP", "E_EXP_AM", "N_EXP_AM", "U_EXP_AM", "E_LOG_AM", "N_LOG_AM", "U_LOG_AM", "E_ANN_AM",
    "N_ANN_AM", "U_ANN_AM", "E_ANN_PH", "N_ANN_PH", "U_ANN_PH", "E_SEM_AM", "N_SEM_AM", "U_SEM_AM",
    "E_SEM_PH", "N_SEM_PH", "U_SEM_PH", "E_HAR_AM", "N_HAR_AM", "U_HAR_AM", "E_HAR_PH", "N_HAR_PH",
    "U_HAR_PH", "EST_QUAD", "NOR_QUAD", "VER_QUAD", "EST_CUBI", "NOR_CUBI", "VER_CUBI", "E_HMOD__",
    "N_HMOD__", "U_HMOD__", "E_PMOD__", "N_PMOD__", "U_PMOD__", "E_SPL___", "N_SPL___", "U_SPL___",
    "E_NTEC__", "N_NTEC__", "U_NTEC__", "E_MODU__", "N_MODU__", "U_MODU__", "E_POLY__", "N_POLY__",
    "U_POLY__", "________", "________", "________"};

namespace {

// Nearest integer, halves away from zero.
int nint(double x) { return static_cast<int>(std::lround(x)); }

struct Line {
  int type = 0;
  double value = 0.0, sigma = 0.0, t1 = 0.0, t2 = 2200.0;
  std::string note;
};

// A term a site was given by a line: its type and epochs, and the line.
struct Given {
  int type = 0;
  double t1 = 0.0, t2 = 0.0;
  long line = 0;
};

// Types whose t2 is the end of a window (velocities, jumps, quadratic and
// cubic terms, window offsets, polynomials): a window that ends before it
// begins holds no epoch. A jump may end where it begins (an offset of the
// epochs about t1); the other terms act over t1 to t2 and need t2 later.
bool window_type(int t) { return (t >= 4 && t <= 9) || (t >= 34 && t <= 39) || (t >= 49 && t <= 51) || (t >= 55 && t <= 57); }
bool jump_type(int t) { return (t >= 7 && t <= 9) || (t >= 49 && t <= 51); }
// Types whose t2 is no window end: a decay's time constant, a periodic
// term's phase reference epoch, a spline's number of segments. Its default
// (2200.0) is what the run takes where the line leaves it out.
// An epoch as a message shows it.
std::string epoch_text(double t) {
  std::ostringstream os;
  os << t;
  return os.str();
}

bool t2_needed(int t) { return (t >= 10 && t <= 33) || (t >= 40 && t <= 42) || (t >= 46 && t <= 48); }

// Appends entries made from one parameter line to a site's entries.
void expand(std::vector<ParEntry>& site, const Line& l, const Apriori& apr, std::size_t k,
            std::ostream& log) {
  auto add = [&](ParEntry e) {
    klib::check_capacity(static_cast<long long>(site.size()) + 1, max_entries, "parameter entries",
                         "entries per site");
    e.note = l.note;
    site.push_back(std::move(e));
  };
  const int t = l.type;
  ParEntry base{t, 1, l.value, l.sigma, l.t1, l.t2, l.note};
  if (t >= 40 && t <= 42) {
    for (int c = 1; c <= 2; ++c) {
      ParEntry e = base;
      e.code = t * 100 + c;
      add(e);
    }
  } else if (t >= 43 && t <= 45) {
    int m = nint(l.t1);
    if (m < 1 || m > 19) {
      klib::write_free(log, {" Modulation segment number exceeds the limit"});
      klib::write_free(log, {" We reset it to 1"});
      m = 1;
    }
    for (int j = 1; j <= m; ++j) {
      for (int c = 1; c <= 4; ++c) {
        ParEntry e = base;
        e.code = t * 100 + 5 * j + c;
        e.sigma = l.sigma * c * c;
        add(e);
      }
    }
  } else if (t >= 46 && t <= 48) {
    int p = nint(l.value);
    if (p < 1 || p > 4) p = 1;
    int m = nint(l.t2);
    if (m < 1 || m > 9) {
      klib::write_free(log, {" Spline segment number exceeds the limit"});
      klib::write_free(log, {" We reset it to 9"});
      m = 9;
    }
    const double period = l.t1 / 365.25;
    const double s2 = l.t2;
    for (int q = 1; q <= p; ++q) {
      for (int j = 1; j <= m; ++j) {
        for (int c = 1; c <= 4; ++c) {
          ParEntry e = base;
          e.code = t * 100 + 10 * j + c;
          e.sub = 100 * p + q;
          e.value = period;
          e.t1 = (j - 1) / s2;
          e.t2 = j == m ? m / s2 : j / s2 - 0.00001;
          e.sigma = l.sigma * c * c;
          add(e);
        }
      }
    }
  } else if (t >= 55 && t <= 57) {
    int nc = nint(l.value);
    if (nc <= 1) nc = 4;
    for (int c = 1; c <= nc; ++c) {
      ParEntry e = base;
      e.code = t * 100 + 10 + c;
      e.sigma = l.sigma * c * c;
      add(e);
    }
  } else if (t >= 4 && t <= 6) {
    ParEntry e = base;
    int ord = 1;
    for (const ParEntry& x : site) ord += x.code == t ? 1 : 0;
    e.sub = ord;
    if (l.value >= 9990.0) e.value = t == 4 ? apr.ve[k] : t == 5 ? apr.vn[k] : apr.vu[k];
    add(e);
  } else {
    add(base);
  }
}

}  // namespace

void get_par_lst(Run& run, std::ostream& log) {
  const int n = run.glbp.nsite;
  klib::RecordReader rr(run.units.params, run.files.params);
  std::string last_name;
  Line l;
  // The terms each site was given so far, to name a term given twice.
  std::vector<std::vector<Given>> given(static_cast<std::size_t>(n));
  std::ostream* const notes[] = {&log, &run.units.output};
  int nblock = 0;
  std::string line;

  // Each stop of the list is preceded by a line naming the file, the line
  // and what does not read (`naming`: that line's text, the form of
  // klib::input_error).
  const auto named = [&](const std::string& naming, const std::string& stop) {
    klib::stop(naming.empty() ? stop : naming + "\n" + stop);
  };
  const auto naming = [&](std::string_view field, std::string_view why) {
    return klib::input_error_text(rr.name(), rr.line_number(), field, why);
  };
  // The naming line of a word reader's check of a line: empty where the
  // line passes.
  const auto check = [](const auto& words) -> std::string {
    try {
      words();
    } catch (const klib::Stop& s) {
      return s.message;
    }
    return {};
  };
  auto header_error = [&](int ib, const std::string& why) {
    named(why, klib::format_free({" error in get_par_lst, stop ", last_name, ib, l.type, l.value, line}));
  };
  // The count ends its field: a count one column late stops the run
  // rather than lose its last digit.
  static const klib::Layout count("(I7)", klib::SkippedColumns::blank_after_numbers);
  const klib::In target[] = {klib::In(nblock)};
  std::string first;
  if (!rr.getline(first)) header_error(0, naming("", "the file holds no block count"));
  if (const klib::ReadResult r = klib::read_rec_uncut(first, count, target, rr.name(), rr.line_number()); !r.ok())
    header_error(0, naming(r.field, r.reason));
  // A blank count is no count, not 0 blocks.
  if (klib::nblen(first.substr(0, std::min<std::size_t>(first.size(), 7))) == 0)
    header_error(0, naming(klib::visible(klib::trim_right(first)), "the block count of columns 1-7 is blank"));
  run.par.assign(static_cast<std::size_t>(n), {});

  for (int ib = 1; ib <= nblock; ++ib) {
    if (!rr.getline(line)) header_error(ib, naming("", klib::count_not_met_text(ib - 1, nblock, "blocks")));
    // A name and a count: a tab before or among them would make the name
    // match no site, and the block's lines would be passed over; a comment
    // where the block's line stands would be read as its name.
    const std::string header_words =
        check([&] { klib::entry_words(rr, line, "a parameter block line"); });
    if (!header_words.empty()) header_error(ib, header_words);
    if (klib::count_arg(klib::words_before_comment(line)) < 2) {
      klib::write_free(log, {"parameter: ", ib, " ", line});
      std::string why = check([&] { klib::entry_words(rr, line, "a parameter block line", 2); });
      if (why.empty()) why = naming("", "a parameter block line is blank: it holds no site name and no line count");
      named(why, " please put both site name and parameter        number");
    }
    std::string name, count_word;
    klib::lift_arg(line, name, 1);
    klib::lift_arg(line, count_word, 2);
    int nline = 0;
    if (const klib::ReadResult r = klib::read_free(count_word, {klib::In(nline)}); !r.ok())
      header_error(ib, naming(r.field, "the block's line count: " + r.reason));
    last_name = name;
    const bool all = name == "all_site" || name == "ALL_SITE";
    int site = 0;
    if (!all) {
      site = klib::match_name(n, 8, run.names, klib::pad(name, 8));
      if (site == 0 && !line.empty() && line[0] == ' ') {
        klib::write_free(log, {" Probably parameter number mismatch: ", name, nline});
      }
      // A block of a name that is no site of the site list is passed over:
      // named, with the site it differs from in case alone where there is one.
      if (site == 0) {
        const std::string_view twin = klib::case_twin(name, run.names);
        const std::string note =
            twin.empty()
                ? klib::unmatched_site_text(rr.name(), rr.line_number(), name, run.files.site_list, "block")
                : klib::case_twin_text(rr.name(), rr.line_number(), name, twin, "of " + run.files.site_list);
        for (std::ostream* os : notes) *os << note << '\n';
      }
    }
    for (int il = 1; il <= nline; ++il) {
      std::string pl;
      l = Line{};
      auto par_error = [&](const std::string& why) {
        named(why, klib::format_free(
                       {" error in get_par_lst par loop, stop ", name, ib, l.type, l.value, l.sigma}));
      };
      if (!rr.getline(pl))
        par_error(naming("", "the file ends after " + std::to_string(il - 1) + " of the " + std::to_string(nline) +
                                 " parameter lines its block line announces"));
      // Type, value, sigma, t1, then t2 and a note: a number split by a
      // blank, or a tab among the words, would move the note; a comment
      // word before t1 leaves the line short of a value it needs.
      std::size_t got = 0;
      const klib::ReadResult r = klib::read_free(
          pl, {klib::In(l.type), klib::In(l.value), klib::In(l.sigma), klib::In(l.t1), klib::In(l.t2)},
          &got);
      const std::string words = check([&] { klib::form_words(rr, pl, {4, 5, 6}, "a parameter line", 4); });
      if (!words.empty()) par_error(words);
      if (got < 4 || (!r.ok() && got < 5))
        par_error(r.ok() ? naming(klib::visible(klib::trim_right(pl)),
                                  "a parameter line gives " + std::to_string(got) + " of its first four numbers")
                         : naming(r.field, r.reason));
      // A decimal mark is a point: "2005,0" would be read as two values,
      // 2005 for t1 and 0 for t2, and the line still fit its form.
      {
        const std::string_view words = klib::words_before_comment(pl);
        std::size_t at = 0;
        if (klib::comma_values(words, &at) > 0) {
          std::size_t b = at, e = at;
          while (b > 0 && words[b - 1] != ' ') --b;
          while (e < words.size() && words[e] != ' ') ++e;
          par_error(naming(words.substr(b, e - b), klib::comma_in_word_text(at)));
        }
      }
      const bool has_t2 = got >= 5;
      // A window that ends before it begins (a value left out of the line
      // moves the start into t2's place, and t2 is 2200.0) holds no epoch:
      // the term would act on nothing.
      if (window_type(l.type) && (l.t2 < l.t1 || (l.t2 == l.t1 && !jump_type(l.type))))
        par_error(naming(klib::visible(klib::trim_right(pl)),
                         "the window of a parameter line of type " + std::to_string(l.type) + " runs from t1 " +
                             epoch_text(l.t1) + " to t2 " + epoch_text(l.t2) +
                             (has_t2 ? "" : " (t2 left out)") + ": it ends before it begins, and holds no epoch"));
      if (!all && site == 0) continue;
      // A term whose t2 is no window end takes 2200.0 where the line leaves
      // t2 out: named, as a value left out of the line's middle reads so too.
      if (!has_t2 && t2_needed(l.type))
        for (std::ostream* os : notes)
          *os << klib::input_warning_text(rr.name(), rr.line_number(), klib::visible(klib::trim_right(pl)),
                                          "a parameter line of type " + std::to_string(l.type) +
                                              " leaves t2 out; it is taken as 2200.0")
              << '\n';
      // The type selects the component and the model term of the entry.
      if (l.type < 1) {
        std::string word;
        klib::lift_arg(pl, word, 1);
        klib::input_error(rr, word, "a parameter type is 1 or more");
      }
      if (l.sigma < 0.001) l.sigma = 0.001;
      klib::lift_arg(pl, l.note, 6);
      if (klib::count_arg(pl) < 6) l.note.clear();
      l.note = klib::pad(l.note, 8);
      const bool repl = l.note.starts_with("repl") || l.note.starts_with("REPL");
      const int first = all ? 1 : site, last = all ? n : site;
      for (int s = first; s <= last; ++s) {
        std::vector<ParEntry>& entries = klib::at1(run.par, s);
        // The same term twice (a line doubled, or given again in a later
        // block without "repl") makes two parameters of one: a line with
        // the note repl replaces a term's value and sigma.
        if (!repl) {
          std::vector<Given>& terms = klib::at1(given, s);
          for (const Given& g : terms)
            if (g.type == l.type && g.t1 == l.t1 && g.t2 == l.t2)
              par_error(naming(klib::visible(klib::trim_right(pl)),
                               "the term of type " + std::to_string(l.type) + " with these epochs is given again for " +
                                   std::string(klib::trim_right(klib::at1(run.names, s))) + " (first at line " +
                                   std::to_string(g.line) + "); a line with the note repl replaces a term"));
          terms.push_back({l.type, l.t1, l.t2, rr.line_number()});
        }
        if (repl) {
          for (ParEntry& e : entries) {
            if (e.code == l.type && e.t1 == l.t1 && e.t2 == l.t2) {
              e.value = l.value;
              e.sigma = l.sigma;
            }
          }
        } else {
          expand(entries, l, run.apr, klib::pos1(s), log);
        }
      }
    }
  }
  run.units.params.close();

  // Sites with entries first, in list order; their number is the effective-site count.
  std::vector<int> order;
  for (int s = 1; s <= n; ++s) {
    if (!klib::at1(run.par, s).empty()) order.push_back(s);
  }
  const int neff = static_cast<int>(order.size());
  for (int s = 1; s <= n; ++s) {
    if (klib::at1(run.par, s).empty()) order.push_back(s);
  }
  std::vector<std::string> names;
  Apriori apr;
  apr.resize(static_cast<std::size_t>(n));
  std::vector<std::vector<ParEntry>> par;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t from = klib::pos1(order[k]);
    names.push_back(run.names[from]);
    apr.lon[k] = run.apr.lon[from];
    apr.lat[k] = run.apr.lat[from];
    apr.hgt[k] = run.apr.hgt[from];
    apr.ve[k] = run.apr.ve[from];
    apr.vn[k] = run.apr.vn[from];
    apr.vu[k] = run.apr.vu[from];
    apr.epoch[k] = run.apr.epoch[from];
    par.push_back(std::move(run.par[from]));
  }
  run.names = std::move(names);
  run.apr = std::move(apr);
  run.par = std::move(par);
  run.glbp.neff = neff;
}

}  // namespace tseries
