// kelvard's reader of apriori positions from the net file.
#include "deform/kelvard/kelvard.hpp"

namespace kelvard {

void rd_kord_net(std::istream&, const std::string&, Run&) {}

}  // namespace kelvard
