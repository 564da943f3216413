/*
 * Hands a job's solution to the mapping, SINEX and strain writers, each run only when its switch
 * in run.iomod is above 0.
 */
#include "morvel/output/job_files.hpp"

#include <ostream>

#include "morvel/output/mapping.hpp"
#include "morvel/output/sinex.hpp"
#include "morvel/output/strain.hpp"
#include "morvel/version.hpp"

namespace morvel {

void write_job_files(Run& run, int first, int n, double t, std::ostream& out) {
  const ResultTables rt = result_tables(run);
  const int map = run.iomod(io::mapping);
  // Switch 1 gives the velocity map, 2 and above the time-series rows; 2 alone carries the apriori
  // position to the epoch.
  if (map > 0) wrt_map(rt, run.files.mapping, map >= 2 ? 2 : 1, map == 2, first, t, n, out);
  const int snx = run.iomod(io::sinex);
  if (snx > 0)
    wrt_sinex(rt, run.files.set, run.files.sinex, run.names.sinex, run.names.sinex_header, snx, 33, t,
              sinex_context_now(history()), out);
}

void write_job_strain(Run& run, int first, int n, double t, std::ostream& out) {
  const ResultTables rt = result_tables(run);
  const int strain = run.iomod(io::strain);
  if (strain > 0) {
    // The gamma stream stays null unless the switch is above 1.
    const StrainFiles f{run.files.strain_list, run.names.strain_list, run.files.strain,
                        strain > 1 ? &run.files.gamma : nullptr};
    calstr(rt, f, t - run.scode(1), first, n, t, out);
  }
}

}  // namespace morvel
