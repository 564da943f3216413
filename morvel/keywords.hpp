/*
 * Fixes at compile time what a drive file may say and binds it to the program name. Each row pairs
 * a keyword with a text on its value and a text on its effect, and each row but otide_select adds
 * a rule on the number of words. Defaults, required keywords and dependencies between keywords
 * stand in the text alone, so the code that reads the values has to be kept in agreement with
 * these rows by hand. Both tables are inline constants, one object shared by the sources that
 * include this header.
 */
#pragma once
// Every keyword of morvel's drive file. docs/programs/morvel.md shows this table.
#include "lib/keywords.hpp"

namespace morvel {

// The word rules follow the value text: one_word for a single name or number, value_words(1, 2)
// where a second word may be left out, equal bounds where the count is fixed. So mapping takes a
// file name with or without a letter, while otl_sigma needs exactly three reals. otide_select has
// no such rule, its value being fixed columns. apriori is marked as an alias and stands straight
// after priori, which it repeats. Some rows lean on others: gamma_file needs strain_list, which is
// itself read only with strain_file, so a gamma file takes all three keywords.
inline constexpr klib::Keyword drive_keywords[] = {
    {"priori", "net file name", "input: apriori positions and velocities (net file V1-V3)", klib::one_word},
    {"apriori", "net file name", "the same as priori", klib::one_word, klib::KeyKind::alias},
    {"apr_att", "integer", "apriori attribute; -1 when absent; read only with priori", klib::one_word},
    {"jump_apr", "file name", "apriori jump correction file, opened per job; read only with priori", klib::one_word},
    {"site_list", "site list name", "input: the sites of the run (sorted, each name once)", klib::one_word},
    {"in_list", "qob list name", "input: the quasi-observation files (name, type, correction code, weight, group); required", klib::one_word},
    {"est_par", "parameter list name", "input: the estimated parameter types (1-115); required", klib::one_word},
    {"djump", "v, j, p or a combination", "option of the effective states (letters v, j, p); off when absent", klib::one_word},
    {"cmb_only", "y or n", "y: combination only; n when absent", klib::one_word},
    {"param_infl", "list name", "input: parameter influence list", klib::one_word},
    {"param_pert", "list name", "input: parameter perturbation list", klib::one_word},
    {"abandon", "site list name", "input: sites left out", klib::one_word},
    {"output", "report name", "output: the report", klib::one_word},
    {"mapping", "file name, then v, r or c", "output: the mapping file: v (default) velocity rows; r, c time-series rows per job (r: apriori carried to the job epoch)", klib::value_words(1, 2)},
    {"offset", "file name", "offset correction file, opened per job", klib::one_word},
    {"strain_file", "file name", "output: strain rates (needs strain_list)", klib::one_word},
    {"strain_list", "strain site list name", "input: the strain site list; read only with strain_file", klib::one_word},
    {"gamma_file", "file name", "output: gamma rates; read only with strain_list", klib::one_word},
    {"deform", "file name", "output: the deformation file", klib::one_word},
    {"baseline", "file name, then v or b", "output: baseline vectors", klib::value_words(1, 2)},
    {"residual_file", "file name, then a, c or r", "output: residuals of the quasi-observations (c when no letter)", klib::value_words(1, 2)},
    {"warning_file", "file name", "output: warnings of the readers", klib::one_word},
    {"sta_id", "list name", "input: station identity list; without it no identity check", klib::one_word},
    {"utpm", "pole-motion table name", "input: Earth-orientation (UTPM) table; then leap is required", klib::one_word},
    {"leap", "leap-second table name", "input: leap seconds; required with utpm", klib::one_word},
    {"screen", "file name", "output: the screening file", klib::one_word},
    {"quasi", "site list, output file, type x, xv or vs", "quasi-observation output of the solution", klib::value_words(2, 3)},
    {"reweig", "file name", "input: reweighting list", klib::one_word},
    {"rename_file", "list name", "input: site rename list", klib::one_word},
    {"internal", "site list name", "input: internal-constraint sites", klib::one_word},
    {"sinex", "SINEX file, optional SINEX header file", "output: the solution as SINEX 2.00", klib::value_words(1, 2)},
    {"antenna", "file name", "antenna height corrections", klib::one_word},
    {"pmu_qob", "integer", "Earth-orientation usage of the SINEX reader; 1 when absent", klib::one_word},
    {"datum", "datum name", "ellipsoidal datum; WGS84 when absent; an unknown name stops the run", klib::one_word},
    {"rtime", "sphe, geod, geoc or topo, then epoch (decimal year)", "coordinate mode of the net file and reference epoch; 0 when absent", klib::value_words(2, 2)},
    {"otl_sigma", "three reals", "outlier limits by sigma; 1000 when absent", klib::value_words(3, 3)},
    {"otl_resi", "three reals", "outlier limits by residual; 1000 when absent", klib::value_words(3, 3)},
    {"otl_nodata", "three reals", "outlier limits without data; 100 when absent", klib::value_words(3, 3)},
    {"pre_rotation", "y or n", "y: rotate SINEX solutions before use; n when absent", klib::one_word},
    {"sate_list", "satellite list name", "input: satellites (PNnn_GPS) and their values", klib::one_word},
    {"soluti", "a word holding global, separa or backa", "solution mode: global (any other word too) or separate; a word holding backa is neither, as when absent, and sets filtering b. The three are looked for as they stand, lower case, within the first word: Backa and BACKA are not backa, and kord's word backward holds none of them and runs the global mode; a word holding none of the three runs the global mode with a warning line on standard output and in the warning file (the report without one)", klib::one_word},
    {"resolu", "n, r, p or a, then two reals", "resolution values; 0 when absent", klib::value_words(3, 3)},
    {"filtering", "a word beginning f, b, s or q (either case)", "b: one job of the whole list, pre-cleaned from its last file back (see The filter of a job); f, s, q and any other word: forward; f when absent", klib::one_word},
    {"const_list", "list name", "input: parameter constraint list", klib::one_word},
    {"otide_load", "ocean-tide list name", "input: ocean tide loading per station; off when absent", klib::one_word},
    {"otide_select", "11 flags in 2 columns each", "constituents removed; all 0 when absent"},
    {"atm_load", "load list name", "input: count, then per-site atmospheric load series files", klib::one_word},
};

// The array above takes its length from its rows, so a new keyword needs a row there and no count
// to keep in step. The array has to stand before this line, since a constant initialiser can use
// only what is already declared. A new row makes a keyword listed and nothing more: the code that
// acts on it and the table in the documentation are changed separately.
inline constexpr klib::KeywordTable keyword_table{"morvel", drive_keywords};

}  // namespace morvel
