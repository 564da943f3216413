#pragma once
// Readers of other packages' loosely constrained solutions: SINEX files
// (type 49), binary global files (48) and h-files (45). They fill the site
// list, sltn and its packed covariance like the coordinate readers, so that
// the design rows find, per site entry, its three values at 3k-2 .. 3k, then
// the satellite values, then the Earth-orientation values. Each reader has
// its file (sinex_reader.cpp, glf_reader.cpp, hfile_reader.cpp); the steps
// they share are in solution_steps.hpp.
//
// A site entry is one complete triple of its file: X, Y, Z (SINEX STAX,
// STAY, STAZ; global-file codes 7, 8, 9 or 42, 43, 44) or latitude,
// longitude, radius (h-files). A second triple of a site (another solution)
// is a site entry of its own. Global files and h-files give a triple on
// consecutive lines (codes) of one site and one solution; a triple broken by
// another line, or a component out of order, stops the run naming the file
// and the line (parameter). In a SINEX file a triple is the STAX, STAY and
// STAZ lines of one station solution (site code, point code, solution
// number), wherever they stand in SOLUTION/ESTIMATE; a missing or repeated
// component stops the run.
#include <string>

#include "lib/qobs.hpp"
#include "morvel/input/rd_qobs.hpp"

namespace morvel {

// Capacities of the readers' tables.
inline constexpr int max_sinex_estimates = 9000;  // SOLUTION/ESTIMATE lines of one file
inline constexpr int max_solution_sites = 3000;   // site entries of one file
inline constexpr int max_sinex_eop = 200;         // Earth-orientation values of one SINEX file
inline constexpr int max_hfile_params = 6000;     // parameter lines of an h-file block
inline constexpr int max_glf_params = 24000;      // solution parameters of a global file
inline constexpr int max_glf_satellites = 48;     // satellites of a global file

// SINEX solution (type 49): SOLUTION/ESTIMATE and SOLUTION/MATRIX_EST, in
// the column layout of the file's version (before 1.00, or 1.00 on), the
// matrix placed by the INDEX column (an INDEX missing or given twice stops).
// Each (site code, point code, solution) is a site entry of its own, named
// as the SINEX converter names it (klib::sinex_key_names: the writers' names
// from SITE/ID, else CODE_GPS, CODE_GP2, ... in the order of the first
// position lines): a site code the file gives one entry of is looked up by
// its 4 characters (the first listed site that begins with it; a name taken
// from SITE/ID is sought in full first); the entries of a code the file
// gives several of (point codes A and B, as in solutions of several
// techniques or instruments at one site, or several solutions of a point)
// by their full names; an entry not in the site list is left out, with
// " Missing site: " in pass 1. Site
// types other than STAX, STAY, STAZ are dropped with their matrix rows (said
// once a file); the Earth-orientation lines are used as "pmu_qob" says: 0
// none, 1 X pole, Y pole and UT1 (times 15) as corrections (one value per
// kind, the last line of a kind wins), 2 X pole, Y pole, UT and LOD as
// observations of the Earth-orientation parameters (codes kind + 10 x
// solution). Pole rates are not used. A CORR or INFO matrix stops the run.
void rd_qob49(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);

// Global file (type 48), opened by its name: the solution values and the
// covariance as they stand (the weight factor is not applied).
void rd_qob48(ReaderTables& t, const std::string& name, const QobCall& call, QobRead& out);

// h-file (type 45): the block after the fourth "track" line (the last one
// when fewer), read from qr's lines; values stay latitude, longitude (rad)
// and radius (m) per site, then satellite terms, then Earth-orientation
// terms, their covariance scaled by the unit factors.
void rd_qob45(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);

// The SINEX site code "7403" stands for the successive codes of one station:
// "7503" after 2001.478, "7504" after 2001.7288, "7506" after 2002.2274,
// "7507" after 2003.2247 (t the decimal-year epoch of the line).
std::string sinex_site_code(const std::string& code, double t);

// Listed satellite parameter type (101-115) of an h-file satellite label,
// with its value factor; 0 when the label names no such term.
int hfile_satellite_type(const std::string& part1, const std::string& part2, double& factor);

}  // namespace morvel
