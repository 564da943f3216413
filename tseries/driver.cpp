/*
 * Turns a driver file of keywords into a filled Run, and supplies the constants, version history
 * and help texts around it. rd_driv looks up one keyword after another, checks or adjusts its
 * value, stores it in the options, thresholds, file names or open streams of the Run, and echoes
 * it to the log or the header of the output file. Input names are noted before any output is
 * opened, and the main output is opened before the other keywords are handled because their header
 * lines go into it. Values that cannot be used either stop the run through the helpers at the top
 * or are replaced by a fallback. assign_const clears the load switches that rd_driv sets, so it
 * has to run first, and history has to fill the version before the header is written.
 */
#include "tseries/driver.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/docdir.hpp"
#include "lib/files.hpp"
#include "lib/loadlist.hpp"
#include "lib/matrix.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace tseries {

namespace {

// Passes one text as a single free-format item, so plain messages get the same record layout as
// those that klib::write_free builds from several items.
void say(std::ostream& os, std::string_view text) { klib::write_free(os, {text}); }

// A number that the keyword needs could not be read.
[[noreturn]] void bad_value(std::string_view key, std::string_view value, std::string_view what) {
  // The value is quoted in the message so that the user can find it in the driver file. Callers
  // rely on this not returning: number and integer carry on to return their result without an else
  // branch.
  klib::stop(klib::format_free({" pendra: keyword \"" + std::string(key) + "\" needs " +
                                std::string(what) + ": '" + std::string(value) + "'"}));
}

using klib::word;

// Reads `n` numbers of the value in free format; false when fewer are there.
bool read_numbers(std::string_view value, std::span<double> out) {
  // The count is tested as well as the status, so a list that ends early fails too: "1.5 2.0" read
  // into three places gives got = 2 and the result is false. Numbers already read may then have
  // been stored in `out`, so callers pass a scratch array and copy it only on success.
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(value, {klib::In(out)}, &got);
  return r.ok() && got >= out.size();
}

// Strict reading of one real value: it either returns a number that was really read or stops the
// run, so the 0.0 start value never reaches the caller.
double number(std::string_view key, std::string_view value) {
  double v = 0.0;
  if (!read_numbers(value, std::span<double>(&v, 1))) bad_value(key, value, "a number");
  return v;
}

// A whole number, or `fallback` when the value holds none.
int integer_or(std::string_view value, int fallback) {
  // Reads into its own variable, so a failed read cannot disturb the fallback.
  int v = 0;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(value, {klib::In(v)}, &got);
  return r.ok() && got >= 1 ? v : fallback;
}

// Strict counterpart of integer_or, for values where a silent fallback would change what the run
// does.
int integer(std::string_view key, std::string_view value) {
  int v = 0;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(value, {klib::In(v)}, &got);
  if (!r.ok() || got < 1) bad_value(key, value, "a whole number");
  return v;
}

// Header line: the label, then the text without trailing blanks.
void head(std::ostream& out, std::string_view label, std::string_view text) {
  // Only the text is trimmed; the label is written as given, so the blank between the two must be
  // part of the label.
  out << label << klib::trim_right(text) << '\n';
}

// Splits one packed option number into 15 separate flags. The array starts at zero and its size
// has to agree with the 15 given to klib::debit and with the 15I2 in the header layouts.
std::array<int, 15> flags_of(int value) {
  std::array<int, 15> f{};
  klib::debit(15, value, f);
  return f;
}

// Builds 16 items, the label and 15 flags, to match the layout (A,15I2): each flag takes two
// columns, so the flags fill 30 columns after the label.
void head_flags(std::ostream& out, std::string_view label, int value) {
  const std::array<int, 15> f = flags_of(value);
  std::vector<klib::Item> items{klib::Item(label)};
  for (int b : f) items.emplace_back(b);
  klib::write_rec(out, "(A,15I2)", std::span<const klib::Item>(items));
}

}  // namespace

