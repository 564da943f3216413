#pragma once
// The readers of the quasi-observation files and their dispatcher.
//
// Every pass reads a file through rd_qobs: pass 1 (pre-cleaning) for the
// epoch, the sites and the satellite entries; passes 2 (filter) and 3
// (residual file) for the values too, which they leave in sltn with their
// packed covariance (sltn.cov, sltn.n_cov elements) and the Earth-orientation
// entries in erp.
#include <array>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/qobs.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/corrections.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// The tables the readers read and fill.
struct ReaderTables {
  const Sites& sites;
  int n_sites;  // listed sites (glbp 1)
  const Params& params;
  const Categ& categ;
  const CategS& categ_s;
  const Renames& renames;
  SiteQuery query;  // the abandoned windows (chk_qob_sit)
  const BadSig& bad_sig;
  Scode& scode;  // scode(2), (3): the data span, widened by the h-file reader
  int group;  // group of the current file (optnbank 44)
  Sltn& sltn;
  Erp& erp;
  Corrections corr;  // offsets, antenna, pole tide, loads, outliers
  // Solution readers (types 45, 48, 49).
  RotTables rot;                                  // the pre-rotation's tables
  klib::Datum datum{};                            // the run's datum (Jacobians of the corrections)
  std::vector<std::string>* site_text = nullptr;  // per-site description lines (h-file station list)
};
ReaderTables reader_tables(Run& run);

// Makes file k of the qob list the current file: its group (optnbank 44 and
// t.group) and its correction bits (optnbank 3 to 12).
void use_listed_file(Run& run, ReaderTables& t, int k);

// The listed sites (glbp 1 of them).
std::span<const std::string> site_names(const ReaderTables& t);
// A name's length without trailing blanks, at most 8.
int name_length(const std::string& name);
// First listed site beginning with the name (its first 8 characters at most);
// 0 when none.
int find_first(const ReaderTables& t, const std::string& name);
// A name of line `line` of `file` that no listed site begins with (find_first
// gave 0) but one does when the case of its letters is set aside: a letter
// typed in lower case, which makes the entry another site's. A warning line
// on standard output names it, the file, the line and the listed site:
//   " warning reading <file> at line <n>: the site name differs from
//     '<site>' of the site list in the case of letters alone; it is another
//     site: '<name>'"
void name_case_twin(const ReaderTables& t, std::string_view file, long line, const std::string& name);
// +s, or -s when the site is abandoned at dt (years after the reference
// epoch) for the file's group.
int abandon_check(const ReaderTables& t, int s, double dt);

// The values a reader is called with.
struct QobCall {
  int pass = 1;        // 1 pre-cleaning, 2 filter, 3 residual file
  double r_fac = 1.0;  // scale of the file's sigmas
  double s_fac = 0.0;  // added to every kept variance when above 1e-20
  double span_t = 1.0; // days, for the load corrections
  int index = 0;       // the file's index in the qob list
};

// The reader call of file k of the qob list in a pass: the list's weight
// factor scales the file's sigmas (1 when the factor is 0.01 or less).
QobCall listed_call(const QobList& qob, int k, int pass);

// What a reader returns.
struct QobRead {
  double epoch = 0.0;           // decimal year minus the reference epoch scode(1)
  int n = 0;                    // observation count (see the readers)
  std::vector<int> sites;       // site list (see the readers)
  int nsat = 0;                 // satellite entry count
  std::vector<int> sat_params;  // listed numbers of the matched satellite parameters
  std::array<int, 5> itd{};     // epoch line: year, month, day, hour, minute
  double secd = 0.0;            // epoch line: seconds, Julian date or decimal year
  double r_fac = 1.0;           // the factor the reader applied (1 for types 34, 36, 37)
  std::vector<int> eop_codes;   // SINEX Earth-orientation observations: kind + 10 x solution
};

// Reads the file behind qr with the reader of its qob-list type; any other
// type without a reader writes one warning line and gives no site and no
// observation. Types 45 and 49 read qr's lines; type 48 opens the file by its
// name.
void rd_qobs(ReaderTables& t, klib::QobsReader& qr, int type, const QobCall& call, QobRead& out);

// Coordinate files (type 33; type 31 or any other number on the type line):
// the value decides the epoch, the count lines may carry satellite counts,
// sites are found by halving the sorted site list, renamed and tested against
// the abandoned windows; satellite entries are matched with the listed
// satellite parameters. Pass 1: one site-list entry per record (site, 0
// unknown, minus the site when abandoned), then one per satellite entry (1
// matched, 0 not), the file's counts. Passes 2 and 3: the effective records,
// then 1 per matched satellite and per Earth-orientation entry; a record whose
// variance exceeds its threshold is dropped whole.
void rd_qob3133(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
// Files of qob-list types 31 and 32: as rd_qob3133, but the tag decides the
// epoch, the first listed site beginning with the name is taken, and there is
// no rename and no satellite entry.
void rd_qob3132(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
// Velocities (34), coordinates and velocities (35), one value between two
// sites (36), a coordinate difference between two sites (37). An unknown
// site name stops the run; a record without its name words is dropped.
void rd_qob34(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
void rd_qob35(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
void rd_qob36(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
void rd_qob37(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);

// Single-epoch site positions, one line per site and epoch (type 23): every
// line is a site entry with three values (millimetres to metres, listed
// offsets subtracted) and its own 3 x 3 covariance block from the line's
// sigmas (times 0.01, 0.01, 0.1) and correlations; no weight factor. Pass 1
// returns one site-list entry per line too (minus the site when abandoned at
// the line's epoch). The epoch is that of the last line. An unknown site, a
// line that does not read and an offset file that does not open stop the run.
void rd_qob23(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
// Point-position files in the stacov form: positions (type 41) or positions
// and velocities (type 43, velocities from millimetres) of the file's sites,
// with the covariance rebuilt from the sigmas and correlations times r_fac
// squared. Epoch: the date at 12 h. Type 41 applies the listed offsets, the
// pole tide, the loads and the antenna corrections and screens outliers;
// type 43 the loads. A site's lines must come together and in the order STA
// X, Y, Z (type 43: then VEL X, Y, Z), else the run stops. Unknown sites:
// type 41 skips them (pass 1 says so), type 43 stops.
void rd_qob41(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);
void rd_qob43(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out);

// Listed satellite parameter type of a satellite entry's two-digit code: 1-8
// give 101-108, 10 gives 109, 12 and above code + 98; 0 for the codes (9, 11
// and below 1) whose values the satellite table does not keep.
int satellite_type(int code);

}  // namespace morvel
