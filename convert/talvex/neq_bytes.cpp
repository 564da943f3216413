#include "convert/talvex/neq_bytes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "convert/talvex/bern_neq.hpp"
#include "lib/calendar.hpp"
#include "lib/chk_nam.hpp"
#include "lib/cholesky.hpp"
#include "lib/files.hpp"
#include "lib/glf.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

template <typename... T>
std::string cfmt(const char* f, T... v) {
  char b[256];
  const int n = std::snprintf(b, sizeof b, f, v...);
  return std::string(b, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof b) - 1)));
}

}  // namespace

// ---------------------------------------------------------------- bytes

long NeqBytes::get_line() {
  for (long i = 0; i < size; ++i) {
    const int c = is_.get();
    if (c == std::char_traits<char>::eof()) klib::stop(" read byte error!");
    buf_[static_cast<std::size_t>(i)] = static_cast<unsigned char>(c);
    if (i > 0) {
      const unsigned char a = buf_[static_cast<std::size_t>(i - 1)], b = buf_[static_cast<std::size_t>(i)];
      if ((a == '*' && b == '*') || (a == 3 && b == 0)) return i + 1;
    }
  }
  return size;
}

void NeqBytes::read_line(long n, int fault) {
  if (n < 0) klib::stop("talvex: a negative block length (" + std::to_string(n) + ") in " + file_, fault);
  do {
    const long piece = std::min(n, size);
    is_.read(reinterpret_cast<char*>(buf_.data()), piece);
    if (is_.gcount() != piece) klib::stop(" read byte error!", fault);
    n -= piece;
  } while (n > 0);
}

void NeqBytes::pick(void* target, long pos, int n) const {
  if (pos < 0 || n < 0 || pos + n > size)
    klib::stop("talvex: bytes " + std::to_string(pos) + " to " + std::to_string(pos + n - 1) + " of a block of " +
               file_ + " lie outside the 1024-byte buffer");
  std::memcpy(target, buf_.data() + pos, static_cast<std::size_t>(n));
}

int NeqBytes::pick_int(long pos, bool swap) const {
  std::int32_t v = 0;
  pick(&v, pos, 4);
  if (swap) bswap(&v, 4);
  return v;
}

double NeqBytes::pick_real(long pos) const {
  double v = 0.0;
  pick(&v, pos, 8);
  return v;
}

void NeqBytes::bswap(void* value, int n) {
  if (n > 1) klib::byte_swap(value, n);
}

void NeqBytes::print_line(std::ostream& os, std::string_view label, long n) const {
  os << ' ' << label << ":  ";
  os.write(reinterpret_cast<const char*>(buf_.data()), std::clamp(n, 0L, size));
  os << '\n';
}

bool NeqBytes::begins(std::string_view key, long n) const {
  return n >= static_cast<long>(key.size()) && std::memcmp(buf_.data(), key.data(), key.size()) == 0;
}

// ---------------------------------------------------------------- header walk

namespace {

// The walk over a binary NEQ file: marker blocks (ending at "**" or the
// bytes 3, 0) and blocks of a known number of bytes, with the counts that
// the walk prints (swapped when asked, except where stated).
struct HeaderWalk {
  NeqBytes& f;
  bool swap;
  std::ostream& log;

  int count(long pos) const { return f.pick_int(pos, swap); }
  int plain(long pos) const { return f.pick_int(pos); }
  long mb() { return f.get_line(); }
  void rd(long n) { f.read_line(n); }
  void skip(long times, long n) {
    for (long k = 0; k < times; ++k) rd(n);
  }
  void say(const std::string& s) { log << s << '\n'; }

  // Header blocks, each ending in its version (never swapped), printed under
  // the labels their first characters give, until four labels are printed.
  // Returns the length of the last block.
  long header_blocks(const std::string& file) {
    long p = 0;
    int printed = 0;
    do {
      p = mb();
      if (p < 8) klib::stop("talvex: a header block of " + file + " is too short to hold a version");
      const int version = f.pick_int(p - 8);
      say(cfmt(" version = [%d] [%d] ", version, static_cast<int>(p)));
      if (version != 4) klib::stop("talvex: " + file + " is not of version 4");
      const unsigned char* b = f.data();
      auto first3 = [&](const char* k) { return p >= 3 && std::memcmp(b, k, 3) == 0; };
      auto label = [&](const char* l) {
        f.print_line(log, l, p);
        ++printed;
        if (printed > 4) f.print_line(log, " extra line", p);
      };
      if (first3("FOR")) label(" format line");
      if (first3("TIT")) label(" title line");
      if (first3("NUM")) label(" obs number line");
      if (first3("RMS") || first3("GEO")) label(" rms line");
      if (first3("SAT") || first3("ANT")) label(" satellite line");
      if (p >= 11 && std::memcmp(b + 8, "INF", 3) == 0) label(" station info line");
    } while (printed <= 3);
    return p;
  }