// Defined outside the unnamed namespace, unlike the helpers around it, so it has external linkage.
// The message joins the driver file value, the keyword, the file name and the reason given by the
// opening call.
[[noreturn]] void cannot_open(std::string_view key, const std::string& file, std::string_view value,
                              std::string_view why) {
  klib::stop(klib::suicide_text(value) + "\n pendra: keyword \"" + std::string(key) + "\": cannot open " + file +
             ": " + std::string(why));
}

namespace {

// The stop of a required keyword that no line of the driver file gives.
[[noreturn]] void missing_keyword(std::string_view key, const std::string& drive, std::string_view value) {
  // Used for output, priori, input, sit_list and est_param. The driver file is named because the
  // keyword itself has no line that could be pointed to.
  klib::stop(klib::suicide_text(value) + "\n pendra: keyword \"" + std::string(key) +
             "\" (a required one) is not in the driver file " + drive);
}

// Opens an input named by the drive file; a directory or a device is refused
// like a missing file.
void open_in(std::ifstream& s, std::string_view key, const std::string& file, std::string_view value) {
  // klib::open_input returns the reason for a failure and an empty string on success, so an empty
  // `why` means that the stream is ready.
  if (const std::string why = klib::open_input(s, file); !why.empty()) cannot_open(key, file, value, why);
}

// Opens an output under its temporary name (lib/run_files.hpp).
void open_out(std::ofstream& s, klib::RunFileSet& set, const std::string& file,
              std::string_view key, std::string_view value) {
  // The set that opens the output is the one in which rd_driv has noted the inputs, which lets it
  // compare the names. An input noted after this call would come too late for this output.
  if (const std::string why = set.open(s, klib::output_of(key), file); !why.empty())
    cannot_open(key, file, value, why);
}

// The series files named by a load list are inputs of the run. A list that
// cannot be read is left to the reader of the series, which names it.
void note_load_series(klib::RunFileSet& set, std::string_view key, const std::string& list) {
  // The list is opened here only to collect names; the stream closes on return and nothing is kept
  // except the entries in the set.
  std::ifstream is;
  if (!klib::open_input(is, list).empty()) return;
  std::vector<std::string> names(max_load_names);
  int count = 0;
  klib::read_load_list(is, list, "load list", names, count, 120);
  // `names` is sized for the largest list, so only its first `count` entries hold names. Trailing
  // blanks are cut so that the noted name is the bare file name.
  for (int k = 0; k < count; ++k)
    set.input("a series of the load list of keyword \"" + std::string(key) + "\"",
              std::string(klib::trim_right(names[static_cast<std::size_t>(k)])));
}

// Additional output options ("res2_option", "mdl2_option").
int extra_options(std::string_view value, std::array<int, 3>& opt,
                  std::ostream& log) {
  // Surplus options are dropped, and an option that is unreadable or below 2 becomes 1. With the
  // value "8 x 1 32" the count is 4 and is cut to 3, and opt becomes 8, 1, 1. The returned count
  // tells the caller how many entries were set; entries beyond it are left as they were.
  int n = klib::count_arg(value);
  if (n > 3) {
    say(log, " Sorry, current we only accept maximum 3 options");
    n = 3;
  }
  for (int i = 1; i <= n; ++i) {
    int v = integer_or(word(value, i), 1);
    if (v < 2) v = 1;
    opt[static_cast<std::size_t>(i - 1)] = v;
  }
  return n;
}

}  // namespace

void history(History& hist) {
  // The version text appears in the usage and help texts and in the first header line of the
  // output file; the lines are listed by help_text only.
  hist.vsn = "v1.15 10/28/2010";
  hist.lines = {"1.  make jump apr estimate constraint factor a user option",
                "2.  fix bug for lsq_coor output (02/01/2007)"};
}

