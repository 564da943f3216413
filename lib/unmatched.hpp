#pragma once
// A site name read from a file that matches no site of the file it is looked
// up in: the warning line that names it, the file and the line it stands on.
// And a name that differs from another in the case of its letters alone (a
// letter typed in lower case): names are matched as written, so such a name
// is another site, which is named with both places.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace klib {

// " warning reading <file> at line <n>: the site matches no site of
// <where>: '<name>'; the <what> is passed over"
// (the name with its trailing blanks cut). `where` names the file searched
// ("sites.net"); `what` is what the run passes over for it ("line",
// "record"). From a terminal (line 0) the text is the same with line 0.
std::string unmatched_site_text(std::string_view file, long line, std::string_view name, std::string_view where,
                                std::string_view what = "line");

// A site's record given again in a file that holds one per site:
// " warning reading <file> at line <n>: the site's record is given again
// (first at line <m>); <kept>: '<name>'"
// `kept` says which values the run keeps ("the later values are used").
std::string repeated_record_text(std::string_view file, long line, std::string_view name, long first_line,
                                 std::string_view kept);

// The name with its letters in upper case and its trailing blanks cut: the
// key under which two names that differ in case alone meet.
std::string case_folded(std::string_view name);

// The first of `known` that differs from `name` in the case of its letters
// alone (trailing blanks aside), or an empty view.
std::string_view case_twin(std::string_view name, const std::vector<std::string>& known);

// For a reader that matches a name as a prefix (match_name, lib/text.hpp:
// the first of the first n entries of `list` that begins with the first
// `len` characters of `name`): the entry (from 1) that the same search
// finds with the case of letters set aside, where it is not the entry found
// as written (none, or a later one): a name, or the entry's name, typed in
// another case. 0 where the two searches agree.
int case_twin_match(int n, int len, std::span<const std::string> list, std::string_view name);

// " warning reading <file> at line <n>: the site name differs from '<twin>'
// <of> in the case of letters alone; it is another site: '<name>'"
// `of` says where the twin stands ("of sites.net at line 4", "of the run");
// empty, it is left out.
std::string case_twin_text(std::string_view file, long line, std::string_view name, std::string_view twin,
                           std::string_view of);

// The site names a run meets in its files, each with the first place it was
// met; `note` names a name that differs from one met before in the case of
// its letters alone.
class CaseTwins {
 public:
  // Notes `name` read from `file` at `line`. Where a name met before differs
  // from it in case alone, returns the warning text naming both places (the
  // first one too, so that the text names the file whichever of the two
  // holds the typing); else an empty string. A name met again as written
  // returns an empty string.
  std::string note(std::string_view file, long line, std::string_view name);

 private:
  struct Place {
    std::string name, file;
    long line = 0;
  };
  std::unordered_map<std::string, std::vector<Place>> met_;
};

// The sites of a file that holds one record per site, as a reader meets
// them: a site's record given again (a line doubled) and a name that
// differs from one met before in the case of its letters alone are named.
class RecordSites {
 public:
  // Notes the record of `name` at `line` of `file`. Returns
  // repeated_record_text (with `kept`) for a name met before as written,
  // else CaseTwins' text for a case twin, else an empty string.
  std::string note(std::string_view file, long line, std::string_view name, std::string_view kept);

 private:
  std::unordered_map<std::string, long> first_;
  CaseTwins twins_;
};

}  // namespace klib
