#pragma once
// h-files: text solution files holding one or more solution blocks, each
// introduced by a line that contains "track". The file's header may hold a
// station list whose heading also contains "track" (columns 10-14, within
// the 50 lines after the "Number of station" line); that heading begins no
// block. Section lines ("Prefit", "Covariance") are found by their key
// before the first ":" of the line, or anywhere in a line without ":".
// Lines of a block used here:
//   parameter line  "(1X,I4,A1,A4,A16,1X,F23.16,4X,D23.16)": number (columns
//                   2-5), marker (6; "*" = estimated), label part 1 (7-10),
//                   label part 2 (11-26), apriori value (28-50), adjustment
//                   (55-77); the list ends at a line of 5 or fewer
//                   characters up to its last non-blank; any other line up
//                   to there is a parameter line and must read
//   covariance rows the lower triangle of the estimated parameters, row j
//                   holding j values, "(6X,1200(5(1X,D23.16),:,/,6X))"
//                   (five values a line); each element a covariance element
//                   of the ranges of lib/ranges.hpp, each variance (the last
//                   element of a row) not negative
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record.hpp"

namespace klib {

// A line of an h-file's station or site list read by its columns (the
// header station list "(6x,a4,2x,a128)", a block's site lines
// "(i4,2x,a4,17x,i6)"): a tab before or among the characters of a field
// the layout reads moves every column after it, and stops the run naming
// the file, the line and the tab's column; so does a cut number. Any other
// failure is returned: the reader ends the list there, or stops.
ReadResult read_hfile_list_line(std::string_view line, const Layout& layout, std::span<const In> items,
                                std::string_view file, long line_no);

// Line numbers (from 1) of the lines that contain "track".
std::vector<long> hfile_track_lines(std::span<const std::string> lines);

// Line number (from 1) of the header station list's heading: the first line
// within the 50 after the first line that holds "Number of station" before
// its ":" whose columns 10-14 read "track"; 0 when there is none.
long hfile_header_track(std::span<const std::string> lines);

// Line numbers (from 1) of the "track" lines that begin solution blocks (the
// header station list's heading left out).
std::vector<long> hfile_block_lines(std::span<const std::string> lines);

// The first line (from 1) of block `want` (from 1) of `blocks` (the lines of
// hfile_block_lines or hfile_track_lines). When the file has fewer blocks,
// block 3 falls back to the first and block 4 to the last; 0 when no block
// fits.
long hfile_choose_block(std::span<const long> blocks, int want);

// The block both readers of h-files take unless told otherwise: the fourth,
// or the last when the file has fewer.
inline constexpr int hfile_default_block = 4;

// The solution block `want` of an h-file as both readers pick it: the
// blocks of hfile_block_lines (the header station list's heading begins
// none), chosen by hfile_choose_block.
struct HfileBlock {
  long first = 0;          // its "track" line (from 1); 0 when no block fits
  long last = 0;           // its last line: before the next block, or the file's last
  std::size_t count = 0;   // the solution blocks of the file
};
HfileBlock hfile_pick_block(std::span<const std::string> lines, int want);

// Index (from 0) of the first line at or after index `from` that holds key
// before its first ":" (anywhere when it has none); -1 when none does.
long hfile_section(std::span<const std::string> lines, std::size_t from, std::string_view key);

// The time of a "Start", "End", "EOP" or "ICs" line: the text after the
// line's first ":" (`value`) holds year, month, day, hour, minute (integers)
// and seconds in free format, six words. A value of more words holds a
// number split by a blank (an epoch years off), one of fewer lacks a value
// that is read (the hour read as 0): the run stops naming `file`,
// `line_no` and the line's kind (`kind`, its label: "Start time", "End
// time", "EOP epoch", "ICs"), as in
//   " error reading <file> at line <n>: the time on the Start time line holds
//     7 words where its form holds 6: '<value>'"
// (form_words, lib/listwords.hpp). Returns the read of the values; `got`,
// when given, receives how many were set.
ReadResult read_hfile_time(std::string_view value, std::string_view kind, std::array<int, 5>& itd, double& sec,
                           std::string_view file, long line_no, std::size_t* got = nullptr);

struct HfileParam {
  int number = 0;
  char marker = ' ';
  std::string part1;  // 4 characters
  std::string part2;  // 16 characters
  double apriori = 0.0;
  double adjust = 0.0;
};

// Reads a parameter line: false at the end of the parameter list (a line of
// 5 or fewer characters up to its last non-blank, or the "Covariance"
// heading with no parameter number in columns 2-5). Any other line that
// does not read (junk, a number such as NaN, Inf or 0x1p3, a tab or a NUL in
// a field, a value field that is blank or that the line ends inside) stops
// the run (input_error: `file`, `line_no` and the field).
bool read_hfile_param(std::string_view line, HfileParam& p, std::string_view file, long line_no);

// What a parameter label names.
enum class HfileLabel { zenith, sat_antenna, x_pole, y_pole, ut1, x_pole_rate, y_pole_rate, ut1_rate, satellite, site };
HfileLabel hfile_label(const HfileParam& p);
// True for a site term whose label part 2 reads "RADIUS" in characters 2-7.
bool hfile_radius(const HfileParam& p);

// Reads covariance row j (j values) from rr into out[0..j-1]; a failed read
// (a field that does not read, a blank or cut-short value field, the end of
// the file) is returned for the caller's message (hfile_cov_fault). A row
// read is checked: an element beyond the range of a covariance element
// (Quantity::variance) or a negative variance (element j) stops the run
// (input_error: `file`, the line of the element and its value). The last
// line of a row holds its last elements alone: a value after them (a line
// of the matrix doubled or put in) is a failed read too.
// `first_line`: the file's line (from 1) of rr's first line.
ReadResult read_hfile_cov_row(RecordReader& rr, int j, std::span<double> out, std::string_view file,
                              long first_line);
// Stops the run on a failed read r of covariance row j (input_error: `file`,
// the file's own line where the read failed, the field with its control
// characters made visible, and why).
[[noreturn]] void hfile_cov_fault(const RecordReader& rr, const ReadResult& r, int j, std::string_view file,
                                  long first_line);

}  // namespace klib
