/*
 * Constant data only: an array of entries, each giving a keyword, the form of its value, its
 * description and, for most, a rule on the number of words, and one table object that ties the
 * array to the program's name. Nothing here reads a drive file.
 */
#pragma once
// Every keyword of talvex's drive file. docs/programs/talvex.md shows this table.
#include "lib/keywords.hpp"

namespace talvex {

// Entries without a fourth member, drop_site and forced_suffix, name no word rule. What a text
// says of an absent keyword, such as 1.0 for scaling, is wording: editing it sets no default.
inline constexpr klib::Keyword drive_keywords[] = {
    {"in_list", "input list name", "input: count, then per line an input file and the quasi-observation file to write; required", klib::one_word},
    {"in_style", "sinex, prawl, glf, kord, gamith, bernese [nq0 or a word], gsi_bern or bern_crdcov", "the reader of every input file; the run stops at the first file when absent", klib::at_least_words(1)},
    {"drop_site", "site list name", "input: sites left out of every output; a value beginning with * means none"},
    {"rename", "rename list name", "input: old name, new name, dx dy dz (m) per line", klib::one_word},
    {"decons", "deconstraint list name", "input: sites loosened from their apriori constraints", klib::one_word},
    {"swap_byte", "y or n", "y: binary inputs in the other byte order; n when absent", klib::one_word},
    {"forced_suffix", "4 characters", "replaces characters 5-8 of the site names of normal-equation files"},
    {"it_shift", "bb, or any value of two or more characters beginning with b or B", "SINEX input with type 37 (shifts) as well; a value of one character (b), or one that begins with another letter, shifts nothing and gets a warning; not shifted when absent", klib::one_word},
    {"in_opt", "text", "type written: xyz coordinates (33), uvw velocities (34), xyzuvw both (35); xyzs adds satellite orbits (glf); the h-file block (gamith); xyz when absent", klib::at_least_words(1)},
    {"scaling", "real number", "the covariance of Bernese inputs is multiplied by its square; 1.0 when absent", klib::one_word},
};

// Holds the array above by name, so an added entry needs no change here.
inline constexpr klib::KeywordTable keyword_table{"talvex", drive_keywords};

}  // namespace talvex
