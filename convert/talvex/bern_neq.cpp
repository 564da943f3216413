#include "convert/talvex/bern_neq.hpp"

#include <array>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "convert/talvex/conv_common.hpp"
#include "convert/talvex/decon.hpp"
#include "lib/chk_nam.hpp"
#include "lib/cholesky.hpp"
#include "lib/files.hpp"
#include "lib/glf.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

// Text form: lines as in the reader below. Binary form: sequential
// unformatted records, each framed by its length (4-byte integer, the file's
// byte order) before and after; integers 4 bytes, reals 8 bytes, texts of
// 80 characters unless stated. Records in order:
//   text; format version; text; both titles (2 x 132); text;
//   frequency count m; 2m records of three integers; two of two integers;
//   text; RMS, apriori sigma, observation and parameter counts;
//   text; count n and n one-integer records; text; file count f and f
//   records of two integers;
//   text; 96 characters; text; 72 characters;
//   text ("**STATION INFORMATION AND WEIGHTS": station count and flag,
//   otherwise station count);
//   per station: number, name (16), station number, X, Y, Z, a real, 24
//   characters;
//   text; count n and n records of 40 characters;
//   the orbit, pole-file, antenna, troposphere and albedo sections (passed
//   over, walked by their counts);
//   96 characters; text ("**POLE APRIORI VALUES": short pole records);
//   count n and n groups of pole records ending at a leading real of -1;
//   text; pole count k (and one integer, long records); k pairs of records;
//   one record; two integers;
//   text; campaign count c and c records of two epochs;
//   text; parameter count; per parameter its descriptor (type, integer,
//   station number, component, integer), then for a coordinate parameter
//   (type 1 or 7) its right-hand side and one record N(p, q) per q <= p, for
//   any other p + 1 records.

