#include "kord/input/readrv.hpp"

#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kord/input/words.hpp"
#include "lib/drive.hpp"
#include "lib/files.hpp"
#include "lib/loadlist.hpp"
#include "lib/matrix.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

constexpr std::size_t value_width = 120;  // keyword values are kept this wide
constexpr int default_djump_mask = 63;
constexpr int load_name_width = 64;  // characters of a load file name
constexpr std::string_view net_letters = "xyzuvwsXYZUVWS";

[[noreturn]] void suicide(const std::string& value) {
  klib::stop(klib::format_free({"suicide due to .. ", klib::pad(value, value_width)}));
}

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
  klib::write_free(std::cout, {"cannot read " + name + ": " + fault});
  suicide(value);
}

void open_input(NamedFile<std::ifstream>& f, const std::string& name, const std::string& value) {
  open_input(f.s, name, value);
  f.name = name;
}

// The files of the run, collected while the drive file is read. Inputs are
// opened at once; outputs wait until every input is known, so that an output
// that would overwrite an input is refused before anything is created or
// truncated.
class RunFileSet {
 public:
  // `what` names the input in a message: keyword "priori", the drive file ...
  void input(std::string what, const std::string& name) { inputs_.push_back({std::move(what), name}); }
  void output(NamedFile<std::ofstream>& f, std::string_view key, const std::string& name,
              const std::string& value) {
    outputs_.push_back({&f, std::string(key), name, value});
  }

  // Stops when an output resolves to the same file as an input (device and
  // inode); otherwise creates or overwrites every output.
  void check_and_open_outputs() const {
    for (const Output& o : outputs_) refuse_overwrite(o);
    for (const Output& o : outputs_) {
      o.file->s.open(o.name, std::ios::out | std::ios::trunc);
      if (!o.file->s.is_open()) suicide(o.value);
      o.file->name = o.name;
    }
  }

 private:
  struct Input {
    std::string what, name;
  };
  struct Output {
    NamedFile<std::ofstream>* file;
    std::string key, name, value;
  };

  void refuse_overwrite(const Output& o) const {
    for (const Input& in : inputs_) {
      if (!klib::same_file(o.name, in.name)) continue;
      klib::stop(" the output of keyword \"" + o.key + "\" (" + o.name + ") is the same file as " + in.what +
                 " (" + in.name + "): refused, nothing was written");
    }
  }

