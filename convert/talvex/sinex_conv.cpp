#include "convert/talvex/sinex_conv.hpp"

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/talvex/decon.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/sinex.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

// Most lines a block may hold.
constexpr long site_id_lines = 10000;
constexpr long estimate_lines = 60000;
constexpr long matrix_lines = 2000000;

constexpr const char* eop_names[3] = {"X-Pole__", "Y-Pole__", "UT1_____"};
constexpr double ut_factor = 15.0;

struct SiteEntry {
  std::string name;  // code + "_GPS", or "_GP<n>" for the n-th occurrence of a code
  int dup = 1;       // occurrences of the code in SITE/ID (first entry of a code)
  int occ = 0;       // STAX lines of the code met so far (first entry of a code)
  int current = 0;   // output site the code's lines go to now (first entry)
  std::vector<int> sites;  // output sites of the code in order (first entry)
};

struct OutSite {
  int entry = 0;  // SITE/ID entry (from 1)
  std::array<double, 6> v{};
  std::array<int, 6> p{};  // SINEX parameter of each component; 0 none
  double epoch = 0.0;
};

struct Eop {
  bool used = false;
  int p = 0;  // SINEX parameter of the latest line
  double value = 0.0, sigma = 0.0, apr = 0.0, apr_var = 0.0;
  int index = 0;  // effective index
};

[[noreturn]] void read_fault(const klib::SinexFile& f, std::size_t i, const klib::ReadResult& r) {
  klib::stop("TALVEX(SINEX): open file error: " + f.line(i) + "\n" +
             klib::input_error_text(f.name(), static_cast<long>(i) + 1, r.field, r.reason));
}

// Block from its "+name" line (searched from `from`) to its "-name" line;
// returns the index of the opening line, -1 when the file has none; `end`
// receives the index of the closing line. A block that does not close within
// max_lines lines stops the run.
long block(const klib::SinexFile& f, std::size_t from, std::string_view name, long max_lines, std::size_t& end) {
  std::string open_line(1, '+'), close_line(1, '-');
  open_line += name;
  close_line += name;
  const long start = f.find(from, open_line, static_cast<long>(f.size()));
  if (start < 0) return -1;
  const long close = f.find(static_cast<std::size_t>(start) + 1, close_line, max_lines);
  if (close < 0) {
    const bool at_eof = static_cast<long>(f.size()) - start - 1 <= max_lines;
    std::string msg = " SINEX block ";
    msg += name;
    msg += " of " + f.name() + " (line " + std::to_string(start + 1) + ") ";
    msg += at_eof ? std::string("has no closing line") : "holds more than " + std::to_string(max_lines) + " lines";
    klib::stop(msg);
  }
  end = static_cast<std::size_t>(close);
  return start;
}

int component(std::string_view type) {
  static constexpr std::string_view codes[6] = {"STAX", "STAY", "STAZ", "VELX", "VELY", "VELZ"};
  for (int c = 0; c < 6; ++c)
    if (type == codes[c]) return c + 1;
  return 0;
}

// Earth-orientation slot of a parameter type: 1 X pole, 2 Y pole, 3 UT; -1
// for the rates (not used); 0 for other types.
int eop_slot(std::string_view type) {
  if (type == "XPOR" || type == "YPOR" || type.starts_with("LOD")) return -1;
  if (type == "XPO ") return 1;
  if (type == "YPO ") return 2;
  if (type.starts_with("UT ")) return 3;
  return 0;
}

double clamp_resolution(double post, double apr) {
  double r = apr > 1.0e-8 ? 1.0 - post / apr : 1.0;
  if (r > 1.0) r = 1.0;
  if (r <= 0.0) r = 0.001;
  return r;
}

}  // namespace

