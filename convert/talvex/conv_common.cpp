#include "convert/talvex/conv_common.hpp"

#include <algorithm>
#include <cstdio>

#include "lib/exec.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace talvex {

int opt_type(std::string_view opt) {
  if (opt.starts_with("xyzuvw") || opt.starts_with("XYZUVW")) return 35;
  if (opt.starts_with("uvw") || opt.starts_with("UVW")) return 34;
  return 33;
}

bool ExpandedInput::open(const std::string& name, std::string_view stem, std::string& fault, bool always) {
  fault.clear();
  temp_.reset();
  path_ = name;
  if (!always && !klib::is_compressed(name)) return true;
  const std::string why = klib::input_file_fault(name);
  if (!why.empty()) {
    fault = why;
    return false;
  }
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
  for (const auto& r : sitopt.renames) olds.push_back(klib::pad(r.old_name, 8));
  return klib::match_name(static_cast<int>(olds.size()), len, olds, klib::pad(name, 8));
}

bool dropped(const SitOpt& sitopt, int len, std::string_view name) {
  std::vector<std::string> d;
  d.reserve(sitopt.drop.size());
  for (const auto& s : sitopt.drop) d.push_back(klib::pad(s, 8));
  return klib::match_name(static_cast<int>(d.size()), len, d, klib::pad(name, 8)) != 0;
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
  const std::size_t from = line.find_last_of(' ', first - 2);
  const std::size_t a = from == std::string_view::npos ? 0 : from + 1;
  const std::size_t b = std::min(line.find(' ', first - 2), line.size());
  klib::input_error(rr, klib::visible(line.substr(a, b - a)),
                    "a character stands in column " + std::to_string(first - 1) +
                        ", which the layout keeps blank, before the " + std::string(what) + " field (columns " +
                        std::to_string(first) + "-" + std::to_string(last) + "): the text begins one column early");
}

std::string julian_date_fault(double jd, bool mjd, std::string_view what) {
  const double year = 2000.0 + (jd + (mjd ? 2400000.5 : 0.0) - 2451545.0) / 365.25;
  if (klib::in_range(year, klib::Quantity::epoch)) return {};
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.15g", jd);
  return klib::out_of_range_text(year, klib::Quantity::epoch,
                                 std::string(what) + " (" + (mjd ? "modified " : "") + "Julian date " + shown + ")");
}

}  // namespace talvex
