#include "lib/matrix.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "lib/stop.hpp"
#include "tests/support/packed.hpp"

namespace {

using testsupport::pack;
using Vec = std::vector<double>;

// Dense A'WA for A m x n by columns and a full W (m x m by rows), upper triangle packed.
Vec dense_atwa(int n, int m, const Vec& a, const Vec& wfull) {
  Vec out(klib::packed_size(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) {
      double s = 0.0;
      for (int k = 0; k < m; ++k)
        for (int l = 0; l < m; ++l) s += a[(i - 1) * m + k] * wfull[k * m + l] * a[(j - 1) * m + l];
      out[klib::packed_index(i, j)] = s;
    }
  return out;
}

TEST(Ata, SmallMatrixByColumns) {
  // A (3 x 2 by columns) = [1 4; 2 5; 3 6]: A'A = [14 32; 32 77].
  const Vec a = {1, 2, 3, 4, 5, 6};
  Vec n(3);
  klib::ata(2, 3, a, n);
  EXPECT_EQ(n, (Vec{14, 32, 77}));
  // With unit weights atwa gives the same.
  Vec w = {1, 1, 1}, n2(3), work(3);
  klib::atwa(2, 3, a, w, n2, work, 0);
  EXPECT_EQ(n2, n);
}

TEST(Atwa, DiagonalAndPackedWeights) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 5, m = 7;
  Vec a(n * m);
  for (auto& v : a) v = u(rng);
  // Diagonal weights.
  Vec wd(m), wfull(m * m, 0.0);
  for (int k = 0; k < m; ++k) wfull[k * m + k] = wd[k] = 1.0 + k;
  Vec out(klib::packed_size(n)), work(m);
  klib::atwa(n, m, a, wd, out, work, 0);
  auto ref = dense_atwa(n, m, a, wfull);
  for (size_t t = 0; t < out.size(); ++t) EXPECT_NEAR(out[t], ref[t], 1e-12);
  // Packed symmetric weights.
  Vec wp(klib::packed_size(m));
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= j; ++i) {
      const double v = i == j ? 3.0 + i : u(rng);
      wp[klib::packed_index(i, j)] = v;
      wfull[(i - 1) * m + (j - 1)] = wfull[(j - 1) * m + (i - 1)] = v;
    }
  klib::atwa(n, m, a, wp, out, work, 1);
  ref = dense_atwa(n, m, a, wfull);
  for (size_t t = 0; t < out.size(); ++t) EXPECT_NEAR(out[t], ref[t], 1e-12);

  // latwa: modepm 3 leaves C alone; 1 then 2 brings C back; 2 adds A'WA.
  const Vec c0 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Vec c = c0;
  klib::latwa(n, m, a, wp, c, work, 1, 3);
  EXPECT_EQ(c, c0);
  klib::latwa(n, m, a, wp, c, work, 1, 2);
  for (size_t t = 0; t < c.size(); ++t) EXPECT_NEAR(c[t], c0[t] + ref[t], 1e-12);
  klib::latwa(n, m, a, wp, c, work, 1, 1);
  for (size_t t = 0; t < c.size(); ++t) EXPECT_NEAR(c[t], c0[t], 1e-12);
}

