#include "kord/output/sinex.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sinex.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;

namespace {

constexpr const char* agency = "ULM";

struct Param {
  int site = 0;  // site-table row
  int c = 0;     // 1..6: X, Y, Z, VX, VY, VZ
  int p = 0;     // state index
};

const char* const param_type[6] = {"STAX  ", "STAY  ", "STAZ  ", "VELX  ", "VELY  ", "VELZ  "};

void line(std::ostream& os, std::string_view text) { os << text << '\n'; }
// The rule between blocks: a comment line, since a line that starts with "-"
// would close a block for a strict reader.
void rule(std::ostream& os) { line(os, '*' + std::string(79, '-')); }
void empty_block(std::ostream& os, std::string_view name) {
  os << '+' << name << '\n' << '-' << name << '\n';
}

// One SOLUTION/ESTIMATE or SOLUTION/APRIORI line.
void estimate_line(std::ostream& os, int number, const Param& q, const std::string& code, const std::string& point,
                   const klib::SinexTime& st, double value, double sigma) {
  klib::write_sinex_estimate(os, {number, param_type[q.c - 1], code, point, "   1", st, q.c <= 3 ? "m   " : "m/y ",
                                  " 1", value, sigma});
}

}  // namespace

void wrt_sinex(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int type,
               double epoch, const SinexStamp& stamp, std::ostream& log) {
  klib::write_free(log, {" Writing solution to a SINEX file ..."});
  Selection sel;
  if (type == 33) sel = co_indx(t, list, list_name, log);
  else if (type == 34) sel = vs_indx(t, list, list_name, 34, log);
  else sel = cv_indx(t, list, list_name, log);

  // The written parameters: listed sites only (a coseismic pseudo-site
  // shares its site's code and would read back as a second site value).
  const int n = t.glbp.nsite();
  std::vector<int> sites;
  for (int s : sel.indx)
    if (s <= n && std::find(sites.begin(), sites.end(), s) == sites.end()) sites.push_back(s);
  {
    // A code's points in the order of their point codes (GPS, GP2, ...), so
    // that a reader naming them by their order gives these names.
    std::vector<std::string> names;
    for (int s : sites) names.push_back(at1(t.scode.name, s));
    std::vector<int> ordered;
    for (const std::size_t k : klib::sinex_letter_order(names)) ordered.push_back(sites[k]);
    sites = std::move(ordered);
  }
  std::vector<Param> params;
  for (int s : sites)
    for (int c = 1; c <= 6; ++c) {
      if ((type == 34 && c <= 3) || (type == 33 && c >= 4)) continue;
      const int p = t.live.site_slot(s, c);
      if (p > 0) params.push_back({s, c, p});
    }
  const int np = static_cast<int>(params.size());
  const klib::SinexTime st = klib::sinex_time(epoch);
  const bool has_x = type == 33 || type == 35 || type == 38;
  const bool has_v = type == 34 || type == 35 || type == 38;

  // Header.
  std::string head = "%=SNX 1.00";
  head += klib::format("(1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5)",
                       {agency, stamp.created.yy, stamp.created.doy, stamp.created.sod});
  head += klib::format("(1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5)", {agency, st.yy, st.doy, st.sod});
  head += klib::format("(1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A2,I5.5,A2)", {st.yy, st.doy, st.sod, "P ", np, " 1"});
  head += std::string(" ") + (has_x ? "X" : " ") + " " + (has_v ? "V" : " ");
  line(os, head);
  rule(os);
  line(os, "* SOLUTION INDEPENDENT EXCHANGE FORMAT (SINEX)");
  line(os, "* - SINEX version 1.00");
  line(os, "* - File created by program KORD");
  const double f = t.srms.dim_constr + (t.srms.nobs - t.live.n_live) - t.srms.dim_pert;
  const double rms = f >= 1e-5 ? std::sqrt(t.srms.chi2 / f) : 999.99;
  line(os, "*   RMS OF UNIT WEIGHT:" + klib::format_result("(f8.4,a10,i9,a14,i8)",
                                                         {rms, "  # OBS:  ", t.srms.nobs, "  # UNKNOWNS: ", t.live.n_live},
                                                         klib::output_name(os)));
  rule(os);

  // FILE/REFERENCE: information type in columns 2-19, its value from column 21.
  line(os, "+FILE/REFERENCE");
  auto ref = [&](std::string_view kind, std::string_view value) {
    line(os, std::string(klib::trim_right(klib::format("(1X,A18,1X,A)", {klib::pad(kind, 18), value}))));
  };
  ref("DESCRIPTION", "");
  ref("OUTPUT", "");
  ref("CONTACT", klib::trim_right(stamp.user));
  ref("SOFTWARE", "KORD");
  ref("HARDWARE", "");
  ref("INPUT", "ULMA");
  line(os, "-FILE/REFERENCE");
  rule(os);
  empty_block(os, "FILE/COMMENT");
  empty_block(os, "INPUT/ACKNOWLEDGMENTS");
  rule(os);
  empty_block(os, "INPUT/HISTORY");
  rule(os);
  empty_block(os, "INPUT/FILES");
  rule(os);

  // Point codes: sites sharing their site code (the first 4 characters of
  // the name) are told apart by the point code (klib::sinex_point_codes,
  // whatever the order of the sites); each point is solution 1. The
  // description of SITE/ID begins with the site's full name, and the note
  // line says so (where every name can be read back from it: no blank inside,
  // none twice), so that the readers name the sites back as they are here.
  std::vector<std::string> written;
  for (int s : sites) written.push_back(at1(t.scode.name, s));
  const std::map<std::string, std::string> points = klib::sinex_point_codes(written, "kord");
  auto point_of = [&](int s) { return points.at(at1(t.scode.name, s)); };

  // SITE/ID: approximate longitude east 0-360, latitude, geodetic height.
  line(os, "+SITE/ID");
  line(os, "*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_");
  if (klib::sinex_note_holds(written)) line(os, klib::sinex_name_note);
  for (int s : sites) {
    const std::string& name = at1(t.scode.name, s);
    double lon = std::fmod(at1(t.coord.lon, s), klib::two_pi);
    if (lon < 0.0) lon += klib::two_pi;
    int lod = 0, lom = 0, lad = 0, lam = 0;
    double los = 0.0, las = 0.0;
    klib::rtodms_rounded(lon, lod, lom, los, 1, 1);
    klib::rtodms_rounded(at1(t.coord.lat, s), lad, lam, las, 1, 1);
    klib::write_rec(os, "(1X,A4,1X,A2,1X,A9,1X,A1,1X,A8,14X,2(1X,I3,1X,I2,1X,F4.1),1X,F7.1)",
                    {klib::pad(name, 4).substr(0, 4), point_of(s), "---------", "E", klib::pad(name, 8).substr(0, 8),
                     lod, lom, los, lad, lam, las, at1(t.coord.h, s)});
  }
  line(os, "-SITE/ID");
  for (const char* b : {"SITE/RECEIVER", "SITE/ANTENNA", "SITE/GPS_PHASE_CENTER", "SITE/ECCENTRICITY",
                        "SOLUTION/EPOCHS", "SOLUTION/STATISTICS"})
    empty_block(os, b);
  rule(os);

  // Estimates and apriori values.
  auto code_of = [&](int s) { return klib::pad(at1(t.scode.name, s), 4).substr(0, 4); };
  line(os, "+SOLUTION/ESTIMATE");
  line(os, "*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S ___ESTIMATED_VALUE___ _STD_DEV___");
  for (int k = 0; k < np; ++k) {
    const Param& q = params[static_cast<std::size_t>(k)];
    const double var = t.snrm.cov[klib::packed_index(q.p, q.p)];
    estimate_line(os, k + 1, q, code_of(q.site), point_of(q.site), st, site_final(t, q.site, q.c, epoch),
                  std::sqrt(std::max(var, 0.0)));
  }
  line(os, "-SOLUTION/ESTIMATE");
  line(os, "+SOLUTION/APRIORI");
  line(os, "*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S ___ESTIMATED VALUE___ _STD_DEV___");
  for (int k = 0; k < np; ++k) {
    const Param& q = params[static_cast<std::size_t>(k)];
    estimate_line(os, k + 1, q, code_of(q.site), point_of(q.site), st, site_apriori(t, q.site, q.c, epoch),
                  q.c <= 3 ? 10.0 : 1.0);
  }
  line(os, "-SOLUTION/APRIORI");

  // Lower triangle of the covariance, three values a line.
  line(os, "+SOLUTION/MATRIX_ESTIMATE L COVA");
  line(os, "*PARA1 PARA2 ____PARA2+0__________ ____PARA2+1__________ ____PARA2+2__________");
  for (int r = 1; r <= np; ++r) {
    const int pr = params[static_cast<std::size_t>(r - 1)].p;
    std::vector<double> row;
    for (int c = 1; c <= r; ++c)
      row.push_back(t.snrm.cov[klib::packed_index_sym(pr, params[static_cast<std::size_t>(c - 1)].p)]);
    klib::write_sinex_matrix_row(os, r, 1, row);
  }
  line(os, "-SOLUTION/MATRIX_ESTIMATE L COVA");
  empty_block(os, "SOLUTION/MATRIX_APRIORI L COVA");
  rule(os);
  line(os, "%ENDSNX");
}

void check_sinex_points(std::span<const std::string> net_names, std::istream& list, const std::string& list_name) {
  const int n = static_cast<int>(net_names.size());
  std::vector<std::string> names;
  for (const std::string& word : klib::read_qobs_site_list(list, list_name).names) {
    const std::string w = word.substr(0, 8);
    const int s = n > 0 ? klib::match_name(n, klib::nblen(w), net_names, w) : 0;
    if (s > 0) names.push_back(net_names[static_cast<std::size_t>(s - 1)]);
  }
  klib::sinex_point_codes(names, "kord");
}

}  // namespace kord
