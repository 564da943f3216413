#include "convert/talvex/driver.hpp"

#include <iostream>
#include <sstream>

#include "convert/talvex/decon.hpp"
#include "convert/talvex/conv_common.hpp"
#include "convert/talvex/bern_cor.hpp"
#include "convert/talvex/bern_neq.hpp"
#include "convert/talvex/keywords.hpp"
#include "convert/talvex/neq_bytes.hpp"
#include "convert/talvex/gamit_conv.hpp"
#include "convert/talvex/glf_conv.hpp"
#include "convert/talvex/kord_conv.hpp"
#include "convert/talvex/prawl_conv.hpp"
#include "convert/talvex/sinex_conv.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/left_out.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/record_count.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

constexpr const char* version_text = "1.06 beta ";
// Station-name file of style "gsi_bern", in the working directory.
constexpr const char* gsi_name_file = "gsi_net.DATPAN";

// What a converter is handed for one line of the input list.
struct Conversion {
  Run& run;
  klib::RecordUnits& units;
  const GsiNames& gsi;
  std::ostream& out;
  std::ostream& log;
};

void convert_prawl(Conversion& c) { rd_prawl_dat(c.run, c.out, c.log); }
void convert_glf(Conversion& c) { rd_glf_dat(c.run, c.units, c.out, c.log); }
void convert_sinex(Conversion& c) { rd_sinex_dat(c.run, c.out, c.log); }
void convert_kord(Conversion& c) { rd_kord_dat(c.run, c.out, c.log); }
void convert_gamith(Conversion& c) { rd_gamith(c.run, c.out, c.log); }
void convert_gsi_bern(Conversion& c) { rd_bern_gsi(c.run, c.gsi, c.out, c.log); }
void convert_bern_crdcov(Conversion& c) { rd_bern_cor(c.run, c.out, c.log); }
void convert_bernese(Conversion& c) {
  switch (c.run.bernese_form) {
    case BerneseForm::text: rd_bern_neq(c.run, c.out, c.log); break;
    case BerneseForm::neq_walk:
      rd_neq_binary(c.run.filelib.input, c.run.io_opt(IoOpt::swap) == 1, c.log);
      break;
    case BerneseForm::nq0: rd_neq_nq0(c.run, c.out, c.log); break;
    case BerneseForm::none: break;
  }
}

// The styles, tested in this order on the beginning of the first word of the
// "in_style" value; a style without a converter stops the run.
struct StyleWord {
  const char* lower;
  const char* upper;
  int code;
  void (*convert)(Conversion&);
  bool cov_file = false;   // word 2 of a list line names a covariance file, word 3 the output
  bool gsi_names = false;  // the station names come from gsi_name_file
};
constexpr StyleWord styles[] = {
    {"prawl", "PRAWL", style_prawl, convert_prawl},
    {"glf", "GLF", style_glf, convert_glf},
    {"sinex", "SINEX", style_sinex, convert_sinex},
    {"kord", "KORD", style_kord, convert_kord},
    {"tarmo", "TARMO", style_tarmo, nullptr},
    {"gamith", "GAMITH", style_gamith, convert_gamith},
    {"bernese", "BERNESE", style_bernese, convert_bernese},
    {"gsi_bern", "GSI_BERN", style_gsi_bern, convert_gsi_bern, false, true},
    {"bern_crdcov", "BERN_CRDCOV", style_bern_crdcov, convert_bern_crdcov, true},
    {"japan", "JAPAN", style_japan, nullptr},
};

const StyleWord* style_entry(int code) {
  for (const auto& s : styles)
    if (s.code == code) return &s;
  return nullptr;
}

// A file name from the drive file: never cut; a longer one stops the run.
std::string drive_name(const klib::DriveFile& drive, const std::string& drive_name_, const std::string& value,
                       std::size_t width, std::string_view key) {
  if (value.size() > width)
    klib::input_error(drive_name_, static_cast<long>(drive.position()), value,
                      "the \"" + std::string(key) + "\" file name is longer than " + std::to_string(width) +
                          " characters");
  return value;
}