TEST(Axb, OperandStorages) {
  // A = [1 2; 3 4], B = [5 6; 7 8] (B also symmetric variant Bs = [5 6; 6 8]).
  // AB = [19 22; 43 50], A Bs = [17 22; 39 50], As = [1 2; 2 4]: As B = [19 22; 38 44].
  const Vec a_rows = {1, 2, 3, 4}, a_cols = {1, 3, 2, 4}, a_pack = {1, 2, 4};
  const Vec b_rows = {5, 6, 7, 8}, b_cols = {5, 7, 6, 8}, b_pack = {5, 6, 8};
  struct Case {
    const Vec* a;
    const Vec* b;
    int packflag, transflag;
    Vec want;
  };
  const Case cases[] = {
      {&a_rows, &b_rows, 0, 0, {19, 22, 43, 50}},
      {&a_cols, &b_rows, 0, 1, {19, 22, 43, 50}},
      {&a_rows, &b_cols, 0, 2, {19, 22, 43, 50}},
      {&a_rows, &b_pack, 3, 0, {17, 22, 39, 50}},
      {&a_pack, &b_rows, 2, 0, {19, 22, 38, 44}},
      {&a_pack, &b_rows, 2, 1, {19, 22, 38, 44}},  // packing wins over A by columns
      {&a_rows, &b_pack, 3, 2, {17, 22, 39, 50}},  // packing wins over B by columns
      {&a_rows, &b_rows, 7, 9, {19, 22, 43, 50}},  // other flags: by rows
  };
  for (const auto& cs : cases) {
    Vec c(4);
    klib::axb(2, 2, 2, *cs.a, *cs.b, c, cs.packflag, cs.transflag);
    EXPECT_EQ(c, cs.want) << "packflag " << cs.packflag << " transflag " << cs.transflag;
  }
  // A non-square product: (2 x 3)(3 x 1).
  Vec c(2);
  klib::axb(2, 3, 1, Vec{1, 2, 3, 4, 5, 6}, Vec{1, 1, 2}, c, 0, 0);
  EXPECT_EQ(c, (Vec{9, 21}));
}

TEST(Trans, ByColumns) {
  // A 2 x 3 by columns [1 3 5; 2 4 6] -> B 3 x 2 by columns [1 2; 3 4; 5 6].
  Vec b(6);
  klib::trans(3, 2, Vec{1, 2, 3, 4, 5, 6}, b);
  EXPECT_EQ(b, (Vec{1, 3, 5, 2, 4, 6}));
}

TEST(VectorRanges, CopyAddZero) {
  const Vec a = {1, 2, 3, 4};
  struct Case {
    int i1, i2, ioff, mode;  // mode 0: copy1d, 1/2/3: add1d
    Vec want;
  };
  const Case cases[] = {
      {2, 3, 1, 0, {10, 10, 2, 3, 10}},   // b(3..4) = a(2..3)
      {1, 4, 0, 1, {11, 12, 13, 14, 10}},
      {1, 2, 3, 2, {10, 10, 10, 9, 8}},
      {1, 4, 0, 3, {10, 10, 10, 10, 10}},  // other mode: nothing
      {3, 2, 0, 0, {10, 10, 10, 10, 10}},  // empty range
  };
  for (const auto& cs : cases) {
    Vec b(5, 10.0);
    if (cs.mode == 0) klib::copy1d(cs.i1, cs.i2, cs.ioff, a, b);
    else klib::add1d(cs.i1, cs.i2, cs.ioff, a, b, cs.mode);
    EXPECT_EQ(b, cs.want) << cs.i1 << ' ' << cs.i2 << ' ' << cs.ioff << ' ' << cs.mode;
  }
  Vec d = {1, 2, 3, 4};
  klib::zero1d(2, 3, d);
  EXPECT_EQ(d, (Vec{1, 0, 0, 4}));
  std::vector<int> iv = {1, 2, 3, 4};
  klib::zero1i(1, 2, iv);
  EXPECT_EQ(iv, (std::vector<int>{0, 0, 3, 4}));
}

TEST(SortR1, Table) {
  struct Case {
    Vec x;
    int n, mode;
    Vec want;
  };
  const Case cases[] = {
      {{3, 1, 2}, 3, 1, {1, 2, 3}},
      {{3, 1, 2}, 3, 2, {3, 2, 1}},
      {{5}, 1, 1, {5}},
      {{2, 2, 2}, 3, 1, {2, 2, 2}},
      {{4, 3, 2, 1}, 2, 1, {3, 4, 2, 1}},  // only the first n values
      {{-1, 5, -3, 5, 0}, 5, 1, {-3, -1, 0, 5, 5}},
  };
  for (auto cs : cases) {
    klib::sort_r1(cs.n, cs.x, cs.mode);
    EXPECT_EQ(cs.x, cs.want);
  }
}

