#include "morvel/input/rd_driv.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/datum.hpp"
#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/loadlist.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/corrections.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/satellites.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr std::size_t value_width = 120;  // characters of a keyword value
constexpr std::size_t datum_width = 6;
constexpr std::size_t scrn_width = 64;

// A file named by the drive file that cannot be opened.
// " suicide due to .. <value>", then a line with the reason.
[[noreturn]] void suicide(std::string_view value, std::string_view why) { klib::suicide(value, why, value_width); }

void echo(std::string_view text, std::string_view value) { klib::write_free(std::cout, {text, value}); }

bool starts_with_any(std::string_view w, std::string_view a, std::string_view b) {
  return w.starts_with(a) || w.starts_with(b);
}

// The drive file as the keyword readers see it: the run they set up, the
// value of the last keyword looked up, the inputs seen so far and the outputs
// to create once every input is known.
class Reader {
 public:
  explicit Reader(Run& run) : run(run), drive_(*run.files.drive) {
    if (!run.names.drive.empty()) inputs_.push_back(run.names.drive);
  }

  Run& run;
  std::string val;

  // Looks a keyword up (mode 1) and keeps its value in val; returns the
  // value's length, -1 when the keyword is absent. A value longer than 120
  // characters would be cut to another name or setting: it is refused.
  int get(std::string_view key) {
    const int l = klib::getcmd(drive_, key, val, 1);
    if (l <= 0) {
      val.clear();
      return -1;
    }
    line_ = static_cast<long>(drive_.position());
    if (static_cast<std::size_t>(klib::nblen(val)) > value_width)
      refuse(key, {}, "the value is longer than " + std::to_string(value_width) + " characters");
    val.resize(static_cast<std::size_t>(klib::nblen(val)));
    return static_cast<int>(val.size());
  }

  // Stops naming the drive file, the line of the keyword and the keyword.
  [[noreturn]] void refuse(std::string_view key, std::string_view field, const std::string& reason) const {
    klib::input_error(run.names.drive, line_, field, "keyword \"" + std::string(key) + "\": " + reason);
  }

  [[noreturn]] void refuse_mode_word_alone(std::string_view key, std::string_view word) const {
    klib::refuse_mode_word_alone(run.names.drive, line_, key, word);
  }

  // Word n of the value used as a file name: at most 64 characters.
  std::string file_word(std::string_view key, int n) const {
    std::string w = klib::word(val, n);
    if (w.size() > static_cast<std::size_t>(file_word_width))
      refuse(key, w, "a file name is longer than " + std::to_string(file_word_width) + " characters");
    return w;
  }
  // A name kept in a name slot: at most 96 characters.
  std::string slot(std::string_view key, const std::string& name) const {
    if (name.size() > static_cast<std::size_t>(qob_name_width))
      refuse(key, name, "a file name is longer than " + std::to_string(qob_name_width) + " characters");
    return name;
  }

  // One number read in free format out of a word of the value.
  template <class T>
  void number(std::string_view key, std::string_view text, T& v) const {
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(text, {klib::In(v)}, &got);
    if (text.empty() || !r.ok() || got != 1) refuse(key, text, "not a number of the kind the keyword needs");
  }
  // Reals read in free format out of the whole value, all of them needed.
  void reals(std::string_view key, std::span<double> v) const {
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(val, {klib::In(v)}, &got);
    if (!r.ok() || got != v.size())
      refuse(key, val, std::to_string(v.size()) + " numbers are needed");
  }

  // Opens an input at once: it must exist and is only read.
  void input(std::ifstream& s, const std::string& name) {
    const std::string fault = klib::open_input(s, name);
    if (!fault.empty()) {
      suicide(val, fault);
    }
    inputs_.push_back(name);
  }
  // An input that a later part of the run opens.
  void later_input(const std::string& name) { inputs_.push_back(name); }
  // An input that a later part of the run opens, checked once every keyword
  // is read: one that cannot be read stops the run before the first job.
  void checked_input(const std::string& name) {
    later_input(name);
    checked_.push_back({name, val});
  }
  // An output, created (or overwritten) once every input is known; without a
  // stream it is only checked (a later part of the run creates it).
  void output(std::string_view key, std::ofstream* s, const std::string& name) {
    outputs_.push_back({s, std::string(key), name, val});
  }

