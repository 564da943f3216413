#pragma once
// The tables of the constraint steps after the filter (the command section's
// links and assigns, the inner and outer velocity solutions, the internal
// constraints) and what those steps share.
//
// Every link and assign constraint is a scalar pseudo-observation
//   sum_i c(i) x(k(i)) = o   with variance s^2
// applied at once to the state vector, the packed state covariance and the
// solution chi-square (exert_link1), and whose weight w c c' is added to the
// constraint weight matrix (klib::link_wt1) for the resolution step.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kord/input/events.hpp"
#include "kord/tables.hpp"
#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace kord {

// The list record of the last inner/outer site list read.
struct IomArray {
  std::array<double, 3> centroid{};  // mean apriori X, Y, Z of the accepted sites (m)
  double norm_sum = 0.0;             // normalising sum (m^2)
  int n_site = 0;
  std::vector<int> site;             // accepted site numbers, in the order accepted
  std::array<double, 4> tform{};     // velocity misfit terms of the comparison mode
};

// The tables the command section and the internal constraints read and write.
struct CmdTables {
  klib::DriveFile* drive = nullptr;  // none: the command section is empty
  std::string drive_name;            // for messages
  // read
  const Live& live;
  const Glbp& glbp;
  const Scode& scode;
  const Sited& sited;
  const Coord& coord;
  const Pjac& pjac;
  const Addp& addp;
  const Quake& quake;
  const Iom& iom;
  const Postsei& postsei;
  const Posts2& posts2;
  const Phsc1& phsc1;
  const Iomod& iomod;
  const Clibrary& clibrary;
  const klib::Datum& gtable;
  EventTables events;
  // written
  Snrm& snrm;
  CstrWeight& cstr_w;
  Srms& srms;              // chi-square of the solution (word 1)
  CstrTable& table;        // the rows of the constraint table
  IomArray& iom_list;
  InterC& inter_c;
  FrameTerms& frame;
  std::ostream* report;    // the solution output file, or none
  std::ostream& out;       // progress and messages
  long line = 0;           // drive-file line of the command being applied
};

CmdTables cmd_tables(Run& run, IomArray& iom_list, std::ostream& out);

// One row of the constraint table: the items through `layout`, written on the
// report as the row is made and kept for the table. A number that is not
// finite stops the run, naming the report.
void table_row(CmdTables& t, std::string_view layout, std::initializer_list<klib::Item> items, double chi2,
               double dchi2);

// A command word that names no site the run holds: besides the screen line
// of the caller, a warning line naming the drive file, the command's line and
// the word goes into the report, so that a dropped link or assignment is on
// record beside the constraint table.
void name_mismatch(const CmdTables& t, const std::string& word, std::string_view what);

// Words of a command value.
using klib::words_of;

// A number word of the command on the current drive-file line; a word that is
// not a number stops the run.
double number_of(const CmdTables& t, const std::string& word);

}  // namespace kord
