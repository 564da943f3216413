#include "morvel/driver.hpp"

#include <array>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "lib/files.hpp"
#include "lib/header.hpp"
#include "lib/record.hpp"
#include "lib/start.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/filter/forward.hpp"
#include "morvel/filter/inert.hpp"
#include "morvel/filter/initial.hpp"
#include "morvel/input/apriori.hpp"
#include "morvel/input/banks.hpp"
#include "morvel/input/params.hpp"
#include "morvel/input/pre_cln.hpp"
#include "morvel/output/sinex.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/rd_driv.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/input/staid.hpp"
#include "morvel/keywords.hpp"
#include "morvel/output/report.hpp"
#include "morvel/output/residual.hpp"
#include "morvel/output/job_files.hpp"
#include "morvel/version.hpp"

namespace morvel {

namespace {

constexpr std::size_t drive_name_width = 64;

// morvel's report header: program label, leading blanks, rule length, filler.
constexpr klib::HeaderStyle header_style{"morvel version:", 22, 80, 32};

void say(std::ostream& os, std::string_view text) { klib::write_free(os, {text}); }

// Where check_staid writes: the warning and report files when open.
StaidOutputs staid_outputs(Run& run) {
  return {std::cout, run.iomod(io::warning) > 0 ? &run.files.warning : nullptr,
          run.iomod(io::output) > 0 ? &run.files.output : nullptr};
}

// A correction file opened at a job start; one that cannot be opened stops
// the run.
void job_correction(const AprioriTables& t, const std::string& name, double epoch, int mode) {
  std::ifstream is;
  if (const std::string why = klib::open_input(is, name); !why.empty()) {
    klib::suicide(name, why);
  }
  update_coor_apr(t, &is, name, epoch, mode);
}

// The apriori values of the job's site parameters at its first epoch, moved
// by the jump and offset files.
void start_job_apriori(Run& run) {
  const AprioriTables t = apriori_tables(run);
  const double epoch = run.scode(4);
  update_coor_apr(t, nullptr, {}, epoch, 1);
  if (run.iomod(io::priori) == 2) job_correction(t, run.names.jump, epoch, 2);
  if (run.iomod(io::offset) == 1 && run.addp.apr_att >= 0) job_correction(t, run.names.offset, epoch, 3);
}

}  // namespace

void set_constant(Clibrary& cl, Glbp& glbp, Categ& categ) {
  cl.c[0] = 3.141592653589793;
  cl.c[1] = 6.283185307179586;
  cl.c[2] = 57.29577951308232;
  cl.c[3] = 0.017453292519943295;
  cl.c[4] = 206264806.24709636;
  glbp(gp::infl_table) = 0;
  glbp(gp::infl_names) = 0;
  glbp(gp::ic_sites) = 0;
  categ(cat::faults) = 0;
}

void usage_info(std::ostream& os, std::string_view version) {
  say(os, " morvel: spatio-temporal filtering software");
  klib::write_free(os, {" current version: ", version});
  say(os, " ");
  say(os, " to run morvel, type:");
  say(os, "    morvel <drive file>");
  say(os, " to get help, type:");
  say(os, "    morvel -h");
}

void help_info(std::ostream& os, std::string_view version) {
  klib::write_free(os, {" The current morvel version is: ", version});
  say(os, "  The morvel program combines loosely constrined solutions to get combined sotuion.");
  say(os, " To run the program, just type: ");
  say(os, "       morvel morvel.drv");
  say(os, " Where the morvel.drv file is the runtime command file.");
  say(os, "  ");
  say(os, " The new features of this version are:");
  say(os, "   1.  add logarithmic decay parameter, remove tau parameter (09/04/2006)");
  say(os, "   2.  modify gamma file output format (11/13/2006)");
  say(os, "   3.  add option of residual strain or cumulative strain (11/14/2006)");
}

void run_morvel(std::span<char* const> argv) {
  auto run_ptr = std::make_unique<Run>();
  Run& run = *run_ptr;
  std::ostream& out = std::cout;
  set_constant(run.clibrary, run.glbp, run.categ);
  const std::string version = history();

  const std::string arg = klib::filter_start(
      argv, out, "morvel version:", version, header_style.filler, [&] { usage_info(out, version); },
      [&] { help_info(out, version); });

  // The whole argument is opened: a name cut to 64 characters could name
  // another file.
  RunFiles& f = run.files;
  run.names.drive = arg;
  f.drive = klib::DriveFile::open(arg);
  if (!f.drive) {
    klib::write_free(out, {" morvel: error opening drive file: ",
                           arg.size() < drive_name_width ? klib::pad(arg, drive_name_width) : arg});
    klib::ferror(out);
    klib::stop("morvel: 1");
  }
  klib::write_free(out, {" drive file name: ", arg});
  klib::warn_unknown_keywords(*f.drive, arg, keyword_table, out);
  klib::check_value_words(*f.drive, keyword_table.keys);

  rd_driv(run);
  if (run.iomod(io::output) > 0) klib::wrt_pt1(f.output, header_style, version, run.names.drive, *f.drive);
  // The drive file's warnings go where the run's warnings go: the warning
  // file, else the report.
  std::ostream* warned = run.iomod(io::warning) > 0 ? &f.warning : run.iomod(io::output) > 0 ? &f.output : nullptr;
  if (warned != nullptr)
    for (const std::string& line : run.drive_warnings) klib::write_free(*warned, {line});
  for (std::ostream* os : {run.iomod(io::output) > 0 ? &f.output : nullptr,
                           run.iomod(io::warning) > 0 ? &f.warning : nullptr})
    if (os != nullptr)
      for (const std::string& line : run.start_notes) *os << line << '\n';

  say(out, " get qob file list");
  std::ostream* const qob_notes[] = {&out, run.iomod(io::output) > 0 ? &f.output : nullptr,
                                     run.iomod(io::warning) > 0 ? &f.warning : nullptr};
  get_qobfil_list(f.qob_list, run.names.qob_list, run.glbp, run.categ, run.banks.qob, qob_notes);

  say(out, " get parameter setting list");
  const ParamContext ctx{run.banks.sites, run.glbp(gp::sites), run.banks.satellites, run.glbp(gp::sats)};
  get_param_list(f.param_list, run.names.param_list, ctx, run.glbp, run.categ, run.categ_s, run.erp, run.banks);
  f.param_list.close();
  ini_par_pert(run.categ, run.banks.params);

  Glbp& glbp = run.glbp;
  const ListedSites listed{run.banks.sites, glbp(gp::sites)};
  // A list's name that matches nothing is named in the report and the
  // warning file.
  std::ostream* const list_notes[] = {run.iomod(io::output) > 0 ? &f.output : nullptr,
                                      run.iomod(io::warning) > 0 ? &f.warning : nullptr};
  if (run.iomod(io::pert) > 0) {
    say(out, " get parameter perturbation list");
    get_par_pert(f.pert, run.names.pert_list, run.banks.params, glbp(gp::params), run.categ);
  }
  f.pert.close();
  if (run.iomod(io::infl) > 0) {
    say(out, " get parameter influence list");
    get_par_infl(f.infl, run.names.infl, listed, run.banks.params, run.categ_s, glbp, run.banks.influence,
                 list_notes);
  } else {
    for (int w : {gp::infl1, gp::infl_table, gp::infl_names}) glbp(w) = 0;
  }
  f.infl.close();
  asn_par_index(3, glbp, run.categ, run.banks);
  if (run.iomod(io::internal) > 0) {
    get_inter_cons(f.internal, run.names.internal, listed, glbp, run.addp, run.inter_c, run.banks.inter,
                   list_notes);
  } else {
    glbp(gp::ic_terms) = 0;
    glbp(gp::ic_sites) = 0;
  }
  f.internal.close();
  if (run.iomod(io::const_list) > 0) {
    say(out, " get parameter constraint list");
    std::ostream* const notes[] = {run.iomod(io::output) > 0 ? &f.output : nullptr,
                                   run.iomod(io::warning) > 0 ? &f.warning : nullptr};
    get_par_const(f.const_list, run.names.const_list, run.banks.params, glbp, run.banks.constraints, notes);
  } else {
    glbp(gp::constraints) = 0;
    glbp(gp::constr_ints) = 0;
  }
  f.const_list.close();
  if (run.iomod(io::sta_id) > 0) {
    say(out, " check sta_id list");
    const std::array<int, n_groups> no_groups{};
    check_staid(run.usa, run.banks.sites, glbp(gp::sites), f.sta_id, run.names.sta_id, no_groups, run.scode(4), 1,
                staid_outputs(run));
  }
  f.sta_id.close();
  asn_par_index(4, glbp, run.categ, run.banks);
  glbp(gp::offsets) = 0;
  if (run.iomod(io::sinex) > 0) check_sinex_points(result_tables(run));

  // The jobs: each a run of consecutive files of the qob list, its extent
  // fixed by the pre-cleaning pass. A job that ends without effective
  // observations moves the start on past its files all the same, so that none
  // of them is filtered twice.
  const int n_files = run.glbp(gp::files);
  for (int i = 1, s = 1; i <= n_files; ++i) {
    if (i < s) continue;
    if (i == 1) say(out, " do pre-cleaning checking");
    const int n = pre_cln(run, i, out);
    s = i + n;
    // Terms that can act on no position of the job are named here and in
    // the report.
    bool type23 = false;
    for (int k = i; k < i + n; ++k) type23 = type23 || klib::at1(run.banks.qob.type, k) == 23;
    const std::vector<std::string> inert = inert_terms(site_query(run), run.categ, run.categ_s, type23);
    for (const std::string& line : inert) say(out, line);
    initn(initial_tables(run), run.srms.chi2);
    start_job_apriori(run);
    load_ini_st(initial_tables(run), run.scode(4));
    double t = forward_filt(run, i, n, out);
    if (run.categ(cat::effective) < 1) {
      say(out, " no effective obs, job is done.");
    } else {
      FrameReport frame;
      constrain_job(run, t, frame);
      Resolution res;
      double rsum = apx_rsln(run, res);
      report_job(run, t, frame, res, rsum, inert);
      write_job_files(run, i, n, t, out);
      if (run.iomod(io::residual) > 0) residual_step(run, i, n, t, frame.est, out);
      write_job_strain(run, i, n, t, out);
    }
    // The job is complete: its outputs go into place, so that a later job
    // that stops leaves them.
    f.set.put_in_place();
  }

  f.drive.reset();
  f.qob_list.close();
  if (run.iomod(io::strain) > 0) f.strain_list.close();
  f.set.commit();
  say(out, " Normal stop. Congratulations!");
  klib::pline(out, 80, '-', 4);
  klib::normal_stop();
}

}  // namespace morvel