int rd_sinex_dat(Run& run, std::ostream& out, std::ostream& log) {
  const std::string& opt = run.fmtlib.in_opt;
  int type = 33;
  if (opt.starts_with("uvw") || opt.starts_with("UVW")) type = 34;
  if (opt.starts_with("xyzuvw") || opt.starts_with("XYZUVW")) type = 35;
  const bool shift = run.io_opt(IoOpt::shift) == 1 && type == 33;
  const int ps = type == 33 ? 3 : 6;  // parameters kept per site

  klib::SinexFile f;
  if (!f.load(run.filelib.input)) {
    klib::write_free(log, {"TALVEX(SINEX): open file error: ", run.filelib.input});
    klib::stop("");
  }
  double version = 0.0;
  if (f.size() == 0 || !klib::sinex_header_version(f.line(0), version))
    klib::stop("TALVEX(SINEX): open file error: " + (f.size() ? f.line(0) : std::string()) + "\n" +
               klib::input_error_text(f.name(), 1, f.size() ? f.line(0) : "", "no SINEX version in columns 7-10"));

  // SITE/ID.
  std::vector<SiteEntry> entries;
  std::vector<std::string> entry_names;
  std::size_t end = 0;
  const long sid = block(f, 0, "SITE/ID", site_id_lines, end);
  if (sid >= 0) {
    for (std::size_t i = static_cast<std::size_t>(sid) + 1; i < end; ++i) {
      if (!klib::sinex_data_line(f.line(i))) continue;
      klib::check_capacity(static_cast<long long>(entries.size()) + 1, max_sinex_sites, "SINEX site list",
                           "site codes");
      SiteEntry e;
      e.name = klib::pad(f.line(i).substr(1), 4) + "_GPS";
      entries.push_back(e);
    }
  }
  if (entries.empty()) klib::stop(" The SINEX file missed site name section!");
  const std::size_t site_id_end = end;
  int ndup = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (entries[j].name.compare(0, 4, entries[i].name, 0, 4) == 0) {
        ++entries[j].dup;
        entries[i].name.replace(7, 1, klib::format("(i1)", {entries[j].dup}));
        ++ndup;
        break;
      }
    }
  }
  for (const auto& e : entries) entry_names.push_back(e.name);
  if (ndup > 0) {
    klib::write_free(log, {" There are", ndup, " duplicated site names! Check the qob file"});
    klib::write_free(log, {" to see the name change."});
  }
  const int nentries = static_cast<int>(entries.size());

  // SOLUTION/ESTIMATE.
  std::vector<OutSite> sites;
  std::array<Eop, 3> eop{};
  int npmu = 0;
  int nparam = 0;  // data lines of the block
  std::size_t est_end = site_id_end;
  const long est = block(f, site_id_end, "SOLUTION/ESTIMATE", estimate_lines, end);
  if (est >= 0) {
    est_end = end;
    for (std::size_t i = static_cast<std::size_t>(est) + 1; i < end; ++i) {
      if (!klib::sinex_data_line(f.line(i))) continue;
      klib::check_capacity(nparam + 1, max_sinex_params, "SINEX parameter map", "SOLUTION/ESTIMATE lines");
      const int p = ++nparam;
      klib::SinexEstimate e;
      const klib::ReadResult r = klib::read_sinex_estimate(f.line(i), version, e);
      if (!r) read_fault(f, i, r);
      const int slot = eop_slot(e.type);
      if (slot < 0) continue;
      if (slot > 0) {
        Eop& q = eop[static_cast<std::size_t>(slot - 1)];
        const double fac = slot == 3 ? ut_factor : 1.0;
        if (!q.used) ++npmu;
        q.used = true;
        q.p = p;
        q.value = e.value * fac;
        q.sigma = e.sigma * fac;
        continue;
      }
      const int en = klib::match_name(nentries, 4, entry_names, e.code);
      if (en == 0) continue;
      if (klib::match_name(static_cast<int>(run.sitopt.drop.size()), 4, run.sitopt.drop, e.code) != 0) continue;
      const int c = component(e.type);
      if (c == 0 || c > ps) continue;
      SiteEntry& first = klib::at1(entries, en);
      if (c == 1) {
        klib::check_capacity(static_cast<long long>(sites.size()) + 1, max_obs_sites, "output sites", "sites");
        OutSite s;
        s.entry = en;
        if (first.dup > 1) {
          ++first.occ;
          if (first.occ >= 2) {
            const std::string want = first.name.substr(0, 4) + "_GP" + klib::format("(i1)", {first.occ});
            const int alt = klib::match_name(nentries, 8, entry_names, want);
            if (alt != 0) s.entry = alt;
          }
        }
        sites.push_back(s);
        first.current = static_cast<int>(sites.size());
        first.sites.push_back(first.current);
      }
      if (first.current == 0)
        klib::stop(" SINEX file " + f.name() + " line " + std::to_string(i + 1) + ": the " + e.type +
                   " estimate of site " + e.code + " comes before its STAX estimate");
      OutSite& s = klib::at1(sites, first.current);
      s.v[static_cast<std::size_t>(c - 1)] = e.value;
      s.p[static_cast<std::size_t>(c - 1)] = p;
      const int year = klib::sinex_full_year(e.yy);
      s.epoch = klib::sinex_decimal_year(year, e.doy, e.sod);
    }
  }
  const int nsites = static_cast<int>(sites.size());

  // Effective indices: the sites' parameters in site order, then the
  // Earth-orientation terms by slot.
  std::vector<int> map(static_cast<std::size_t>(nparam) + 1, 0);
  for (int s = 1; s <= nsites; ++s) {
    const OutSite& o = klib::at1(sites, s);
    for (int c = 1; c <= ps; ++c) {
      const int p = o.p[static_cast<std::size_t>(c - 1)];
      if (p == 0) {
        static constexpr const char* codes[6] = {"STAX", "STAY", "STAZ", "VELX", "VELY", "VELZ"};
        klib::stop(" SINEX file " + f.name() + ": site " + klib::at1(entries, o.entry).name + " has no " +
                   codes[c - 1] + " estimate");
      }
      map[static_cast<std::size_t>(p)] = ps * (s - 1) + c;
    }
  }
  int neff = ps * nsites;
  for (auto& q : eop) {
    if (!q.used) continue;
    q.index = ++neff;
    map[static_cast<std::size_t>(q.p)] = q.index;
  }
  klib::check_capacity(neff, max_params, "output covariance", "parameters");

  // SOLUTION/APRIORI.
  Solution sol;
  sol.per_site = ps;
  sol.aprs.s.assign(static_cast<std::size_t>(nsites), AprSite{});
  {
    for (auto& e : entries) e.occ = 0, e.current = 0;
    const long apr = block(f, est_end, "SOLUTION/APRIORI", estimate_lines, end);
    if (apr >= 0) {
      for (std::size_t i = static_cast<std::size_t>(apr) + 1; i < end; ++i) {
        if (!klib::sinex_data_line(f.line(i))) continue;
        klib::SinexEstimate e;
        const klib::ReadResult r = klib::read_sinex_estimate(f.line(i), version, e);
        if (!r) read_fault(f, i, r);
        const int slot = eop_slot(e.type);
        if (slot < 0) continue;
        if (slot > 0) {
          eop[static_cast<std::size_t>(slot - 1)].apr = e.value * (slot == 3 ? ut_factor : 1.0);
          continue;
        }
        const int en = klib::match_name(nentries, 4, entry_names, e.code);
        if (en == 0) continue;
        if (klib::match_name(static_cast<int>(run.sitopt.drop.size()), 4, run.sitopt.drop, e.code) != 0) continue;
        const int c = component(e.type);
        if (c == 0 || c > ps) continue;
        SiteEntry& first = klib::at1(entries, en);
        if (first.sites.empty()) continue;
        // The n-th STAX line of a code belongs to its n-th output site.
        if (c == 1) {
          ++first.occ;
          const int k = std::min<int>(first.occ, static_cast<int>(first.sites.size()));
          first.current = klib::at1(first.sites, k);
        }
        const int s = first.current != 0 ? first.current : first.sites.front();
        AprSite& a = klib::at1(sol.aprs.s, s);
        const int j = (c - 1) % 3 + 1;
        if (c <= 3) {
          a.pos[static_cast<std::size_t>(j - 1)] = e.value;
          a.pos_cov[klib::packed_index(j, j)] = e.sigma * e.sigma;
          a.found = true;
        } else {
          a.vel[static_cast<std::size_t>(j - 1)] = e.value;
          a.vel_cov[klib::packed_index(j, j)] = e.sigma * e.sigma;
        }
      }
    }
  }
  if (nsites == 0) klib::stop(" No enough effective site!");

  // UT factor of an effective index.
  auto factor = [&](int p) { return (eop[2].used && p == eop[2].p) ? ut_factor : 1.0; };

  // Reads the matrix block that begins at `start` and hands each mapped
  // element (R, C, value) to put.
  auto read_matrix = [&](long start, std::size_t close, auto&& put) {
    const std::string& head = f.line(static_cast<std::size_t>(start));
    const bool upper = klib::sinex_triangle(head) == 'U';
    const std::string kind = klib::sinex_matrix_kind(head);
    if (kind == "CORR" || kind == "INFO")
      klib::stop(" SINEX file " + f.name() + " line " + std::to_string(start + 1) + ": a matrix of type " + kind +
                 " is not a covariance matrix");
    for (std::size_t i = static_cast<std::size_t>(start) + 1; i < close; ++i) {
      if (!klib::sinex_data_line(f.line(i))) continue;
      klib::SinexMatrixLine m;
      const klib::ReadResult r = klib::read_sinex_matrix_line(f.line(i), version, m);
      if (!r) read_fault(f, i, r);
      if (m.row < 1 || m.row > nparam || m.col < 1 || m.col > nparam)
        klib::stop(" SINEX file " + f.name() + " line " + std::to_string(i + 1) + ": index beyond the " +
                   std::to_string(nparam) + " estimates: " + std::to_string(m.row) + " " + std::to_string(m.col));
      const bool wrong = upper ? m.col < m.row : m.col > m.row;
      const int nv = std::min(3, upper ? nparam - m.col + 1 : m.row - m.col + 1);
      const int rr = map[static_cast<std::size_t>(m.row)];
      if (wrong) {
        klib::stop(klib::format_free({" wrong cov index of row and column:", rr, map[static_cast<std::size_t>(m.col)],
                                      m.row, m.col}));
      }
      if (rr == 0) continue;
      for (int j = 0; j < nv; ++j) {
        const int col = m.col + j;
        const int cc = map[static_cast<std::size_t>(col)];
        if (cc == 0) continue;
        put(rr, cc, m.v[static_cast<std::size_t>(j)] * factor(m.row) * factor(col));
      }
    }
  };

  // SOLUTION/MATRIX_ESTIMATE.
  sol.scov.d = neff;
  sol.scov.c.assign(klib::packed_size(neff), 0.0);
  {
    const long mst = block(f, 0, "SOLUTION/MATRIX_EST", matrix_lines, end);
    if (mst < 0) klib::stop(" SINEX file " + f.name() + " has no SOLUTION/MATRIX_ESTIMATE block");
    read_matrix(mst, end, [&](int r, int c, double v) { sol.scov.c[klib::packed_index_sym(r, c)] = v; });
  }
  // SOLUTION/MATRIX_APRIORI: each element into the position block of its
  // site, or the variance of an Earth-orientation term.
  {
    const long map_start = block(f, 0, "SOLUTION/MATRIX_APRIORI", matrix_lines, end);
    if (map_start >= 0) {
      read_matrix(map_start, end, [&](int r, int c, double v) {
        if (r <= ps * nsites && c <= ps * nsites) {
          const int sr = (r - 1) / ps + 1, sc = (c - 1) / ps + 1;
          const int jr = (r - 1) % ps + 1, jc = (c - 1) % ps + 1;
          if (sr == sc && jr <= 3 && jc <= 3) klib::at1(sol.aprs.s, sr).pos_cov[klib::packed_index_sym(jr, jc)] = v;
        } else if (r == c) {
          for (auto& q : eop)
            if (q.used && q.index == r) q.apr_var = v;
        }
      });
    }
  }

  // The solution tables.
  klib::check_capacity(nsites, max_sitn, "sitn", "site names");
  run.sitn.names.clear();
  sol.obsn.v.resize(static_cast<std::size_t>(nsites));
  for (int s = 1; s <= nsites; ++s) {
    run.sitn.names.push_back(klib::at1(entries, klib::at1(sites, s).entry).name);
    klib::at1(sol.obsn.v, s) = klib::at1(sites, s).v;
  }
  for (const auto& q : eop)
    if (q.used) sol.erp.v.push_back(q.value);

  // Deconstraining.
  if (!run.decon.entries.empty()) {
    if (decon_all(run.decon)) {
      deco_glb(sol, nsites, npmu, run.decon, log);
    } else {
      for (const DeconEntry& e : run.decon.entries) {
        for (int s = 1; s <= nsites; ++s) {
          if (klib::pad(klib::at1(run.sitn.names, s), 8) != klib::pad(e.name, 8)) continue;
          auto& pc = klib::at1(sol.aprs.s, s).pos_cov;
          for (int j = 1; j <= 3; ++j) pc[klib::packed_index(j, j)] = e.sn2[static_cast<std::size_t>(j - 1)];
        }
      }
      deconst(sol, run.sitn.names, nsites, npmu, 2, run.decon, log);
    }
  }

  // Renaming.
  if (run.sitopt.rename_count > 0) {
    std::vector<std::string> olds;
    for (const auto& r : run.sitopt.renames) olds.push_back(r.old_name);
    for (int s = 1; s <= nsites; ++s) {
      std::string& name = klib::at1(run.sitn.names, s);
      const int k = klib::match_name(static_cast<int>(olds.size()), klib::nblen(name), olds, name);
      if (k == 0) continue;
      const Rename& r = klib::at1(run.sitopt.renames, k);
      name = r.new_name;
      auto& v = klib::at1(sol.obsn.v, s);
      v[0] += r.dx;
      v[1] += r.dy;
      v[2] += r.dz;
    }
  }

  // Resolution.
  const auto& cov = sol.scov.c;
  auto post = [&](int i) { return cov[klib::packed_index(i, i)]; };
  std::vector<double> res(static_cast<std::size_t>(nsites), 0.0);
  for (int s = 1; s <= nsites; ++s) {
    const auto& pc = klib::at1(sol.aprs.s, s).pos_cov;
    for (int j = 1; j <= 3; ++j)
      klib::at1(res, s) += clamp_resolution(post(ps * (s - 1) + j), pc[klib::packed_index(j, j)]);
  }

  // The quasi-observation file.
  const int out_type = shift ? 37 : type;
  const bool with_eop = out_type == 33 || out_type == 35;
  const int m = with_eop ? npmu : 0;
  if (out_type == 34) klib::check_capacity(nsites, max_wide_row_sites, "type-34 covariance row", "sites");
  std::ostringstream os;
  klib::write_qobs_epoch_year(os, klib::at1(sites, 1).epoch);
  klib::write_qobs_site_count(os, nsites, m, 0);
  const klib::Layout site_line("(A8,1X,F6.3,1X,3(1P,D16.7))");
  for (int s = 1; s <= nsites; ++s) {
    const auto& pc = klib::at1(sol.aprs.s, s).pos_cov;
    const std::string name = klib::pad(klib::at1(run.sitn.names, s), 8);
    const klib::Item items[] = {name, klib::at1(res, s), pc[0], pc[2], pc[5]};
    klib::write_rec(os, site_line, items);
  }
  if (with_eop) {
    for (int k = 0; k < 3; ++k) {
      const Eop& q = eop[static_cast<std::size_t>(k)];
      if (!q.used) continue;
      const klib::Item items[] = {eop_names[k], clamp_resolution(post(q.index), q.apr_var), std::sqrt(q.apr_var)};
      klib::write_rec(os, site_line, items);
    }
  }
  const int records = out_type == 37 ? nsites - 1 : nsites;
  klib::write_qobs_obs_type(os, out_type, records, m, 0, klib::QobsTypeLabel::spaced);
  for (int s = 1; s <= nsites; ++s) {
    const auto& v = klib::at1(sol.obsn.v, s);
    const std::string name = klib::pad(klib::at1(run.sitn.names, s), 8);
    switch (out_type) {
      case 33:
        klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[0], v[1], v[2], name});
        break;
      case 34:
        klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[3], v[4], v[5], name});
        break;
      case 35:
        klib::write_rec(os, "(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)", {v[0], v[1], v[2], v[3], v[4], v[5], name});
        break;
      case 37: {
        if (s == 1) break;
        const auto& v1 = sol.obsn.v.front();
        const std::string first = klib::pad(run.sitn.names.front(), 8);
        klib::write_rec(os, "(3(1X,F17.8,1X),1X,A8,1X,A8)", {v[0] - v1[0], v[1] - v1[1], v[2] - v1[2], name, first});
        break;
      }
    }
  }
  if (with_eop) {
    for (int k = 0; k < 3; ++k) {
      const Eop& q = eop[static_cast<std::size_t>(k)];
      if (!q.used) continue;
      klib::write_rec(os, "(1X,F17.7,39X,A8)", {klib::at1(sol.erp.v, q.index - ps * nsites), eop_names[k]});
    }
  }
  if (out_type == 33 || out_type == 35) {
    klib::write_qobs_cov(os, out_type, neff, cov);
  } else {
    // Type 34: the velocities of every site; type 37: the positions as
    // differences from the first site.
    const int n = 3 * (out_type == 37 ? nsites - 1 : nsites);
    std::vector<double> sub(klib::packed_size(n), 0.0);
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= i; ++j) {
        double v = 0.0;
        if (out_type == 34) {
          const int pi = 6 * ((i - 1) / 3) + 3 + (i - 1) % 3 + 1;
          const int pj = 6 * ((j - 1) / 3) + 3 + (j - 1) % 3 + 1;
          v = cov[klib::packed_index_sym(pi, pj)];
        } else {
          const int pi = i + 3, pj = j + 3;
          const int fi = (pi - 1) % 3 + 1, fj = (pj - 1) % 3 + 1;
          v = cov[klib::packed_index_sym(pi, pj)] - cov[klib::packed_index_sym(pi, fj)] -
              cov[klib::packed_index_sym(fi, pj)] + cov[klib::packed_index_sym(fi, fj)];
        }
        sub[klib::packed_index(j, i)] = v;
      }
    }
    klib::write_qobs_cov(os, out_type, n, sub);
  }
  out << os.str();
  out.flush();
  return out_type;
}

}  // namespace talvex
