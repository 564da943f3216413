#pragma once
// The steps the solution readers (SINEX, global files, h-files) share: the
// site look-ups of a file's names, the offset corrections, the site triples,
// the slots of a file's values and the outlier screening.
#include <array>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "morvel/input/rd_qobs.hpp"

namespace morvel::solution_steps {

// Site triples: three components of one site and one solution on
// consecutive lines, in order.
class Triples {
 public:
  explicit Triples(std::string file, std::string names) : file_(std::move(file)), names_(std::move(names)) {}
  // Component c (0, 1, 2) of `key` at `where`; true when it begins a triple.
  bool component(int c, const std::string& key, const std::string& where) {
    if (c == 0) {
      other(where);
      key_ = key;
      begun_ = where;
      next_ = 1;
      return true;
    }
    if (next_ != c || key != key_)
      klib::stop(" " + file_ + ", " + where + ": a site's " + names_ +
                 " do not come together and in order (component " + std::to_string(c + 1) + " of " + key +
                 " without the ones before it)");
    next_ = c == 2 ? 0 : c + 1;
    return false;
  }
  // Any other line: no triple may be open.
  void other(const std::string& where) {
    if (next_ != 0)
      klib::stop(" " + file_ + ", " + where + ": the " + names_ + " of " + key_ + " begun at " + begun_ +
                 " are incomplete");
  }

 private:
  std::string file_, names_, key_, begun_;
  int next_ = 0;
};

// One value of a file before its slot is known.
struct Value {
  double v = 0.0;
  double sigma = 0.0;
  double factor = 1.0;  // unit factor of its row and column
  int group = 0;        // 0 site, 1 satellite, 2 Earth orientation
};

std::vector<std::string> file_lines(klib::QobsReader& qr);

std::span<const std::string> listed_sites(const ReaderTables& t);

// First listed site whose first len characters are those of name; 0 none.
int find_site(const ReaderTables& t, const std::string& name, int len);

// Renames of the file's group whose window holds the decimal-year epoch, in
// list order.
int renamed_site(const ReaderTables& t, int s, double year);

// The site, or 0 when it is abandoned at dt (years after the reference
// epoch) for the file's group.
int usable_site(const ReaderTables& t, int s, double dt);

// Passes 2 and 3 open the offset file when one is named (one that cannot be
// opened stops the run); false when none is open.
bool open_offsets(const ReaderTables& t, int pass, std::ifstream& is);

// The summed offsets (east, north, up) of a site at t (decimal year).
bool site_offsets(const ReaderTables& t, std::ifstream& is, int site, double year, std::array<double, 3>& d);

// Passes 2 and 3: the Earth-orientation kinds of the file in erp, and the
// values in their slots (sltn, cleared covariance); returns the slots.
std::vector<int> settle_values(ReaderTables& t, const std::vector<int>& kinds, const std::vector<Value>& val,
                               const std::vector<int>& eop_order);

// Outlier screening of the n site entries (form 1 Cartesian, 2 spherical),
// with "otl_sigma", "otl_resi" or (when nodata_counts) "otl_nodata" on. A
// file of the list found without outliers is not screened again.
void screen_outliers(ReaderTables& t, const QobCall& call, int form, double year, QobRead& out, int& npar,
                     bool nodata_counts = true);

}  // namespace morvel::solution_steps
