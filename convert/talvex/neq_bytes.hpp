#pragma once
// Byte-level readers of binary normal-equation files: the walk of a binary
// NEQ file's header (printed, nothing converted) and the NQ0 converter.
#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "convert/talvex/tables.hpp"

namespace talvex {

// A file read byte by byte into one 1024-byte buffer.
class NeqBytes {
 public:
  static constexpr long size = 1024;
  NeqBytes(std::istream& is, std::string file) : is_(is), file_(std::move(file)) {}

  // Reads single bytes from position 0 until two consecutive '*' bytes, or a
  // byte 3 followed by a byte 0, have been read, or 1024 bytes; returns the
  // count of bytes read (1024 when no marker came). The end of the file
  // stops the run with " read byte error!".
  long get_line();
  // Reads exactly n bytes; a block longer than the buffer is read in pieces
  // and only its last piece stays in the buffer (from position 0). A short
  // read stops the run with " read byte error!" (status `fault`).
  void read_line(long n, int fault = 1);
  // Copies n bytes from buffer position pos into target (the run stops when
  // they lie outside the buffer).
  void pick(void* target, long pos, int n) const;
  int pick_int(long pos, bool swap = false) const;
  double pick_real(long pos) const;
  // Reverses the n bytes of a value when n > 1.
  static void bswap(void* value, int n);
  // " " + label + ":  ", the first n buffer bytes, a new line (the walk's
  // labels begin with a blank themselves).
  void print_line(std::ostream& os, std::string_view label, long n) const;
  // True when the block read begins with key.
  bool begins(std::string_view key, long n) const;
  const unsigned char* data() const { return buf_.data(); }

 private:
  std::istream& is_;
  std::string file_;
  std::array<unsigned char, size> buf_{};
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
