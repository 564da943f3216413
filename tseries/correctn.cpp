#include "tseries/correctn.hpp"

#include "lib/stop.hpp"

namespace tseries {

bool has_correction(const Run& run) {
  const Options& o = run.opt;
  return run.oload.nsite > 0 || o.atmos || o.ocean || o.moisture || o.snow;
}

// The load series readers and the tide and load look-ups are not part of this
// program yet: a run that asks for a correction ends here with a message
// rather than fitting uncorrected series.
void load_massloading(Run& run, int /*site*/) {
  if (has_correction(run)) {
    klib::stop(" pendra: ocean tide and surface load corrections are not available in this version");
  }
}

void get_correctn(Run& run, double& /*e*/, double& /*n*/, double& /*u*/, double /*t*/,
                  const std::string& /*name*/) {
  if (has_correction(run)) {
    klib::stop(" pendra: ocean tide and surface load corrections are not available in this version");
  }
}

}  // namespace tseries
