#pragma once
// Run-mode words: what the drive file asked for. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"
#include "lib/index.hpp"

namespace kord {

// Word numbers of iomod.
namespace io {
inline constexpr int priori = 1;        // net file given
inline constexpr int in_list = 2;       // input list given
inline constexpr int co_seis = 3;       // 0 none, 1 earthquake list, 2 list and djump in separate mode
inline constexpr int abandon = 5;       // abandoned-site list given
inline constexpr int output = 6;        // solution output file given
inline constexpr int mapping = 7;       // 0 none, 1 plain, 2 "2", 3 "v", 4 "2v"
inline constexpr int offset = 8;        // offset correction file given
inline constexpr int strain = 9;        // 0 off, 1 on, 2 on with robust fit
inline constexpr int deform = 10;       // deformation file given
inline constexpr int baseline = 11;     // 0 none, 1 plain, 2 "v", 3 "b"
inline constexpr int modif = 12;        // modified network file given
inline constexpr int post_seis = 13;    // postseismic table given
inline constexpr int gamma = 14;        // gamma-rate file given
inline constexpr int phase_center = 15; // 0 none, 1 list, 2 list and djump, 3 option "c"
inline constexpr int gmt = 16;          // "GMT file" given
inline constexpr int lambert = 17;      // "LAMBERT file" given
inline constexpr int resolu = 18;       // resolution mode 0 n, 1 r, 2 p, 3 a (5 smoother)
inline constexpr int utpm = 19;         // pole-motion table given
inline constexpr int screen = 20;       // screening file given
inline constexpr int quasi = 21;        // quasi-observation output type: 0, 33, 34, 35, 38
inline constexpr int reweig = 22;       // reweighting file given
inline constexpr int filtering = 23;    // 1 f, 2 b, 3 s, 4 q
inline constexpr int internal = 24;     // internal-constraint site list given
inline constexpr int seasonal = 25;     // 0 none, 1 file, 2 option "c"
inline constexpr int net_adj = 26;      // number of network parameters selected
inline constexpr int pole_tide = 27;    // pole-tide correction on
inline constexpr int soluti = 41;       // 0 absent (acts as 1), 1 global, 2 separate, 3 backward
inline constexpr int apr_frame = 44;    // apriori frame flag (apriori section)
}  // namespace io

// The run modes of the filter, as the drive file set them.
enum class Filtering { forward = 1, backward = 2, smoother = 3, shortcut = 4 };     // "filtering" f, b, s, q
enum class Solution { global = 1, separate = 2, backward = 3 };                   // "soluti"
enum class Resolution { none = 0, matrix = 1, perturbation = 2, matrix_given = 3,  // "resolu" n, r, p, a
                        smoother = 5 };                                           // and s

struct Iomod {
  std::array<int, n_iomod> word{};
  int& operator()(int k) { return klib::at1(word, k); }
  int operator()(int k) const { return klib::at1(word, k); }

  Filtering filtering() const { return static_cast<Filtering>(operator()(io::filtering)); }
  // An absent "soluti" acts as the global mode.
  Solution solution() const {
    const int m = operator()(io::soluti);
    return m == 0 ? Solution::global : static_cast<Solution>(m);
  }
  bool separate() const { return solution() == Solution::separate; }
  Resolution resolution() const { return static_cast<Resolution>(operator()(io::resolu)); }
};

}  // namespace kord
