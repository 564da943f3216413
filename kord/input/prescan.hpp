#pragma once
// Pre-scan of the sub-files of a solution pass and the parameter index tables.
#include <cstddef>
#include <string>
#include <string_view>

#include "kord/tables.hpp"

namespace kord {

// Stem of the name of the expanded copy of a compressed sub-file: the copy is
// "temp.compressubfil.XXXXXX" (unique) in the working directory, removed on
// every path.
inline constexpr const char* compressed_copy = "temp.compressubfil";

// Reads every sub-file line of the input list (run.files.in_list), opens the
// sub-files that pass `pass` uses, learns their epochs and sites, and numbers
// the state parameters of the pass: fills live, idxpr (markers), itouch, subf,
// addp counts, r_t epochs, the phase-centre and seasonal group lists, the
// effective internal-constraint sites; prints the counts; checks the
// capacities; removes fixed components (fnd_fix); opens the scratch file.
void pre_cln(Run& run, int pass);

// Longest sub-file name the pre-scan accepts; a longer one stops the run.
inline constexpr std::size_t max_subfile_name = 64;

// The sub-file name and scale factor of an input-list line: the first word
// (whole; the caller refuses one beyond max_subfile_name) and, when more text follows, r_fac read from it in
// free format (1.0 otherwise). False when that text does not begin with a
// number.
bool subfile_line(const std::string& line, std::string& name, double& r_fac);

// The words of sub-file line `line_no` of the input list `list_name`, as
// read: the line up to its comment (after the name, a word beginning with
// "#" or "!"), without the blanks and tabs after its last word. A sub-file
// line holds the name and at most four numbers (r_fac, span_t, x_fac,
// s_fac). The run stops naming the list, the line and, for a tab, its
// column, where the line is blank or a comment (the list holds fewer
// sub-files than its count), where a tab stands among its words (it would
// join the name and a factor into one name, or two factors into one), and
// where it holds more than five words.
std::string subfile_words(std::string_view line, const std::string& list_name, long line_no);

// Whether a sub-file name ends in ".Z" or "gz" and is expanded before use.
bool is_compressed(const std::string& name);

}  // namespace kord