// Fills the angle factors and the WGS84 ellipsoid values, then switches all four load corrections
// off. Calling it after rd_driv would undo the load keywords of the driver file.
void assign_const(Constants& cst, Options& opt) {
  cst.pi = klib::pi;
  cst.rad2deg = 180.0 / cst.pi;
  cst.deg2rad = cst.pi / 180.0;
  cst.twopi = 2.0 * cst.pi;
  klib::geotab("WGS84", cst.semi, cst.finv, cst.dx, cst.dy, cst.dz);
  // The squared eccentricity follows from the flattening f as 2f - f*f, so geotab must have filled
  // finv first. For WGS84, 1/finv is about 0.0033528 and e2 comes to about 0.0066944.
  const double f = 1.0 / cst.finv;
  cst.e2 = 2.0 * f - f * f;
  opt.atmos = opt.ocean = opt.moisture = opt.snow = false;
}

// Short reminder of how to start the program; help_text is the longer form, with the list of
// developments and the place of the documentation.
void usage_text(std::ostream& os, const History& hist) {
  say(os, "");
  say(os, " General single time series analysis");
  klib::write_free(os, {" Current version: ", hist.vsn});
  say(os, " runstring: pendra <driver file>");
  say(os, " To get help, type:");
  say(os, "   pendra -h");
  say(os, "");
}

void help_text(std::ostream& os, const History& hist) {
  say(os, " runstring: pendra <driver file>");
  klib::write_free(os, {" Current version is: ", hist.vsn});
  say(os, " New developments of this version are:");
  for (const std::string& l : hist.lines) say(os, "  " + l);
  say(os, "");
  say(os, " For details, please look at");
  std::string page = " ";
  page += klib::doc_page("programs/pendra.md");
  say(os, page);
}

