#pragma once
// Byte-level readers of binary normal-equation files: the walk of a binary
// NEQ file's header (printed, nothing converted) and the NQ0 converter.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/talvex/tables.hpp"
#include "lib/ranges.hpp"
#include "lib/recfile.hpp"

namespace talvex {

// A binary normal-equation file read as byte blocks (lib/recfile): a block
// ends at "**" or at the bytes 3, 0 (at most 1024 bytes), or is counted: n
// bytes of values and a 2-byte trailer, or n bytes alone. The last block read
// is held whole. Every fault stops the run (the rule is stated in
// neq_bytes.cpp).
class NeqBytes {
 public:
  static constexpr std::size_t longest = 1024;
  static constexpr long trailer = 2;
  NeqBytes(std::istream& is, std::string file);

  // A block ending at a marker (or of 1024 bytes without one); returns its
  // length.
  long marker();
  // n bytes of values and the trailer; n bytes alone. The end of the file
  // stops with " read byte error!" and the status `fault`.
  void counted(long n, int fault = 1);
  void bytes(long n, int fault = 1);
  // Values of the block by byte offset (the run stops when they lie outside).
  void copy(void* target, long pos, long n) const;
  int i(long pos, bool swap = false) const;
  double r(long pos) const;
  // The real at pos checked against its kind: the run stops naming the file,
  // the block, the byte and the value unless it lies within its bounds.
  double r(long pos, klib::Quantity q, std::string_view what) const;
  // "block <n>, byte <pos + 1>" of the last block read.
  std::string place(long pos) const;
  // " " + label + ":  ", the block, a new line (the walk's labels begin with
  // a blank themselves).
  void print_block(std::ostream& os, std::string_view label) const;
  bool begins(std::string_view key) const { return f_.begins(key); }
  std::span<const unsigned char> block() const { return f_.block(); }
  long size() const { return static_cast<long>(f_.size()); }

 private:
  klib::ByteBlocks f_;
  std::string file_;
};

// Walks the header of a binary NEQ file and prints what it finds; converts
// nothing. A short file, a header block of another version than 4 and a
// short read stop the run with a non-zero status.
void rd_neq_binary(const std::string& file, bool swap, std::ostream& log);

// What an NQ0 file holds.
struct Nq0 {
  int version = 0;
  double mjd = 0.0;                // mean of the first station's start and end time
  std::vector<std::string> names;  // 8 characters
  std::vector<double> apriori;     // per parameter
  std::vector<double> second;      // per parameter
  std::vector<double> b;           // right-hand side
  std::vector<double> n;           // packed normal matrix (upper triangle by columns)
};

// Reads an NQ0 file (the machine's byte order) and prints its header values
// on log. Stops with a message when it cannot be opened, is cut short, or
// its counts exceed the tables.
void rd_nq0(const std::string& file, Nq0& q, std::ostream& log);

// Style "bernese nq0": solves the NQ0 file's normal equations without the
// last station's parameters and writes apriori plus solution (type 33) with
// the inverse times t^2 (t the scaling factor, 1 from 900) as covariance.
// The dumps of the matrix and the solution go to log.
int rd_neq_nq0(Run& run, std::ostream& out, std::ostream& log);

}  // namespace talvex
