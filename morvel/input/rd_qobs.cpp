#include "morvel/input/rd_qobs.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>

#include "lib/drive.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/solutions.hpp"

namespace morvel {

ReaderTables reader_tables(Run& run) {
  Banks& b = run.banks;
  ReaderTables t{b.sites,   run.glbp(gp::sites), b.params,       run.categ,
                      run.categ_s, b.renames,         site_query(run), run.bad_sig,
                      run.scode, run.optnbank(opt::group), run.sltn, run.erp, corrections(run), rot_tables(run)};
  t.datum = run.gtable;
  t.site_text = &b.sites.text;
  return t;
}

void use_listed_file(Run& run, ReaderTables& t, int k) {
  run.optnbank(opt::group) = klib::at1(run.banks.qob.group, k);
  t.group = run.optnbank(opt::group);
  de_bit(n_correction_bits, klib::at1(run.banks.qob.code, k),
         std::span<int>(run.optnbank.w.data() + opt::bit1 - 1, n_correction_bits));
}

QobCall listed_call(const QobList& qob, int k, int pass) {
  const double weight = klib::at1(qob.weight, k);
  QobCall call;
  call.pass = pass;
  call.r_fac = weight > 0.01 ? weight : 1.0;
  call.index = k;
  return call;
}

int satellite_type(int code) {
  if (code < 1 || code == 9 || code == 11) return 0;
  if (code <= 8) return 100 + code;
  if (code == 10) return 109;
  return code + 98;
}

std::span<const std::string> site_names(const ReaderTables& t) {
  return {t.sites.name.data(), static_cast<std::size_t>(std::min<int>(t.n_sites, static_cast<int>(t.sites.name.size())))};
}

int name_length(const std::string& name) { return std::min(klib::nblen(name), 8); }

int find_first(const ReaderTables& t, const std::string& name) {
  const int len = name_length(name);
  if (len <= 0) return 0;
  const auto list = site_names(t);
  return klib::match_name(static_cast<int>(list.size()), len, list, name);
}

void name_case_twin(const ReaderTables& t, std::string_view file, long line, const std::string& name) {
  if (const std::string w = listed_case_twin_text(site_names(t), file, line, name); !w.empty())
    std::cout << w << '\n';
}

int abandon_check(const ReaderTables& t, int s, double dt) {
  int p = t.group;
  chk_qob_sit(t.query, s, dt, 1, p);
  return p;
}

namespace {

// Site of a name by halving the sorted site list; 0 when not listed.
int find_sorted(const ReaderTables& t, const std::string& name) {
  const int len = name_length(name);
  if (len <= 0) return 0;
  const auto list = site_names(t);
  return klib::mb_name(static_cast<int>(list.size()), static_cast<std::size_t>(len), list, name);
}

// The renames of the file's group whose window holds the epoch, in list
// order: a later entry renames the result of an earlier one.
int renamed(const ReaderTables& t, int s, double year) {
  const Renames& r = t.renames;
  const int n = t.categ(cat::renamed);
  for (int k = 0; k < n; ++k) {
    const int from = r.code[static_cast<std::size_t>(3 * k)], to = r.code[static_cast<std::size_t>(3 * k + 1)];
    const int g = r.code[static_cast<std::size_t>(3 * k + 2)];
    const double t1 = r.window[static_cast<std::size_t>(2 * k)], t2 = r.window[static_cast<std::size_t>(2 * k + 1)];
    if (from == s && (g == 0 || g == t.group) && t1 <= year && year <= t2) s = to;
  }
  return s;
}

// Epoch line: the value or the tag decides.
void read_epoch(const ReaderTables& t, klib::QobsReader& qr, bool value_decides, QobRead& out) {
  const klib::QobsEpoch ep = qr.read_epoch(value_decides);
  out.itd = ep.itd;
  out.secd = ep.secd;
  out.epoch = ep.year - t.scode(1);
}

// A unit of the covariance: the consecutive rows of one record or entry.
struct CovUnit {
  int size = 1;       // rows
  bool keep = true;   // its values are kept
  int threshold = 0;  // 0 none, 1 the X, Y, Z thresholds, 4 the east, north, up ones
};

// Reads the covariance rows of the units in order and packs the rows and
// columns of the kept units, each element times scale, s_fac added to the
// diagonal when above 1e-20. A unit's rows are held until its last one is
// read, so that its variances (unscaled) can be tested against its thresholds
// first; a unit failing them is dropped (keep becomes false). head: the
// block's type line, under which rows read ahead of the run are taken.
void read_cov(const ReaderTables& t, klib::QobsReader& qr, const klib::QobsTypeLine& head, int type,
              std::vector<CovUnit>& units, double scale, double s_fac) {
  int rows = 0;
  for (const CovUnit& u : units) rows += u.size;
  // Every row in one packed array: the rows read ahead, the others read into
  // their places as the units come.
  std::vector<double> packed(klib::packed_size(rows));
  const int n_ahead = qr.has_rows_ahead() ? qr.take_rows_ahead(head, rows, packed) : 0;
  const auto row_at = [&](int r) { return packed.data() + klib::packed_size(r - 1); };  // row r from 1
  std::vector<int> kept_at(static_cast<std::size_t>(rows) + 1, 0);  // new position of each value, 0 left out
  std::vector<double>& cov = t.sltn.cov;
  cov.clear();
  int n_kept = 0, row = 0;
  for (CovUnit& u : units) {
    for (int k = 0; k < u.size; ++k) {
      ++row;
      if (row > n_ahead) qr.read_cov_row(type, row, std::span<double>(row_at(row), static_cast<std::size_t>(row)));
    }
    const int first = row - u.size + 1;
    if (u.keep && u.threshold > 0) {
      for (int k = 0; k < u.size && k < 3; ++k) {
        const int r = first + k;
        if (row_at(r)[r - 1] > t.bad_sig.v[static_cast<std::size_t>(u.threshold - 1 + k)]) u.keep = false;
      }
    }
    if (!u.keep) continue;
    klib::check_capacity(n_kept + u.size, sltn_capacity, "sltn", "values of one file");
    const long long n_new = n_kept + u.size;
    klib::check_capacity(n_new * (n_new + 1) / 2, scratch1_capacity, "scratch1", "observation covariance elements");
    for (int k = 0; k < u.size; ++k) klib::at1(kept_at, first + k) = ++n_kept;
    for (int k = 0; k < u.size; ++k) {
      const int r = first + k;
      const double* h = row_at(r);
      for (int c = 1; c <= r; ++c) {
        if (klib::at1(kept_at, c) == 0) continue;
        double v = h[c - 1] * scale;
        if (c == r && s_fac > 1e-20) v += s_fac;
        cov.push_back(v);
      }
    }
  }
  t.sltn.n_cov = static_cast<long long>(cov.size());
}

[[noreturn]] void type_mismatch(const klib::QobsReader& qr, int type) {
  klib::stop(klib::format_free({" data format error in: ", type}) + "\n" +
             klib::input_error_text(qr.file_name(), qr.line_number(), "",
                                    "the type line does not give the quasi-observation type of the qob list"));
}

void check_entries(const klib::QobsReader& qr, long long entries) {
  (void)qr;
  klib::check_capacity(entries, max_file_entries, "site list", "entries of one file");
}

// The Earth-orientation entries of a file: kinds for named entries.
void set_erp(const ReaderTables& t, const std::vector<klib::QobsExtra>& ex, bool named) {
  klib::check_capacity(static_cast<long long>(ex.size()), max_erp_entries, "erp", "Earth-orientation entries of one file");
  t.erp.n_rec = static_cast<int>(ex.size());
  t.erp.kind.fill(0);
  if (named)
    for (std::size_t k = 0; k < ex.size(); ++k) t.erp.kind[k] = klib::extra_kind(ex[k].name);
}

// ------------------------------------------------------------ types 31, 32, 33

void read_coordinates(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out, bool own33) {
  read_epoch(t, qr, own33, out);
  const double year = out.epoch + t.scode(1);
  qr.read_site_block(own33);
  const klib::QobsTypeLine head = qr.read_type_line(own33);
  const int c = head.c, ne = head.e, ns = own33 ? head.nsat : 0;
  check_entries(qr, static_cast<long long>(c) + ns + ne);
  klib::check_capacity(ns, max_file_satellites, "satellite list", "satellite entries of one file");
  const bool spherical = head.type == 31;
  const int threshold = head.type == 33 ? 1 : spherical ? 4 : 0;

  std::vector<int> site(static_cast<std::size_t>(c), 0);
  std::vector<std::array<double, 3>> val(static_cast<std::size_t>(c));
  std::vector<klib::Jac3> jac(spherical ? static_cast<std::size_t>(c) : 0);
  // Passes 2 and 3: the pole of the epoch, the side files and the mean pole.
  Corrections& cr = t.corr;
  const bool filter = call.pass != 1;
  if (filter) pmu_at_epoch(cr.pole, out.itd, out.secd);
  ReaderFiles side(cr, filter, filter && cr.bit(8));
  SiteCorrections what;
  what.antenna_up = true;
  what.pole_mode = pole_tide_mode(cr);
  if (filter && what.pole_mode > 0) {
    std::array<double, 3> unused{};
    mean_pole_corr(cr.pole, 0, out.itd, out.secd, unused, 1.0, 1);
  }
  for (int i = 0; i < c; ++i) {
    const klib::QobsEntry en = qr.read_entry(33);
    // An entry line without its site name is left out; the first pass says so.
    if (call.pass == 1 && klib::qobs_entry_unnamed(en, 33)) klib::qobs_entry_left_out(std::cout, qr.file_name(), en, 33);
    int s = own33 ? find_sorted(t, en.name1) : find_first(t, en.name1);
    if (s == 0 && call.pass == 1) name_case_twin(t, qr.file_name(), en.line, en.name1);
    if (s > 0 && own33 && t.categ(cat::renamed) > 0) s = renamed(t, s, year);
    if (s > 0) s = abandon_check(t, s, out.epoch);
    site[static_cast<std::size_t>(i)] = s;
    if (call.pass == 1 || s <= 0) continue;
    auto& x = val[static_cast<std::size_t>(i)];
    if (spherical) {
      klib::sph_to_xyz(en.v[0], en.v[1], en.v[2], x, jac[static_cast<std::size_t>(i)]);
    } else {
      x = {en.v[0], en.v[1], en.v[2]};
    }
    correct_site(cr, side, s, x.data(), year, out.itd, out.secd, call.span_t, what);
  }

  // Satellite entries: matched with the listed satellite parameters of the
  // entry's type whose name holds its satellite id.
  std::vector<int> sat_ok(static_cast<std::size_t>(ns), 0);
  std::vector<double> sat_val(static_cast<std::size_t>(ns), 0.0);
  out.sat_params.clear();
  for (int k = 0; k < ns; ++k) {
    const klib::QobsExtra ex = qr.read_extra(33);
    const std::string name = klib::pad(ex.name, 8);
    int code = 0;
    const std::string digits = name.substr(6, 2);
    const bool numeric = klib::read_free(digits, {klib::In(code)}).ok();
    const int type = numeric ? satellite_type(code) : 0;
    if (type == 0) continue;
    const std::string id = name.substr(4, 2);
    const int first = t.categ_s(cat::satellite), count = t.categ(cat::satellite);
    for (int p = first; count > 0 && p < first + count; ++p) {
      if (klib::at1(t.params.type, p) != type) continue;
      if (klib::mchkey(klib::at1(t.params.name, p), id, 16, 2) < 0) continue;
      out.sat_params.push_back(p);
      sat_ok[static_cast<std::size_t>(k)] = 1;
      sat_val[static_cast<std::size_t>(k)] = ex.value;
      break;
    }
  }

  if (call.pass == 1) {
    out.n = c;
    out.nsat = ns;
    out.sites = site;
    out.sites.insert(out.sites.end(), sat_ok.begin(), sat_ok.end());
    return;
  }

  std::vector<klib::QobsExtra> erp;
  for (int k = 0; k < ne; ++k) erp.push_back(qr.read_extra(33));
  set_erp(t, erp, true);

  std::vector<CovUnit> units;
  for (int i = 0; i < c; ++i) units.push_back({3, site[static_cast<std::size_t>(i)] > 0, threshold});
  for (int k = 0; k < ns; ++k) units.push_back({1, sat_ok[static_cast<std::size_t>(k)] > 0, 0});
  for (int k = 0; k < ne; ++k) units.push_back({1, true, 0});
  read_cov(t, qr, head, 33, units, call.r_fac * call.r_fac, call.s_fac);

  // Values, site list and (spherical records) the covariance in X, Y, Z.
  std::vector<double>& obs = t.sltn.obs;
  obs.clear();
  out.sites.clear();
  std::vector<klib::Jac3> kept_jac;
  for (int i = 0; i < c; ++i) {
    if (!units[static_cast<std::size_t>(i)].keep) continue;
    const auto& x = val[static_cast<std::size_t>(i)];
    obs.insert(obs.end(), x.begin(), x.end());
    out.sites.push_back(site[static_cast<std::size_t>(i)]);
    if (spherical) kept_jac.push_back(jac[static_cast<std::size_t>(i)]);
  }
  out.n = static_cast<int>(out.sites.size());
  for (int k = 0; k < ns; ++k) {
    if (!sat_ok[static_cast<std::size_t>(k)]) continue;
    obs.push_back(sat_val[static_cast<std::size_t>(k)]);
    out.sites.push_back(1);
  }
  out.nsat = static_cast<int>(out.sat_params.size());
  for (const auto& e : erp) {
    obs.push_back(e.value);
    out.sites.push_back(1);
  }
  if (spherical) {
    const std::vector<char> all(kept_jac.size(), 1);
    klib::sph_cov_to_xyz(t.sltn.cov, kept_jac, all, out.nsat + ne);
  }
}

// ------------------------------------------------------------ types 34 to 37

struct PairHead {
  int c = 0, ne = 0;
  klib::QobsTypeLine line;
};

PairHead read_pair_head(ReaderTables& t, klib::QobsReader& qr, int own, QobRead& out) {
  read_epoch(t, qr, true, out);
  qr.read_site_block();
  const klib::QobsTypeLine head = qr.read_type_line();
  if (head.type != own) type_mismatch(qr, head.type);
  check_entries(qr, static_cast<long long>(head.c) * klib::qobs_names_per_entry(own) + head.e);
  return {head.c, klib::qobs_extra_count(own, head.e), head};
}

// Site of an entry's name word of types 34 to 37: 0 without the word; an
// unknown name stops the run.
int entry_site(const ReaderTables& t, const klib::QobsReader& qr, const klib::QobsEntry& en, const std::string& name,
               int type, int pass) {
  if (name.empty()) return 0;
  const int s = find_first(t, name);
  if (s <= 0) klib::qobs_unknown_site(qr.file_name(), en.line, name, type == 35, t.n_sites, name_length(name), s, pass);
  return s;
}

// Reads the records, Earth-orientation entries and covariance of types 34
// to 37 and leaves the kept values, the compacted site list and the packed
// covariance.
void read_pairs(ReaderTables& t, klib::QobsReader& qr, int type, const QobCall& call, QobRead& out) {
  const PairHead h = read_pair_head(t, qr, type, out);
  // Passes 2 and 3: the pole of the epoch, as for type 33 (type 35's pole
  // tide with correction bit 32 takes it).
  if (call.pass != 1) pmu_at_epoch(t.corr.pole, out.itd, out.secd);
  const int nv = klib::qobs_values_per_entry(type), np = klib::qobs_names_per_entry(type);
  t.sltn.obs.clear();
  t.sltn.cov.clear();
  t.sltn.n_cov = 0;
  std::vector<int> site(static_cast<std::size_t>(h.c * np), 0);
  std::vector<klib::QobsEntry> rec;
  rec.reserve(static_cast<std::size_t>(h.c));
  for (int i = 0; i < h.c; ++i) {
    rec.push_back(qr.read_entry(type));
    const klib::QobsEntry& en = rec.back();
    if (call.pass == 1 && klib::qobs_entry_unnamed(en, type)) klib::qobs_entry_left_out(std::cout, qr.file_name(), en, type);
    site[static_cast<std::size_t>(i * np)] = entry_site(t, qr, en, en.name1, type, call.pass);
    if (np == 2) site[static_cast<std::size_t>(i * np + 1)] = entry_site(t, qr, en, en.name2, type, call.pass);
  }
  // Every site passes its acceptance here: a record is dropped only when a
  // name word is missing.
  auto kept = [&](int i) {
    for (int p = 0; p < np; ++p)
      if (site[static_cast<std::size_t>(i * np + p)] <= 0) return false;
    return true;
  };
  const bool pass1_returns = call.pass == 1 && (type == 35 || type == 37);
  if (pass1_returns) {
    out.n = h.c;
    out.sites = site;
    return;
  }
  std::vector<klib::QobsExtra> erp;
  if (call.pass != 1)
    for (int k = 0; k < h.ne; ++k) erp.push_back(qr.read_extra(type));
  set_erp(t, erp, false);
  std::vector<CovUnit> units;
  for (int i = 0; i < h.c; ++i) units.push_back({nv, kept(i), 0});
  for (std::size_t k = 0; k < erp.size(); ++k) units.push_back({1, true, 0});
  const bool scaled = type == 35;
  out.r_fac = scaled ? call.r_fac : 1.0;
  read_cov(t, qr, h.line, type, units, scaled ? call.r_fac * call.r_fac : 1.0, scaled ? call.s_fac : 0.0);
  if (call.pass == 1) {
    out.n = h.c;
    out.sites = site;
    return;
  }
  out.sites.clear();
  // Types 35 and 37: the offsets and loads (type 35 also the pole tide) of
  // the positions; type 37 takes the second site's with the opposite sign.
  Corrections& cr = t.corr;
  const bool corrected = type == 35 || type == 37;
  ReaderFiles side(cr, corrected, false);
  SiteCorrections what;
  what.pole_mode = type == 35 ? pole_tide_mode(cr) : 0;
  if (what.pole_mode > 0) {
    std::array<double, 3> unused{};
    mean_pole_corr(cr.pole, 0, out.itd, out.secd, unused, 1.0, 1);
  }
  const double year = out.epoch + t.scode(1);
  for (int i = 0; i < h.c; ++i) {
    if (!units[static_cast<std::size_t>(i)].keep) continue;
    auto v = rec[static_cast<std::size_t>(i)].v;
    if (corrected) {
      correct_site(cr, side, site[static_cast<std::size_t>(i * np)], v.data(), year, out.itd, out.secd, call.span_t,
                   what);
      if (type == 37) {
        SiteCorrections second = what;
        second.sign = -1.0;
        correct_site(cr, side, site[static_cast<std::size_t>(i * np + 1)], v.data(), year, out.itd, out.secd,
                     call.span_t, second);
      }
    }
    t.sltn.obs.insert(t.sltn.obs.end(), v.begin(), v.begin() + nv);
    for (int p = 0; p < np; ++p) out.sites.push_back(site[static_cast<std::size_t>(i * np + p)]);
  }
  out.n = static_cast<int>(out.sites.size()) / np;
  for (const auto& e : erp) {
    t.sltn.obs.push_back(e.value);
    out.sites.push_back(1);
  }
}

}  // namespace

void rd_qob3133(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) {
  read_coordinates(t, qr, call, out, true);
}

void rd_qob3132(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) {
  read_coordinates(t, qr, call, out, false);
}

void rd_qob34(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) { read_pairs(t, qr, 34, call, out); }
void rd_qob35(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) { read_pairs(t, qr, 35, call, out); }
void rd_qob36(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) { read_pairs(t, qr, 36, call, out); }
void rd_qob37(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) { read_pairs(t, qr, 37, call, out); }

void rd_qobs(ReaderTables& t, klib::QobsReader& qr, int type, const QobCall& call, QobRead& out) {
  out = QobRead{};
  out.r_fac = call.r_fac;
  t.erp.n_rec = 0;
  t.erp.kind.fill(0);
  switch (type) {
    case 31: case 32: rd_qob3132(t, qr, call, out); return;
    case 33: rd_qob3133(t, qr, call, out); return;
    case 34: rd_qob34(t, qr, call, out); return;
    case 35: rd_qob35(t, qr, call, out); return;
    case 36: rd_qob36(t, qr, call, out); return;
    case 37: rd_qob37(t, qr, call, out); return;
    case 23: rd_qob23(t, qr, call, out); return;
    case 41: rd_qob41(t, qr, call, out); return;
    case 43: rd_qob43(t, qr, call, out); return;
    case 45: rd_qob45(t, qr, call, out); return;
    case 48: rd_qob48(t, qr.file_name(), call, out); return;
    case 49: rd_qob49(t, qr, call, out); return;
    default:
      klib::write_free(std::cout, {" warning: no reader of quasi-observation type", type, ", file skipped: ",
                                   qr.file_name()});
      return;
  }
}

}  // namespace morvel
