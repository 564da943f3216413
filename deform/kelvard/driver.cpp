// kelvard's main routine and its drive file.
#include <cerrno>
#include <cstring>
#include <iostream>

#include "deform/kelvard/kelvard.hpp"
#include "deform/kelvard/keywords.hpp"
#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kelvard {

namespace {

// The drive file's stop: "suicide due to .. " and what, the reason, then " stop at RD_DRIV.".
[[noreturn]] void suicide(const std::string& what, const std::string& why = {}) {
  // Does not return, so callers need no code after it: a failed test simply ends the run here.
  klib::suicide(std::cout, what, why, " stop at RD_DRIV.");
}

// Gives back an empty string when the value has no first word; the site_list and outfil checks in
// rd_driv depend on that to catch a keyword written without a name.
std::string first_word(const std::string& value) {
  std::string w;
  klib::lift_arg(value, w, 1);
  return w;
}

// Stops unless `name` can be opened for reading.
void must_open(const std::string& name) {
  // The stream is local, so the file is closed again on return. This is a check made early, before
  // the output is opened; the readers open the file anew.
  std::ifstream is;
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) suicide(name, fault);
}

// A prefix test on two exact spellings: "lfiles" passes for "lfile", but "Lfile" matches neither
// "lfile" nor "LFILE".
bool starts(const std::string& value, std::string_view a, std::string_view b) {
  return value.starts_with(a) || value.starts_with(b);
}

// Numbers of a keyword value in free format; a value that does not read stops.
void read_value(const std::string& drive_name, std::string_view key, const std::string& value,
                std::initializer_list<klib::In> items) {
  // A short value can read without error, so the count in `got` is tested as well: "2007" for
  // rtime reads one number where two are needed and stops as a missing value.
  std::size_t got = 0;
  klib::ReadResult r = klib::read_free(value, items, &got);
  if (!r.ok()) klib::input_error(drive_name, 0, value, "keyword " + std::string(key) + ": " + r.reason);
  if (got < items.size())
    klib::input_error(drive_name, 0, value, "keyword " + std::string(key) + ": value missing");
}

// An option word of the value just looked up that is none of the keyword's
// words: the run goes on with what it is taken for, named on standard output.
void warn_option(const klib::DriveFile& drive, std::string_view key, std::string_view word, std::string_view words,
                 std::string_view taken) {
  std::cout << klib::option_warning(drive, key, word, words, taken) << '\n';
}

}  // namespace

// Uses assign, so a repeated call also wipes old contents. It leaves `count` alone: get_site sets
// that itself and must keep it equal to the table length.
void Stations::resize(int n) {
  names.assign(n, std::string(8, ' '));
  name_lines.assign(n, 0);
  for (auto* v : {&lat, &lon, &hgt, &ve, &vn, &vu, &x, &y, &z, &vx, &vy, &vz, &ref_e, &ref_n,
                  &ref_u, &ref_se, &ref_sn, &ref_su})
    v->assign(n, 0.0);
}

