#include "kord/input/readrv.hpp"

#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kord/input/words.hpp"
#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/loadlist.hpp"
#include "lib/matrix.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

constexpr std::size_t value_width = 120;  // keyword values are kept this wide
constexpr int default_djump_mask = 63;
constexpr int load_name_width = 64;  // characters of a load file name

// " suicide due to .. <value>", then a line with the reason.
[[noreturn]] void suicide(const std::string& value, const std::string& why) { klib::suicide(value, why, value_width); }

// Stops on a keyword value beyond value_width characters, naming the keyword
// and its line (the line getcmd has just read).
[[noreturn]] void refuse_long_value(const std::string& drive_name, const klib::DriveFile& drive,
                                    std::string_view key) {
  klib::input_error(drive_name, static_cast<long>(drive.position()), key,
                    "the value of the keyword is longer than 120 characters");
}

// A file that must exist and is only read; one that cannot be read (missing,
// a directory, a device) stops the run with the reason.
void open_input(std::ifstream& s, const std::string& name, const std::string& value) {
  const std::string fault = klib::open_input(s, name);
  if (fault.empty()) return;
  suicide(value, fault);
}

void open_input(NamedFile<std::ifstream>& f, const std::string& name, const std::string& value) {
  open_input(f.s, name, value);
  f.name = name;
}

// The outputs of the run, noted while the drive file is read (each checked
// against the inputs and the other outputs as it comes) and opened once every
// input is known, under temporary names that the end of the run puts in place.
class PendingOutputs {
 public:
  void add(NamedFile<std::ofstream>& f, std::string_view key, const std::string& name, const std::string& value) {
    outputs_.push_back({&f, std::string(key), name, value});
  }
  void open(klib::RunFileSet& set) const {
    for (const Output& o : outputs_) {
      if (const std::string why = set.open(o.file->s, klib::output_of(o.key), o.name); !why.empty())
        suicide(o.value, why);
      o.file->name = o.name;
    }
  }

 private:
  struct Output {
    NamedFile<std::ofstream>* file;
    std::string key, name, value;
  };
  std::vector<Output> outputs_;
};

// Names of the sub-files of an input list (the first word of each sub-file
// line), read leniently: the list is read for good by getsit and the
// pre-scan, which report its faults. The stream is rewound.
std::vector<std::string> listed_subfiles(std::istream& is, const std::string& name) {
  std::vector<std::string> names;
  klib::RecordReader rr(is, name);
  int n = 0, m = 0;
  std::string line;
  if (rr.read_free({klib::In(n)}).ok() && n >= 0 && n <= max_sites) {
    int i = 0;
    while (i < n && rr.getline(line)) ++i;
    if (i == n && rr.read_free({klib::In(m)}).ok() && m >= 0 && m <= max_subfiles) {
      for (int k = 0; k < m && rr.getline(line); ++k) names.push_back(klib::subfile_name(line));
    }
  }
  is.clear();
  is.seekg(0);
  return names;
}

void echo(std::string_view text, std::string_view value) {
  klib::write_free(std::cout, {text, value});
}

bool starts_with_any(std::string_view w, std::string_view a, std::string_view b) {
  return w.starts_with(a) || w.starts_with(b);
}

// A word of a keyword value read in free format; a word that is not a number
// stops the run with the keyword named.
template <class T>
bool read_value(std::string_view key, std::string_view word, T& v) {
  if (word.empty()) return false;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(word, {klib::In(v)}, &got);
  if (!r.ok() || got != 1)
    klib::stop(klib::format_free({"drive file keyword \"" + std::string(key) +
                                  "\": cannot read a number from: ", std::string(word)}));
  return true;
}

}  // namespace

void read_load_list(std::istream& is, const std::string& file_name, std::string_view table,
                    std::array<Text, max_load_files>& names, int& count) {
  klib::read_load_list(is, file_name, table, std::span<std::string>(names), count, load_name_width);
}

namespace {

// The drive file as the keyword readers see it: the run they set up, the
// value of the last keyword looked up and what one keyword tells a later one.
struct DriveReader {
  Run& run;
  std::string val;
  bool djump = false;  // "djump" given with y or Y
  klib::RunFileSet& files;  // every input and output of the run
  PendingOutputs outputs;   // the outputs to open once every input is known

