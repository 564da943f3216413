#pragma once
// Every keyword of kelvard's drive file. docs/programs/kelvard.md shows this table.
#include "lib/keywords.hpp"

namespace kelvard {

inline constexpr klib::Keyword drive_keywords[] = {
    {"modeling", "forward, inverse or simulate", "mode of the run; simulate answers questions at the terminal and reads no other keyword; forward when absent"},
    {"netfil", "net file name", "input: station positions"},
    {"netfmt", "text", "kept, no effect; read only with netfil"},
    {"net_style", "lfile, globk, kord, bbook, usgs, ucsd, ipgp, glorg, newbb, prawl, level or stacov", "style of the net file; read only with netfil"},
    {"net_list", "list name", "net-file list; read only without netfil"},
    {"comode", "spher, geode, carte or topoc", "coordinate mode of the net file; geodetic when absent"},
    {"ref_dat", "file name, then vel", "input: reference displacements (vel: velocities) for the weighted rms"},
    {"s_model", "source model file name", "input: the fault segments (point sources and rectangles)"},
    {"in_list", "input list name", "input list, read only without s_model; then in_opt and site_list"},
    {"in_opt", "text", "kept, no effect"},
    {"m_model", "half-space", "medium; half-space when absent"},
    {"site_list", "site list name", "input: the stations or grid of the output; required"},
    {"outfil", "output file name", "output: the report, jump list, series or grid list; required"},
    {"frame", "datum name", "datum (6 characters); any other name (ITRF08, IGS14) is taken on WGS84 with a line saying so; WGS84 when absent"},
    {"rtime", "year, day of year", "reference epoch; 0 when absent"},
    {"Poisson", "ratio", "Poisson's ratio; 0.25 when outside (0, 0.5)"},
};

inline constexpr klib::KeywordTable keyword_table{"kelvard", drive_keywords};

}  // namespace kelvard