  // A warning about a value of the drive file: on standard output at once,
  // and kept for the warning file or the report (Run::drive_warnings).
  void warn(const std::string& line) {
    klib::write_free(std::cout, {line});
    run.drive_warnings.push_back(line);
  }
  // An option word of the value just looked up that is none of the
  // keyword's words: the run goes on with what it is taken for, and the
  // warning names the file, the line and the keyword.
  void warn_option(std::string_view key, std::string_view word, std::string_view words, std::string_view taken) {
    warn(klib::option_warning(drive_, key, word, words, taken));
  }
  // A y-or-n word; any other word is taken for n, and named.
  bool yes(std::string_view key, std::string_view word, std::string_view n_means) {
    std::string line;
    const bool y = klib::yes_word(drive_, key, word, false, "n (" + std::string(n_means) + ")", line);
    if (!line.empty()) warn(line);
    return y;
  }

  // Stops when an input checked later cannot be read, when an output is one
  // of the inputs (device and inode) or another output, or when an output
  // cannot be made; otherwise creates every output with a stream, under a
  // temporary name that the end of each job puts in place
  // (lib/run_files.hpp). An output without a stream is made by a later part
  // of the run: here only tried.
  void open_outputs(klib::RunFileSet& set) const {
    for (const Checked& c : checked_) {
      std::ifstream is;
      const std::string fault = klib::open_input(is, c.name);
      if (!fault.empty()) {
        suicide(c.value, fault);
      }
    }
    for (const Output& o : outputs_)
      for (const std::string& in : inputs_) klib::refuse_overwrite("morvel", in, o.name);
    for (const Output& o : outputs_) set.output(klib::output_of(o.key), o.name);
    for (const Output& o : outputs_) {
      const std::string fault = o.s ? set.open(*o.s, klib::output_of(o.key), o.name)
                                    : klib::RunFileSet::check_writable(o.name);
      if (!fault.empty()) {
        suicide(o.value, fault);
      }
    }
  }

 private:
  struct Output {
    std::ofstream* s;
    std::string key, name, value;
  };
  struct Checked {
    std::string name, value;
  };
  klib::DriveFile& drive_;
  long line_ = 0;
  std::vector<std::string> inputs_;
  std::vector<Output> outputs_;
  std::vector<Checked> checked_;
};

// A keyword whose whole value names one file: an input opened at once (in),
// an output created at the end (out), or a file a later part opens (neither).
struct FileKeyword {
  std::ifstream RunFiles::*in = nullptr;
  std::ofstream RunFiles::*out = nullptr;
  int word = 0;                               // run-mode word set to 1 (0: none)
  std::string_view echo_text = {};
  std::string FileNames::*slot = nullptr;     // name slot that keeps the name
  std::string_view missing = {};              // absent: stop with this text
  std::string_view absent_note = {};          // absent: this line, the run goes on
  bool checked = false;                       // a later input checked at start-up
};

// A mode word: the mode of a word beginning with prefix.
struct ModeWord {
  std::string_view prefix;
  int mode = 0;
};

// An output named by the first word of the value and a mode word after it.
struct OutputMode {
  std::ofstream RunFiles::*out;
  int word;                        // run-mode word set to 1
  int mode_word;                   // run-mode word of the mode
  int other;                       // the mode of any other word (or none)
  std::array<ModeWord, 6> modes;   // the first match wins
  std::string_view echo_text;
  bool echo_value;                 // echo the whole value, not the file name
  std::string_view words;          // the mode words, for the warning on another
  std::string_view other_text;     // what another word is taken for
};