TEST(Debit, Table) {
  struct Case {
    int n, k;
    std::vector<int> want;
  };
  const Case cases[] = {
      {8, 6, {0, 1, 1, 0, 0, 0, 0, 0}}, {8, 1, {1, 0, 0, 0, 0, 0, 0, 0}}, {8, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {4, 300, {0, 0, 1, 1}},            {3, 7, {1, 1, 1}},                {5, 16, {0, 0, 0, 0, 1}},
  };
  for (const auto& cs : cases) {
    std::vector<int> ibit(cs.n, 9);
    klib::debit(cs.n, cs.k, ibit);
    EXPECT_EQ(ibit, cs.want) << "k = " << cs.k;
  }
}

// A scratch file in the test's working directory, removed afterwards.
struct ScratchFile {
  std::string name;
  std::fstream f;
  explicit ScratchFile(std::string n) : name(std::move(n)) {
    f.open(name, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  }
  ~ScratchFile() {
    f.close();
    std::filesystem::remove(name);
  }
};

// Record lengths in bytes of a scratch file, from its framing.
std::vector<std::uint32_t> record_lengths(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::uint32_t> lens;
  std::uint32_t len = 0, tail = 0;
  while (in.read(reinterpret_cast<char*>(&len), 4)) {
    in.seekg(len, std::ios::cur);
    in.read(reinterpret_cast<char*>(&tail), 4);
    EXPECT_EQ(tail, len);
    lens.push_back(len);
  }
  return lens;
}

TEST(DskTool, RecordLayoutAndReadBack) {
  ScratchFile sf("dsk_tool_test.scr");
  Vec packed = {1, 2, 3, 4, 5, 6};  // packed 3 x 3
  Vec full = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 4 by rows
  int n = 3, m = 3;
  klib::dsk_tool(sf.f, n, m, packed, 1, 1, 1);
  int n2 = 2, m2 = 4;
  klib::dsk_tool(sf.f, n2, m2, full, 1, 0, 0);
  sf.f.flush();
  // Header (two integers), then 1, 2, 3 values; header, then two rows of four.
  EXPECT_EQ(record_lengths(sf.name), (std::vector<std::uint32_t>{8, 8, 16, 24, 8, 32, 32}));

  Vec p(6, 0.0), q(8, 0.0);
  int rn = 0, rm = 0;
  klib::dsk_tool(sf.f, rn, rm, p, 2, 1, 1);
  EXPECT_EQ(rn, 3);
  EXPECT_EQ(rm, 3);
  EXPECT_EQ(p, packed);
  klib::dsk_tool(sf.f, rn, rm, q, 2, 0, 0);  // goes on after the first matrix
  EXPECT_EQ(rn, 2);
  EXPECT_EQ(rm, 4);
  EXPECT_EQ(q, full);
  // A further read meets the end of the file.
  EXPECT_THROW(klib::dsk_tool(sf.f, rn, rm, q, 2, 0, 0), klib::Stop);
  // A matrix larger than the array stops before anything is stored.
  Vec small(5, -1.0);
  EXPECT_THROW(klib::dsk_tool(sf.f, rn, rm, small, 2, 1, 1), klib::Stop);
  EXPECT_EQ(small, Vec(5, -1.0));
}

TEST(DskTool, ShortRecordStops) {
  ScratchFile sf("dsk_tool_short.scr");
  klib::write_scratch_record(sf.f, Vec{1, 2});
  sf.f.seekg(0);
  Vec three(3);
  EXPECT_THROW(klib::read_scratch_record(sf.f, three), klib::Stop);
}

// A scratch file on a device that refuses every write: a matrix larger than
// the stream's buffer stops the run at the record that fails, a smaller one
// at the flush that ends the matrix (where a later record would otherwise
// meet a stream already bad and no reason), with the system's reason.
TEST(DskTool, AWriteThatFailsStopsWithTheReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const int n : {200, 2}) {
    std::fstream full("/dev/full", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(full.is_open());
    Vec packed(static_cast<std::size_t>(n * (n + 1) / 2), 1.0);
    int rows = n, cols = n;
    try {
      klib::dsk_tool(full, rows, cols, packed, 1, 1, 0);
      ADD_FAILURE() << n << ": no stop";
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.message,
                " scratch matrix file in " + klib::scratch_folder() + ": write failed: No space left on device")
          << n;
    }
  }
}

TEST(AtwaDsk, ProductThroughScratchUnit) {
  const int n = 3;
  const Vec afull = {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
  const Vec bfull = {1, 0.1, 0.3, 0.1, 2, 0.4, 0.3, 0.4, 1.5};
  Vec m(n * n, 0.0);  // ABA by hand-free dense products
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) m[i * n + j] += afull[i * n + k] * bfull[k * n + l] * afull[l * n + j];
  const Vec stored = {9, 8, 7, 6, 5, 4};  // packed matrix already on the unit
  for (int mode_in : {1, 2})
    for (int mode_out : {1, 2, 3})
      for (int modepm : {1, 2, 3}) {
        ScratchFile sf("atwa_dsk_test.scr");
        if (mode_in == 2) {  // a full and a packed matrix stand first
          int a1 = 1, a2 = 2;
          Vec v = {1, 2};
          klib::dsk_tool(sf.f, a1, a2, v, 1, 0, 0);
          int b1 = 2, b2 = 2;
          Vec w = {1, 2, 3};
          klib::dsk_tool(sf.f, b1, b2, w, 1, 1, 0);
        }
        klib::write_scratch_record(sf.f, Vec{1, 2, 3});
        for (int i = 1; i <= n; ++i)
          klib::write_scratch_record(sf.f, std::span<const double>(stored).subspan(klib::packed_index(1, i), i));
        Vec a = pack(n, afull), b = pack(n, bfull), row(n), work(n);
        klib::atwa_dsk(n, a, b, row, work, modepm, mode_out, sf.f, mode_in);
        const Vec a0 = pack(n, afull);
        Vec want = pack(n, m);
        const double sign = modepm == 1 ? 1.0 : -1.0;
        for (size_t t = 0; t < want.size(); ++t) want[t] = a0[t] + sign * want[t];
        const Vec& out = mode_out == 1 ? b : a;
        if (modepm == 3) {
          EXPECT_EQ(a, a0);
          EXPECT_EQ(b, mode_out == 2 ? stored : pack(n, bfull));
          continue;
        }
        for (size_t t = 0; t < want.size(); ++t)
          EXPECT_NEAR(out[t], want[t], 1e-12) << mode_in << mode_out << modepm;
        if (mode_out != 1) {  // B was read from the unit (mode_out 2) or kept
          EXPECT_EQ(b, mode_out == 2 ? stored : pack(n, bfull));
        }
      }
}

// The smoother rewinds the unit and writes its vector and matrix again for
// every sub-file, over the records of the previous call (and over whatever
// longer content the unit held before). Each call must read back its own
// products, written right after the records it was given.
TEST(AtwaDsk, ReusedUnitReadsItsOwnProducts) {
  const int n = 2;
  // A = [2 1; 1 3], B = I: ABA = A^2 = [5 5; 5 10].
  // A = [1 0; 0 2], B = [1 0; 0 0.5]: ABA = [1 0; 0 2].
  struct Case {
    Vec a, b, want;  // packed; want = A + ABA (modepm 1, into B)
  };
  const Case cases[] = {
      {{2, 1, 3}, {1, 0, 1}, {7, 6, 13}},
      {{1, 0, 2}, {1, 0, 0.5}, {2, 0, 4}},
  };
  ScratchFile sf("atwa_dsk_reuse.scr");
  // A longer content first: a packed 3 x 3 matrix and more.
  Vec big = {1, 2, 3, 4, 5, 6};
  int n3 = 3, m3 = 3;
  klib::dsk_tool(sf.f, n3, m3, big, 1, 1, 1);
  klib::dsk_tool(sf.f, n3, m3, big, 1, 1, 0);
  for (const auto& cs : cases) {
    sf.f.clear();
    sf.f.seekp(0);
    klib::write_scratch_record(sf.f, Vec{9, 9});
    for (int i = 1; i <= n; ++i)
      klib::write_scratch_record(sf.f, std::span<const double>(cs.b).subspan(klib::packed_index(1, i), i));
    Vec a = cs.a, b = cs.b, row(n), work(n);
    klib::atwa_dsk(n, a, b, row, work, 1, 1, sf.f, 1);
    EXPECT_EQ(b, cs.want);
    EXPECT_EQ(a, cs.a);
    EXPECT_EQ(row, (Vec{9, 9}));  // the stored vector
  }
}

}  // namespace
