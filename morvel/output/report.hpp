#pragma once
// The report of a job: resolutions of the estimated parameters, the run
// summary, the parameter table and the frame-transformation lines.
#include <iosfwd>
#include <string>
#include <vector>

#include "morvel/filter/inter_cons.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// Resolution of each state element (1 - posterior / apriori variance, in
// [0, 1], reduced for the linked components); the sum is returned.
struct Resolution {
  std::vector<double> r;  // per state element, from index 0
};
double apx_rsln(const Run& run, Resolution& res);

// A periodic pair as amplitude and phase: the state's c = A cos(phase) and
// s = A sin(phase) with their variances and covariance give A = sqrt(c^2 +
// s^2), phase = atan2(s, c) (radians) and the sigmas propagated from the
// pair's covariance through the gradients (c, s)/A and (-s, c)/A^2:
// sig_amp = sqrt(c^2 pcc + s^2 pss + 2 c s pcs) / A and sig_phase =
// sqrt(s^2 pcc + c^2 pss - 2 c s pcs) / A^2 (radians). A zero amplitude
// gives sigmas 0.
struct PeriodicPair {
  double amp = 0.0, phase = 0.0, sig_amp = 0.0, sig_phase = 0.0;
};
PeriodicPair periodic_pair(double c, double s, double pcc, double pss, double pcs);

// Unit label of a parameter type (5 characters).
std::string punt(int type);

// The parameter table of the job.
void output(std::ostream& os, const Run& run, const Resolution& res, double epoch);

// The run summary of the job. rsum: in the resolution sum, out the degree
// of freedom (effective observations less the resolution sum).
void wrt_pt2(std::ostream& os, const Run& run, const FrameReport& frame, double epoch, double& rsum);

// The frame terms switched on, as rows of the parameter table.
void out_cita(std::ostream& os, const InterTables& inter, const FrameReport& frame);

}  // namespace morvel

namespace morvel {

// After a job's filter: the links of the constraint list, then the internal
// constraints of positions and (global solutions) velocities when more than
// 2 internal-constraint sites are effective.
void constrain_job(Run& run, double epoch, FrameReport& frame);

// The job's report: run summary, the warning lines of terms that act on
// nothing (notes, one a line), parameter table and frame lines, when a report
// file is open. rsum: the resolution sum in, the degree of freedom out.
void report_job(Run& run, double epoch, const FrameReport& frame, const Resolution& res, double& rsum,
                const std::vector<std::string>& notes = {});

}  // namespace morvel