void open_list(std::ifstream& is, const std::string& name) {
  if (const std::string why = klib::open_input(is, name); !why.empty())
    klib::stop(klib::format_free({" can not open the file : ", name + ": " + why}));
}

// A word of a list line that must not be longer than width characters.
std::string checked_word(const klib::RecordReader& rr, const std::string& word, std::size_t width,
                         std::string_view what) {
  if (word.size() > width)
    klib::input_error(rr, word, std::string(what) + " is longer than " + std::to_string(width) + " characters");
  return word;
}

// True when a name word reads whole as a number that holds a point or an
// exponent ("0.0", "-0.001", "1e-3"): a value, not a site name. Codes of
// digits alone ("7090") are names.
bool number_not_name(std::string_view w) {
  if (w.empty() || !klib::begins_number(w[0])) return false;
  if (w.find_first_of(".eEdD") == std::string_view::npos) return false;
  double v = 0.0;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(w, {klib::In(v)}, &got);
  return r.ok() && got == 1;
}

void check_line_width(const klib::RecordReader& rr, const std::string& line, std::size_t width) {
  if (static_cast<std::size_t>(klib::nblen(line)) > width)
    klib::input_error(rr, klib::trim_right(line), "a line is longer than " + std::to_string(width) + " characters");
}

}  // namespace

int style_code(std::string_view value) {
  std::string word;
  klib::lift_arg(value, word, 1);
  for (const auto& s : styles) {
    if (word.starts_with(s.lower) || word.starts_with(s.upper)) return s.code;
  }
  return style_none;
}

BerneseForm bernese_form(std::string_view value) {
  const int words = klib::count_arg(value);
  if (words <= 1) return BerneseForm::text;
  std::string w2;
  klib::lift_arg(value, w2, 2);
  if (w2.starts_with("nq0") || w2.starts_with("NQ0") || words == 3) return BerneseForm::nq0;
  return words == 2 ? BerneseForm::neq_walk : BerneseForm::none;
}

void rd_driv(klib::DriveFile& drive, Run& run, ListFiles& files, std::ostream& log) {
  IoOpt& io = run.io_opt;
  FileLib& fl = run.filelib;
  std::string val;

  if (klib::getcmd(drive, "in_list", val, 1) > 0) {
    fl.in_list = drive_name(drive, fl.drive, val, list_name_width, "in_list");
    klib::write_free(log, {" input file list: ", fl.in_list});
    open_list(files.in_list, fl.in_list);
    io(IoOpt::in_list) = 1;
  } else {
    klib::suicide(log, "", " No input file. What do you want?", " stop at RD_DRIV.");
  }

  val.clear();
  klib::getcmd(drive, "in_style", val, 1);
  io(IoOpt::style) = style_code(val);
  if (io(IoOpt::style) == style_none && !val.empty())
    log << klib::option_warning(drive, "in_style", klib::word(val, 1),
                                "sinex, prawl, glf, kord, gamith, bernese, gsi_bern and bern_crdcov",
                                "none: the run stops at the first input file")
        << '\n';
  if (io(IoOpt::style) == style_bernese) run.bernese_form = bernese_form(val);
  klib::write_free(log, {" input data file style: ", val, io(IoOpt::style)});

  val.clear();
  if (klib::getcmd(drive, "drop_site", val, 1) > 0 && !val.starts_with("*")) {
    fl.drop = drive_name(drive, fl.drive, val, list_name_width, "drop_site");
    klib::write_free(log, {" drop site list file: ", fl.drop});
    open_list(files.drop, fl.drop);
    io(IoOpt::drop) = 1;
  }
  val.clear();
  if (klib::getcmd(drive, "rename", val, 1) > 0) {
    fl.rename = drive_name(drive, fl.drive, val, list_name_width, "rename");
    io(IoOpt::rename) = 1;
    klib::write_free(log, {" rename file: ", fl.rename});
    open_list(files.rename, fl.rename);
  }
  val.clear();
  if (klib::getcmd(drive, "decons", val, 1) > 0) {
    fl.decon = drive_name(drive, fl.drive, val, list_name_width, "decons");
    io(IoOpt::decon) = 1;
    klib::write_free(log, {" deconstriant file name: ", fl.decon});
    open_list(files.decon, fl.decon);
  }
  val.clear();
  if (klib::getcmd(drive, "swap_byte", val, 1) > 0) {
    std::string line;
    io(IoOpt::swap) = klib::yes_word(drive, "swap_byte", klib::word(val, 1), false, "n (the byte order kept)", line);
    if (!line.empty()) log << line << '\n';
    klib::write_free(log, {" Swap byte for the binary file"});
  }
  val.clear();
  if (klib::getcmd(drive, "forced_suffix", val, 1) >= 2) {
    io(IoOpt::forced) = 1;
    run.fmtlib.suffix = val.substr(0, 4);
  }
  val.clear();
  // The shift takes a value of two or more characters beginning with b or B;
  // a lone b, the likeliest slip, shifts nothing and says so.
  const int shift_len = klib::getcmd(drive, "it_shift", val, 1);
  if (shift_len >= 2 && (val[0] == 'b' || val[0] == 'B')) io(IoOpt::shift) = 1;
  if (shift_len == 1 && (val[0] == 'b' || val[0] == 'B'))
    log << " talvex: warning: " << fl.drive << " line " << drive.position() << ": the it_shift value \"" << val
        << "\" is one character; nothing is shifted (a value of two or more characters beginning with b or B "
           "shifts)\n";
  if (shift_len > 0 && val[0] != 'b' && val[0] != 'B')
    log << klib::option_warning(drive, "it_shift", klib::word(val, 1), "bb (a value beginning with b or B)",
                                "none: nothing is shifted")
        << '\n';
  val.clear();
  if (klib::getcmd(drive, "in_opt", val, 1) > 0) run.fmtlib.in_opt = val;
  val.clear();
  if (klib::getcmd(drive, "scaling", val, 1) > 0) {
    std::size_t got = 0;
    double v = 0.0;
    const klib::ReadResult r = klib::read_free(val, {klib::In(v)}, &got);
    if (!r || got != 1)
      klib::input_error(fl.drive, static_cast<long>(drive.position()), val, "the scaling factor is not a number");
    run.fmtlib.scaling =
        klib::checked_value(v, klib::Quantity::weight, fl.drive, static_cast<long>(drive.position()), "the scaling factor");
    klib::write_free(log, {" scaling factor =", v});
  }
}

