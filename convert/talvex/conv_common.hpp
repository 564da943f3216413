#pragma once
// What the converters share: the output type chosen by "in_opt", compressed
// inputs expanded into a private temporary copy, and the site-list look-ups.
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/talvex/tables.hpp"
#include "lib/files.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"

namespace talvex {

// 34 for "uvw"/"UVW", 35 for "xyzuvw"/"XYZUVW", else 33.
int opt_type(std::string_view in_opt);

// An input opened for reading: a compressed file is expanded first ("zcat",
// standard output only) into a temporary file named after `stem`, removed
// when the object goes away. `path()` is the file to read.
class ExpandedInput {
 public:
  // False when the file cannot be expanded; the reason is in `fault`.
  // `always` expands the file whatever its name.
  bool open(const std::string& name, std::string_view stem, std::string& fault, bool always = false);
  const std::string& path() const { return path_; }
  bool expanded() const { return temp_.has_value(); }

 private:
  std::optional<klib::TempFile> temp_;
  std::string path_;
};

// Position (from 1) of the rename entry whose old name's first `len`
// characters equal name's, 0 when none.
int rename_entry(const SitOpt& sitopt, int len, std::string_view name);

// True when name's first `len` characters equal those of a drop-site entry.
bool dropped(const SitOpt& sitopt, int len, std::string_view name);

// The entries of a side list (drop-site, rename, deconstraint) checked
// against the sites of one input: names are compared on their first `len`
// characters, as the converter applies the list, or, with `len` 0, on the
// length of each site's name without its trailing blanks. An entry that
// matches a site is marked met_site in `met` (by entry); one whose name
// differs from a site's in the case of letters alone (a letter typed in
// lower case) is another site, and is named at once on `log` with the list
// file and its line (klib::case_twin_text, naming the site and `input`) and
// marked met_twin where it met no site before. Entries of line 0 (not
// read) pass.
void meet_sites(std::ostream& log, std::string_view list, std::span<const std::string> names,
                std::span<const long> lines, std::vector<char>& met, std::span<const std::string> sites, int len,
                std::string_view input);
// The case-twin text of one entry: empty where the name matches a site or
// differs from every site in more than case.
std::string twin_entry_text(std::string_view list, long line, std::string_view name,
                            std::span<const std::string> sites, int len, std::string_view input);
// True where the name matches a site so.
bool matches_site(std::string_view name, std::span<const std::string> sites, int len);
// The drop-site and rename lists met so with the sites of one input: the
// drop-site names on `drop_len` characters, the old names of the rename
// list on `rename_len` (0: each site's name length).
void meet_drops(SitOpt& sitopt, std::span<const std::string> sites, int len, std::string_view input,
                std::ostream& log);
void meet_renames(SitOpt& sitopt, std::span<const std::string> sites, int len, std::string_view input,
                  std::ostream& log);
// At the end of a run: each entry of the lists that met no site of any
// input converted, named on `log` (klib::unmatched_site_text: "the site
// matches no site of the files converted").
void name_unmet(std::ostream& log, std::string_view list, std::span<const std::string> names,
                std::span<const long> lines, const std::vector<char>& met, std::string_view what);

// A value read from a binary file, checked as klib::checked_value checks one
// of a line: unless it is finite and within the bounds of its kind the run
// stops with " error reading <file> at <place>: <what> is not <kind> from
// <lo> to <hi>: <value>" (`place` names the record or block and the byte).
// Returns the value.
double checked_binary(double v, klib::Quantity q, std::string_view file, std::string_view place,
                      std::string_view what);

// A field of a record read by its columns that must hold a value: columns
// first to last (from 1), named in messages as "the <what> field".
struct ValueField {
  std::size_t first = 0, last = 0;
  std::string_view what;
};
// Why the field holds no value: it is blank, or the line ends inside it (the
// layout would read it as 0, or as a number cut short); empty when it holds
// one. A value field that is blank is no value, never a zero.
std::string no_value(std::string_view line, const ValueField& f);
// Stops the run (input_error: `file`, `line_no`) at the first of `fields`
// that holds no value.
void require_values(std::string_view line, std::initializer_list<ValueField> fields, std::string_view file,
                    long line_no);

// A text field (a name) read by its columns, first to last (from 1), after
// columns the layout skips: the column before it is blank. A character
// there begins the text one column early, its first character lost to the
// field: the run stops naming rr's file, the line and the column.
void name_in_place(const klib::RecordReader& rr, std::string_view line, std::size_t first, std::size_t last,
                   std::string_view what);

// An epoch given as a Julian date (a modified one with `mjd`): its decimal
// year must lie within the epoch range. The message of a date outside it
// names the date as the file gives it; empty when the date is an epoch.
std::string julian_date_fault(double jd, bool mjd, std::string_view what);

}  // namespace talvex
