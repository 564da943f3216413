#include "morvel/filter/touched.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>

#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr double design_widening = 0.0001;

bool is_site_type(int ty) { return (ty >= 1 && ty <= 12) || (ty >= 27 && ty <= 56); }

}  // namespace

// The state's touched values to the front (mode 1, active order, the others
// behind) or back (mode 2); the leading touched values stay where they are.
void move_touched_state(std::span<const int> flags, int ntouch, std::span<double> x, std::vector<double>& work,
                        int mode) {
  const int nact = static_cast<int>(flags.size());
  const auto touched = [&](int a) { return flags[static_cast<std::size_t>(a - 1)] >= 1; };
  int lead = 0;
  while (lead < nact && touched(lead + 1)) ++lead;
  if (lead >= ntouch) return;
  work.resize(std::max(work.size(), static_cast<std::size_t>(nact)));
  if (mode == 1) {
    std::size_t u = 0, wx = static_cast<std::size_t>(lead);
    for (int a = lead + 1; a <= nact; ++a)
      if (touched(a)) x[wx++] = x[static_cast<std::size_t>(a - 1)];
      else work[u++] = x[static_cast<std::size_t>(a - 1)];
    std::copy(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(u), x.begin() + static_cast<std::ptrdiff_t>(wx));
  } else {
    std::copy(x.begin() + lead, x.begin() + nact, work.begin() + lead);
    std::size_t wx = static_cast<std::size_t>(lead), u = static_cast<std::size_t>(ntouch);
    for (int a = lead + 1; a <= nact; ++a) x[static_cast<std::size_t>(a - 1)] = touched(a) ? work[wx++] : work[u++];
  }
}

int set_touch(const Params& params, Active& active) {
  int n = 0;
  for (std::size_t a = 0; a < active.param.size(); ++a)
    active.touched[a] = klib::at1(params.status, active.param[a]) == 2 ? ++n : 0;
  return n;
}

TouchTables touch_tables(Run& run) {
  return {run.banks.params, run.banks.active, run.banks.sites, run.glbp(gp::sites)};
}

int updt_parstat(const TouchTables& tt, double t, std::span<const int> site_list, std::span<const int> sat_list) {
  Params& pr = tt.params;
  const Active& act = tt.active;
  // Sites of the file.
  std::vector<char> seen(static_cast<std::size_t>(tt.n_sites) + 1, 0);
  for (int s : site_list)
    if (s >= 1 && s <= tt.n_sites) seen[static_cast<std::size_t>(s)] = 1;
  // Active indices named by the satellite entries.
  std::vector<char> sat(act.param.size() + 1, 0);
  for (int p : sat_list)
    if (p >= 1 && p <= static_cast<int>(act.index.size()))
      if (const int a = klib::at1(act.index, p); a >= 1) sat[static_cast<std::size_t>(a)] = 1;
  for (std::size_t i = 0; i < act.param.size(); ++i) {
    const int p = act.param[i];
    int& status = klib::at1(pr.status, p);
    if (status != 1) continue;
    const int ty = klib::at1(pr.type, p);
    bool touch = true;
    if (ty >= 101 && ty <= 115 && !sat_list.empty()) {
      touch = sat[i + 1] != 0;
    } else if (is_site_type(ty)) {
      const int s = klib::mb_name(tt.n_sites, site_width, tt.sites.name,
                                  std::string_view(klib::at1(pr.name, p)).substr(0, site_width));
      touch = s >= 1 && seen[static_cast<std::size_t>(s)] != 0;
    } else if (ty >= 13 && ty <= 26) {
      touch = klib::at1(pr.t1, p) + design_widening < t && t <= klib::at1(pr.t2, p) + design_widening;
    }
    if (touch) status = 2;
  }
  return set_touch(pr, tt.active);
}

long long set_touchcov(const Active& active, int ntouch, std::span<double> cov, std::vector<double>& work,
                       std::span<double> x, int mode) {
  return set_touchcov(active.touched, ntouch, cov, work, x, mode);
}