// A lookup result below 0 means the keyword is absent, and the defaults in Modes and Files then
// stand. Some keywords are looked up inside the branch of another, so moving a block changes which
// of them take effect.
void rd_driv(klib::DriveFile& drive, Run& run) {
  Modes& m = run.modes;
  Files& f = run.files;
  std::string val;

  if (klib::getcmd(drive, "modeling", val, 1) >= 0) {
    const char c = val.empty() ? ' ' : val[0];
    // The first letter alone decides, in either case; an empty value counts as a blank and ends up
    // as forward.
    if (c == 'I' || c == 'i') m.mode = 2;
    else if (c == 'S' || c == 's') m.mode = 3;
    else m.mode = 1;
    // Mode 1 is both the answer to "forward" and the fallback, so the letter is tested again to
    // warn just in the second case.
    if (m.mode == 1 && c != 'f' && c != 'F')
      warn_option(drive, "modeling", first_word(val), "forward, inverse and simulate", "forward");
    // Indexed by mode - 1, so the order must stay forward, inverse, simulate.
    static const char* texts[] = {" forward modeling               ",
                                  " inverse to get fault parameter ",
                                  " simulating                     "};
    klib::write_free(std::cout, {" model of this running: ", texts[m.mode - 1]});
    // Simulation leaves before the checks for a site list and an output file, so neither is
    // required in that mode.
    if (m.mode == 3) return;
  }

  if (klib::getcmd(drive, "netfil", val, 1) >= 0) {
    f.net = first_word(val);
    must_open(f.net);
    klib::write_free(std::cout, {" network coordinate file name: ", f.net});
    m.net_given = 1;
    if (klib::getcmd(drive, "netfmt", val, 1) >= 0) f.netfmt = val;
    if (klib::getcmd(drive, "net_style", val, 1) >= 0) {
      // With an unknown word the style stays 0, and rd_net then returns without opening the net
      // file, since it goes on for style 3 alone.
      const std::string w = first_word(val);
      if (starts(w, "lfile", "LFILE")) m.style = 1;
      else if (starts(w, "globk", "GLOBK")) m.style = 2;
      else if (starts(w, "kord ", "KORD ") || w == "kord" || w == "KORD") m.style = 3;
      else if (starts(w, "bbook", "BBOOK")) m.style = 4;
      else if (starts(w, "usgs", "USGS")) m.style = 5;
      else if (starts(w, "ucsd", "UCSD")) m.style = 6;
      else if (starts(w, "ipgp", "IPGP")) m.style = 7;
      else if (starts(w, "glorg", "GLORG")) m.style = 8;
      else if (starts(w, "newbb", "NEWBB")) m.style = 9;
      else if (starts(w, "prawl", "PRAWL")) m.style = 10;
      else if (starts(w, "level", "LEVEL")) m.style = 11;
      else if (starts(w, "stacov", "STACOV")) m.style = 13;
      else
        warn_option(drive, "net_style", w, "lfile, globk, kord, bbook, usgs, ucsd, ipgp, glorg, newbb, prawl, level and stacov",
                    "none: the net file is not read");
    }
    klib::write_free(std::cout, {" network file style: ", m.style});
  } else if (klib::getcmd(drive, "net_list", val, 1) >= 0) {
    f.net_list = first_word(val);
    klib::write_free(std::cout, {" network file list: ", f.net_list});
    m.net_given = 1;
  }

  if (m.net_given && klib::getcmd(drive, "comode", val, 1) >= 0) {
    // An unknown word leaves the default 2, which is what the warning names.
    if (starts(val, "spher", "SPHER")) m.comode = 1;
    else if (starts(val, "geode", "GEODE")) m.comode = 2;
    else if (starts(val, "carte", "Carte")) m.comode = 3;
    else if (starts(val, "topoc", "local")) m.comode = 4;
    else warn_option(drive, "comode", first_word(val), "spher, geode, carte and topoc", "geode");
  }

  if (klib::getcmd(drive, "ref_dat", val, 1) >= 0) {
    f.ref_dat = first_word(val);
    must_open(f.ref_dat);
    // Values 1 and 2 both make run_kelvard read the reference file, and both select the report
    // with residuals.
    m.reference = 1;
    std::string w2;
    klib::lift_arg(val, w2, 2);
    if (w2 == "vel" || w2 == "VEL") m.reference = 2;
    else if (!w2.empty()) warn_option(drive, "ref_dat", w2, "vel", "none: displacements");
    klib::write_free(std::cout, {" reference data file name: ", f.ref_dat, m.reference});
  }

  if (klib::getcmd(drive, "s_model", val, 1) >= 0) {
    f.s_model = first_word(val);
    must_open(f.s_model);
    klib::write_free(std::cout, {" source model file name: ", f.s_model});
    // s_model wins over in_list, which is looked up just when s_model is absent. Kind 2 is
    // accepted here but ends the run later, in run_kelvard.
    m.source_kind = 1;
  } else if (klib::getcmd(drive, "in_list", val, 1) >= 0) {
    f.in_list = first_word(val);
    klib::write_free(std::cout, {" input file list: ", f.in_list});
    m.source_kind = 2;
    if (klib::getcmd(drive, "in_opt", val, 1) >= 0) f.in_opt = val;
    if (klib::getcmd(drive, "site_list", val, 1) >= 0) {
      f.site_list = first_word(val);
      klib::write_free(std::cout, {" site selection file: ", f.site_list});
    }
  }

  if (m.source_kind != 0 && klib::getcmd(drive, "m_model", val, 1) >= 0) {
    // With 0 run_kelvard skips both modelling routines; when the keyword is absent, the default 1
    // stays.
    m.medium = starts(val, "half", "HALF") ? 1 : 0;
    if (m.medium == 0) warn_option(drive, "m_model", first_word(val), "half-space", "another medium: nothing is modelled");
    klib::write_free(std::cout, {" medium model:   half-space"});
  }

  if (m.source_kind == 0 && !m.net_given)
    suicide(" No input file. No net file. What do you want?");

  // Required whatever the source is. After an in_list branch the same keyword is looked up a
  // second time, now with the check that the file opens.
  if (klib::getcmd(drive, "site_list", val, 1) < 0 || first_word(val).empty())
    klib::stop(" must provide site list file name.");
  f.site_list = first_word(val);
  must_open(f.site_list);
  klib::write_free(std::cout, {" site selection file: ", f.site_list});

  if (klib::getcmd(drive, "outfil", val, 1) < 0 || first_word(val).empty())
    suicide(" No output file.");
  f.out = first_word(val);
  // The output never replaces an input of the run; it is written under a
  // temporary name until the run completes.
  run.set.input("the drive file", f.drive);
  // The inputs are registered before the output is opened, so that the set knows them when it
  // judges the output name. A new input keyword belongs in this list too.
  for (const auto& [key, name] : {std::pair<const char*, const std::string*>{"netfil", &f.net},
                                  {"net_list", &f.net_list}, {"ref_dat", &f.ref_dat}, {"s_model", &f.s_model},
                                  {"in_list", &f.in_list}, {"site_list", &f.site_list}}) {
    if (!name->empty()) run.set.input(klib::input_of(key), *name);
  }
  const std::string why = run.set.open(run.out, klib::output_of("outfil"), f.out);
  if (!why.empty()) suicide(f.out, why);
  klib::write_free(std::cout, {" output file name: ", f.out});

  // Six blanks stand for "no frame given"; run_kelvard hands the text to frame_datum either way.
  run.sta.frame = std::string(6, ' ');
  if (klib::getcmd(drive, "frame", val, 1) >= 0) {
    run.sta.frame = klib::pad(val, 6);
    klib::write_free(std::cout, {" reference frame: ", run.sta.frame});
  }

  if (klib::getcmd(drive, "rtime", val, 1) >= 0) {
    int year = 0, doy = 0;
    read_value(f.drive, "rtime", val, {year, doy});
    // The factor is 1/365.2422, which turns a count of days into years to be added to 1900.
    run.sta.ref_epoch = 1900.0 + klib::julday(0, doy, year, 2) * 0.002737909255830788;
  }

  if (klib::getcmd(drive, "Poisson", val, 1) >= 0) {
    double nu = 0.0;
    read_value(f.drive, "Poisson", val, {nu});
    // Written as a negated range so that a NaN is replaced too. The upper limit matters: at 0.5
    // the divisor 1 - 2 nu in medium() would be zero. A value of 0.7 becomes 0.25.
    if (!(nu > 0.0 && nu < 0.5)) nu = 0.25;
    run.poisson = nu;
    m.poisson_given = 1;
    klib::write_free(std::cout, {" Poisson ratio is assigned to ", nu});
  }
}

