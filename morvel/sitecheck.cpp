/*
 * Answers questions that link sites and parameters: whether a site is abandoned at a time, whether
 * a parameter applies to it, and which parameter or site belongs to the other. The link is the
 * first 8 characters of the names. chk_qob_sit picks the question by mode and returns the answer
 * through its reference arguments; SiteParamIndex prepares the links once so that first_param need
 * not scan the whole list.
 */
#include "morvel/sitecheck.hpp"

#include <iostream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ext_jac.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr double abandon_widening = 0.0001;

bool same_site(std::string_view param_name, std::string_view site_name) {
  return klib::compare_names(param_name, site_name, site_width) == 0;
}

// Windows are stored in pairs: entry 3 uses values 5 and 6. They are shifted to the reference
// epoch because t is relative to it, and both ends count as inside. A group below 1 on either side
// matches every group.
bool abandoned_at(const SiteQuery& q, int site, double t, int group) {
  const std::string& name = klib::at1(q.sites.name, site);
  for (int i = 1; i <= q.n_abandoned; ++i) {
    if (!same_site(klib::at1(q.abandoned.name, i), name)) continue;
    const double w1 = klib::at1(q.abandoned.window, 2 * i - 1) - q.ref_epoch - abandon_widening;
    const double w2 = klib::at1(q.abandoned.window, 2 * i) - q.ref_epoch + abandon_widening;
    const int g = klib::at1(q.abandoned.code, i);
    if (w1 <= t && t <= w2 && (g < 1 || group < 1 || g == group)) return true;
  }
  return false;
}

// First site parameter of the site with a status above 0 whose type is one of
// `types`; 0 when none.
int first_param(const SiteQuery& q, int site, std::initializer_list<int> types) {
  // Without an index, or for a site beyond it, the full scan below gives the answer. Status and
  // type are read afresh; only the name links come from the index.
  if (q.by_site && site <= q.by_site->n_sites()) {
    for (const int p : q.by_site->of(site)) {
      if (klib::at1(q.params.status, p) <= 0) continue;
      const int type = klib::at1(q.params.type, p);
      for (int t : types)
        if (type == t) return p;
    }
    return 0;
  }
  const std::string& name = klib::at1(q.sites.name, site);
  for (int p = 1; p <= q.n_site_params; ++p) {
    if (klib::at1(q.params.status, p) <= 0 || !same_site(klib::at1(q.params.name, p), name)) continue;
    const int type = klib::at1(q.params.type, p);
    for (int t : types)
      if (type == t) return p;
  }
  return 0;
}

}  // namespace

// Stores all lists end to end, with start_ marking the borders. Sites with 2, 0 and 3 parameters
// give 0, 2, 2, 5. Later changes to names or counts require a new index.
SiteParamIndex::SiteParamIndex(const SiteQuery& q) {
  // Parameters by their names' first 8 characters, in list order.
  std::unordered_map<std::string, std::vector<int>> by_name;
  for (int p = 1; p <= q.n_site_params; ++p) {
    std::string key = klib::at1(q.params.name, p).substr(0, site_width);
    // Padding makes a short name equal to the same name with trailing blanks.
    key.resize(site_width, ' ');
    by_name[std::move(key)].push_back(p);
  }
  start_.reserve(static_cast<std::size_t>(q.n_sites) + 1);
  start_.push_back(0);
  for (int s = 1; s <= q.n_sites; ++s) {
    std::string key = klib::at1(q.sites.name, s).substr(0, site_width);
    key.resize(site_width, ' ');
    if (const auto it = by_name.find(key); it != by_name.end())
      params_.insert(params_.end(), it->second.begin(), it->second.end());
    start_.push_back(static_cast<int>(params_.size()));
  }
}

// Sites count from 1; at() throws for a number outside the index. The span points into params_, so
// it must not outlive the index.
std::span<const int> SiteParamIndex::of(int s) const {
  const auto b = static_cast<std::size_t>(start_.at(static_cast<std::size_t>(s - 1)));
  const auto e = static_cast<std::size_t>(start_.at(static_cast<std::size_t>(s)));
  return std::span<const int>(params_).subspan(b, e - b);
}

SiteQuery site_query(const Run& run) {
  return {run.banks.sites,  run.glbp(gp::sites),  run.banks.abandoned, run.categ(cat::abandoned),
          run.banks.params, run.categ(cat::site), run.banks.active,    run.scode(1)};
}

// The arguments change roles with the mode: p enters as a group in mode 1 and as a parameter
// number in modes 2 and 4, and mode 4 overwrites site instead of p.
void chk_qob_sit(const SiteQuery& q, int& site, double t, int mode, int& p) {
  switch (mode) {
    case 1:
      if (site <= 0 || q.n_abandoned < 1) {
        p = site;
        return;
      }
      p = abandoned_at(q, site, t, p) ? -site : site;
      return;
    case 2: {
      const int par = p;
      // Set to rejected first, so every early return below reports the negative number.
      p = -par;
      if (active_index(q.active, par) < 1 || site < 1) return;
      if (!same_site(klib::at1(q.params.name, par), klib::at1(q.sites.name, site))) return;
      if (klib::at1(q.params.status, par) <= 0) return;
      const double t1 = klib::at1(q.params.t1, par) - q.ref_epoch, t2 = klib::at1(q.params.t2, par) - q.ref_epoch;
      if (t1 <= t && t <= t2) p = par;
      return;
    }
    case 3:
      p = site < 1 ? 0 : first_param(q, site, {1, 4});
      return;
    case 5:
      p = site < 1 ? 0 : first_param(q, site, {1, 4, 7, 10});
      return;
    case 6:
      p = site < 1 ? 0 : first_param(q, site, {7, 10});
      return;
    case 4:
      site = 0;
      if (q.n_site_params < 1 || p < 1) return;
      // The site list is sorted and holds each name once (getsit): the
      // binary search finds the site a scan would; the scan stays for a
      // name it does not find.
      {
        const std::string_view name = std::string_view(klib::at1(q.params.name, p)).substr(0, site_width);
        site = klib::mb_name(q.n_sites, site_width, q.sites.name, name);
        if (site < 1) site = klib::match_name(q.n_sites, static_cast<int>(site_width), q.sites.name, name);
      }
      return;
    default:
      p = site;
      return;
  }
}

void ext_jac(const Sites& sites, int site, std::array<double, 9>& m, int mode) {
  // The site's nine values, checked in every build.
  const std::size_t base = 9 * klib::pos1(site);
  // A fixed-size span does not check its length itself, so the range must be tested before it is
  // built.
  if (site < 1 || base + 9 > sites.jac.size())
    throw std::out_of_range("rotation of site " + std::to_string(site) + " is outside the site table");
  klib::ext_jac(std::span<const double, 9>(sites.jac.data() + base, 9), m, mode);
}

}  // namespace morvel
