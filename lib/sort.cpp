/*
 * Sorts numbers, integers and blank-padded names in place while recording where each element came
 * from, and looks names up in a sorted list; positions count from 1. The two fast sorts grow an
 * ordered work array one key at a time, asking a binary search for the insertion position and
 * shifting the tail. All name handling rests on one comparison over `len` characters, so a list
 * must be searched with the order and length it was sorted by. A separate routine reports the
 * operating system's name.
 */
#include "lib/sort.hpp"

#include <algorithm>
#include <sys/utsname.h>
#include <utility>
#include <vector>

#include "lib/index.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

constexpr int max_passes = 32000;
// An int range shrinks to neighbours in about 31 halvings, so neither halving cap cuts a search
// short.
constexpr int max_halvings = 500;
constexpr int max_search_halvings = 1000;
constexpr int max_machine_name = 10;

bool less(std::string_view a, std::string_view b, std::size_t len) { return compare_names(a, b, len) < 0; }
bool equal(std::string_view a, std::string_view b, std::size_t len) { return compare_names(a, b, len) == 0; }

// Moves work and index entries p..k-1 up by one and puts the key in at p.
template <class T>
void insert_at(std::vector<T>& work, std::span<int> index, int p, int k, T key) {
  // Runs downwards so that no entry is overwritten before it has moved; slot k of the index holds
  // just k, which is put back at p.
  for (int j = k - 1; j >= p; --j) {
    at1(work, j + 1) = std::move(at1(work, j));
    at1(index, j + 1) = at1(index, j);
  }
  at1(work, p) = std::move(key);
  at1(index, p) = k;
}

}  // namespace

