// brisken's inputs: the input-list sites and their apriori values, the
// pre-scan and parameter index, and the filter over the velocity blocks.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

#include "lib/constants.hpp"
#include "lib/index.hpp"
#include "lib/kalman.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/netfile.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"
#include "velcov/brisken/brisken.hpp"

namespace brisken {

namespace {


// The input list opened for one pass: its site block is read (or skipped)
// and the sub-file count taken.
struct ListPass {
  std::ifstream is;
  std::optional<klib::RecordReader> rr;
  klib::InputListHead head;
};

void open_list(const std::string& name, ListPass& lp) {
  const std::string fault = klib::open_input(lp.is, name);
  if (!fault.empty()) klib::stop(" can not open the input list " + name + ": " + fault);
  lp.rr.emplace(lp.is, name);
  lp.head = klib::read_input_list_head(*lp.rr, max_list_sites, [](int n) {
    klib::write_free(std::cout, {" list site number overflow!", n});
    klib::stop("");
  });
}

// Input-list site whose name begins with the word (its first non-blank
// characters); 0 when none.
int find_site(const Scode& scode, const std::string& word) {
  std::string w = word;
  klib::strjst(w);
  w.resize(static_cast<std::size_t>(klib::nblen(w)));
  if (w.empty()) return 0;
  if (w.size() > 8) w.resize(8);
  return klib::match_name(static_cast<int>(scode.name.size()), static_cast<int>(w.size()), scode.name, w);
}

// The reweighting factor of a sub-file line (word 2, default 1.0) from the
// words after its name (klib::subfile_words); false when a word 2, 3 or 4
// is given and does not read as a number.
bool rfac_of(const std::string& rest, double& rfac) {
  rfac = 1.0;
  for (int k = 1; k <= 3; ++k) {
    std::string w;
    if (klib::lift_arg(rest, w, k) <= 0) break;
    double d = 0.0;
    if (!klib::read_free(w, {d}).ok()) return false;
    if (k == 1) rfac = d;
  }
  return true;
}

}  // namespace

void getpri(const std::string& in_list, const std::string& net, Run& run, std::ostream& out) {
  ListPass lp;
  open_list(in_list, lp);
  const int n = static_cast<int>(lp.head.sites.size());
  run.expd.nsite = n;
  run.scode.name = lp.head.sites;
  run.coord.v.assign(static_cast<std::size_t>(n), {});
  run.coord.epoch.assign(static_cast<std::size_t>(n), 0.0);
  run.sited.v.assign(static_cast<std::size_t>(n), {});

  std::ifstream is;
  const std::string fault = klib::open_input(is, net);
  if (!fault.empty()) klib::stop(" can not open the net file " + net + ": " + fault);
  const std::vector<std::string> lines = klib::read_net_lines(is, net, max_net_lines, "net-file lines");
  // The version by the rule of every net-file reader: the last "Format" line
  // among the first ten lines, where writers put it; V1 without one.
  const int version = klib::net_version_of(lines, net, net_version_lines, 1);

  const klib::Datum& g = run.gtable;
  std::vector<int> found(static_cast<std::size_t>(n), 0);
  std::vector<std::string> record_names;  // every record's name, and its line
  std::vector<long> record_lines;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string line = lines[k].substr(0, klib::net_line_width);
    if (!klib::is_net_record_line(line)) continue;
    klib::NetRecord rec;
    // A record that does not read ends the run with the line read, its
    // place and why.
    if (const klib::ReadResult res = klib::read_net_record_result(klib::trim_right(line), version, rec, net,
                                                                  static_cast<long>(k) + 1);
        !res.ok()) {
      klib::write_free(out, {klib::visible(klib::trim_right(line))});
      klib::stop("at GETPRI\n" + klib::input_error_text(net, static_cast<long>(k) + 1, res.field,
                                                         "a net-file record that does not read: " + res.reason));
    }
    const std::string name = klib::pad(rec.name, 8);
    record_names.push_back(name);
    record_lines.push_back(static_cast<long>(k) + 1);
    int site = 0;
    for (int i = 1; i <= n; ++i)
      if (klib::at1(run.scode.name, i) == name) site = i;
    if (site == 0) continue;
    klib::check_net_record(rec, version, net, static_cast<long>(k) + 1);
    // A record given again: the duplicate line, and a warning naming both
    // lines; the later values are the ones kept.
    if (klib::at1(found, site)) {
      klib::write_free(out, {" Duplicated site name in apr file: ", name});
      out << klib::repeated_record_text(net, static_cast<long>(k) + 1, name, klib::at1(found, site),
                                        "the later values are used")
          << '\n';
    }
    klib::at1(found, site) = static_cast<int>(k) + 1;

    double lat = klib::net_latitude(rec);
    double lon = klib::net_east_longitude(rec);
    lat *= klib::deg2rad;
    lon *= klib::deg2rad;
    double h = rec.height, x = 0, y = 0, z = 0, rnh = 0;
    klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, x, y, z, 1, rnh);
    double vx = 0, vy = 0, vz = 0;
    klib::sph_ca(lat, lon, rec.vel[0], rec.vel[1], rec.vel[2], vx, vy, vz, 1);
    // Carried to the reference epoch only when the run has one and the record
    // holds a real epoch (an epoch taken as absent, other than 0, gets a
    // warning line).
    const bool dated = rec.epoch >= 1000.0 && rec.epoch <= 3000.0;
    const double tref = run.scode.ref_epoch;
    const bool ref_set = tref >= 1000.0 && tref <= 3000.0;
    const double shift =
        ref_set ? tref - klib::net_epoch(rec.epoch, tref, net, static_cast<long>(k) + 1, out) : 0.0;
    x += shift * vx;
    y += shift * vy;
    z += shift * vz;
    klib::at1(run.sited.v, site) = {x, y, z, vx, vy, vz};
    double xs = x, ys = y, zs = z;
    klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, xs, ys, zs, 2, rnh);
    klib::at1(run.coord.v, site) = {lat, lon, h, rec.vel[0], rec.vel[1], rec.vel[2]};
    klib::at1(run.coord.epoch, site) = ref_set ? tref : (dated ? rec.epoch : 0.0);
  }

  const int nfnd = static_cast<int>(std::count_if(found.begin(), found.end(), [](int f) { return f > 0; }));
  if (nfnd != n) {
    klib::write_free(out, {"GETPRI: missing a station. nfnd, nsit = ", nfnd, n});
    for (int i = 1; i <= n; ++i)
      if (!klib::at1(found, i)) {
        const std::string& listed = klib::at1(run.scode.name, i);
        klib::write_free(out, {" Missing site: ", listed});
        // A record whose name differs in the case of letters alone is
        // another site: named with its line and the list's.
        if (const std::string_view twin = klib::case_twin(listed, record_names); !twin.empty()) {
          const auto at = std::find(record_names.begin(), record_names.end(), std::string(twin));
          out << klib::case_twin_text(net, record_lines[static_cast<std::size_t>(at - record_names.begin())], twin,
                                      listed, "of " + in_list + " at line " + std::to_string(klib::at1(lp.head.lines, i)))
              << '\n';
        }
      }
    klib::stop("in GETPRI 1");
  }
}

