#pragma once
// Values and site selectors of the apr_value and per_site lines of the apriori
// section of the drive file.
#include <span>
#include <string_view>
#include <vector>

#include "kord/tables.hpp"

namespace kord {

// Reads the words of text (the line after its selector) into values[0..nmax-1]:
// a word that begins with "f" or "F" and every missing trailing value take
// dflt. Returns the number of words read as numbers among the first nmax words
// (0 when the text holds no word). A word that is neither a number nor an "f"
// word stops the run with a message naming it.
int chk_apr(std::string_view text, int nmax, double dflt, std::span<double> values);

// Input-list sites selected by the first word of such a line, in list order:
// "all..." every site; a word that begins or ends with "*" a wildcard on the
// 8-character names; any other word the first site whose name begins with it.
// The selector is cut to 16 characters.
std::vector<int> apr_sites(ListedSites sites, std::string_view selector);

}  // namespace kord