  // Frequencies, fixed and file counts, stations and clocks. Returns the
  // length of the block after them.
  long counts(int& nftot, int& nstat) {
    mb();
    const int maxfre = count(0);
    say(cfmt(" maxfre = [%d]", maxfre));
    skip(2L * maxfre, 18);
    skip(2, 14);
    mb();
    rd(26);
    mb();
    rd(6);
    const int nfix = count(0);
    say(cfmt(" nfix = [%d]", nfix));
    skip(nfix, 6);
    mb();
    rd(6);
    nftot = count(0);
    say(cfmt(" nftot = [%d]", nftot));
    skip(nftot, 10);
    mb();
    mb();
    mb();
    rd(74);
    mb();
    rd(10);
    nstat = count(0);
    say(cfmt(" nstat, icoadd = [%d] [%d]", nstat, count(4)));
    skip(nstat, 98);
    mb();
    rd(6);
    const int nclock = count(0);
    say(cfmt(" nclock = [%d]", nclock));
    skip(nclock, 42);
    return mb();
  }

  // The orbit section (its counts are not swapped).
  void orbit_section(int nftot, const std::string& file) {
    mb();
    rd(98);
    mb();
    rd(6);
    int n = plain(0);
    say(cfmt(" orbit weight = [%d]", n));
    skip(n, 10);
    mb();
    rd(6);
    n = plain(0);
    say(cfmt(" satellite information = [%d]", n));
    skip(n, 6);
    // The per-file counts are read in one block of the buffer.
    if (nftot < 0 || 4L * nftot + 2 > NeqBytes::size)
      klib::stop("talvex: file count " + std::to_string(nftot) + " of " + file + " does not fit in one " +
                 std::to_string(NeqBytes::size) + "-byte block");
    rd(4L * nftot + 2);
    std::vector<int> per_file;
    for (int k = 0; k < nftot; ++k) per_file.push_back(plain(4L * k));
    for (int c : per_file) {
      mb();
      skip(c, 6);
    }
    mb();
    rd(6);
    const int acc = plain(0);
    say(cfmt(" orbit accuracy = [%d]", acc));
    rd(8L * acc + 2);
    const long p = mb();
    if (!f.begins("NO STOCHASTIC ORBIT INFORMATION STORED", p)) rd(10);
  }

  // Antenna offsets, centre of mass, resonance and potential terms, antenna,
  // troposphere and albedo information (before the pole file names).
  void model_sections(int nstat) {
    rd(6);
    const int noff = count(0);
    say(cfmt(" antenna offset = [%d]", noff));
    for (int k = 0; k < noff; ++k) {
      rd(38);
      rd(4);
      rd(4L * count(0) + 2);
    }
    const char* labels[] = {" center of mass = [%d]", " resonance terms = [%d]", " Earth potential = [%d]"};
    const long lens[] = {18, 10, 10};
    for (int k = 0; k < 3; ++k) {
      mb();
      rd(14);
      const int c = count(0);
      say(cfmt(labels[k], c));
      skip(c, lens[k]);
    }
    long p = mb();
    if (f.begins("ANTENNA INFORMATION", p)) {
      for (int s = 0; s < nstat; ++s) {
        rd(4);
        rd(24L * count(0) + 66);
      }
    }
    p = mb();
    if (f.begins("TROPOSPHERE INFORMATION", p)) {
      rd(14);
      const int c = count(0);
      say(cfmt(" troposphere information = [%d]", c));
      skip(c, 34);
      mb();
      rd(6);
      const int items = count(0);
      for (int k = 0; k < items; ++k) {
        rd(20);
        rd(8L * count(16) + 2);
      }
      mb();
    }
    rd(18);
    const int models = count(4), m = count(0);
    say(cfmt(" albedo model = [%d] [%d]", models, m));
    for (int k = 0; k < models; ++k) {
      rd(8L * m + 2);
      rd(4);
      rd(4L * count(0) + 2);
    }
    mb();
  }

