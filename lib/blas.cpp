#include "lib/blas.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace klib {

namespace {

using std::size_t;

// 0: not yet set; otherwise the library has chosen its thread count.
std::atomic<bool> threads_chosen{false};
// The count chosen (OpenBLAS's, read back once the choice is made).
std::atomic<int> own_threads{1};

// Blocks of at most this order go to the unblocked or LAPACK kernels.
constexpr int kBase = 96;

// Split point of a recursive step: about half, on a multiple of 16.
int split(int n) { return std::max(16, (n / 2) / 16 * 16); }

double* at(double* a, int lda, int i, int j) { return a + static_cast<size_t>(j) * lda + i; }

int potrf_rec(double* a, int n, int lda, double min_pivot) {
  if (n <= kBase) {
    int info = 0;
    dpotrf_("U", &n, a, &lda, &info, 1);
    for (int i = 0; i < n; ++i) {
      if (info > 0 && i == info - 1) return i + 1;
      const double t = *at(a, lda, i, i);
      if (!(t * t > min_pivot)) return i + 1;
    }
    return 0;
  }
  const int n1 = split(n), n2 = n - n1;
  const double one = 1.0, minus_one = -1.0;
  if (const int r = potrf_rec(a, n1, lda, min_pivot)) return r;
  double* b = at(a, lda, 0, n1);
  double* c = at(a, lda, n1, n1);
  dtrsm_("L", "U", "T", "N", &n1, &n2, &one, a, &lda, b, &lda, 1, 1, 1, 1);
  dsyrk_("U", "T", &n2, &n1, &minus_one, b, &lda, &one, c, &lda, 1, 1);
  if (const int r = potrf_rec(c, n2, lda, min_pivot)) return n1 + r;
  return 0;
}

void trtri_rec(double* a, int n, int lda) {
  if (n <= kBase) {
    // Column by column: U(0..j-1, j) = -U(0..j-1, 0..j-1) T(0..j-1, j) / T(j, j),
    // the leading block already inverted.
    for (int j = 0; j < n; ++j) {
      double* cj = at(a, lda, 0, j);
      cj[j] = 1.0 / cj[j];
      for (int l = 0; l < j; ++l) {
        const double t = cj[l];
        const double* cl = at(a, lda, 0, l);
        for (int i = 0; i < l; ++i) cj[i] += cl[i] * t;
        cj[l] = cl[l] * t;
      }
      const double d = -cj[j];
      for (int i = 0; i < j; ++i) cj[i] *= d;
    }
    return;
  }
  // [A B; 0 C]^-1 = [A^-1, -A^-1 B C^-1; 0, C^-1].
  const int n1 = split(n), n2 = n - n1;
  const double one = 1.0, minus_one = -1.0;
  double* b = at(a, lda, 0, n1);
  double* c = at(a, lda, n1, n1);
  trtri_rec(a, n1, lda);
  trtri_rec(c, n2, lda);
  dtrmm_("L", "U", "N", "N", &n1, &n2, &minus_one, a, &lda, b, &lda, 1, 1, 1, 1);
  dtrmm_("R", "U", "N", "N", &n1, &n2, &one, c, &lda, b, &lda, 1, 1, 1, 1);
}

// Inverse factor: a = T'T replaced by U = T^-1. With [A B; 0 C] and
// T = [Ta X; 0 Tc]: X = Ta^-T B, Tc'Tc = C - X'X, and
// U = [Ua, -Ua X Uc; 0, Uc], every step a triangular product.
int inverse_factor_rec(double* a, int n, int lda, double min_pivot) {
  if (n <= kBase) {
    if (const int r = potrf_rec(a, n, lda, min_pivot)) return r;
    trtri_rec(a, n, lda);
    return 0;
  }
  const int n1 = split(n), n2 = n - n1;
  const double one = 1.0, minus_one = -1.0;
  double* b = at(a, lda, 0, n1);
  double* c = at(a, lda, n1, n1);
  if (const int r = inverse_factor_rec(a, n1, lda, min_pivot)) return r;
  dtrmm_("L", "U", "T", "N", &n1, &n2, &one, a, &lda, b, &lda, 1, 1, 1, 1);  // X = Ua' B
  dsyrk_("U", "T", &n2, &n1, &minus_one, b, &lda, &one, c, &lda, 1, 1);
  if (const int r = inverse_factor_rec(c, n2, lda, min_pivot)) return n1 + r;
  dtrmm_("L", "U", "N", "N", &n1, &n2, &minus_one, a, &lda, b, &lda, 1, 1, 1, 1);
  dtrmm_("R", "U", "N", "N", &n1, &n2, &one, c, &lda, b, &lda, 1, 1, 1, 1);
  return 0;
}

void lauum_rec(double* a, int n, int lda) {
  if (n <= kBase) {
    int info = 0;
    dlauum_("U", &n, a, &lda, &info, 1);
    return;
  }
  // [A B; 0 C][A B; 0 C]' = [A A' + B B', B C'; ., C C'].
  const int n1 = split(n), n2 = n - n1;
  const double one = 1.0;
  double* b = at(a, lda, 0, n1);
  double* c = at(a, lda, n1, n1);
  lauum_rec(a, n1, lda);
  dsyrk_("U", "N", &n1, &n2, &one, b, &lda, &one, a, &lda, 1, 1);
  dtrmm_("R", "U", "T", "N", &n1, &n2, &one, c, &lda, b, &lda, 1, 1, 1, 1);
  lauum_rec(c, n2, lda);
}

}  // namespace

