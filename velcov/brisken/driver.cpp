// brisken's main routine, the general part of its drive file and the report
// header and statistics block.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/header.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "velcov/brisken/brisken.hpp"
#include "velcov/brisken/keywords.hpp"

namespace brisken {

namespace {

// The drive file's stop: "suicide due to .. " and the keyword's value, then the reason.
[[noreturn]] void suicide(std::ostream& out, const std::string& value, const std::string& why) {
  klib::suicide(out, value, why, "");
}

// Stops unless `name` can be opened for reading.
void must_exist(std::ostream& out, const std::string& value, const std::string& name) {
  // The stream is local, so the file is closed again on return. Only the opening is tested here,
  // and the later readers open the file again by its name.
  std::ifstream is;
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) suicide(out, value, fault);
}

// The sub-file names of an input list, as far as the list can be read: the
// outputs of the run must not replace any of them. A list that cannot be
// read here is left to its readers, which say why.
std::vector<std::string> subfile_names(const std::string& in_list) {
  std::vector<std::string> names;
  std::ifstream is;
  if (!klib::open_input(is, in_list).empty()) return names;
  klib::RecordReader rr(is, in_list);
  std::string line;
  int n = 0;
  if (!rr.getline(line)) return names;
  if (!klib::read_free(line, {n}).ok()) return names;
  // The limit keeps a huge site count from being followed: at most max_list_sites + 1 lines are
  // skipped. A count of zero or less skips nothing, and the next line is then read as the sub-file
  // count.
  for (int i = 0; i < n && i <= max_list_sites; ++i)
    if (!rr.getline(line)) return names;
  int nsub = 0;
  if (!rr.getline(line) || !klib::read_free(line, {nsub}).ok()) return names;
  // A list shorter than its sub-file count ends the loop early, and the names gathered so far are
  // still returned.
  for (int i = 0; i < nsub && rr.getline(line); ++i) {
    std::string w = klib::subfile_name(line);
    if (!w.empty()) names.push_back(std::move(w));
  }
  return names;
}

// One output file, never an input of the run nor another output, written
// under a temporary name until the run completes (lib/run_files.hpp).
void create(std::ostream& out, klib::RunFileSet& files, std::ofstream& os, std::string_view key,
            const std::string& value, const std::string& name) {
  const std::string why = files.open(os, klib::output_of(key), name);
  if (!why.empty()) suicide(out, value, why);
}

}  // namespace

