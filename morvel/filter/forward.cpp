#include "morvel/filter/forward.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "lib/kalman.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "morvel/filter/design.hpp"
#include "morvel/filter/effective.hpp"
#include "morvel/filter/touched.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/output/report.hpp"

namespace morvel {

namespace {

constexpr double same_epoch = 1e-6;
constexpr double window_widening = 0.0001;

// Messages are free-format lines.
[[noreturn]] void stop_line(std::ostream& out, const std::string& text) {
  klib::write_free(out, {text});
  klib::stop("");
}

// The touched block to the front (mode 1) or back in active order (mode 2)
// when not every active parameter is touched.
void touched_block(Run& run, int ntouch, std::vector<double>& work, int mode) {
  Active& a = run.banks.active;
  if (ntouch >= static_cast<int>(a.param.size())) return;
  set_touchcov(a, ntouch, a.cov, work, a.x, mode);
}

// State values and sigmas of the network parameters whose window holds t.
void pmu_adjustments(const Run& run, double t, std::ostream& out) {
  const Params& pr = run.banks.params;
  const Active& a = run.banks.active;
  std::vector<double> v;
  const int n0 = run.categ_s(cat::network);
  for (int p = n0; p < n0 + run.categ(cat::network); ++p) {
    const int i = active_index(a, p);
    if (i < 1 || !(klib::at1(pr.t1, p) + window_widening < t && t <= klib::at1(pr.t2, p) + window_widening)) continue;
    v.push_back(klib::at1(a.x, i));
    v.push_back(std::sqrt(klib::at1(a.cov, static_cast<long long>(i) * (i + 1) / 2)));
  }
  if (v.empty()) return;
  std::vector<klib::Item> items(v.begin(), v.end());
  out << klib::format("(3x,'pmu adj:',6f10.3,:/,11x,6f10.3)", items) << '\n';
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

double forward_filt(Run& run, int first, int n, std::ostream& out, const FilterLimits& limits,
                    const ForwardOptions& opt) {
  ForwardTimes times;
  double chi = 0.0;
  run.glbp(gp::outliers) = 0;
  double epoch = run.scode(1);
  int neff_job = 0, ntouch = 0;
  const bool report = run.iomod(io::output) > 0, screen = run.iomod(io::screen) > 0;
  if (report) klib::pline(run.files.output, 80, '=', 2);
  if (screen) run.files.screen << "    ---- List of sequential adjustments ----\n";

  const QobList& qob = run.banks.qob;
  Active& act = run.banks.active;
  const int nact = static_cast<int>(act.param.size());
  klib::SubfileInput sub("temp.compressubfil", &run.files.set);
  ReaderTables rt = reader_tables(run);
  QobRead r;
  // Work areas kept over the files (sized per file, never shrunk).
  std::vector<double> work, pwork, cwork, s, g, kg;
  IndexRows phi;
  Design d;

  for (int k = first; k < first + n; ++k) {
    const std::string& name = klib::at1(qob.name, k);
    const int type = klib::at1(qob.type, k);
    const int code = klib::at1(qob.code, k);
    use_listed_file(run, rt, k);
    const QobCall call = listed_call(qob, k, 2);
    if (!sub.open(name)) stop_line(out, "can not open: " + klib::pad(name, qob_name_width) + " (" + sub.fault() + ")");
    out << "   \n";
    klib::pline(out, 72, '.', 0);

    const double chi_before = chi;
    klib::QobsReader qr(sub.stream(), name);
    rd_qobs(rt, qr, type, call, r);
    // The weight the reader applied (types 23, 34, 36 and 37 read unweighted).
    const double r_fac = r.r_fac;
    const int nsit = r.n;
    if (nsit < 1) {
      klib::write_free(out, {" no observation in file: ", name});
      sub.close();
      continue;
    }
    const double t = run.scode(1) + r.epoch;
    klib::write_free(out, {"   Process sub-file <<< ", name, r_fac});
    if (run.iomod(io::soluti) == 1) klib::write_free(out, {t});
    const double step = t - epoch;
    asn_eff_st(effective_tables(run), epoch, t);
    epoch = t;

    if (std::abs(step) > same_epoch) {
      ntouch = set_touch(run.banks.params, act);
      if (ntouch > 0) {
        check_propagation_work(limits, run.sltn.n_cov, nact, ntouch);
        const auto t_prop = Clock::now();
        touched_block(run, ntouch, cwork, 1);
        run.glbp(gp::trans) = set_st_tr(state_tables(run), ntouch, step, t, phi);
        check_propagation_room(limits, run.sltn.n_cov, run.glbp(gp::trans), nact, ntouch, out);
        const long long block = static_cast<long long>(ntouch) * (ntouch + 1) / 2;
        work.assign(static_cast<std::size_t>(ntouch), 0.0);
        // Scratch of the propagation, written before it is read: kept from
        // file to file, not cleared.
        if (pwork.size() < static_cast<std::size_t>(block)) pwork.resize(static_cast<std::size_t>(block));
        const NoiseTables nt{site_query(run), run.categ, run.categ_s};
        prop_sln1(nt, ntouch, work, step, t, phi, pwork, 1, act.x, act.cov);
        touched_block(run, ntouch, cwork, 2);
        times.propagation += seconds_since(t_prop);
      }
    }

    DesignFile f;
    f.type = type;
    f.name = name;
    f.nsit = nsit;
    f.step = step;
    f.epoch = t;
    f.sites.assign(r.sites.begin(), r.sites.begin() + nsit);
    f.nsat = r.nsat;
    f.sat_params = r.sat_params;
    f.eop_codes = r.eop_codes;
    int flag = 0;
    DesignTables dtab = design_tables(run);
    dtab.index_rows = limits.index_rows;
    frm_dsn_mtx(dtab, f, run.sltn, d, flag, out);
    neff_job += d.neff;
    if (d.neff < 1) {
      klib::write_free(out, {" There are", 3 * nsit + r.nsat + run.erp.n_rec, " observations"});
      klib::write_free(out, {" no effective observation in file: ", name});
      sub.close();
      continue;
    }

    ntouch = updt_parstat(touch_tables(run), t, f.sites, f.sat_params);
    const long long neff = d.neff;
    const long long s_size = neff * (neff + 1) / 2, g_size = ntouch * neff;
    const bool no_gain = g_size > opt.no_gain_above;
    check_update_work(limits, run.sltn.n_cov, d.nval, d.neff, nact, ntouch, !no_gain);
    const auto t_update = Clock::now();
    touched_block(run, ntouch, cwork, 1);
    if (ntouch < nact) supress_ele(act, d.rows.idx);
    s.assign(static_cast<std::size_t>(s_size), 0.0);
    g.assign(static_cast<std::size_t>(g_size), 0.0);
    work.assign(static_cast<std::size_t>(std::max<long long>(ntouch, neff)), 0.0);
    const std::span<double> x(act.x.data(), static_cast<std::size_t>(ntouch));
    const std::span<double> p(act.cov.data(), static_cast<std::size_t>(ntouch) * (ntouch + 1) / 2);
    int status = 0;
    if (no_gain) {
      status = klib::kal_st_sln1(d.neff, ntouch, d.rows.val, x, run.sltn.obs, run.sltn.cov, p, s, work, g, chi, 1,
                           d.rows.num, d.rows.idx);
    } else {
      kg.assign(static_cast<std::size_t>(g_size), 0.0);
      status = klib::kal_st_sln(d.neff, ntouch, d.rows.val, x, run.sltn.obs, run.sltn.cov, p, s, work, g, kg, chi, 1,
                          d.rows.num, d.rows.idx);
    }
    if (status == 130) stop_line(out, " Matrix is ill-conditioned. Stop at forward_filt.");
    touched_block(run, ntouch, cwork, 2);
    times.update += seconds_since(t_update);
    if (run.categ(cat::network) > 0) pmu_adjustments(run, t, out);
    sub.close();

    const double dchi = chi - chi_before;
    out << klib::format("(a23,3f15.3)", {" d(chi) and sum(chi) = ", dchi, chi, dchi / d.neff}) << '\n';
    if (report)
      run.files.output << klib::format(
                              "(2x,a5,i4,1x,a,f5.2,1x,i3,1x,i4,1x,'d,sum(chi):',f10.3,1x,f12.3,f9.3)",
                              {"subf:", k, name, r_fac, code, d.neff, dchi, chi, dchi / d.neff})
                       << '\n';
    if (screen) {
      run.files.screen << klib::format("(2x,i4,a10,2x,a,2x,f5.1,f11.4)", {k, " subfile: ", name, r_fac, t}) << '\n';
      out_scrn(run.files.screen, run, k, 1, out);
    }
  }

  run.categ(cat::effective) = neff_job;
  if (neff_job == 0) klib::write_free(out, {" No effective obs, skip this job!"});
  run.srms.chi2 = chi;
  if (opt.times) *opt.times = times;
  return epoch;
}

}  // namespace morvel
