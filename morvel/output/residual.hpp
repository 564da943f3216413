#pragma once
// The qob residual file: after a job, every file of the job is read again,
// turned into residuals against the job's final state (resi_model.hpp),
// optionally cleared of a fitted local network rotation and translation
// (mode 1, "r") or re-weighted under loose site constraints (mode 2, "c"),
// and written as one block per file with each site's residuals and sigmas in
// its local east, north, up frame.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "morvel/tables.hpp"

namespace morvel {

// Local network parameters of mode 1, in this order: rotations about X, Y, Z
// (milliarcseconds), translations along X, Y, Z (metres).
inline constexpr int max_local_net = 6;

// Fits the first ip local network parameters to the residual triples of the
// file's sites (site numbers > 0; the design at the a-priori position moved
// by the a-priori velocity over dt years from the reference epoch) by least
// squares with unit weights, and removes them from those triples. ms: the
// mean square residual before the removal (over 3 nobs values). False, with
// the residuals untouched, when the sites cannot carry the parameters (fewer
// than ip values, or one site for three parameters or more) or the normal
// matrix is singular.
bool de_rotatn(const Sites& sites, int nobs, double dt, std::span<const int> site_list, int ip,
               std::span<double> resid, std::array<double, max_local_net>& par, double& ms);

// Mode-2 re-weighting of the residual vector v (n = 3 nobs + norbi + neop
// values) with its packed covariance cov: W = cov^-1, plus per site the
// inverse of a loose constraint of 0.03 m east and north and 0.05 m up (in
// X, Y, Z), 400 or 100 on the diagonal of each extra entry (types 101-103 or
// 104-115) and 1 on each Earth-orientation row; cov becomes (W + that)^-1
// and v becomes cov W v. Returns 0; 1 when cov itself does not invert (v and
// cov unchanged); 2 when the re-weighted matrix does not invert. A site
// number <= 0 stops with " site index wrong!", an extra entry whose type lies
// outside 101-115 with " orbit index error!".
enum class Reweight { done, own_singular, singular };
Reweight resi_mode2(const Params& params, const Sites& sites, int n, int nobs, int norbi, std::span<double> cov,
                    std::span<const int> site_list, std::span<const int> extra, std::span<double> v);

// The anomaly text of a site line: 15 blanks; each component (east, north,
// up) whose residual exceeds its sigma gets the ratio as "(f4.1,a1)" with
// "E", "N" or "U" in characters 1-5, 6-10 or 11-15. A ratio that is not
// finite stops the run, naming `file`.
std::string anomaly_text(const std::array<double, 3>& resid, const std::array<double, 3>& sigma,
                         std::string_view file = {});

// Writes the blocks of the files first .. first + n - 1 of the qob list on
// os. On entry epoch is the job's solution epoch; on return it holds the
// epoch of the last file read. type receives each file's qob type before it
// is read. frame: the job's internal-constraint frame estimates. Messages go
// to out. A file that cannot be opened stops with " file i/o error in
// wrt_resi!".
void wrt_resi(Run& run, std::ostream& os, int& type, int first, int n, double& epoch,
              const std::array<double, 14>& frame, std::ostream& out);

// The job loop's step: the blocks of the job's files (first .. first + n - 1)
// on the residual file; t, the job's solution epoch on entry, becomes the
// epoch of the last file re-read. frame: the estimates of the job's internal
// constraints, which the Earth-orientation model adds.
void residual_step(Run& run, int first, int n, double& t, const std::array<double, 14>& frame, std::ostream& out);

}  // namespace morvel
