#include "morvel/filter/forward.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "lib/blas.hpp"
#include "lib/cpu_time.hpp"
#include "lib/deferred_cov.hpp"
#include "lib/kalman.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/workroom.hpp"
#include "morvel/filter/design.hpp"
#include "morvel/filter/effective.hpp"
#include "morvel/filter/screening.hpp"
#include "morvel/filter/touched.hpp"
#include "morvel/filter/transition.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/rd_qobs.hpp"

namespace morvel {

namespace {

constexpr double same_epoch = 1e-6;
constexpr double window_widening = 0.0001;

// Messages are free-format lines.
[[noreturn]] void stop_line(std::ostream& out, const std::string& text) {
  klib::write_free(out, {text});
  klib::stop("");
}

// The touched block in front of the state and the covariance for the
// propagation and the update. The state goes back to active order after
// each (the design and the effective-state routines read it so); the
// covariance stays with the block in front until the touched set changes or
// the job reads it in active order, so that while the touched set stays the
// same it does not move at all. While the block stays in front, the
// covariance's propagation may be held back per site (deferred, in the
// block's numbering): where the block grows, what is held is renumbered with
// it; before any other move, everything held is brought current.
class TouchedFront {
 public:
  // work: room for the moves, which the caller may use between them (the
  // moves need up to half the covariance, the update's G and gain about as
  // much, never at the same time).
  explicit TouchedFront(std::vector<double>& work) : work_(work) {}
  klib::DeferredCov deferred;

  // The block of the current touched parameters (ntouch) in front.
  void to_front(Active& a, int ntouch) {
    if (moved_ && flags_ != a.touched) {
      // Where the block only grows, what is held back stays held, renumbered
      // with the stored covariance; otherwise everything is brought current.
      if (grows(a.touched)) {
        set_touchcov(flags_, ntouch_, a.cov, work_, {}, 2);
        set_touchcov(a.touched, ntouch, a.cov, work_, {}, 1);
        std::vector<int> to;
        to.reserve(static_cast<std::size_t>(ntouch_));
        for (std::size_t p = 0; p < flags_.size(); ++p)
          if (flags_[p] >= 1) to.push_back(a.touched[p]);
        deferred.renumber(to, ntouch);
        flags_ = a.touched;
        ntouch_ = ntouch;
      } else {
        to_active_order(a);
      }
    }
    if (!moved_) {
      set_touchcov(a.touched, ntouch, a.cov, work_, {}, 1);
      flags_ = a.touched;
      ntouch_ = ntouch;
      moved_ = true;
    }
    move_touched_state(a.touched, ntouch, a.x, work_, 1);
  }
  // The state back in active order after to_front.
  void state_back(Active& a) { move_touched_state(flags_, ntouch_, a.x, work_, 2); }
  // The covariance in active order.
  void to_active_order(Active& a) {
    if (moved_) {
      deferred.bring_all_current(block(a));
      set_touchcov(flags_, ntouch_, a.cov, work_, {}, 2);
    }
    moved_ = false;
  }
  // The packed covariance of the block in front.
  std::span<double> block(Active& a) const {
    return std::span<double>(a.cov).first(klib::packed_size(ntouch_));
  }
  // The variance of active parameter i, or a negative value where it lies
  // among the elements moved behind the block.
  double variance(const Active& a, int i) const {
    const long long d = diagonal(i);
    if (d < 0) return -1.0;
    if (!moved_) return a.cov[static_cast<std::size_t>(d)];
    const int ti = flags_[static_cast<std::size_t>(i - 1)];
    return deferred.value(a.cov, ti, ti);
  }
  // Packed index (from 0) of the diagonal element of active parameter i,
  // or -1 where it lies among the elements moved behind the block.
  long long diagonal(int i) const {
    const int ti = moved_ ? flags_[static_cast<std::size_t>(i - 1)] : i;
    return ti >= 1 ? static_cast<long long>(ti) * (ti + 1) / 2 - 1 : -1;
  }

 private:
  // Whether every parameter of the block in front stays touched in flags.
  bool grows(const std::vector<int>& flags) const {
    if (flags.size() != flags_.size()) return false;
    for (std::size_t p = 0; p < flags.size(); ++p)
      if (flags_[p] >= 1 && flags[p] < 1) return false;
    return true;
  }