struct Keyword {
  std::string_view key;
  void (*read)(Reader& d, const Keyword& k);
  FileKeyword file{};
  const OutputMode* mode = nullptr;
};

constexpr OutputMode mapping_mode{&RunFiles::mapping, io::mapping, io::mapping, 1,
                                  {{{"r", 2}, {"R", 2}, {"v", 1}, {"V", 1}, {"c", 3}, {"C", 3}}},
                                  " mapping file name: ", false, "v, r and c", "v (velocity rows)"};
constexpr OutputMode baseline_mode{&RunFiles::baseline, io::baseline, io::baseline, 1,
                                   {{{"v", 2}, {"V", 2}, {"b", 3}, {"B", 3}}},
                                   " baseline vector file name: ", true, "v and b", "none: baselines of positions"};
// Lower-case a, c and r only.
constexpr OutputMode residual_mode{&RunFiles::residual, io::residual, io::resi_mode, 2,
                                   {{{"a", 3}, {"r", 1}, {"c", 2}}}, " qob residual file: ", true,
                                   "a, c and r (lower case)", "c"};

// Every file keyword; returns whether the keyword was given.
bool read_file_keyword(Reader& d, const Keyword& k) {
  const FileKeyword& f = k.file;
  if (f.word != 0) d.run.iomod(f.word) = 0;
  if (d.get(k.key) <= 0) {
    if (!f.missing.empty()) klib::stop(klib::format_free({f.missing}));
    if (!f.absent_note.empty()) klib::write_free(std::cout, {f.absent_note});
    return false;
  }
  RunFiles& files = d.run.files;
  if (f.slot) d.run.names.*f.slot = d.slot(k.key, d.val);
  if (f.in) d.input(files.*f.in, d.val);
  else if (f.out) d.output(k.key, &(files.*f.out), d.val);
  else if (f.checked) d.checked_input(d.val);
  else d.later_input(d.val);
  if (f.word != 0) d.run.iomod(f.word) = 1;
  echo(f.echo_text, d.val);
  return true;
}

void read_file(Reader& d, const Keyword& k) { read_file_keyword(d, k); }

// "priori", and with it "apr_att" and "jump_apr".
void read_priori(Reader& d, const Keyword& k) {
  if (!read_file_keyword(d, k)) return;
  if (d.get("apr_att") > 0) d.number("apr_att", d.val, d.run.addp.apr_att);
  if (d.get("jump_apr") > 0) {
    const std::string w = d.file_word("jump_apr", 1);
    d.run.names.jump = w;
    d.later_input(w);
    d.run.iomod(io::priori) = 2;
    echo(" apriori coordinate jump correction file: ", w);
  }
}

void read_djump(Reader& d, const Keyword& k) {
  int& o = d.run.optnbank(opt::djump);
  o = 0;
  if (d.get(k.key) <= 0) return;
  o = 1;
  const std::string w = klib::word(d.val, 1);
  // Lower case only; the longer words are tested last and win.
  if (w.starts_with("v")) o = 1;
  if (w.starts_with("j")) o = 2;
  if (w.starts_with("p")) o = 3;
  if (w.starts_with("vj")) o = 4;
  if (w.starts_with("vp")) o = 5;
  if (w.starts_with("jp")) o = 6;
  if (w.starts_with("vjp")) o = 7;
  if (!klib::begins_with_one(w, {"v", "j", "p"}))
    d.warn_option(k.key, w, "v, j, p and their combinations (lower case)", "v");
}

void read_cmb_only(Reader& d, const Keyword& k) {
  d.run.usa.cmb_only = 0;
  if (d.get(k.key) > 0 && d.yes(k.key, klib::word(d.val, 1), "not combination only")) d.run.usa.cmb_only = 1;
}

