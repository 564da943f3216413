#include "convert/talvex/kord_conv.hpp"

#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "convert/talvex/conv_common.hpp"
#include "convert/talvex/decon.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace talvex {

namespace {

constexpr int narrow_capacity = 6000;
constexpr int wide_capacity = 2404;

}  // namespace

int rd_kord_dat(Run& run, std::ostream& out, std::ostream& log) {
  const int type = opt_type(run.fmtlib.in_opt);
  const int ps = type == 35 ? 6 : 3;
  const std::string& name = run.filelib.input;
  const std::string open_msg = "SELKA(KORD): open file error: ";

  std::ifstream is;
  const std::string why = klib::open_input(is, name);
  if (!why.empty()) {
    klib::write_free(log, {open_msg, name + " (" + why + ")"});
    klib::stop("");
  }
  klib::RecordReader rr(is, name);
  auto read_fault = [&](const std::string& what) {
    klib::write_free(log, {open_msg, name});
    klib::stop(klib::input_error_text(name, rr.line_number(), "", what));
  };

  std::ostringstream os;
  std::string line;
  if (!rr.getline(line)) read_fault("no epoch line");
  // The epoch line is copied; it must read as one (a comment word before
  // its tag, its value left out, would be copied into a file that no
  // reader takes).
  {
    std::istringstream epoch(line + "\n");
    klib::QobsReader(epoch, name).read_epoch();
  }
  os << klib::trim_right(line) << '\n';

  // Site block.
  int nsite = 0, npmu = 0;
  {
    if (!rr.getline(line)) klib::stop(" The KORD file missed site name section!");
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, {klib::In(nsite), klib::In(npmu)}, &got);
    if (!r || got < 1 || nsite <= 0) klib::stop(" The KORD file missed site name section!");
    if (got < 2 || npmu < 0) npmu = 0;
  }
  klib::check_capacity(nsite, max_kord_site_lines, "re-writer site lines", "site lines");
  std::vector<std::string> site_lines, site_names, extra_lines;
  std::vector<long> site_at;  // the line of each site line
  for (int i = 0; i < nsite + npmu; ++i) {
    if (!rr.getline(line)) read_fault("the file ends inside its site lines");
    // A blank line where the count announces a site line (one put in, or a
    // count line doubled before it) would push the last site out of the
    // list, and its values would be left out.
    if (klib::nblen(line) == 0) {
      klib::write_free(log, {open_msg, name});
      klib::input_error(rr, {},
                        std::string(i < nsite ? "a site line" : "an extra name line") +
                            " expected, the line is blank: the list holds fewer entries than its count");
    }
    std::string w;
    klib::lift_arg(line, w, 1);
    // The name is word 1 (its first 8 characters): a tab before it or in
    // it would join it to what stands beside it, and the site's values
    // would match no name and be left out.
    if (const std::size_t first = line.find_first_not_of(' '); first != std::string::npos) {
      const std::string_view named = std::string_view(line).substr(0, first + std::min<std::size_t>(w.size(), 8));
      if (named.find('\t') != std::string_view::npos) {
        klib::write_free(log, {open_msg, name});
        klib::words_without_tab(named, "a site line's name", name, rr.line_number());
      }
    }
    if (w.size() > 8) w.resize(8);
    if (i < nsite) {
      site_lines.push_back(klib::pad(line, 80).substr(0, 80));
      site_names.push_back(klib::pad(w, 8));
      site_at.push_back(rr.line_number());
    } else {
      extra_lines.push_back(std::string(klib::trim_right(line)));
    }
  }

  // Observation-type line: the first line that reads as three integers.
  int in_type = 0, nvalue = 0, nextra = 0;
  for (;;) {
    if (!rr.getline(line)) read_fault("the file ends before its observation-type line");
    std::size_t got = 0;
    if (klib::read_free(line, {klib::In(in_type), klib::In(nvalue), klib::In(nextra)}, &got) && got == 3) break;
  }
  if (nvalue < 0 || nextra < 0) klib::input_error(rr, klib::trim_right(line), "a negative count");
  if (nextra > 0 && nextra != npmu)
    klib::input_error(rr, klib::trim_right(line),
                      "the extra entries (" + std::to_string(nextra) + ") differ from the extra name lines (" +
                          std::to_string(npmu) + ")");
  const long rows = static_cast<long>(ps) * nvalue + nextra;
  const int capacity = type == 34 ? wide_capacity : narrow_capacity;
  klib::check_capacity(rows, capacity, "covariance row", "values");

  // Value lines. The columns beside each value are blank: a value that
  // begins in the one before its field or runs on into the one after it has
  // been cut, and the read stops naming the column.
  static const klib::Layout value3("(3(1X,F17.7,1X),1X,A8)", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout value6("(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)",
                                   klib::SkippedColumns::blank_beside_numbers);
  std::vector<int> pos(static_cast<std::size_t>(rows) + 1, 0);  // output position of each input parameter
  std::vector<int> kept_site;                                    // site-list position of each kept site
  std::vector<std::array<double, 6>> values;
  std::vector<char> valued(static_cast<std::size_t>(nsite), 0);  // a value line names the site
  int nkept_par = 0;
  for (int i = 1; i <= nvalue; ++i) {
    if (!rr.getline(line)) break;
    std::array<double, 6> v{};
    std::string nm;
    klib::ReadResult r;
    if (ps == 6) {
      const klib::In items[] = {klib::In(v[0]), klib::In(v[1]), klib::In(v[2]), klib::In(v[3]),
                                klib::In(v[4]), klib::In(v[5]), klib::In(nm)};
      r = klib::read_rec(line, value6, items);
    } else {
      const klib::In items[] = {klib::In(v[0]), klib::In(v[1]), klib::In(v[2]), klib::In(nm)};
      r = klib::read_rec(line, value3, items);
    }
    if (!r) {
      klib::write_free(log, {open_msg, name});
      klib::input_error(rr, r);
    }
    // Type 34 gives velocities only; type 35 positions, then velocities.
    for (int j = 0; j < ps; ++j)
      klib::checked_value(v[static_cast<std::size_t>(j)],
                          type == 34 || j >= 3 ? klib::Quantity::velocity : klib::Quantity::coordinate, rr,
                          "value " + std::to_string(j + 1) + " of " + std::string(klib::trim_right(nm)));
    // A value line without its name (the line ends after its values) would
    // be left out as a site not listed, without a word.
    if (klib::trim_right(nm).empty()) {
      klib::write_free(log, {open_msg, name});
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        "a value line holds no site name in its name columns (" +
                            std::string(ps == 6 ? "92-99" : "59-66") + ")");
    }
    nm = klib::pad(nm, 8);
    const int p = klib::match_name(nsite, 8, site_names, nm);
    if (p == 0) {
      // A value line of no site line is left out: named, with the site line
      // whose name differs from it in the case of letters alone.
      std::string twin;
      long twin_at = 0;
      for (std::size_t k = 0; k < site_names.size() && twin.empty(); ++k)
        if (klib::case_folded(site_names[k]) == klib::case_folded(nm)) {
          twin = site_names[k];
          twin_at = site_at[k];
        }
      log << (twin.empty() ? klib::unmatched_site_text(name, rr.line_number(), nm, "the file's site lines")
                           : klib::case_twin_text(name, rr.line_number(), nm, twin,
                                                  "of the site line at line " + std::to_string(twin_at)) +
                                 "; the line is passed over")
          << '\n';
      continue;
    }
    valued[static_cast<std::size_t>(p - 1)] = 1;
    if (dropped(run.sitopt, 8, nm)) continue;
    kept_site.push_back(p);
    values.push_back(v);
    for (int j = 1; j <= ps; ++j) pos[static_cast<std::size_t>(ps * (i - 1) + j)] = ++nkept_par;
  }
  // A site line no value line names (a count line doubled read as a site
  // line, a name typed otherwise) gives no site: named.
  for (std::size_t k = 0; k < site_names.size(); ++k)
    if (!valued[k])
      log << klib::input_warning_text(name, site_at[k], site_names[k],
                                      "no value line names the site of this site line; the site is left out")
          << '\n';
  const int nkept = static_cast<int>(kept_site.size());
  if (nkept == 0) klib::stop(" No enough effective site!");

  // Extra entries: value lines after the site values.
  std::vector<double> extra_values;
  std::vector<std::string> extra_names;
  for (int i = 1; i <= nextra; ++i) {
    if (!rr.getline(line)) read_fault("the file ends inside its extra entries");
    // A value and a name. A line of more words stands where an extra entry
    // is read but is none: a satellite entry (its name holds a blank; this
    // style reads no satellite entries), or an extra entry whose number a
    // blank has split.
    // A comment after the two words is not read; a tab among them would
    // join them.
    const std::string_view entry = klib::words_before_comment(line);
    klib::words_without_tab(klib::trim_right(entry), "an extra entry", rr.name(), rr.line_number());
    if (const int words = klib::count_arg(entry); words > 2)
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        "the line where extra entry " + std::to_string(i) + " is read holds " +
                            std::to_string(words) +
                            " words where its form holds 2: a satellite entry, which this style does not read, "
                            "or an extra entry with a number split by a blank");
    double v = 0.0;
    std::size_t got = 0;
    if (!klib::read_free(line, {klib::In(v)}, &got) || got < 1)
      klib::input_error(rr, klib::trim_right(line), "an extra entry without a value");
    klib::checked_value(v, klib::Quantity::coordinate, rr, "the value of an extra entry");
    std::string w;
    klib::lift_arg(line, w, 2);
    if (w.size() > 8) w.resize(8);
    extra_values.push_back(v);
    extra_names.push_back(klib::pad(w, 8));
    pos[static_cast<std::size_t>(ps * nvalue + i)] = ++nkept_par;
  }

  // Covariance rows of every input parameter.
  Solution sol;
  sol.per_site = ps;
  sol.scov.d = nkept_par;
  sol.scov.c.assign(klib::packed_size(nkept_par), 0.0);
  std::vector<double> row(static_cast<std::size_t>(rows));
  for (int i = 1; i <= rows; ++i) {
    const klib::ReadResult r = klib::read_qobs_cov_row(rr, type, i, row);
    if (!r) {
      klib::stop(klib::format_free({" data format error in: ", i}) + "\n" +
                 klib::input_error_text(name, rr.line_number(), r.field,
                                        r.eof() ? "the file ends inside the covariance" : r.reason));
    }
    for (int j = 1; j <= i; ++j)
      klib::checked_value(row[static_cast<std::size_t>(j - 1)], klib::Quantity::variance, rr,
                          "element " + std::to_string(j) + " of covariance row " + std::to_string(i));
    const int rp = pos[static_cast<std::size_t>(i)];
    if (rp == 0) continue;
    for (int j = 1; j <= i; ++j) {
      const int cp = pos[static_cast<std::size_t>(j)];
      if (cp == 0) continue;
      if (cp > rp) klib::stop(klib::format_free({" wrong index of row and column: ", rp, cp}));
      sol.scov.c[klib::packed_index(cp, rp)] = row[static_cast<std::size_t>(j - 1)];
    }
  }

  // Kept sites in value-line order.
  run.sitn.names.clear();
  std::vector<std::string> lines_out;
  for (int k = 1; k <= nkept; ++k) {
    run.sitn.names.push_back(klib::at1(site_names, klib::at1(kept_site, k)));
    lines_out.push_back(klib::at1(site_lines, klib::at1(kept_site, k)));
  }
  sol.obsn.v = values;
  sol.erp.v = extra_values;

  // The side lists' names that match no site of the file are named.
  meet_drops(run.sitopt, site_names, 8, name, log);
  meet_renames(run.sitopt, run.sitn.names, 0, name, log);
  if (!run.decon.entries.empty()) deconst(sol, run.sitn.names, nkept, nextra, 0, run.decon, log, name);

  // Rename and shift.
  for (int k = 1; k <= nkept; ++k) {
    std::string& nm = klib::at1(run.sitn.names, k);
    const int e = rename_entry(run.sitopt, klib::nblen(nm), nm);
    if (e == 0) continue;
    const Rename& r = klib::at1(run.sitopt.renames, e);
    nm = klib::pad(r.new_name, 8);
    klib::at1(lines_out, k) = klib::pad(r.new_name, 80);
    auto& v = klib::at1(sol.obsn.v, k);
    v[0] += r.dx;
    v[1] += r.dy;
    v[2] += r.dz;
  }

  const int m = nextra;
  klib::write_rec(os, "(I5,I5,20X,A30)", {nkept, m, klib::pad("{network site number", 30)});
  for (const auto& l : lines_out) klib::write_rec(os, "(a80)", {l});
  for (int i = 0; i < m; ++i) os << extra_lines[static_cast<std::size_t>(i)] << '\n';
  klib::write_qobs_obs_type(os, type, nkept, m, -1, klib::QobsTypeLabel::spaced);
  for (int k = 1; k <= nkept; ++k) {
    const auto& v = klib::at1(sol.obsn.v, k);
    const std::string& nm = klib::at1(run.sitn.names, k);
    if (type == 35)
      klib::write_rec(os, "(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)", {v[0], v[1], v[2], v[3], v[4], v[5], nm});
    else
      klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[0], v[1], v[2], nm});
  }
  for (int i = 0; i < m; ++i)
    klib::write_rec(os, "(1X,F17.7,5X,A8)", {extra_values[static_cast<std::size_t>(i)], extra_names[static_cast<std::size_t>(i)]});
  klib::write_qobs_cov(os, type, nkept_par, sol.scov.c);
  out << os.str();
  out.flush();
  return type;
}

}  // namespace talvex