void rd_obs(klib::QobsReader& rd, int type, int nobs, double r_fac, int mode, const Scode& scode, ObsBlock& blk,
            std::ostream& out) {
  blk = ObsBlock{};
  blk.type = type;
  blk.nobs = nobs;
  const int nv = klib::qobs_values_per_entry(type);
  if (nv == 0 || nobs <= 0) return;
  if (type != 34 && type != 36 && type != 37) return;
  const int rows = klib::qobs_cov_rows(type, nobs, 0);
  klib::check_capacity(rows, max_block_values, "observation values of one block", "values");

  // An entry's site that is no listed site stops the run, naming the
  // sub-file and the line (and the listed site it differs from in the case
  // of its letters alone, where there is one: names are matched as written).
  auto lookup = [&](const std::string& name, long line) {
    const int s = find_site(scode, name);
    if (s == 0) {
      klib::write_free(out, {" mismatch site name at RD_OBS: ", name});
      std::string why = "the site of an entry line is no site of the input list";
      if (const int t = klib::case_twin_match(static_cast<int>(scode.name.size()), klib::nblen(name), scode.name, name);
          t != 0)
        why.append(" (it differs from '")
            .append(klib::trim_right(klib::at1(scode.name, t)))
            .append("' in the case of letters alone)");
      klib::stop(klib::input_error_text(rd.file_name(), line, klib::visible(klib::trim_right(name)), why));
    }
    return s;
  };
  for (int i = 0; i < nobs; ++i) {
    const klib::QobsEntry en = rd.read_entry(type);
    // An entry without its site name is left out, named once (at the
    // filter's pass).
    if (mode == 0 && klib::qobs_entry_unnamed(en, type)) klib::qobs_entry_left_out(out, rd.file_name(), en, type);
    if (type == 34) {
      // A record without a site name keeps its place with site 0: its values
      // and its covariance rows are dropped with it.
      blk.site.push_back(en.name1.empty() ? 0 : lookup(en.name1, en.line));
      if (mode == 0) blk.y.insert(blk.y.end(), en.v.begin(), en.v.begin() + 3);
    } else if (type == 36) {
      if (en.name1.empty() || en.name2.empty()) continue;
      blk.site.push_back(lookup(en.name1, en.line));
      lookup(en.name2, en.line);
      if (mode == 0) blk.y.push_back(en.v[0]);
    } else {
      if (en.name1.empty() || en.name2.empty()) continue;
      blk.site.push_back(lookup(en.name1, en.line));
      blk.site.push_back(lookup(en.name2, en.line));
      if (mode == 0) blk.y.insert(blk.y.end(), en.v.begin(), en.v.begin() + 3);
    }
  }
  if (mode == 1 && type == 34) return;
  const double f2 = r_fac * r_fac;
  blk.r.assign(klib::packed_size(rows), 0.0);
  std::size_t at = 0;
  for (int i = 1; i <= rows; ++i) {
    const std::span<double> row(blk.r.data() + at, static_cast<std::size_t>(i));
    rd.read_cov_row(type, i, row);
    if (f2 != 1.0)
      for (double& v : row) v *= f2;
    at += static_cast<std::size_t>(i);
  }
}