// "strain_file", then "strain_list" and "gamma_file" with it.
void read_strain(Reader& d, const Keyword& k) {
  Iomod& io = d.run.iomod;
  RunFiles& f = d.run.files;
  io(io::strain) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w1 = d.file_word(k.key, 1);
  d.output(k.key, &f.strain, w1);
  echo(" strain rate file name: ", w1);
  if (d.get("strain_list") <= 0) return;
  const std::string l1 = d.file_word("strain_list", 1);
  d.input(f.strain_list, l1);
  d.run.names.strain_list = l1;
  io(io::strain) = 1;
  echo(" strain site list file: ", l1);
  if (d.get("gamma_file") <= 0) return;
  const std::string g1 = d.file_word("gamma_file", 1);
  d.output("gamma_file", &f.gamma, g1);
  d.run.names.gamma = g1;
  io(io::strain) = 2;
  echo(" gamma rate file name: ", g1);
}

// An output named by the first word, with a mode word after it:
// "mapping", "baseline" and "residual_file".
void read_output_mode(Reader& d, const Keyword& k) {
  const OutputMode& m = *k.mode;
  Iomod& io = d.run.iomod;
  io(m.word) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w1 = d.file_word(k.key, 1), w2 = klib::word(d.val, 2);
  // A value of one word that is one of the mode words is the mode with
  // the file name before it left out: it would name the output file.
  if (w2.empty())
    for (const ModeWord& mw : m.modes)
      if (!mw.prefix.empty() && w1 == mw.prefix)
        d.refuse_mode_word_alone(k.key, w1);
  d.output(k.key, &(d.run.files.*m.out), w1);
  io(m.word) = 1;
  io(m.mode_word) = m.other;
  bool matched = w2.empty();
  for (const ModeWord& mw : m.modes) {
    if (!mw.prefix.empty() && w2.starts_with(mw.prefix)) {
      io(m.mode_word) = mw.mode;
      matched = true;
      break;
    }
  }
  if (!matched) d.warn_option(k.key, w2, m.words, m.other_text);
  echo(m.echo_text, m.echo_value ? d.val : w1);
}

// "utpm", and with it the leap-second table it needs.
void read_utpm(Reader& d, const Keyword& k) {
  if (!read_file_keyword(d, k)) return;
  d.run.pole.utpm_name = d.val;
  if (d.get("leap") <= 0) klib::stop(klib::format_free({" missing leap-second file, stop"}));
  d.input(d.run.files.leap, d.val);
  d.run.pole.leap_name = d.val;
  echo(" leap-second table file: ", d.val);
}

void read_screen(Reader& d, const Keyword& k) {
  d.run.iomod(io::screen) = 0;
  if (d.get(k.key) <= 0) return;
  if (d.val.size() > scrn_width)
    d.refuse(k.key, d.val, "a file name is longer than " + std::to_string(scrn_width) + " characters");
  d.output(k.key, &d.run.files.screen, d.val);
  d.run.iomod(io::screen) = 1;
  d.run.names.scrn = d.val;
  echo(" screening file: ", d.val);
}

void read_quasi(Reader& d, const Keyword& k) {
  Iomod& io = d.run.iomod;
  io(io::quasi) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w1 = d.file_word(k.key, 1), w2 = d.file_word(k.key, 2), w3 = klib::word(d.val, 3);
  d.input(d.run.files.quasi, w1);
  d.run.names.quasi = w2;
  int type = starts_with_any(w3, "x", "X") ? 33 : 34;
  if (starts_with_any(w3, "xv", "XV")) type = 35;
  if (starts_with_any(w3, "vs", "VS")) type = 38;
  if (!w3.empty() && !klib::begins_with_one(w3, {"x", "X", "v", "V", "none"}))
    d.warn_option(k.key, w3, "x, xv, v, vs and none", "type 34 (velocities)");
  io(io::quasi) = type;
  echo(" quasi-observation file: ", w2);
}

