#pragma once
// Ocean tide and surface load corrections of one epoch.
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

// True when a correction source is set: ocean tide stations loaded, or any
// of the four load switches.
bool has_correction(const Run& run);

// Loads the load series of site `site` for the loads that are switched on.
void load_massloading(Run& run, int site);

// Adds the corrections at epoch t to e, n, u (millimetres) of the named site.
void get_correctn(Run& run, double& e, double& n, double& u, double t, const std::string& name);

}  // namespace tseries