  // The pole sections and the campaign intervals, the last of which gives
  // the epochs printed.
  void pole_sections() {
    rd(98);
    long p = mb();
    const bool shorter = f.begins("POLE APRIORI VALUES", p);
    rd(6);
    say(cfmt(" apriori pole = [%d] [%d]", count(0), shorter ? 1 : 0));
    do p = mb();
    while (!f.begins("POLE MODEL INFORMATION", p));
    rd(shorter ? 6 : 10);
    const int models = count(0);
    say(cfmt(" pole model = [%d]", models));
    for (int k = 0; k < models; ++k) {
      rd(shorter ? 22 : 26);
      rd(shorter ? 26 : 42);
    }
    rd(shorter ? 14 : 22);
    rd(10);
    mb();
    rd(6);
    const int intervals = count(0);
    say(cfmt(" campain interval = [%d]", intervals));
    for (int k = 0; k < intervals; ++k) {
      rd(18);
      std::string s;
      for (int i = 0; i < 18; ++i) s += cfmt(" %x", static_cast<unsigned>(f.data()[i]));
      say(s);
    }
    say(cfmt(" rtemp = [%x] [%x] rloop = [%x] [%x] ", 0u, 0u, 0u, 0u));
    std::uint32_t w[4];
    f.pick(w, 0, 16);
    say(cfmt(" epoch1 = [%x%x] ", w[0], w[1]));
    say(cfmt(" epoch2 = [%x] [%x] ", w[2], w[3]));
    say(cfmt(" epoch = [%f] [%f]", f.pick_real(0), f.pick_real(8)));
  }

  // The blocks that follow, as characters.
  void last_blocks() {
    for (int k = 0; k < 2; ++k) {
      const long p = mb();
      std::string s = " first read:";
      s.append(reinterpret_cast<const char*>(f.data()), static_cast<std::size_t>(p));
      say(s);
    }
    const char* labels[] = {" second read:", " third read:"};
    for (int k = 0; k < 2; ++k) {
      f.read_line(60, 3 + k);
      say(std::string(labels[k]) + std::string(reinterpret_cast<const char*>(f.data()), 60));
    }
  }
};

}  // namespace

// The texts of the file begin with "**", which is the marker that ends the
// block before; a block therefore begins with a text's words after its "**".
void rd_neq_binary(const std::string& file, bool swap, std::ostream& log) {
  std::ifstream is(file, std::ios::binary);
  if (!is.is_open()) {
    log << " open file error! " << '\n';
    klib::stop("talvex: cannot open " + file);
  }
  NeqBytes f(is, file);
  {
    char two[2];
    is.read(two, 2);
    if (is.gcount() != 2) klib::stop(" file header error! ");
  }
  f.get_line();
  HeaderWalk w{f, swap, log};
  const long p = w.header_blocks(file);
  {
    std::string s = " observation number: ";
    for (long i = 0; i < p; ++i) s += cfmt("%c %d,", f.data()[i], static_cast<int>(f.data()[i]));
    w.say(s);
  }
  int nftot = 0, nstat = 0;
  const long q = w.counts(nftot, nstat);
  if (!f.begins("NO ORBIT INFORMATION STORED", q)) {
    w.orbit_section(nftot, file);
  } else {
    if (!f.begins("POLE FILENAMES INFORMATION", w.mb())) w.model_sections(nstat);
    w.pole_sections();
  }
  w.last_blocks();
}

// ---------------------------------------------------------------- NQ0