// The first keyword of a SINEX header file (AGENCY:, PROGRAM:, DESCRIP:,
// INPUT:, COMMENT:) that begins a line of the file `name`, among its first
// 100 lines; empty when there is none, the file is a SINEX file (its first
// line begins with %=SNX), is no regular file or cannot be read.
std::string header_keyword_in(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return {};  // a pipe is never opened to be read
  std::ifstream f(name);
  std::string line;
  for (int n = 1; n <= 100 && std::getline(f, line); ++n) {
    if (n == 1 && line.starts_with("%=SNX")) return {};
    const std::string w = klib::word(line, 1);
    for (const char* key : {"AGENCY:", "PROGRAM:", "DESCRIP:", "INPUT:", "COMMENT:"})
      if (line.starts_with(" ") && w.starts_with(key)) return key;
  }
  return {};
}

void read_sinex(Reader& d, const Keyword& k) {
  Iomod& io = d.run.iomod;
  io(io::sinex) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w1 = d.file_word(k.key, 1), w2 = d.file_word(k.key, 2);
  // A SINEX header file named alone (the SINEX file's name before it left
  // out) would be replaced by the output: it is not.
  if (const std::string key = header_keyword_in(w1); !key.empty())
    d.refuse(k.key, w1, "the file is a SINEX header file (it holds the keyword line '" + key +
                            "'), not a SINEX file: it is not replaced");
  d.run.names.sinex = w1;
  d.output(k.key, nullptr, w1);
  io(io::sinex) = 1;
  if (!w2.empty()) {
    d.run.names.sinex_header = w2;
    d.checked_input(w2);
    io(io::sinex) = 2;
  }
  echo(" output sinex file name: ", d.val);
}

void read_pmu_qob(Reader& d, const Keyword& k) {
  int& o = d.run.optnbank(opt::pmu_qob);
  o = 1;
  if (d.get(k.key) <= 0) return;
  d.number(k.key, d.val, o);
  klib::write_free(std::cout, {" pmu qob usage option: ", o});
}

void read_datum(Reader& d, const Keyword& k) {
  std::string& name = d.run.scode.datum;
  name = "WGS84 ";
  if (d.get(k.key) > 0) name = klib::pad(d.val, datum_width);
  echo(" ellipsoidal datum: ", name);
  d.run.gtable = klib::datum_named(name, "morvel: datum");
  d.run.clibrary.c[5] = d.run.gtable.e2();
}

void read_rtime(Reader& d, const Keyword& k) {
  double& epoch = d.run.scode(1);
  int& mode = d.run.iomod(io::comode);
  epoch = 0.0;
  mode = 0;
  if (d.get(k.key) > 0) {
    const std::string w = klib::word(d.val, 1);
    d.number(k.key, klib::word(d.val, 2), epoch);
    // The last match wins.
    if (w.find("sphe") != std::string::npos) mode = 1;
    if (w.find("geod") != std::string::npos) mode = 2;
    if (w.find("geoc") != std::string::npos) mode = 3;
    if (w.find("topo") != std::string::npos) mode = 4;
    if (mode == 0) d.warn_option(k.key, w, "sphe, geod, geoc and topo (held within the word)", "no coordinate mode");
  }
  klib::write_free(std::cout, {" rtime,comode:", epoch, mode});
}

// "otl_sigma", "otl_resi" and "otl_nodata": three thresholds each.
void read_outlier(Reader& d, const Keyword& k) {
  struct Test {
    std::string_view key, echo_text;
    int first, word;
    double absent;
  };
  static constexpr Test tests[] = {
      {"otl_sigma", " outlier checking by sigma:", 1, opt::otl_sigma, 1000.0},
      {"otl_resi", " outlier checking by residual:", 4, opt::otl_resi, 1000.0},
      {"otl_nodata", " outlier with no obs:", 7, opt::otl_nodata, 100.0},
  };
  for (const Test& t : tests) {
    if (t.key != k.key) continue;
    std::span<double> v(d.run.outlr.v.data() + t.first - 1, 3);
    std::fill(v.begin(), v.end(), t.absent);
    d.run.optnbank(t.word) = 0;
    if (d.get(k.key) <= 0) return;
    d.reals(k.key, v);
    d.run.optnbank(t.word) = 1;
    klib::write_free(std::cout, {t.echo_text, v[0], v[1], v[2]});
  }
}

