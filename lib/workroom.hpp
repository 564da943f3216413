#pragma once
// Room in a vector sized to what it must hold. std::vector::resize grows
// the storage geometrically (up to twice what is asked), which for the
// large work areas of the filter is megabytes held for nothing; these take
// exactly the room asked for.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace klib {

// An allocator whose vectors leave new elements of a plain type as they
// find them (resize writes nothing): for work areas whose every element is
// written before it is read, where filling megabytes with zeros first costs
// a pass over them.
template <class T>
struct Uninitialised : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uninitialised<U>;
  };
  Uninitialised() = default;
  template <class U>
  Uninitialised(const Uninitialised<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
    else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A work area of doubles (see Uninitialised).
using WorkArea = std::vector<double, Uninitialised<double>>;

// v holds n elements, its contents kept: at least its old ones, new ones
// value-initialised; storage of exactly n where it has to grow.
template <class T, class A>
void grow_exact(std::vector<T, A>& v, std::size_t n) {
  if (v.size() >= n) return;
  if (v.capacity() < n) {
    std::vector<T, A> w;
    w.reserve(n);
    w.assign(v.begin(), v.end());
    v.swap(w);
  }
  v.resize(n);
}

// v holds n elements whose values do not matter (a work area): where it has
// to grow, its old storage is given back before exactly n are taken.
template <class T, class A>
void size_work(std::vector<T, A>& v, std::size_t n) {
  if (v.capacity() < n) {
    std::vector<T, A>().swap(v);
    v.reserve(n);
  }
  v.resize(n);
}

}  // namespace klib
