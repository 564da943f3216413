#include "convert/talvex/conv_common.hpp"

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

std::string julian_date_fault(double jd, bool mjd, std::string_view what) {
  const double year = 2000.0 + (jd + (mjd ? 2400000.5 : 0.0) - 2451545.0) / 365.25;
  if (klib::in_range(year, klib::Quantity::epoch)) return {};
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.15g", jd);
  return klib::out_of_range_text(year, klib::Quantity::epoch,
                                 std::string(what) + " (" + (mjd ? "modified " : "") + "Julian date " + shown + ")");
}

}  // namespace talvex