void blas_threads(int n) {
  threads_chosen = true;
  openblas_set_num_threads(n < 1 ? 0 : n);
  own_threads = std::max(1, openblas_get_num_threads());
}

namespace blas {

void default_threads() {
  if (threads_chosen.load(std::memory_order_relaxed)) return;
  if (threads_chosen.exchange(true)) return;
  if (const char* k = std::getenv("KORD_THREADS")) {
    char* end = nullptr;
    const long v = std::strtol(k, &end, 10);
    if (end != k && *end == '\0' && v >= 0 && v <= 4096) {
      openblas_set_num_threads(v == 0 ? 0 : static_cast<int>(v));
      own_threads = std::max(1, openblas_get_num_threads());
      return;
    }
  }
  if (std::getenv("OPENBLAS_NUM_THREADS") == nullptr) openblas_set_num_threads(1);
  own_threads = std::max(1, openblas_get_num_threads());
}

int threads() {
  default_threads();
  return own_threads.load(std::memory_order_relaxed);
}

namespace {

// The helper threads of run_parts_on, started when first needed and kept
// (like OpenBLAS's own) until the program ends. A call publishes a job; the
// calling thread takes parts as well, and waits only for parts that were
// taken, never for a helper to turn up: on a machine busier than its cores
// a helper that is not running leaves its share to the others, instead of
// holding every call up until it is scheduled.
class Helpers {
 public:
  static Helpers& get() {
    static Helpers h;
    return h;
  }

  void run(size_t count, int threads, const std::function<void(size_t, int)>& part) {
    auto job = std::make_shared<Job>();
    job->part = &part;
    job->count = count;
    job->seats = threads - 1;
    {
      std::lock_guard<std::mutex> lock(m_);
      while (static_cast<int>(pool_.size()) < job->seats) pool_.emplace_back([this] { serve(); });
      job_ = job;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    in_part = true;
    work(*job, 0);
    in_part = false;
    // Parts still running on helpers.
    for (int spin = 0; job->done.load(std::memory_order_acquire) < count; ++spin) {
      if (spin < 4000) {
        pause();
        continue;
      }
      std::unique_lock<std::mutex> lock(job->m);
      job->finished.wait_for(lock, std::chrono::microseconds(200),
                             [&] { return job->done.load(std::memory_order_acquire) >= count; });
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      if (job_ == job) job_.reset();
    }
    if (job->fault) std::rethrow_exception(job->fault);
  }

  static thread_local bool in_part;

 private:
  struct Job {
    const std::function<void(size_t, int)>* part = nullptr;
    size_t count = 0;
    int seats = 0;
    std::atomic<size_t> next{0}, done{0};
    std::atomic<int> taken{0};
    std::mutex m;
    std::condition_variable finished;
    std::exception_ptr fault;  // the first exception a part threw
  };

  Helpers() = default;
  ~Helpers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : pool_) t.join();
  }