// The count on a site list's first line, read through `layout`; a blank
// line is no count. False at the end of the file (no list).
bool read_list_count(klib::RecordReader& rr, const klib::Layout& layout, int& count) {
  std::string first;
  if (!rr.getline(first)) return false;
  if (klib::trim_right(first).empty()) klib::input_error(rr, {}, "the first line, the count of the list, is blank");
  const klib::In count_item[] = {klib::In(count)};
  const klib::ReadResult r = klib::read_rec(first, layout, count_item);
  if (!r) klib::input_error(rr, r);
  return true;
}

// A site list that ends before its count: the list keeps what it read, and
// a warning line names the file, its last line and the count.
void short_list(const klib::RecordReader& rr, int got, int count, std::string_view what, std::string_view kept) {
  std::cout << klib::input_warning_text(rr.name(), rr.line_number(), {},
                                        klib::count_not_met_text(got, count, what) + "; " + std::string(kept))
            << '\n';
}

void read_drop_list(std::istream& is, const std::string& file_name, SitOpt& sitopt) {
  sitopt.drop.clear();
  sitopt.drop_lines.clear();
  sitopt.drop_file = file_name;
  klib::RecordReader rr(is, file_name);
  // Column 7, after the count, is blank: a count one column late would
  // leave columns 1-6 blank.
  static const klib::Layout count_layout("(i6)", klib::SkippedColumns::blank_beside_numbers);
  int count = 0;
  if (!read_list_count(rr, count_layout, count)) return;
  klib::RecordUnits units;
  std::string line;
  std::ostream* const screen[] = {&std::cout};
  klib::ListedNames listed;
  int i = 0;
  for (; i < count && rr.getline(line); ++i) {
    // The name, the first word; a tab among the words would join it to
    // the next, and a comment or a blank line where the name stands leaves
    // the list a name short (the last name would be pushed out of it).
    klib::announced_words(rr, line, "a drop-site line");
    std::string name;
    klib::lift_arg(line, name, 1);
    checked_word(rr, name, 8, "a site name");
    klib::check_capacity(static_cast<long long>(sitopt.drop.size()) + 1, max_drop_sites, "drop-site list", "names");
    // A name given twice (a line doubled) drops nothing more.
    listed.seen(rr.name(), rr.line_number(), name, screen);
    sitopt.drop.push_back(name);
    sitopt.drop_lines.push_back(rr.line_number());
  }
  if (i < count) short_list(rr, i, count, "names", "the list keeps the names read");
  klib::lines_after_count(rr, count, "names", screen);
}