// Works in two phases. The keywords are looked up first, filling run.files with names and
// run.iomod with flags, and named inputs are tested for opening. Only then are the inputs
// registered in the file set and the outputs created, so a missing keyword or input stops the run
// before any output is opened. The keywords priori, in_list and output are required.
void rd_drv(Run& run, std::ostream& out) {
  klib::DriveFile& df = *run.drive;
  Iomod& io = run.iomod;
  Files& f = run.files;
  std::string v;
  // Each lookup leaves its value in the shared v, so whatever is needed after the next lookup must
  // be copied out first. A negative length means the keyword is absent; a length of zero still
  // counts as found.
  auto find = [&](std::string_view key) {
    const int len = klib::getcmd(df, key, v, 1);
    // A longer value would be cut to another file name or setting: refused.
    if (len > static_cast<int>(value_width))
      klib::input_error(run.files.drive, df.line_number(), v,
                        "keyword \"" + std::string(key) + "\": the value is longer than " +
                            std::to_string(value_width) + " characters");
    return len >= 0;
  };
  // An option word of the value just looked up that is none of the
  // keyword's words: the run goes on with what it is taken for, named.
  auto warn_option = [&](std::string_view key, std::string_view word, std::string_view words,
                         std::string_view taken) { out << klib::option_warning(df, key, word, words, taken) << '\n'; };
  auto echo = [&](std::string_view text, const std::string& name) { klib::write_free(out, {text, name}); };
  // An optional input file: must exist.
  auto optional_input = [&](std::string_view key, int flag, std::string& name, std::string_view text) {
    // Cleared before the lookup, so an absent keyword leaves the flag at 0 and the name untouched.
    io(flag) = 0;
    if (!find(key)) return;
    name = v;
    must_exist(out, v, name);
    io(flag) = 1;
    echo(text, name);
  };
  // An optional output file: created once every input is known (kept: its value).
  auto optional_output = [&](std::string_view key, int flag, std::string& name, std::string& kept,
                             std::string_view text) {
    io(flag) = 0;
    if (!find(key)) return;
    name = v;
    // The value is kept because v will hold a later keyword's value by the time create runs and
    // may have to quote it in its stop message.
    kept = v;
    io(flag) = 1;
    echo(text, name);
  };

  // Values of the files created, opened once every input is known.
  std::string v_output, v_mapping, v_residu, v_strain, v_modif, v_gamma, v_quasi;

  if (!find("priori")) {
    io(io::apriori) = 0;
    klib::stop(" Missing apriori file (keyword \"priori\").  Stop!");
  }
  f.priori = v;
  must_exist(out, v, f.priori);
  io(io::apriori) = 1;
  echo(" apriori file name: ", f.priori);

  if (!find("in_list")) klib::stop(" Missing in_list file.  Stop!");
  f.in_list = v;
  must_exist(out, v, f.in_list);
  io(io::in_list) = 1;
  echo(" input list file name: ", f.in_list);

  optional_input("correction", io::correction, f.correction, " correction file name: ");
  optional_input("abandon", io::abandon, f.abandon, " abandoned site list file: ");

  if (!find("output")) klib::stop(" Missing output file (keyword \"output\").  Stop!");
  f.output = v;
  v_output = v;
  io(io::output) = 1;
  echo(" output file name: ", f.output);

  optional_output("mapping", io::mapping, f.mapping, v_mapping, " mapping file name: ");
  optional_output("residu", io::residu, f.residu, v_residu, " residual file name: ");

  io(io::strain_list) = 0;
  // The strain_list keyword is looked up only inside this branch, so without strain_file it has no
  // effect. The flag set here records the site list alone; whether the strain output is created
  // depends on v_strain.
  if (find("strain_file")) {
    f.strain_file = klib::word(v, 1);
    v_strain = v;
    echo(" strain rate file name: ", f.strain_file);
    if (find("strain_list")) {
      f.strain_list = klib::word(v, 1);
      must_exist(out, v, f.strain_list);
      io(io::strain_list) = 1;
      echo(" strain site list file: ", f.strain_list);
    }
  }

  optional_output("modif", io::modif, f.modif, v_modif, " modified network file: ");

  io(io::gamma) = 0;
  if (find("gamma_file")) {
    f.gamma = klib::word(v, 1);
    v_gamma = v;
    io(io::gamma) = 1;
    echo(" gamma rate file name: ", f.gamma);
  }

  io(io::quasi) = 0;
  // The value holds up to three words: the site list to read, the file to write and an optional
  // type word.
  if (find("quasi")) {
    f.quasi_sites = klib::word(v, 1);
    f.quasi_out = klib::word(v, 2);
    v_quasi = v;
    must_exist(out, v, f.quasi_sites);
    if (f.quasi_out.empty()) suicide(out, v, "no quasi-observation output file named");
    echo(" quasi-observation file: ", f.quasi_out);
    const std::string w3 = klib::word(v, 3);
    // The flag doubles as the observation type that write_results hands to wrt_vqsi. Only the
    // prefixes "vs" and "VS" give 38; a third word such as "Vs" gives 34 and a warning, while no
    // third word gives 34 silently.
    io(io::quasi) = (w3.starts_with("vs") || w3.starts_with("VS")) ? 38 : 34;
    if (io(io::quasi) == 34 && !w3.empty()) warn_option("quasi", w3, "vs", "none: type 34");
  }

  io(io::net_adj) = 0;
  if (find("net_adj")) {
    const std::size_t b = v.find_first_not_of(" ,");
    // Cuts out the first word between blanks and commas. For " xyz, w", b is 1 and the next
    // separator is at 4, so the word is "xyz". With no separator after the word, the count runs
    // past the end and substr takes the rest.
    const std::string word = b == std::string::npos ? std::string() : v.substr(b, v.find_first_of(" ,", b) - b);
    for (int k = 4; k <= 9; ++k) run.addp(k) = 0;
    static constexpr std::string_view letters = "xyzuvw";
    for (char c : word) {
      const std::size_t at = letters.find(c);
      // Letter positions 0 to 5 map to slots 4 to 9, so 'u' at position 3 sets slot 7. A repeated
      // letter sets the same slot again.
      if (at != std::string_view::npos) run.addp(4 + static_cast<int>(at)) = 1;
    }
    // The sum counts distinct letters: "xxz" gives 2. set_idx copies it to addp(2) and adds it to
    // the three parameters of each effective site, so 10 effective sites with "xyz" make 33
    // parameters.
    for (int k = 4; k <= 9; ++k) io(io::net_adj) += run.addp(k);
    if (word.find_first_not_of(letters) != std::string::npos)
      warn_option("net_adj", word, "the letters x y z u v w", "the letters of it among them");
    // When the value has no word at all, the search starts at its end and finds nothing, so no
    // warning is given.
    if (const std::size_t more = v.find_first_not_of(" ,", b == std::string::npos ? v.size() : b + word.size());
        more != std::string::npos)
      warn_option("net_adj", v.substr(more), "the letters x y z u v w in one word",
                  "nothing: only the first word is read");
    echo(" network adjust parameter: ", word);
  }

  // The outputs, none of them an input of the run nor another output.
  klib::RunFileSet& set = f.set;
  // Every input is registered before the first create, so that the check on each output name has
  // the whole list to compare with.
  set.input("the drive file", f.drive);
  set.input(klib::input_of("priori"), f.priori);
  set.input(klib::input_of("in_list"), f.in_list);
  for (const auto& [key, name] : {std::pair<const char*, const std::string*>{"correction", &f.correction},
                                  {"abandon", &f.abandon}, {"strain_list", &f.strain_list},
                                  {"quasi", &f.quasi_sites}}) {
    if (!name->empty()) set.input(klib::input_of(key), *name);
  }
  for (const std::string& sub : subfile_names(f.in_list)) set.input("a sub-file of the input list", sub);
  create(out, set, f.report, "output", v_output, f.output);
  if (io(io::mapping)) create(out, set, f.map, "mapping", v_mapping, f.mapping);
  if (io(io::residu)) create(out, set, f.residual, "residu", v_residu, f.residu);
  // The strain output has no flag of its own, so its saved value decides.
  if (!v_strain.empty()) create(out, set, f.strain, "strain_file", v_strain, f.strain_file);
  if (io(io::modif)) create(out, set, f.net, "modif", v_modif, f.modif);
  if (io(io::gamma)) create(out, set, f.gamma_out, "gamma_file", v_gamma, f.gamma);
  if (io(io::quasi)) create(out, set, f.qob, "quasi", v_quasi, f.quasi_out);
}

