#pragma once
// Global files: binary record files (128 four-byte words a record) holding a
// loosely constrained solution. Layout, records counted from 1:
//   header       record 1 on (word 2 records); words used:
//                 2 header records, 3 name records, 6 solution-code records,
//                 7 apriori-code records, 8 apriori-value records, 9 records
//                 of the covariance-and-solution stream, 10 first name record,
//                 13 first solution-code record, 14 first apriori-code record,
//                 15 first apriori-value record, 16 first stream record,
//                 34 apriori codes, 35 solution parameters n, 36 sites,
//                 37 further names read as sites, 39 satellites,
//                 67-68 the solution epoch as a Julian date (a double)
//   names        64 names of 8 characters a record
//   codes        128 four-byte codes a record; code = 256 * index + type
//   values       64 doubles a record
//   stream       the n x n covariance column after column (element (r, c)
//                at (c-1)n + r), then the n solution values
// Integers are 4-byte words, reals 8-byte doubles, in the byte order of the
// machine that wrote the file; `swap` reads the other order.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/recfile.hpp"

namespace klib {

// Reverses the n bytes of buf in place (n <= 1: unchanged).
void byte_swap(void* buf, int n);

// Splits a parameter code: a code of 0 or less is first raised by 65536;
// high = code / 256, low = code - 256 high.
void decode_code(int code, int& low, int& high);

inline constexpr int glf_record_words = 128;
inline constexpr int glf_max_header_records = 4;

// Where the solution values of n parameters begin in the stream that starts
// at record `first`: record first + n*n/64, place n*n - 64(n*n/64) + 1 in it.
struct GlfStreamPlace {
  int record = 0;
  int place = 0;
};
GlfStreamPlace glf_solution_start(int first, int n);

// Row and column (from 1) of stream value e (from 1) of an n x n matrix
// stored column after column.
inline void glf_stream_element(long long e, int n, int& row, int& col) {
  col = static_cast<int>((e - 1) / n) + 1;
  row = static_cast<int>(e - static_cast<long long>(n) * (col - 1));
}

// Swaps, in place, the header words that hold integers (2-16, 34-64,
// 123-133, 147-152) and reals (65-122, 29 doubles), as far as `words` reaches.
void swap_head(std::span<std::int32_t> words);

// A global file open for reading. Every open or read fault stops the run
// with a message naming the file and the record.
class GlobalFile {
 public:
  GlobalFile(RecordUnits& units, std::string name, bool swap);
  ~GlobalFile();
  GlobalFile(const GlobalFile&) = delete;
  GlobalFile& operator=(const GlobalFile&) = delete;

  const std::string& name() const { return name_; }
  // Header word k (from 1); 0 beyond the header read.
  std::int32_t word(int k) const;
  // Header words 67-68 as a double.
  double epoch_jd() const;

  // `count` records from `first`, as words (swapped as 4-byte integers when
  // asked) or as doubles (swapped as 8-byte reals).
  std::vector<std::int32_t> codes(int first, int count);
  std::vector<double> doubles(int first, int count);
  // Names of `count` name records from `first`, 64 a record.
  std::vector<std::string> names(int first, int count);

 private:
  std::vector<std::int32_t> raw(int first, int count);
  RecordUnits& units_;
  std::string name_;
  bool swap_;
  Fcb fcb_;
  std::vector<std::int32_t> head_;
  long long records_ = -1;  // whole records the file holds; -1 when its size is not known
};

}  // namespace klib
