/*
 * Drives a run from the driver file to the committed outputs. Options, the site list and the
 * parameter list are read once into a shared Run; the effective sites are then taken one after
 * another, their records gathered in a temporary file, read, corrected if asked, fitted and
 * written. Run also carries the current site's series and constants between these steps, so sites
 * cannot be processed side by side and the order of the calls matters. A site without data is
 * passed over, while a klib::Stop ends the run.
 */
#include "tseries/pendra.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/correctn.hpp"
#include "tseries/data.hpp"
#include "tseries/driver.hpp"
#include "tseries/fit.hpp"
#include "tseries/keywords.hpp"
#include "tseries/modu.hpp"
#include "tseries/noise.hpp"
#include "tseries/params.hpp"
#include "tseries/readers.hpp"
#include "tseries/resout.hpp"
#include "tseries/site_setup.hpp"
#include "tseries/soln.hpp"
#include "tseries/stats.hpp"
#include "tseries/sites.hpp"

namespace tseries {

// Solves with the whole series, counts the epochs kept by the residual check, solves again if some
// were removed, then derives scatter and noise and writes the results. The caller's m is replaced
// by the size of the sorted series. Slots 7 to 10 of par_cst hold the span, the last epoch, the
// first epoch and the minimum step.
void fit_site(Run& run, int site, std::vector<ParEntry>& work, int njump, int m, std::ostream& log) {
  const int n = static_cast<int>(work.size());
  RawData& d = run.rawdata;
  ParCst& cst = run.par_cst;
  const std::string& name = klib::at1(run.names, site);

  // The series in time order; its minimum step sizes the regular grid.
  klib::at1(cst, 10) = sort_series(d);
  m = d.size();
  run.glbp.nreg = regular_count(d.t, klib::at1(cst, 10));
  const long long nn = n, mm = m, nreg = run.glbp.nreg;
  // The operands are widened to long long first, so the products cannot overflow an int. With n =
  // 10, mm = 1000 and nreg = 1000 the sum is 20 + 55 + 30 + 30000 + 24000 = 54105.
  const long long needed = 2 * nn + nn * (nn + 1) / 2 + 3 * nn + 3 * nn * mm + 8 * 3 * nreg;
  if (needed > work_pool) {
    klib::stop(klib::format_free({" pendra: site " + std::string(klib::trim_right(name)) + " needs",
                                  needed, "values of the solution work pool, more than its", work_pool,
                                  "(parameters x epochs too many)"}));
  }
  SitePool pool;
  pool.carve(n, m);

  std::array<int, 3> njumps{};
  // Without jumps njumps stays zero, which also skips the a priori jump estimate below.
  if (njump > 0) chk_jmp_par(n, klib::at1(cst, 9), klib::at1(cst, 8), work, njumps);
  if (njumps[0] > 0 || njumps[1] > 0 || njumps[2] > 0) est_jump_apr(run, site, work, njumps, log);
  ModuTable modu;
  chk_modu_par(n, work, modu);

  form_all(run, work, pool);
  std::vector<double> cw;
  double p = solve_site(run, site, work, pool, cw);

  const int kept = calc_resi(run, work, pool, log);
  // Each epoch gives three observations, one per component: with n = 10, 3 kept epochs (9
  // observations) skip the site and 4 (12) pass. The return comes before wrt_soln, so a skipped
  // site gets no solution.
  if (3 * kept < n) {
    klib::write_free(log, {" Obs record", 3 * kept, " is less than parameter number", n, " skip this site ", name});
    return;
  }
  int removed = 0;
  if (kept < m) {
    removed = m - kept;
    p = iteratn(run, site, work, pool, cw);
    m = kept;
    // Removed epochs may have been the first or last, so the limits, the span and the regular grid
    // count are taken anew; the minimum step in slot 10 stays.
    klib::at1(cst, 9) = d.t.front();
    klib::at1(cst, 8) = d.t.back();
    klib::at1(cst, 7) = d.t.back() - d.t.front() + 0.00001;
    run.glbp.nreg = regular_count(d.t, klib::at1(cst, 10));
  }

  if (modu.count[0][0] + modu.count[1][0] + modu.count[2][0] > 0) {
    est_modu_par(run, site, work, modu, pool);
    // The amplitudes solved here are not carried into the site's solution.
    (void)est_modu_har(run, site, work, modu, pool);
  }

  const Scatter st = calc_scat(run, work, pool, p, 1);
  // With the noise option off this keeps its default status 1, which the solution writer receives
  // as an analysis not done.
  NoiseResult noise;
  if (run.opt.color_noise >= 1) {
    // color_noise may replace the step, so it works on a copy that is stored back afterwards.
    double delta = klib::at1(cst, 10);
    noise = color_noise(d.t, delta, st.resstat, st.ndiff, st.resid, run.opt.color_noise, run.kappa, name, log);
    klib::at1(cst, 10) = delta;
  }
  wrt_soln(run, site, work, pool, cw, p, st, removed, noise);

  const Options& o = run.opt;
  if (o.res_switch == 1 || o.res_switch == 2) wrt_resi(run, site, st, run.units.residual);
  if (o.term_option > 1) wrt_spout(run, site, st, run.units.term);
  // Stays empty when both options are 1 or less; the two writers below then get a null pointer.
  std::optional<Scatter> st2;
  if (o.n_res2 > 1 || o.n_mdl2 > 1) st2 = calc_scat(run, work, pool, p, 2);
  if (o.res2_switch > 0) wrt_resi2(run, site, st, st2 ? &*st2 : nullptr, run.units.residual2);
  if (o.n_mdl2 > 0) wrt_spout2(run, site, st, st2 ? &*st2 : nullptr, run.units.model2);
}

void process_site(Run& run, int site, const std::string& map_tmp, DataOrigin& origin, std::ostream& log) {
  // The site's records, gathered into a temporary file removed on every path.
  klib::TempFile tmp("tmp.zzz");
  if (!assemble_site(run, site, map_tmp, tmp.name(), &origin)) {
    warn_site_without_data(run, site, log);
    return;
  }
  std::ifstream unit;
  if (!klib::open_input(unit, tmp.name()).empty()) {
    klib::stop(klib::format_free({" pendra: cannot open the temporary data file ", tmp.name()}));
  }
  load_massloading(run, site);
  const int n = static_cast<int>(klib::at1(run.par, site).size());
  klib::write_free(log, {" process time series", klib::at1(run.names, site), n});
  std::vector<ParEntry> work;
  int njump = 0;
  cp_par_site(run, n, site, work, njump);
  // A reader's message names the user's data file and line, not the
  // temporary file.
  const auto [m, status] = [&] {
    try {
      return rd_data({run, unit, site, n, njump, work, log});
    } catch (const klib::Stop& s) {
      throw klib::Stop{with_data_file(s.message, origin, tmp.name(), klib::at1(run.names, site)), s.status};
    }
  }();
  if (status > 0) return;
  if (run.opt.cme_ncomp > 0) correct_cme(run, site);
  fit_site(run, site, work, njump, m, log);
}

void run_pendra(std::span<char* const> argv) {
  auto run_ptr = std::make_unique<Run>();
  Run& run = *run_ptr;
  std::ostream& log = std::cout;
  history(run.hist);

  std::string arg;
  const int len = klib::iclarg(argv, 1, arg);
  if (len <= 1) {
    usage_text(log, run.hist);
    klib::usage_stop();
  }
  if (arg.starts_with("-h") || klib::help_asked(argv)) {
    help_text(log, run.hist);
    klib::normal_stop();
  }

  run.files.drive = std::string(klib::trim_right(arg));
  std::optional<klib::DriveFile> drive = klib::DriveFile::open(run.files.drive);
  if (!drive) {
    klib::write_free(log, {" pendra: cannot open the driver file ", run.files.drive});
    klib::ferror(log);
    klib::stop(" pendra: no driver file");
  }
  klib::warn_unknown_keywords(*drive, run.files.drive, keyword_table, log);
  klib::check_value_words(*drive, keyword_table.keys);

  assign_const(run.cst, run.opt);
  rd_driv(run, *drive, log);
  get_st_lst(run, log);
  // Needs the names and a priori values of the site list, and renumbers the sites: if sites 2 and
  // 4 of 5 have entries, the order becomes 2, 4, 1, 3, 5 and neff is 2. The loop over 1 to neff
  // below relies on this.
  get_par_lst(run, log);
  if (run.glbp.neff <= 0) klib::stop(" No effective site!");
  if (run.opt.omitted) get_omitspan(run);
  else run.glbp.nspan = 0;
  if (run.opt.cme_ncomp > 0) get_cmevalue(run);
  get_fileinfo(run);
  klib::write_free(log, {" nsit,neff:", run.glbp.nsite, run.glbp.neff, run.glbp.nspan,
                         run.opt.data_type});

  warn_files_of_no_site(run, log);

  // The concatenated data file lives until the end of the run.
  std::optional<klib::TempFile> map_tmp;
  DataOrigin origin;
  if (concatenated_type(run.opt.data_type)) {
    map_tmp.emplace("map_tmp.sct");
    combine_data(run, 1, 0, map_tmp->name(), &origin.joined_pieces);
    origin.joined = map_tmp->name();
  }
  const std::string map_name = map_tmp ? map_tmp->name() : std::string();

  for (int site = 1; site <= run.glbp.neff; ++site) process_site(run, site, map_name, origin, log);

  // Closing: every output goes into place.
  map_tmp.reset();
  // A stop thrown for any site leaves the function before this point, so the commit is not
  // reached.
  run.units.files.commit();
}

}  // namespace tseries
