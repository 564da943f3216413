#pragma once
// The state parameters of a pass. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"
#include "lib/index.hpp"

namespace kord {

// live: the state parameters of the pass. The flat index table is addressed by
// slot number (from 1) and holds, region after region (nsite = listed sites,
// nq = earthquake entries, np = postseismic entries):
//   listed sites      6 slots per site (X, Y, Z, VX, VY, VZ)           slots 1 .. 6 nsite
//   coseismic entries 6 slots per entry (3 jump, 3 rate components)
//   postseismic       3 slots per entry
//   phase centres     3 slots per effective entry
//   seasonal          6 slots per effective entry
//   network           14 slots, one per flag x y z u v w s X Y Z U V W S
// Each slot holds a state index or 0 (not estimated).
struct Live {
  int n_live = 0;                                   // live (estimated) parameters
  std::array<int, state_index_rows> idx{};         // state-index table
  std::array<int, max_sites> eff_site{};           // site of effective number k
  std::array<int, max_sites> eff_num{};            // effective number of each site (0: none)
  int unused = 0;
  int n_eff = 0;                                    // effective listed sites
  int n_eff_cos = 0;                                // effective coseismic entries
  int n_site_par = 0;                               // parameters of the effective listed sites

  int& slot(int k) { return klib::at1(idx, k); }
  int slot(int k) const { return klib::at1(idx, k); }
  // State index of parameter c (1..6) of listed site or pseudo-site row s.
  int& site_slot(int s, int c) { return klib::at1(idx, 6 * (s - 1) + c); }
  int site_slot(int s, int c) const { return klib::at1(idx, 6 * (s - 1) + c); }
  int& eff(int s) { return klib::at1(eff_num, s); }
  int eff(int s) const { return klib::at1(eff_num, s); }
};

}  // namespace kord
