// The reader frame: the shared acceptance steps of a record, the closing
// checks, the line loop every layout runs in, and the dispatch by data type.
#include "tseries/readers.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/ranges.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/correctn.hpp"
#include "tseries/reader_lines.hpp"

namespace tseries {

namespace {

// Epochs are in years, so the window is 0.00137 * 365.25 = 0.50 day on either side of a jump
// epoch.
constexpr double jump_day_window = 0.00137;

}  // namespace

// Starting an Acceptor discards the series held in run.rawdata, so only one can be at work on a
// run at a time. It copies the omitted spans that apply to this site but only views `par` and
// refers to the log, which must both outlive it.
Acceptor::Acceptor(Run& run, int site, int njump, std::span<const ParEntry> par, std::ostream& log)
    : run_(run), site_(site), njump_(njump), par_(par), log_(log) {
  for (const Span& s : run.spans) {
    if (s.site == site || s.site == all_sites) spans_.push_back(s);
  }
  run_.rawdata.clear();
  // Entries 9 and 8 hold the first and last kept epoch. These starting values give way to real
  // epochs through min and max in store: a first record at 2005.5 sets both to 2005.5.
  klib::at1(run_.par_cst, 9) = 100000.0;
  klib::at1(run_.par_cst, 8) = 0.0;
}

// Both ends count as inside: an epoch equal to t_start or t_end is kept, and one equal to either
// end of an omitted span is dropped.
bool Acceptor::in_window(double t) const {
  const Thresholds& s = run_.scode;
  if (t < s.t_start || t > s.t_end) return false;
  for (const Span& sp : spans_) {
    if (sp.start <= t && t <= sp.end) return false;
  }
  return true;
}

bool Acceptor::near_jump(double t) const {
  if (!run_.opt.jump_day || njump_ <= 0) return false;
  for (const ParEntry& p : par_) {
    if (p.code < 7 || p.code > 9) continue;
    if (std::abs(t - p.t1) <= jump_day_window || std::abs(t - p.t2) <= jump_day_window) return true;
  }
  return false;
}

// The order matters: the weak test sees the sigmas as parsed, while the very bad test needs the
// offsets that `after_weak` may only now have formed. The record is changed in place, so the
// caller goes on with the converted one.
Acceptor::Check Acceptor::check(ObsRecord& r, bool use_corr,
                                const std::function<void(ObsRecord&, int)>& after_weak) const {
  const Thresholds& s = run_.scode;
  if (!in_window(r.t)) return Check::dropped;
  if (r.se > s.weak[0] || r.sn > s.weak[1] || r.su > s.weak[2]) return Check::dropped;
  if (after_weak) after_weak(r, count());
  if (near_jump(r.t)) return Check::dropped;
  if (use_corr && !run_.opt.enu_corr) {
    // Both forms are cleared because store may use either; in the packed order, 1, 3 and 4 are the
    // EN, EU and NU elements.
    r.ren = r.reu = r.rnu = 0.0;
    r.cov[1] = r.cov[3] = r.cov[4] = 0.0;
  }
  if (std::abs(r.e) > s.bad[0] || std::abs(r.n) > s.bad[1] || std::abs(r.u) > s.bad[2])
    return Check::very_bad;
  return Check::passed;
}

// After cov_failed the epoch is already in d.t but its offsets and weights are not, so the arrays
// differ in length and the caller must give up the site.
Acceptor::Stored Acceptor::store(ObsRecord r) {
  RawData& d = run_.rawdata;
  klib::check_capacity(d.size() + 1LL, max_epochs, "rawdata", "epochs of one site");
  double& first = klib::at1(run_.par_cst, 9);
  double& last = klib::at1(run_.par_cst, 8);
  first = std::min(first, r.t);
  last = std::max(last, r.t);
  d.t.push_back(r.t);
  // Packed as EE, EN, NN, EU, NU, UU: se = 2, sn = 3 and ren = 0.5 give 4, 3, 9 for the first
  // three. The inversion works on w itself, which is then stored as the epoch's weights.
  std::array<double, 6> w{r.se * r.se, r.se * r.sn * r.ren, r.sn * r.sn,
                          r.se * r.su * r.reu, r.sn * r.su * r.rnu, r.su * r.su};
  if (r.full_cov) w = r.cov;
  int ierr = 0;
  klib::cholsk(w, {}, 1, 3, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) return Stored::cov_failed;
  // Corrections come after the very bad test, which therefore judges the uncorrected offsets.
  if (has_correction(run_)) get_correctn(run_, r.e, r.n, r.u, r.t, klib::at1(run_.names, site_));
  d.e.push_back(r.e);
  d.n.push_back(r.n);
  d.u.push_back(r.u);
  d.w.push_back(w);
  return Stored::kept;
}

SeriesCount Acceptor::finish(int npar) {
  const int n = count();
  const std::string& name = klib::at1(run_.names, site_);
  const double first = klib::at1(run_.par_cst, 9), last = klib::at1(run_.par_cst, 8);
  // Each epoch gives three observations: with 10 parameters, 3 epochs (9) are refused and 4 (12)
  // pass.
  if (3 * n < npar) {
    klib::write_free(log_, {" Obs record", n, " is less than parameter number", npar,
                            " skip this site ", name});
    return {n, 1};
  }
  if (last - first < run_.scode.cutoff) {
    klib::write_free(log_, {" The time series span", last - first, " < cutoff", run_.scode.cutoff,
                            " skip site ", name});
    return {n, 2};
  }
  // The small addition keeps the stored span above zero for a single kept epoch when the cutoff is
  // 0.
  klib::at1(run_.par_cst, 7) = last - first + 0.00001;
  return {n, 0};
}

namespace {

// The ranges of a record's values where its line was read: the epoch, the
// sigmas, correlations and a full covariance. The offsets are left to the
// thresholds of very bad records: they are taken from an apriori position
// that may lie far from the series.
void check_record(const klib::RecordReader& rr, const ObsRecord& r) {
  // This runs before the time window is applied, so records that would later be dropped are
  // examined too.
  klib::checked_value(r.t, klib::Quantity::epoch, rr, "the epoch");
  for (const double v : {r.e, r.n, r.u})
    if (!std::isfinite(v)) klib::checked_value(v, klib::Quantity::coordinate, rr, "an offset");
  for (const double v : {r.se, r.sn, r.su}) klib::checked_value(v, klib::Quantity::sigma, rr, "a sigma");
  for (const double v : {r.ren, r.reu, r.rnu}) klib::checked_value(v, klib::Quantity::correlation, rr, "a correlation");
  if (r.full_cov) klib::checked_values(r.cov, klib::Quantity::variance, rr.name(), rr.line_number(), "a covariance element");
}

}  // namespace

// The Acceptor is built first, which empties run.rawdata; `parse` gets it read-only, so it can ask
// for the count or the time tests but cannot store through it.
SeriesCount read_series(const SiteInput& in, const Layout& layout, const Parse& parse) {
  const std::string& name = klib::at1(in.run.names, in.site);
  Acceptor acc(in.run, in.site, in.njump, in.par, in.log);
  Lines src(in.unit, name, layout.width);
  std::string line;
  // The line of each epoch read: a site's series gives an epoch once (a
  // line doubled would count its record twice in the fit).
  std::unordered_map<double, long> epochs;
  while (src.next(line)) {
    if (layout.skip != nullptr && layout.skip(src, line)) continue;
    std::optional<ObsRecord> r = parse(src, line, acc);
    if (!r) continue;
    check_record(src.reader(), *r);
    // Here `first` tells whether the epoch was new; emplace leaves an existing entry alone, so
    // `at` still holds the earlier line. Epochs must match exactly, and those dropped later by the
    // checks count as well.
    if (const auto [at, first] = epochs.emplace(r->t, src.counter()); !first) {
      std::ostringstream t;
      // The default six digits would print 2005.1234 as 2005.12.
      t << std::setprecision(12) << r->t;
      src.error(t.str(), "the epoch is given again (first at line " + std::to_string(at->second) +
                             "): a site's series gives each epoch once (a line doubled)");
    }
    const Acceptor::Check c = acc.check(*r, layout.use_corr, layout.after_weak);
    if (c == Acceptor::Check::dropped) continue;
    if (c == Acceptor::Check::very_bad) {
      if (layout.very_bad) layout.very_bad(in.log, *r, src.counter(), acc.count());
      else very_bad_obs(in.log, *r, src.counter(), acc.count());
      if (!layout.keep_very_bad) continue;
    }
    // A very bad record also arrives here when the layout keeps such records.
    if (acc.store(*r) == Acceptor::Stored::kept) continue;
    if (layout.skip_head == nullptr) stop_at_site(name);
    // The site is skipped: the count includes the record that failed.
    const int n = acc.count();
    klib::write_free(in.log, {layout.skip_head, name, n, r->t});
    klib::write_free(in.log, {layout.skip_tail});
    return {n, 3};
  }
  return acc.finish(in.npar);
}

namespace {

// Types may share a reader, as 15 does with 4 and 16 with 5.
struct ReaderEntry {
  int type;
  SeriesCount (*reader)(const SiteInput&);
};

// The reader of each data type; types below 1 read as type 1.
constexpr ReaderEntry readers[] = {
    {1, rd_dtype1},   {2, rd_dtype2},   {4, rd_dtype4},   {15, rd_dtype4},  {5, rd_dtype5},
    {16, rd_dtype5},  {6, rd_dtype6},   {7, rd_dtype7},   {8, rd_dtype8},   {9, rd_dtype9},
    {10, rd_dtype10}, {11, rd_dtype11}, {12, rd_dtype12}, {13, rd_dtype13}, {14, rd_dtype14},
    {41, rd_dtype41}, {42, rd_dtype42}, {43, rd_dtype43}, {51, rd_dtype51},
};

}  // namespace

// An option of 0 or -3 is read as type 1, while 3 has no entry and ends in the stop, whose message
// shows the option as given.
SeriesCount rd_data(const SiteInput& in) {
  const int t = std::max(in.run.opt.data_type, 1);
  for (const ReaderEntry& e : readers) {
    if (e.type == t) return e.reader(in);
  }
  klib::stop(klib::format_free({" pendra: data type", in.run.opt.data_type,
                                " is not read by this version"}));
}

}  // namespace tseries
