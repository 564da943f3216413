#pragma once
// The job's solution as a SINEX 2.00 file: site blocks, solution epochs, the
// estimates of the written site parameters with their apriori values, the
// full covariance of those parameters and the apriori covariance of each
// site triple.
#include <array>
#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "lib/drive.hpp"
#include "lib/run_files.hpp"
#include "lib/sinex.hpp"
#include "morvel/output/results.hpp"

namespace morvel {

// The entries of the SINEX header file (found as drive-file keywords: a line
// that begins with a blank and holds the key before its ":").
struct SinexHeader {
  std::string agency = "DRX";  // "AGENCY": its first 3 characters
  std::string program;         // "PROGRAM" (empty: the program's own name)
  std::string description;     // "DESCRIP" (empty: the agency's description)
  std::string input;           // "INPUT" (empty: the default text)
  std::vector<std::string> comments;  // the lines after a "COMMENT" entry
  // Warning lines naming the lines of text (a blank in column 1, words, no
  // colon) that stand outside a COMMENT entry's lines: no entry reads them.
  std::vector<std::string> notes;
};
SinexHeader read_sinex_header(klib::DriveFile& file);

// Everything about the writing that is not in the run's tables.
struct SinexContext {
  klib::SinexStamp stamp;   // creation time and operator
  std::string machine;      // machine name, at most 10 characters
  std::string version;      // program version text (16 characters)
};
SinexContext sinex_context_now(const std::string& version);

// The parameters written: the X, Y, Z coordinates (types 1-3) and velocities
// (types 7-9) of the state, in state order, numbered from 1.
struct SinexParam {
  int k = 0;     // state element
  int p = 0;     // listed parameter
  int site = 0;  // site number
  int type = 0;
};
std::vector<SinexParam> sinex_params(const ResultTables& t);

// The apriori covariance blocks: per geocentric triple of the state (X, Y, Z
// coordinates or velocities) its packed 3 x 3 block, the triples in state
// order. The apriori sigmas are taken as east, north, up and turned to X, Y,
// Z (J diag(s^2) J'); three equal sigmas give the diagonal as it is. A site
// parameter whose site is not listed: " unknown parameter: " and its name,
// then the run stops.
std::vector<std::array<double, 6>> out_par_cst(const ResultTables& t);

// Stops the run, before any job, when the sites a SINEX file may hold (the
// listed sites with an X, Y, Z or east coordinate or velocity parameter in
// the parameter list) need more than the point codes A to Z for one site
// code (klib::sinex_point_codes).
void check_sinex_points(const ResultTables& t);

// The file's text for solution type `type` (33 positions: " X  ", 34 "   V",
// 35 " X V") at the solution epoch.
void write_sinex(const ResultTables& t, std::ostream& os, const SinexHeader& h, const SinexContext& c, int type,
                 double epoch, std::ostream& log);

// One job's SINEX file: the header file (mode 2) is read first, then the
// SINEX file is opened on os, written whole and closed; the end of the job
// puts it in place in place of the previous job's file. A file that cannot
// be opened stops the run with " suicide due to .. " and its name, then a
// line with the reason.
void wrt_sinex(const ResultTables& t, klib::RunFileSet& set, std::ofstream& os, const std::string& sinex_name,
               const std::string& header_name, int mode, int type, double epoch, const SinexContext& c,
               std::ostream& log);

}  // namespace morvel
