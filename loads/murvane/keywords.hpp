/*
 * Holds the drive file's keywords as constant data: each row gives the keyword, the form of its
 * value and a help text that also tells what happens when it is absent. The table at the end ties
 * the rows to the program name.
 */
#pragma once
// Every keyword of murvane's drive file. docs/programs/murvane.md shows this table.
#include "lib/keywords.hpp"

namespace murvane {

// apriori is an alias row for priori. Only otide_select goes without one_word, its value being 11
// flags over 22 columns.
inline constexpr klib::Keyword drive_keywords[] = {
    {"log", "file name", "output: the log; required", klib::one_word},
    {"priori", "net file name", "input: the net file; required", klib::one_word},
    {"apriori", "net file name", "the same as priori", klib::one_word, klib::KeyKind::alias},
    {"input", "series list name", "input: pairs of input and output series files; required", klib::one_word},
    {"pmu_file", "pole-motion table name", "input: pole table; removes the pole tide; off when absent", klib::one_word},
    {"otide_load", "ocean-tide list name", "input: ocean tide loading per station; off when absent", klib::one_word},
    {"otide_select", "11 flags in 2 columns each", "constituents removed; all 0 when absent"},
    {"atm_load", "load list name", "input: count, then per-site atmospheric load series; off when absent", klib::one_word},
    {"antenna", "file name", "opened, nothing else uses it", klib::one_word},
    {"unit", "me, cm or mm", "unit of the series: metres, centimetres or millimetres; mm when absent", klib::one_word},
};

inline constexpr klib::KeywordTable keyword_table{"murvane", drive_keywords};

}  // namespace murvane
