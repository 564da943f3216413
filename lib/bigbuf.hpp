#pragma once
// Scratch arrays of the dense kernels. A large array is placed on 2 MiB
// boundaries and marked for transparent huge pages, so that touching it
// for the first time costs one page fault per 2 MiB instead of one per
// 4 KiB; a small one is an ordinary allocation. The contents start
// undefined.
#include <cstddef>

namespace klib {

class BigBuffer {
 public:
  BigBuffer() = default;
  explicit BigBuffer(std::size_t n) { reserve(n); }
  BigBuffer(const BigBuffer&) = delete;
  BigBuffer& operator=(const BigBuffer&) = delete;
  BigBuffer(BigBuffer&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
  BigBuffer& operator=(BigBuffer&& o) noexcept;
  ~BigBuffer();

  // Room for at least n values; the contents are lost when it grows.
  void reserve(std::size_t n);
  double* data() const { return p_; }
  std::size_t size() const { return n_; }

 private:
  double* p_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace klib
