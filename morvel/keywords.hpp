#pragma once
// Every keyword of morvel's drive file. docs/programs/morvel.md shows this table.
#include "lib/keywords.hpp"

namespace morvel {

inline constexpr klib::Keyword drive_keywords[] = {
    {"priori", "net file name", "input: apriori positions and velocities (net file V1-V3)"},
    {"apriori", "net file name", "the same as priori", "general", klib::KeyKind::alias},
    {"apr_att", "integer", "apriori attribute; -1 when absent; read only with priori"},
    {"jump_apr", "file name", "apriori jump correction file, opened per job; read only with priori"},
    {"site_list", "site list name", "input: the sites of the run (sorted, each name once)"},
    {"in_list", "qob list name", "input: the quasi-observation files (name, type, correction code, weight, group); required"},
    {"est_par", "parameter list name", "input: the estimated parameter types (1-115); required"},
    {"djump", "v, j, p or a combination", "option of the effective states (letters v, j, p); off when absent"},
    {"cmb_only", "y or n", "y: combination only; n when absent"},
    {"param_infl", "list name", "input: parameter influence list"},
    {"param_pert", "list name", "input: parameter perturbation list"},
    {"abandon", "site list name", "input: sites left out"},
    {"output", "report name", "output: the report"},
    {"mapping", "file name, then v, r or c", "output: the mapping file: v (default) velocity rows; r, c time-series rows per job (r: apriori carried to the job epoch)"},
    {"offset", "file name", "offset correction file, opened per job"},
    {"strain_file", "file name", "output: strain rates (needs strain_list)"},
    {"strain_list", "strain site list name", "input: the strain site list; read only with strain_file"},
    {"gamma_file", "file name", "output: gamma rates; read only with strain_list"},
    {"deform", "file name", "output: the deformation file"},
    {"baseline", "file name, then v or b", "output: baseline vectors"},
    {"residual_file", "file name, then a, c or r", "output: residuals of the quasi-observations (c when no letter)"},
    {"warning_file", "file name", "output: warnings of the readers"},
    {"sta_id", "list name", "input: station identity list; without it no identity check"},
    {"utpm", "pole-motion table name", "input: Earth-orientation (UTPM) table; then leap is required"},
    {"leap", "leap-second table name", "input: leap seconds; required with utpm"},
    {"screen", "file name", "output: the screening file"},
    {"quasi", "site list, output file, type x, xv or vs", "quasi-observation output of the solution"},
    {"reweig", "file name", "input: reweighting list"},
    {"rename_file", "list name", "input: site rename list"},
    {"internal", "site list name", "input: internal-constraint sites"},
    {"sinex", "SINEX file, optional SINEX header file", "output: the solution as SINEX 2.00"},
    {"antenna", "file name", "antenna height corrections"},
    {"pmu_qob", "integer", "Earth-orientation usage of the SINEX reader; 1 when absent"},
    {"datum", "datum name", "ellipsoidal datum; WGS84 when absent; an unknown name stops the run"},
    {"rtime", "sphe, geod, geoc or topo, then epoch (decimal year)", "coordinate mode of the net file and reference epoch; 0 when absent"},
    {"otl_sigma", "three reals", "outlier limits by sigma; 1000 when absent"},
    {"otl_resi", "three reals", "outlier limits by residual; 1000 when absent"},
    {"otl_nodata", "three reals", "outlier limits without data; 100 when absent"},
    {"pre_rotation", "y or n", "y: rotate SINEX solutions before use; n when absent"},
    {"sate_list", "satellite list name", "input: satellites (PNnn_GPS) and their values"},
    {"soluti", "a word holding global, separa or backa", "solution mode: global (any other word too) or separate; a word holding backa is neither, as when absent, and sets filtering b. The three are looked for as they stand, lower case, within the first word: Backa and BACKA are not backa, and kord's word backward holds none of them and runs the global mode; a word holding none of the three runs the global mode with a warning line on standard output and in the warning file (the report without one)"},
    {"resolu", "n, r, p or a, then two reals", "resolution values; 0 when absent"},
    {"filtering", "a word beginning f, b, s or q (either case)", "b: one job of the whole list, pre-cleaned from its last file back (see The filter of a job); f, s, q and any other word: forward; f when absent"},
    {"const_list", "list name", "input: parameter constraint list"},
    {"otide_load", "ocean-tide list name", "input: ocean tide loading per station; off when absent"},
    {"otide_select", "11 flags in 2 columns each", "constituents removed; all 0 when absent"},
    {"atm_load", "load list name", "input: count, then per-site atmospheric load series files"},
};

inline constexpr klib::KeywordTable keyword_table{"morvel", drive_keywords};

}  // namespace morvel
