#pragma once
// Every keyword of tavisk's SINEX info file. docs/programs/tavisk.md shows this table.
#include "lib/keywords.hpp"

namespace tavisk {

inline constexpr klib::Keyword info_keywords[] = {
    {"version", "real number", "SINEX format version; 1.00 when absent"},
    {"file_agency", "3 characters", "agency creating the file; DRX when absent"},
    {"data_agency", "3 characters", "agency providing the data; DRX when absent"},
    {"start_time", "year, day of year, second of day", "start of the data; the solution epoch when absent"},
    {"finish_time", "year, day of year, second of day", "end of the data; the solution epoch when absent"},
    {"obs_code", "C, D, L, M, P or R", "observation technique; C when absent"},
    {"cons_code", "one character", "constraint code; 2 when absent"},
    {"para_num", "integer", "the number of estimates expected; the header always carries the number written, and a different value is reported"},
    {"soln_type", "up to 5 characters (X, V)", "solution type: X coordinates, V velocities, XV both; the file's own type when absent"},
    {"copying", "", "the lines after this one are copied into the SINEX file up to a line beginning \" end\"", "general", klib::KeyKind::rest},
};

inline constexpr klib::KeywordTable keyword_table{"tavisk", info_keywords};

}  // namespace tavisk
