#pragma once
// Resolution values and network apriori values. A program-wide table of kord.
#include <array>
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// aprmx: six resolution values per effective site (element 6(k - 1) + c for
// component c of effective number k; for a live parameter p, its resolution
// at p), cleared by the apriori section; then the 14 apr_trans and the 14
// per_trans values of the apriori section, in "net_adj" letter order.
struct Aprmx {
  std::vector<double> res = std::vector<double>(6 * static_cast<std::size_t>(max_params));
  std::array<double, 14> apr_trans{};
  std::array<double, 14> per_trans{};
};

// strad: per-parameter velocity weights (three per effective site) for the
// velocity quasi-observation writer.
struct Strad {
  std::vector<double> w = std::vector<double>(static_cast<std::size_t>(max_params));
};

}  // namespace kord
