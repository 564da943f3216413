#pragma once
// Inner and outer velocity solutions over the sites of an inner/outer list.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "kord/constraints/cmd_tables.hpp"

namespace kord {

inline constexpr int max_iom_sites = 550;         // accepted sites of an inner/outer list
inline constexpr std::size_t max_iom_line = 128;  // characters of an inner/outer list line

// Reads an inner/outer site list (mode 1 inner, 2 outer with the azimuth, 3
// the comparison mode); fills the list record and, for modes 1 and 2, the
// velocity state indices of the accepted sites. Other modes print
// " unknown site list !!! ".
void get_iom_list(CmdTables& t, std::istream& is, const std::string& file, int& count, std::vector<int>& index,
                  int mode, double azimuth = 0.0);
// The site lines of a list (modes 1 and 2: accepted sites and their indices;
// mode 3: sixth word the site).
void get_iom_site(CmdTables& t, std::istream& is, const std::string& file, int& count, std::vector<int>& index,
                  int mode);

// Inner solution: removes the translation rate (and with p = 4 the rotation
// rate about the vertical) of the list sites' velocity adjustments from every
// estimated site's velocity, state and covariance.
void inner_soln(CmdTables& t, int p, int n_index, std::span<const int> index);
// Outer solution: the same from the list sites' total velocities, the list
// rotation taken along the azimuth (radians).
void outer_soln(CmdTables& t, int p, int n_index, std::span<const int> index, double azimuth);

// P(E, E) += B T B' - B G' - G B' over the parameters E (packed state
// covariance); B and G rows by p columns, B by rows, G by columns (nrow per
// column), T packed p x p.
void get_hcht(const Live& live, int nrow, int p, std::span<const double> b, std::span<const double> g,
              std::span<const double> tm, std::span<double> cov, std::span<const int> e);

}  // namespace kord
