#include "lib/bigbuf.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace klib {

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;  // bytes of a huge page
constexpr std::size_t kHugeFrom = 2 * kHuge;         // arrays from this size get huge pages

}  // namespace

BigBuffer& BigBuffer::operator=(BigBuffer&& o) noexcept {
  if (this != &o) {
    std::free(p_);
    p_ = o.p_, n_ = o.n_;
    o.p_ = nullptr, o.n_ = 0;
  }
  return *this;
}

BigBuffer::~BigBuffer() { std::free(p_); }

void BigBuffer::reserve(std::size_t n) {
  if (n <= n_) return;
  std::free(p_);
  p_ = nullptr;
  n_ = 0;
  const std::size_t bytes = n * sizeof(double);
  void* p = nullptr;
  if (bytes >= kHugeFrom) {
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    p = std::aligned_alloc(kHuge, rounded);
    // Only a hint: where the system keeps huge pages off, small pages serve.
    if (p) (void)madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes > 0 ? bytes : 1);
  }
  if (!p) throw std::bad_alloc();
  p_ = static_cast<double*>(p);
  n_ = n;
}

}  // namespace klib
