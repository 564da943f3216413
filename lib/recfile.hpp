#pragma once
// Binary record files: files of 4-byte words cut into records, opened by a
// descriptor string ("name:x:x:type:length:") and read by record number.
//
//   type 1 (default)  direct access, fixed records of 128 words
//   type 2            direct access, fixed records of the descriptor's length
//   other types       sequential unformatted records (a 4-byte length marker
//                     before and after each record), one whole record a call
//
// Words are read in the byte order of the machine; swapping is the caller's.
// The routines print nothing and never stop: the status tells.
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

// File control block, words counted from 1: 1 unit (70..99; below 70 not
// open), 2 record length in words (0 for sequential files), 3 last record
// read, 4 read-only flag, 5 file type, 6-16 zero.
struct Fcb {
  std::array<std::int32_t, 16> w{};
  std::int32_t& operator()(int k) { return w[static_cast<std::size_t>(k - 1)]; }
  std::int32_t operator()(int k) const { return w[static_cast<std::size_t>(k - 1)]; }
};

// The units of the open record files of a program and the counter that hands
// them out (70, 71, ..., 99, then 70 again). One per run.
class RecordUnits {
 public:
  RecordUnits();
  ~RecordUnits();
  RecordUnits(const RecordUnits&) = delete;
  RecordUnits& operator=(const RecordUnits&) = delete;

  // The unit the counter hands out next (without taking it).
  int next_unit() const { return counter_ == 99 ? 70 : counter_ + 1; }

 private:
  friend int fmpopen(RecordUnits&, Fcb&, const std::string&, const std::string&);
  friend int readd(RecordUnits&, Fcb&, std::span<std::int32_t>, int, int&, int);
  friend int fmpclose(RecordUnits&, Fcb&);
  int counter_ = 69;
  std::map<int, std::unique_ptr<std::fstream>> files_;
};

// Statuses besides the negated error numbers of the system.
inline constexpr int rec_ok = 0;
inline constexpr int rec_short = 110;      // record shorter than the words asked for
inline constexpr int rec_eof = -1;         // end of file, nothing read
inline constexpr int rec_not_open = -2;    // control block not open
inline constexpr int rec_bad_type = -9;    // type field not an integer
inline constexpr int rec_bad_length = -10; // record-length field not an integer
inline constexpr int rec_outside = -11;    // a value asked for lies outside the block read

// Opens the file of the descriptor with the option letters (r read, w write,
// o old, c create; any case, any order). Returns the status.
int fmpopen(RecordUnits& units, Fcb& fcb, const std::string& descriptor, const std::string& options);

// Reads `length` words from record `record` (0: the record after the last one
// read) into buf. Direct files: (length-1)/recl + 1 whole records, so buf must
// hold that many records. Returns the status; length_read is the length asked
// for on success (0 or 110), 0 at the end of the file.
int readd(RecordUnits& units, Fcb& fcb, std::span<std::int32_t> buf, int length, int& length_read, int record);

// Closes the unit of the control block (which keeps its values). Returns the
// negated close status (0 on success).
int fmpclose(RecordUnits& units, Fcb& fcb);

// Byte-block files: a stream cut into blocks by what the bytes say, not by
// length words. A block either ends at a two-byte marker (the bytes are read
// until the last two read are one of the markers, or until `longest` bytes
// have come without one), or its length is known from what came before: n
// bytes of values and the trailer that closes such a block (a fixed number of
// bytes, not checked), or n bytes alone. The last block read is held whole
// until the next read; values are taken from it by their byte offset from
// the block's start (0 for its first byte, as a layout gives them). Blocks are
// read in pieces, so a length taken from a damaged file allocates no more than
// the file holds. Like the record routines these print nothing and never
// stop: the status tells.
struct ByteFraming {
  std::vector<std::array<unsigned char, 2>> markers;  // what ends a marker block
  std::size_t longest = 0;                            // a marker block's most bytes
  std::size_t trailer = 0;                            // bytes after a counted block's values
};

class ByteBlocks {
 public:
  ByteBlocks(std::istream& is, ByteFraming framing) : is_(is), framing_(std::move(framing)) {}

  // A block ending at a marker (included), or of `longest` bytes. rec_ok;
  // rec_eof when the file ends before its first byte; rec_short when it ends
  // inside the block (what was read is held).
  int to_marker();
  // n bytes of values and the trailer (rec_ok, rec_eof, rec_short as above).
  int counted(std::size_t n) { return bytes(n + framing_.trailer); }
  // n bytes (rec_ok, rec_eof, rec_short as above; n = 0 reads nothing, rec_ok).
  int bytes(std::size_t n);

  std::span<const unsigned char> block() const { return block_; }
  std::size_t size() const { return block_.size(); }
  std::string_view text() const { return {reinterpret_cast<const char*>(block_.data()), block_.size()}; }
  // True when the block begins with key.
  bool begins(std::string_view key) const { return text().starts_with(key); }
  // The value at byte offset pos, in the machine's byte order or, with swap,
  // the other one: rec_ok, or rec_outside (v unchanged) when it does not lie
  // wholly in the block.
  int value(std::size_t pos, std::int32_t& v, bool swap = false) const;
  int value(std::size_t pos, double& v, bool swap = false) const;
  // n bytes from offset pos: rec_ok or rec_outside (nothing copied).
  int copy(std::size_t pos, std::size_t n, void* to) const;
  // Blocks read so far (a block cut short counts).
  long count() const { return count_; }

 private:
  std::istream& is_;
  ByteFraming framing_;
  std::vector<unsigned char> block_;
  long count_ = 0;
};

}  // namespace klib
