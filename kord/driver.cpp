/*
 * Carries one run from the command line to the normal stop. The drive file sets the options in
 * run.iomod, and these decide which lists are read, which steps a pass takes and which files are
 * written. Site list, event lists and the other lists are read once. Each pass then puts in the
 * apriori values, filters, applies the constraints and hands the solution to the writers. One Run
 * object carries the data between the stages, so their order matters: each stage works on what the
 * earlier ones left there. The outputs are committed after the last pass.
 */
#include "kord/driver.hpp"

#include <algorithm>
#include <iostream>
#include <memory>

#include "kord/filter/apriori.hpp"
#include "kord/filter/back_sln.hpp"
#include "kord/constraints/command_section.hpp"
#include "kord/constraints/inter_cons.hpp"
#include "kord/filter/cosei.hpp"
#include "kord/filter/resolutn.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/updt_sln.hpp"
#include "kord/input/events.hpp"
#include "kord/input/getsit.hpp"
#include "kord/input/prescan.hpp"
#include "kord/input/rd_qobs.hpp"
#include "kord/input/readrv.hpp"
#include "kord/input/sidelists.hpp"
#include "kord/keywords.hpp"
#include "kord/output/baseline.hpp"
#include "kord/output/mapping.hpp"
#include "kord/output/quasi.hpp"
#include "kord/output/report.hpp"
#include "kord/output/sinex.hpp"
#include "kord/output/strain.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/docdir.hpp"
#include "lib/drive.hpp"
#include "lib/header.hpp"
#include "lib/record.hpp"
#include "lib/start.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

// Width to which the drive file name is padded in the message printed when it cannot be opened.
constexpr std::size_t drive_name_width = 64;

// kord's report header: program label, leading blanks, rule length, filler.
constexpr klib::HeaderStyle header_style{"KORD version:", 16, 64, 24};

void say(std::ostream& os, std::string_view text) { klib::write_free(os, {text}); }

// A file every run needs; its keyword missing ends the run with a message.
void require(const Run& run, int word, std::string_view key, std::string_view what) {
  // Zero counts as a keyword that was not given, so the check means something only once readrv has
  // filled iomod.
  if (run.iomod(word) != 0) return;
  klib::stop(klib::format_free({"KORD: the drive file names no " + std::string(what) +
                                " (keyword \"" + std::string(key) + "\")"}));
}

// Closing a standard file stream that has no open file sets its failbit, so a file the run did not
// open is passed over.
template <class Stream>
void close(NamedFile<Stream>& f) {
  if (f.s.is_open()) f.s.close();
}

}  // namespace

// The trailing blank brings the text to the 16 characters of the a16 field in the mapping header;
// help_info trims it off.
std::string milestone() { return "1.33 08/28/2008 "; }

// The fifth constant, c[4], is not set here: it depends on the reference frame, and run_kord fills
// it once the datum is known.
void set_constant(Clibrary& cl) {
  cl.c[0] = klib::pi;
  cl.c[1] = klib::rad2deg;
  cl.c[2] = klib::deg2rad;
  // Equals c[1] times 3,600,000, which turns radians into thousandths of an arc second.
  cl.c[3] = 206264806.24709636;
}

void usage_info(std::ostream& os, std::string_view version) {
  say(os, " KORD: sequential combination of geodetic network solutions");
  klib::write_free(os, {" current version: ", version});
  say(os, " ");
  say(os, " to run KORD, type:");
  say(os, "    kord <drive file>");
  say(os, " to get help, type:");
  say(os, "    kord -h");
}

void help_info(std::ostream& os, std::string_view version) {
  klib::write_free(os, {" KORD version: ", klib::trim_right(version)});
  say(os, " KORD combines loosely constrained geodetic solutions into station positions and velocities.");
  say(os, " To run it with a drive file, type:");
  say(os, "    kord <drive file>");
  say(os, " The drive file is the run-time command file: it names every input and output file and sets the options of the run.");
  say(os, " ");
  say(os, " New in this version over the previous version:");
  say(os, " 1. Activate strain calulation in separate mode.");
  say(os, "  2. In strain subnetwork mode, output site names instead of \"SUBNET_01\". ");
  say(os, " 3. Fix index bug when there are pmu rate observables.");
  say(os, " 4. Local unused site will not show up in the separate mode output files.");
  say(os, " ");
  std::string line = " The drive-file keywords are described in ";
  line += klib::doc_page("programs/kord.md");
  say(os, line + ",");
  say(os, " the file layouts in docs/formats/ and the order of the programs in docs/workflow.md,");
  line = " installed under ";
  line += klib::installed_doc_dir();
  say(os, line + ".");
}

