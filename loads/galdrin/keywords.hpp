/*
 * Declares, as compile-time data, the vocabulary of the drive file: each row joins a keyword to a
 * description of its values, its meaning and, in most rows, a limit on the number of words. The
 * rows are then bound to the program name in a single table object.
 */
#pragma once
// Every keyword of galdrin's drive file. docs/programs/galdrin.md shows this table.
#include "lib/keywords.hpp"

namespace galdrin {

// Defaults quoted in the texts are prose only; the values sit in the initialisers of Options and
// Band, such as 0.01 for Band::average, so change both together. value_words takes the least and
// greatest count: in_style accepts "3" or "12 4", while start and final need exactly five, one per
// element of their arrays in Options.
inline constexpr klib::Keyword drive_keywords[] = {
    {"infile", "input list name", "input: the model field files; required", klib::one_word},
    {"in_style", "style (1-13), for 12 also the soil layers", "kind of the model fields (NCEP pressure, soil moisture, snow, ocean bottom pressure, text grids, glacier series; the table of input styles below); 1 when absent", klib::value_words(1, 2)},
    {"out_file", "file name", "output: coefficients, geocentre terms or mass grids; required", klib::one_word},
    {"reffil", "file name", "input: reference field subtracted", klib::one_word},
    {"ocean", "ocean-function file name", "input: land/ocean mask; then ib_option", klib::one_word},
    {"ib_option", "0, 1 or 2", "inverted-barometer option; 1 when absent; read only with ocean", klib::one_word},
    {"exclud", "file name", "input: regions left out", klib::one_word},
    {"average", "days", "averaging window; 0.01 when absent"},
    {"sub_lat", "start, end latitude (degrees)", "latitude band; -90 90 when absent"},
    {"sub_lon", "start, end longitude (degrees)", "longitude band; 0 360 when absent"},
    {"start", "year month day hour minute", "first epoch; required", klib::value_words(5, 5)},
    {"final", "year month day hour minute", "last epoch; required", klib::value_words(5, 5)},
    {"coeffi", "integer", "largest degree of the coefficients; 1 when absent", klib::one_word},
    {"out_type", "geocenter, harmonics or mass", "output: geocentre terms, Stokes coefficients or mass grid; geocenter when absent", klib::one_word},
    {"out_format", "m or other", "output format number (m: 2); 1 when absent", klib::one_word},
};

// Must follow the array it is built from; inline makes all including sources share one object.
inline constexpr klib::KeywordTable keyword_table{"galdrin", drive_keywords};

}  // namespace galdrin