// Mode 1 writes the banner and the copy of the drive file; any other mode writes the statistics,
// which need the results of solve.
void wt_hd(std::ostream& os, Run& run, int mode, std::string_view version, std::string_view drive_name) {
  // The filter accumulates chi-square in run.sltn, while the statistics below read run.srms, so
  // the copy must come first.
  run.srms.chi2 = run.sltn.chi2;
  if (mode == 1) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredth = 0;
    klib::getdat(year, month, day);
    klib::gettim(hour, minute, second, hundredth);
    const std::string rule = " " + std::string(42, '=');
    klib::write_free(os, {rule});
    klib::write_rec(os, "(6x,a,2x,a)", {" brisken version:", klib::pad(version, 16)});
    klib::write_free(os, {rule});
    klib::write_rec(os, "(2X,A13,2X,I4,2(A1,I2),3X,2(I2,A1),I2)",
                    {"running time:", year, "/", month, "/", day, hour, ":", minute, ":", second});
    klib::write_free(os, {" operator:  ", klib::pad(klib::getusr(), 16)});
    klib::write_free(os, {" driving file:      ", klib::trim_right(drive_name)});
    if (run.drive) // The copy ends at the first "exit", wherever it stands, so that the
    // command section stays out of the header.
    klib::copy_drive_keywords(os, *run.drive, 96, true);
    return;
  }
  const Srms& s = run.srms;
  const int np = run.live.n_par;
  klib::write_free(os, {" experiment number:  ", run.expd.experiment});
  klib::write_free(os, {" total sites from data file:  ", run.expd.nsite});
  klib::write_free(os, {" total observation number:  ", s.nobs});
  klib::write_free(os, {" total estimate parameters:  ", np});
  klib::write_free(os, {" Chi-squares:  ", s.chi2});
  klib::write_free(os, {" constraints reduced parameter dimension:  ", s.dim});
  // For 300 observations, 120 parameters, dim 6 and constr 3 this gives 300 - 120 + 6 - 3 = 183.
  // The next line prints it grouped as 300 - 114 - 3 = 183.
  const double f = s.nobs - np + s.dim - s.constr;
  klib::write_rec(os, "(2X,'number of freedom:',3X,F9.3,' -',F9.3,' -',F9.3,' =',F9.3)",
                  {s.nobs, np - s.dim, s.constr, f});
  // The threshold avoids dividing by zero or taking the root of a negative number; 99999.99 is
  // printed instead. A chi-square of 732 over 183 gives 2.0.
  klib::write_free(os, {" normalized rms:  ", f >= 0.00001 ? std::sqrt(s.chi2 / f) : 99999.99});
  klib::write_free(os, {std::string(38, '=')});
}