void read_rename_list(std::istream& is, const std::string& file_name, SitOpt& sitopt) {
  sitopt.renames.clear();
  sitopt.rename_count = 0;
  sitopt.rename_file = file_name;
  klib::RecordReader rr(is, file_name);
  // Column 6, after the count, is blank (as in the drop-site list).
  static const klib::Layout count_layout("(i5)", klib::SkippedColumns::blank_beside_numbers);
  int count = 0;
  if (!read_list_count(rr, count_layout, count)) return;
  if (count < 0) count = 0;
  klib::check_capacity(count, max_renames, "site rename list", "entries");
  sitopt.rename_count = count;
  sitopt.renames.assign(static_cast<std::size_t>(count), Rename{});
  klib::RecordUnits units;
  std::string line;
  std::ostream* const screen[] = {&std::cout};
  klib::ListedNames listed;
  int i = 0;
  for (; i < count && rr.getline(line); ++i) {
    check_line_width(rr, line, list_line_width);
    // Old name, new name and up to three shifts; a comment after them is
    // not read.
    const int nw = klib::form_words(rr, line, {5}, "a rename line", 2);  // the two names are read
    const std::string_view words = klib::words_before_comment(line);
    // A comment word before a shift would leave the shift at 0.
    if (const std::string after = klib::word(line.substr(words.size()), 2);
        nw < 5 && !after.empty() && klib::begins_number(after[0]))
      klib::input_error(rr, klib::trim_right(line),
                        klib::form_words_text("a rename line", nw, "5") + ": a comment begins before a shift");
    Rename& e = sitopt.renames[static_cast<std::size_t>(i)];
    std::string w;
    klib::lift_arg(words, w, 1);
    e.old_name = checked_word(rr, w, 8, "a site name");
    w.clear();
    klib::lift_arg(words, w, 2);
    e.new_name = checked_word(rr, w, 8, "a site name");
    e.line = rr.line_number();
    // A new name that reads as a number with a point or an exponent is a
    // shift where the name stands: the name left out, every shift would be
    // read in the place of the one before, and the site named "0.0".
    if (number_not_name(e.new_name))
      klib::input_error(rr, klib::trim_right(line),
                        "the new name, word 2 of a rename line, reads as a number: '" + e.new_name +
                            "': a name is left out, and the shifts after it would each be read in the place of "
                            "the one before");
    // An old name given twice: only the first line renames the site.
    if (const long first = listed.first_line(e.old_name); first != 0)
      std::cout << klib::input_warning_text(rr.name(), rr.line_number(), e.old_name,
                                            klib::ListedNames::twice_text(first) +
                                                "; the site is renamed by the first line")
                << '\n';
    else
      listed.seen(rr.name(), rr.line_number(), e.old_name, screen);
    // Shifts are optional, but a line that gives one or two of them (a
    // middle value left out reads as such a line, each shift after the gap
    // in the place of the one before) is named.
    if (nw == 3 || nw == 4)
      std::cout << klib::input_warning_text(rr.name(), rr.line_number(), klib::trim_right(words),
                                            "a rename line gives " + std::string(nw == 3 ? "dx alone" : "dx and dy") +
                                                " of its three shifts; " + (nw == 3 ? "dy and dz are" : "dz is") +
                                                " taken as 0")
                << '\n';
    double* add[3] = {&e.dx, &e.dy, &e.dz};
    for (int k = 0; k < 3; ++k) {
      w.clear();
      if (klib::lift_arg(words, w, 3 + k) <= 0) continue;
      std::size_t got = 0;
      const klib::ReadResult rv = klib::read_free(w, {klib::In(*add[k])}, &got);
      if (!rv || got != 1) klib::input_error(rr, w, "a shift of the rename list is not a number");
      klib::checked_value(*add[k], klib::Quantity::offset, rr, "a shift of " + e.old_name);
    }
  }
  // The count is kept as given: the entries not read are empty names that
  // match nothing.
  if (i < count) short_list(rr, i, count, "renames", "the count is kept as given");
  klib::lines_after_count(rr, count, "renames", screen);
}