  std::vector<int> flags_;  // the touched flags of the block in front
  int ntouch_ = 0;
  bool moved_ = false;
  std::vector<double>& work_;
};

// State values and sigmas of the network parameters whose window holds t.
void pmu_adjustments(Run& run, double t, std::ostream& out, TouchedFront& front) {
  const Params& pr = run.banks.params;
  Active& a = run.banks.active;
  std::vector<double> v;
  const int n0 = run.categ_s(cat::network);
  for (int p = n0; p < n0 + run.categ(cat::network); ++p) {
    const int i = active_index(a, p);
    if (i < 1 || !(klib::at1(pr.t1, p) + window_widening < t && t <= klib::at1(pr.t2, p) + window_widening)) continue;
    v.push_back(klib::at1(a.x, i));
    if (front.diagonal(i) < 0) front.to_active_order(a);
    v.push_back(std::sqrt(front.variance(a, i)));
  }
  if (v.empty()) return;
  std::vector<klib::Item> items(v.begin(), v.end());
  klib::write_rec(out, "(3x,'pmu adj:',6f10.3,:/,11x,6f10.3)", items);
}

double seconds_since(double t0) { return klib::processor_seconds() - t0; }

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
  // Work areas kept over the files (sized per file, never shrunk, never
  // cleared: each routine writes them before it reads them). The
  // propagation takes its own room only where its path needs it.
  std::vector<double> work, g;
  klib::WorkArea s;
  // G (and the gain in its storage) and the moves of the touched block share
  // their room: they are never wanted at the same time.
  TouchedFront front(g);
  std::vector<klib::CovEntry> noise;
  std::vector<double> dx;
  IndexRows stored;
  StateLookups lookups;
  const SiteParamIndex by_site(site_query(run));
  IndexRows phi;
  Design d;
  // With several threads, the covariance rows of the next two files are read
  // while the filter works on this one, each file on a thread of its own
  // (file f on reader f % 2): a large file's rows then have the time of two
  // files to be read. The reader takes them only where they prove to be
  // that file's.
  const bool read_ahead = klib::blas::threads() > 1;
  std::array<klib::QobsRowsReader, 2> ahead;
  const auto read_later = [&](int f) {
    if (read_ahead && f < first + n && !klib::is_compressed(klib::at1(qob.name, f)))
      ahead[static_cast<std::size_t>(f % 2)].start(klib::at1(qob.name, f));
  };
  read_later(first + 1);

