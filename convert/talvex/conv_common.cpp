/*
 * Gives the converters their shared choices and checks: the output type, an expanded copy of a
 * compressed input, the matching of site names against side lists, and tests on values and
 * columns. The matching runs in two stages. For an input, meet_drops and meet_renames pass their
 * lists to meet_sites, which writes one mark per entry into vectors kept in SitOpt, so the marks
 * gather from input to input. name_unmet reads such marks and must therefore run after the last
 * input. The value checks either return a message, empty when all is well, or stop the run.
 */
#include "convert/talvex/conv_common.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "lib/exec.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace talvex {

// Only the start of the option counts, in all lower or all upper case: "uvw2" gives 34, while
// "Uvw" falls through to 33.
int opt_type(std::string_view opt) {
  if (opt.starts_with("xyzuvw") || opt.starts_with("XYZUVW")) return 35;
  if (opt.starts_with("uvw") || opt.starts_with("UVW")) return 34;
  return 33;
}

bool ExpandedInput::open(const std::string& name, std::string_view stem, std::string& fault, bool always) {
  fault.clear();
  temp_.reset();
  path_ = name;
  // A plain file is not looked at here: true means only that path() is the name to try, so the
  // caller must still handle a failed open.
  if (!always && !klib::is_compressed(name)) return true;
  const std::string why = klib::input_file_fault(name);
  if (!why.empty()) {
    fault = why;
    return false;
  }
  // path_ names a file owned by temp_, so the path holds only until this object goes away or open
  // is called again.
  temp_.emplace(stem);
  path_ = temp_->name();
  const int rc = klib::zcat_to(name, path_);
  if (rc != 0) {
    fault = "zcat ended with status " + std::to_string(rc);
    return false;
  }
  return true;
}

int rename_entry(const SitOpt& sitopt, int len, std::string_view name) {
  std::vector<std::string> olds;
  olds.reserve(sitopt.renames.size());
  // The copies keep the order of the renames, so the position found is also the entry's position
  // in sitopt.renames, counted from 1.
  for (const auto& r : sitopt.renames) olds.push_back(klib::pad(r.old_name, 8));
  return klib::match_name(static_cast<int>(olds.size()), len, olds, klib::pad(name, 8));
}

bool dropped(const SitOpt& sitopt, int len, std::string_view name) {
  std::vector<std::string> d;
  d.reserve(sitopt.drop.size());
  for (const auto& s : sitopt.drop) d.push_back(klib::pad(s, 8));
  return klib::match_name(static_cast<int>(d.size()), len, d, klib::pad(name, 8)) != 0;
}

namespace {

// The part of `name` compared with `site`: `len` characters, or with len 0
// the site name's length without its trailing blanks; both padded.
bool same_part(std::string_view name, std::string_view site, int len, bool fold) {
  // With len 0 the site sets the length: site "ABCD" gives n = 4, and the list name "ABCD_GPS"
  // matches on its first four characters.
  const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : static_cast<std::size_t>(klib::nblen(site));
  std::string a = klib::pad(name, std::max<std::size_t>(n, 8)).substr(0, n);
  std::string b = klib::pad(site, std::max<std::size_t>(n, 8)).substr(0, n);
  if (fold) {
    a = klib::case_folded(klib::pad(a, 8));
    b = klib::case_folded(klib::pad(b, 8));
  }
  return a == b;
}

}  // namespace

bool matches_site(std::string_view name, std::span<const std::string> sites, int len) {
  for (const std::string& s : sites)
    if (same_part(name, s, len, false)) return true;
  return false;
}

std::string twin_entry_text(std::string_view list, long line, std::string_view name,
                            std::span<const std::string> sites, int len, std::string_view input) {
  // Exact matches with all sites are ruled out first, so the entry "abcd" is no twin of "ABCD"
  // when the input also has a site "abcd".
  if (matches_site(name, sites, len)) return {};
  for (const std::string& s : sites)
    if (same_part(name, s, len, true))
      return klib::case_twin_text(list, line, name, s, "of " + std::string(input));
  return {};
}

void meet_sites(std::ostream& log, std::string_view list, std::span<const std::string> names,
                std::span<const long> lines, std::vector<char>& met, std::span<const std::string> sites, int len,
                std::string_view input) {
  // Growing keeps the marks of earlier inputs. It also leaves the vector non-empty for a list with
  // entries, which is how name_unmet knows that the list was applied.
  if (met.size() < names.size()) met.resize(names.size(), met_none);
  for (std::size_t i = 0; i < names.size() && i < lines.size(); ++i) {
    if (lines[i] == 0 || klib::trim_right(names[i]).empty()) continue;
    if (matches_site(names[i], sites, len)) {
      met[i] = met_site;
    } else if (const std::string t = twin_entry_text(list, lines[i], names[i], sites, len, input); !t.empty()) {
      log << t << '\n';
      // A twin never lowers met_site: an entry matched in one input stays matched whatever later
      // inputs hold.
      if (met[i] == met_none) met[i] = met_twin;
    }
  }
}

