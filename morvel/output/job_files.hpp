#pragma once
// The files a job writes after its solution: mapping rows, SINEX and the
// strain and gamma maps (job-loop steps after the report).
#include <iosfwd>

#include "morvel/tables.hpp"

namespace morvel {

// The mapping rows and the SINEX file of the job. first, n: the job's files
// in the qob list; t: the job's solution epoch.
void write_job_files(Run& run, int first, int n, double t, std::ostream& out);

// The strain and gamma maps of the job at epoch t (the step after the
// residual file, which may move t to the epoch of its last file).
void write_job_strain(Run& run, int first, int n, double t, std::ostream& out);

}  // namespace morvel
