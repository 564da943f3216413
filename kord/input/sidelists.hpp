#pragma once
// Side lists of a run: phase centres, seasonal terms, reweighting, offsets,
// internal-constraint sites and abandoned sites, with the look-ups on the
// phase-centre and seasonal tables.
#include <istream>
#include <span>
#include <string>

#include "kord/tables.hpp"

namespace kord {

void get_phs_lst(Run& run, std::istream& is, const std::string& file_name);
void get_seasn_lst(Run& run, std::istream& is, const std::string& file_name);
void get_rewght(Run& run, std::istream& is, const std::string& file_name);
void get_offset(Run& run, std::istream& is, const std::string& file_name);
void get_inter_cons(Run& run, std::istream& is, const std::string& file_name);

// Reads the abandoned site list from its start: variance thresholds into
// bad_sig, abandoned sites marked in `marker` (marker[s-1] = -s) and the
// abandoned intervals into tdel. Returns the number of abandoned sites.
int get_unuse(Run& run, std::istream& is, const std::string& file_name, std::span<int> marker);

// Component code of a reweighting or offset word: e 1, n 2, u 3, x 4, y 5,
// z 6 (either case), anything else 0.
int component_code(std::string_view word);

// Marks the first unmarked phase-centre entry whose window holds the epoch
// and whose sites include the site.
void chk_phs_lst(Run& run, int site, double epoch);
// Place in the packed group list of the first marked phase-centre entry for
// the site and epoch; 0 when none.
int chk_phs_sit(const Run& run, int site, double epoch);
// Marks the first unmarked seasonal entry of the site.
void chk_ses_lst(Run& run, int site);
// Places of the site's first annual and first semi-annual entries in the
// packed group list; 0 where none.
void chk_ses_sit(const Run& run, int site, int& annual, int& semi_annual);

}  // namespace kord