// "pre_rotation"; then the lists that the start of the run reads.
void read_pre_rotation(Reader& d, const Keyword& k) {
  Run& run = d.run;
  run.optnbank(opt::pre_rotation) =
      d.get(k.key) > 0 && d.yes(k.key, klib::word(d.val, 1), "no rotation of the SINEX solutions") ? 1 : 0;

  // The site list and apriori file.
  run.glbp(gp::sites) = 0;
  // The report and the warning file are opened once the drive file is read:
  // the lines naming list lines are kept till then (Run::start_notes).
  std::ostringstream held;
  std::ostream* const notes[] = {&held};
  if (run.iomod(io::priori) >= 1 && run.iomod(io::lists) >= 1) {
    const SiteFrame frame{run.gtable, run.scode(1), run.iomod(io::comode)};
    getsit(run.files.site_list, run.names.site_list, run.files.net, run.names.net, frame, run.glbp, run.categ,
           run.banks, notes);
    klib::write_free(std::cout, {" get site list: ", run.glbp(gp::sites)});
  }
  run.files.site_list.close();
  run.files.net.close();
  // The abandoned-site list with the jump file's windows, then the renames.
  const ListedSites listed{run.banks.sites, run.glbp(gp::sites)};
  get_unuse_sit(run.iomod(io::abandon) > 0 ? &run.files.abandon : nullptr, run.names.abandon, run.names.jump, listed,
                run.categ, run.banks.abandoned, run.bad_sig, notes);
  run.files.abandon.close();
  if (run.categ(cat::abandoned) > 0)
    klib::write_free(std::cout, {" list", run.categ(cat::abandoned), " abandoned site events",
                                 " unused+coseismic(same day removal)"});
  run.categ(cat::renamed) = 0;
  get_renam_sit(run.iomod(io::rename) > 0 ? run.names.rename : std::string(), listed, run.categ, run.banks.renames,
                notes);
  if (run.categ(cat::renamed) > 0) klib::write_free(std::cout, {" list", run.categ(cat::renamed), " rename site "});
  std::istringstream lines(held.str());
  for (std::string l; std::getline(lines, l);) run.start_notes.push_back(l);
}

void read_sate_list(Reader& d, const Keyword& k) {
  Run& run = d.run;
  run.glbp(gp::sats) = 0;
  if (d.get(k.key) <= 0) {
    run.iomod(io::lists) = 0;
    return;
  }
  run.names.sate_list = d.slot(k.key, d.val);
  d.input(run.files.sate_list, d.val);
  run.iomod(io::lists) = 1;
  getsat(run.files.sate_list, d.val, 0.0, 1, run.glbp, run.banks.satellites, run.banks.params);
  run.files.sate_list.close();
  klib::write_free(std::cout, {" satellite list file name: ", d.val, run.glbp(gp::sats)});
}

// "soluti": the first word is searched for "global", "separa" and "backa"
// as they stand (lower case); a word holding none of them, as kord's
// "backward", runs the global mode, which a warning line says.
void read_soluti(Reader& d, const Keyword& k) {
  int& mode = d.run.iomod(io::soluti);
  mode = 0;
  if (d.get(k.key) > 0) {
    const std::string w = klib::word(d.val, 1);
    mode = 1;
    if (w.find("global") != std::string::npos) mode = 1;
    if (w.find("separa") != std::string::npos) mode = 2;
    if (w.find("backa") != std::string::npos) mode = 3;
    if (w.find("global") == std::string::npos && w.find("separa") == std::string::npos &&
        w.find("backa") == std::string::npos)
      d.warn_option(k.key, w, "global, separa and backa (held within the word, lower case)", "global");
  }
  klib::write_free(std::cout, {" solution combination mode:", mode});
}