void meet_drops(SitOpt& sitopt, std::span<const std::string> sites, int len, std::string_view input,
                std::ostream& log) {
  meet_sites(log, sitopt.drop_file, sitopt.drop, sitopt.drop_lines, sitopt.drop_met, sites, len, input);
}

void meet_renames(SitOpt& sitopt, std::span<const std::string> sites, int len, std::string_view input,
                  std::ostream& log) {
  std::vector<std::string> olds;
  std::vector<long> lines;
  for (const Rename& r : sitopt.renames) {
    olds.push_back(r.old_name);
    lines.push_back(r.line);
  }
  meet_sites(log, sitopt.rename_file, olds, lines, sitopt.rename_met, sites, len, input);
}

void name_unmet(std::ostream& log, std::string_view list, std::span<const std::string> names,
                std::span<const long> lines, const std::vector<char>& met, std::string_view what) {
  if (met.empty()) return;  // the style applies no such list
  for (std::size_t i = 0; i < names.size() && i < lines.size(); ++i) {
    if (lines[i] == 0 || klib::trim_right(names[i]).empty()) continue;
    // Twins are skipped as well as matches, since meet_sites has already named them on the log.
    if (i < met.size() && met[i] != met_none) continue;
    log << klib::unmatched_site_text(list, lines[i], names[i], "the files converted", what) << '\n';
  }
}

double checked_binary(double v, klib::Quantity q, std::string_view file, std::string_view place,
                      std::string_view what) {
  if (!klib::in_range(v, q))
    klib::stop(" error reading " + std::string(file) + " at " + std::string(place) + ": " +
               klib::out_of_range_text(v, q, what));
  return v;
}

std::string no_value(std::string_view line, const ValueField& f) {
  const std::string where = "the " + std::string(f.what) + " field (columns " + std::to_string(f.first) + "-" +
                            std::to_string(f.last) + ")";
  // Columns count from 1, so columns 5-10 are substr(4, 6); first must be at least 1. A line that
  // ends before the field gives an empty text, reported as blank and not as cut short.
  const std::string_view text = f.first <= line.size() ? line.substr(f.first - 1, f.last - f.first + 1) : "";
  if (text.find_first_not_of(' ') == std::string_view::npos) return where + " is blank";
  if (line.size() < f.last) return where + " is cut short: the line ends in column " + std::to_string(line.size());
  return {};
}

void require_values(std::string_view line, std::initializer_list<ValueField> fields, std::string_view file,
                    long line_no) {
  for (const ValueField& f : fields)
    if (const std::string why = no_value(line, f); !why.empty())
      klib::input_error(file, line_no, klib::visible(klib::trim_right(line)), why);
}

void name_in_place(const klib::RecordReader& rr, std::string_view line, std::size_t first, std::size_t last,
                   std::string_view what) {
  if (first < 2 || line.size() < first - 1 || line[first - 2] == ' ') return;
  // The character at first - 2 is not blank here, so the searches to both sides of it enclose the
  // whole word for the message. With first = 8 and "ABCD" starting in column 7, a is 6 and the
  // word shown is "ABCD".
  const std::size_t from = line.find_last_of(' ', first - 2);
  const std::size_t a = from == std::string_view::npos ? 0 : from + 1;
  const std::size_t b = std::min(line.find(' ', first - 2), line.size());
  klib::input_error(rr, klib::visible(line.substr(a, b - a)),
                    "a character stands in column " + std::to_string(first - 1) +
                        ", which the layout keeps blank, before the " + std::string(what) + " field (columns " +
                        std::to_string(first) + "-" + std::to_string(last) + "): the text begins one column early");
}

std::string julian_date_fault(double jd, bool mjd, std::string_view what) {
  // Modified dates are first shifted to full Julian dates, then counted in years of 365.25 days
  // from 2451545.0: the modified date 51544.5 gives 2000.0.
  const double year = 2000.0 + (jd + (mjd ? 2400000.5 : 0.0) - 2451545.0) / 365.25;
  if (klib::in_range(year, klib::Quantity::epoch)) return {};
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.15g", jd);
  return klib::out_of_range_text(year, klib::Quantity::epoch,
                                 std::string(what) + " (" + (mjd ? "modified " : "") + "Julian date " + shown + ")");
}

}  // namespace talvex
