#pragma once
// Room in a vector sized to what it must hold. std::vector::resize grows
// the storage geometrically (up to twice what is asked), which for the
// large work areas of the filter is megabytes held for nothing; these take
// exactly the room asked for.
#include <cstddef>
#include <vector>

namespace klib {

// v holds n elements, its contents kept: at least its old ones, new ones
// value-initialised; storage of exactly n where it has to grow.
template <class T>
void grow_exact(std::vector<T>& v, std::size_t n) {
  if (v.size() >= n) return;
  if (v.capacity() < n) {
    std::vector<T> w;
    w.reserve(n);
    w.assign(v.begin(), v.end());
    v.swap(w);
  }
  v.resize(n);
}

// v holds n elements whose values do not matter (a work area): where it has
// to grow, its old storage is given back before exactly n are taken.
template <class T>
void size_work(std::vector<T>& v, std::size_t n) {
  if (v.capacity() < n) {
    std::vector<T>().swap(v);
    v.reserve(n);
  }
  v.resize(n);
}

}  // namespace klib