long long set_touchcov(std::span<const int> flags, int ntouch, std::span<double> cov, std::vector<double>& work,
                       std::span<double> x, int mode) {
  const int nact = static_cast<int>(flags.size());
  const auto touched = [&](int a) { return flags[static_cast<std::size_t>(a - 1)] >= 1; };
  const std::size_t total = static_cast<std::size_t>(nact) * (nact + 1) / 2;
  const std::size_t block = static_cast<std::size_t>(ntouch) * (ntouch + 1) / 2;
  const std::size_t rest = total - block;
  if (mode != 1 && mode != 2) {
    work.resize(std::max(rest, static_cast<std::size_t>(nact)));
    return static_cast<long long>(rest);
  }
  // The leading touched parameters 1 .. lead and their columns stand where
  // they stand in either order: only what lies beyond them moves.
  int lead = 0;
  while (lead < nact && touched(lead + 1)) ++lead;
  if (!x.empty()) move_touched_state(flags, ntouch, x, work, mode);
  const std::size_t done = static_cast<std::size_t>(lead) * (lead + 1) / 2;
  if (lead >= ntouch) return static_cast<long long>(rest);  // the rest already follows in scan order
  // The smaller of the two parts goes through work: the touched elements
  // beyond the leading columns while they are fewer than the others (the
  // others then shift in place), otherwise the others.
  const bool hold_block = block - done <= rest;
  work.resize(std::max(hold_block ? block - done : rest, static_cast<std::size_t>(nact)));
  // The rows 1 .. nact as runs of equal touched flags; a column j holds rows
  // 1 .. j, so its touched and untouched elements are the runs cut at j and
  // move as whole stretches.
  struct RowRun {
    std::size_t begin, end;  // rows begin + 1 .. end
    bool touched;
  };
  std::vector<RowRun> runs;
  for (int a = 1; a <= nact; ++a) {
    const bool t = touched(a);
    if (runs.empty() || runs.back().touched != t) runs.push_back({static_cast<std::size_t>(a - 1), 0, t});
    runs.back().end = static_cast<std::size_t>(a);
  }
  double* const c = cov.data();
  double* const w = work.data();
  // Calls f(source, rest position, count) for the stretches of other
  // elements in the columns lead + 1 .. nact, and g(source, count) for the
  // touched ones, in scan order (reverse scan order with backwards).
  const auto stretches = [&](bool backwards, const auto& f, const auto& g) {
    std::size_t k = backwards ? total : done, u = backwards ? rest : 0;
    for (int step = 0; step < nact - lead; ++step) {
      const int j = backwards ? nact - step : lead + 1 + step;
      const std::size_t len = static_cast<std::size_t>(j);
      if (backwards) k -= len;
      if (!touched(j)) {
        if (backwards) u -= len;
        f(c + k, u, len);
        if (!backwards) u += len;
      } else {
        for (std::size_t q = 0; q < runs.size(); ++q) {
          const RowRun& r = runs[backwards ? runs.size() - 1 - q : q];
          if (r.begin >= len) continue;
          const std::size_t n = std::min(r.end, len) - r.begin;
          if (r.touched) {
            g(c + k + r.begin, n);
          } else {
            if (backwards) u -= n;
            f(c + k + r.begin, u, n);
            if (!backwards) u += n;
          }
        }
      }
      if (!backwards) k += len;
    }
  };
  const auto none = [](double*, std::size_t) {};
  const auto no_rest = [](double*, std::size_t, std::size_t) {};
  if (hold_block && mode == 1) {
    // The touched elements into work in scan order, then the others from
    // the last back, each to block + its rest position (never before where
    // it stands, never onto one not yet moved), then the block.
    std::size_t b = 0;
    stretches(false, no_rest, [&](double* from, std::size_t n) {
      std::copy(from, from + n, w + b);
      b += n;
    });
    stretches(true, [&](double* from, std::size_t u, std::size_t n) {
      std::memmove(c + block + u, from, n * sizeof(double));
    }, none);
    std::copy(w, w + b, c + done);
  } else if (hold_block) {
    // Undone in the opposite order: the block into work, the others from the
    // first on back to where they stood, then the touched elements.
    std::copy(c + done, c + block, w);
    stretches(false, [&](double* to, std::size_t u, std::size_t n) {
      std::memmove(to, c + block + u, n * sizeof(double));
    }, none);
    std::size_t b = 0;
    stretches(false, no_rest, [&](double* to, std::size_t n) {
      std::copy(w + b, w + b + n, to);
      b += n;
    });
  } else if (mode == 1) {
    // Forwards: the touched block never passes the element read.
    std::size_t k = done, tb = done, u = 0;
    for (int j = lead + 1; j <= nact; ++j) {
      const std::size_t len = static_cast<std::size_t>(j);
      if (!touched(j)) {
        std::copy(c + k, c + k + len, w + u);
        u += len;
      } else {
        for (const RowRun& r : runs) {
          if (r.begin >= len) break;
          const std::size_t n = std::min(r.end, len) - r.begin;
          if (r.touched) {
            std::memmove(c + tb, c + k + r.begin, n * sizeof(double));
            tb += n;
          } else {
            std::copy(c + k + r.begin, c + k + r.begin + n, w + u);
            u += n;
          }
        }
      }
      k += len;
    }
    std::copy(w, w + rest, c + block);
  } else {
    std::copy(c + block, c + total, w);
    // Backwards: the touched block's end never passes the element written.
    std::size_t tb = block, ur = rest, k = total;
    for (int j = nact; j > lead; --j) {
      const std::size_t len = static_cast<std::size_t>(j);
      k -= len;
      if (!touched(j)) {
        ur -= len;
        std::copy(w + ur, w + ur + len, c + k);
        continue;
      }
      for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
        if (r->begin >= len) continue;
        const std::size_t n = std::min(r->end, len) - r->begin;
        if (r->touched) {
          tb -= n;
          std::memmove(c + k + r->begin, c + tb, n * sizeof(double));
        } else {
          ur -= n;
          std::copy(w + ur, w + ur + n, c + k + r->begin);
        }
      }
    }
  }
  return static_cast<long long>(rest);
}

void supress_ele(const Active& active, std::span<int> cols) {
  for (std::size_t e = 0; e < cols.size(); ++e) {
    const int c = cols[e];
    const int ti = c >= 1 && c <= static_cast<int>(active.touched.size()) ? klib::at1(active.touched, c) : 0;
    if (c < 1 || ti < 1) {
      std::cout << klib::format_free({"design element error", static_cast<int>(e + 1), c, ti}) << '\n';
      klib::stop("");
    }
    cols[e] = ti;
  }
}

}  // namespace morvel
