#pragma once
// What the constraint steps after the filter leave for the writers. Program-wide
// tables of kord (kord/tables.hpp).
#include <array>
#include <string>
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// Frame terms of the internal constraints: 14 estimates and 14 sigmas, element i
// for "net_adj" letter i (x y z u v w s X Y Z U V W S: rotations in mas,
// translations in m, scale in 1e-8; 8 to 14 their rates per year; terms not
// fitted stay 0). `applied` is set when the internal constraints ran in the
// pass (more than two effective internal-constraint sites), also when they
// then abandoned the alignment: the report's "cita" block and the mapping file
// print the terms only then.
struct FrameTerms {
  std::array<double, n_net_flags> est{};
  std::array<double, n_net_flags> sig{};
  bool applied = false;
};

// One row of the constraint table of the command section, as written to the
// solution output file (without the line end).
struct CstrRow {
  std::string line;
  double chi2 = 0.0;   // solution chi-square after the constraint
  double dchi2 = 0.0;  // its increase by the constraint
};

// The constraint table of a pass: the header lines, the rows of the link and
// assign commands in the order applied, and the closing lines. The command
// section writes each line to the solution output file as it goes (the table
// stands between the report header and the parameter tables); the lines are
// kept here as well, rebuilt by each pass.
struct CstrTable {
  std::vector<std::string> header;   // blank line, rule, titles, rule
  std::vector<CstrRow> rows;
  std::vector<std::string> closing;  // rule, blank line
};

}  // namespace kord
