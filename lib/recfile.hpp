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

}  // namespace klib
