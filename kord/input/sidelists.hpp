#pragma once
// Side lists of a run: phase centres, seasonal terms, reweighting, offsets,
// internal-constraint sites and abandoned sites, with the look-ups on the
// phase-centre and seasonal tables. Each routine takes the tables it reads
// and writes and the listed sites its names are looked up in.
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "kord/input/words.hpp"
#include "kord/tables.hpp"

namespace kord {

// The streams a list's name that matches no listed site is named on, with
// the file and the line, besides the screen line (the report; null entries
// are passed over).
using Notes = std::span<std::ostream* const>;

// Every reader: a tab among a line's words stops the run naming the file,
// the line and the column; a line whose first word begins with "#" or "!"
// where a count announces an entry stops (the list holds fewer entries than
// its count); a site word that names no listed site is named on `notes`.
void get_phs_lst(Phsc1& p1, Phsc2& p2, ListedSites sites, std::istream& is, const std::string& file_name,
                 Notes notes = {});
// d2r: radians per degree (the phases are read in degrees).
void get_seasn_lst(Seasonal& s1, Season2& s2, ListedSites sites, double d2r, std::istream& is,
                   const std::string& file_name, Notes notes = {});
void get_rewght(Rwgt& w, ListedSites sites, std::istream& is, const std::string& file_name, Notes notes = {});
void get_offset(Offset& o, ListedSites sites, std::istream& is, const std::string& file_name, Notes notes = {});
void get_inter_cons(InterC& ic, ListedSites sites, std::istream& is, const std::string& file_name,
                    Notes notes = {});

// Reads the abandoned site list from its start: variance thresholds into
// bad_sig, abandoned sites marked in `marker` (marker[s-1] = -s) and the
// abandoned intervals into td. Returns the number of abandoned sites.
int get_unuse(Tdel& td, BadSig& bad_sig, ListedSites sites, std::istream& is, const std::string& file_name,
              std::span<int> marker, Notes notes = {});

// Component code of a reweighting or offset word: e 1, n 2, u 3, x 4, y 5,
// z 6 (either case), anything else 0.
int component_code(std::string_view word);

// Marks the first unmarked phase-centre entry whose window holds the epoch
// and whose sites include the site.
void chk_phs_lst(Phsc1& p1, const Phsc2& p2, int site, double epoch);
// Place in the packed group list of the first marked phase-centre entry for
// the site and epoch; 0 when none.
int chk_phs_sit(const Phsc1& p1, const Phsc2& p2, int site, double epoch);
// Marks the first unmarked seasonal entry of the site.
void chk_ses_lst(Seasonal& s1, int site);
// Places of the site's first annual and first semi-annual entries in the
// packed group list; 0 where none.
void chk_ses_sit(const Seasonal& s1, const Season2& s2, int site, int& annual, int& semi_annual);

}  // namespace kord