void run_kelvard(std::span<char* const> argv) {
  Run run;
  std::string arg;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, arg) <= 0)
    klib::usage_stop(argv, " Runstring: kelvard <driver file>");
  run.files.drive = arg;
  run.user = klib::getusr();

  auto drive = klib::DriveFile::open(run.files.drive);
  if (!drive) {
    // errno is saved first, because the write that follows may change it before strerror uses it.
    const int err = errno;
    klib::write_free(std::cout, {" KELVARD: error opening drive file: ", run.files.drive});
    std::cout << ' ' << std::strerror(err) << '\n';
    klib::stop("KELVARD: 1");
  }
  klib::write_free(std::cout, {" drive file name: ", run.files.drive});
  klib::warn_unknown_keywords(*drive, run.files.drive, keyword_table, std::cout);
  klib::check_value_words(*drive, keyword_table.keys);

  rd_driv(*drive, run);

  if (run.modes.mode == 3) {
    simu_dis(std::cin, std::cout);
  } else {
    // The datum has to be set before the modelling, since prepare places each segment's reference
    // point with it.
    run.datum = klib::frame_datum(run.sta.frame, "kelvard: frame", std::cout);
    // Comes before the other readers: it sets the option tested below, the output form, and the
    // size of the station tables that get_refdat fills by index.
    get_site(run);
    // Options 2 and 5 are grids, whose nodes get their positions from the grid description and
    // need no net file.
    if (run.sta.option != 2 && run.sta.option != 5 && run.modes.net_given) rd_net(run);
    if (run.modes.reference != 0) get_refdat(run);
    if (run.modes.source_kind == 2)
      klib::stop(" KELVARD: the input list " + run.files.in_list +
                 " cannot give the source model: name the source model file with s_model");
    if (run.modes.source_kind == 1) get_f_model(run);
    if (run.modes.mode == 1 && run.modes.medium == 1) {
      if (run.sta.option == 2 || run.sta.option == 5)
        fwd_grd(run.out, run.modes.output_form, run);
      else
        fwd_mdl(run.out, run.modes.output_form, run);
    }
  }
  // Follows the last write to run.out. A stop further up does not get here, so a half-written
  // result is not put in place under the output name.
  run.set.commit();

  std::cout << " Normal stop. Congratulations!\n\n";
  klib::pline(std::cout, 80, '-', 1);
  std::cout << '\n';
}

}  // namespace kelvard
