/*
 * Holds the rows that describe sarnet's drive file, each giving a word, the form of its value, a
 * help text and the number of value words, and ties them to the program name in one KeywordTable.
 */
#pragma once
// Every keyword of sarnet's drive file. docs/programs/sarnet.md shows this table.
#include "lib/keywords.hpp"

namespace sarnet {

// The defaults named in the help texts are only words here. The values themselves are member
// initialisers in sarnet.hpp, such as mini_site 3 and t_start 1900.0, so both places must change
// together. ref_posi takes one to four words because only option 4 adds file, format and epoch.
inline constexpr klib::Keyword drive_keywords[] = {
    {"infile", "input list name", "input: the velocity (or position) files and their formats; required", klib::one_word},
    {"var_optn", "vel or coo", "velocities (strain rates) or coordinates (strains); vel when absent", klib::one_word},
    {"ref_time", "decimal year", "reference epoch; 2000.0 when absent or outside 1000-3000", klib::one_word},
    {"ref_posi", "option 1-5; option 4: file, format, epoch", "reference positions of coordinate runs; 1 (nominal) when absent", klib::value_words(1, 4)},
    {"netfil", "net file name", "input: site positions; none when absent", klib::one_word},
    {"net_style", "integer", "form of netfil: 1, 4 or 5 net file, 3 gd file; 1 when absent", klib::one_word},
    {"method", "1 or 2", "1 weighted least squares, 2 with a robust refit; 1 when absent", klib::one_word},
    {"option", "option file name", "input: the strain site list (triangles, sub-networks, grid, network); required", klib::one_word},
    {"weighting", "integer", "1 or 2 no weighting, 3 by distance, 4 by area; 1 when absent", klib::one_word},
    {"character", "kilometres", "characteristic distance of the weighting", klib::one_word},
    {"mini_site", "integer", "fewest sites of a strain cell; 3 when absent or below 3", klib::one_word},
    {"t_interv", "start, end (decimal years)", "data window of per-epoch series; 1900.0 2200.0 when absent", klib::value_words(2, 2)},
};

inline constexpr klib::KeywordTable keyword_table{"sarnet", drive_keywords};

}  // namespace sarnet