void run_talvex(std::span<char* const> argv) {
  std::ostream& log = std::cout;
  auto run_ptr = std::make_unique<Run>();
  Run& run = *run_ptr;

  std::string arg;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, arg) == 0) {
    klib::write_free(log, {" Runstring: talvex <driver file>"});
    klib::usage_stop(argv);
  }
  const std::string dash = " " + std::string(50, '-');
  log << dash << '\n' << "              TALVEX version: " << version_text << '\n' << dash << '\n';
  run.geolab.datum = klib::geotab(run.geolab.name);

  if (arg.size() > data_name_width)
    klib::stop(" driver file name is longer than " + std::to_string(data_name_width) + " characters: " + arg);
  run.filelib.drive = arg;
  auto drive = klib::DriveFile::open(arg);
  if (!drive) klib::stop(klib::format_free({" can not open driver file : ", arg}));
  klib::warn_unknown_keywords(*drive, arg, keyword_table, log);
  klib::check_value_words(*drive, keyword_table.keys);
  ListFiles files;
  rd_driv(*drive, run, files, log);

  if (run.io_opt(IoOpt::drop) == 1) {
    read_drop_list(files.drop, run.filelib.drop, run.sitopt);
    files.drop.close();
  }
  klib::write_free(log, {" unused site: ", static_cast<int>(run.sitopt.drop.size())});
  if (run.io_opt(IoOpt::rename) == 1) {
    read_rename_list(files.rename, run.filelib.rename, run.sitopt);
    files.rename.close();
  }
  if (run.io_opt(IoOpt::decon) == 1) {
    get_decon_lst(files.decon, run.filelib.decon, run.decon);
    files.decon.close();
  }

  // The input list.
  klib::RecordReader rr(files.in_list, run.filelib.in_list);
  int count = 0;
  {
    std::string first;
    if (!rr.getline(first)) klib::input_error(rr, "", "the input list is empty");
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(first, {klib::In(count)}, &got);
    if (!r || got != 1) klib::input_error(rr, klib::trim_right(first), "the first line must give the number of lines");
    if (count < 0) klib::input_error(rr, klib::trim_right(first), "the number of lines is negative");
  }
  // The style is checked before any output is opened: nothing is truncated
  // for a conversion that cannot run.
  const int style = run.io_opt(IoOpt::style);
  const StyleWord* entry = style_entry(style);
  const bool cov_file = entry != nullptr && entry->cov_file;
  // Every file of the run: the outputs of the list lines are written under
  // temporary names and put in place once every line is converted, so that
  // no line's output replaces an input of a later line and a run that stops
  // leaves the previous files as they were.
  klib::RunFileSet run_files;
  run_files.input("the driver file", run.filelib.drive);
  run_files.input("the input list", run.filelib.in_list);
  if (!run.filelib.drop.empty()) run_files.input(klib::input_of("drop_site"), run.filelib.drop);
  if (!run.filelib.rename.empty()) run_files.input(klib::input_of("rename"), run.filelib.rename);
  if (!run.filelib.decon.empty()) run_files.input(klib::input_of("decons"), run.filelib.decon);
  if (entry != nullptr && entry->gsi_names) run_files.input("the station-name list", gsi_name_file);
  klib::RecordUnits units;
  std::string line;
  // A conversion that fails after its message writes nothing; the run goes
  // on with the next line and ends non-zero. The header walk, and a bernese
  // style of words no reader takes, write nothing by design.
  const bool walk_only = style == style_bernese && (run.bernese_form == BerneseForm::neq_walk ||
                                                    run.bernese_form == BerneseForm::none);
  klib::LeftOut left;
  long taken = 0;
  int i = 0;
  for (; i < count && rr.getline(line); ++i) {
    check_line_width(rr, line, list_line_width);
    if (line.starts_with("*")) continue;
    // The input file and the output file (the covariance file between them
    // for a style that reads one): a tab among the words would join two
    // names, and the line would be taken for one that names no output.
    // A word beginning with "#" or "!" after the first begins a comment,
    // which is not read: one before the output name (or the covariance
    // file) cuts the names the line gives, and the run stops; so does a
    // line whose first word begins one, a comment where the count
    // announces a line of files. A line that gives fewer names, without a
    // comment, is passed over and named.
    const int need = cov_file ? 3 : 2;
    const std::string_view words = klib::words_before_comment(line);
    const bool cut = words.size() < line.size();
    const int nw = klib::entry_words(rr, line, "an input list line", cut ? need : 0);
    std::string in_name, out_name, cov_name;
    if (nw < need) {
      klib::passed_over(rr, klib::trim_right(line), "an input list line lacks the input or the output name");
      continue;
    }
    klib::lift_arg(words, in_name, 1);
    klib::lift_arg(words, out_name, need);
    checked_word(rr, in_name, data_name_width, "an input file name");
    checked_word(rr, out_name, data_name_width, "an output file name");
    if (cov_file) {
      klib::lift_arg(words, cov_name, 2);
      run.iqcfil = checked_word(rr, cov_name, data_name_width, "a covariance file name");
    }
    run.filelib.input = in_name;
    run.filelib.output = out_name;
    log << "   Processing  <<<  " << in_name << '\n';
    if (entry == nullptr || entry->convert == nullptr) klib::stop(klib::format_free({"talvex: unknown style ", style}));

    const std::string at_line = " of line " + std::to_string(rr.line_number()) + " of " + run.filelib.in_list;
    run_files.input("the input" + at_line, in_name);
    if (!cov_name.empty()) run_files.input("the covariance file" + at_line, cov_name);
    GsiNames gsi;
    if (entry->gsi_names) get_gsi_nmlst(gsi_name_file, gsi);
    std::ofstream out;
    if (!run_files.open(out, "the output" + at_line, out_name).empty())
      klib::stop(klib::format_free({" can not open the file : ", out_name}));
    // What the converter writes is counted, on a file and a pipe alike.
    klib::CountingOutput counted(out);
    Conversion conv{run, units, gsi, counted, log};
    ++taken;
    entry->convert(conv);
    if (counted.written() == 0 && !walk_only) left.note(in_name);
    run_files.close(out);
  }
  if (i < count) klib::count_not_met(rr, i, count, "lines");
  std::ostream* const notes[] = {&log};
  klib::lines_after_count(rr, count, "lines", notes, "*#!");
  // A list of no line this style can take (too few file names on each)
  // converts nothing: the run stops.
  if (entry != nullptr)
    klib::require_read(taken, "talvex", "line naming the files", run.filelib.in_list,
                       std::string(" for style ") + entry->lower + " (" + (cov_file ? "input, covariance, output" : "input, output") + ")");
  // What converted goes into place (a failed conversion leaves its output
  // empty); an input left out still makes the run end non-zero.
  run_files.commit();
  // The side lists' entries that met no site of any input converted.
  {
    const SitOpt& so = run.sitopt;
    name_unmet(log, so.drop_file, so.drop, so.drop_lines, so.drop_met, "name");
    std::vector<std::string> olds, decons;
    std::vector<long> rename_lines, decon_lines;
    for (const Rename& r : so.renames) {
      olds.push_back(r.old_name);
      rename_lines.push_back(r.line);
    }
    name_unmet(log, so.rename_file, olds, rename_lines, so.rename_met, "line");
    if (!decon_all(run.decon)) {
      for (const DeconEntry& e : run.decon.entries) {
        decons.push_back(e.name);
        decon_lines.push_back(e.line);
      }
      name_unmet(log, run.decon.file, decons, decon_lines, run.decon.met, "line");
    }
  }
  klib::stop_if_left_out(left, "talvex");
  klib::write_free(log, {" talvex: job finished"});
  klib::normal_stop();
}

}  // namespace talvex
