#include "morvel/output/sinex.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr double apriori_sigma = 100.0;   // the sigma of the SOLUTION/APRIORI lines
constexpr double unset_span = 100.0;      // years: a data epoch this far from the solution is not set
constexpr std::size_t header_value = 120; // characters of a header-file value
constexpr int max_comment_lines = 100;

// The agency table: code and description.
struct Agency {
  const char* code;
  const char* text;
};
constexpr Agency agencies[3] = {
    {"VEK", "Marine geodesy group"},
    {"DRX", "Geodetic network laboratory"},
    {"IGS", "International GPS service"},
};

const char* const default_input = "qob from GAMIT and PRAWL";

void line(std::ostream& os, std::string_view text) { os << text << '\n'; }
// The rule between blocks: a comment line, since a line that begins with "-"
// would close a block for a strict reader.
void rule(std::ostream& os) { line(os, '*' + std::string(79, '-')); }
void empty_block(std::ostream& os, std::string_view name) { os << '+' << name << '\n' << '-' << name << '\n'; }

// A FILE/REFERENCE line: the information type in columns 2-19, its value
// from column 21, at most 60 characters a line (a longer value goes on over
// further lines of the same type); trailing blanks are not written.
void reference(std::ostream& os, std::string_view type, std::string_view value) {
  constexpr std::size_t width = 60;
  value = klib::trim_right(value);
  std::size_t at = 0;
  do {
    const std::string l = ' ' + klib::pad(type, 18) + ' ' + std::string(value.substr(at, width));
    line(os, klib::trim_right(l));
    at += width;
  } while (at < value.size());
}

std::string field(const std::string& text, std::size_t from, std::size_t width) {
  std::string s = from - 1 < text.size() ? text.substr(from - 1, width) : std::string();
  s.resize(width, ' ');
  return s;
}

std::string code_of(const ResultTables& t, int s) { return field(klib::at1(t.sites.name, s), 1, 4); }

// The site's description line (43 "-" when none was read).
std::string site_text(const ResultTables& t, int s) {
  if (s >= 1 && s <= static_cast<int>(t.sites.text.size())) return klib::at1(t.sites.text, s);
  return std::string(43, '-');
}

bool geocentric(int type) { return (type >= 1 && type <= 3) || (type >= 7 && type <= 9); }

// Whether site s has an active x or e coordinate parameter.
bool has_coordinate(const ResultTables& t, int s) {
  const std::string& name = klib::at1(t.sites.name, s);
  for (int p = 1; p <= t.n_site_params; ++p) {
    const int type = klib::at1(t.params.type, p);
    if ((type != 1 && type != 4) || klib::at1(t.params.status, p) <= 0) continue;
    if (klib::compare_names(klib::at1(t.params.name, p), name, 8) == 0) return true;
  }
  return false;
}

struct Epochs {
  klib::SinexTime start, end, mean;
};
Epochs data_epochs(const ResultTables& t, double epoch) {
  const double t1 = std::abs(t.data_start - epoch) > unset_span ? epoch : t.data_start;
  const double t2 = std::abs(t.data_end - epoch) > unset_span ? epoch : t.data_end;
  return {klib::sinex_time(t1), klib::sinex_time(t2), klib::sinex_time(0.5 * (t1 + t2))};
}

const char* code_of_type(int type) {
  static constexpr const char* codes[9] = {"STAX  ", "STAY  ", "STAZ  ", "", "", "", "VELX  ", "VELY  ", "VELZ  "};
  return codes[type - 1];
}

// The apriori value of a written parameter at the solution epoch: a
// coordinate moved by the site's apriori velocity over epoch - reference.
double apriori_at(const ResultTables& t, const SinexParam& q, double epoch) {
  const double apr = klib::at1(t.params.apr, q.p);
  if (q.type > 3) return apr;
  return apr + (epoch - t.ref_epoch) * site_value(t.sites.vel_xyz, t.sites.room, q.type, q.site);
}

}  // namespace