int frm_dsn_mtx(const ObsBlock& blk, const Live& live, std::vector<double>& y, std::vector<double>& r,
                std::vector<int>& num, std::vector<int>& idx, std::vector<double>& val, std::ostream& out) {
  y.clear();
  r.clear();
  num.clear();
  idx.clear();
  val.clear();
  if (blk.type != 34) return 0;
  // Consistency of the packed positions: the block's covariance must hold
  // every element its values address.
  const std::size_t need = klib::packed_size(3 * blk.nobs);
  if (blk.r.size() < need || blk.y.size() < static_cast<std::size_t>(3 * blk.nobs)) {
    klib::write_free(out, {"inconsistency:", 3 * blk.nobs, static_cast<long long>(blk.r.size()),
                           static_cast<long long>(need)});
    klib::stop("");
  }
  // The kept components: position in the block (from 0) and parameter.
  std::vector<int> keep;
  for (int i = 0; i < blk.nobs; ++i) {
    const int s = blk.site[static_cast<std::size_t>(i)];
    const int k = s > 0 ? klib::at1(live.flag, s) : 0;
    if (k == 0) continue;
    for (int c = 1; c <= 3; ++c) {
      keep.push_back(3 * i + c - 1);
      num.push_back(1);
      idx.push_back(3 * (k - 1) + c);
      val.push_back(1.0);
    }
  }
  const int ne = static_cast<int>(keep.size());
  y.reserve(static_cast<std::size_t>(ne));
  r.reserve(klib::packed_size(ne));
  for (int a = 0; a < ne; ++a) {
    const int ia = keep[static_cast<std::size_t>(a)];
    y.push_back(blk.y[static_cast<std::size_t>(ia)]);
    for (int b = 0; b <= a; ++b)
      r.push_back(blk.r[klib::packed_index(keep[static_cast<std::size_t>(b)] + 1, ia + 1)]);
  }
  return ne;
}

