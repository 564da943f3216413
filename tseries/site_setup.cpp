/*
 * Builds the sorted working list of one site's parameters from its entry table. Values are changed
 * in the copy, work, but shared state in run changes too: the reference epochs, the apriori
 * position and epoch, and the sigmas of the entry table. Amplitudes and phases are paired by their
 * positions in work, so pairing must be finished before the sort moves entries. The sorts within
 * groups in turn rely on the sort by code.
 */
#include "tseries/site_setup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/params.hpp"

namespace tseries {

namespace {

// Group upper bounds on the parameter code.
constexpr std::array<int, 13> group_bound{3, 6, 9, 12, 15, 21, 27, 33, 51, 4300, 4600, 4900, 5800};

// Slot (0..8) of a periodic amplitude or phase code: component and period.
int periodic_slot(int code, bool& amplitude) {
  // 16-18 annual amplitude, 19-21 annual phase, 22-24/25-27 semi-annual, 28-30/31-33 other.
  if (code < 16 || code > 33) return -1;
  // Amplitude 23 gives k = 7, period 1, within 1; phase 26 gives k = 10, period 1, within 4. Both
  // land in slot 1 * 3 + 1 = 4, which is how the two halves of a pair meet.
  const int k = code - 16;       // 0..17
  const int period = k / 6;      // 0 annual, 1 semi-annual, 2 other
  const int within = k % 6;      // 0-2 amplitude, 3-5 phase
  amplitude = within < 3;
  return period * 3 + within % 3;
}

// Entries with equal epochs compare as equal, so a stable sort leaves them in code order.
bool epoch_less(const ParEntry& a, const ParEntry& b) {
  return a.t1 < b.t1 || (a.t1 == b.t1 && a.t2 < b.t2);
}

}  // namespace

void swap_par(int i, int j, std::vector<ParEntry>& work) {
  std::swap(klib::at1(work, i), klib::at1(work, j));
}

void cp_par_site(Run& run, int n, int site, std::vector<ParEntry>& work, int& njump) {
  njump = 0;
  // Each site fits its biases about its own reference epochs.
  for (int k = 1; k <= 3; ++k) klib::at1(run.par_cst, k) = 0.0;
  // On this return work keeps whatever it held before.
  if (n <= 0) return;

  Apriori& apr = run.apr;
  const Constants& c = run.cst;
  double lon = klib::at1(apr.lon, site) * c.deg2rad;
  double lat = klib::at1(apr.lat, site) * c.deg2rad;
  double h = klib::at1(apr.hgt, site);
  const double ve = klib::at1(apr.ve, site) / 1000.0;
  const double vn = klib::at1(apr.vn, site) / 1000.0;
  const double vu = klib::at1(apr.vu, site) / 1000.0;
  const double coslat = std::cos(lat);
  // Read before the loop because a code 2 entry overwrites the stored epoch; the shifts of all
  // three components must count from the old one.
  const double t0 = klib::at1(apr.epoch, site);
  double x = 0.0, y = 0.0, z = 0.0, rnh = 0.0;
  klib::geoxyz(c.semi, c.finv, c.dx, c.dy, c.dz, lat, lon, h, x, y, z, 1, rnh);
  const double r = std::sqrt(x * x + y * y + z * z);

  const std::vector<ParEntry>& entries = klib::at1(run.par, site);
  work.assign(static_cast<std::size_t>(n), ParEntry{});
  // Positions count from 1, so 0 means no amplitude yet.
  std::array<int, 9> amp_pos{};                 // last amplitude met, per component and period
  std::array<std::deque<int>, 9> waiting_phase; // phases met before their amplitude

  auto pair = [&](int j, int k) {
    ParEntry& a = klib::at1(work, j);
    ParEntry& p = klib::at1(work, k);
    // Both inputs are read before either entry is overwritten. Amplitude 2 with phase 30 degrees
    // leaves 1.732 in the amplitude entry and 1.0 in the phase entry.
    const double amp = a.value, phi = p.value * c.deg2rad;
    a.value = amp * std::cos(phi);
    p.value = amp * std::sin(phi);
  };

  for (int k = 1; k <= n; ++k) {
    ParEntry& e = klib::at1(work, k);
    e = klib::at1(entries, k);
    // Keeps the value as given, since pair may overwrite it.
    e.read = e.value;
    if ((e.code >= 7 && e.code <= 9) || (e.code >= 49 && e.code <= 51)) ++njump;
    if (e.code >= 1 && e.code <= 3) {
      klib::at1(run.par_cst, e.code) = e.t1;
      // An epoch of 1900 or less is stored in par_cst but does not move the position.
      if (e.t1 > 1900.0) {
        const double dt = e.t1 - t0;
        if (e.code == 1) {
          klib::at1(apr.lon, site) += dt * ve / (coslat * r) * c.rad2deg;
        } else if (e.code == 2) {
          // A stored velocity of 10 is 0.01 after the division by 1000; over 2 years that is 0.02,
          // and with r = 6371000 about 1.8e-7 degrees.
          klib::at1(apr.lat, site) += dt * vn / r * c.rad2deg;
          klib::at1(apr.epoch, site) = e.t1;
        } else {
          klib::at1(apr.hgt, site) += dt * vu;
        }
      }
    }
    bool amplitude = false;
    const int slot = periodic_slot(e.code, amplitude);
    if (slot < 0) continue;
    auto& waiting = waiting_phase[static_cast<std::size_t>(slot)];
    if (amplitude) {
      amp_pos[static_cast<std::size_t>(slot)] = k;
      // A phase listed before its amplitude is paired with the first amplitude after it.
      if (!waiting.empty()) {
        pair(k, waiting.front());
        waiting.pop_front();
      }
    } else if (amp_pos[static_cast<std::size_t>(slot)] > 0) {
      pair(amp_pos[static_cast<std::size_t>(slot)], k);
    } else {
      waiting.push_back(k);
    }
  }
  // A phase still waiting has no partner, and its angle would pass for a sine term, so the run
  // stops.
  for (const auto& waiting : waiting_phase) {
    if (waiting.empty()) continue;
    const ParEntry& p = klib::at1(work, waiting.front());
    klib::stop(klib::format_free({" pendra: site " + klib::at1(run.names, site) + ": phase entry " +
                                  klib::at1(g_titl, p.code) + " (note '" +
                                  std::string(klib::trim_right(p.note)) +
                                  "') has no amplitude entry of its component and period"}));
  }

  // Sort by code (stable), then within the groups.
  std::stable_sort(work.begin(), work.end(),
                   [](const ParEntry& a, const ParEntry& b) { return a.code < b.code; });
  // Each bound is the number of entries with codes up to the group's limit. Sorted codes 1, 2, 3,
  // 7, 8 give 3, 3, 5, so group 2 is empty and group 3 holds the last two.
  std::array<int, 13> bound{};
  for (std::size_t g = 0; g < group_bound.size(); ++g) {
    int last = 0;
    for (int k = 1; k <= n; ++k) {
      if (klib::at1(work, k).code <= group_bound[g]) last = k;
    }
    bound[g] = last;
  }
  auto group = [&](int g) {  // g from 1
    const int lo = g == 1 ? 0 : bound[static_cast<std::size_t>(g - 2)];
    const int hi = bound[static_cast<std::size_t>(g - 1)];
    return std::pair{work.begin() + std::min(lo, hi), work.begin() + std::max(lo, hi)};
  };
  // Within these groups time outranks the code: code 8 at 2001 goes before code 7 at 2005.
  for (int g : {2, 3, 9, 4, 5}) {
    auto [b, e] = group(g);
    std::stable_sort(b, e, epoch_less);
  }
  {
    auto [b, e] = group(12);
    std::stable_sort(b, e, [](const ParEntry& a, const ParEntry& x) {
      // Integer division drops the last two digits, so 4612 and 4688 tie and sub decides.
      const int ca = a.code / 100, cx = x.code / 100;
      return ca < cx || (ca == cx && a.sub < x.sub);
    });
  }
  {
    auto [b, e] = group(13);
    std::stable_sort(b, e, epoch_less);
  }
  std::vector<ParEntry>& table = klib::at1(run.par, site);
  // Sigma k now belongs to entry k of work, while the table's other fields keep their input order.
  // A second call for the same site would therefore copy mismatched sigmas.
  for (int k = 1; k <= n; ++k) klib::at1(table, k).sigma = klib::at1(work, k).sigma;
}

}  // namespace tseries