SinexHeader read_sinex_header(klib::DriveFile& file) {
  SinexHeader h;
  std::string v;
  auto value = [&](std::string_view key) {
    const int n = klib::getcmd(file, key, v, 1);
    if (n <= 0) return std::string();
    return v.substr(0, std::min(v.size(), header_value));
  };
  if (const std::string a = value("AGENCY"); !a.empty()) h.agency = field(a, 1, 3);
  h.program = value("PROGRAM");
  h.description = value("DESCRIP");
  h.input = value("INPUT");
  // The lines after a "COMMENT" entry, up to a line with a "C" in its
  // first 12 columns (blank lines skipped, at most 100 kept).
  // (The search of mode 2 leaves the file after the entry, or at its end.)
  klib::getcmd(file, "COMMENT", v, 2);
  const auto& lines = file.lines();
  // The lines copied: from `first` up to `last` (not included); none when
  // the file has no COMMENT entry (first is then the end of the file).
  const std::size_t first = file.position();
  std::size_t last = first;
  for (; last < lines.size(); ++last) {
    const std::string l = lines[last].substr(0, std::min(lines[last].size(), header_value));
    if (l.substr(0, std::min<std::size_t>(l.size(), 12)).find('C') != std::string::npos) break;
    if (static_cast<int>(h.comments.size()) >= max_comment_lines) break;
    if (klib::nblen(l) == 0) continue;
    h.comments.emplace_back(klib::trim_right(l));
  }
  // A line of text elsewhere (its COMMENT line lost, or text after the
  // COMMENT lines end) is named: no entry copies it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= first && i < last) continue;
    const std::string_view l = lines[i];
    if (l.empty() || l[0] != ' ' || l.find(':') != std::string_view::npos || klib::count_arg(l) == 0) continue;
    h.notes.push_back(klib::input_warning_text(file.name(), static_cast<long>(i) + 1, klib::visible(klib::trim_right(l)),
                                               "a line of text outside the lines of a COMMENT entry is not copied "
                                               "into the SINEX file"));
  }
  return h;
}

SinexContext sinex_context_now(const std::string& version) {
  SinexContext c;
  c.stamp = klib::sinex_stamp_now();
  c.machine = std::string(10, ' ');
  int len = 0;
  klib::getmac(c.machine, len);
  c.machine.resize(static_cast<std::size_t>(std::max(len, 0)));
  c.version = version;
  return c;
}

std::vector<SinexParam> sinex_params(const ResultTables& t) {
  std::vector<SinexParam> out;
  for (int k = 1; k <= t.n_active; ++k) {
    const int p = param_of(t, k), type = klib::at1(t.params.type, p);
    if (!geocentric(type)) continue;
    const int s = site_of(t, klib::at1(t.params.name, p));
    if (s <= 0) continue;
    out.push_back({k, p, s, type});
  }
  return out;
}

std::vector<std::array<double, 6>> out_par_cst(const ResultTables& t) {
  std::vector<std::array<double, 6>> blocks;
  int first = 0;  // listed parameter that starts the triple being filled
  const int n_listed = static_cast<int>(t.params.sig.size());
  for (int k = 1; k <= t.n_active; ++k) {
    const int p = param_of(t, k), type = klib::at1(t.params.type, p);
    if (type > 12) continue;
    if (type == 1 || type == 7) {
      blocks.push_back({});
      first = p;
    }
    if (!geocentric(type) || blocks.empty()) continue;
    const int c = type > 6 ? type - 6 : type;
    const std::string& name = klib::at1(t.params.name, p);
    const int s = site_of(t, name);
    if (s <= 0) {
      klib::stop(klib::format_free({" unknown parameter: ", name}));
    }
    // Squared apriori sigmas of the triple's three listed parameters, taken
    // as east, north, up variances.
    std::array<double, 3> var{};
    for (int i = 0; i < 3; ++i) {
      const double sg = klib::at1(t.params.sig, std::min(first + i, n_listed));
      var[static_cast<std::size_t>(i)] = sg * sg;
    }
    const bool equal = var[0] == var[1] && var[1] == var[2];
    std::array<double, 9> j{};
    if (!equal) ext_jac(t.sites, s, j, 2);
    auto& b = blocks.back();
    for (int r = 1; r <= c; ++r) {
      double v = 0.0;
      if (equal) {
        v = r == c ? var[0] : 0.0;
      } else {
        for (std::size_t i = 0; i < 3; ++i)
          v += j[3 * static_cast<std::size_t>(r - 1) + i] * var[i] * j[3 * static_cast<std::size_t>(c - 1) + i];
      }
      b[static_cast<std::size_t>(r - 1 + (c - 1) * c / 2)] = v;
    }
  }
  return blocks;
}

