#pragma once
// Data list, data assembly, omitted spans and the common-mode correction.
#include <iosfwd>
#include <span>
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

// Reads the data list (run.files.input): file names and the data type. A data
// type that no reader reads is refused.
void get_fileinfo(Run& run);

// True for data types read from one concatenation of all data files.
bool concatenated_type(int data_type);

// Mode 1: concatenates every data file into `into` (map_tmp.sct).
// Mode 2: gathers the data files of site `site` into `into` (tmp.zzz);
// returns 0 when none belongs to the site, else 2.
int combine_data(const Run& run, int mode, int site, const std::string& into);

// The per-site assembly of the run driver: writes the site's records into
// `tmp` (from `map_tmp` for the concatenated types). False when the file
// search finds no data file of the site.
bool assemble_site(const Run& run, int site, const std::string& map_tmp, const std::string& tmp);

// Reads the omitted data span file (run.units.omitted).
void get_omitspan(Run& run);

// Reads the two common-mode error files (run.files.cme1, run.files.cme2).
void get_cmevalue(Run& run);

// Removes the common-mode error from the series of site `site` (run.rawdata).
void correct_cme(Run& run, int site);

// Match of t within tol in the ascending table e(1..n): returns the matching
// position with found 1, or the insertion position with found 0.
int mb_real(int n, std::span<const double> e, double t, double tol, int mode, int& found);

}  // namespace tseries