  // Looks a keyword up (mode 1) and keeps its value in val; returns the
  // value's length, -1 when the keyword is absent. A value is kept in 120
  // characters: a longer one would be cut to another file name or setting,
  // and is refused.
  int get(std::string_view key) {
    int l = klib::getcmd(*run.files.drive, key, val, 1);
    if (l <= 0) {
      val.clear();
      return -1;
    }
    if (val.size() > value_width) refuse_long_value(run.files.drive_name, *run.files.drive, key);
    l = klib::nblen(val);
    val.resize(static_cast<std::size_t>(l));
    return l;
  }
  Iomod& io() { return run.iomod; }

  // An option word of the value just looked up that is none of the
  // keyword's words: the run goes on with what it is taken for, and a line
  // on standard output names the file, the line and the keyword.
  void warn(const std::string& line) const {
    if (!line.empty()) std::cout << line << '\n';
  }
  void warn_option(std::string_view key, std::string_view word, std::string_view words,
                   std::string_view taken) const {
    warn(klib::option_warning(*run.files.drive, key, word, words, taken));
  }
  // A y-or-n word; any other word is taken for n, and named.
  bool yes(std::string_view key, std::string_view word, std::string_view n_means) const {
    std::string line;
    const bool y = klib::yes_word(*run.files.drive, key, word, false, "n (" + std::string(n_means) + ")", line);
    warn(line);
    return y;
  }

  // Opens an input at once (it must exist and is only read) and notes it.
  void input(NamedFile<std::ifstream>& f, std::string_view key, const std::string& name) {
    open_input(f, name, val);
    files.input(input_of(key), name);
  }
  // Notes an output, created once every input is known.
  void output(NamedFile<std::ofstream>& f, std::string_view key, const std::string& name) {
    files.output(klib::output_of(key), name);
    outputs.add(f, key, name, val);
  }
  static std::string input_of(std::string_view key) { return klib::input_of(key); }
  // The value is a mode word alone: the file name before it is left out.
  [[noreturn]] void refuse_mode_word_alone(std::string_view key) const {
    klib::refuse_mode_word_alone(run.files.drive_name, run.files.drive->line_number(), key, word_of(val, 1));
  }
};

// A keyword whose value names one whole file: an input must exist and is
// only read, an output is created or overwritten (once every input is known);
// the keyword's run-mode word becomes 1 and the name is echoed.
struct FileKeyword {
  NamedFile<std::ifstream> RunFiles::*in = nullptr;   // the input file, or
  NamedFile<std::ofstream> RunFiles::*out = nullptr;  // the output file
  int word = 0;                                       // run-mode word
  std::string_view echo_text;
};

struct Keyword {
  std::string_view key;
  void (*read)(DriveReader& d, const Keyword& k);
  FileKeyword file{};  // for read_file
};

void read_file(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  RunFiles& f = d.run.files;
  if (k.file.in) d.input(f.*k.file.in, k.key, d.val);
  else d.output(f.*k.file.out, k.key, d.val);
  d.io()(k.file.word) = 1;
  echo(k.file.echo_text, d.val);
}

void read_djump(DriveReader& d, const Keyword& k) {
  int mask = default_djump_mask;
  if (d.get(k.key) > 0) {
    d.djump = d.yes(k.key, word_of(d.val, 1), "the djump option off");
    read_value(k.key, word_of(d.val, 2), mask);
  }
  klib::debit(10, mask, d.run.misc.bcos);
}

void read_mapping(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  if (klib::mode_word_alone(d.val, {"2", "v", "2v"})) d.refuse_mode_word_alone(k.key);
  const std::string w1 = word_of(d.val, 1), w2 = word_of(d.val, 2);
  d.output(d.run.files.mapping, k.key, w1);
  int m = 1;
  if (w2.starts_with("2v")) m = 4;
  else if (w2.starts_with("2")) m = 2;
  else if (w2.starts_with("v")) m = 3;
  else if (!w2.empty()) d.warn_option(k.key, w2, "2, v and 2v (lower case)", "none: velocity rows only");
  d.io()(io::mapping) = m;
  echo(" mapping file name: ", w1);
}

// "strain_file", then "strain_list" and "strain_robust" with it.
void read_strain(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  RunFiles& f = d.run.files;
  const std::string w1 = word_of(d.val, 1);
  d.output(f.strain_file, k.key, w1);
  echo(" strain rate file name: ", w1);
  if (d.get("strain_list") > 0) {
    const std::string l1 = word_of(d.val, 1);
    d.input(f.strain_list, "strain_list", l1);
    d.io()(io::strain) = 1;
    echo(" strain site list file: ", l1);
    if (d.get("strain_robust") > 0) {
      const std::string r1 = word_of(d.val, 1);
      if (d.yes("strain_robust", r1, "no robust refit")) d.io()(io::strain) = 2;
    }
    if (d.io()(io::strain) == 2) klib::write_free(std::cout, {"   using robust-fit method"});
  }
}

void read_gamma(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  const std::string w1 = word_of(d.val, 1);
  d.output(d.run.files.gamma, k.key, w1);
  d.io()(io::gamma) = 1;
  echo(" gamma rate file name: ", w1);
}

// The LAMBERT file must exist; only its name is kept.
void read_lambert(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  NamedFile<std::ifstream> lambert;
  d.input(lambert, k.key, d.val);
  lambert.s.close();
  d.run.misc.file_name[2] = d.val;
  d.io()(io::lambert) = 1;
  echo(" LAMBERT file: ", d.val);
}

void read_baseline(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  if (klib::mode_word_alone(d.val, {"v", "V", "b", "B"})) d.refuse_mode_word_alone(k.key);
  const std::string w1 = word_of(d.val, 1), w2 = word_of(d.val, 2);
  d.output(d.run.files.baseline, k.key, w1);
  int m = 1;
  if (starts_with_any(w2, "v", "V")) m = 2;
  else if (starts_with_any(w2, "b", "B")) m = 3;
  else if (!w2.empty()) d.warn_option(k.key, w2, "v and b", "none: baselines of positions");
  d.io()(io::baseline) = m;
  echo(" baseline vector file name: ", d.val);
}

// The leap-second table is required.
void read_leap(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) klib::stop(klib::format_free({" missing leap-second file, stop"}));
  d.input(d.run.files.leap, k.key, d.val);
  echo(" leap-second table file: ", d.val);
}