// The order of the steps matters, since each uses what earlier ones left in run. The report
// stream, for example, is open only after rd_drv, so the header cannot be written sooner.
void solve(Run& run, std::ostream& out) {
  const std::string version = klib::pad(version_text, 16);
  rd_drv(run, out);
  wt_hd(run.files.report, run, 1, version, run.files.drive);

  run.scode.datum = "WGS84 ";
  // getpri converts the site coordinates with this table, so it must be set before that call.
  run.gtable = klib::geotab(run.scode.datum);
  getpri(run.files.in_list, run.files.priori, run, out);

  run.sltn.chi2 = 0.0;
  // Needs the site velocities stored by getpri as starting values. It fixes the parameter count,
  // sizes the state and covariance arrays and opens the scratch file that the dsk_tool calls below
  // use.
  set_idx(run.files.in_list, 1, run, out);
  do_cstr(1, run, out);

  int n = run.live.n_par, m = run.live.n_par;
  klib::dsk_tool(run.scratch, n, m, run.cov.w, 1, 1, 1);

  klib::write_free(out, {" Load velocity quasi-observations ..."});
  // Each block updates run.snrm and adds to chi-square, which is why that was zeroed above. At its
  // end the apriori velocities are subtracted, so the site entries of run.snrm.x are corrections
  // from here on: 21.5 against an apriori 20.0 leaves 1.5.
  run.n_obs = load_vel(run.files.in_list, run.epoch, run, out);

  klib::dsk_tool(run.scratch, n, m, run.cov.w, 2, 1, 1);
  // This count, not run.n_obs, is the one the statistics block prints and uses for the degrees of
  // freedom.
  run.srms.nobs = load_reso(run.files.in_list, run, out);

  klib::write_free(out, {" Impose general constraints ..."});
  do_cstr(2, run, out);
  n = m = run.live.n_par;
  klib::dsk_tool(run.scratch, n, m, run.cov.w, 1, 1, 1);

  klib::write_free(out, {" Calculate resolution matrix ..."});
  run.srms.dim = resolutn(run.scratch, run);
}

void write_results(Run& run, std::ostream& out) {
  const std::string version = klib::pad(version_text, 16);
  output(run, 1, version, run.files.drive, out);
  if (run.iomod(io::quasi) > 0) {
    geo_apr(run);
    int type = run.iomod(io::quasi);
    wrt_vqsi(run.files.quasi_sites, type, run, out);
  }
}

void run_brisken(std::span<char* const> argv) {
  Run run;
  std::ostream& out = std::cout;
  std::string arg;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, arg) <= 0)
    klib::usage_stop(argv, " Runstring: brisken <drvfil>");
  run.files.drive = arg;
  run.drive = klib::DriveFile::open(run.files.drive);
  if (!run.drive) {
    // Saved at once, because the write that follows may change errno before strerror is called.
    const int err = errno;
    klib::write_free(out, {" brisken: error opening drive file: ", run.files.drive});
    out << ' ' << std::strerror(err) << '\n';
    klib::stop("brisken: 1");
  }
  klib::write_free(out, {" drive file name: ", run.files.drive});
  klib::warn_unknown_keywords(*run.drive, run.files.drive, keyword_table, out);
  klib::check_value_words(*run.drive, keyword_table.keys);
  solve(run, out);
  write_results(run, out);

  // Reached only when solve and write_results have both returned, so a run stopped earlier does
  // not put its outputs under their final names.
  run.files.set.commit();
}

}  // namespace brisken