// A name shorter than `len` counts as blank-padded and characters past `len` are ignored: "AB"
// equals "AB  " at length 4. Bytes compare as unsigned, so those above 127 sort after ASCII.
int compare_names(std::string_view a, std::string_view b, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// Bubble sort, ascending for mode 1 and descending for mode 2; another mode changes nothing. The
// index may be empty; otherwise its entries move with the values from whatever the caller put
// there, as it is not numbered here.
void sort_real1(int n, std::span<double> x, std::span<int> index, int mode) {
  if (n < 2) return;
  for (int pass = 0; pass < max_passes; ++pass) {
    bool exchanged = false;
    for (int i = 1; i < n; ++i) {
      const double a = at1(x, i), b = at1(x, i + 1);
      if ((mode == 1 && b < a) || (mode == 2 && b > a)) {
        std::swap(at1(x, i), at1(x, i + 1));
        if (!index.empty()) std::swap(at1(index, i), at1(index, i + 1));
        exchanged = true;
      }
    }
    if (!exchanged) return;
  }
}

// Returns the position after the last element not above the key: 4 for key 20 in 10, 20, 20, 30.
// Equal keys thus keep their input order in sort_fast_i.
int ibtree_idx_i(int n, std::span<const int> list, int key) {
  if (n < 1) return 1;
  if (n == 1) return key >= at1(list, 1) ? 2 : 1;
  if (n == 2) return key < at1(list, 1) ? 1 : key >= at1(list, 2) ? 3 : 2;
  if (key < at1(list, 1)) return 1;
  if (key >= at1(list, n)) return n + 1;
  // From here list(lo) <= key < list(hi) holds until the two are neighbours, so hi is the
  // insertion position.
  int lo = 1, hi = n, mid = n / 2;
  for (int h = 0; hi - lo >= 2 && h < max_halvings; ++h) {
    if (key >= at1(list, mid)) lo = mid;
    else hi = mid;
    mid = lo + (hi - lo) / 2;
  }
  return hi;
}

// Unlike the integer search, an equal name does not always go last: before a single equal element,
// else after the first equal one found, so sort_fast_c may reorder equal names.
int ibtree_idx_c(int n, std::span<const std::string> list, std::string_view key, std::size_t len) {
  if (n < 1) return 1;
  if (n == 1) return less(at1(list, 1), key, len) ? 2 : 1;
  int lo = 1, hi = n;
  if (n >= 3) {
    if (less(key, at1(list, 1), len)) return 1;
    if (less(at1(list, n), key, len)) return n + 1;
    int mid = n / 2;
    for (int h = 0; hi - lo >= 2 && h < max_halvings; ++h) {
      if (less(at1(list, mid), key, len)) lo = mid;
      else hi = mid;
      mid = lo + (hi - lo) / 2;
    }
  } else {
    hi = 2;
  }
  // Later rules override earlier ones.
  int r = lo;
  const std::string_view a = at1(list, lo), b = at1(list, hi);
  if (less(b, key, len)) r = hi + 1;
  if (less(a, key, len) && less(key, b, len)) r = hi;
  if (equal(key, a, len)) r = lo + 1;
  if (equal(key, b, len)) r = hi + 1;
  return r;
}

// On return index(j) is the original position of the j-th sorted key: 30, 10, 20 gives 2, 3, 1.
// With n below 2 the index is left unset.
void sort_fast_i(int n, std::span<int> keys, std::span<int> index) {
  if (n < 2) return;
  for (int j = 1; j <= n; ++j) at1(index, j) = j;
  if (n == 2) {
    if (at1(keys, 2) < at1(keys, 1)) {
      std::swap(at1(keys, 1), at1(keys, 2));
      std::swap(at1(index, 1), at1(index, 2));
    }
    return;
  }
  std::vector<int> work(static_cast<std::size_t>(n));
  at1(work, 1) = at1(keys, 1);
  for (int k = 2; k <= n; ++k) {
    const int key = at1(keys, k);
    const int p = ibtree_idx_i(k - 1, work, key);
    // At p == k the key goes last, and index(k) already holds k.
    if (p == k) at1(work, k) = key;
    else insert_at(work, index, p, k, key);
  }
  std::copy_n(work.begin(), n, keys.begin());
}

void sort_fast_c(int n, std::size_t len, std::span<std::string> names, std::span<int> index) {
  if (n < 2) return;
  for (int j = 1; j <= n; ++j) at1(index, j) = j;
  if (n == 2) {
    if (less(at1(names, 2), at1(names, 1), len)) {
      std::swap(at1(names, 1), at1(names, 2));
      std::swap(at1(index, 1), at1(index, 2));
    }
    return;
  }
  std::vector<std::string> work(static_cast<std::size_t>(n));
  at1(work, 1) = at1(names, 1);
  for (int k = 2; k <= n; ++k) {
    std::string key = at1(names, k);
    const int p = ibtree_idx_c(k - 1, work, key, len);
    if (p == k) at1(work, k) = std::move(key);
    else insert_at(work, index, p, k, std::move(key));
  }
  std::move(work.begin(), work.end(), names.begin());
}

// Returns the position of a match, 0 for none; among duplicates it may be any of them.
int mb_name(int n, std::size_t len, std::span<const std::string> list, std::string_view key) {
  if (n < 1) return 0;
  int lo = 1, hi = n, mid = n / 2;
  for (int h = 0; hi - lo >= 2 && h < max_search_halvings; ++h) {
    const int c = compare_names(at1(list, mid), key, len);
    if (c < 0) lo = mid;
    else if (c == 0) return mid;
    else hi = mid;
    mid = lo + (hi - lo) / 2;
  }
  // The loop can stop without having compared the ends, and for n = 1 it never runs, so both
  // neighbours are tested here.
  const int cand = equal(at1(list, lo), key, len) ? lo : hi;
  return equal(at1(list, cand), key, len) ? cand : 0;
}

// Overwrites just the first `length` characters of `name`, at most 10, and keeps the rest; if
// uname fails, `length` is 0 and `name` is unchanged.
void getmac(std::string& name, int& length) {
  length = 0;
  utsname u{};
  if (uname(&u) != 0) return;
  const std::string_view sys(u.sysname);
  length = std::min(nblen(sys), max_machine_name);
  if (name.size() < static_cast<std::size_t>(length)) name.resize(static_cast<std::size_t>(length), ' ');
  name.replace(0, static_cast<std::size_t>(length), sys.substr(0, static_cast<std::size_t>(length)));
}

}  // namespace klib