void check_sinex_points(const ResultTables& t) {
  std::vector<std::string> names;
  for (int p = 1; p <= static_cast<int>(t.params.type.size()); ++p) {
    const int type = klib::at1(t.params.type, p);
    if (!geocentric(type) && type != 4) continue;
    const int s = site_of(t, klib::at1(t.params.name, p));
    if (s > 0) names.push_back(klib::at1(t.sites.name, s));
  }
  klib::sinex_point_codes(names, "morvel");
}

void write_sinex(const ResultTables& t, std::ostream& os, const SinexHeader& h, const SinexContext& c, int type,
                 double epoch, std::ostream& log) {
  std::vector<SinexParam> params = sinex_params(t);
  {
    // A code's points in the order of their point codes (GPS, GP2, ...), so
    // that a reader naming them by their order gives these names: the sites
    // in the order of their first parameter, a code's sites in letter order
    // in the places its sites hold, each site's parameters together.
    std::vector<int> seq;
    for (const SinexParam& q : params)
      if (std::find(seq.begin(), seq.end(), q.site) == seq.end()) seq.push_back(q.site);
    std::vector<std::string> names;
    for (const int s : seq) names.push_back(klib::at1(t.sites.name, s));
    std::map<int, std::size_t> rank;
    const std::vector<std::size_t> order = klib::sinex_letter_order(names);
    for (std::size_t k = 0; k < order.size(); ++k) rank[seq[order[k]]] = k;
    std::stable_sort(params.begin(), params.end(),
                     [&](const SinexParam& x, const SinexParam& y) { return rank[x.site] < rank[y.site]; });
  }
  const int np = static_cast<int>(params.size());
  const klib::SinexTime st = klib::sinex_time(epoch);
  const Epochs ep = data_epochs(t, epoch);
  int n_local = 0;
  for (int k = 1; k <= t.n_active; ++k) {
    const int ty = type_of(t, k);
    if ((ty >= 4 && ty <= 6) || (ty >= 10 && ty <= 12)) ++n_local;
  }
  if (n_local > 0)
    klib::write_free(log, {" SINEX: east, north, up parameters are not written:", n_local});

  // Header line.
  std::string head = "%=SNX 2.00";
  head += klib::format("(1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5)",
                       {field(h.agency, 1, 3), c.stamp.created.yy, c.stamp.created.doy, c.stamp.created.sod});
  head += klib::format("(1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5)", {agencies[0].code, ep.start.yy, ep.start.doy, ep.start.sod});
  head += klib::format("(1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A2,I5.5,A2)", {ep.end.yy, ep.end.doy, ep.end.sod, "P ", np, " 2"});
  head += type == 34 ? "   V" : (type == 35 ? " X V" : " X  ");
  head += " E O";
  line(os, head);
  rule(os);
  line(os, "* SOLUTION INDEPENDENT EXCHANGE FORMAT (SINEX)");
  line(os, "* - SINEX version 2.00");
  line(os, "* - File created by program " + (h.program.empty() ? std::string("morvel") : h.program));
  const double dof = static_cast<double>(t.n_effective) - t.n_active;
  const double rms = dof >= min_dof ? std::sqrt(t.chi2 / dof) : 999.99;
  line(os, "*   RMS OF UNIT WEIGHT:" + klib::format_result("(f8.4,a10,i9,a14,i8)",
                                                         {rms, "  # OBS:  ", t.n_effective, "  # UNKNOWNS: ", t.n_active},
                                                         klib::output_name(os)));
  rule(os);

  line(os, "+FILE/REFERENCE");
  reference(os, "DESCRIPTION", h.description.empty() ? agencies[1].text : h.description);
  reference(os, "OUTPUT", "");
  reference(os, "CONTACT", c.stamp.user);
  reference(os, "SOFTWARE", "morvel  " + klib::pad(c.version, 16));
  reference(os, "HARDWARE", c.machine);
  reference(os, "INPUT", h.input.empty() ? std::string(default_input) : h.input);
  line(os, "-FILE/REFERENCE");
  rule(os);
  line(os, "+FILE/COMMENT");
  for (const char* l : {"* Short Period EOP  :", "* Solid Earth Tide  :", "* Ocean Tide        :",
                        "* Atmospheric Load  :", "* Atmos. Tide Load  :", "* Hydrographic Load :"})
    line(os, l);
  for (const std::string& l : h.comments) line(os, "* " + l);
  line(os, "-FILE/COMMENT");
  empty_block(os, "INPUT/ACKNOWLEDGMENTS");
  rule(os);
  empty_block(os, "INPUT/HISTORY");
  rule(os);
  line(os, "+INPUT/FILES");
  line(os, "*Own __Creation__ __filename_____________________Description ________________");
  line(os, "-INPUT/FILES");
  rule(os);

  // Site blocks: the listed sites with an x or e coordinate, and every site
  // of SOLUTION/ESTIMATE (a site with velocities only among them).
  std::vector<bool> estimated(static_cast<std::size_t>(std::max(t.n_sites, 0)) + 1, false);
  for (const SinexParam& q : params)
    if (q.site >= 1 && q.site <= t.n_sites) estimated[static_cast<std::size_t>(q.site)] = true;
  std::vector<int> sites;
  for (int s = 1; s <= t.n_sites; ++s)
    if (estimated[static_cast<std::size_t>(s)] || has_coordinate(t, s)) sites.push_back(s);
  {
    std::vector<std::string> names;
    for (const int s : sites) names.push_back(klib::at1(t.sites.name, s));
    std::vector<int> ordered;
    for (const std::size_t k : klib::sinex_letter_order(names)) ordered.push_back(sites[k]);
    sites = std::move(ordered);
  }
  // Point codes: sites sharing their site code are told apart by the point
  // code (klib::sinex_point_codes, whatever the order of the sites); each
  // point is solution 1. SITE/ID carries each site's name at the head of its
  // description, and the note line says so (where every name can be read
  // back from it: no blank inside, none twice), so that the readers name the
  // sites back as they are here.
  std::vector<std::string> written;
  for (const int s : sites) written.push_back(klib::at1(t.sites.name, s));
  const std::map<std::string, std::string> points = klib::sinex_point_codes(written, "morvel");
  auto point_of = [&](int s) { return points.at(klib::at1(t.sites.name, s)); };

  line(os, "+SITE/ID");
  line(os, "*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_");
  if (klib::sinex_note_holds(written)) line(os, klib::sinex_name_note);
  for (const int s : sites) {
    const auto geo = site_geo(t, s);
    double lon = std::fmod(geo[0], klib::two_pi);
    if (lon < 0.0) lon += klib::two_pi;
    int lod = 0, lom = 0, lad = 0, lam = 0;
    double los = 0.0, las = 0.0;
    klib::rtodms_rounded(lon, lod, lom, los, 1, 1);
    klib::rtodms_rounded(geo[1], lad, lam, las, 1, 1);
    klib::write_rec(os, "(1X,A4,1X,A2,1X,A9,1X,A1,1X,A22,2(1X,I3,1X,I2,1X,F4.1),1X,F7.1)",
                    {code_of(t, s), point_of(s), "---------", "P",
                     klib::sinex_site_description(klib::at1(t.sites.name, s), field(site_text(t, s), 1, 12)), lod,
                     lom, los, lad, lam, las, geo[2]});
  }
  line(os, "-SITE/ID");
  line(os, "+SITE/RECEIVER");
  line(os, "*Code PT _Occ T _Data Start_ _Data End___ _receiver type__ _S/N_ ___firmware____");
  for (const int s : sites) {
    const std::string text = site_text(t, s);
    klib::write_rec(os, "(1X,A4,1X,A2,1X,I4,1X,A1,2(1X,I2.2,':',I3.3,':',I5.5),1X,A16,1X,A5,1X,A3,2X,A4)",
                    {code_of(t, s), point_of(s), 1, "P", ep.start.yy, ep.start.doy, ep.start.sod, ep.end.yy, ep.end.doy,
                     ep.end.sod, field(text, 25, 16), field(text, 46, 5), field(text, 67, 3), field(text, 72, 4)});
  }
  line(os, "-SITE/RECEIVER");
  line(os, "+SITE/ANTENNA");
  line(os, "*Code PT _Occ T _Data Start_ __Data End__ __antenna type__ _S/N_");
  for (const int s : sites) {
    const std::string text = site_text(t, s);
    klib::write_rec(os, "(1X,A4,1X,A2,1X,I4,1X,A1,2(1X,I2.2,':',I3.3,':',I5.5),1X,A12,4X,A4,1X,A5)",
                    {code_of(t, s), point_of(s), 1, "P", ep.start.yy, ep.start.doy, ep.start.sod, ep.end.yy, ep.end.doy,
                     ep.end.sod, field(text, 78, 12), "NONE", field(text, 99, 5)});
  }
  line(os, "-SITE/ANTENNA");
  empty_block(os, "SITE/GPS_PHASE_CENTER");
  empty_block(os, "SITE/ECCENTRICITY");
  line(os, "+SOLUTION/EPOCHS");
  line(os, "*CODE PT SOLN T _DATA_START_ __DATA_END__ _MEAN_EPOCH_");
  for (const int s : sites)
    klib::write_rec(os, "(1X,A4,1X,A2,1X,I4,1X,A1,3(1X,I2.2,':',I3.3,':',I5.5))",
                    {code_of(t, s), point_of(s), 1, "P", ep.start.yy, ep.start.doy, ep.start.sod, ep.end.yy, ep.end.doy,
                     ep.end.sod, ep.mean.yy, ep.mean.doy, ep.mean.sod});
  line(os, "-SOLUTION/EPOCHS");
  empty_block(os, "SOLUTION/STATISTICS");
  rule(os);

  // Estimates, apriori values and the two matrices over the written parameters.
  auto row = [&](int number, const SinexParam& q, const char* constraint, double value, double sigma) {
    klib::write_sinex_estimate(os, {number, code_of_type(q.type), code_of(t, q.site), point_of(q.site), "   1", st,
                                    q.type <= 3 ? "m   " : "m/y ", constraint, value, sigma});
  };
  line(os, "+SOLUTION/ESTIMATE");
  line(os, "*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S ___ESTIMATED_VALUE___ _STD_DEV___");
  for (int i = 1; i <= np; ++i) {
    const SinexParam& q = klib::at1(params, i);
    row(i, q, " 2", klib::at1(t.active.x, q.k), std::sqrt(std::max(state_cov(t, q.k, q.k), 0.0)));
  }
  line(os, "-SOLUTION/ESTIMATE");
  line(os, "+SOLUTION/APRIORI");
  line(os, "*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S ___ESTIMATED VALUE___ _STD_DEV___");
  for (int i = 1; i <= np; ++i) row(i, klib::at1(params, i), " 0", apriori_at(t, klib::at1(params, i), epoch), apriori_sigma);
  line(os, "-SOLUTION/APRIORI");
  line(os, "+SOLUTION/MATRIX_ESTIMATE L COVA");
  line(os, "*PARA1 PARA2 ____PARA2+0__________ ____PARA2+1__________ ____PARA2+2__________");
  std::vector<double> values;
  for (int i = 1; i <= np; ++i) {
    values.clear();
    for (int j = 1; j <= i; ++j) values.push_back(state_cov(t, klib::at1(params, i).k, klib::at1(params, j).k));
    klib::write_sinex_matrix_row(os, i, 1, values);
  }
  line(os, "-SOLUTION/MATRIX_ESTIMATE L COVA");

  // Apriori blocks: a written parameter of component c of a triple gets the
  // column c of its block against the written members before it.
  const std::vector<std::array<double, 6>> blocks = out_par_cst(t);
  line(os, "+SOLUTION/MATRIX_APRIORI L COVA");
  int block = 0, first = 0;  // block of the current triple, its first written number
  int triple_site = 0, triple_kind = 0;
  for (int i = 1; i <= np; ++i) {
    const SinexParam& q = klib::at1(params, i);
    const int kind = q.type <= 3 ? 1 : 2;
    const int comp = q.type - (kind == 1 ? 0 : 6);
    if (q.site != triple_site || kind != triple_kind || comp == 1) {
      // A new triple: its block is the one started by its first parameter.
      triple_site = q.site;
      triple_kind = kind;
      first = i;
      block = 0;
      int start = 0;
      for (int k = 1, b = 0; k <= q.k; ++k) {
        const int ty = type_of(t, k);
        if (ty == 1 || ty == 7) {
          ++b;
          start = k;
        }
        if (k == q.k) block = b;
      }
      // A triple without its X element has no block of its own.
      if (start < 1 || site_of(t, klib::at1(t.params.name, param_of(t, start))) != q.site ||
          (type_of(t, start) == 1) != (kind == 1))
        block = 0;
    }
    if (block < 1 || block > static_cast<int>(blocks.size())) continue;
    const auto& b = klib::at1(blocks, block);
    values.clear();
    for (int j = first; j <= i; ++j) {
      const SinexParam& r = klib::at1(params, j);
      const int rc = r.type - (kind == 1 ? 0 : 6);
      const int lo = std::min(rc, comp), hi = std::max(rc, comp);
      values.push_back(b[static_cast<std::size_t>(lo - 1 + (hi - 1) * hi / 2)]);
    }
    klib::write_sinex_matrix_row(os, i, first, values);
  }
  line(os, "-SOLUTION/MATRIX_APRIORI L COVA");
  rule(os);
  line(os, "%ENDSNX");
}

