#pragma once
// Dense and packed matrix routines: A'A, A'WA (stored, subtracted or added),
// general products with a choice of storage for each operand, transposition,
// range copies and sums of vectors, clearing, a bubble sort, the bits of an
// integer, and the scratch matrix file.
//
// Storage conventions (shared by cholesky.hpp and kalman.hpp):
// - Packed symmetric matrix of order n: the upper triangle by columns,
//   n(n+1)/2 values; element (i, j), i <= j, counted from 1, sits at
//   span index packed_index(i, j) = i - 1 + j(j-1)/2. A routine that reads
//   element (i, j) with i > j reads (j, i).
// - Dense matrix by rows (r x c): element (i, j) at index (i-1)c + (j-1).
// - Dense matrix by columns (r x c): element (i, j) at index (j-1)r + (i-1).
// - Positions given as arguments (ranges i1..i2, offsets) count from 1, as
//   the callers' tables do: position i is span element i - 1.
// Every routine takes all arrays and sizes as arguments and keeps nothing
// between calls. Sizes are the caller's responsibility: the spans must hold
// the elements the routine touches.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace klib {

// Number of values of a packed symmetric matrix of order n.
constexpr std::size_t packed_size(int n) {
  return static_cast<std::size_t>(n) * (static_cast<std::size_t>(n) + 1) / 2;
}

// Span index of element (i, j), 1 <= i <= j, of a packed symmetric matrix.
constexpr std::size_t packed_index(int i, int j) {
  return static_cast<std::size_t>(i) - 1 + static_cast<std::size_t>(j) * (static_cast<std::size_t>(j) - 1) / 2;
}

// Span index of element (i, j) in either order.
constexpr std::size_t packed_index_sym(int i, int j) { return i <= j ? packed_index(i, j) : packed_index(j, i); }

// N = A'A. A is m x n by columns; N packed n x n.
void ata(int n, int m, std::span<const double> a, std::span<double> nm);

// N = A'WA. A is m x n by columns; W is the diagonal w(1..m) (mode 0) or a
// packed m x m matrix (mode 1); N packed n x n; work holds m values.
void atwa(int n, int m, std::span<const double> a, std::span<const double> w, std::span<double> nm,
          std::span<double> work, int mode);

// C = C - A'WA (modepm 1) or C + A'WA (modepm 2); any other modepm leaves C
// unchanged. A m x n by columns, W diagonal (modew 0) or packed (modew 1),
// C packed n x n, work m values.
void latwa(int n, int m, std::span<const double> a, std::span<const double> w, std::span<double> c,
           std::span<double> work, int modew, int modepm);

// C = AB, A l x m, B m x n, C l x n by rows. Operands are by rows unless:
// transflag 1 = A by columns, transflag 2 = B by columns; packflag 2 = A
// packed symmetric (l = m), packflag 3 = B packed symmetric (m = n). A
// packing flag takes precedence over the transposition flag of the same
// operand; other flag values mean by rows.
inline constexpr int kAxbPackedA = 2;  // packflag of axb and laxb: A packed symmetric
inline constexpr int kAxbPackedB = 3;  // packflag of axb and laxb: B packed symmetric
inline constexpr int kByColumnsA = 1;  // transflag: A by columns
inline constexpr int kByColumnsB = 2;  // transflag: B by columns
void axb(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
         int packflag, int transflag);

// B = A'. A is m x n by columns, B n x m by columns.
void trans(int n, int m, std::span<const double> a, std::span<double> b);

// b(ioff + i) = a(i) for positions i = i1..i2.
void copy1d(int i1, int i2, int ioff, std::span<const double> a, std::span<double> b);

// b(ioff + i) = b(ioff + i) + a(i) (mode 1) or - a(i) (mode 2) for i = i1..i2;
// any other mode does nothing.
void add1d(int i1, int i2, int ioff, std::span<const double> a, std::span<double> b, int mode);

// a(i) = 0 for positions i = i1..i2.
void zero1d(int i1, int i2, std::span<double> a);
void zero1i(int i1, int i2, std::span<int> a);

// Bubble sort of x(1..n) in place: mode 1 ascending, mode 2 descending.
// Equal values are never exchanged; at most 32000 passes.
void sort_r1(int n, std::span<double> x, int mode);

// Bits of k, least significant first, into ibit(1..n) (see matrix.cpp).
void debit(int n, int k, std::span<int> ibit);

// Scratch matrix file. A binary file of sequential records, each framed by
// its length in bytes (a 32-bit integer before and after the values). A
// matrix is a header record (two 32-bit integers n, m) followed by n records:
// for shape 0 (full n x m matrix by rows) record i holds row i (m values);
// for shape 1 (packed symmetric, n = m) record i holds column i of the
// packed triangle (i values).
// mode 1 writes a, mode 2 reads it (n and m are then taken from the file);
// irew 1 rewinds the unit first, otherwise the unit goes on from where it
// stands. A read that meets the end of the file or a record shorter than
// asked for, or a matrix larger than a, stops the run with a message.
void dsk_tool(std::iostream& unit, int& n, int& m, std::span<double> a, int mode, int shape, int irew);

// One record of the scratch matrix file: the values framed by their length.
// read_scratch_record fills v from the next record and passes over the rest
// of a longer record; the end of the file or a shorter record stops the run.
void write_scratch_record(std::ostream& unit, std::span<const double> v);
void read_scratch_record(std::istream& unit, std::span<double> v);
// Writes out what the unit's buffer still holds (after the last record): a
// write that fails stops the run with the folder (scratch_folder(), where
// open_scratch_file makes the file) and the system's reason,
//   " scratch matrix file in <folder>: write failed: <reason>"
// as a record that fails does. dsk_tool and atwa_dsk end so.
void flush_scratch(std::ostream& unit);
// The system's reason in such a message, empty for any other message: a
// caller that keeps a file of its own in this layout names the file itself.
std::string scratch_write_reason(std::string_view message);

// The folder of the scratch matrix file: $TMPDIR where it is set and not
// empty, else /tmp.
std::string scratch_folder();

// Opens a new scratch matrix file on `unit` (binary, read and write) in
// scratch_folder(), under a unique name ("<program>_scratch_XXXXXX") that is
// removed as soon as the file is open: the file goes with the stream. A file
// that cannot be made (a folder that does not exist, one without a free
// inode) stops the run with the folder and the system's reason:
//   " <program>: cannot make the scratch matrix file in <folder>: <reason>"
void open_scratch_file(std::fstream& unit, std::string_view program);

// The header record (n, m) of the next matrix on the scratch unit; the unit
// is left at the matrix's first row or column record. The end of the file or
// a damaged record stops the run.
void read_scratch_header(std::istream& unit, int& n, int& m);

// B = A + M or A - M (mode_out 1; modepm 1 or 2) or the same into A (any
// other mode_out), with M = ABA, A and B packed n x n, and the product
// streamed through the scratch unit. The unit must hold, from its start,
// (mode_in 2: a full and a packed matrix,) one vector of n values and the n
// packed-column records of a matrix (read into B for mode_out 2); the product
// records are written right after them and read back. row and work hold n
// values each.
void atwa_dsk(int n, std::span<double> a, std::span<double> b, std::span<double> row, std::span<double> work,
              int modepm, int mode_out, std::iostream& unit, int mode_in);

}  // namespace klib
