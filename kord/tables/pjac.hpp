#pragma once
// Local rotations of the sites. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"
#include "lib/ext_jac.hpp"
#include "lib/index.hpp"

namespace kord {

// Per site the 3 x 3 rotation from Cartesian to local east, north, up, by columns.
struct Pjac {
  std::array<std::array<double, 9>, max_sites> r{};
};

// The rotation of site s (from 1): mode 2 as stored, mode 1 its transpose
// (klib::ext_jac).
inline void ext_jac(const Pjac& pjac, int site, std::array<double, 9>& jac, int mode) {
  klib::ext_jac(pjac.r.at(klib::pos1(site)), jac, mode);  // checked in every build
}

}  // namespace kord
