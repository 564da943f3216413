#pragma once
// Ocean tide and surface load corrections of one epoch, the load series of
// the current site, and the nearest-epoch search of a load series.
#include <array>
#include <span>
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

// True when a correction source is set: ocean tide stations loaded, or any
// of the four load switches.
bool has_correction(const Run& run);

// Loads the load series of site `site` for the loads that are switched on
// (the others are left empty).
void load_massloading(Run& run, int site);

// Reads one site's series of one load from the load list file `list` into
// `out`. A site that the list does not name, or whose series file names
// another site in its first line, gets an empty series. Epochs are kept in
// t_start <= t <= t_end (t_end + 0.003 for the atmospheric load); the
// non-tidal ocean series keeps only epochs later than the last one kept.
void load_atmos(const Run& run, const std::string& list, const std::string& site, LoadSeries& out);
void load_mois(const Run& run, const std::string& list, const std::string& site, LoadSeries& out);
void load_snow(const Run& run, const std::string& list, const std::string& site, LoadSeries& out);
void load_ocean(const Run& run, const std::string& list, const std::string& site, LoadSeries& out);

// Adds the corrections at epoch t to e, n, u (millimetres) of the named site.
void get_correctn(const Run& run, double& e, double& n, double& u, double t, const std::string& name);

// Subtracts the ocean tide displacement of table row `station` at epoch t.
void get_otide(const Run& run, double t, std::array<double, 3>& c, int station);

// Subtract the load at the nearest epoch of its series (nothing outside it).
void get_aload(const Run& run, double t, std::array<double, 3>& c);
void get_ocload(const Run& run, double t, std::array<double, 3>& c);
void get_snwload(const Run& run, double t, std::array<double, 3>& c);
void get_gwrload(const Run& run, double t, std::array<double, 3>& c);

// Nearest-entry search: the position (from 1) of the epoch of the ascending
// table e(1..n) nearest to t, the later one on a tie; 0 when t lies outside
// e(1) .. e(n). (murvane's ibtree returns the bracketing interval instead.)
// The mode is not used.
int ibtree(int n, std::span<const double> e, double t, int mode);

}  // namespace tseries