void rd_nq0(const std::string& file, Nq0& q, std::ostream& log) {
  std::ifstream is(file, std::ios::binary);
  if (!is.is_open()) {
    log << " open input file error! " << '\n';
    klib::stop("talvex: cannot open " + file);
  }
  NeqBytes f(is, file);
  auto say = [&](const std::string& s) { log << s << '\n'; };
  f.read_line(9);
  const int a = f.pick_int(2);
  int v = f.pick_int(4);
  if (a == 1 && v != 2) v = 1;
  q.version = v;
  say(cfmt(" version = [%d] ", v));
  if (v != 1 && v != 2) klib::stop("talvex: " + file + " is an NQ0 file of version " + std::to_string(v) + ", not 1 or 2");
  if (v == 2) f.read_line(7);
  f.read_line(132);
  f.read_line(132);
  {
    std::string s;
    for (int i = 0; i < 132; ++i) s += cfmt("[%c]", f.data()[i]);
    say(s);
  }
  f.read_line(32);
  f.read_line(32);
  f.read_line(8);
  const int nobs = f.pick_int(0), npar = f.pick_int(4);
  say(cfmt(" nobs = [%d], npar = [%d] ", nobs, npar));
  f.read_line(12);
  say(cfmt(" rtemp = [%f], nparms = [%d] ", f.pick_real(0), f.pick_int(8)));
  f.read_line(8);
  say(cfmt(" nftot = [%d], nsmpnq = [%d] ", f.pick_int(0), f.pick_int(4)));
  f.read_line(28);
  say(cfmt(" ielvnq,itropo = [%d] [%d], iextra = [%d] [%d] [%d] [%d]\n", f.pick_int(0), f.pick_int(4),
           f.pick_int(8), f.pick_int(12), f.pick_int(16), 0));
  int nanoff = v == 1 ? f.pick_int(23) : 0;
  if (v > 1) {
    f.read_line(48);
    std::string s;
    for (int i = 0; i < 48; ++i) s += cfmt("[%c]", f.data()[i]);
    say(s);
  }
  f.read_line(v == 1 ? 1 : 8);
  if (v > 1) {
    f.read_line(4);
    nanoff = f.pick_int(0);
  }
  say(cfmt(" nanoff = [%d] ", nanoff));
  if (nanoff < 0 || nanoff > max_neq_params)
    klib::stop("talvex: antenna count " + std::to_string(nanoff) + " of " + file + " is out of range");
  std::vector<int> nsaoff;
  for (int k = 0; k < nanoff; ++k) {
    f.read_line(6);
    nsaoff.push_back(f.pick_int(0));
    say(cfmt(" nsaoff = [%d] ", nsaoff.back()));
    if (nsaoff.back() < 0) klib::stop("talvex: a negative satellite count in " + file);
  }
  if (v == 1) f.read_line(3);
  for (int c : nsaoff)
    if (c > 0) f.read_line(4L * c);
  f.read_line(v == 1 ? 3 : 16);
  f.read_line(v == 1 ? 9 : 4);
  const int nstat = f.pick_int(0);
  say(cfmt(" nstat_sinex = [%d] ", nstat));
  if (nstat < 1) klib::stop("talvex: " + file + " holds no station (count " + std::to_string(nstat) + ")");
  klib::check_capacity(nstat, max_neq_stations, "NQ0 stations", "stations of " + file);
  if (npar < 0) klib::stop("talvex: a negative parameter count in " + file);
  klib::check_capacity(npar, max_neq_params, "NQ0 parameters", "parameters of " + file);
  if (npar != 3 * nstat)
    klib::stop("talvex: " + file + " holds " + std::to_string(npar) + " parameters for " + std::to_string(nstat) +
               " stations; three coordinates per station are expected");
  const long toff = v == 1 ? 0 : 8, noff = v == 1 ? 48 : 56;
  q.names.clear();
  for (int s = 0; s < nstat; ++s) {
    f.read_line(v == 1 ? 176 : 200);
    const double t1 = f.pick_real(toff), t2 = f.pick_real(toff + 8);
    char name[9] = {};
    f.pick(name, noff, 8);
    q.names.emplace_back(name, 8);
    if (s == 0) q.mjd = (t1 + t2) / 2.0;
    say(cfmt("station name = %s [%f] [%f] ", q.names.back().c_str(), t1, q.mjd));
  }
  const long boff = v == 1 ? 24 : 28;
  q.apriori.assign(static_cast<std::size_t>(npar), 0.0);
  q.second.assign(static_cast<std::size_t>(npar), 0.0);
  for (int k = 0; k < npar; ++k) {
    f.read_line(v == 1 ? 80 : 84);
    q.apriori[static_cast<std::size_t>(k)] = f.pick_real(boff + 40);
    q.second[static_cast<std::size_t>(k)] = f.pick_real(boff + 48);
  }
  f.read_line(v == 1 ? 3 : 8);
  const long blk = v == 1 ? 10 : 16;
  q.n.assign(klib::packed_size(npar), 0.0);
  for (std::size_t k = 0; k < q.n.size(); ++k) {
    f.read_line(blk);
    q.n[k] = f.pick_real(0);
    if (k < 16) say(cfmt("anorm: %d %17.10f ", static_cast<int>(k + 1), q.n[k]));
  }
  q.b.assign(static_cast<std::size_t>(npar), 0.0);
  for (int k = 0; k < npar; ++k) {
    f.read_line(k + 1 == npar ? 8 : blk);
    q.b[static_cast<std::size_t>(k)] = f.pick_real(0);
    if (k < 16) say(cfmt("bnorm: %d %17.10f ", k + 1, q.b[static_cast<std::size_t>(k)]));
  }
}

