#pragma once
// The pre-cleaning pass: the first pass of every job.
#include <ostream>

#include "morvel/tables.hpp"

namespace morvel {

// Reads the files of the job that starts at qob-list file `first` once
// (pass 1 of the readers) and returns the job's extent n. It sets the data
// span scode(2), scode(3), the epoch of the scan's first and last files
// scode(4), scode(5), the epoch of every file read, which listed parameters
// the job estimates (status, active index and list, glbp 7 and 8, the
// perturbed active parameters and categ 13), and writes the counts of listed
// and active parameters to out.
//
// The job's files are those job_extent (morvel/input/qoblist.hpp) gives, and
// n is its count: the scan runs forward from `first`, ending before the next
// file that starts a job, or with filtering mode 2 backward from the last
// file of the list down to `first`. A compressed file (".Z" or "gz") is read through an
// expanded copy in the working directory, removed on every path.
//
// This pass touches most of the run's tables (files, sites, parameters,
// satellites, the active-parameter tables), so it takes the run.
int pre_cln(Run& run, int first, std::ostream& out);

}  // namespace morvel
