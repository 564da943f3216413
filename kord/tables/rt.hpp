#pragma once
// Epochs and process noise of the state parameters. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"
#include "lib/index.hpp"

namespace kord {

struct Rt {
  std::array<double, max_params> epoch{};  // decimal year
  std::array<double, max_params> noise{};  // process noise of the transition
  // Whether a sub-file has given the parameter its epoch. Until then it holds
  // its apriori value at the reference epoch, and a site whose position is not
  // yet dated is one that no block has shown. A sub-file at the reference
  // epoch dates its parameters like any other: the epoch alone does not tell.
  std::array<bool, max_params> dated{};
  // The epoch of the last sub-file that held the parameter's site: the state
  // carries every dated parameter on to each step's epoch, the sub-files that
  // hold its site or not.
  std::array<double, max_params> held{};

  // Parameter p (from 1) refers to `t` from now on, dated by a sub-file that
  // holds its site.
  void date(int p, double t) {
    klib::at1(epoch, p) = t;
    klib::at1(held, p) = t;
    klib::at1(dated, p) = true;
  }
  // Parameter p, dated before, is carried on to `t` by a step of the filter.
  void carry(int p, double t) { klib::at1(epoch, p) = t; }
};

}  // namespace kord