namespace talvex {

namespace {

// Faults of a normal-equation file follow one rule. The message names the
// file and the place: " error reading <file> at line <n>: <reason>" for a
// line of the text form (klib::input_error, with the field read),
// " error reading <file> at record <n>: <reason>" for a record of the binary
// form, and " error reading <file>: <reason>" for the file as a whole (counts
// or numbering that do not agree). A file that cannot be opened or ends
// before a section it needs (NeqUnread) is reported so and the run goes on
// with an empty output; every other fault stops the run. The texts the
// converter shares with its users (" Ill-condition normal matrix. ...", the
// GSI name-list texts) stand as they are.
std::string fault_text(const std::string& file, const std::string& reason) {
  return " error reading " + file + ": " + reason;
}
std::string record_fault_text(const std::string& file, long record, const std::string& reason) {
  return " error reading " + file + " at record " + std::to_string(record) + ": " + reason;
}
[[noreturn]] void file_fault(const std::string& file, const std::string& reason) {
  klib::stop(fault_text(file, reason));
}

// The file cannot be converted, and the run goes on with an empty output.
struct NeqUnread : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NeqStation {
  std::string name;  // output name
  std::string raw;   // 16-character name of the file
  double x = 0.0, y = 0.0, z = 0.0;
  bool set = false;
};

// What the readers take from a normal-equation file.
struct NeqData {
  std::vector<NeqStation> st;       // by station number
  int listed = 0;                   // stations the file lists
  std::vector<int> with_params;     // station numbers, in parameter order
  std::vector<int> cstation, ccomp; // per coordinate parameter
  std::vector<double> b;            // right-hand side of the coordinate parameters
  std::vector<double> n;            // their packed normal matrix
  double epoch2 = 0.0;              // second epoch of the last campaign line
};

struct Names {
  bool gsi = false;
  const GsiNames* list = nullptr;
  bool forced = false;
  std::string suffix;
};

const std::string station_weights = "**STATION INFORMATION AND WEIGHTS";

bool coordinate_type(int t) { return t == 1 || t == 7; }

// `place` names where the station stands in the file ("line 28", "record
// 40, byte 5").
void store_station(NeqData& d, const Names& nm, const std::string& file, const std::string& place, int number,
                   const std::string& raw, double x, double y, double z) {
  if (number < 1 || number > max_neq_station_number)
    file_fault(file, "station number " + std::to_string(number) + " is outside the station table (1 to " +
                         std::to_string(max_neq_station_number) + ")");
  NeqStation& s = klib::at1(d.st, number);
  s.raw = klib::pad(raw, 16);
  if (nm.gsi) {
    const auto& list = nm.list->e;
    const int i = match_site(static_cast<int>(list.size()), klib::nblen(s.raw), list, s.raw);
    if (i == 0) {
      // Lines of the name file that name the station without an
      // identifier are named: an identifier lost there leaves it unfound.
      for (const auto& [name, line] : nm.list->passed)
        if (name == s.raw)
          std::cout << klib::input_error_text(nm.list->file, line, klib::trim_right(name),
                                              "the station of " + file + " " + place +
                                                  " is named here without an identifier, and no line gives it one")
                    << '\n';
      klib::stop("Site " + s.raw + " can not be found.  Check it!");
    }
    s.name = klib::at1(list, i).id + "_GPS";
  } else {
    s.name = neq_site_name(s.raw, nm.forced, nm.suffix);
  }
  s.x = x;
  s.y = y;
  s.z = z;
  s.set = true;
}

void check_params(const std::string& file, int npar) {
  if (npar < 0) file_fault(file, "a negative parameter count");
  klib::check_capacity(npar, max_neq_params, "normal-equation parameters", "parameters of " + file);
}

// A coordinate parameter's descriptor: counted, and a component 1 appends
// its station to the list of stations with parameters.
void add_coordinate(NeqData& d, const std::string& file, int station, int comp) {
  if (station < 1 || station > max_neq_station_number)
    file_fault(file, "station number " + std::to_string(station) + " of a parameter is outside the station table (1 to " +
                         std::to_string(max_neq_station_number) + ")");
  if (comp == 1) {
    klib::check_capacity(static_cast<long long>(d.with_params.size()) + 1, max_neq_stations,
                         "normal-equation stations", "stations with coordinates in " + file);
    d.with_params.push_back(station);
  }
  d.cstation.push_back(station);
  d.ccomp.push_back(comp);
}

// ---------------------------------------------------------------- text form

class TextNeq {
 public:
  TextNeq(std::istream& is, const std::string& file) : rr_(is, file), file_(file) {}
  std::string line(std::string_view before) {
    std::string l;
    if (!rr_.getline(l))
      throw NeqUnread(klib::input_error_text(file_, rr_.line_number(), "",
                                             "the file ends before " + std::string(before)));
    last_ = l;
    return l;
  }
  // The line read last.
  const std::string& last() const { return last_; }
  void skip(long n, std::string_view before) {
    for (long i = 0; i < n; ++i) line(before);
  }
  template <typename... T>
  void free(std::string_view before, T&... v) {
    const std::string l = line(before);
    // The line holds these values alone: one more word is a number split
    // by a blank.
    klib::form_words(rr_, l, {static_cast<int>(sizeof...(T))}, before);
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(l, {klib::In(v)...}, &got);
    if (!r || got < sizeof...(T)) klib::input_error(rr_, klib::trim_right(l), "expected " + std::string(before));
  }
  template <typename... T>
  void fixed(const klib::Layout& layout, std::string_view before, T&... v) {
    const std::string l = line(before);
    const klib::In items[] = {klib::In(v)...};
    const klib::ReadResult r = klib::read_rec(l, layout, items);
    if (!r) klib::input_error(rr_, r);
  }
  klib::RecordReader& reader() { return rr_; }

