#pragma once
// The capacities of kord's program-wide tables: the one set of figures every
// table and every capacity check uses.
#include <string>

namespace kord {

inline constexpr int max_sites = 3000;            // listed sites and pseudo-sites
inline constexpr int max_eff_sites = 550;         // effective sites of one pass
inline constexpr int max_params = 3300;           // state parameters
inline constexpr int max_subfiles = 5000;         // sub-file lines of the input list
inline constexpr int max_quakes = 50;             // earthquakes
inline constexpr int max_quake_entries = 1100;    // earthquake entries (site in an earthquake)
inline constexpr int max_posts = 50;              // postseismic events
inline constexpr int max_post_entries = 550;      // postseismic entries
inline constexpr int max_matches = 10;            // matches of one event look-up
inline constexpr int max_phs_entries = 50;        // phase-centre entries
inline constexpr int max_phs_sites = 250;         // sites listed over all phase-centre entries
inline constexpr int max_seasonal = 100;          // seasonal entries
inline constexpr int max_rwgt = 550;              // reweighting entries
inline constexpr int max_offsets = 600;           // window offsets
inline constexpr int max_offset_groups = 100;     // offset epoch groups
inline constexpr int max_offset_group_sites = 2000;  // sites over all offset groups
inline constexpr int max_inter_sites = 50;        // internal-constraint sites
inline constexpr int max_tdel = 550;              // abandoned intervals
inline constexpr int max_load_files = 3000;       // names in one load list
inline constexpr int max_netfile_lines = 50000;   // lines of the net file read
inline constexpr int max_block_values = 1650;     // values (rows) of one observation block
inline constexpr int max_block_entries = 550;     // entries of one observation block
inline constexpr int max_extra_entries = 6;       // Earth-orientation extra entries of a block
inline constexpr int max_idx_cols = 23100;        // column numbers of the design rows
inline constexpr int n_net_flags = 14;            // network-parameter flags (= network slots of the index table)
// Rows of the state-index table: six slots for each listed site and
// pseudo-site, then the network slots, so that a full site table still leaves
// room for every network parameter.
inline constexpr int state_index_rows = 6 * max_sites + n_net_flags;
inline constexpr int n_iomod = 44;                // run-mode words
inline constexpr int n_labels = 18;               // report labels

using Text = std::string;  // blank-padded fixed-length text (site names: 8 characters)

}  // namespace kord