  static void work(Job& job, int worker) {
    for (size_t t = job.next++; t < job.count; t = job.next++) {
      try {
        (*job.part)(t, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(job.m);
        if (!job.fault) job.fault = std::current_exception();
      }
      if (job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.count) {
        std::lock_guard<std::mutex> lock(job.m);
        job.finished.notify_all();
      }
    }
  }

  void serve() {
    in_part = true;
    unsigned long long seen = 0;
    for (;;) {
      // A short spin for the next job of the same step, then sleep.
      const auto t0 = std::chrono::steady_clock::now();
      while (generation_.load(std::memory_order_acquire) == seen &&
             std::chrono::steady_clock::now() - t0 < std::chrono::microseconds(100))
        pause();
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [&] { return quit_ || generation_.load(std::memory_order_relaxed) != seen; });
        if (quit_) return;
        seen = generation_.load(std::memory_order_relaxed);
        job = job_;
      }
      if (!job) continue;
      const int seat = job->taken++;
      if (seat < job->seats) work(*job, seat + 1);
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::mutex m_;
  std::condition_variable wake_;
  std::vector<std::thread> pool_;
  std::shared_ptr<Job> job_;
  std::atomic<unsigned long long> generation_{0};
  bool quit_ = false;
};

thread_local bool Helpers::in_part = false;

}  // namespace

void run_parts_on(size_t count, int threads, const std::function<void(size_t, int)>& part) {
  if (threads <= 1 || count <= 1 || Helpers::in_part) {
    for (size_t t = 0; t < count; ++t) part(t, 0);
    return;
  }
  Helpers::get().run(count, static_cast<int>(std::min(static_cast<size_t>(threads), count)), part);
}

void run_parts(size_t count, int threads, const std::function<void(size_t)>& part) {
  run_parts_on(count, threads, [&](size_t t, int) { part(t); });
}

SerialBlas::SerialBlas() : saved_(openblas_get_num_threads()) {
  if (saved_ > 1) openblas_set_num_threads(1);
}

SerialBlas::~SerialBlas() {
  if (saved_ > 1) openblas_set_num_threads(saved_);
}

int potrf_upper(double* a, int n, int lda, double min_pivot) { return n < 1 ? 0 : potrf_rec(a, n, lda, min_pivot); }

void trtri_upper(double* a, int n, int lda) {
  if (n > 0) trtri_rec(a, n, lda);
}

int inverse_factor_upper(double* a, int n, int lda, double min_pivot) {
  return n < 1 ? 0 : inverse_factor_rec(a, n, lda, min_pivot);
}

void lauum_upper(double* a, int n, int lda) {
  if (n > 0) lauum_rec(a, n, lda);
}

void unpack_upper(const double* packed, int n, double* full) {
  for (int j = 0; j < n; ++j)
    std::copy(packed + static_cast<size_t>(j) * (j + 1) / 2, packed + static_cast<size_t>(j + 1) * (j + 2) / 2,
              full + static_cast<size_t>(j) * n);
}

void pack_upper(const double* full, int n, double* packed) {
  for (int j = 0; j < n; ++j)
    std::copy(full + static_cast<size_t>(j) * n, full + static_cast<size_t>(j) * n + j + 1,
              packed + static_cast<size_t>(j) * (j + 1) / 2);
}

}  // namespace blas
}  // namespace klib