// Each block looks up a keyword, uses its value and moves on, so the order of blocks sets the
// order of header lines, not the order of lines in the driver file. The five required keywords
// stop the run when missing; the others leave the existing setting alone.
void rd_driv(Run& run, klib::DriveFile& drive, std::ostream& log) {
  Files& f = run.files;
  Options& o = run.opt;
  Thresholds& s = run.scode;
  Units& u = run.units;
  // Shared by every lookup: each call of `get` puts its value here, so anything needed from the
  // previous keyword has to be stored before the next call.
  std::string v;
  // Must come before warn_option and yes for the same keyword, since yes takes its word from `v`
  // and both report through the state of `drive`.
  auto get = [&](std::string_view key) { return klib::getcmd(drive, key, v, 1); };
  // An option word of the value just looked up that is none of the
  // keyword's words: the run goes on with what it is taken for, named on the
  // log with the file, the line and the keyword.
  auto warn_option = [&](std::string_view key, std::string_view w, std::string_view words, std::string_view taken) {
    log << klib::option_warning(drive, key, w, words, taken) << '\n';
  };
  // A y-or-n word; any other word is taken for `other`, and named.
  auto yes = [&](std::string_view key, bool other, std::string_view other_means) {
    std::string line;
    // yes_word fills `line` only when there is something to report, so an empty line means that
    // the word was understood.
    const bool y = klib::yes_word(drive, key, word(v, 1), other, other_means, line);
    if (!line.empty()) log << line << '\n';
    return y;
  };

  // Inputs named by the drive file, so that no output replaces one of them
  // (the data files of the data list are noted as the list is read).
  klib::RunFileSet& in = u.files;
  in.input("the driver file", f.drive);
  // This pass only notes names; the settings are made when the same keywords are looked up again
  // further down. It has to stay ahead of the first open_out.
  for (const char* key : {"priori", "input", "sit_list", "est_param", "omitted_span", "otide_load",
                          "ocean_load", "atmos_load", "moisture_load", "snow_load"}) {
    if (get(key) > 0) in.input(klib::input_of(key), std::string(klib::trim_right(v)));
  }
  // The pass above notes the load lists themselves; this one opens each list and notes the series
  // files named in it.
  for (const char* key : {"ocean_load", "atmos_load", "moisture_load", "snow_load"}) {
    if (get(key) > 0) note_load_series(in, key, std::string(klib::trim_right(v)));
  }
  // This keyword carries two file names in one value, so it cannot go through the loop above,
  // which takes the whole value as a single name.
  if (get("cme_corr") > 0) {
    in.input(klib::input_of("cme_corr"), word(v, 1));
    in.input(klib::input_of("cme_corr"), word(v, 2));
  }

  // output
  if (get("output") <= 0 || word(v, 1).empty()) missing_keyword("output", f.drive, v);
  // The first word is the file and the optional second word the output level, so this name cannot
  // contain blanks. A second word that is not a whole number stops the run.
  f.output = word(v, 1);
  if (klib::count_arg(v) >= 2) o.out_level = integer("output", word(v, 2));
  open_out(u.output, in, f.output, "output", v);
  klib::write_free(log, {" output file name: ", f.output});
  std::ostream& out = u.output;
  klib::write_rec(out, "(A1)", {"*"});
  head(out, "* Time series analysis by pendra version ", klib::pad(run.hist.vsn, 16));
  head(out, "* driver file: ", f.drive);
  head(out, "* output file: ", f.output);

  // priori (also found as "apriori")
  if (get("priori") <= 0) missing_keyword("priori", f.drive, v);
  // The whole value is taken as the file name, unlike the output keywords, which use the first
  // word. The stream stays open in the Run for the later reader.
  f.apriori = v;
  open_in(u.apriori, "priori", f.apriori, v);
  klib::write_free(log, {" network apriori file name: ", f.apriori});
  head(out, "* network file: ", v);

  // apr_format
  if (get("apr_format") > 0) {
    // Only the beginning of the value is compared, and case matters: "geocentric" gives 3, while
    // "GEOC" falls through to 1. A value starting with "net" also gives 1 but without the warning,
    // so the fallback and the proper word differ only in the log.
    if (v.starts_with("grid")) o.apr_format = 2;
    else if (v.starts_with("geoc")) o.apr_format = 3;
    else if (v.starts_with("rel")) o.apr_format = 4;
    else o.apr_format = 1;
    if (o.apr_format == 1 && !v.starts_with("net"))
      warn_option("apr_format", word(v, 1), "grid, geoc, rel and net", "a net file");
  }

  // input, sit_list, est_param
  if (get("input") <= 0) missing_keyword("input", f.drive, v);
  f.input = v;
  {
    // Opened only to stop early on a list that cannot be read; the stream closes at the end of
    // this block, and get_fileinfo later reads the list by its name.
    std::ifstream probe;
    open_in(probe, "input", f.input, v);
  }
  klib::write_free(log, {" input list file name: ", f.input});
  head(out, "* input data list file: ", v);

  // The site list and the parameter list below are opened into streams of the Run and stay open,
  // unlike the data list, which was only probed.
  if (get("sit_list") <= 0) missing_keyword("sit_list", f.drive, v);
  f.site_list = v;
  open_in(u.site_list, "sit_list", f.site_list, v);
  klib::write_free(log, {" site list file name: ", f.site_list});
  head(out, "* site list file: ", v);

  if (get("est_param") <= 0) missing_keyword("est_param", f.drive, v);
  f.params = v;
  open_in(u.params, "est_param", f.params, v);
  klib::write_free(log, {" estimate parameter file name: ", f.params});
  head(out, "* parameter list file: ", v);

  // residual and res_option
  if (get("residual") > 0 && !word(v, 1).empty()) {
    f.residual = word(v, 1);
    const std::string w2 = word(v, 2);
    // Only all-lower or all-upper spelling counts: "xyz" gives 2, while "Xyz" gives 1 and a
    // warning. No second word gives 1 silently.
    o.res_switch = (w2 == "xyz" || w2 == "XYZ") ? 2 : 1;
    if (o.res_switch == 1 && !w2.empty()) warn_option("residual", w2, "xyz", "none: east, north, up rows");
    open_out(u.residual, in, f.residual, "residual", v);
    klib::write_free(log, {" residual file name: ", f.residual});
    head(out, "* residual file: ", f.residual);
    o.res_option = 0;
    if (get("res_option") > 0) {
      std::size_t got = 0;
      const klib::ReadResult r = klib::read_free(v, {klib::In(o.res_option)}, &got);
      // A word that is not a number gives 0 as a missing number does, named.
      if (!r.ok() || got < 1) {
        // Set again because a failed read may have left something in the option. A negative number
        // also ends as 0, but without a warning.
        o.res_option = 0;
        warn_option("res_option", word(v, 1), "the numbers", "0");
      }
      if (o.res_option < 0) o.res_option = 0;
    }
    o.res_flags = flags_of(o.res_option);
    head_flags(out, "* residual output option: ", o.res_option);
  }

  // resi_file2 and res2_option
  if (get("resi_file2") > 0 && !word(v, 1).empty()) {
    f.residual2 = word(v, 1);
    const std::string w2 = word(v, 2);
    o.res2_switch = (w2 == "xyz" || w2 == "XYZ") ? 2 : 1;
    if (o.res2_switch == 1 && !w2.empty()) warn_option("resi_file2", w2, "xyz", "none: east, north, up rows");
    open_out(u.residual2, in, f.residual2, "resi_file2", v);
    klib::write_free(log, {" second residual file name: ", f.residual2});
    head(out, "* second residual file: ", f.residual2);
    // Looked up only when a second residual file is given, so res2_option alone has no effect. The
    // lookup replaces `v`, which is why the file name and its switch are settled first.
    if (get("res2_option") >= 0) {
      o.n_res2 = extra_options(v, o.res2_option, log);
      for (int i = 1; i <= o.n_res2; ++i) {
        const std::array<int, 15> fl = flags_of(o.res2_option[static_cast<std::size_t>(i - 1)]);
        // Items follow the layout (A1,I2,A,15I2): the star, the option's number counted from 1,
        // the text and the 15 flags, with one header line for each option.
        std::vector<klib::Item> items{klib::Item("*"), klib::Item(i),
                                      klib::Item(" additional residual output option: ")};
        for (int b : fl) items.emplace_back(b);
        klib::write_rec(out, "(A1,I2,A,15I2)", std::span<const klib::Item>(items));
      }
    }
  }

  // term_out and term_option
  if (get("term_out") >= 0) {
    // An empty value stops the run here, whereas an empty residual keyword is simply passed over.
    if (word(v, 1).empty()) klib::stop(" something wrong for specific output option");
    f.term = word(v, 1);
    const std::string w2 = word(v, 2);
    o.term_neu = (w2 == "neu" || w2 == "NEU");
    if (!o.term_neu && !w2.empty()) warn_option("term_out", w2, "neu", "none");
    open_out(u.term, in, f.term, "term_out", v);
    klib::write_free(log, {" specific term output file name: ", v});
    head(out, "* specific out_term file: ", v);
    // A term_out file makes term_option compulsory. The file name has already been logged from
    // `v`, which this lookup overwrites.
    if (get("term_option") <= 0) bad_value("term_option", v, "a number after \"term_out\"");
    o.term_option = integer("term_option", v);
    // 0, 1 and negative numbers all mean no special terms; they are stored as 0 and get no header
    // line.
    if (o.term_option <= 1) {
      o.term_option = 0;
    } else {
      // 16384 is 2 to the power 14, the highest value that 15 binary flags can hold. The test
      // keeps it from being added twice: with "neu", 6 becomes 16390, while 16390 stays as it is,
      // where a second addition would carry beyond the flags.
      if (o.term_neu && (o.term_option & 16384) == 0) o.term_option += 16384;
      head_flags(out, "* specific term output option: ", o.term_option);
    }
  }

  // mdl2_out and mdl2_option
  if (get("mdl2_out") >= 0) {
    if (word(v, 1).empty()) klib::stop(" something wrong for model output option");
    f.model2 = word(v, 1);
    open_out(u.model2, in, f.model2, "mdl2_out", v);
    klib::write_free(log, {" second model output file name: ", v});
    head(out, "* second model file: ", v);
    if (get("mdl2_option") >= 0) {
      // Same rules as for res2_option: at most three numbers, each at least 1, and only the first
      // n_mdl2 entries are used.
      o.n_mdl2 = extra_options(v, o.mdl2_option, log);
      for (int i = 1; i <= o.n_mdl2; ++i) {
        const std::array<int, 15> fl = flags_of(o.mdl2_option[static_cast<std::size_t>(i - 1)]);
        std::vector<klib::Item> items{klib::Item("*"), klib::Item(i),
                                      klib::Item(" additional model output option: ")};
        for (int b : fl) items.emplace_back(b);
        klib::write_rec(out, "(A1,I2,A,15I2)", std::span<const klib::Item>(items));
      }
    }
  }

  // omitted_span
  if (get("omitted_span") > 0) {
    f.omitted = v;
    // Left open for the reader of the omitted spans; the switch is set only after the file has
    // opened.
    open_in(u.omitted, "omitted_span", f.omitted, v);
    klib::write_free(log, {" Omitted site data span file name: ", f.omitted});
    head(out, "* Omitted site data span file: ", v);
    o.omitted = true;
  }

  if (get("omit_jump_epoch") >= 0) {
    // The fallback differs between these three keywords: an unknown word counts as yes here and
    // for enu_corr, but as no for jump_day. The header repeats the value as written, so only the
    // log shows that a word was replaced.
    o.omit_jump_epoch = yes("omit_jump_epoch", true, "y") ? 1 : 0;
    head(out, "* jump epoch removal option: ", v);
  }
  if (get("enu_corr") >= 0) {
    o.enu_corr = yes("enu_corr", true, "y (the correlations used)");
    head(out, "* enu correlation usage: ", v);
  }
  if (get("jump_day") >= 0) {
    o.jump_day = yes("jump_day", false, "n (no epochs dropped)");
    head(out, "* jump day solution removal: ", v);
  }

  // cme_corr
  if (get("cme_corr") >= 0) {
    f.cme1 = word(v, 1);
    f.cme2 = word(v, 2);
    o.cme_ncomp = 0;
    // The correction needs both files, so with a single name the component count stays 0. With two
    // names it is 1, and a third word raises it only when above 1: "a b 3" gives 3, "a b 0" gives
    // 1.
    if (!f.cme2.empty()) {
      o.cme_ncomp = 1;
      head(out, "* common mode error correction: ", v);
      if (klib::count_arg(v) >= 3) {
        const int nc = integer("cme_corr", word(v, 3));
        if (nc > 1) o.cme_ncomp = nc;
      }
    }
    klib::write_free(log, {" perform common mode error correction:", o.cme_ncomp});
  }

  // color_noise
  if (get("color_noise") >= 0) {
    const int nw = klib::count_arg(v);
    if (nw == 0) klib::stop(klib::format_free({" color noise option error", nw}));
    o.color_noise = integer("color_noise", word(v, 1));
    // Negative numbers count as 0, which also suppresses the header line. The optional second word
    // is kept only within 0 to 3: "5 7" gives color_noise 5 and color_mode 0.
    if (o.color_noise <= 0) o.color_noise = 0;
    if (nw >= 2) {
      o.color_mode = integer("color_noise", word(v, 2));
      if (o.color_mode < 0 || o.color_mode > 3) o.color_mode = 0;
    }
    if (o.color_noise > 0) {
      klib::write_rec(out, "(A,I4)", {"* perform color noise analysis", o.color_noise});
      say(log, " perform color noise analysis");
    }
  }

  // The lookup has to stand left of the && because yes judges the value it has just stored. A no
  // leaves the option unchanged rather than clearing it.
  if (get("adjust_allsite") >= 0 && yes("adjust_allsite", false, "n")) {
    o.adjust_allsite = true;
    head(out, "* Adjust all sites including that not shown in apriroi file", "");
  }
  if (get("oneline_netformat") >= 0 && yes("oneline_netformat", false, "n")) {
    o.oneline_net = true;
    head(out, "* output one line netfile format", "");
  }

  // otide_load and otide_select
  if (get("otide_load") >= 0) {
    f.otide = v;
    std::ifstream ot;
    open_in(ot, "otide_load", f.otide, v);
    // The ocean tide table is read into the Run at once, so its stream can be local; the four
    // other load files below are only named here.
    klib::get_oload(ot, f.otide, run.oload);
    klib::write_free(log, {" ocean tide load file name: ", f.otide});
    head(out, "* ocean tide load file: ", v);
  }
  if (get("otide_select") >= 0) {
    // Fixed columns, not a free list: flag k sits in columns 2k-1 and 2k, so the third flag is
    // read from columns 5 and 6.
    const klib::ReadResult r =
        klib::read_rec(v, "(11I2)", {klib::In(std::span<int>(o.otide_select))});
    if (!r.ok()) bad_value("otide_select", v, "11 flags of 2 columns each");
  }

  struct Load {
    const char* key;
    bool* on;
    std::string* file;
    const char* log_label;
    const char* head_label;
  };
  // Each row ties a keyword to the switch and file name it sets, through pointers into the Run. A
  // further load of this kind needs a row here and its keyword in both input-noting loops above.
  for (const Load& l : {Load{"ocean_load", &o.ocean, &f.ocean, " non-tidal ocean load file name: ",
                             "* non-tidal ocean load file: "},
                        Load{"atmos_load", &o.atmos, &f.atmos, " atmospheric load file name: ",
                             "* atmospheric load file: "},
                        Load{"moisture_load", &o.moisture, &f.moisture,
                             " soil moisture load file name: ", "* soil moisture load file: "},
                        Load{"snow_load", &o.snow, &f.snow, " snow load file name: ",
                             "* snow load file: "}}) {
    if (get(l.key) > 0) {
      *l.file = v;
      *l.on = true;
      klib::write_free(log, {l.log_label, v});
      head(out, l.head_label, v);
    }
  }

  // t_interv
  if (get("t_interv") >= 0) {
    const int nw = klib::count_arg(v);
    if (nw >= 1 && nw <= 3) {
      // Starts from the present thresholds, so epochs that are not given keep their values. The
      // warning text below spells these out as 2200.0 and 2000.0 and has to change together with
      // the defaults.
      std::array<double, 3> t{s.t_start, s.t_end, s.t_ref};
      if (!read_numbers(v, std::span<double>(t.data(), static_cast<std::size_t>(nw))))
        bad_value("t_interv", v, "1 to 3 epochs");
      s.t_start = t[0];
      s.t_end = t[1];
      s.t_ref = t[2];
    }
    // Epochs left out take their defaults, and a window given the wrong way
    // round is turned: both named with the drive file's line, as an epoch
    // left out of the value's middle reads so too.
    const std::string given = std::string(klib::trim_right(v));
    if (nw >= 1 && nw < 3)
      log << klib::input_warning_text(drive.name(), drive.line_number(), given,
                                      "keyword \"t_interv\" gives " + std::to_string(nw) +
                                          " of its 3 epochs (start, end, reference epoch); " +
                                          (nw == 1 ? "the end is taken as 2200.0 and the reference epoch as 2000.0"
                                                   : "the reference epoch is taken as 2000.0"))
          << '\n';
    // These two checks only warn; the epochs are used as given.
    if (s.t_end < 1900.0) say(log, " Warning: are you sure to use data earlier than 1900.0?");
    if (s.t_start > 2100.0) say(log, " Warning: are you sure to use data start from 2100.0?");
    // Equal epochs enter here as well, and exchanging them changes nothing. "2005.0 1999.5"
    // becomes a window from 1999.5 to 2005.0. The exchange comes before the header line, which
    // therefore shows the window really used.
    if (!(s.t_start < s.t_end)) {
      say(log, " Warning: start epoch must earlier than end epoch");
      say(log, " We reverse the order for you");
      log << klib::input_warning_text(drive.name(), drive.line_number(), given,
                                      "keyword \"t_interv\": the start epoch is not before the end epoch; the two are "
                                      "exchanged")
          << '\n';
      std::swap(s.t_start, s.t_end);
    }
    klib::write_rec(out, "(A,F10.4,A,F10.4)",
                    {"* data time range from ", s.t_start, " to ", s.t_end});
  }

  if (get("cutoff") >= 0) {
    s.cutoff = number("cutoff", v);
    // 0.001 itself is kept; anything smaller, zero and negative values included, becomes 0.00001
    // year.
    if (s.cutoff < 0.001) {
      klib::write_free(log, {" Warning: you set very small cutoff span", s.cutoff});
      say(log, " We reset cutoff = 0.00001 year for you.");
      s.cutoff = 0.00001;
    }
    klib::write_rec(out, "(A,F9.3)", {"* cutoff span (year):", s.cutoff});
  }

  if (get("est_jump_span") >= 0) {
    const int nw = klib::count_arg(v);
    if (nw < 1) bad_value("est_jump_span", v, "one or two numbers");
    // Prefilled with the present values, so with one number the factor is kept. Words after the
    // second are ignored.
    std::array<double, 2> j{s.jump_span, s.jump_factor};
    if (!read_numbers(v, std::span<double>(j.data(), nw >= 2 ? 2u : 1u)))
      bad_value("est_jump_span", v, "one or two numbers");
    s.jump_span = j[0];
    s.jump_factor = j[1];
    // Both values have a lower bound, but only the span is reported when changed: "0.005 0.001"
    // ends as a span of 0.1 year and a factor of 0.01.
    if (s.jump_span <= 0.01) {
      klib::write_free(log, {" Warning: you set very small span for jump estimation", s.jump_span});
      say(log, " We reset span = 0.1 year for you.");
      s.jump_span = 0.1;
    }
    if (s.jump_factor < 0.01) s.jump_factor = 0.01;
    klib::write_rec(out, "(A,2F8.4)",
                    {"* est jump span (year) and constraining sigma factor: ", s.jump_span,
                     s.jump_factor});
  }

  struct Limits {
    const char* key;
    std::array<double, 3>* lim;
    double floor;
    const char* label;
    const char* layout;
  };
  // The three criteria share the same steps and differ only in target, lower bound and header
  // layout; the wider fields of bad_obs leave room for larger limits.
  for (const Limits& l : {Limits{"weak_obs", &s.weak, 1.0, "* weak_obs criteria:", "(A,3F9.2)"},
                          Limits{"outlier", &s.outlier, 1.0, "* outlier criteria:", "(A,3F9.1)"},
                          Limits{"bad_obs", &s.bad, 100.0, "* very bad obs criteria:",
                                 "(A,3F12.1)"}}) {
    if (get(l.key) >= 0) {
      std::array<double, 3> x{};
      if (!read_numbers(v, x)) bad_value(l.key, v, "three numbers (east, north, up)");
      // Each component is raised to the bound on its own: for bad_obs, "50 200 300" becomes 100,
      // 200, 300. The stored limits are replaced only after all three numbers have been read.
      for (double& e : x) e = std::max(e, l.floor);
      *l.lim = x;
      klib::write_rec(out, l.layout, {l.label, x[0], x[1], x[2]});
    }
  }

  // Running time and operator.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hund = 0;
  // Closes the header with the date and time of the run, so the same input gives a header that
  // differs between runs. The hundredths are fetched but not written.
  klib::getdat(year, month, day);
  klib::gettim(hour, minute, second, hund);
  klib::write_rec(out, "(A1,1X,A14,1X,I4,3(1X,I2),2(A1,1X,I2))",
                  {"*", "Running time: ", year, month, day, hour, ":", minute, ":", second});
  const std::string user = klib::getusr();
  // The operator line is left out when no user name is found.
  if (klib::nblen(user) > 0) {
    klib::write_rec(out, "(A1,1X,A10,1X,A)", {"*", "Operator: ", klib::trim_right(user)});
  }
}

}  // namespace tseries
