#pragma once
// Network and event parameter counts. A program-wide table of kord (kord/tables.hpp).
#include <array>
#include <string_view>

#include "kord/tables/capacity.hpp"

namespace kord {

// The net_adj letters of the 14 network terms, in flag order.
inline constexpr std::string_view net_letters = "xyzuvwsXYZUVWS";

// Counts and flags of the network and event parameters. The pre-scan sets the
// counts; the drive file sets the 14 flags (x y z u v w s X Y Z U V W S).
struct Addp {
  int n_net = 0;    // network parameters in the state
  int n_cosei = 0;  // coseismic parameters
  int n_post = 0;   // postseismic parameters
  std::array<int, n_net_flags> flag{};
};

}  // namespace kord
