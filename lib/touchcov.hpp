#pragma once
// Moving the touched parameters of a filter (those its measurement updates
// take) to the front of the state and the packed covariance, and back.
#include <span>
#include <vector>

namespace klib {

// Mode 1: the touched values to the front of x (in their order, the
// untouched ones behind) and the packed covariance of the touched block to
// the front of cov, every other element behind it in packed scan order;
// mode 2 undoes it. flags: one per parameter, touched where >= 1; ntouch
// their number. What already stands in its place (the leading touched
// parameters and their columns) is not moved: where the touched parameters
// lead, nothing is. x may be empty (the covariance alone moves). work: room
// for the part held aside (the smaller of the touched block and the other
// elements); where it must grow it takes room for twice what the call needs,
// up to half the elements, and it is never shrunk. Returns the
// number of other elements, n(n+1)/2 - ntouch(ntouch+1)/2; other modes
// only size work for them.
long long set_touchcov(std::span<const int> flags, int ntouch, std::span<double> cov, std::vector<double>& work,
                       std::span<double> x, int mode);

// The state alone, as set_touchcov moves it.
void move_touched_state(std::span<const int> flags, int ntouch, std::span<double> x, std::vector<double>& work,
                        int mode);

}  // namespace klib
