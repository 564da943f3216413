#include "lib/matrix.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include "lib/sort.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "lib/interrupt.hpp"
#include "lib/operand.hpp"
#include "lib/stop.hpp"

namespace klib {

namespace {

using std::size_t;

using detail::Operand;

// y = M v for a packed symmetric M of order n, one pass over the triangle.
void packed_times(int n, const double* mp, const double* v, double* y) {
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  for (int j = 0; j < n; ++j) {
    const double* col = mp + packed_index(1, j + 1);
    const double vj = v[j];
    double s = 0.0;
    for (int i = 0; i < j; ++i) {
      y[i] += col[i] * vj;
      s += col[i] * v[i];
    }
    y[j] += s + col[j] * vj;
  }
}

// Row i of the operand A'W (i = 1..n) into work(1..m), A m x n by columns.
void row_of_atw(int i, int m, const double* a, std::span<const double> w, double* work, int mode) {
  const double* ai = a + static_cast<size_t>(i - 1) * m;  // column i of A
  if (mode == 1) {
    // work(k) = sum_j A(j, i) W(j, k) = (W a_i)(k), in one pass over packed W.
    packed_times(m, w.data(), ai, work);
  } else {
    for (int k = 0; k < m; ++k) work[k] = ai[k] * w[k];
  }
}

double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// Forms A'WA row by row and hands each element (i, j), j >= i, to put.
template <class Put>
void atwa_rows(int n, int m, std::span<const double> a, std::span<const double> w, std::span<double> work, int mode,
               Put put) {
  for (int i = 1; i <= n; ++i) {
    row_of_atw(i, m, a.data(), w, work.data(), mode);
    for (int j = i; j <= n; ++j) put(packed_index(i, j), dot(work.data(), a.data() + static_cast<size_t>(j - 1) * m, m));
  }
}

[[noreturn]] void scratch_failure(const char* what) {
  stop(std::string(" scratch matrix file: ") + what);
}

void write_marker(std::ostream& os, std::uint32_t len) { os.write(reinterpret_cast<const char*>(&len), sizeof len); }

std::uint32_t read_marker(std::istream& is) {
  std::uint32_t len = 0;
  if (!is.read(reinterpret_cast<char*>(&len), sizeof len)) scratch_failure("end of file");
  return len;
}

// Reads the next record into dst (bytes), passing over the rest of it.
void read_record_bytes(std::istream& is, char* dst, std::size_t bytes) {
  const std::uint32_t len = read_marker(is);
  if (len < bytes) scratch_failure("record shorter than the values asked for");
  if (bytes > 0 && !is.read(dst, static_cast<std::streamsize>(bytes))) scratch_failure("end of file");
  if (len > bytes) is.seekg(static_cast<std::streamoff>(len - bytes), std::ios::cur);
  if (read_marker(is) != len) scratch_failure("damaged record");
}

// A write to the unit that failed stops the run with the folder of the
// scratch file (open_scratch_file makes every unit there) and the system's
// reason (errno is cleared before the writes: a stream found bad keeps none).
constexpr std::string_view kScratchIn = " scratch matrix file in ";
constexpr std::string_view kWriteFailed = ": write failed: ";

void check_write(const std::ostream& os) {
  if (os) return;
  const int err = errno != 0 ? errno : EIO;
  stop(std::string(kScratchIn) + scratch_folder() + std::string(kWriteFailed) + std::strerror(err));
}

void write_record_bytes(std::ostream& os, const char* src, std::size_t bytes) {
  const auto len = static_cast<std::uint32_t>(bytes);
  errno = 0;
  write_marker(os, len);
  os.write(src, static_cast<std::streamsize>(bytes));
  write_marker(os, len);
  check_write(os);
}

void skip_record(std::istream& is) { read_record_bytes(is, nullptr, 0); }

}  // namespace

std::string scratch_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

void open_scratch_file(std::fstream& unit, std::string_view program) {
  if (unit.is_open()) unit.close();
  const std::string folder = scratch_folder();
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path.append(program).append("_scratch_XXXXXX");
  std::string said = " ";
  said.append(program).append(": cannot ");
  const auto cannot = [&](int err) {
    stop(said + "make the scratch matrix file in " + folder + ": " + std::strerror(err));
  };
  // Made and unlinked at once, with no clean-up of a signal in between.
  const FileCreation creating;
  const int fd = ::mkstemp(path.data());
  if (fd < 0) cannot(errno);
  ::close(fd);
  errno = 0;
  unit.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  const int err = errno != 0 ? errno : EIO;
  if (::unlink(path.c_str()) != 0) {
    const int gone = errno;
    if (unit.is_open()) unit.close();
    stop(said + "remove the scratch matrix file " + path + ": " + std::strerror(gone));
  }
  if (!unit.is_open()) cannot(err);
}

std::string scratch_write_reason(std::string_view message) {
  if (!message.starts_with(kScratchIn)) return {};
  const std::size_t at = message.rfind(kWriteFailed);
  return at == std::string_view::npos ? std::string() : std::string(message.substr(at + kWriteFailed.size()));
}

void flush_scratch(std::ostream& unit) {
  errno = 0;
  unit.flush();
  check_write(unit);
}

namespace {

void rewind(std::iostream& unit) {
  unit.clear();
  unit.seekg(0);
  unit.seekp(0);
}

}  // namespace

void write_scratch_record(std::ostream& unit, std::span<const double> v) {
  write_record_bytes(unit, reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

void read_scratch_record(std::istream& unit, std::span<double> v) {
  read_record_bytes(unit, reinterpret_cast<char*>(v.data()), v.size() * sizeof(double));
}

void read_scratch_header(std::istream& unit, int& n, int& m) {
  std::int32_t head[2] = {0, 0};
  read_record_bytes(unit, reinterpret_cast<char*>(head), sizeof head);
  if (head[0] < 0 || head[1] < 0) scratch_failure("damaged header record");
  n = head[0];
  m = head[1];
}

void ata(int n, int m, std::span<const double> a, std::span<double> nm) {
  for (int j = 1; j <= n; ++j) {
    const double* aj = a.data() + static_cast<size_t>(j - 1) * m;
    double* col = nm.data() + packed_index(1, j);
    for (int i = 1; i <= j; ++i) col[i - 1] = dot(a.data() + static_cast<size_t>(i - 1) * m, aj, m);
  }
}

void atwa(int n, int m, std::span<const double> a, std::span<const double> w, std::span<double> nm,
          std::span<double> work, int mode) {
  atwa_rows(n, m, a, w, work, mode, [&](size_t pos, double v) { nm[pos] = v; });
}

void latwa(int n, int m, std::span<const double> a, std::span<const double> w, std::span<double> c,
           std::span<double> work, int modew, int modepm) {
  if (modepm == 1) atwa_rows(n, m, a, w, work, modew, [&](size_t pos, double v) { c[pos] -= v; });
  else if (modepm == 2) atwa_rows(n, m, a, w, work, modew, [&](size_t pos, double v) { c[pos] += v; });
}

void axb(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
         int packflag, int transflag) {
  Operand pa{}, pb{};
  detail::axb_operands(l, m, n, a.data(), b.data(), packflag, transflag, pa, pb);
  for (int i = 1; i <= l; ++i)
    for (int j = 1; j <= n; ++j) c[static_cast<size_t>(i - 1) * n + (j - 1)] = detail::product_at(pa, pb, i, j);
}

void trans(int n, int m, std::span<const double> a, std::span<double> b) {
  // A(i, j) (m x n by columns) at (j-1)m + i-1 goes to B(j, i) (n x m by columns) at (i-1)n + j-1.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) b[static_cast<size_t>(i) * n + j] = a[static_cast<size_t>(j) * m + i];
}

void copy1d(int i1, int i2, int ioff, std::span<const double> a, std::span<double> b) {
  for (int i = i1; i <= i2; ++i) b[ioff + i - 1] = a[i - 1];
}

void add1d(int i1, int i2, int ioff, std::span<const double> a, std::span<double> b, int mode) {
  if (mode == 1)
    for (int i = i1; i <= i2; ++i) b[ioff + i - 1] += a[i - 1];
  else if (mode == 2)
    for (int i = i1; i <= i2; ++i) b[ioff + i - 1] -= a[i - 1];
}

void zero1d(int i1, int i2, std::span<double> a) {
  for (int i = i1; i <= i2; ++i) a[i - 1] = 0.0;
}

void zero1i(int i1, int i2, std::span<int> a) {
  for (int i = i1; i <= i2; ++i) a[i - 1] = 0;
}

void sort_r1(int n, std::span<double> x, int mode) { sort_real1(n, x, {}, mode); }

void debit(int n, int k, std::span<int> ibit) {
  if (n < 1) return;
  for (int j = 0; j < n; ++j) ibit[j] = 0;
  if (k < 2) {
    ibit[0] = k;
    return;
  }
  // Bits of k up to its highest set bit, at most n of them.
  unsigned v = static_cast<unsigned>(k);
  for (int j = 0; j < n && v != 0; ++j, v >>= 1) ibit[j] = static_cast<int>(v & 1u);
}

void dsk_tool(std::iostream& unit, int& n, int& m, std::span<double> a, int mode, int shape, int irew) {
  if (shape != 0 && shape != 1) return;
  if (irew == 1) rewind(unit);
  if (mode == 1) {
    const std::int32_t head[2] = {n, m};
    write_record_bytes(unit, reinterpret_cast<const char*>(head), sizeof head);
    for (int i = 1; i <= n; ++i) {
      if (shape == 0) write_scratch_record(unit, a.subspan(static_cast<size_t>(i - 1) * m, static_cast<size_t>(m)));
      else write_scratch_record(unit, a.subspan(packed_index(1, i), static_cast<size_t>(i)));
    }
    flush_scratch(unit);
  } else if (mode == 2) {
    std::int32_t head[2] = {0, 0};
    read_record_bytes(unit, reinterpret_cast<char*>(head), sizeof head);
    if (head[0] < 0 || head[1] < 0) scratch_failure("damaged header record");
    const size_t need = shape == 0 ? static_cast<size_t>(head[0]) * static_cast<size_t>(head[1]) : packed_size(head[0]);
    if (need > a.size())
      stop(" scratch matrix file: a matrix of " + std::to_string(need) + " values does not fit the array of " +
           std::to_string(a.size()));
    n = head[0];
    m = head[1];
    for (int i = 1; i <= n; ++i) {
      if (shape == 0) read_scratch_record(unit, a.subspan(static_cast<size_t>(i - 1) * m, static_cast<size_t>(m)));
      else read_scratch_record(unit, a.subspan(packed_index(1, i), static_cast<size_t>(i)));
    }
  }
}

void atwa_dsk(int n, std::span<double> a, std::span<double> b, std::span<double> row, std::span<double> work,
              int modepm, int mode_out, std::iostream& unit, int mode_in) {
  // The unit holds, from its start: (mode_in 2: a full and a packed matrix,)
  // one vector record and the n packed-column records of a matrix. The
  // product records go right after them, whatever the unit held there before
  // (a sequential file ends after its last record written; an earlier, longer
  // content or the products of an earlier call must not be read back).
  auto pass_leading_matrices = [&] {
    rewind(unit);
    if (mode_in == 2) {
      for (int mat = 0; mat < 2; ++mat) {
        std::int32_t head[2] = {0, 0};
        read_record_bytes(unit, reinterpret_cast<char*>(head), sizeof head);
        for (int i = 0; i < head[0]; ++i) skip_record(unit);
      }
    }
  };
  pass_leading_matrices();
  for (int i = 0; i <= n; ++i) skip_record(unit);
  const std::streampos products = unit.tellg();

  // 1. The product M = ABA, row i (elements i..n) per record. Row i of AB is
  //    B a_i (a_i = column i of A), and (ABA)(j, i) = (A (B a_i))(j).
  std::vector<double> ai(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) row[i] = 0.0;
  unit.seekp(products);
  for (int i = 1; i <= n; ++i) {
    for (int l = 1; l <= n; ++l) ai[l - 1] = a[packed_index_sym(l, i)];
    packed_times(n, b.data(), ai.data(), work.data());
    packed_times(n, a.data(), work.data(), row.data());
    write_scratch_record(unit, row.subspan(static_cast<size_t>(i - 1), static_cast<size_t>(n - i + 1)));
  }
  flush_scratch(unit);

  // 2. Back to the start; pass over the saved full and packed matrices.
  pass_leading_matrices();

  // 3. The stored vector, then the stored packed matrix (into B for mode_out 2).
  read_scratch_record(unit, row.first(static_cast<size_t>(n)));
  for (int i = 1; i <= n; ++i) {
    if (mode_out == 2) read_scratch_record(unit, b.subspan(packed_index(1, i), static_cast<size_t>(i)));
    else skip_record(unit);
  }

  // 4. The product records: B (mode_out 1) or A (otherwise) = A +- M.
  std::span<double> out = mode_out == 1 ? b : a;
  for (int i = 1; i <= n; ++i) {
    const size_t len = static_cast<size_t>(n - i + 1);
    read_scratch_record(unit, work.first(len));
    if (modepm != 1 && modepm != 2) continue;
    const double sign = modepm == 1 ? 1.0 : -1.0;
    for (int j = i; j <= n; ++j) {
      const size_t pos = packed_index(i, j);
      out[pos] = a[pos] + sign * work[j - i];
    }
  }
}

}  // namespace klib
