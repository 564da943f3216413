/*
 * Holds the drive file's keywords as data: a row gives the keyword, the form of its value, a
 * description and, where stated, how many words the value may have. The driver runs its checks for
 * unknown keywords and for value words against this table before rd_driv looks the values up by
 * name. A keyword added to rd_driv therefore needs a row here as well.
 */
#pragma once
// Every keyword of kelvard's drive file. docs/programs/kelvard.md shows this table.
#include "lib/keywords.hpp"

namespace kelvard {

// Rows without a fourth entry, netfmt and in_opt, take free text and leave the word limit at its
// default. ref_dat allows one or two words, because "vel" is optional, while rtime needs exactly
// two.
inline constexpr klib::Keyword drive_keywords[] = {
    {"modeling", "forward, inverse or simulate", "mode of the run; simulate answers questions at the terminal and reads no other keyword; forward when absent", klib::one_word},
    {"netfil", "net file name", "input: station positions", klib::one_word},
    {"netfmt", "text", "kept, no effect; read only with netfil"},
    {"net_style", "lfile, globk, kord, bbook, usgs, ucsd, ipgp, glorg, newbb, prawl, level or stacov", "style of the net file; read only with netfil", klib::one_word},
    {"net_list", "list name", "net-file list; read only without netfil", klib::one_word},
    {"comode", "spher, geode, carte or topoc", "coordinate mode of the net file; geodetic when absent", klib::one_word},
    {"ref_dat", "file name, then vel", "input: reference displacements (vel: velocities) for the weighted rms", klib::value_words(1, 2)},
    {"s_model", "source model file name", "input: the fault segments (point sources and rectangles)", klib::one_word},
    {"in_list", "input list name", "input list, read only without s_model; then in_opt and site_list", klib::one_word},
    {"in_opt", "text", "kept, no effect"},
    {"m_model", "half-space", "medium; half-space when absent", klib::one_word},
    {"site_list", "site list name", "input: the stations or grid of the output; required", klib::one_word},
    {"outfil", "output file name", "output: the report, jump list, series or grid list; required", klib::one_word},
    {"frame", "datum name", "datum (6 characters); any other name (ITRF08, IGS14) is taken on WGS84 with a line saying so; WGS84 when absent", klib::one_word},
    {"rtime", "year, day of year", "reference epoch; 0 when absent", klib::value_words(2, 2)},
    {"Poisson", "ratio", "Poisson's ratio; 0.25 when outside (0, 0.5)", klib::one_word},
};

// Built from the array above, which must stay declared before it.
inline constexpr klib::KeywordTable keyword_table{"kelvard", drive_keywords};

}  // namespace kelvard
