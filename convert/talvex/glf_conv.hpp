#pragma once
// The global-file converter: a binary global file (names, apriori values,
// parameter codes, covariance and solution) becomes a quasi-observation file
// of type 33, 34 or 35, with Earth-orientation terms and, on request,
// satellite orbit elements.
#include <array>
#include <iosfwd>
#include <vector>

#include "convert/talvex/tables.hpp"
#include "lib/recfile.hpp"

namespace talvex {

inline constexpr int max_glf_sites = 2000;        // sites of a global file
inline constexpr int max_glf_apriori = 15000;     // apriori values
inline constexpr int max_glf_elements = 25;       // orbit elements of a satellite
inline constexpr int glf_first_element_name = 2001;  // satellite element names from this sitn position

// Values filed by parameter type.
struct GlfValues {
  std::vector<std::array<double, 6>> site;            // X, Y, Z, VX, VY, VZ by site index
  std::array<double, 6> eop{};                        // Earth-orientation values 1..6
  std::vector<std::array<double, max_glf_elements>> orbit;  // by satellite index
};

// Files value v by type and index: 7-9 site X, Y, Z; 42-44 VX, VY, VZ; 13
// Earth-orientation value index, 14 value index + 4; 51 (with the orbit
// flag) orbit element `element` of satellite `index`. Other types: nothing.
// Indices must lie in the table; false when one does not.
bool save_apr_val(GlfValues& t, int type, int index, double v, int element, bool orbit);

// Converts run.filelib.input and writes the file on out (all at once at the
// end). Returns the type written.
int rd_glf_dat(Run& run, klib::RecordUnits& units, std::ostream& out, std::ostream& log);

}  // namespace talvex