 private:
  klib::RecordReader rr_;
  std::string file_;
  std::string last_;
};

// The station count and the station lines of the text form. The columns
// they skip beside their numbers are blank: a number that begins in the
// column before its field or runs on into the one after it has been cut, and
// the read stops naming the column.
const klib::Layout& station_count_line() {
  static const klib::Layout l("(I4)", klib::SkippedColumns::blank_beside_numbers);
  return l;
}
const klib::Layout& count_flag_line() {
  static const klib::Layout l("(I4,5X,I1)", klib::SkippedColumns::blank_beside_numbers);
  return l;
}
const klib::Layout& station_line() {
  static const klib::Layout l("(I4,2X,A16,1X,I4,3(F16.4))", klib::SkippedColumns::blank_beside_numbers);
  return l;
}

void read_text(std::istream& is, const std::string& file, NeqData& d, const Names& nm, std::ostream& log) {
  TextNeq t(is, file);
  const std::string first = t.line("its first line");
  log << first.substr(0, 80) << '\n';
  const bool new_layout = first.starts_with("**FORMAT VERSION");
  if (new_layout) {
    int version = 0;
    t.free("the format version", version);
    t.skip(1, "the header");
  }
  t.skip(3, "the frequency count");
  int m = 0;
  t.free("the frequency count", m);
  if (m < 0) klib::input_error(t.reader(), std::to_string(m), "a negative frequency count");
  t.skip(2L * m + 2, "the RMS line");
  t.skip(1, "the RMS line");
  t.line("the RMS line");
  for (int k = 0; k < 2; ++k) {
    t.skip(1, "a count line");
    int n = 0;
    t.fixed(klib::Layout("(I4)"), "a count line", n);
    if (n > 0) t.skip(n, "the station information");
  }
  t.skip(4, "the station information");
  const std::string head = t.line("the station count");
  int nstat = 0, flag = 0;
  if (head.starts_with(station_weights)) t.fixed(count_flag_line(), "the station count", nstat, flag);
  else t.fixed(station_count_line(), "the station count", nstat);
  if (nstat < 0) klib::input_error(t.reader(), std::to_string(nstat), "a negative station count");
  klib::check_capacity(nstat, max_neq_station_number, "normal-equation station names", "stations of " + file);
  d.listed = nstat;
  for (int i = 0; i < nstat; ++i) {
    int num = 0, stn = 0;
    std::string name(16, ' ');
    double x = 0.0, y = 0.0, z = 0.0;
    t.fixed(station_line(), "the station list", num, name, stn, x, y, z);
    // Column 6, before the name, is blank: a name one column early would
    // lose its first character.
    name_in_place(t.reader(), t.last(), 7, 22, "station name");
    klib::checked_values(std::array{x, y, z}, klib::Quantity::coordinate, file, t.reader().line_number(),
                         "a coordinate of " + std::string(klib::trim_right(name)));
    store_station(d, nm, file, "line " + std::to_string(t.reader().line_number()), stn, name, x, y, z);
    t.skip(1, "the station list");
  }
  bool found = false;
  for (long i = 0; i < max_campaign_search && !found; ++i) {
    const std::string l = t.line("\"CAMPAIGN INFORMATION\"");
    found = l.size() >= 22 && l.substr(2, 20) == "CAMPAIGN INFORMATION";
  }
  if (!found)
    throw NeqUnread(fault_text(file, "no \"CAMPAIGN INFORMATION\" within " + std::to_string(max_campaign_search) +
                                         " lines"));
  int nc = 0;
  t.free("the campaign count", nc);
  for (int i = 0; i < nc; ++i) {
    double e1 = 0.0, e2 = 0.0;
    t.free("the campaign epochs", e1, e2);
    for (const double e : {e1, e2})
      if (const std::string why = julian_date_fault(e, true, "an epoch of a campaign"); !why.empty())
        klib::input_error(t.reader(), "", why);
    d.epoch2 = e2;
  }
  t.skip(1, "the parameter count");
  int npar = 0;
  t.free("the parameter count", npar);
  check_params(file, npar);
  std::vector<char> coord(static_cast<std::size_t>(npar) + 1, 0);
  std::vector<int> cindex(static_cast<std::size_t>(npar) + 1, 0);
  for (int p = 1; p <= npar; ++p) {
    int type = 0, unused = 0, stn = 0, comp = 0, more = 0;
    if (new_layout) t.free("a parameter descriptor", type, unused, stn, comp, more);
    else t.free("a parameter descriptor", type, stn, comp);
    if (!coordinate_type(type)) {
      t.skip(p + 1L, "the normal equations");
      continue;
    }
    coord[static_cast<std::size_t>(p)] = 1;
    add_coordinate(d, file, stn, comp);
    const int cp = static_cast<int>(d.cstation.size());
    cindex[static_cast<std::size_t>(p)] = cp;
    double rhs = 0.0;
    t.free("a right-hand side", rhs);
    d.b.push_back(klib::checked_value(rhs, klib::Quantity::normal, t.reader(),
                                      "the right-hand side of parameter " + std::to_string(p)));
    d.n.resize(klib::packed_size(cp), 0.0);
    for (int q = 1; q <= p; ++q) {
      if (!coord[static_cast<std::size_t>(q)]) {
        t.skip(1, "the normal equations");
        continue;
      }
      double v = 0.0;
      t.free("an element of the normal matrix", v);
      d.n[klib::packed_index(cindex[static_cast<std::size_t>(q)], cp)] =
          klib::checked_value(v, klib::Quantity::normal, t.reader(),
                              "the normal-matrix element " + std::to_string(p) + ", " + std::to_string(q));
    }
  }
}

// ---------------------------------------------------------------- binary form

// Sequential unformatted records of a file, in the file's byte order when
// `swap` is false, the other order when it is true.
class Records {
 public:
  Records(std::istream& is, const std::string& file, bool swap) : is_(is), file_(file), swap_(swap) {
    is_.seekg(0, std::ios::end);
    size_ = static_cast<long long>(is_.tellg());
    is_.seekg(0);
  }