void run_kord(std::span<char* const> argv) {
  auto run_ptr = std::make_unique<Run>();
  Run& run = *run_ptr;
  std::ostream& out = std::cout;
  // Comes before the lists are read, because get_seasn_lst is given deg2rad from these constants.
  set_constant(run.clibrary);
  const std::string version = milestone();

  const std::string arg = klib::filter_start(
      argv, out, "KORD version:", version, header_style.filler, [&] { usage_info(out, version); },
      [&] { help_info(out, version); });

  RunFiles& f = run.files;
  f.drive_name = std::string(klib::trim_right(arg));
  f.drive = klib::DriveFile::open(f.drive_name);
  if (!f.drive) {
    klib::write_free(out, {" KORD: error opening drive file: ", klib::pad(f.drive_name, drive_name_width)});
    klib::ferror(out);
    klib::stop("KORD: 1");
  }
  klib::write_free(out, {" drive file name: ", f.drive_name});
  klib::warn_unknown_keywords(*f.drive, f.drive_name, keyword_table, out);
  klib::check_value_words(*f.drive, keyword_table.keys);

  readrv(run);
  // These three checks stand after readrv, which they depend on, and before wrt_pt1 and getsit,
  // which use the output, input list and net streams.
  require(run, io::in_list, "in_list", "input list");
  require(run, io::priori, "priori", "net file");
  require(run, io::output, "output", "solution output file");

  klib::wrt_pt1(f.output.s, header_style, version, f.drive_name, *f.drive);

  run.gtable = klib::frame_datum(run.scode.frame, "kord: frame", out);
  run.clibrary.c[4] = run.gtable.e2();

  // The returned number of sub-files becomes the number of passes in the separate mode. The net
  // file is finished with here, while the input list stays open until the passes are over.
  const int nsubf = getsit(site_tables(run), f.in_list.s, f.in_list.name, f.net.s, f.net.name);
  close(f.net);
  klib::write_free(out, {" Get station apriori information ", run.glbp.nsite()});

  // The earthquake entries count in the state layout: the postseismic terms start after 6 * (sites
  // + entries) places. With 10 sites and 2 entries that is 72, so the first postseismic term has
  // full index 73.
  if (run.iomod(io::co_seis) != 0) {
    run.quake.n_entry = 0;
    get_quake_list(run, f.co_seis.s, f.co_seis.name);
    close(f.co_seis);
    align_rtim(run);
  }
  if (run.iomod(io::post_seis) != 0) {
    run.postsei.n_entry = 0;
    get_pst_lst(run, f.post_seis.s, f.post_seis.name);
    close(f.post_seis);
  }
  // A list's site word that names no listed site is named in the report.
  std::ostream* const notes[] = {&f.output.s};
  if (run.iomod(io::phase_center) != 0) {
    run.phsc1.n_entry = 0;
    run.phsc1.n_group = 0;
    run.phsc1.n_site = 0;
    get_phs_lst(run.phsc1, run.phsc2, listed_sites(run), f.phase_center.s, f.phase_center.name, notes);
    close(f.phase_center);
  }
  if (run.iomod(io::seasonal) != 0) {
    run.seasonal.n_entry = 0;
    run.seasonal.n_group = 0;
    get_seasn_lst(run.seasonal, run.season2, listed_sites(run), run.clibrary.deg2rad(), f.seasonal.s, f.seasonal.name, notes);
    close(f.seasonal);
  }
  if (run.iomod(io::reweig) != 0) {
    get_rewght(run.rwgt, listed_sites(run), f.reweig.s, f.reweig.name, notes);
    close(f.reweig);
  }
  if (run.iomod(io::offset) != 0) {
    get_offset(run.offset, listed_sites(run), f.offset.s, f.offset.name, notes);
    close(f.offset);
  }
  if (run.iomod(io::internal) != 0) {
    run.inter_c.n_site = 0;
    get_inter_cons(run.inter_c, listed_sites(run), f.internal.s, f.internal.name, notes);
    close(f.internal);
  }

  // Written ahead of the passes, so the header stands once in the file however many passes call
  // wrt_map.
  if (run.iomod(io::mapping) != 0)
    klib::write_rec(f.mapping.s, "(a15,2x,a16)", {"* KORD version:", version});

  // The point list is checked against the site names before the filter starts, so a list that
  // stops the run does so before the long computation.
  if (run.iomod(io::quasi) != 0 && run.misc.sinex == 1) {
    check_sinex_points(std::span<const std::string>(run.scode.name.data(), static_cast<std::size_t>(run.glbp.nsite())),
                       f.quasi_in.s, f.quasi_in.name);
    // Reading to the end of a stream can leave its failbit set, and seekg does nothing while it is
    // set, so clear() has to come first.
    f.quasi_in.s.clear();
    f.quasi_in.s.seekg(0);
  }
  klib::write_free(out, {" Get all i/o information, start process data ", run.glbp.nsite(), nsubf});

  // The solution passes: one, or one per sub-file in the separate mode. The
  // constraint sections after the filter and the writers join each pass as
  // they are built.
  const int npass = run.iomod.separate() ? nsubf : 1;
  for (int pass = 1; pass <= npass; ++pass) {
    pre_cln(run, pass);
    StateTables st = state_tables(run, out);
    initn(st);
    // apr works on st and run and is kept for the whole pass, since geo_apr may need it again
    // after the filter.
    AprTables apr = apr_tables(run, st, run.aprmx, run.strad);
    if (pass > 1) apr.notes.clear();  // the section's warnings once a run
    set_cstr(apr, 1);
    // set_cstr fills apr.given, which this check reads. In the opposite order given would be empty
    // and each effective site would look as if no apr_value line had selected it.
    require_apriori_values(apr);
    const Resolution resolu = run.iomod.resolution();
    const bool reso_matrix = resolu == Resolution::matrix || resolu == Resolution::matrix_given;
    // This save and the smoother's below stand between set_cstr, which puts the apriori covariance
    // in, and the filter, which changes it.
    if (reso_matrix) save_reso_start(run);
    const bool smooth = resolu == Resolution::smoother;
    if (smooth) save_apriori_covariance(run);
    asn_ini_st(st, 0.0);
    const bool backward = run.iomod.filtering() == Filtering::backward;
    const double epoch = backward ? back_filt(run, pass, out) : updt_sln(run, pass, out);
    // The copy comes before the constraints because cstr_cosei is handed srms.chi2 and not the
    // filter's own sum.
    run.srms.chi2 = run.sltn.chi2;
    if (reso_matrix) reload_reso_weights(run);
    // The coseismic displacement constraint: with at most 3300 state
    // parameters the count condition is never met.
    if (run.addp.n_cosei > 9000 && run.live.n_eff_cos > run.quake2.n_kept) {
      say(out, " Impose coseismic displacement constraint");
      klib::write_free(out, {run.addp.n_cosei, run.live.n_eff_cos, run.quake2.n_kept});
      CoseiTables ct = cosei_tables(run, out);
      cstr_cosei(ct, run.srms.chi2);
    }
    // The command section, then the internal constraints.
    run.frame = FrameTerms{};
    IomArray iom_list;
    CmdTables cmd = cmd_tables(run, iom_list, out);
    set_cstr(cmd, 2);
    if (reso_matrix) append_reso_weights(run);
    // Needs at least 3 effective sites. The frame terms were reset above, so a pass that skips
    // this step carries none over from the pass before.
    if (run.inter_c.n_eff > 2) inter_cons(cmd);
    if (reso_matrix) {
      say(out, " Calculate resolution matrix ...");
      // resolutn runs in both matrix modes, and its return value replaces dim_constr. For
      // matrix_given the earlier value is kept here and put back after the call.
      const double given = run.srms.dim_constr;
      ResoTables rt = reso_tables(run);
      run.srms.dim_constr = resolutn(rt, run.scratch.s, out);
      if (resolu == Resolution::matrix_given) run.srms.dim_constr = given;
      klib::write_free(out, {" constraint reduced dimension =", run.srms.dim_constr});
    } else {
      // set_cstr left these values at zero. Without a matrix each live parameter gets 1.0, and
      // geo_apr may later sum them over linked velocities: two linked sites then hold 2.0 each.
      std::fill_n(run.aprmx.res.begin(), std::max(run.live.n_live, 0), 1.0);
    }

    say(out, " copying velocity solution ...");
    OutputTables ot = output_tables(run);
    cpsoln(ot, out);
    // A file whose keyword is not given goes in as a null pointer.
    const OutputFiles of{run.iomod(io::output) != 0 ? &f.output.s : nullptr,
                         run.iomod(io::modif) != 0 ? &f.modif.s : nullptr,
                         run.iomod(io::deform) != 0 ? &f.deform.s : nullptr};
    const ConstraintResults cr{&run.frame, 0.0};
    output(ot, of, epoch, nsubf, cr, out);
    // An option left at 0 acts as 1. With 2, out_cita gets frame mode 1 whatever inter_c holds;
    // otherwise it gets inter_c.frame_mode.
    const int sol = run.iomod(io::soluti) == 0 ? 1 : run.iomod(io::soluti);
    if (cr.internal()) out_cita(ot, f.output.s, sol == 2 ? 1 : run.inter_c.frame_mode, run.frame.est, run.frame.sig);
    if (run.iomod(io::mapping) != 0) wrt_map(ot, f.mapping.s, sol, pass, epoch, run.frame.est, run.frame.sig, cr, out);
    if (run.iomod(io::baseline) != 0) {
      say(out, " output baseline vectors ...");
      wrt_bas(ot, f.baseline.s, run.iomod(io::baseline), epoch, out);
    }
    if (run.iomod(io::quasi) != 0) {
      // The site list is read again from its start by every pass.
      f.quasi_in.s.clear();
      f.quasi_in.s.seekg(0);
      const QuasiTables qt = quasi_tables(run);
      int type = run.iomod(io::quasi);
      // The sinex switch goes before the type, so even types 33 and 35 are written by wrt_sinex
      // when it is 1.
      if (run.misc.sinex == 1) {
        wrt_sinex(qt, f.quasi_in.s, f.quasi_in.name, f.quasi_out.s, type, epoch, sinex_stamp_now(), out);
      } else if (type == 33) {
        wrt_cqsi(qt, f.quasi_in.s, f.quasi_in.name, f.quasi_out.s, type, epoch, out);
      } else if (type == 35) {
        wrt_cvqob(qt, f.quasi_in.s, f.quasi_in.name, f.quasi_out.s, type, epoch, out);
      } else {
        // Rebuilds the velocity weights from the apr_value lines: a sigma of 0.01 gives 1 / 0.0001
        // = 10000. It also replaces the resolution values of linked velocities, and by this point
        // output, wrt_map and wrt_bas have already run.
        geo_apr(apr);
        wrt_vqsi(qt, f.quasi_in.s, f.quasi_in.name, f.quasi_out.s, type, out);
      }
    }
    if (run.iomod(io::strain) > 0) {
      int strain_mode = 0;
      const StrainFiles sf{f.strain_list.s, f.strain_list.name, f.strain_file.s,
                           run.iomod(io::gamma) != 0 ? &f.gamma.s : nullptr,
                           run.iomod(io::output) != 0 ? &f.output.s : nullptr};
      calstr(strain_tables(run), sf, strain_mode, pass, epoch, out);
    }
    // The smoother runs back over the forward filter's sub-files.
    if (smooth && backward) say(out, " the smoother follows the forward filter: not run after backward filtering");
    else if (smooth) back_sln(run, pass, out);
    // Done whether or not back_sln ran, so nothing held for the smoother passes into the next
    // pass.
    run.smooth.reset();
    // The separate mode: the apriori positions that this pass moved across
    // events (djump) go back to the reference epoch for the next pass.
    if (run.iomod.separate()) re_xyz(run, run.scode.rtime);
    run.scratch.s.close();
  }

  // The strain and quasi lists are handed to their writers in each pass, so they can be closed
  // only after the last one.
  close(f.in_list);
  close(f.strain_list);
  close(f.quasi_in);
  // The outputs are closed, checked and put in place together.
  f.set.commit();
  say(out, " Normal stop. Congratulations!");
  klib::pline(out, 80, '-', 4);
  klib::normal_stop();
}

}  // namespace kord
