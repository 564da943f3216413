#pragma once
// The forward solutions the smoother reads back. A program-wide table of kord
// (kord/tables.hpp).
#include <fstream>
#include <optional>
#include <vector>

#include "lib/files.hpp"

namespace kord {

// The resolution mode word ("resolu" beginning with "s") that asks for the
// backward smoother after the writers.
inline constexpr int smoother_mode = 5;

// While the forward filter runs with the smoother asked for, each combined
// sub-file's predicted state (before its update) and its covariance go to a
// temporary file in the layout of the scratch matrix file: the state as a
// 1 x n matrix, then the packed covariance. Every slot has the same size, so
// slot k starts at k times the size of the first. The file is removed when
// the pass ends or the run stops.
struct SmoothFile {
  std::optional<klib::TempFile> file;
  std::fstream s;
  int n = 0;                      // order of the saved solutions
  std::streamoff slot_size = 0;   // bytes per slot, known after the first
  std::vector<int> subfile;       // list position of the sub-file in each slot
  double dt_adjust = 0.0;         // the time offset the filter ended with
  std::vector<double> x_apr;      // the apriori state the filter started from
  // Per state parameter (index p - 1): the first slot whose prediction has
  // it dated (a sub-file has shown its site), -1 for none yet.
  std::vector<int> first_slot;

  bool is_open() const { return s.is_open(); }
  void reset() {
    if (s.is_open()) s.close();
    file.reset();
    n = 0;
    slot_size = 0;
    subfile.clear();
    dt_adjust = 0.0;
    x_apr.clear();
    first_slot.clear();
  }
};

}  // namespace kord