int rd_neq_nq0(Run& run, std::ostream& out, std::ostream& log) {
  const int type = 33;
  Nq0 q;
  rd_nq0(run.filelib.input, q, log);
  const double jd = q.mjd + 2400000.5;
  int iyr = 0, imon = 0;
  double year = 0.0;
  klib::jd2yr(jd, iyr, imon, year, 3);
  const int nstat = static_cast<int>(q.names.size());
  std::vector<std::string> names;
  for (const auto& s : q.names) names.push_back(s.substr(0, 4) + "_GPS");

  // The dumps, on the standard output.
  std::ostringstream d;
  klib::write_qobs_epoch_year(d, year);
  klib::write_qobs_site_count(d, nstat, 0, 0);
  for (const auto& s : names) klib::write_rec(d, "(a8)", {s});
  const int n = 3 * nstat;
  d << " anorm:\n";
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) klib::write_rec(d, "(2x,2i5,2x,e23.15)", {i, j, q.n[klib::packed_index(i, j)]});
  klib::write_rec(d, "('ieff=',i5)", {n});
  log << d.str();

  // The last station's parameters are left out of the solution.
  const int m = n - 3;
  if (m < 3) {
    klib::write_free(log, {" talvex: " + run.filelib.input + " holds one station, which is left out; nothing to solve"});
    return type;
  }
  std::vector<double> nm(q.n.begin(), q.n.begin() + static_cast<long>(klib::packed_size(m)));
  std::vector<double> x(q.b.begin(), q.b.begin() + m);
  int ierr = 0;
  klib::cholsk(nm, x, 3, m, ierr);
  if (ierr != 0) {
    klib::write_free(log, {" Ill-condition normal matrix.  Please check it."});
    return type;
  }
  std::ostringstream s;
  s << " bnorm:\n";
  for (int k = 0; k < std::min(m, 18); k += 3) {
    std::vector<klib::Item> items;
    for (int j = k; j < std::min(k + 3, m); ++j) items.emplace_back(x[static_cast<std::size_t>(j)] + q.apriori[static_cast<std::size_t>(j)]);
    klib::write_rec(s, "(3(2x,f14.5))", std::span<const klib::Item>(items));
  }
  s << " anorm:\n";
  {
    const int shown = std::min(static_cast<int>(nm.size()), 18);
    for (int k = 0; k < shown; k += 6) {
      std::vector<klib::Item> items;
      for (int j = k; j < std::min(k + 6, shown); ++j) items.emplace_back(nm[static_cast<std::size_t>(j)]);
      klib::write_rec(s, "(6(2x,f14.6))", std::span<const klib::Item>(items));
    }
  }
  log << s.str();
  klib::write_free(log, {" the last station, " + names.back() + ", is left out of the solution and of " +
                         run.filelib.output});

  const int kept = nstat - 1;
  names.pop_back();
  run.sitn.names = names;
  std::ostringstream os;
  klib::write_qobs_epoch_juld(os, jd);
  klib::write_qobs_site_count(os, kept, 0, 0);
  for (const auto& nme : names) klib::write_rec(os, "(a8)", {nme});
  klib::write_qobs_obs_type(os, type, kept, 0, 0, klib::QobsTypeLabel::plain19);
  for (int st = 0; st < kept; ++st) {
    const std::size_t b0 = static_cast<std::size_t>(3 * st);
    klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)",
                    {q.apriori[b0] + x[b0], q.apriori[b0 + 1] + x[b0 + 1], q.apriori[b0 + 2] + x[b0 + 2],
                     names[static_cast<std::size_t>(st)]});
  }
  const double t = run.fmtlib.scaling >= 900.0 ? 1.0 : run.fmtlib.scaling;
  if (t != 1.0)
    for (double& c : nm) c *= t * t;
  klib::write_qobs_cov(os, type, m, nm);
  out << os.str();
  out.flush();
  klib::check_unique_names(run.sitn.names, log);
  return type;
}

}  // namespace talvex
