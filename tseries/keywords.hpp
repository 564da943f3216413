/*
 * Declares, as compile-time data, the keywords that pendra accepts in its drive file. Most rows of
 * the array pair a keyword with the wording of its values, a description and a limit on the number
 * of value words, and the table object then ties the rows to the program name. Nothing here reads
 * a drive file or sets a default: the defaults quoted in the descriptions are plain text and have
 * to be kept in step with the code that applies them.
 */
#pragma once
// Every keyword of pendra's drive file. docs/programs/pendra.md shows this table.
#include "lib/keywords.hpp"

namespace tseries {

// A row gives the keyword, its value layout, its description, the least and greatest number of
// value words, and the kind. With value_words(1, 2), as for output, the file name must be there
// and the level may be left out; value_words(3, 3), as for outlier, takes all three limits or is
// not satisfied. The rows res2_option, mdl2_option and otide_select name no word count and so take
// the default of klib::Keyword. Only apriori sets the kind, as a second spelling of priori. The
// array length follows from the rows, so a new row needs no count elsewhere here.
inline constexpr klib::Keyword drive_keywords[] = {
    {"output", "file name, then output level", "output: the solution file; required; level 1 when absent", klib::value_words(1, 2)},
    {"priori", "net file name", "input: apriori positions; required", klib::one_word},
    {"apriori", "net file name", "the same as priori", klib::one_word, klib::KeyKind::alias},
    {"apr_format", "grid, geoc or rel", "form of the apriori file: net file (default), grid, geocentric, relative", klib::one_word},
    {"input", "data list name", "input: the time-series data files and their layouts; required", klib::one_word},
    {"sit_list", "site list name", "input: the sites to analyse; required", klib::one_word},
    {"est_param", "parameter list name", "input: the model terms to estimate; required", klib::one_word},
    {"residual", "file name, then xyz", "output: residuals (xyz: Cartesian rows); off when absent", klib::value_words(1, 2)},
    {"res_option", "number", "residual output flags; 0 when absent; read only with residual", klib::one_word},
    {"resi_file2", "file name, then xyz", "output: the second residual file; off when absent", klib::value_words(1, 2)},
    {"res2_option", "up to 3 numbers", "options of the second residual file; read only with resi_file2"},
    {"term_out", "file name, then neu", "output: specific model terms; off when absent", klib::value_words(1, 2)},
    {"term_option", "number", "term output flags; 0 (none) when absent; read only with term_out", klib::one_word},
    {"mdl2_out", "file name", "output: the second model file; off when absent", klib::one_word},
    {"mdl2_option", "up to 3 numbers", "options of the second model file; read only with mdl2_out"},
    {"omitted_span", "file name", "input: spans of data left out per site; off when absent", klib::one_word},
    {"omit_jump_epoch", "y or n", "recorded in the header only; 0 when absent", klib::one_word},
    {"enu_corr", "y or n", "n: the correlations between east, north and up are not used; used when absent", klib::one_word},
    {"jump_day", "y or n", "y: epochs close to jump epochs are dropped; off when absent", klib::one_word},
    {"cme_corr", "two common-mode files, then component count", "common-mode error correction; off when absent", klib::value_words(1, 3)},
    {"color_noise", "analysis (0 off), then mode 0-3", "power-law noise analysis that scales the velocity sigmas; off when absent", klib::value_words(1, 2)},
    {"adjust_allsite", "y or n", "y: adjust sites missing from the apriori file too; off when absent", klib::one_word},
    {"oneline_netformat", "y or n", "y: one-line net-file records in the solution file; off when absent", klib::one_word},
    {"otide_load", "ocean-tide list name", "input: ocean tide loading per station; off when absent", klib::one_word},
    {"otide_select", "11 flags in 2 columns each", "constituents removed; all 0 when absent"},
    {"ocean_load", "load list name", "input: non-tidal ocean load series; off when absent", klib::one_word},
    {"atmos_load", "load list name", "input: atmospheric load series; off when absent", klib::one_word},
    {"moisture_load", "load list name", "input: soil-moisture load series; off when absent", klib::one_word},
    {"snow_load", "load list name", "input: snow load series; off when absent", klib::one_word},
    {"t_interv", "start, end, reference epoch (decimal years)", "data window and reference epoch; 1900.0 2200.0 2000.0 when absent", klib::value_words(1, 3)},
    {"cutoff", "years", "shortest usable series; 0.001 when absent", klib::one_word},
    {"est_jump_span", "span (years), sigma factor", "local estimate that starts loosely constrained jumps; 0.1 0.1 when absent", klib::value_words(1, 2)},
    {"weak_obs", "east, north, up", "weak-observation limits of the readers; 300 300 500 when absent", klib::value_words(3, 3)},
    {"outlier", "east, north, up", "outlier limits of the residual test; 30000 30000 50000 when absent", klib::value_words(3, 3)},
    {"bad_obs", "east, north, up", "very-bad-observation limits of the readers; 3000000 3000000 5000000 when absent", klib::value_words(3, 3)},
};

// The name given here is the program the rows belong to. The definition has to follow
// drive_keywords because its initialiser uses that array, and inline lets several source files
// include this header and still share one table.
inline constexpr klib::KeywordTable keyword_table{"pendra", drive_keywords};

}  // namespace tseries
