#pragma once
// Perturbation resolution within the filter: after each transition, how much
// of every perturbed parameter's uncertainty comes from the process noise
// just added, and how far the parameter is tied to the rest of the state.
#include <iosfwd>
#include <span>

#include "kord/tables/live.hpp"
#include "kord/tables/pertu.hpp"
#include "kord/tables/resop.hpp"

namespace kord {

// Ties of the group of m parameters starting at state index `first` to the
// rest of the packed n x n covariance s: rho(k) (k = 1..m, at rho[k - 1]) is
// the sum (mode 2 and above) or the largest (mode 1 or less) of
// s(i, j)^2 / (s(i, i) s(j, j)) over the parameters j outside the group, for
// i = first + k - 1. A variance not above 1e-12 takes no part: the parameter's
// own gives rho = 0, another's is passed over.
void fnd_rho(int n, int first, int m, std::span<const double> s, std::span<double> rho, int mode);

// Adds to resop, for every perturbed group of the block's sites (site list by
// effective number, 0 for sites not in the block) and for every perturbed
// network parameter, the noise share t and the tie (1 - t) rho. p is the
// packed state covariance after the transition, read in place; dt the
// per-parameter time steps of the transition; n_net the network parameters
// (the last of the state). A perturbed site block that is not positive
// definite stops the run (" stop in per_reso1 C" / " stop in per_reso1 V").
void per_reso1(int n, Resop& resop, std::span<const double> p, const Pertu& pertu, std::span<const int> list,
               int n_list, std::span<const double> dt, const Live& live, int n_net, std::ostream& out);

}  // namespace kord
