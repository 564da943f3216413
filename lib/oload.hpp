#pragma once
// Ocean tide loading: the table of per-site amplitudes and phases read from an
// ocean tide loading file, and the astronomical arguments of the eleven main
// constituents.
//
// Constituents are numbered 1 to 11 in the order M2, S2, N2, K2, K1, O1, P1,
// Q1, Mf, Mm, Ssa; components 1 east, 2 north, 3 up.
#include <array>
#include <istream>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "lib/index.hpp"

namespace klib {

inline constexpr int oload_constituents = 11;

// Ocean tide loading table (oloadtbl). Its capacity (number of sites) is set by
// the owner: 1000 in the combination filters, 1500 in the time-series program.
struct OloadTable {
  explicit OloadTable(int capacity = 1000);

  int capacity() const { return capacity_; }

  // site 1..capacity, constituent k 1..11, component c 1..3.
  double& amplitude(int site, int k, int c) { return amp_[index(site, k, c)]; }
  double amplitude(int site, int k, int c) const { return amp_[index(site, k, c)]; }
  double& phase(int site, int k, int c) { return phs_[index(site, k, c)]; }
  double phase(int site, int k, int c) const { return phs_[index(site, k, c)]; }

  // Row (1..nsite) of the site whose 8-character name equals name exactly
  // (both blank-padded to 8); 0 when none.
  int find(std::string_view name) const;
  // As find; a station the table does not hold is reported on log, once per
  // station: " no ocean tide loading of station <name> in <file>". Where
  // the table holds a name that differs from it in the case of letters
  // alone (a letter typed in lower case: another station), a warning line
  // names that name with the file and its line (case_twin_text).
  int row(std::string_view name, std::ostream& log) const;

  std::vector<std::string> name;  // 8-character names, klib::at1(name, site)
  std::vector<long> line;         // the line of each site's station line, klib::at1(line, site)
  int nsite = 0;                  // number of sites read
  std::string file;               // the file read
  mutable std::set<std::string> reported;  // stations already reported missing

 private:
  std::size_t index(int site, int k, int c) const {
    return (klib::pos1(site) * oload_constituents + (k - 1)) * 3 + (c - 1);
  }
  int capacity_;
  std::vector<double> amp_;  // metres times 1000 (millimetres)
  std::vector<double> phs_;  // radians
};

// Reads an ocean tide loading file from the start of `unit` into `tbl` (the
// stream is rewound first; `file_name` names it in messages). A site beyond
// the table's capacity, or a constituent number outside 1 to 11, stops the run
// with a message naming the table, the file and the line.
//
// Layout: per station a line whose columns 1-8 hold its name with "_GPS" in
// columns 5-8, then for each constituent k a line "(10X,A3,1X,I3,8X,3F14.8)":
// "Amp" (metres) or "Phs" (radians), k, and the east, north and up values; up
// to 50 lines per station, ending after the "Phs" line of constituent 11. A
// line beginning "!" is a comment ("!" with "Kill" in columns 3-6 drops the
// station being read). A line of a station's block that does not read, and
// a station line a tab has moved (a tab before its "_GPS"), stop the run
// naming the file and the line. A file without any station line stops the run: files
// of other layouts (such as the blocks of 11 amplitudes and phases per
// station under "$$" header lines) are refused, never read as empty.
void get_oload(std::istream& unit, std::string_view file_name, OloadTable& tbl);

// Astronomical arguments (radians, in [0, 2 pi)) of the eleven constituents at
// `day` of the four-digit `year` (1.0 = 1 January, 0 h).
void arg(int year, double day, std::array<double, oload_constituents>& angles);

// The ocean tide displacement of table row `row` at the arguments chi (from
// arg): d(c) -= scale * amplitude * cos(chi - phase) for every constituent k
// whose select(k) is above 0 and each component c (1 east, 2 north, 3 up).
// With scale 1 the result is in the table's millimetres.
void otide_sum(const OloadTable& tbl, int row, const std::array<double, oload_constituents>& chi,
               std::span<const int> select, double scale, std::array<double, 3>& d);

// Days of `year` as the tide arguments count them: 366 when the year is
// divisible by 4, else 365.
int tide_year_days(int year);

// The year and day handed to arg for an epoch in decimal years: the year is
// the integer part of the epoch and the day counts from 1 (1.0 = 1 January
// 0 h) in years of tide_year_days days.
void tide_day(double epoch, int& year, double& day);

// The mean ocean tide displacement of table row `row` over the n days (at
// least 1) that end at `epoch` (decimal year), at the epoch's time of day:
// stepping back one day at a time (into the previous year by its
// tide_year_days), d(c) += the mean of otide_sum with `scale`.
void otide_mean(const OloadTable& tbl, int row, double epoch, int n, std::span<const int> select, double scale,
                std::array<double, 3>& d);

}  // namespace klib
