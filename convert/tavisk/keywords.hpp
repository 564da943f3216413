/*
 * Declares the info file's keywords as compile-time data; run_tavisk checks the opened file
 * against them before read_info fetches each value by its name.
 */
#pragma once
// Every keyword of tavisk's SINEX info file. docs/programs/tavisk.md shows this table.
#include "lib/keywords.hpp"

namespace tavisk {

// The texts only describe the rules: read_info in tavisk.cpp has its own key names and checks, so
// change both together. The three words of start_time and finish_time match the three integers
// time_value reads, and XV gives 35 because expected_type adds 1 and 2 to 32.
inline constexpr klib::Keyword info_keywords[] = {
    {"version", "real number", "SINEX format version; 1.00 when absent", klib::one_word},
    {"file_agency", "3 characters", "agency creating the file; DRX when absent", klib::one_word},
    {"data_agency", "3 characters", "agency providing the data; DRX when absent", klib::one_word},
    {"start_time", "year, day of year, second of day", "start of the data; the solution epoch when absent", klib::value_words(3, 3)},
    {"finish_time", "year, day of year, second of day", "end of the data; the solution epoch when absent", klib::value_words(3, 3)},
    {"obs_code", "C, D, L, M, P or R", "observation technique; C when absent", klib::one_word},
    {"cons_code", "one character", "constraint code; 2 when absent", klib::one_word},
    {"para_num", "integer", "not used for the header, which always gives the number of estimate lines written; a value that differs from it prints a note", klib::one_word},
    {"soln_type", "up to 5 characters (X, V)", "solution type: X coordinates, V velocities, XV both; written in the header line's solution-type field, and the file must hold that type (X 33, V 34, XV 35); when absent the field stays blank and the file's own type is written", klib::one_word},
    {"copying", "", "the lines after this one are copied into the SINEX file as they stand, after the header line, up to a line beginning \" end\"; tavisk writes no FILE/REFERENCE block of its own, so write its +FILE/REFERENCE and -FILE/REFERENCE lines here", "general", klib::KeyKind::rest},
};

// run_tavisk hands the whole table to warn_unknown_keywords, but only its keys to
// check_value_words.
inline constexpr klib::KeywordTable keyword_table{"tavisk", info_keywords};

}  // namespace tavisk
