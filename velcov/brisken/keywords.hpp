/*
 * Lists, at compile time, the words brisken's drive file may hold, and ties the list to the
 * program's name for the shared keyword library. A row gives the keyword, the form of its value
 * and a help text, then either a rule on the number of value words or the section the keyword
 * belongs to, and a kind where the row is an alias or opens a section. The rows only describe the
 * input: no value is read or stored here.
 */
#pragma once
// Every keyword of brisken's drive file. docs/programs/brisken.md shows this table.
#include "lib/keywords.hpp"

namespace brisken {

// The fourth entry depends on its type: a word rule such as klib::one_word, or a section name as
// text. For quasi, value_words(2, 3) fits a site list and an output file, with vs as the optional
// third word. An alias and a section opener are told apart from plain rows by the kind in fifth
// place.
inline constexpr klib::Keyword drive_keywords[] = {
    {"priori", "net file name", "input: apriori positions and velocities", klib::one_word},
    {"apriori", "net file name", "the same as priori", klib::one_word, klib::KeyKind::alias},
    {"in_list", "input list name", "input: sites and velocity sub-files (type 34); required", klib::one_word},
    {"correction", "file name", "opened, not read", klib::one_word},
    {"abandon", "site list name", "input: sites left out", klib::one_word},
    {"output", "report name", "output: the report", klib::one_word},
    {"mapping", "file name", "output: the mapping file of the velocity field", klib::one_word},
    {"residu", "file name", "output, left empty", klib::one_word},
    {"strain_file", "file name", "output, left empty; enables strain_list", klib::one_word},
    {"strain_list", "file name", "opened, not read; read only with strain_file", klib::one_word},
    {"modif", "file name", "output: the modified network file", klib::one_word},
    {"gamma_file", "file name", "output, left empty", klib::one_word},
    {"quasi", "site list, output file, then vs", "output: type-34 file of the listed sites (vs: type 38)", klib::value_words(2, 3)},
    {"net_adj", "letters x y z u v w", "each letter selects one of the six network terms; none when absent"},
    {"end", "", "the apriori section follows the first line holding end before its colon, up to exit", "apriori section", klib::KeyKind::section},
    {"apr_value", "site pattern (all, a name, *CC*), three sigmas (m/yr)", "apriori sigmas of the east, north, up velocities", "apriori section"},
    {"apr_trans", "six sigmas", "apriori sigmas of the network terms", "apriori section"},
    {"command", "", "the command section follows the first line holding command before its colon, up to exit", "command section", klib::KeyKind::section},
    {"link_site", "components u v w, sigma (m/yr), [tot], sites", "ties the velocities of the listed sites to the first", "command section"},
    {"link_gradient", "any word, sigma, dvxdx, dvxdy, dvydx or dvydy, azimuth (degrees), three sites", "zero second difference of a velocity component across three sites", "command section"},
    {"link_episo", "components, sigma, epoch, sites", "read, no effect", "command section"},
    {"assign_cent", "any", "read, no effect", "command section"},
    {"assign_rota", "any", "read, no effect", "command section"},
    {"assign_sdir", "any", "read, no effect", "command section"},
    {"assign_epi", "any", "read, no effect", "command section"},
    {"assign_inner", "any", "read, no effect", "command section"},
    {"assign_outer", "any", "read, no effect", "command section"},
    {"assign_model", "any", "read, no effect", "command section"},
};

// Stands after the rows because it is built from them; being inline, it is one object however many
// sources include this header.
inline constexpr klib::KeywordTable keyword_table{"brisken", drive_keywords};

}  // namespace brisken