void read_screen(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  d.output(d.run.files.screen, k.key, d.val);
  d.io()(io::screen) = 1;
  d.run.misc.scrn = klib::pad(d.val, 64);
  echo(" screening file: ", d.val);
}

void read_quasi(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) <= 0) return;
  RunFiles& f = d.run.files;
  const std::string w1 = word_of(d.val, 1), w2 = word_of(d.val, 2), w3 = word_of(d.val, 3),
                    w4 = word_of(d.val, 4);
  open_input(f.quasi_in, w1, d.val);
  d.files.input(DriveReader::input_of(k.key) + " (first word)", w1);
  d.output(f.quasi_out, k.key, w2);
  int type = 34;
  if (starts_with_any(w3, "xv", "XV")) type = 35;
  else if (starts_with_any(w3, "vs", "VS")) type = 38;
  else if (starts_with_any(w3, "x", "X")) type = 33;
  else if (!w3.empty() && !klib::begins_with_one(w3, {"v", "V", "none"}))
    d.warn_option(k.key, w3, "x, xv, v, vs and none", "type 34 (velocities)");
  d.io()(io::quasi) = type;
  if (starts_with_any(w4, "s", "S")) d.run.misc.sinex = 1;
  else if (!w4.empty()) d.warn_option(k.key, w4, "s", "none: a quasi-observation file, not SINEX");
  echo(" quasi-observation file: ", w2);
}

void read_frame(DriveReader& d, const Keyword& k) {
  d.get(k.key);
  d.run.scode.frame = klib::pad(d.val, 6);
  echo(" reference frame: ", d.run.scode.frame);
}

