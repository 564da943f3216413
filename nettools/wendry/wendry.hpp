#pragma once
// wendry: rewrites a velocity file of one of seven kinds so that every
// site's velocity is relative to a reference site, with the sigmas and
// correlations of the differences where the kind carries them.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "lib/record.hpp"

namespace wendry {

inline constexpr long max_lines = 80000;  // lines read in each pass
inline constexpr long max_full_rows = 1000;  // rows of a file with its full covariance

// The velocity values of a row: east, north, up (or a fourth value of kind
// 7), their sigmas and correlations (kinds 1, 5, 6), and its name.
struct Row {
  std::array<double, 4> v{};  // east, north, up, fourth
  double se = 0.0, sn = 0.0, ren = 0.0, su = 0.0, reu = 0.0, rnu = 0.0;
  std::string name;
};

// Reads a data row of the kind; false when it does not read. A value cut by
// a blank, or a row of kind 5 or 6 that does not read, stops the run naming
// rr's file, line and the columns, unless `uncut` is false (the lines after
// a covariance heading, passed over). With `named` (the first pass), a row
// of the other kinds that does not read and looks like a data row (kind 1:
// more words than its form, or a number where its first number stands;
// kinds 2, 3, 4 and 7: a number, or asterisks filling the field, in its
// first number field that is not blank) is named on standard output:
//   " warning reading <file> at line <n>: a velocity row ... does not read:
//     <why>: '<field>'; the line is passed over"
bool read_row(int kind, const std::string& line, Row& row, const klib::RecordReader& rr, bool uncut = true,
              bool named = false);
// The line with the kind's columns rewritten from the row, cut after its last
// non-blank character.
std::string rewrite_row(int kind, const std::string& line, const Row& row);

// Kinds 1 and 5: the sigmas and east-north correlation of row minus ref
// (correlation 0 when a sigma of the difference is 0).
void combine_sigmas(Row& row, const Row& ref);

// Kind 6: sigmas and correlations of the difference of rows s and r (from 0)
// from the packed covariance of all components (3 per row).
void difference_sigmas(const std::vector<double>& packed, long s, long r, Row& row);

// The whole run: argv[1] input, argv[2] output, argv[3] kind, argv[4]
// reference site.
void run(std::span<char* const> argv);

}  // namespace wendry