// "resolu": a kind word (read, not used) and two reals.
void read_resolu(Reader& d, const Keyword& k) {
  Srms& srms = d.run.srms;
  srms.reso1 = 0.0;
  srms.reso2 = 0.0;
  if (d.get(k.key) <= 0) return;
  d.number(k.key, klib::word(d.val, 2), srms.reso1);
  d.number(k.key, klib::word(d.val, 3), srms.reso2);
}

void read_filtering(Reader& d, const Keyword& k) {
  Iomod& io = d.run.iomod;
  io(io::filtering) = 1;
  std::string w;
  if (d.get(k.key) > 0) {
    w = klib::word(d.val, 1);
    if (starts_with_any(w, "f", "F")) io(io::filtering) = 1;
    else if (starts_with_any(w, "b", "B")) io(io::filtering) = 2;
    else if (starts_with_any(w, "s", "S")) io(io::filtering) = 3;
    else if (starts_with_any(w, "q", "Q")) io(io::filtering) = 4;
    else d.warn_option(k.key, w, "f, b, s and q", "f (forward)");
  }
  // A soluti word holding backa runs one backward job whatever the word
  // here says: the line names the mode run.
  if (io(io::soluti) == 3 && io(io::filtering) != 2) w = "backward";
  if (io(io::soluti) == 3) io(io::filtering) = 2;
  echo(" filtering mode: ", w);
}

// "otide_load": the ocean tide loading file is read into the table the load
// corrections consult; then "otide_select".
void read_otide_load(Reader& d, const Keyword& k) {
  Correctn& cr = d.run.correctn;
  cr.otide = 0;
  cr.otide_select.fill(0);
  if (d.get(k.key) <= 0) return;
  std::ifstream tide;
  d.input(tide, d.val);
  cr.otide = 1;
  echo(" ocean tide load file name: ", d.val);
  klib::write_rec(std::cout, "(a24,a)", {"* ocean tide load file: ", d.val});
  klib::get_oload(tide, d.val, d.run.oloadtbl);
  if (d.get("otide_select") <= 0) return;
  const klib::ReadResult r = klib::read_rec(d.val, "(11i2)", {klib::In(std::span<int>(cr.otide_select))});
  if (!r.ok()) d.refuse("otide_select", r.field, r.reason);
}

// "atm_load": the list of atmospheric load files, read, never created.
void read_atm_load(Reader& d, const Keyword& k) {
  Correctn& cr = d.run.correctn;
  cr.atm = 0;
  cr.n_atm = 0;
  cr.atm_files.clear();
  if (d.get(k.key) <= 0) return;
  std::ifstream is;
  d.input(is, d.val);
  cr.atm = 1;
  echo(" atmospheric load file list: ", d.val);
  klib::write_rec(std::cout, "(a25,a)", {"* atmospheric load file: ", d.val});
  cr.atm_files.assign(max_load_files, {});
  klib::read_load_list(is, d.val, "correctn (atmospheric load files)", cr.atm_files, cr.n_atm, load_name_width);
  cr.atm_files.resize(static_cast<std::size_t>(cr.n_atm));
  for (const std::string& name : cr.atm_files) d.later_input(std::string(klib::trim_right(name)));
}