void read_rtime(DriveReader& d, const Keyword& k) {
  Run& run = d.run;
  if (d.get(k.key) > 0) {
    read_value(k.key, word_of(d.val, 1), run.scode.rtime);
    const std::string w = word_of(d.val, 2);
    int mode = 0;
    if (w.find("sphe") != std::string::npos) mode = 1;
    if (w.find("geod") != std::string::npos) mode = 2;
    if (w.find("geoc") != std::string::npos) mode = 3;
    if (w.find("topo") != std::string::npos) mode = 4;
    if (mode == 0 && !w.empty())
      d.warn_option(k.key, w, "sphe, geod, geoc and topo (held within the word)", "no coordinate mode");
    run.coord.comode = mode;
  }
  klib::write_free(std::cout, {" rtime,comode:", run.scode.rtime, run.coord.comode});
}

void read_soluti(DriveReader& d, const Keyword& k) {
  if (d.get(k.key) > 0) {
    const std::string w = word_of(d.val, 1);
    int mode = 1;
    if (w.find("global") != std::string::npos) mode = 1;
    if (w.find("separa") != std::string::npos) mode = 2;
    if (w.find("backa") != std::string::npos) mode = 3;
    if (w.find("global") == std::string::npos && w.find("separa") == std::string::npos &&
        w.find("backa") == std::string::npos)
      d.warn_option(k.key, w, "global, separa and backa (held within the word, lower case)", "global");
    d.io()(io::soluti) = mode;
  }
  klib::write_free(std::cout, {" solution combination mode:", d.io()(io::soluti)});
}

void read_resolu(DriveReader& d, const Keyword& k) {
  Iomod& io = d.io();
  Srms& srms = d.run.srms;
  io(io::resolu) = 0;
  srms.dim_constr = 0.0;
  srms.dim_pert = 0.0;
  if (d.get(k.key) <= 0) return;
  const std::string w = word_of(d.val, 1);
  read_value(k.key, word_of(d.val, 2), srms.dim_constr);
  read_value(k.key, word_of(d.val, 3), srms.dim_pert);
  switch (w[0]) {
    case 'r': case 'R': io(io::resolu) = 1; break;
    case 'p': case 'P': io(io::resolu) = 2; break;
    case 'a': case 'A': io(io::resolu) = 3; break;
    case 's': case 'S': io(io::resolu) = smoother_mode; break;  // the backward smoother
    case 'n': case 'N': io(io::resolu) = 0; break;
    default:
      io(io::resolu) = 0;
      d.warn_option(k.key, w, "n, r, p, a and s", "n (no resolution)");
      break;
  }
}

void read_filtering(DriveReader& d, const Keyword& k) {
  Iomod& io = d.io();
  io(io::filtering) = 1;
  std::string filter_word;
  if (d.get(k.key) > 0) {
    filter_word = word_of(d.val, 1);
    switch (filter_word[0]) {
      case 'f': case 'F': io(io::filtering) = 1; break;
      case 'b': case 'B': io(io::filtering) = 2; break;
      case 's': case 'S': io(io::filtering) = 3; break;
      case 'q': case 'Q': io(io::filtering) = 4; break;
      default: d.warn_option(k.key, filter_word, "f, b, s and q", "f (forward)"); break;
    }
  }
  if (io(io::soluti) == 3) io(io::filtering) = 2;
  echo(" filtering mode: ", filter_word);
}

void read_net_adj(DriveReader& d, const Keyword& k) {
  Run& run = d.run;
  run.iomod(io::net_adj) = 0;
  run.inter_c.frame_mode = 1;
  run.inter_c.n_net7 = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w = word_of(d.val, 1);
  run.addp.flag.fill(0);
  for (char c : w) {
    const std::size_t f = net_letters.find(c);
    if (f != std::string_view::npos) run.addp.flag[f] = 1;
  }
  if (w.find_first_not_of(net_letters) != std::string::npos)
    d.warn_option(k.key, w, "the letters x y z u v w s X Y Z U V W S", "the letters of it among them");
  if (klib::count_arg(d.val) > 1)
    d.warn_option(k.key, word_of(d.val, 2), "the letters x y z u v w s X Y Z U V W S in one word",
                  "nothing: only the first word is read");
  int count = 0, first7 = 0;
  for (int f = 1; f <= n_net_flags; ++f) {
    if (klib::at1(run.addp.flag, f) == 0) continue;
    ++count;
    if (f <= 7) ++first7;
    else run.inter_c.frame_mode = 3;
  }
  run.iomod(io::net_adj) = count;
  run.inter_c.n_net7 = first7;
  klib::write_free(std::cout, {" network adjust parameter: ", w, run.inter_c.frame_mode});
}