void set_idx(const std::string& in_list, int print, Run& run, std::ostream& out) {
  const int n = run.expd.nsite;
  std::vector<int> data(static_cast<std::size_t>(n), 0);
  ListPass lp;
  open_list(in_list, lp);
  std::vector<std::string> sub_names;
  std::string line;
  for (int i = 0; i < lp.head.nsub; ++i) {
    if (!lp.rr->getline(line)) {
      klib::write_free(out, {line});
      klib::stop("Can not read list file\n" +
                 klib::input_error_text(lp.rr->name(), lp.rr->line_number(), "",
                                        "the list ends after " + std::to_string(i) + " of its " +
                                            std::to_string(lp.head.nsub) + " sub-file lines"));
    }
    // A blank line, a comment or a tab where a sub-file line is due stops
    // the run naming the line (and the tab's column).
    sub_names.push_back(klib::subfile_words(*lp.rr, line).name);
  }
  std::ostream* const notes[] = {&out};
  klib::lines_after_count(*lp.rr, lp.head.nsub, "sub-file lines", notes);
  run.addp(2) = run.iomod(io::net_adj);

  for (std::size_t j = 0; j < sub_names.size(); ++j) {
    const std::string& name = sub_names[j];
    std::ifstream is;
    if (name.empty() || !klib::open_input(is, name).empty()) {
      klib::write_free(out, {static_cast<int>(j + 1), " " + name});
      klib::stop("Can not open sub-file");
    }
    klib::QobsReader rd(is, name);
    rd.read_epoch();
    rd.read_site_block();
    const klib::QobsTypeLine head = rd.read_type_line();
    if (head.type <= 30) continue;
    ObsBlock blk;
    rd_obs(rd, head.type, head.c, 1.0, 1, run.scode, blk, out);
    const std::size_t marked = std::min<std::size_t>(blk.site.size(), static_cast<std::size_t>(head.c));
    for (std::size_t i = 0; i < marked; ++i)
      if (blk.site[i] > 0) klib::at1(data, blk.site[i]) = 1;
  }

  if (run.iomod(io::abandon)) {
    std::ifstream is;
    const std::string fault = klib::open_input(is, run.files.abandon);
    if (!fault.empty()) klib::stop(" can not open the abandoned site list " + run.files.abandon + ": " + fault);
    klib::RecordReader rr(is, run.files.abandon);
    int count = 0;
    const klib::ReadResult res = rr.read_free({count});
    if (!res.ok()) klib::input_error(rr, res);
    int removed = 0;
    // A site word that names no listed site is named in the report.
    std::ostream* const notes[] = {print == 1 && run.iomod(io::output) ? &run.files.report : nullptr};
    for (int i = 0; i < count; ++i) {
      // The count announces the site lines: a list that ends before them,
      // or a blank line where a site is due, holds fewer sites than it says.
      if (!rr.getline(line)) klib::count_not_met(rr, i, count, "abandoned sites");
      if (klib::entry_words(rr, line, "an abandoned site line") == 0)
        klib::input_error(rr, "", "an abandoned site line expected, the line is blank: the list holds fewer entries "
                                  "than its count");
      const std::string w = klib::word(line, 1);
      const int s = find_site(run.scode, w);
      if (s == 0) {
        klib::name_not_found(notes, rr, w, "a list line names no site of the input list; it is passed over");
        continue;
      }
      if (klib::at1(data, s)) ++removed;
      klib::at1(data, s) = 0;
    }
    if (removed > 0 && print == 1) klib::write_free(out, {removed, " sites have been removed!"});
  }

  // The effective sites, counted and checked before any table is written.
  const int m = run.addp(2);
  const int neff = static_cast<int>(std::count(data.begin(), data.end(), 1));
  klib::write_free(out, {" total and effective sites: ", n, neff});
  if (neff == 0) klib::stop(" no effective site!");
  klib::write_free(out, {" total and effective parameters: ", 3 * n + m, 3 * neff + m});
  if (neff > max_eff_sites) {
    klib::write_free(out, {" effective site number overflow!", neff});
    klib::stop("");
  }
  if (3 * neff + m > max_params) {
    klib::write_free(out, {"parameter number overflow!", 3 * neff + m});
    klib::stop("");
  }

  Live& lv = run.live;
  lv.flag.assign(static_cast<std::size_t>(n), 0);
  lv.eff_site.clear();
  lv.n_par = 3 * neff + m;
  run.snrm.x.assign(static_cast<std::size_t>(lv.n_par), 0.0);
  run.snrm.cov.assign(klib::packed_size(lv.n_par), 0.0);
  run.cov.w.assign(klib::packed_size(lv.n_par), 0.0);
  lv.unused.assign(static_cast<std::size_t>(3 * n + m), 0);
  for (int i = 1; i <= n; ++i) {
    if (!klib::at1(data, i)) {
      for (int c = 1; c <= 3; ++c) klib::at1(lv.unused, 3 * (i - 1) + c) = 1;
      continue;
    }
    lv.eff_site.push_back(i);
    const int k = lv.n_eff();
    klib::at1(lv.flag, i) = k;
    for (int c = 1; c <= 3; ++c) klib::at1(run.snrm.x, 3 * (k - 1) + c) = klib::at1(run.sited.v, i)[2 + c];
  }
  lv.map.assign(static_cast<std::size_t>(3 * n + m), 0);
  int e = 0;
  for (int p = 1; p <= 3 * n + m; ++p)
    if (!klib::at1(lv.unused, p)) klib::at1(lv.map, p) = ++e;

  run.scratch_name.emplace("brisken.scratch");
  run.scratch_name->open(run.scratch, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!run.scratch) klib::stop(" brisken: can not open the scratch file " + run.scratch_name->name());
}