  for (int k = first; k < first + n; ++k) {
    const std::string& name = klib::at1(qob.name, k);
    const int type = klib::at1(qob.type, k);
    const int code = klib::at1(qob.code, k);
    use_listed_file(run, rt, k);
    const QobCall call = listed_call(qob, k, 2);
    const klib::QobsRowsAhead rows_ahead = ahead[static_cast<std::size_t>(k % 2)].take();
    read_later(k + 2);
    if (!sub.open(name)) stop_line(out, "can not open: " + klib::pad(name, qob_name_width) + " (" + sub.fault() + ")");
    out << "   \n";
    klib::pline(out, 72, '.', 0);

    const double chi_before = chi;
    klib::QobsReader qr(sub.stream(), name);
    if (!sub.expanded()) qr.use_rows_ahead(&rows_ahead);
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
        const double t_prop = klib::processor_seconds();
        front.to_front(act, ntouch);
        StateTables st = state_tables(run);
        st.lookups = &lookups;
        run.glbp(gp::trans) = set_st_tr(st, ntouch, step, t, phi);
        check_propagation_room(limits, run.sltn.n_cov, run.glbp(gp::trans), nact, ntouch, out);
        if (work.size() < static_cast<std::size_t>(ntouch)) work.resize(static_cast<std::size_t>(ntouch));
        const NoiseTables nt{site_query(run), run.categ, run.categ_s, &lookups};
        // The state moves now; the covariance's step is held back where it
        // falls into small groups, otherwise taken now with everything held.
        prop_sln1(nt, ntouch, work, step, t, phi, {}, 1, act.x, act.cov, &noise);
        front.deferred.step(ntouch, front.block(act), {}, work, phi.num, phi.idx, phi.val, noise);
        front.state_back(act);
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
    dtab.q.by_site = &by_site;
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
    const double t_move = klib::processor_seconds();
    front.to_front(act, ntouch);
    times.moves += seconds_since(t_move);
    double t_update = klib::processor_seconds();
    if (ntouch < nact) supress_ele(act, d.rows.idx);
    // A work area that grows is given up first (its values are not wanted):
    // the old and the new one never take room together.
    const auto at_least = [](auto& v, long long size) {
      if (v.size() < static_cast<std::size_t>(size)) klib::size_work(v, static_cast<std::size_t>(size));
    };
    at_least(s, s_size);
    at_least(g, g_size);
    at_least(work, std::max<long long>(ntouch, neff));
    const std::span<double> x(act.x.data(), static_cast<std::size_t>(ntouch));
    const std::span<double> p(act.cov.data(), static_cast<std::size_t>(ntouch) * (ntouch + 1) / 2);
    // Where the covariance's propagation is held back, the update runs on the
    // stored covariance with its design taken there (the residuals are
    // formed already), and the state's change is put right after it.
    const bool held = !front.deferred.empty();
    if (held) {
      const double t_fold = klib::processor_seconds();
      front.deferred.stored_design(d.neff, d.rows.num, d.rows.idx, d.rows.val, p, {}, stored);
      dx.assign(x.size(), 0.0);
      const double took = seconds_since(t_fold);
      times.propagation += took;
      t_update += took;  // the update's time without it
    }
    const std::span<const double> a_val = held ? stored.val : d.rows.val;
    const std::span<const int> a_num = held ? stored.num : d.rows.num, a_idx = held ? stored.idx : d.rows.idx;
    const std::span<double> xu = held ? std::span<double>(dx) : x;  // the state the update adds its change to
    int status = 0;
    klib::UpdateTimes inside;
    if (no_gain) {
      status = klib::kal_st_sln1(d.neff, ntouch, a_val, xu, run.sltn.obs, run.sltn.cov, p, s, work, g, chi, 1, a_num,
                                 a_idx, &inside);
    } else {
      // The gain in G's storage: neither is wanted after the update.
      status = klib::kal_st_sln(d.neff, ntouch, a_val, xu, run.sltn.obs, run.sltn.cov, p, s, work, g, g, chi, 1, a_num,
                                a_idx, &inside);
    }
    times.gather += inside.gather;
    if (status == 130)
      stop_line(out, " Matrix is ill-conditioned. Stop at forward_filt: sub-file " + name + ", weight " +
                         klib::word(klib::format("(g12.5)", {r_fac}), 1));
    if (held) front.deferred.apply_change(dx, x);
    times.update += seconds_since(t_update);
    front.state_back(act);
    if (run.categ(cat::network) > 0) pmu_adjustments(run, t, out, front);
    sub.close();

    const double dchi = chi - chi_before;
    klib::write_rec(out, "(a23,3f15.3)", {" d(chi) and sum(chi) = ", dchi, chi, dchi / d.neff});
    if (report)
      klib::write_rec(run.files.output, "(2x,a5,i4,1x,a,f5.2,1x,i3,1x,i4,1x,'d,sum(chi):',f10.3,1x,f12.3,f9.3)",
                      {"subf:", k, name, r_fac, code, d.neff, dchi, chi, dchi / d.neff});
    if (screen) {
      klib::write_rec(run.files.screen, "(2x,i4,a10,2x,a,2x,f5.1,f11.4)", {k, " subfile: ", name, r_fac, t});
      front.to_active_order(act);
      out_scrn(run.files.screen, run, k, 1, out);
    }
  }

  const double t_end = klib::processor_seconds();
  front.to_active_order(act);
  times.propagation += seconds_since(t_end);
  run.categ(cat::effective) = neff_job;
  if (neff_job == 0) klib::write_free(out, {" No effective obs, skip this job!"});
  run.srms.chi2 = chi;
  if (opt.times) *opt.times = times;
  return epoch;
}

}  // namespace morvel