void read_phase_center(DriveReader& d, const Keyword& k) {
  Iomod& io = d.io();
  io(io::phase_center) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w1 = word_of(d.val, 1), w2 = word_of(d.val, 2);
  d.input(d.run.files.phase_center, k.key, w1);
  io(io::phase_center) = w2.starts_with("c") ? 3 : 1;
  if (!w2.empty() && !w2.starts_with("c"))
    d.warn_option(k.key, w2, "c (lower case)", "none: the terms estimated, not constraints");
  klib::write_free(std::cout, {" phase center correction : enabled", io(io::phase_center)});
}

void read_seasonal(DriveReader& d, const Keyword& k) {
  Iomod& io = d.io();
  io(io::seasonal) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w1 = word_of(d.val, 1), w2 = word_of(d.val, 2);
  d.input(d.run.files.seasonal, k.key, w1);
  io(io::seasonal) = w2.starts_with("c") ? 2 : 1;
  if (!w2.empty() && !w2.starts_with("c"))
    d.warn_option(k.key, w2, "c (lower case)", "none: the terms estimated, not constraints");
  echo(" seasonal term file: ", w1);
}

void read_pole_tide(DriveReader& d, const Keyword& k) {
  Iomod& io = d.io();
  io(io::pole_tide) = 0;
  if (d.get(k.key) <= 0) return;
  const std::string w = word_of(d.val, 1);
  if (d.yes(k.key, w, "no pole-tide correction")) io(io::pole_tide) = 1;
  echo(" pole tide correction mode: ", w);
}

// The ocean tide loading table is read here and closed.
void read_otide_load(DriveReader& d, const Keyword& k) {
  Correctn& cr = d.run.correctn;
  cr.otide = 0;
  if (d.get(k.key) <= 0) return;
  std::ifstream tide;
  open_input(tide, d.val, d.val);
  d.files.input(DriveReader::input_of(k.key), d.val);
  cr.otide = 1;
  echo(" ocean tide load file name: ", d.val);
  klib::write_rec(std::cout, "(a24,a)", {"* ocean tide load file: ", d.val});
  klib::get_oload(tide, d.val, d.run.oloadtbl);
}

void read_otide_select(DriveReader& d, const Keyword& k) {
  Correctn& cr = d.run.correctn;
  cr.otide_select.fill(0);
  if (d.get(k.key) <= 0) return;
  const klib::ReadResult r = klib::read_rec(d.val, "(11i2)", {klib::In(std::span<int>(cr.otide_select))});
  if (!r.ok()) klib::stop(klib::format_free({"drive file keyword \"otide_select\": cannot read: ", d.val}));
}

// The four load lists: read, never created.
void read_load_lists(DriveReader& d, const Keyword&) {
  Correctn& cr = d.run.correctn;
  struct LoadList {
    const char* key;
    const char* echo_text;
    const char* line_text;
    const char* table;
    std::array<Text, max_load_files>* names;
    int* count;
    int* flag;
  };
  const LoadList lists[] = {
      {"atm_load", " atmospheric load file list: ", "* atmospheric load file: ",
       "correctn (atmospheric load files)", &cr.atm_files, &cr.n_atm, &cr.atm},
      {"ont_load", " non-tidal ocean load file list: ", "* non-tidal ocean load file: ",
       "correctn (non-tidal ocean load files)", &cr.ont_files, &cr.n_ont, nullptr},
      {"snw_load", " snow load file list: ", "* snow load file: ",
       "correctn (snow load files)", &cr.snw_files, &cr.n_snw, nullptr},
      {"gwr_load", " soil mointure load file list: ", "* soil mointure load file: ",
       "correctn (soil moisture load files)", &cr.gwr_files, &cr.n_gwr, nullptr},
  };
  for (const LoadList& l : lists) {
    if (l.flag) *l.flag = 0;
    *l.count = 0;
    if (d.get(l.key) <= 0) continue;
    std::ifstream is;
    open_input(is, d.val, d.val);
    d.files.input(DriveReader::input_of(l.key), d.val);
    if (l.flag) *l.flag = 1;
    echo(l.echo_text, d.val);
    klib::write_rec(std::cout, "(a25,a)", {l.line_text, d.val});
    read_load_list(is, d.val, l.table, *l.names, *l.count);
    for (int k = 1; k <= *l.count; ++k)
      d.files.input("a load file of keyword \"" + std::string(l.key) + "\"",
                    std::string(klib::trim_right(klib::at1(*l.names, k))));
  }
}