  // The next record; at the end of the file NeqUnread naming what was due.
  const std::vector<char>& next(std::string_view before) {
    std::int32_t head = 0;
    is_.read(reinterpret_cast<char*>(&head), 4);
    if (is_.gcount() == 0 && is_.eof())
      throw NeqUnread(record_fault_text(file_, count_ + 1, "the file ends before " + std::string(before)));
    ++count_;
    if (is_.gcount() != 4) fault("is cut short in its length");
    if (swap_) klib::byte_swap(&head, 4);
    if (head < 0) fault("has a negative length");
    // A length beyond the end of the file (another byte order, a cut file)
    // is found before anything is allocated.
    if (static_cast<long long>(is_.tellg()) + head > size_)
      fault("is shorter than its length " + std::to_string(head));
    rec_.assign(static_cast<std::size_t>(head), 0);
    is_.read(rec_.data(), head);
    if (is_.gcount() != head) fault("is shorter than its length " + std::to_string(head));
    std::int32_t tail = 0;
    is_.read(reinterpret_cast<char*>(&tail), 4);
    if (is_.gcount() != 4) fault("has no closing length");
    if (swap_) klib::byte_swap(&tail, 4);
    if (tail != head) fault("has lengths " + std::to_string(head) + " and " + std::to_string(tail) + " that differ");
    return rec_;
  }
  void skip(long n, std::string_view before) {
    for (long i = 0; i < n; ++i) next(before);
  }
  int i(std::size_t off) const {
    need(off + 4);
    std::int32_t v = 0;
    std::memcpy(&v, rec_.data() + off, 4);
    if (swap_) klib::byte_swap(&v, 4);
    return v;
  }
  double r(std::size_t off) const {
    need(off + 8);
    double v = 0.0;
    std::memcpy(&v, rec_.data() + off, 8);
    if (swap_) klib::byte_swap(&v, 8);
    return v;
  }
  // The real at offset off, checked against its kind (the message names the
  // record and the byte).
  double r(std::size_t off, klib::Quantity q, std::string_view what) const {
    return checked_binary(r(off), q, file_, place(off), what);
  }
  std::string place(std::size_t off) const {
    return "record " + std::to_string(count_) + ", byte " + std::to_string(off + 1);
  }
  std::string text(std::size_t off, std::size_t n) const {
    need(off + n);
    return std::string(rec_.data() + off, n);
  }
  bool starts(std::string_view key) const {
    return rec_.size() >= key.size() && std::string_view(rec_.data(), key.size()) == key;
  }
  // Reads a text record and tells whether it begins with key.
  bool text_is(std::string_view key, std::string_view before) {
    next(before);
    return starts(key);
  }
  int count(std::string_view before) {
    next(before);
    const int n = i(0);
    if (n < 0) fault("holds a negative count");
    return n;
  }