int load_vel(const std::string& in_list, double& epoch, Run& run, std::ostream& out) {
  ListPass lp;
  open_list(in_list, lp);
  Live& lv = run.live;
  int n_obs = 0;
  std::string line, last;
  std::vector<double> y, r, val, s, work, g;
  std::vector<int> num, idx;
  for (int j = 0; j < lp.head.nsub; ++j) {
    double rfac = 1.0;
    if (!lp.rr->getline(line)) {
      klib::write_free(out, {"can not open: ", last});
      klib::stop("");
    }
    const klib::SubfileWords sw = klib::subfile_words(*lp.rr, line);
    last = sw.name;
    // A comment that begins where the weight stands leaves the line without
    // it: the weight 1.0 it then takes is named.
    if (sw.rest.empty() && klib::count_arg(line) > 1)
      out << klib::input_warning_text(lp.rr->name(), lp.rr->line_number(), klib::visible(klib::trim_right(line)),
                                      "a comment begins at word 2 of a sub-file line, where the weight stands: the "
                                      "words after it are not read, and the weight is 1.0")
          << '\n';
    if (!rfac_of(sw.rest, rfac)) {
      klib::write_free(out, {"can not open: ", last});
      klib::input_error(*lp.rr, klib::visible(sw.rest), "word 2, 3 or 4 of a sub-file line is not a number");
    }
    std::ifstream is;
    if (last.empty() || !klib::open_input(is, last).empty()) {
      klib::write_free(out, {"can not open: ", last});
      klib::stop("");
    }
    out << '\n';
    klib::write_rec(out, "(a)", {std::string(72, '.')});
    klib::write_free(out, {"   Begin to process <<< ", last, rfac});

    klib::QobsReader rd(is, last);
    epoch = rd.read_epoch().year;
    rd.read_site_block();
    const klib::QobsTypeLine head = rd.read_type_line();
    ObsBlock blk;
    if (head.type > 30) rd_obs(rd, head.type, head.c, rfac, 0, run.scode, blk, out);
    if (head.c <= 0) {
      klib::write_free(out, {" no observation in file: ", last});
      continue;
    }
    const int ne = frm_dsn_mtx(blk, lv, y, r, num, idx, val, out);
    n_obs += ne;
    if (ne == 0) continue;
    const int np = lv.n_par;
    s.assign(klib::packed_size(ne), 0.0);
    work.assign(static_cast<std::size_t>(std::max(ne, np)), 0.0);
    g.assign(static_cast<std::size_t>(np) * static_cast<std::size_t>(ne), 0.0);
    klib::kal_sln_ind1(ne, np, val, run.snrm.x, y, r, run.snrm.cov, s, work, g, run.sltn.chi2, 1, num, idx);
  }
  if (n_obs == 0) klib::stop(" No effective obs!");
  for (int k = 1; k <= lv.n_eff(); ++k) {
    const auto& sv = klib::at1(run.sited.v, klib::at1(lv.eff_site, k));
    for (int c = 1; c <= 3; ++c) klib::at1(run.snrm.x, 3 * (k - 1) + c) -= sv[static_cast<std::size_t>(2 + c)];
  }
  return n_obs;
}

}  // namespace brisken
