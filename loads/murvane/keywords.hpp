#pragma once
// Every keyword of murvane's drive file. docs/programs/murvane.md shows this table.
#include "lib/keywords.hpp"

namespace murvane {

inline constexpr klib::Keyword drive_keywords[] = {
    {"log", "file name", "output: the log; required"},
    {"priori", "net file name", "input: the net file; required"},
    {"apriori", "net file name", "the same as priori", "general", klib::KeyKind::alias},
    {"input", "series list name", "input: pairs of input and output series files; required"},
    {"pmu_file", "pole-motion table name", "input: pole table; removes the pole tide; off when absent"},
    {"otide_load", "ocean-tide list name", "input: ocean tide loading per station; off when absent"},
    {"otide_select", "11 flags in 2 columns each", "constituents removed; all 0 when absent"},
    {"atm_load", "load list name", "input: count, then per-site atmospheric load series; off when absent"},
    {"antenna", "file name", "opened, nothing else uses it"},
    {"unit", "me, cm or mm", "unit of the series: metres, centimetres or millimetres; mm when absent"},
};

inline constexpr klib::KeywordTable keyword_table{"murvane", drive_keywords};

}  // namespace murvane
