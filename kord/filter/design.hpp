#pragma once
// Design rows of a quasi-observation block: one row per observed value that
// the state can absorb, in the index-row form of the measurement update
// (counts and columns in idxpr, values in DesignValues), with the observation
// vector and its packed covariance of the block (sltn) brought to the same
// rows. Every row holds only the entries it makes.
#include <functional>
#include <ostream>
#include <span>

#include "kord/tables.hpp"
#include "kord/tables/design_values.hpp"

namespace kord {

struct DesignTables {
  // read
  const Live& live;
  const Addp& addp;
  const Phsc1& phsc1;
  const Seasonal& seasonal;
  const Snrm& snrm;
  const Sited& sited;
  const Pjac& pjac;
  const Scode& scode;
  const Clibrary& clibrary;
  const Iomod& iomod;
  // read and written
  Erp& erp;
  Sltn& sltn;
  Idxpr& idxpr;
  DesignValues& aprmx;
  std::ostream& out;  // the corrections of the Earth-orientation values, packing messages
  // 1 when network entries join the rows (blocks above type 30 while network
  // parameters are estimated), else 0.
  int iframe = 0;
  // Place (from 1) of the site's phase-centre group at the epoch, 0 when none.
  std::function<int(int site, double epoch)> phs_group;
};

DesignTables design_tables(Run& run, DesignValues& aprmx, std::ostream& out);

// Forms the rows of a block of `type` with n site entries (pairs for 37) of
// `sites`, dt years after the reference epoch. neff: rows kept; nele: entries
// formed; ill: 0. Types without rows (36, the classic types) set neff and nele
// to 0. Stops when the rows would not fit 3300 rows, 23 100 columns or 19 800
// values.
void frm_dsn_mtx(DesignTables& d, int type, int n, double dt, std::span<const int> sites, int& neff, int& nele,
                 int& ill);

// The packing check of the compaction: the running count of kept covariance
// elements must be neff (neff - 1) / 2 + place for the element at `place` of
// kept row neff. A mismatch prints "inconsistency:" with the three numbers and
// the compaction goes on. Returns whether they agree.
bool packing_consistent(std::ostream& out, long long running, int neff, int place);

// The type routines; bound is the number of network entries a row may take.
void frm_it33(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele);
void frm_it34(DesignTables& d, int n, double dt, std::span<const int> sites, int& neff, int& nele);
void frm_it35(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele);
void frm_it37(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele);
void frm_it31(DesignTables& d, int bound, int n, double dt, std::span<const int> sites, int& neff, int& nele);

}  // namespace kord