  std::vector<Input> inputs_;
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

void readrv(Run& run) {
  klib::DriveFile& drive = *run.files.drive;
  RunFiles& f = run.files;
  Iomod& io = run.iomod;
  RunFileSet files;
  if (!f.drive_name.empty()) files.input("the drive file", f.drive_name);
  auto input_of = [](std::string_view key) { return "the input of keyword \"" + std::string(key) + "\""; };
  std::string val;
  // Looks a keyword up (mode 1) and returns the length of its value; -1 when
  // absent. A value is kept in 120 characters: a longer one would be cut to
  // another file name or setting, and is refused.
  auto get = [&](std::string_view key) -> int {
    int l = klib::getcmd(drive, key, val, 1);
    if (l <= 0) {
      val.clear();
      return -1;
    }
    if (val.size() > value_width) refuse_long_value(f.drive_name, drive, key);
    l = klib::nblen(val);
    val.resize(static_cast<std::size_t>(l));
    return l;
  };

  // Keywords whose value names one whole file: an input must exist and is
  // only read, an output is created or overwritten; the keyword's run-mode
  // word becomes 1 and the name is echoed. They are looked up in this order,
  // and the keywords of a shape of their own are looked up between them.
  struct FileKeyword {
    std::string_view key;
    NamedFile<std::ifstream>* in;   // the input file, or
    NamedFile<std::ofstream>* out;  // the output file
    int word;                       // run-mode word
    std::string_view echo_text;
  };
  const FileKeyword file_keywords[] = {
      {"priori", &f.net, nullptr, io::priori, " coordinate file name: "},
      {"in_list", &f.in_list, nullptr, io::in_list, " input list file name: "},
      {"co_seis", &f.co_seis, nullptr, io::co_seis, " co-seismic list file name: "},
      // djump
      {"post_seis", &f.post_seis, nullptr, io::post_seis, " post-seismic adjustment file name: "},
      {"abandon", &f.abandon, nullptr, io::abandon, " abandoned site list file: "},
      {"output", nullptr, &f.output, io::output, " output file name: "},
      // mapping
      {"offset", &f.offset, nullptr, io::offset, " offset correction file: "},  // only read, never truncated
      // strain_file, gamma_file
      {"GMT file", nullptr, &f.gmt, io::gmt, " GMT file: "},
      // LAMBERT file
      {"deform", nullptr, &f.deform, io::deform, " seismic deformation file name: "},
      // baseline
      {"modif", nullptr, &f.modif, io::modif, " modified network file: "},
      {"utpm", &f.utpm, nullptr, io::utpm, " UTPM table file: "},
      // leap, screen, quasi
      {"reweig", &f.reweig, nullptr, io::reweig, " data reweighting file: "},
      {"internal", &f.internal, nullptr, io::internal, " internal constraint file: "},
  };
  std::size_t next_file_keyword = 0;
  // Looks up the file keywords from the next one up to and including `last`.
  auto file_keywords_through = [&](std::string_view last) {
    while (next_file_keyword < std::size(file_keywords)) {
      const FileKeyword& k = file_keywords[next_file_keyword++];
      if (get(k.key) > 0) {
        if (k.in) {
          open_input(*k.in, val, val);
          files.input(input_of(k.key), val);
        } else {
          files.output(*k.out, k.key, val, val);
        }
        io(k.word) = 1;
        echo(k.echo_text, val);
      }
      if (k.key == last) return;
    }
  };

  file_keywords_through("co_seis");
  bool djump = false;
  int mask = default_djump_mask;
  if (get("djump") > 0) {
    djump = val[0] == 'y' || val[0] == 'Y';
    read_value("djump", word_of(val, 2), mask);
  }
  klib::debit(10, mask, run.misc.bcos);
  file_keywords_through("output");
  if (get("mapping") > 0) {
    const std::string w1 = word_of(val, 1), w2 = word_of(val, 2);
    files.output(f.mapping, "mapping", w1, val);
    int m = 1;
    if (w2.starts_with("2v")) m = 4;
    else if (w2.starts_with("2")) m = 2;
    else if (w2.starts_with("v")) m = 3;
    io(io::mapping) = m;
    echo(" mapping file name: ", w1);
  }
  file_keywords_through("offset");
  if (get("strain_file") > 0) {
    const std::string w1 = word_of(val, 1);
    files.output(f.strain_file, "strain_file", w1, val);
    echo(" strain rate file name: ", w1);
    if (get("strain_list") > 0) {
      const std::string l1 = word_of(val, 1);
      open_input(f.strain_list, l1, val);
      files.input(input_of("strain_list"), l1);
      io(io::strain) = 1;
      echo(" strain site list file: ", l1);
      if (get("strain_robust") > 0) {
        const std::string r1 = word_of(val, 1);
        if (starts_with_any(r1, "y", "Y")) io(io::strain) = 2;
      }
      if (io(io::strain) == 2) klib::write_free(std::cout, {"   using robust-fit method"});
    }
  }
  if (get("gamma_file") > 0) {
    const std::string w1 = word_of(val, 1);
    files.output(f.gamma, "gamma_file", w1, val);
    io(io::gamma) = 1;
    echo(" gamma rate file name: ", w1);
  }
  file_keywords_through("GMT file");
  if (get("LAMBERT file") > 0) {
    NamedFile<std::ifstream> lambert;
    open_input(lambert, val, val);
    lambert.s.close();
    files.input(input_of("LAMBERT file"), val);
    run.misc.file_name[2] = val;
    io(io::lambert) = 1;
    echo(" LAMBERT file: ", val);
  }
  file_keywords_through("deform");
  if (get("baseline") > 0) {
    const std::string w1 = word_of(val, 1), w2 = word_of(val, 2);
    files.output(f.baseline, "baseline", w1, val);
    int m = 1;
    if (starts_with_any(w2, "v", "V")) m = 2;
    else if (starts_with_any(w2, "b", "B")) m = 3;
    io(io::baseline) = m;
    echo(" baseline vector file name: ", val);
  }
  file_keywords_through("utpm");
  if (get("leap") > 0) {
    open_input(f.leap, val, val);
    files.input(input_of("leap"), val);
    echo(" leap-second table file: ", val);
  } else {
    klib::stop(klib::format_free({" missing leap-second file, stop"}));
  }
  if (get("screen") > 0) {
    files.output(f.screen, "screen", val, val);
    io(io::screen) = 1;
    run.misc.scrn = klib::pad(val, 64);
    echo(" screening file: ", val);
  }
  if (get("quasi") > 0) {
    const std::string w1 = word_of(val, 1), w2 = word_of(val, 2), w3 = word_of(val, 3),
                      w4 = word_of(val, 4);
    open_input(f.quasi_in, w1, val);
    files.input(input_of("quasi") + " (first word)", w1);
    files.output(f.quasi_out, "quasi", w2, val);
    int type = 34;
    if (starts_with_any(w3, "xv", "XV")) type = 35;
    else if (starts_with_any(w3, "vs", "VS")) type = 38;
    else if (starts_with_any(w3, "x", "X")) type = 33;
    io(io::quasi) = type;
    if (starts_with_any(w4, "s", "S")) run.misc.sinex = 1;
    echo(" quasi-observation file: ", w2);
  }
  file_keywords_through("internal");

  get("frame");
  run.scode.frame = klib::pad(val, 6);
  echo(" reference frame: ", run.scode.frame);

  if (get("rtime") > 0) {
    read_value("rtime", word_of(val, 1), run.scode.rtime);
    const std::string w = word_of(val, 2);
    int mode = 0;
    if (w.find("sphe") != std::string::npos) mode = 1;
    if (w.find("geod") != std::string::npos) mode = 2;
    if (w.find("geoc") != std::string::npos) mode = 3;
    if (w.find("topo") != std::string::npos) mode = 4;
    run.coord.comode = mode;
  }
  klib::write_free(std::cout, {" rtime,comode:", run.scode.rtime, run.coord.comode});

  if (get("soluti") > 0) {
    const std::string w = word_of(val, 1);
    int mode = 1;
    if (w.find("global") != std::string::npos) mode = 1;
    if (w.find("separa") != std::string::npos) mode = 2;
    if (w.find("backa") != std::string::npos) mode = 3;
    io(io::soluti) = mode;
  }
  klib::write_free(std::cout, {" solution combination mode:", io(io::soluti)});

  io(io::resolu) = 0;
  run.srms.dim_constr = 0.0;
  run.srms.dim_pert = 0.0;
  if (get("resolu") > 0) {
    const std::string w = word_of(val, 1);
    read_value("resolu", word_of(val, 2), run.srms.dim_constr);
    read_value("resolu", word_of(val, 3), run.srms.dim_pert);
    switch (w[0]) {
      case 'r': case 'R': io(io::resolu) = 1; break;
      case 'p': case 'P': io(io::resolu) = 2; break;
      case 'a': case 'A': io(io::resolu) = 3; break;
      default: io(io::resolu) = 0; break;
    }
  }

  io(io::filtering) = 1;
  std::string filter_word;
  if (get("filtering") > 0) {
    filter_word = word_of(val, 1);
    switch (filter_word[0]) {
      case 'f': case 'F': io(io::filtering) = 1; break;
      case 'b': case 'B': io(io::filtering) = 2; break;
      case 's': case 'S': io(io::filtering) = 3; break;
      case 'q': case 'Q': io(io::filtering) = 4; break;
      default: break;
    }
  }
  if (io(io::soluti) == 3) io(io::filtering) = 2;
  echo(" filtering mode: ", filter_word);

  io(io::net_adj) = 0;
  run.inter_c.frame_mode = 1;
  run.inter_c.n_net7 = 0;
  if (get("net_adj") > 0) {
    const std::string w = word_of(val, 1);
    run.addp.flag.fill(0);
    for (char c : w) {
      const std::size_t k = net_letters.find(c);
      if (k != std::string_view::npos) run.addp.flag[k] = 1;
    }
    int count = 0, first7 = 0;
    for (int k = 0; k < n_net_flags; ++k) {
      if (run.addp.flag[static_cast<std::size_t>(k)] == 0) continue;
      ++count;
      if (k < 7) ++first7;
      else run.inter_c.frame_mode = 3;
    }
    io(io::net_adj) = count;
    run.inter_c.n_net7 = first7;
    klib::write_free(std::cout, {" network adjust parameter: ", w, run.inter_c.frame_mode});
  }

  io(io::phase_center) = 0;
  if (get("phase_center") > 0) {
    const std::string w1 = word_of(val, 1), w2 = word_of(val, 2);
    open_input(f.phase_center, w1, val);
    files.input(input_of("phase_center"), w1);
    io(io::phase_center) = w2.starts_with("c") ? 3 : 1;
    klib::write_free(std::cout, {" phase center correction : enabled", io(io::phase_center)});
  }

  io(io::seasonal) = 0;
  if (get("seasonal") > 0) {
    const std::string w1 = word_of(val, 1), w2 = word_of(val, 2);
    open_input(f.seasonal, w1, val);
    files.input(input_of("seasonal"), w1);
    io(io::seasonal) = w2.starts_with("c") ? 2 : 1;
    echo(" seasonal term file: ", w1);
  }

  io(io::pole_tide) = 0;
  if (get("pole_tide") > 0) {
    const std::string w = word_of(val, 1);
    if (starts_with_any(w, "y", "Y")) io(io::pole_tide) = 1;
    echo(" pole tide correction mode: ", w);
  }

  Correctn& cr = run.correctn;
  cr.otide = 0;
  if (get("otide_load") > 0) {
    std::ifstream tide;
    open_input(tide, val, val);
    files.input(input_of("otide_load"), val);
    cr.otide = 1;
    echo(" ocean tide load file name: ", val);
    klib::write_rec(std::cout, "(a24,a)", {"* ocean tide load file: ", val});
    klib::get_oload(tide, val, run.oloadtbl);
  }

  cr.otide_select.fill(0);
  if (get("otide_select") > 0) {
    const klib::ReadResult r =
        klib::read_rec(val, "(11i2)", {klib::In(std::span<int>(cr.otide_select))});
    if (!r.ok())
      klib::stop(klib::format_free({"drive file keyword \"otide_select\": cannot read: ", val}));
  }

  // The four load lists: read, never created.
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
    if (get(l.key) <= 0) continue;
    std::ifstream is;
    open_input(is, val, val);
    files.input(input_of(l.key), val);
    if (l.flag) *l.flag = 1;
    echo(l.echo_text, val);
    klib::write_rec(std::cout, "(a25,a)", {l.line_text, val});
    read_load_list(is, val, l.table, *l.names, *l.count);
    for (int k = 0; k < *l.count; ++k)
      files.input("a load file of keyword \"" + std::string(l.key) + "\"",
                  std::string(klib::trim_right((*l.names)[static_cast<std::size_t>(k)])));
  }
  if (f.in_list.is_open()) {
    for (const std::string& sub : listed_subfiles(f.in_list.s, f.in_list.name))
      files.input("a sub-file of the input list of keyword \"in_list\"", sub);
  }
  files.check_and_open_outputs();

  if (io(io::soluti) == 2 && djump) {
    if (io(io::co_seis) > 0) io(io::co_seis) = 2;
    if (io(io::phase_center) == 1) io(io::phase_center) = 2;
    klib::write_free(std::cout, {" djump option: enabled"});
  }
}

}  // namespace kord