 private:
  [[noreturn]] void fault(const std::string& what) const {
    klib::stop(record_fault_text(file_, count_, "the record " + what));
  }
  void need(std::size_t n) const {
    if (n > rec_.size())
      fault("is shorter (" + std::to_string(rec_.size()) + " bytes) than its values need (" + std::to_string(n) + ")");
  }
  std::istream& is_;
  std::string file_;
  bool swap_;
  long count_ = 0;
  long long size_ = 0;
  std::vector<char> rec_;
};

void read_binary(std::istream& is, const std::string& file, bool swap, NeqData& d, const Names& nm) {
  Records f(is, file, swap);
  const char* head = "the header";
  f.skip(5, head);
  const int m = f.count(head);
  f.skip(2L * m + 2, head);
  f.skip(2, head);
  f.next(head);
  const int n1 = f.count(head);
  f.skip(n1, head);
  f.next(head);
  const int nfile = f.count(head);
  f.skip(nfile, head);
  f.skip(4, head);
  const bool weights = f.text_is(station_weights, "the station count");
  f.next("the station count");
  const int nstat = f.i(0);
  if (weights) (void)f.i(4);
  if (nstat < 0) file_fault(file, "a negative station count");
  klib::check_capacity(nstat, max_neq_station_number, "normal-equation station names", "stations of " + file);
  d.listed = nstat;
  for (int k = 0; k < nstat; ++k) {
    f.next("the station list");
    const std::string what = "a coordinate of " + std::string(klib::trim_right(f.text(4, 16)));
    store_station(d, nm, file, f.place(4), f.i(20), f.text(4, 16), f.r(24, klib::Quantity::coordinate, what),
                  f.r(32, klib::Quantity::coordinate, what), f.r(40, klib::Quantity::coordinate, what));
  }
  f.next(head);
  f.skip(f.count(head), head);

  // Orbit sections.
  const char* orb = "the orbit sections";
  bool at_pole_files = false;
  if (!f.text_is("**NO ORBIT INFORMATION STORED", orb)) {
    f.skip(3, orb);
    f.skip(f.count(orb), orb);
    f.next(orb);
    f.skip(f.count(orb), orb);
    f.next(orb);
    f.next(orb);
    std::vector<int> per_file;
    for (int k = 0; k < nfile; ++k) per_file.push_back(f.i(4 * static_cast<std::size_t>(k)));
    for (int k = 0; k < nfile; ++k) {
      f.next(orb);
      if (per_file[static_cast<std::size_t>(k)] > 0) f.skip(per_file[static_cast<std::size_t>(k)], orb);
    }
    f.next(orb);
    f.count(orb);
    f.next(orb);
    if (!f.text_is("**NO STOCHASTIC ORBIT INFORMATION STORED", orb)) {
      f.next(orb);
      const int s = f.i(8);
      long k = 0;
      for (;; ++k) {
        if (k >= max_stochastic_records)
          file_fault(file, "no end of the stochastic orbit records within " + std::to_string(max_stochastic_records) +
                               " records");
        f.next(orb);
        if (f.i(0) == -1) break;
      }
      (void)s;
      at_pole_files = f.text_is("**POLE FILENAMES INFORMATION", orb);
      if (!at_pole_files) f.skip(f.count(orb), orb);
    }
  }
  const char* mid = "the pole sections";
  if (!at_pole_files && !f.text_is("**POLE FILENAMES INFORMATION", mid)) {
    f.skip(2L * f.count(mid), mid);
    for (int k = 0; k < 3; ++k) {
      f.next(mid);
      f.skip(f.count(mid), mid);
    }
    bool tropo = false;
    if (f.text_is("**ANTENNA INFORMATION", mid)) {
      f.skip(nstat, mid);
      tropo = f.text_is("**TROPOSPHERE INFORMATION", mid);
    } else {
      tropo = f.starts("**TROPOSPHERE INFORMATION");
    }
    if (tropo) {
      f.skip(f.count(mid), mid);
      f.next(mid);
      f.skip(f.count(mid), mid);
      f.next(mid);
    }
    f.next(mid);
    const int na = f.i(4);
    if (na < 0) file_fault(file, "a negative count in the albedo section");
    f.skip(2L * na, mid);
    f.next(mid);
  }
  f.next(mid);
  const bool short_pole = f.text_is("**POLE APRIORI VALUES", mid);
  const int groups = f.count(mid);
  for (int g = 0; g < groups; ++g) {
    for (long k = 0;; ++k) {
      if (k >= max_pole_group)
        file_fault(file, "a group of pole records has no end within " + std::to_string(max_pole_group) + " records");
      f.next(mid);
      if (f.r(0) == -1.0) break;
    }
  }
  f.next(mid);
  const int poles = f.count(mid);
  f.skip(2L * poles, mid);
  (void)short_pole;
  f.skip(2, mid);

  f.next("the campaign count");
  const int nc = f.count("the campaign count");
  for (int k = 0; k < nc; ++k) {
    f.next("the campaign epochs");
    d.epoch2 = f.r(8);
    if (const std::string why = julian_date_fault(d.epoch2, true, "the second epoch of a campaign"); !why.empty())
      klib::stop(" error reading " + file + " at " + f.place(8) + ": " + why);
  }
  f.next("the parameter count");
  const int npar = f.count("the parameter count");
  check_params(file, npar);
  std::vector<char> coord(static_cast<std::size_t>(npar) + 1, 0);
  std::vector<int> cindex(static_cast<std::size_t>(npar) + 1, 0);
  for (int p = 1; p <= npar; ++p) {
    f.next("a parameter descriptor");
    const int type = f.i(0);
    if (!coordinate_type(type)) {
      f.skip(p + 1L, "the normal equations");
      continue;
    }
    coord[static_cast<std::size_t>(p)] = 1;
    add_coordinate(d, file, f.i(8), f.i(12));
    const int cp = static_cast<int>(d.cstation.size());
    cindex[static_cast<std::size_t>(p)] = cp;
    f.next("a right-hand side");
    d.b.push_back(f.r(0, klib::Quantity::normal, "the right-hand side of parameter " + std::to_string(p)));
    d.n.resize(klib::packed_size(cp), 0.0);
    for (int q = 1; q <= p; ++q) {
      f.next("the normal equations");
      if (coord[static_cast<std::size_t>(q)])
        d.n[klib::packed_index(cindex[static_cast<std::size_t>(q)], cp)] =
            f.r(0, klib::Quantity::normal,
                "the normal-matrix element " + std::to_string(p) + ", " + std::to_string(q));
    }
  }
}

// ---------------------------------------------------------------- conversion

int convert(Run& run, const Names& nm, bool scale, std::ostream& out, std::ostream& log) {
  const int type = 33;
  const std::string& file = run.filelib.input;
  NeqData d;
  d.st.assign(max_neq_station_number, NeqStation{});
  try {
    std::ifstream is;
    const std::string why = klib::open_input(is, file);
    if (!why.empty())
      throw NeqUnread(fault_text(file, "the file cannot be opened (" + why + ")"));
    char two[2] = {0, 0};
    is.read(two, 2);
    if (is.gcount() == 2 && two[0] == '*' && two[1] == '*') {
      is.clear();
      is.seekg(0);
      read_text(is, file, d, nm, log);
    } else {
      is.close();
      std::ifstream bin;
      if (const std::string why = klib::open_input(bin, file, std::ios::binary); !why.empty())
        throw NeqUnread(fault_text(file, "the file cannot be opened: " + why));
      read_binary(bin, file, run.io_opt(IoOpt::swap) == 1, d, nm);
    }
  } catch (const NeqUnread& e) {
    klib::write_free(log, {e.what()});
    klib::write_free(log, {" no output is written for " + file});
    return type;
  }

  // The coordinate parameters come as X, Y, Z of each station in turn.
  const int ncp = static_cast<int>(d.cstation.size());
  const int nsites = static_cast<int>(d.with_params.size());
  for (int k = 1; k <= ncp; ++k) {
    const int s = (k - 1) / 3 + 1;
    if (s > nsites || klib::at1(d.cstation, k) != klib::at1(d.with_params, s) || klib::at1(d.ccomp, k) != (k - 1) % 3 + 1)
      file_fault(file, "the coordinate parameters do not come as components 1, 2, 3 of each station in turn "
                       "(coordinate parameter " + std::to_string(k) + ")");
  }
  if (ncp != 3 * nsites)
    file_fault(file, "the coordinate parameters do not come as components 1, 2, 3 of each station");
  for (int s = 1; s <= nsites; ++s)
    if (!klib::at1(d.st, klib::at1(d.with_params, s)).set)
      file_fault(file, "station number " + std::to_string(klib::at1(d.with_params, s)) +
                           " of a parameter is not in its station list");

  if (ncp == 0) {
    klib::write_free(log, {fault_text(file, "the file holds no coordinate parameter")});
    klib::write_free(log, {" no output is written for " + file});
    return type;
  }
  int ierr = 0;
  klib::cholsk(d.n, d.b, 3, ncp, ierr);
  if (ierr != 0) {
    klib::write_free(log, {" Ill-condition normal matrix.  Please check it."});
    return type;
  }
  if (nsites < d.listed)
    klib::write_free(log, {" stations with coordinate parameters:", nsites, "of", d.listed});

  Solution sol;
  run.sitn.names.clear();
  sol.obsn.v.assign(static_cast<std::size_t>(nsites), {});
  sol.aprs.s.assign(static_cast<std::size_t>(nsites), AprSite{});
  for (int s = 1; s <= nsites; ++s) {
    const NeqStation& st = klib::at1(d.st, klib::at1(d.with_params, s));
    run.sitn.names.push_back(st.name);
    auto& v = klib::at1(sol.obsn.v, s);
    const std::size_t b0 = static_cast<std::size_t>(3 * (s - 1));
    v[0] = st.x + d.b[b0];
    v[1] = st.y + d.b[b0 + 1];
    v[2] = st.z + d.b[b0 + 2];
    AprSite& a = klib::at1(sol.aprs.s, s);
    a.pos = {st.x, st.y, st.z};
    a.found = true;
    a.no_weight = true;
  }
  sol.scov.d = ncp;
  sol.scov.c = d.n;

  if (!run.decon.entries.empty()) {
    if (decon_all(run.decon)) {
      deco_glb(sol, nsites, 0, run.decon, log);
    } else {
      for (const DeconEntry& e : run.decon.entries) {
        for (int s = 1; s <= nsites; ++s) {
          if (klib::pad(klib::at1(run.sitn.names, s), 8) != klib::pad(e.name, 8)) continue;
          auto& pc = klib::at1(sol.aprs.s, s).pos_cov;
          for (int j = 1; j <= 3; ++j) pc[klib::packed_index(j, j)] = e.sn2[static_cast<std::size_t>(j - 1)];
        }
      }
      deconst(sol, run.sitn.names, nsites, 0, 2, run.decon, log, run.filelib.input);
    }
  }

  std::ostringstream os;
  klib::write_qobs_epoch_juld(os, d.epoch2 + 2400000.0);
  klib::write_qobs_site_count(os, nsites, 0, 0);
  for (const auto& n : run.sitn.names) klib::write_rec(os, "(a8)", {n});
  klib::write_qobs_obs_type(os, type, nsites, 0, 0, klib::QobsTypeLabel::plain19);
  for (int s = 1; s <= nsites; ++s) {
    const auto& v = klib::at1(sol.obsn.v, s);
    klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[0], v[1], v[2], klib::at1(run.sitn.names, s)});
  }
  if (scale) {
    const double t = run.fmtlib.scaling >= 900.0 ? 1.0 : run.fmtlib.scaling;
    if (t != 1.0)
      for (double& c : sol.scov.c) c *= t * t;
  }
  klib::write_qobs_cov(os, type, ncp, sol.scov.c);
  out << os.str();
  out.flush();
  if (!nm.gsi) klib::check_unique_names(run.sitn.names, log);
  return type;
}

}  // namespace