// The keywords in the order they are looked up (the order of the echo lines).
const Keyword keywords[] = {
    {"priori", read_priori,
     {&RunFiles::net, nullptr, io::priori, " apriori coordinate file name: ", &FileNames::net}},
    {"site_list", read_file,
     {&RunFiles::site_list, nullptr, io::lists, " site list file name: ", &FileNames::site_list}},
    {"in_list", read_file,
     {&RunFiles::qob_list, nullptr, 0, " input list file name: ", &FileNames::qob_list,
      " No input qob data list file!"}},
    {"est_par", read_file,
     {&RunFiles::param_list, nullptr, 0, " estimate parameter list file name: ", &FileNames::param_list,
      " No estimate parameter list file!"}},
    {"djump", read_djump},
    {"cmb_only", read_cmb_only},
    {"param_infl", read_file,
     {&RunFiles::infl, nullptr, io::infl, " parameter influence list file name: ", &FileNames::infl}},
    {"param_pert", read_file,
     {&RunFiles::pert, nullptr, io::pert, " parameter perturbation list file: ", &FileNames::pert_list}},
    {"abandon", read_file,
     {&RunFiles::abandon, nullptr, io::abandon, " abandoned site list file: ", &FileNames::abandon}},
    {"output", read_file, {nullptr, &RunFiles::output, io::output, " output file name: "}},
    {"mapping", read_output_mode, {}, &mapping_mode},
    // read at every job start
    {"offset", read_file,
     {nullptr, nullptr, io::offset, " offset correction file: ", &FileNames::offset, {}, {}, true}},
    {"strain_file", read_strain},
    {"deform", read_file, {nullptr, &RunFiles::deform, io::deform, " seismic deformation file name: "}},
    {"baseline", read_output_mode, {}, &baseline_mode},
    {"residual_file", read_output_mode, {}, &residual_mode},
    {"warning_file", read_file, {nullptr, &RunFiles::warning, io::warning, " warning file name: "}},
    {"sta_id", read_file,
     {&RunFiles::sta_id, nullptr, io::sta_id, " sta_id list file name: ", &FileNames::sta_id, {},
      " No sta_id list file. Do not perform sta id checking!"}},
    {"utpm", read_utpm, {&RunFiles::utpm, nullptr, io::utpm, " UTPM table file: "}},
    {"screen", read_screen},
    {"quasi", read_quasi},
    {"reweig", read_file, {&RunFiles::reweig, nullptr, io::reweig, " data reweighting file: "}},
    // opened by its reader
    {"rename_file", read_file, {nullptr, nullptr, io::rename, " rename list file name: ", &FileNames::rename}},
    {"internal", read_file,
     {&RunFiles::internal, nullptr, io::internal, " internal constraint file: ", &FileNames::internal}},
    {"sinex", read_sinex},
    // read by the quasi-observation readers
    {"antenna", read_file,
     {nullptr, nullptr, io::antenna, " antenna height correction file: ", &FileNames::antenna, {}, {}, true}},
    {"pmu_qob", read_pmu_qob},
    {"datum", read_datum},
    {"rtime", read_rtime},
    {"otl_sigma", read_outlier},
    {"otl_resi", read_outlier},
    {"otl_nodata", read_outlier},
    {"pre_rotation", read_pre_rotation},
    {"sate_list", read_sate_list},
    {"soluti", read_soluti},
    {"resolu", read_resolu},
    {"filtering", read_filtering},
    {"const_list", read_file,
     {&RunFiles::const_list, nullptr, io::const_list, " constraint list file: ", &FileNames::const_list}},
    {"otide_load", read_otide_load},
    {"atm_load", read_atm_load},
};

}  // namespace

void rd_driv(Run& run) {
  Reader d(run);
  run.addp.apr_att = -1;
  for (const Keyword& k : keywords) k.read(d, k);
  // Site names of the side files typed in another case than a listed site's.
  for (const std::string& w : side_file_twins(run.names, run.iomod,
                                              {run.banks.sites.name.data(),
                                               static_cast<std::size_t>(std::max(run.glbp(gp::sites), 0))})) {
    std::cout << w << '\n';
    run.start_notes.push_back(w);
  }
  // The files of the qob list are inputs too.
  if (run.files.qob_list.is_open())
    for (const std::string& name : qob_file_names(run.files.qob_list, run.names.qob_list)) d.later_input(name);
  d.open_outputs(run.files.set);
}

}  // namespace morvel
