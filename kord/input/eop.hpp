#pragma once
// kord's names of the Earth-orientation routines of lib/eop (kord reports no
// epoch outside the pole table) and its mean-pole entry.
#include <array>
#include <span>

#include "kord/tables/mpole.hpp"
#include "lib/eop.hpp"

namespace kord {

using klib::EopTables;
using klib::get_pmu_ave;
using klib::get_pmu_tbl;
using klib::leap_offset;

// Mode 1: sets mpole to the negated conventional mean pole at the epoch (a
// decimal-year epoch writes its calendar date back into date); corr is left
// unchanged. Other modes do nothing.
inline void mean_pole_corr(int /*site*/, std::array<int, 5>& date, double t, std::span<double> /*corr*/, int mode,
                           Mpole& mpole) {
  if (mode == 1) klib::mean_pole_corr(date, t, mpole.v);
}

}  // namespace kord
