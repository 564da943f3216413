#pragma once
// Data list, data assembly, omitted spans and the common-mode correction.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tseries/tables.hpp"

namespace tseries {

// Reads the data list (run.files.input): file names and the data type. A data
// type that no reader reads is refused.
void get_fileinfo(Run& run);

// True for data types read from one concatenation of all data files.
bool concatenated_type(int data_type);

// One data file copied into an assembled file: its name and the offset just
// past its (expanded) text in the assembled file.
struct DataPiece {
  std::string file;
  std::uintmax_t end = 0;
};

// Where the lines of the site's assembled file come from, so that a message
// about one of them names the user's data file and line: the data files
// copied into the assembled file itself (`own`), or, for the concatenated
// types, the data files of the concatenated file `joined` of which the
// assembled file holds a selection of lines (`selected`) or a copy.
struct DataOrigin {
  std::vector<DataPiece> own;
  std::string joined;
  std::vector<DataPiece> joined_pieces;
  bool selected = false;
};

// Whether data file `name` belongs to site `site` for the per-site types:
// the first 4 characters of its base name (type 14: any 4 characters of it),
// upper-cased, are the site's code, the first 4 characters of its name.
bool file_of_site(const Run& run, int site, const std::string& name);

// For the per-site types, a warning line on `log` for each data file of the
// list that belongs to no site: the run reads it for none of them.
void warn_files_of_no_site(const Run& run, std::ostream& log);

// The warning line of a site to which no data file of the list belongs: the
// run skips it.
void warn_site_without_data(const Run& run, int site, std::ostream& log);

// Mode 1: concatenates every data file into `into` (map_tmp.sct).
// Mode 2: gathers the data files of site `site` into `into` (tmp.zzz);
// returns 0 when none belongs to the site, else 2. With `pieces`, each file
// copied is noted there.
int combine_data(const Run& run, int mode, int site, const std::string& into,
                 std::vector<DataPiece>* pieces = nullptr);

// The per-site assembly of the run driver: writes the site's records into
// `tmp` (from `map_tmp` for the concatenated types). False when the file
// search finds no data file of the site. With `origin`, its `own` pieces are
// filled and `selected` set (the caller gives `joined` and its pieces).
bool assemble_site(const Run& run, int site, const std::string& map_tmp, const std::string& tmp,
                   DataOrigin* origin = nullptr);

// The name under which the readers' messages show the site's assembled file.
std::string assembled_name(std::string_view site_name);

// The data file and the line in it (its expanded text for a compressed
// file) of line `line` of the assembled file `assembled`; an empty name when
// the line cannot be traced.
struct DataLine {
  std::string file;
  long line = 0;
};
DataLine data_line_origin(const DataOrigin& origin, const std::string& assembled, long line);

// A reader's message about line N of the assembled file of site `site_name`
// ("error reading <assembled name> at line N: ...") rewritten to name the
// data file and its line; other messages are returned as they are.
std::string with_data_file(const std::string& message, const DataOrigin& origin, const std::string& assembled,
                           std::string_view site_name);

// Reads the omitted data span file (run.units.omitted).
void get_omitspan(Run& run);

// Reads the two common-mode error files (run.files.cme1, run.files.cme2).
void get_cmevalue(Run& run);

// Removes the common-mode error from the series of site `site` (run.rawdata).
void correct_cme(Run& run, int site);

// Match of t within tol in the ascending table e(1..n): returns the matching
// position with found 1, or the insertion position with found 0.
int mb_real(int n, std::span<const double> e, double t, double tol, int mode, int& found);

}  // namespace tseries
