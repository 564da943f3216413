#include "morvel/input/solution_steps.hpp"

#include <algorithm>

#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/rm_outl.hpp"
#include "morvel/input/sites.hpp"

namespace morvel::solution_steps {

namespace {

// Slots (from 1) of the values: site values first, then satellite values,
// then the Earth-orientation values in `eop_order` (value ids from 1).
std::vector<int> assign_slots(const std::vector<Value>& val, const std::vector<int>& eop_order) {
  std::vector<int> slot(val.size() + 1, 0);
  int n = 0;
  for (int g = 0; g <= 1; ++g)
    for (std::size_t k = 0; k < val.size(); ++k)
      if (val[k].group == g) slot[k + 1] = ++n;
  for (int id : eop_order) slot[static_cast<std::size_t>(id)] = ++n;
  return slot;
}

// sltn.obs and the size of the packed covariance from the values and slots.
void place_values(ReaderTables& t, const std::vector<Value>& val, const std::vector<int>& slot, int npar) {
  klib::check_capacity(npar, sltn_capacity, "sltn", "values of one file");
  klib::check_capacity(static_cast<long long>(klib::packed_size(npar)), scratch1_capacity, "scratch1",
                       "observation covariance elements");
  t.sltn.obs.assign(static_cast<std::size_t>(npar), 0.0);
  for (std::size_t k = 0; k < val.size(); ++k)
    if (slot[k + 1] > 0) klib::at1(t.sltn.obs, slot[k + 1]) = val[k].v;
  t.sltn.cov.assign(klib::packed_size(npar), 0.0);
  t.sltn.n_cov = static_cast<long long>(klib::packed_size(npar));
}

}  // namespace

std::vector<std::string> file_lines(klib::QobsReader& qr) {
  std::vector<std::string> v;
  std::string line;
  while (qr.records().getline(line)) v.push_back(line);
  return v;
}

std::span<const std::string> listed_sites(const ReaderTables& t) {
  return {t.sites.name.data(),
          static_cast<std::size_t>(std::min<int>(t.n_sites, static_cast<int>(t.sites.name.size())))};
}

// First listed site whose first len characters are those of name; 0 none.
int find_site(const ReaderTables& t, const std::string& name, int len) {
  const auto list = listed_sites(t);
  return klib::match_name(static_cast<int>(list.size()), len, list, klib::pad(name, static_cast<std::size_t>(len)));
}

// Renames of the file's group whose window holds the decimal-year epoch, in
// list order.
int renamed_site(const ReaderTables& t, int s, double year) {
  const int n = t.categ(cat::renamed);
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int g = t.renames.code[3 * i + 2];
    if (t.renames.code[3 * i] == s && (g == 0 || g == t.group) && t.renames.window[2 * i] <= year &&
        year <= t.renames.window[2 * i + 1])
      s = t.renames.code[3 * i + 1];
  }
  return s;
}

// The site, or 0 when it is abandoned at dt (years after the reference
// epoch) for the file's group.
int usable_site(const ReaderTables& t, int s, double dt) {
  if (s <= 0 || t.categ(cat::abandoned) <= 0) return s;
  int p = t.group;
  chk_qob_sit(t.query, s, dt, 1, p);
  return p > 0 ? p : 0;
}

// Passes 2 and 3 open the offset file when one is named (one that cannot be
// opened stops the run); false when none is open.
bool open_offsets(const ReaderTables& t, int pass, std::ifstream& is) {
  if (pass == 1 || !t.corr.offset_file()) return false;
  open_side_file(is, t.corr.names.offset);
  return true;
}

// The summed offsets (east, north, up) of a site at t (decimal year).
bool site_offsets(const ReaderTables& t, std::ifstream& is, int site, double year, std::array<double, 3>& d) {
  return get_offset(OffsetFile{is, t.corr.names.offset, listed_sites(t), t.corr.group()}, year, site, d);
}

// Passes 2 and 3: the Earth-orientation kinds of the file in erp, and the
// values in their slots (sltn, cleared covariance); returns the slots.
std::vector<int> settle_values(ReaderTables& t, const std::vector<int>& kinds, const std::vector<Value>& val,
                               const std::vector<int>& eop_order) {
  klib::check_capacity(static_cast<long long>(kinds.size()), max_erp_entries, "erp",
                       "Earth-orientation entries of one file");
  t.erp.n_rec = static_cast<int>(kinds.size());
  for (std::size_t k = 0; k < kinds.size(); ++k) t.erp.kind[k] = kinds[k];
  const std::vector<int> slot = assign_slots(val, eop_order);
  place_values(t, val, slot, static_cast<int>(val.size()));
  return slot;
}

// Outlier screening of the n site entries (form 1 Cartesian, 2 spherical),
// with "otl_sigma", "otl_resi" or (when nodata_counts) "otl_nodata" on. A
// file of the list found without outliers is not screened again.
void screen_outliers(ReaderTables& t, const QobCall& call, int form, double year, QobRead& out, int& npar,
                     bool nodata_counts) {
  Corrections& c = t.corr;
  const bool on = c.optnbank(opt::otl_sigma) > 0 || c.optnbank(opt::otl_resi) > 0 ||
                  (nodata_counts && c.optnbank(opt::otl_nodata) > 0);
  if (!on || out.n < 1) return;
  const bool listed = call.index >= 1 && call.index <= static_cast<int>(c.outlier_status.size());
  if (listed && klib::at1(c.outlier_status, call.index) < 0) return;
  int n_outl = 0;
  rm_outl(c.outliers, out.n, npar, year, out.sites, form, 6, n_outl, call.pass);
  t.sltn.n_cov = static_cast<long long>(klib::packed_size(npar));
  if (listed) klib::at1(c.outlier_status, call.index) = n_outl > 0 ? n_outl : -1;
  if (call.pass == 2) c.n_outliers += 3 * n_outl;
}

}  // namespace morvel::solution_steps
