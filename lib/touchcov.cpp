#include "lib/touchcov.hpp"

#include <algorithm>

#include "lib/workroom.hpp"

namespace klib {

namespace {

// work holds at least n values (its values do not matter); it never shrinks,
// and where it grows it takes twice n up to most, so that a part growing
// from one call to the next (the touched block of a filter) does not take
// fresh storage, and fill it, at every call.
void at_least(std::vector<double>& work, std::size_t n, std::size_t most) {
  if (work.size() < n) size_work(work, std::max(n, std::min(2 * n, most)));
}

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
  at_least(work, static_cast<std::size_t>(nact), static_cast<std::size_t>(nact));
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

long long set_touchcov(std::span<const int> flags, int ntouch, std::span<double> cov, std::vector<double>& work,
                       std::span<double> x, int mode) {
  const int nact = static_cast<int>(flags.size());
  const auto touched = [&](int a) { return flags[static_cast<std::size_t>(a - 1)] >= 1; };
  const std::size_t total = static_cast<std::size_t>(nact) * (nact + 1) / 2;
  const std::size_t block = static_cast<std::size_t>(ntouch) * (ntouch + 1) / 2;
  const std::size_t rest = total - block;
  if (mode != 1 && mode != 2) {
    at_least(work, std::max(rest, static_cast<std::size_t>(nact)), 0);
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
  // others then shift in place), otherwise the others (the touched block
  // then shifts in place). Element (i, j) of the columns beyond the leading
  // ones belongs to the block where both i and j are touched.
  const bool hold_block = block - done <= rest;
  // The part held is at most half of the elements.
  at_least(work, std::max(hold_block ? block - done : rest, static_cast<std::size_t>(nact)),
           std::max(total / 2, static_cast<std::size_t>(nact)));
  double* const c = cov.data();
  double* const w = work.data();
  if (hold_block && mode == 1) {
    // From the last element back: the touched ones into work, the others to
    // block + their rest position, never before where they stand (so never
    // onto one not yet read); then the block.
    std::size_t k = total, u = rest, b = block - done;
    for (int j = nact; j > lead; --j) {
      const bool tj = touched(j);
      for (int i = j; i >= 1; --i) {
        --k;
        if (tj && touched(i)) w[--b] = c[k];
        else c[block + --u] = c[k];
      }
    }
    std::copy(w, w + (block - done), c + done);
  } else if (hold_block) {
    // Undone from the first element on: the block into work, then each
    // element from its place behind the block or from work.
    std::copy(c + done, c + block, w);
    std::size_t k = done, u = 0, b = 0;
    for (int j = lead + 1; j <= nact; ++j) {
      const bool tj = touched(j);
      for (int i = 1; i <= j; ++i, ++k) c[k] = tj && touched(i) ? w[b++] : c[block + u++];
    }
  } else if (mode == 1) {
    // From the first element on: the touched ones forward in place (never
    // beyond the element read), the others into work, then behind the block.
    std::size_t k = done, tb = done, u = 0;
    for (int j = lead + 1; j <= nact; ++j) {
      const bool tj = touched(j);
      for (int i = 1; i <= j; ++i, ++k) {
        if (tj && touched(i)) c[tb++] = c[k];
        else w[u++] = c[k];
      }
    }
    std::copy(w, w + rest, c + block);
  } else {
    // Undone from the last element back: the others from work, the touched
    // ones from the block's end (never beyond the element written).
    std::copy(c + block, c + total, w);
    std::size_t k = total, tb = block, u = rest;
    for (int j = nact; j > lead; --j) {
      const bool tj = touched(j);
      for (int i = j; i >= 1; --i) {
        --k;
        c[k] = tj && touched(i) ? c[--tb] : w[--u];
      }
    }
  }
  return static_cast<long long>(rest);
}

}  // namespace klib