std::string neq_site_name(std::string_view name16, bool forced, std::string_view suffix) {
  const std::string raw(name16.substr(0, std::min<std::size_t>(name16.size(), 16)));
  const int len = klib::nblen(raw);
  std::string name;
  if (len > 7) name = raw.substr(0, 8);
  else if (len == 4) name = raw.substr(0, 4) + "_GPS";
  else {
    name = raw.substr(0, static_cast<std::size_t>(len));
    name.resize(8, '_');
  }
  if (forced) name.replace(4, 4, klib::pad(suffix, 4));
  return name;
}

int match_site(int n, int length, std::span<const GsiName> list, std::string_view name) {
  const std::string key = klib::pad(name, 16);
  for (int i = 1; i <= n && i <= static_cast<int>(list.size()); ++i) {
    const std::string e = klib::pad(klib::at1(list, i).name, 16);
    if (klib::nblen(e) == length && e == key) return i;
  }
  return 0;
}

void get_gsi_nmlst(const std::string& file, GsiNames& list) {
  list.e.clear();
  list.passed.clear();
  list.file = file;
  std::ifstream is;
  if (const std::string why = klib::open_input(is, file); !why.empty())
    klib::stop(klib::format_free({" can not open the file : ", file + ": " + why}));
  klib::RecordReader rr(is, file);
  std::string line;
  bool found = false;
  for (int i = 0; i < max_gsi_search && !found && rr.getline(line); ++i) {
    found = line.size() >= 14 && line.substr(7, 7) == "Station";
    // The heading is found by its columns: a tab before "Station" moves it.
    if (const auto at = line.find("Station"); !found && at != std::string::npos) {
      if (const auto tab = line.find('\t'); tab < at)
        klib::input_error(rr, klib::visible(klib::trim_right(line)),
                          "a tab stands in column " + std::to_string(tab + 1) +
                              " before the heading \"Station\", which is looked for in columns 8-14");
    }
  }
  if (found && rr.getline(line)) {
    while (rr.getline(line)) {
      std::string name, id;
      // A line that does not read is passed over, but a tab before or in
      // the name or the identifier stops the run naming its column.
      if (!klib::read_rec_uncut(line, "(7X,A16,18X,A4)", {klib::In(name), klib::In(id)}, rr.name(), rr.line_number()))
        continue;
      id = klib::pad(id, 4);
      // The name begins in column 8 and the identifier is four characters
      // in columns 42-45: on a line that gives an identifier, a character
      // in column 7, a blank inside the identifier or a letter or digit in
      // column 46 stands off its field (a name or an identifier one column
      // off, cut short or glued). A line without one passes as it is.
      if (id == "    ") {
        list.passed.push_back({klib::pad(name, 16), rr.line_number()});
        continue;
      }
      name_in_place(rr, line, 8, 23, "station name");
      if (id.find(' ') != std::string::npos || (line.size() > 45 && std::isalnum(static_cast<unsigned char>(line[45]))))
        klib::input_error(rr, klib::visible(klib::trim_right(line.substr(std::min<std::size_t>(line.size(), 40)))),
                          "the identifier (columns 42-45) is not four characters in its field: an identifier "
                          "one column off, or cut short");
      if (id == "----") {
        list.passed.push_back({klib::pad(name, 16), rr.line_number()});
        continue;
      }
      klib::check_capacity(static_cast<long long>(list.e.size()) + 1, max_gsi_names, "GSI station-name list",
                           "entries of " + file);
      list.e.push_back({klib::pad(name, 16), id});
    }
  }
  if (list.e.empty()) klib::stop(" The GSI site name file has no site name!");
}

int rd_bern_neq(Run& run, std::ostream& out, std::ostream& log) {
  Names nm;
  nm.forced = run.io_opt(IoOpt::forced) == 1;
  nm.suffix = run.fmtlib.suffix;
  return convert(run, nm, true, out, log);
}

int rd_bern_gsi(Run& run, const GsiNames& gsi, std::ostream& out, std::ostream& log) {
  Names nm;
  nm.gsi = true;
  nm.list = &gsi;
  return convert(run, nm, false, out, log);
}

}  // namespace talvex
