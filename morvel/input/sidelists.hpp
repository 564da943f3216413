#pragma once
// The side lists of sites and parameters read once at start-up: abandoned
// sites (with the jump file's windows), renames, the parameter influence and
// perturbation lists, the internal constraint site list and the constraint
// list.
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "morvel/tables.hpp"

namespace morvel {

// The listed sites the lists' names are looked up in.
struct ListedSites {
  const Sites& sites;
  int n;  // glbp(1)
  // The first listed site that begins with the word (compared over the word's
  // length without trailing blanks); 0 when none or the word is empty.
  int find(std::string_view word) const;
};

// The streams a list's site word that names no listed site is named on,
// with the file and the line (the report, the warning file; null entries
// are passed over):
//   " warning reading <file> at line <n>: a list line names no site of the
//     site list; it is passed over: '<word>'"
// In every list below a tab among a line's words stops the run naming the
// file, the line and the column, and so does a comment line where a count
// announces an entry (lib's entry_words).
using Notes = std::span<std::ostream* const>;

// Abandoned-site windows and variance thresholds: the abandoned site list
// (null when none was named; read from its start), then the jump correction
// file (jump_file empty when none), whose jumps abandon their site from
// 0.00137 year before to 0.00137 year after. Sets categ(12).
void get_unuse_sit(std::istream* abandon, const std::string& abandon_name, const std::string& jump_file,
                   ListedSites sites, Categ& categ, Abandoned& ab, BadSig& bad_sig, Notes notes = {});

// The rename list (rename_file empty when none was named): pairs of listed
// sites with a group and a window. Sets categ(10).
void get_renam_sit(const std::string& rename_file, ListedSites sites, Categ& categ, Renames& renames,
                   Notes notes = {});

// The parameter influence list: groups of parameters (by name prefix, from
// the first phase-centre parameter on) and the sites they act on. Sets
// glbp(11) to glbp(14).
void get_par_infl(std::istream& is, const std::string& file_name, ListedSites sites, const Params& params,
                  const CategS& categ_s, Glbp& glbp, Influence& infl, Notes notes = {});

// Number (1, 2, ...) of the first influence group that lists parameter p and
// whose stored site names include the site's name (all 8 characters); 0 when
// none. n_groups = glbp(11).
int chk_phs_par(const Influence& infl, int n_groups, const Sites& sites, int site, int p);

// The parameter perturbation list: kind, value and window per parameter (by
// name prefix, or "all_" and a name ending). Sets categ(13) to the count read.
void get_par_pert(std::istream& is, const std::string& file_name, Params& params, int n_params, Categ& categ);

// The internal constraint site list: the frame terms, the screening settings
// and the sites with their 14 values. Sets glbp(16) and glbp(17).
void get_inter_cons(std::istream& is, const std::string& file_name, ListedSites sites, Glbp& glbp, Addp& addp,
                    InterC& ic, InterTables& it, Notes notes = {});

// The parameter constraint list: groups of sites (their x-coordinate
// parameters) linked in the components named, with a sigma. Sets glbp(18) and
// glbp(19). A tab among a line's words stops the run naming the file, the
// line and the column. A site that no parameter of the run holds is named on
// standard output, and with the file and the line on each stream of `notes`
// (the report, the warning file; null entries are passed over):
//   " warning reading <file> at line <n>: a constraint names a site that no
//     parameter of the run holds: '<site>'; its link is not made"
void get_par_const(std::istream& is, const std::string& file_name, const Params& params, Glbp& glbp,
                   Constraints& c, std::span<std::ostream* const> notes = {});

}  // namespace morvel