// The keywords of the input/output section, in the order they are looked up
// (the order of the echo lines).
const Keyword keywords[] = {
    {"priori", read_file, {&RunFiles::net, nullptr, io::priori, " coordinate file name: "}},
    {"in_list", read_file, {&RunFiles::in_list, nullptr, io::in_list, " input list file name: "}},
    {"co_seis", read_file, {&RunFiles::co_seis, nullptr, io::co_seis, " co-seismic list file name: "}},
    {"djump", read_djump},
    {"post_seis", read_file, {&RunFiles::post_seis, nullptr, io::post_seis, " post-seismic adjustment file name: "}},
    {"abandon", read_file, {&RunFiles::abandon, nullptr, io::abandon, " abandoned site list file: "}},
    {"output", read_file, {nullptr, &RunFiles::output, io::output, " output file name: "}},
    {"mapping", read_mapping},
    // only read, never truncated
    {"offset", read_file, {&RunFiles::offset, nullptr, io::offset, " offset correction file: "}},
    {"strain_file", read_strain},
    {"gamma_file", read_gamma},
    {"GMT file", read_file, {nullptr, &RunFiles::gmt, io::gmt, " GMT file: "}},
    {"LAMBERT file", read_lambert},
    {"deform", read_file, {nullptr, &RunFiles::deform, io::deform, " seismic deformation file name: "}},
    {"baseline", read_baseline},
    {"modif", read_file, {nullptr, &RunFiles::modif, io::modif, " modified network file: "}},
    {"utpm", read_file, {&RunFiles::utpm, nullptr, io::utpm, " UTPM table file: "}},
    {"leap", read_leap},
    {"screen", read_screen},
    {"quasi", read_quasi},
    {"reweig", read_file, {&RunFiles::reweig, nullptr, io::reweig, " data reweighting file: "}},
    {"internal", read_file, {&RunFiles::internal, nullptr, io::internal, " internal constraint file: "}},
    {"frame", read_frame},
    {"rtime", read_rtime},
    {"soluti", read_soluti},
    {"resolu", read_resolu},
    {"filtering", read_filtering},
    {"net_adj", read_net_adj},
    {"phase_center", read_phase_center},
    {"seasonal", read_seasonal},
    {"pole_tide", read_pole_tide},
    {"otide_load", read_otide_load},
    {"otide_select", read_otide_select},
    {"atm_load", read_load_lists},  // and "ont_load", "snw_load", "gwr_load"
};

}  // namespace

void readrv(Run& run) {
  DriveReader d{run, {}, false, run.files.set, {}};
  RunFiles& f = run.files;
  if (!f.drive_name.empty()) d.files.input("the drive file", f.drive_name);
  for (const Keyword& k : keywords) k.read(d, k);
  // The sub-files of the input list are inputs too; then the outputs are
  // checked against every input and opened.
  if (f.in_list.is_open()) {
    for (const std::string& sub : listed_subfiles(f.in_list.s, f.in_list.name))
      d.files.input("a sub-file of the input list of keyword \"in_list\"", sub);
  }
  d.outputs.open(d.files);

  Iomod& io = run.iomod;
  if (io(io::soluti) == 2 && d.djump) {
    if (io(io::co_seis) > 0) io(io::co_seis) = 2;
    if (io(io::phase_center) == 1) io(io::phase_center) = 2;
    klib::write_free(std::cout, {" djump option: enabled"});
  }
}

}  // namespace kord
