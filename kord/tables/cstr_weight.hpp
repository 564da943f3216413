#pragma once
// The constraint weight matrix. A program-wide table of kord.
#include <vector>

namespace kord {

// Packed symmetric matrix of the order of the live parameters (element (i, j),
// i <= j, at i + j(j-1)/2 from 1): the inverse of every apriori covariance
// block, and later the weights of the link and assign constraints. Sized by
// initn for the pass where the run reads it back (the resolution matrix);
// otherwise empty, and nothing is added to it.
struct CstrWeight {
  std::vector<double> w;
};

}  // namespace kord
