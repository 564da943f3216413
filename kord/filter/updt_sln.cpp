#include "kord/filter/updt_sln.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "kord/filter/design.hpp"
#include "kord/filter/gsln.hpp"
#include "kord/filter/per_reso.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/touched.hpp"
#include "kord/input/classic.hpp"
#include "kord/input/prescan.hpp"
#include "kord/input/rd_qobs.hpp"
#include "kord/output/screen.hpp"
#include "lib/blas.hpp"
#include "lib/cpu_time.hpp"
#include "lib/deferred_cov.hpp"
#include "lib/index.hpp"
#include "lib/kalman.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/workroom.hpp"

namespace kord {

using klib::at1;

namespace {

constexpr long long gain_area = 2723324;  // values of the gain area of the update
constexpr int max_subfile_line = 128;
constexpr double max_span_days = 36525.0;  // a century
constexpr int max_transition_values = 13200;

inline std::size_t pk(int i, int j) { return klib::packed_index_sym(i, j); }

// The words of a sub-file line.
struct SubfileLine {
  std::string name;
  double r_fac = 1.0, span_t = 1.0, x_fac = 0.0, s_fac = 0.0;
};

SubfileLine parse_line(const std::string& line, const std::string& list_name, long line_no) {
  if (static_cast<int>(line.size()) > max_subfile_line && klib::nblen(line) > max_subfile_line)
    klib::input_error(list_name, line_no, line.substr(0, 20) + "...",
                      "a sub-file line holds at most " + std::to_string(max_subfile_line) + " characters");
  SubfileLine s;
  // The words before the line's comment (the pre-scan has read the line so).
  const std::string words = subfile_words(line, list_name, line_no);
  klib::lift_arg(words, s.name, 1);
  const int nw = klib::count_arg(words);
  double* vals[4] = {&s.r_fac, &s.span_t, &s.x_fac, &s.s_fac};
  std::string word;
  for (int k = 2; k <= std::min(nw, 5); ++k) {
    klib::lift_arg(words, word, k);
    double v = 0.0;
    if (!klib::read_free(word, {klib::In(v)}).ok() || !std::isfinite(v))
      klib::input_error(list_name, line_no, word, "not a number");
    *vals[k - 2] = v;
  }
  // The span is a number of days that the corrections average over.
  klib::checked_int(s.span_t, -max_span_days, max_span_days, list_name, line_no, "the span (days)");
  s.x_fac *= s.x_fac;
  s.s_fac *= s.s_fac;
  return s;
}

// Measurement update of the rows in idxpr / values with the observations
// and packed covariance of sltn, on the first npar parameters; formed: the
// observations hold the residuals already. times: the update's steps.
void update(Run& run, int neff, int npar, std::span<const double> values, klib::WorkArea& work_g, bool say_big,
            bool formed, klib::UpdateTimes& times, std::ostream& out) {
  auto& sl = run.sltn;
  std::vector<double> s(static_cast<std::size_t>(neff) * (neff + 1) / 2);
  std::vector<double> work(static_cast<std::size_t>(std::max(neff, npar)));
  const std::size_t gk = static_cast<std::size_t>(npar) * static_cast<std::size_t>(neff);
  std::span<const int> num(run.idxpr.count.data(), static_cast<std::size_t>(neff));
  std::span<const int> idx(run.idxpr.col.data(), run.idxpr.col.size());
  std::span<double> y(sl.obs.data(), static_cast<std::size_t>(neff));
  std::span<double> x(run.snrm.x.data(), static_cast<std::size_t>(npar));
  std::span<double> p(run.snrm.cov.data(), static_cast<std::size_t>(npar) * (npar + 1) / 2);
  std::span<const double> r(sl.cov.data(), static_cast<std::size_t>(neff) * (neff + 1) / 2);
  if (static_cast<long long>(npar) * neff > gain_area) {
    if (say_big) klib::write_free(out, {" Kalman filtering big array mode", neff, npar});
    klib::size_work(work_g, gk);
    if (!formed) klib::kal_sln_ind1(neff, npar, values, x, y, r, p, s, work, work_g, sl.chi2, 1, num, idx, &times);
    else if (klib::kal_st_sln1(neff, npar, values, x, y, r, p, s, work, work_g, sl.chi2, 1, num, idx, &times) == 130)
      klib::ill_conditioned();
  } else {
    // The gain in G's storage: neither is wanted after the update.
    klib::size_work(work_g, gk);
    if (!formed)
      klib::kal_sln_indx(neff, npar, values, x, y, r, p, s, work, work_g, work_g, sl.chi2, 1, num, idx, &times);
    else if (klib::kal_st_sln(neff, npar, values, x, y, r, p, s, work, work_g, work_g, sl.chi2, 1, num, idx,
                              &times) == 130)
      klib::ill_conditioned();
  }
}

// Rows of the classic records left in run.classic: velocity coefficients
// taken relative to the epoch of the site's position parameter, and the
// observation set so that it less the row times the state is the innovation
// against the current state. x_apr: the apriori state of the pass.
int classic_rows(Run& run, const std::vector<double>& x_apr, const std::vector<int>& owner_site,
                 const std::vector<int>& owner_comp) {
  auto& cr = run.classic;
  const double rtime = run.scode.rtime;
  klib::check_capacity(cr.nrow, max_design_rows, "design rows", "rows");
  klib::check_capacity(static_cast<long long>(cr.col.size()), static_cast<long long>(run.idxpr.col.size()),
                       "design-row columns", "column numbers");
  klib::check_capacity(static_cast<long long>(cr.col.size()), static_cast<long long>(run.design.v.size()),
                       "design values", "values");
  std::size_t k = 0;
  for (int row = 1; row <= cr.nrow; ++row) {
    const int cnt = at1(cr.count, row);
    double y = at1(cr.omc, row);
    const std::size_t first = k;
    for (int e = 0; e < cnt; ++e, ++k) {
      const int c = cr.col[k];
      y += cr.coef[k] * at1(x_apr, c);
      run.idxpr.col[k] = c;
      run.design.v[k] = cr.coef[k];
    }
    // Velocity entries: less the position coefficient times the position's epoch offset.
    for (std::size_t e = first; e < k; ++e) {
      const int c = cr.col[e];
      // owner_site[p], owner_comp[p]: the site and component of state index p.
      const int s = owner_site[static_cast<std::size_t>(c)], comp = owner_comp[static_cast<std::size_t>(c)];
      if (s <= 0 || comp < 4) continue;
      const int pc = run.live.site_slot(s, comp - 3);
      if (pc <= 0) continue;
      for (std::size_t f = first; f < k; ++f)
        if (cr.col[f] == pc) run.design.v[e] -= cr.coef[f] * (at1(run.r_t.epoch, pc) - rtime);
    }
    at1(run.idxpr.count, row) = cnt;
    at1(run.sltn.obs, row) = y;
  }
  // Block-diagonal covariance of the records.
  const int n = cr.nrow;
  run.sltn.size_cov(static_cast<std::size_t>(n));
  std::fill_n(run.sltn.cov.begin(), static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
  for (int rec = 0; rec < n / 3; ++rec)
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= j; ++i)
        run.sltn.cov[pk(3 * rec + i, 3 * rec + j)] = cr.cov[static_cast<std::size_t>(6 * rec) + pk(i, j)];
  return n;
}

// What a run of the filter loop is: the forward filter, the backward filter,
// or the smoother's backward sweep (which combines only the sub-files whose
// forward solution was saved, and leaves the state as it stands at the end).
enum class Sweep { forward, backward, smoother };

// The sub-file of a list line (forward: read from the list here; otherwise
// from the pre-scan's copy of the lines).
struct ListLine {
  std::string text;
  long line_no = 0;
};

// The network values and sigmas of the backward filter's progress record, in
// state order.
void backward_network_record(const Run& run, std::ostream& out) {
  const int n_net = run.addp.n_net;
  const int base = run.live.n_live - n_net;
  std::vector<klib::Item> items;
  for (int m = 1; m <= n_net; ++m) {
    items.push_back(klib::Item(at1(run.snrm.x, base + m)));
    items.push_back(klib::Item(std::sqrt(std::abs(run.snrm.cov[pk(base + m, base + m)]))));
  }
  klib::write_rec(out,
                  "(4X,'xyut1(mas):',6F10.3,:,/,4X,'net center(m)',8F8.3,:,/,4X,'rot rate:',6F10.3,:,/,4X,"
                  "'center rate:',8F10.5)",
                  std::span<const klib::Item>(items));
}

// The forward value and sigma lines of the selected X-pole, Y-pole, UT1,
// centre and scale parameters.
void forward_network_lines(const Run& run, bool eop_only, std::ostream& out) {
  const int base = run.live.n_live - run.addp.n_net;
  std::vector<double> eop, centre, scale;
  int c = 0;
  for (int f = 1; f <= 7; ++f) {
    if (at1(run.addp.flag, f) <= 0) continue;
    ++c;
    const double v = at1(run.snrm.x, base + c);
    const double sg = std::sqrt(std::abs(run.snrm.cov[pk(base + c, base + c)]));
    auto& to = f <= 3 ? eop : f <= 6 ? centre : scale;
    to.push_back(v);
    to.push_back(sg);
  }
  auto progress = [&out](const char* label, const std::vector<double>& v) {
    if (v.empty()) return;
    std::vector<klib::Item> items{klib::Item(label)};
    for (double d : v) items.push_back(klib::Item(d));
    klib::write_rec(out, "(4X,A,6F10.3)", std::span<const klib::Item>(items));
  };
  progress("xyut1(mas):", eop);
  if (eop_only) return;
  progress("net center(m):", centre);
  progress("net scale(m):", scale);
}

// Opens the file of the forward solutions for the smoother.
void open_smooth_file(Run& run) {
  auto& sm = run.smooth;
  sm.reset();
  sm.file.emplace("temp.forwardsln");
  sm.file->open(sm.s, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!sm.s.is_open()) klib::stop(" cannot open the file of forward solutions " + sm.file->name());
  sm.n = std::max(run.live.n_live, 0);
  sm.x_apr.assign(run.snrm.x.begin(), run.snrm.x.begin() + sm.n);
  sm.first_slot.assign(static_cast<std::size_t>(sm.n), -1);
}

// Saves the predicted state and covariance of sub-file i in the next slot.
void save_prediction(Run& run, int i) {
  auto& sm = run.smooth;
  const std::streamoff at = static_cast<std::streamoff>(sm.subfile.size()) * sm.slot_size;
  sm.s.clear();
  sm.s.seekp(at);
  // A write that fails names this file, with the system's reason.
  std::string why;
  try {
    int one = 1, n = sm.n;
    klib::dsk_tool(sm.s, one, n, std::span<double>(run.snrm.x.data(), static_cast<std::size_t>(n)), 1, 0, 0);
    int nn = sm.n;
    n = sm.n;
    klib::dsk_tool(sm.s, n, nn, std::span<double>(run.snrm.cov.data(), klib::packed_size(n)), 1, 1, 0);
  } catch (const klib::Stop& s) {
    const std::string reason = klib::scratch_write_reason(s.message);
    if (reason.empty()) throw;
    why = ": " + reason;
  }
  if (!why.empty() || !sm.s.good())
    klib::stop(" cannot write the forward solution of sub-file " + std::to_string(i) + " to " + sm.file->name() +
               why + " (is the disk full? the smoother keeps " + std::to_string(klib::packed_size(sm.n) + sm.n) +
               " values per sub-file)");
  if (sm.slot_size == 0) sm.slot_size = static_cast<std::streamoff>(sm.s.tellp());
  // The sites this prediction holds dated for the first time.
  const int slot = static_cast<int>(sm.subfile.size());
  for (int p = 1; p <= sm.n; ++p)
    if (at1(run.r_t.dated, p) && at1(sm.first_slot, p) < 0) at1(sm.first_slot, p) = slot;
  sm.subfile.push_back(i);
}

// The sub-file count of the input list: rewinds it, skips its site lines and
// reads the count. A filter after the forward one must see the pre-scan's count.
int subfile_count(NamedFile<std::ifstream>& lf, klib::RecordReader& rr, bool forward, int prescan_count) {
  lf.s.clear();
  lf.s.seekg(0);
  int nlisted = 0, nsub = 0;
  std::string line;
  if (!rr.read_free({klib::In(nlisted)}).ok()) klib::input_error(lf.name, rr.line_number(), "", "no site count");
  for (int k = 0; k < nlisted; ++k)
    if (!rr.getline(line)) klib::input_error(lf.name, rr.line_number(), "", "end of file among the site lines");
  if (!rr.read_free({klib::In(nsub)}).ok()) klib::input_error(lf.name, rr.line_number(), "", "no sub-file count");
  if (!forward && nsub != prescan_count)
    klib::input_error(lf.name, rr.line_number(), std::to_string(nsub), "the sub-file count changed since the pre-scan");
  return nsub;
}

// The order of the sub-files: list order forward, the reverse otherwise; the
// smoother visits the slots of the saved forward solutions backwards.
std::vector<int> subfile_order(Sweep sweep, int nsub, const std::vector<int>& saved_slots) {
  std::vector<int> order;
  if (sweep == Sweep::smoother) {
    for (auto k = saved_slots.size(); k > 0; --k) order.push_back(saved_slots[k - 1]);
  } else {
    for (int k = 1; k <= nsub; ++k) order.push_back(sweep == Sweep::forward ? k : nsub + 1 - k);
  }
  return order;
}

// The state and covariance positions of the sites' parameters: for state
// index p the site and the component (1..6) it belongs to, 0 elsewhere.
struct ParamOwners {
  std::vector<int> site, comp;
};

ParamOwners param_owners(const Live& lv) {
  ParamOwners o;
  o.site.assign(static_cast<std::size_t>(lv.n_live) + 1, 0);
  o.comp.assign(static_cast<std::size_t>(lv.n_live) + 1, 0);
  for (int e = 1; e <= lv.n_eff; ++e) {
    const int s = at1(lv.eff_site, e);
    for (int c = 1; c <= 6; ++c)
      if (const int p = lv.site_slot(s, c); p > 0) {
        o.site[static_cast<std::size_t>(p)] = s;
        o.comp[static_cast<std::size_t>(p)] = c;
      }
  }
  return o;
}

// The data block of one sub-file as read.
struct Block {
  int type = 0;
  int nobs = 0;
  std::vector<int> sites;
  ParamOwners owners;  // classic records only
};

// Reads the sub-file's one data block: quasi-observations (types above 30)
// through rd_qobs, classic records through read_obs_block. Sets dt (and the
// epoch) from the block.
Block read_block(Run& run, klib::QobsReader& qr, const SubfileLine& sf, const klib::QobsEpoch& ep, int i,
                 int total, double& dt, double& epoch) {
  Block b;
  auto& lv = run.live;
  const double chi1 = run.sltn.chi2;
  const klib::QobsTypeLine head = qr.read_type_line();
  b.type = head.type;
  if (b.type > 30) {
    auto itd = ep.itd;
    rd_qobs(run, qr, head, dt, b.nobs, b.sites, sf.r_fac, 2, sf.s_fac, itd, ep.secd, sf.span_t);
    return b;
  }
  int removed = 0;
  read_obs_block(run, qr, b.type, dt, total, head.c, i, removed);
  run.sltn.chi2 = chi1;  // the chi-square of the records comes from the update
  b.nobs = run.classic.nrow;
  // The sites of the records, from their columns.
  b.owners = param_owners(lv);
  for (int c : run.classic.col) {
    const int s = c >= 1 && c <= lv.n_live ? b.owners.site[static_cast<std::size_t>(c)] : 0;
    if (s > 0 && std::find(b.sites.begin(), b.sites.end(), s) == b.sites.end()) b.sites.push_back(s);
  }
  epoch = run.scode.rtime + dt;
  return b;
}

// Network noise of the sub-file line's x_fac (already squared): walking the
// flags from the last to the first and the network parameters from the last
// state position down, X-pole and Y-pole get 100 x_fac, UT1 and scale 0.1
// x_fac, the centre x_fac, the rates nothing; each share of the new variance
// goes to the parameter's resolution value.
void add_network_noise(const Live& lv, const Addp& addp, Snrm& snrm, Resop& resop, double x_fac) {
  if (x_fac <= 1e-10 || addp.n_net <= 0) return;
  int p = lv.n_live;
  for (int f = n_net_flags; f >= 1; --f) {
    if (at1(addp.flag, f) <= 0) continue;
    double q = 0.0;
    if (f == 1 || f == 2) q = x_fac * 100.0;
    else if (f == 3 || f == 7) q = x_fac * 0.1;
    else if (f >= 4 && f <= 6) q = x_fac;
    if (q > 0.0) {
      double& v = snrm.cov[pk(p, p)];
      v += q;
      at1(resop.v, p) += q / v;
    }
    --p;
  }
}

// The count of site entries of a block: the observations of a quasi-observation
// block (twice that for the two-site types 36 and 37), the sites of classic records.
int block_site_count(const Block& b) {
  if (b.type <= 30) return static_cast<int>(b.sites.size());
  return (b.type == 36 || b.type == 37) ? 2 * b.nobs : b.nobs;
}

// The parameters of classic records enter the filter (touched) with their block.
void touch_record_columns(const std::vector<int>& cols, Itouch& itouch) {
  for (int c : cols)
    if (c >= 1 && at1(itouch.flag, c) <= 0) {
      at1(itouch.flag, c) = 1;
      ++itouch.count;
    }
}

// The short cut leaves the time transition out: every parameter already in
// the filter is dated at the sub-file's epoch. Parameters not yet touched stay
// undated, by which asn_eff_st knows a site a later block shows first.
void shortcut_epochs(const Live& lv, const Itouch& itouch, Rt& r_t, double epoch) {
  for (int p = 1; p <= lv.n_live; ++p)
    if (at1(itouch.flag, p) > 0) r_t.date(p, epoch);
}

// Work space of the transitions and updates, kept from one sub-file to the next.
struct LoopWork {
  std::vector<double> values = std::vector<double>(max_transition_values);
  std::vector<double> pwork, xwork, pack_work;
  klib::WorkArea work_g;  // G (and the gain in its place): written whole by each update
  std::vector<int> list, tnum;
  // The covariance propagation held back per site while no step of the
  // sweep reads the covariance whole (lazy), with its room.
  bool lazy = false;
  klib::DeferredCov deferred;
  std::vector<klib::CovEntry> noise;
  std::vector<double> x_old, dx;
  std::vector<int> cols;
  klib::IndexRows stored;
};

// The whole covariance of the run.
std::span<double> covariance(Run& run) {
  const auto n = static_cast<std::size_t>(std::max(run.live.n_live, 0));
  return std::span<double>(run.snrm.cov.data(), n * (n + 1) / 2);
}

// The network parameters (the last n_net of the state) brought current.
void network_current(Run& run, LoopWork& w) {
  if (!w.lazy || run.addp.n_net <= 0) return;
  w.cols.clear();
  for (int p = run.live.n_live - run.addp.n_net + 1; p <= run.live.n_live; ++p) w.cols.push_back(p);
  w.deferred.bring_current(w.cols, covariance(run));
}

// The design rows of the sub-file (neff rows, nele elements) taken to the
// stored covariance of the held-back propagation, with the residuals formed
// from the rows as they were (the observations then hold them); false where
// nothing is held back. Where the rows taken there would not fit the design
// tables, the columns are brought current and the rows kept (false).
bool stored_design(Run& run, LoopWork& w, int neff, int& nele) {
  if (w.deferred.empty()) return false;
  const auto n = static_cast<std::size_t>(run.live.n_live);
  const auto ne = static_cast<std::size_t>(nele);
  const std::span<const int> num(run.idxpr.count.data(), static_cast<std::size_t>(neff));
  const std::span<const int> idx(run.idxpr.col.data(), ne);
  const std::span<const double> val(run.design.v.data(), ne);
  w.deferred.stored_design(neff, num, idx, val, covariance(run), std::span<const int>(run.itouch.flag.data(), n),
                           w.stored);
  if (w.stored.idx.size() > run.idxpr.col.size() || w.stored.val.size() > run.design.v.size()) {
    w.cols.assign(idx.begin(), idx.end());
    w.deferred.bring_current(w.cols, covariance(run));
    return false;
  }
  klib::kal_residual(neff, val, std::span<const double>(run.snrm.x.data(), n),
                     std::span<double>(run.sltn.obs.data(), static_cast<std::size_t>(neff)), num, idx);
  std::copy(w.stored.num.begin(), w.stored.num.end(), run.idxpr.count.begin());
  std::copy(w.stored.idx.begin(), w.stored.idx.end(), run.idxpr.col.begin());
  std::copy(w.stored.val.begin(), w.stored.val.end(), run.design.v.begin());
  nele = static_cast<int>(w.stored.idx.size());
  return true;
}

// Moves the state to the sub-file's epoch (delt years on; the first sub-file
// of a filter only sets up the transition lists), resolves the perturbations
// in resolution mode "p" and brings the parameters' epochs to the epoch.
void transition(Run& run, StateTables& st, LoopWork& w, const Block& b, int nsites, double delt, double epoch,
                bool first, int direction, std::ostream& out) {
  auto& lv = run.live;
  const auto n = static_cast<std::size_t>(std::max(lv.n_live, 0));
  set_st_tr(st, run.idxpr, b.type, nsites, first ? 0.0 : delt, epoch, w.values, b.sites, w.list, direction);
  if (!first) {
    w.xwork.resize(n);  // pwork stays empty: the propagation takes room only where its path needs it
    const std::span<double> x(run.snrm.x.data(), n);
    const std::span<const double> noise_dt(run.r_t.noise.data(), n);
    const std::span<const int> num(run.idxpr.count.data(), n);
    const int mode = run.pertu.count > 0 ? 1 : 3;
    // Held back where the step falls into small groups: the state moves now,
    // the covariance when a step needs it.
    if (w.lazy) {
      klib::prop_noise(lv.n_live, run.pertu.q, noise_dt, mode, 1, run.addp.n_net, w.noise);
      klib::prop_state(lv.n_live, x, w.xwork, w.values, num, run.idxpr.col);
      w.deferred.step(lv.n_live, covariance(run), w.pwork, w.xwork, num, run.idxpr.col, w.values, w.noise);
    } else {
      klib::prop_sln(lv.n_live, x, covariance(run), w.values, run.pertu.q, w.pwork, w.xwork, noise_dt, mode, 1, num,
                     run.idxpr.col, run.addp.n_net);
    }
  }
  if (run.iomod.resolution() == Resolution::perturbation && run.pertu.count > 0)
    per_reso1(lv.n_live, run.resop, std::span<const double>(run.snrm.cov.data(), n * (n + 1) / 2), run.pertu,
              w.list, static_cast<int>(w.list.size()), std::span<const double>(run.r_t.noise.data(), n), lv,
              run.addp.n_net, out);
  updt_rtim(st, epoch, w.list);
}

// Numbers the touched parameters 1, 2, ... in state order (tnum, 0 for an
// untouched one); their count must be the one itouch keeps.
int touched_index(const Live& lv, const Itouch& itouch, std::vector<int>& tnum) {
  tnum.assign(static_cast<std::size_t>(std::max(lv.n_live, 0)), 0);
  int nt = 0;
  for (int p = 1; p <= lv.n_live; ++p)
    if (at1(itouch.flag, p) > 0) at1(tnum, p) = ++nt;
  if (nt != itouch.count) klib::stop(" itouch index error!");
  return nt;
}

// The design rows of the block; returns the effective observations, nele the
// design elements.
int design_rows(Run& run, DesignTables& dsn, const Block& b, double dt, const std::vector<double>& x_apr, int& nele) {
  int neff = 0, ill = 0;
  if (b.type > 30) {
    dsn.iframe = run.addp.n_net > 0 ? 1 : 0;
    frm_dsn_mtx(dsn, b.type, b.nobs, dt, b.sites, neff, nele, ill);
  } else {
    neff = classic_rows(run, x_apr, b.owners.site, b.owners.comp);
    nele = static_cast<int>(run.classic.col.size());
  }
  return neff;
}

// The measurement update restricted to the nt touched parameters (packed to
// the front of the state while it runs); adds the processor seconds of the
// moves, of the update and of its gather of G to times.
void measurement_update(Run& run, LoopWork& w, int neff, int nele, int nt, bool say_big, bool formed,
                        FilterTimes& times, std::ostream& out) {
  double t0 = klib::processor_seconds();
  auto& lv = run.live;
  const bool pack = nt < lv.n_live;
  if (!pack && !w.pack_work.empty()) std::vector<double>().swap(w.pack_work);  // every parameter touched: no more packing
  if (pack) {
    set_touchcov(run.itouch.flag, lv.n_live, run.snrm.cov, run.snrm.x, w.pack_work, 1);
    supress_ele(nele, run.idxpr.col, w.tnum, out);
  }
  double t1 = klib::processor_seconds();
  times.moves += t1 - t0;
  klib::UpdateTimes inside;
  update(run, neff, nt, std::span<const double>(run.design.v.data(), static_cast<std::size_t>(nele)), w.work_g,
         say_big, formed, inside, out);
  times.gather += inside.gather;
  t0 = klib::processor_seconds();
  times.update += t0 - t1;
  if (pack) set_touchcov(run.itouch.flag, lv.n_live, run.snrm.cov, run.snrm.x, w.pack_work, 2);
  times.moves += klib::processor_seconds() - t0;
}

// The network terms after a sub-file: a row of the history, then the forward
// progress lines, or the backward record (each sub-file processed after the
// first of the list then starts its network terms from zero).
void network_progress(Run& run, bool forward, bool separate, int i, std::ostream& out) {
  if (run.addp.n_net <= 0) return;
  auto& lv = run.live;
  const int base = lv.n_live - run.addp.n_net;
  std::array<double, 7> row{};
  for (int m = 1; m <= std::min(run.addp.n_net, 7); ++m) at1(row, m) = at1(run.snrm.x, base + m);
  if (static_cast<int>(run.utpm.rows.size()) < max_history_rows) run.utpm.rows.push_back(row);
  if (forward) {
    forward_network_lines(run, false, out);
    return;
  }
  backward_network_record(run, out);
  if (!separate && i != 1)
    for (int m = 1; m <= std::min(run.addp.n_net, 7); ++m) at1(run.snrm.x, base + m) = 0.0;
}

// The chi-square line, the "subf:" line of the report and the screening record
// of a combined sub-file.
void subfile_lines(Run& run, const ScreenTables& sct, const SubfileLine& sf, int i, int nsub, bool forward, int neff,
                   double dchi, double epoch, std::ostream& out) {
  auto& files = run.files;
  const double chi2 = run.sltn.chi2;
  klib::write_rec(out, "(a23,3f15.3)", {" d(chi) and sum(chi) = ", dchi, chi2, dchi / neff});
  if (files.output.is_open()) {
    if (forward)
      klib::write_rec(files.output.s, "(2x,a5,i4,1x,a,f5.2,2x,i4,2x,'d,sum(chi):',f11.3,1x,f12.3,f10.3)",
                      {"subf:", i, sf.name, sf.r_fac, neff, dchi, chi2, dchi / neff});
    else
      klib::write_rec(files.output.s, "(2x,a5,i4,1x,a,f5.2,2x,i4,2x,'d,sum(chi):',f10.3,1x,f12.3,f8.3)",
                      {"subf:", nsub - i + 1, sf.name, sf.r_fac, neff, dchi, chi2, dchi / neff});
  }
  if (files.screen.is_open()) {
    klib::write_rec(files.screen.s, "(2x,i4,a10,2x,a,2x,f5.1,f11.4)", {i, " subfile: ", sf.name, sf.r_fac, epoch});
    out_scrn(sct, files.screen.s, i, run.saved);
  }
}

// The smoother's lines of a sub-file, before its combination with the saved
// forward solution.
void smoother_lines(Run& run, const SubfileLine& sf, int i, int neff, double dchi, std::ostream& out) {
  if (run.addp.n_net > 0) forward_network_lines(run, true, out);
  klib::write_rec(out, "(a23,3f15.3)", {" d(chi) and sum(chi) = ", dchi, run.sltn.chi2, dchi / neff});
  if (run.files.output.is_open())
    klib::write_rec(run.files.output.s,
                    "(2x,a8,i3,2x,a,2x,i4,2x,'d(chi):',f10.3,                2x,'sum(chi):',2f12.3)",
                    {"subfile:", i, sf.name, neff, dchi, run.sltn.chi2, dchi / neff});
}

// With several threads, the covariance rows of the next sub-file the loop
// will read (position o + 1 on of the order) are read on a thread of their
// own while the run works on this one. The name comes from the list's line
// as the pre-scan kept it; the reader takes the rows only where they prove
// to be the file's.
void read_next_ahead(const Run& run, const std::vector<int>& order, std::size_t o, int pass, bool separate,
                     klib::QobsRowsReader& reader) {
  for (std::size_t n = o + 1; n < order.size(); ++n) {
    const int i = order[n];
    if (separate && i != pass) continue;
    if (i < 1 || i > static_cast<int>(run.subf.line.size())) return;
    std::string name;
    klib::lift_arg(at1(run.subf.line, i), name, 1);
    if (!name.empty() && !klib::is_compressed(name)) reader.start(name);
    return;
  }
}

double filter_loop(Run& run, int pass, Sweep sweep, std::ostream& out, FilterTimes* times,
                   const SmootherCombine* combine, ForwardCarry* carry, SweepPrior* prior = nullptr) {
  FilterTimes took;
  StateTables st = state_tables(run, out);
  DesignTables dsn = design_tables(run, run.design, out);
  GslnTables gt = gsln_tables(run, out);
  const ScreenTables sct = screen_tables(run);
  auto& lv = run.live;
  auto& sl = run.sltn;
  const double rtime = run.scode.rtime;
  const bool separate = run.iomod.separate();
  const bool forward = sweep == Sweep::forward;
  const bool smoother = sweep == Sweep::smoother;
  const int direction = forward ? 1 : 2;
  const bool shortcut = forward && run.iomod.filtering() == Filtering::shortcut;
  const bool save = forward && run.iomod.resolution() == Resolution::smoother;
  auto& files = run.files;

  sl.chi2 = 0.0;
  auto& lf = files.in_list;
  klib::RecordReader rr(lf.s, lf.name);
  const int nsub = subfile_count(lf, rr, forward, run.subf.n);
  if (!smoother && files.screen.is_open())
    klib::write_rec(files.screen.s, "(4x,a)", {"---- List of sequential adjustments ----"});
  if (save) open_smooth_file(run);

  // Kept from one sub-file to the next: the block's time offset (dt) and the
  // previous one (t_save), the observation total.
  double dt = smoother ? run.smooth.dt_adjust : 0.0, t_save = 0.0, epoch = rtime;
  int total = 0, processed = 0;
  if (!smoother) run.utpm.rows.clear();
  // The apriori state (the classic records are reduced by it): the state as
  // the filter starts, or for the smoother as the forward filter started.
  const std::vector<double> x_apr =
      smoother ? run.smooth.x_apr
               : std::vector<double>(run.snrm.x.begin(), run.snrm.x.begin() + std::max(lv.n_live, 0));
  LoopWork w;
  // The covariance is held back only where no step of the sweep reads it
  // whole or changes it outside the update: not in the short cut, nor where
  // the smoother saves the predictions, the perturbations are resolved or
  // earthquakes change the state.
  w.lazy = forward && !shortcut && !save && lv.n_eff_cos <= 0 &&
           !(run.iomod.resolution() == Resolution::perturbation && run.pertu.count > 0);
  if (w.lazy) gt.deferred = &w.deferred;
  std::string last_name;
  const std::vector<int> order = subfile_order(sweep, nsub, run.smooth.subfile);
  const bool read_ahead = klib::blas::threads() > 1;
  klib::QobsRowsReader ahead;

  for (std::size_t o = 0; o < order.size(); ++o) {
    const int i = order[o];
    ListLine ll;
    if (forward) {
      if (!rr.getline(ll.text)) {
        klib::write_free(out, {"can not open: " + klib::pad(last_name, 64)});
        klib::stop("");
      }
      ll.line_no = rr.line_number();
    } else {
      ll.text = at1(run.subf.line, i);
      ll.line_no = at1(run.subf.line_no, i);
    }
    if (separate && i != pass) continue;
    const SubfileLine sf = parse_line(ll.text, lf.name, ll.line_no);
    last_name = sf.name;
    const klib::QobsRowsAhead rows_ahead = ahead.take();
    if (read_ahead) read_next_ahead(run, order, o, pass, separate, ahead);

    klib::SubfileInput sub(compressed_copy);
    if (!sub.open(sf.name)) {
      klib::write_free(out, {"can not open: " + sf.name});
      klib::stop(smoother ? " backfile: " : "");
    }
    klib::pline(out, 72, '.', 1);
    if (forward) klib::write_free(out, {"   Begin to process <<< ", sf.name, sf.r_fac});
    else if (smoother) klib::write_free(out, {"   backward filtering <<< ", sf.name});
    else klib::write_free(out, {"   backward filtering <<< ", sf.name, sf.r_fac});

    klib::QobsReader qr(sub.stream(), sf.name);
    if (!sub.expanded()) qr.use_rows_ahead(&rows_ahead);
    const klib::QobsEpoch ep = qr.read_epoch();
    epoch = ep.year;
    qr.read_site_block();
    const double chi1 = sl.chi2;
    t_save = dt;
    const Block b = read_block(run, qr, sf, ep, i, total, dt, epoch);
    if (b.nobs == 0) {
      klib::write_free(out, {" no observation in file: " + sf.name});
      continue;
    }

    if (sf.x_fac > 1e-10) network_current(run, w);
    if (prior) prior->before_events(run);
    add_network_noise(lv, run.addp, run.snrm, run.resop, sf.x_fac);
    if (carry) carry->before_events(run);
    // Earthquakes between the previous sub-file's epoch and this one.
    if (lv.n_eff_cos > 0) {
      if (w.lazy) {
        // They change the covariance outside the update: nothing is held back from here on.
        w.deferred.bring_all_current(covariance(run));
        w.lazy = false;
        gt.deferred = nullptr;
      }
      chk_qtime(st, epoch - dt + t_save, epoch, direction, smoother);
      chk_qlist(st, b.nobs, b.sites);
    }
    if (carry) carry->after_events(run);
    if (prior) prior->after_events(run);

    // The first sub-file of a filter is the first of its order in the list
    // (the last for the backward filter): in the separate mode every other
    // pass propagates from the reference epoch. The smoother starts where the
    // forward filter ended.
    const bool first = smoother ? processed == 0 : i == (forward ? 1 : nsub);
    ++processed;
    const double delt = first ? 0.0 : dt - t_save;
    const int nsites = block_site_count(b);
    asn_eff_st(st, nsites, epoch, b.sites, b.type);
    if (b.type <= 30) touch_record_columns(run.classic.col, run.itouch);

    if (shortcut) {
      klib::write_free(out, {" short-cut goto Kalman!"});
      shortcut_epochs(lv, run.itouch, run.r_t, epoch);
    } else {
      const double t0 = klib::processor_seconds();
      if (prior && !first) prior->before_transition(run);
      transition(run, st, w, b, nsites, delt, epoch, first, direction, out);
      took.propagation += klib::processor_seconds() - t0;
      if (carry && !first)
        carry->after_transition(run, run.idxpr.count, run.idxpr.col, w.values);
      if (prior && !first) prior->after_transition(run, w.values);
    }
    const int nt = touched_index(lv, run.itouch, w.tnum);

    int nele = 0;
    const int neff = design_rows(run, dsn, b, dt, x_apr, nele);
    total += neff;
    if (neff == 0) {
      klib::write_free(out, {" There are", b.nobs, " observations"});
      klib::write_free(out, {" no effective observation in file: " + sf.name});
      continue;
    }
    // Where the covariance's propagation is held back, the update runs on the
    // stored covariance with its design taken there.
    bool formed = false;  // the residuals formed already
    if (w.lazy) {
      const double t0 = klib::processor_seconds();
      formed = stored_design(run, w, neff, nele);
      took.propagation += klib::processor_seconds() - t0;
    }
    // The prediction, before this sub-file's update, for the smoother.
    if (save) save_prediction(run, i);

    // The blocks before the update, for the compatibility check after it.
    if (!shortcut && !smoother) get_gsln(gt, run.saved, 6.0, dt, 1);
    const bool correct = w.lazy && !w.deferred.empty();
    if (correct) w.x_old.assign(run.snrm.x.begin(), run.snrm.x.begin() + lv.n_live);
    // On the stored covariance the update adds its change to zeros: taken
    // through D, it is then added to the state as it was.
    if (formed)
      for (int p = 1; p <= lv.n_live; ++p)
        if (at1(run.itouch.flag, p) > 0) at1(run.snrm.x, p) = 0.0;
    measurement_update(run, w, neff, nele, nt, forward, formed, took, out);
    if (formed) {
      w.dx.assign(static_cast<std::size_t>(lv.n_live), 0.0);
      for (int p = 1; p <= lv.n_live; ++p)
        if (at1(run.itouch.flag, p) > 0) at1(w.dx, p) = at1(run.snrm.x, p);
      std::copy(w.x_old.begin(), w.x_old.end(), run.snrm.x.begin());
      w.deferred.apply_change(w.dx, std::span<double>(run.snrm.x.data(), w.x_old.size()));
    } else if (correct) {
      w.deferred.correct_state(w.x_old, run.snrm.x);
    }
    if (shortcut) continue;

    const double dchi = sl.chi2 - chi1;
    if (smoother) {
      sub.close();
      smoother_lines(run, sf, i, neff, dchi, out);
      (*combine)(i, static_cast<int>(order.size() - 1 - o), sf.name, dt);
      continue;
    }

    get_gsln(gt, run.saved, 6.0, dt, 2);
    network_current(run, w);
    network_progress(run, forward, separate, i, out);
    sub.close();
    subfile_lines(run, sct, sf, i, nsub, forward, neff, dchi, epoch, out);
  }

  if (smoother) return epoch;
  {
    const double t0 = klib::processor_seconds();
    w.deferred.bring_all_current(covariance(run));
    took.propagation += klib::processor_seconds() - t0;
  }
  run.srms.nobs = total;
  if (times) *times = took;
  if (total == 0) klib::stop(" No effective obs!");
  to_adjust(st, dt);
  run.smooth.dt_adjust = dt;
  return epoch;
}

}  // namespace

double updt_sln(Run& run, int pass, std::ostream& out, FilterTimes* times) {
  return filter_loop(run, pass, Sweep::forward, out, times, nullptr, nullptr);
}

double back_filt(Run& run, int pass, std::ostream& out) {
  return filter_loop(run, pass, Sweep::backward, out, nullptr, nullptr, nullptr);
}

void smoother_sweep(Run& run, int pass, const SmootherCombine& combine, ForwardCarry& carry, SweepPrior& prior,
                    std::ostream& out) {
  filter_loop(run, pass, Sweep::smoother, out, nullptr, &combine, &carry, &prior);
}

}  // namespace kord