void wrt_sinex(const ResultTables& t, klib::RunFileSet& set, std::ofstream& os, const std::string& sinex_name,
               const std::string& header_name, int mode, int type, double epoch, const SinexContext& c,
               std::ostream& log) {
  klib::write_free(log, {" Writing solution to a SINEX file ..."});
  SinexHeader h;
  if (mode == 2) {
    // A directory would open and read as no line: it is refused first, by
    // its reason, as is a missing file.
    std::string why = klib::input_file_fault(header_name);
    std::optional<klib::DriveFile> hf;
    if (why.empty()) {
      errno = 0;
      hf = klib::DriveFile::open(header_name);
      if (!hf) why = errno != 0 ? std::strerror(errno) : "cannot be opened";
    }
    if (!hf) klib::suicide(header_name, why);
    h = read_sinex_header(*hf);
    for (const std::string& note : h.notes) klib::write_free(log, {note});
  }
  // Each job's file is a whole file of its own: made anew under a temporary
  // name, written and closed, so that the end of the job renames it into
  // place whole (a named pipe receives it as it is written).
  if (const std::string why = set.open(os, klib::output_of("sinex"), sinex_name); !why.empty())
    klib::suicide(sinex_name, why);
  write_sinex(t, os, h, c, type, epoch, log);
  set.close(os);
}

}  // namespace morvel
