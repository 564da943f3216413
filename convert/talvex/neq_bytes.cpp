/*
 * Reads two binary normal-equation layouts piece by piece. rd_neq_binary walks a file of
 * marker-ended and counted blocks and writes what it finds to the log; rd_neq_nq0 has rd_nq0 fill
 * an Nq0, solves the system and writes a type 33 quasi-observation file. Both work through
 * NeqBytes, which holds one current block: a call of marker(), counted() or bytes() replaces it,
 * and i(), r() and copy() take values from it at zero-based offsets. A value needed later must
 * therefore be taken before the next read, and the order of the reads is the file layout itself.
 */
#include "convert/talvex/neq_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "convert/talvex/bern_neq.hpp"
#include "convert/talvex/conv_common.hpp"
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

// The values pass through C varargs, so each must have the exact type its conversion names;
// callers cast a long or an unsigned char first.
template <typename... T>
std::string cfmt(const char* f, T... v) {
  char b[256];
  const int n = std::snprintf(b, sizeof b, f, v...);
  // snprintf returns the length the full text would need, not the length stored. A 300-character
  // text is therefore cut to 255, and an error return (negative) gives an empty string.
  return std::string(b, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof b) - 1)));
}

}  // namespace

// ---------------------------------------------------------------- bytes

// Faults of the byte-level readers (the header walk and the NQ0 converter)
// follow one rule: every fault stops the run and nothing is converted. A file
// that ends before a block it needs stops with " read byte error!" (" file
// header error! " when it does not hold its two leading bytes), the texts
// such files have always been refused with; every other fault (a count or a
// version that cannot be, a value outside its block) stops with "talvex: "
// and what is wrong, naming the file.

NeqBytes::NeqBytes(std::istream& is, std::string file)
    : f_(is, klib::ByteFraming{{{'*', '*'}, {3, 0}}, longest, static_cast<std::size_t>(trailer)}),
      file_(std::move(file)) {}

// Reads on to the next marker and makes the bytes passed the current block. The length returned
// counts the marker's two bytes too, which header_blocks relies on when it reckons back from the
// end.
long NeqBytes::marker() {
  if (f_.to_marker() != klib::rec_ok) klib::stop(" read byte error!");
  return size();
}

// Takes the n value bytes and the trailer as one block, so values start at offset 0 and the
// trailer stands last. With n = 0 the trailer is still read.
void NeqBytes::counted(long n, int fault) { bytes(n + trailer, fault); }

// The negative test must come before the cast: as a size_t, -1 would become an enormous length.
// The fault number is handed to klib::stop with the message.
void NeqBytes::bytes(long n, int fault) {
  if (n < 0) klib::stop("talvex: a negative block length (" + std::to_string(n) + ") in " + file_, fault);
  if (f_.bytes(static_cast<std::size_t>(n)) != klib::rec_ok) klib::stop(" read byte error!", fault);
}

// i() and r() both read through here, so an offset outside the current block stops the run. Eight
// bytes asked at offset 8 of a 12-byte block are reported as bytes 8 to 15.
void NeqBytes::copy(void* target, long pos, long n) const {
  if (pos < 0 || n < 0 ||
      f_.copy(static_cast<std::size_t>(pos), static_cast<std::size_t>(n), target) != klib::rec_ok)
    klib::stop("talvex: bytes " + std::to_string(pos) + " to " + std::to_string(pos + n - 1) + " of a block of " +
               file_ + " lie outside its " + std::to_string(size()) + " bytes");
}

// Copying into a local lets pos be any offset, aligned or not; rd_nq0 reads at offset 23, for
// example. Without swap the bytes are taken in the machine's own order.
int NeqBytes::i(long pos, bool swap) const {
  std::int32_t v = 0;
  copy(&v, pos, 4);
  if (swap) klib::byte_swap(&v, 4);
  return v;
}

double NeqBytes::r(long pos) const {
  double v = 0.0;
  copy(&v, pos, 8);
  return v;
}

// Passes the value through checked_binary with its quantity, its place and a description, so that
// a complaint can point to the spot in the file.
double NeqBytes::r(long pos, klib::Quantity q, std::string_view what) const {
  return checked_binary(r(pos), q, file_, place(pos), what);
}

// pos counts from 0 but the text counts from 1: offset 0 is reported as byte 1.
std::string NeqBytes::place(long pos) const {
  return "block " + std::to_string(f_.count()) + ", byte " + std::to_string(pos + 1);
}

void NeqBytes::print_block(std::ostream& os, std::string_view label) const {
  os << ' ' << label << ":  " << f_.text() << '\n';
}

// ---------------------------------------------------------------- header walk

namespace {

// Sizes of the values in the file's blocks.
constexpr long int4 = 4;
constexpr long real8 = 8;

// The walk over a binary NEQ file: marker blocks, and counted blocks whose
// sizes below are those of their values (the reader adds the trailer). The
// counts the walk prints are swapped when asked, except where stated.
struct HeaderWalk {
  NeqBytes& f;
  bool swap;
  std::ostream& log;

  // count() follows the swap flag and plain() does not. The orbit section uses plain(), so
  // exchanging the two changes the counts read from swapped files.
  int count(long pos) const { return f.i(pos, swap); }
  int plain(long pos) const { return f.i(pos); }
  long mb() { return f.marker(); }
  // A block of one count (an integer and the trailer), the count returned.
  int count_block() {
    f.counted(int4);
    return count(0);
  }
  // Reads separate blocks, each with its own trailer: skip(3, 8) passes three trailers, where
  // counted(24) would pass one.
  void skip(long times, long n) {
    for (long k = 0; k < times; ++k) f.counted(n);
  }
  void say(const std::string& s) { log << s << '\n'; }

  // Header blocks, each ending in its version (never swapped), two more
  // bytes and the marker, printed under the labels their first characters
  // give, until four labels are printed. Returns the length of the last block.
  long header_blocks(const std::string& file) {
    long p = 0;
    int printed = 0;
    do {
      p = mb();
      // The last 8 bytes are the version (4), two more bytes and the marker (2). In a 60-byte
      // block the version thus starts at offset 52; a block under 8 bytes would give a negative
      // offset.
      if (p < 2 * int4) klib::stop("talvex: a header block of " + file + " is too short to hold a version");
      const int version = f.i(p - 2 * int4);
      say(cfmt(" version = [%d] [%d] ", version, static_cast<int>(p)));
      if (version != 4) klib::stop("talvex: " + file + " is not of version 4");
      auto label = [&](const char* l) {
        f.print_block(log, l);
        ++printed;
        // The loop ends once four labels are printed, so a fifth can arise only when the block
        // that brought the fourth matches a second test as well.
        if (printed > 4) f.print_block(log, " extra line");
      };
      if (f.begins("FOR")) label(" format line");
      if (f.begins("TIT")) label(" title line");
      if (f.begins("NUM")) label(" obs number line");
      if (f.begins("RMS") || f.begins("GEO")) label(" rms line");
      if (f.begins("SAT") || f.begins("ANT")) label(" satellite line");
      // Looks at characters 9 to 11, as in "STATION INFORMATION", where INF follows eight
      // characters. The length test comes first because memcmp reads 11 bytes into the block.
      if (p >= 11 && std::memcmp(f.block().data() + 8, "INF", 3) == 0) label(" station info line");
    } while (printed <= 3);
    return p;
  }

  // Frequencies, fixed and file counts, stations and clocks. Returns the
  // length of the block after them.
  long counts(int& nftot, int& nstat) {
    mb();
    const int maxfre = count(0);
    say(cfmt(" maxfre = [%d]", maxfre));
    // Two blocks of 16 bytes for each frequency: maxfre = 2 passes four blocks.
    skip(2L * maxfre, 16);
    skip(2, 12);
    mb();
    f.counted(24);
    mb();
    const int nfix = count_block();
    say(cfmt(" nfix = [%d]", nfix));
    skip(nfix, int4);
    mb();
    nftot = count_block();
    say(cfmt(" nftot = [%d]", nftot));
    skip(nftot, 8);
    mb();
    mb();
    mb();
    f.counted(72);
    mb();
    f.counted(2 * int4);
    // Both counts share one 8-byte block, nstat at offset 0 and icoadd at 4. nstat goes back to
    // the caller because model_sections needs it for its antenna blocks.
    nstat = count(0);
    say(cfmt(" nstat, icoadd = [%d] [%d]", nstat, count(int4)));
    skip(nstat, 96);
    mb();
    const int nclock = count_block();
    say(cfmt(" nclock = [%d]", nclock));
    skip(nclock, 40);
    // This block stays current, and rd_neq_binary tests its first words to choose the way on.
    return mb();
  }

  // The orbit section (its counts are not swapped).
  void orbit_section(int nftot, const std::string& file) {
    mb();
    f.counted(96);
    mb();
    f.counted(int4);
    int n = plain(0);
    say(cfmt(" orbit weight = [%d]", n));
    skip(n, 8);
    mb();
    f.counted(int4);
    n = plain(0);
    say(cfmt(" satellite information = [%d]", n));
    skip(n, int4);
    // One count per file, in one block.
    if (nftot < 0) klib::stop("talvex: a negative file count (" + std::to_string(nftot) + ") in " + file);
    f.counted(int4 * nftot);
    // The counts are copied out first because the mb() in the next loop replaces the block that
    // holds them.
    std::vector<int> per_file;
    for (int k = 0; k < nftot; ++k) per_file.push_back(plain(int4 * k));
    for (int c : per_file) {
      mb();
      skip(c, int4);
    }
    mb();
    f.counted(int4);
    const int acc = plain(0);
    say(cfmt(" orbit accuracy = [%d]", acc));
    // One block holds all these values, so there is a single trailer, unlike in skip().
    f.counted(real8 * acc);
    mb();
    // When the text is there it stands in place of the 8-byte block, so nothing more is read.
    if (!f.begins("NO STOCHASTIC ORBIT INFORMATION STORED")) f.counted(8);
  }

  // A count alone (no trailer), then a block of that many values of `each`
  // bytes and `more` bytes besides.
  void counted_values(long each, long more = 0) {
    f.bytes(int4);
    // The length is worked out from the 4-byte count before counted() replaces that block. For an
    // antenna entry with a count of 2 it is 24 * 2 + 64 = 112 bytes and the trailer.
    f.counted(each * count(0) + more);
  }

  // Antenna offsets, centre of mass, resonance and potential terms, antenna,
  // troposphere and albedo information (before the pole file names).
  void model_sections(int nstat) {
    const int noff = count_block();
    say(cfmt(" antenna offset = [%d]", noff));
    for (int k = 0; k < noff; ++k) {
      f.counted(36);
      counted_values(int4);
    }
    const char* labels[] = {" center of mass = [%d]", " resonance terms = [%d]", " Earth potential = [%d]"};
    const long sizes[] = {16, 8, 8};
    // The three sections share one shape: a marker, a 12-byte block that starts with the count,
    // then that many blocks of the size listed.
    for (int k = 0; k < 3; ++k) {
      mb();
      f.counted(12);
      const int c = count(0);
      say(cfmt(labels[k], c));
      skip(c, sizes[k]);
    }
    mb();
    if (f.begins("ANTENNA INFORMATION"))
      for (int s = 0; s < nstat; ++s) counted_values(24, 64);
    mb();
    // Without this section the block just read already ends where the next counted block starts.
    // With it, the mb() at the end of the branch brings the walk to the same point, so both cases
    // go on alike.
    if (f.begins("TROPOSPHERE INFORMATION")) {
      f.counted(12);
      const int c = count(0);
      say(cfmt(" troposphere information = [%d]", c));
      skip(c, 32);
      mb();
      const int items = count_block();
      for (int k = 0; k < items; ++k) {
        f.bytes(5 * int4);  // the value count is the fifth integer
        f.counted(real8 * count(4 * int4));
      }
      mb();
    }
    f.counted(4 * int4);
    // The size m stands before the number of models in the block, and both are taken now because
    // the loop replaces it.
    const int models = count(int4), m = count(0);
    say(cfmt(" albedo model = [%d] [%d]", models, m));
    for (int k = 0; k < models; ++k) {
      f.counted(real8 * m);
      counted_values(int4);
    }
    // Ends on the marker before the pole sections, the position rd_neq_binary is also in when it
    // skips this method.
    mb();
  }

  // The pole sections and the campaign intervals, the last of which gives
  // the epochs printed (zero when the file has none).
  void pole_sections() {
    f.counted(96);
    mb();
    // The label decides the block sizes in the rest of the section. It is stored before
    // count_block() runs, because that call replaces the block being tested.
    const bool shorter = f.begins("POLE APRIORI VALUES");
    say(cfmt(" apriori pole = [%d] [%d]", count_block(), shorter ? 1 : 0));
    // Passes over marker blocks until the label appears; a file without it stops in marker() at
    // its end.
    do mb();
    while (!f.begins("POLE MODEL INFORMATION"));
    f.counted(shorter ? int4 : 8);
    const int models = count(0);
    say(cfmt(" pole model = [%d]", models));
    for (int k = 0; k < models; ++k) {
      f.counted(shorter ? 20 : 24);
      f.counted(shorter ? 24 : 40);
    }
    f.counted(shorter ? 12 : 20);
    f.counted(8);
    mb();
    const int intervals = count_block();
    say(cfmt(" campain interval = [%d]", intervals));
    std::array<unsigned char, 2 * real8> last{};
    for (int k = 0; k < intervals; ++k) {
      f.counted(2 * real8);
      std::string s;
      for (unsigned char b : f.block()) s += cfmt(" %x", static_cast<unsigned>(b));
      say(s);
      // Copies the two values without the trailer. Each pass overwrites the one before, so the
      // last interval remains.
      f.copy(last.data(), 0, 2 * real8);
    }
    say(cfmt(" rtemp = [%x] [%x] rloop = [%x] [%x] ", 0u, 0u, 0u, 0u));
    // The same 16 bytes are viewed as four integers for the hexadecimal lines and as two doubles
    // for the last one; swap is not applied to either.
    std::uint32_t w[4];
    double epoch[2];
    std::memcpy(w, last.data(), sizeof w);
    std::memcpy(epoch, last.data(), sizeof epoch);
    say(cfmt(" epoch1 = [%x%x] ", w[0], w[1]));
    say(cfmt(" epoch2 = [%x] [%x] ", w[2], w[3]));
    say(cfmt(" epoch = [%f] [%f]", epoch[0], epoch[1]));
  }

  // The blocks that follow, as characters.
  void last_blocks() {
    // Two marker blocks are followed by two blocks of exactly 60 bytes; a failed read of these
    // stops with fault number 3 or 4, which tells them apart.
    for (int k = 0; k < 2; ++k) {
      mb();
      say(" first read:" + std::string(f.block().begin(), f.block().end()));
    }
    const char* labels[] = {" second read:", " third read:"};
    for (int k = 0; k < 2; ++k) {
      f.bytes(60, 3 + k);
      say(std::string(labels[k]) + std::string(f.block().begin(), f.block().end()));
    }
  }
};

}  // namespace

// The texts of the file begin with "**", which is the marker that ends the
// block before; a block therefore begins with a text's words after its "**".
void rd_neq_binary(const std::string& file, bool swap, std::ostream& log) {
  std::ifstream is;
  if (const std::string why = klib::open_input(is, file, std::ios::binary); !why.empty()) {
    log << " open file error! " << '\n';
    klib::stop("talvex: cannot open " + file + ": " + why);
  }
  NeqBytes f(is, file);
  {
    // A separate reader takes the two leading bytes, so they have their own message and do not
    // count in the block numbers of f.
    klib::ByteBlocks lead(is, {});
    if (lead.bytes(2) != klib::rec_ok) klib::stop(" file header error! ");
  }
  f.marker();
  HeaderWalk w{f, swap, log};
  w.header_blocks(file);
  {
    // Shows the last header block, still current here, as characters and byte values. It must come
    // before counts(), whose first read replaces it.
    std::string s = " observation number: ";
    for (unsigned char b : f.block()) s += cfmt("%c %d,", b, static_cast<int>(b));
    w.say(s);
  }
  int nftot = 0, nstat = 0;
  w.counts(nftot, nstat);
  // The ways exclude each other: a file with orbit information goes from the orbit section
  // straight to the last blocks, and one without it passes the model and pole sections.
  if (!f.begins("NO ORBIT INFORMATION STORED")) {
    w.orbit_section(nftot, file);
  } else {
    w.mb();
    if (!f.begins("POLE FILENAMES INFORMATION")) w.model_sections(nstat);
    w.pole_sections();
  }
  w.last_blocks();
}

// ---------------------------------------------------------------- NQ0

void rd_nq0(const std::string& file, Nq0& q, std::ostream& log) {
  std::ifstream is;
  if (const std::string why = klib::open_input(is, file, std::ios::binary); !why.empty()) {
    log << " open input file error! " << '\n';
    klib::stop("talvex: cannot open " + file + ": " + why);
  }
  NeqBytes f(is, file);
  auto say = [&](const std::string& s) { log << s << '\n'; };
  f.bytes(9);
  const int a = f.i(2);
  int v = f.i(4);
  // The integer at offset 2 can force version 1: a = 1 with v = 7 is taken as 1, while a = 3 with
  // v = 7 stays 7 and is refused below.
  if (a == 1 && v != 2) v = 1;
  q.version = v;
  say(cfmt(" version = [%d] ", v));
  if (v != 1 && v != 2) klib::stop("talvex: " + file + " is an NQ0 file of version " + std::to_string(v) + ", not 1 or 2");
  if (v == 2) f.bytes(7);
  f.bytes(132);
  f.bytes(132);
  {
    std::string s;
    for (int i = 0; i < 132; ++i) s += cfmt("[%c]", f.block()[static_cast<std::size_t>(i)]);
    say(s);
  }
  f.bytes(32);
  f.bytes(32);
  f.bytes(8);
  // npar is kept here but tested only after the station count is known, since the two must agree.
  const int nobs = f.i(0), npar = f.i(4);
  say(cfmt(" nobs = [%d], npar = [%d] ", nobs, npar));
  f.bytes(12);
  say(cfmt(" rtemp = [%f], nparms = [%d] ", f.r(0), f.i(8)));
  f.bytes(8);
  say(cfmt(" nftot = [%d], nsmpnq = [%d] ", f.i(0), f.i(4)));
  f.bytes(28);
  say(cfmt(" ielvnq,itropo = [%d] [%d], iextra = [%d] [%d] [%d] [%d]\n", f.i(0), f.i(4),
           f.i(8), f.i(12), f.i(16), 0));
  // Version 1 keeps this count inside the 28-byte block, so it must be taken before the next read;
  // version 2 gives it a block of its own further down.
  int nanoff = v == 1 ? f.i(23) : 0;
  if (v > 1) {
    f.bytes(48);
    std::string s;
    for (int i = 0; i < 48; ++i) s += cfmt("[%c]", f.block()[static_cast<std::size_t>(i)]);
    say(s);
  }
  f.bytes(v == 1 ? 1 : 8);
  if (v > 1) {
    f.bytes(4);
    nanoff = f.i(0);
  }
  say(cfmt(" nanoff = [%d] ", nanoff));
  if (nanoff < 0 || nanoff > max_neq_params)
    klib::stop("talvex: antenna count " + std::to_string(nanoff) + " of " + file + " is out of range");
  std::vector<int> nsaoff;
  for (int k = 0; k < nanoff; ++k) {
    f.bytes(6);
    nsaoff.push_back(f.i(0));
    say(cfmt(" nsaoff = [%d] ", nsaoff.back()));
    if (nsaoff.back() < 0) klib::stop("talvex: a negative satellite count in " + file);
  }
  if (v == 1) f.bytes(3);
  // The counts come first and their lists follow together, which is why this is a second loop. A
  // zero count has no list to pass over.
  for (int c : nsaoff)
    if (c > 0) f.bytes(4L * c);
  f.bytes(v == 1 ? 3 : 16);
  f.bytes(v == 1 ? 9 : 4);
  const int nstat = f.i(0);
  say(cfmt(" nstat_sinex = [%d] ", nstat));
  if (nstat < 1) klib::stop("talvex: " + file + " holds no station (count " + std::to_string(nstat) + ")");
  klib::check_capacity(nstat, max_neq_stations, "NQ0 stations", "stations of " + file);
  if (npar < 0) klib::stop("talvex: a negative parameter count in " + file);
  klib::check_capacity(npar, max_neq_params, "NQ0 parameters", "parameters of " + file);
  // Later code addresses station s (from 0) by parameters 3s to 3s + 2, which holds only under
  // this equality: 5 stations need 15 parameters.
  if (npar != 3 * nstat)
    klib::stop("talvex: " + file + " holds " + std::to_string(npar) + " parameters for " + std::to_string(nstat) +
               " stations; three coordinates per station are expected");
  // In version 2 the times and the name stand 8 bytes further into the station record than in
  // version 1.
  const long toff = v == 1 ? 0 : 8, noff = v == 1 ? 48 : 56;
  q.names.clear();
  for (int s = 0; s < nstat; ++s) {
    f.bytes(v == 1 ? 176 : 200);
    const double t1 = f.r(toff), t2 = f.r(toff + 8);
    char name[9] = {};
    f.copy(name, noff, 8);
    q.names.emplace_back(name, 8);
    if (s == 0) {
      // The epoch of the file: the mean of the first station's times.
      for (const long at : {toff, toff + 8})
        if (const std::string why = julian_date_fault(f.r(at), true, "a time of station " + q.names.back());
            !why.empty())
          klib::stop(" error reading " + file + " at " + f.place(at) + ": " + why);
      // Times of 58849.0 and 58850.0 give 58849.5. Later stations do not change it.
      q.mjd = (t1 + t2) / 2.0;
    }
    say(cfmt("station name = %s [%f] [%f] ", q.names.back().c_str(), t1, q.mjd));
  }
  // The second value ends exactly with the record: 24 + 48 + 8 = 80 bytes in version 1, 28 + 48 +
  // 8 = 84 in version 2.
  const long boff = v == 1 ? 24 : 28;
  q.apriori.assign(static_cast<std::size_t>(npar), 0.0);
  q.second.assign(static_cast<std::size_t>(npar), 0.0);
  for (int k = 0; k < npar; ++k) {
    f.bytes(v == 1 ? 80 : 84);
    q.apriori[static_cast<std::size_t>(k)] =
        f.r(boff + 40, klib::Quantity::coordinate, "the apriori value of parameter " + std::to_string(k + 1));
    q.second[static_cast<std::size_t>(k)] = f.r(boff + 48);
  }
  f.bytes(v == 1 ? 3 : 8);
  // Each 8-byte value is followed by filler, 2 bytes in version 1 and 8 in version 2.
  const long blk = v == 1 ? 10 : 16;
  q.n.assign(klib::packed_size(npar), 0.0);
  // The upper triangle comes column by column: elements 0 to 3 are (1,1), (1,2), (2,2) and (1,3).
  // The pair serves only the text of a range fault.
  int row = 1, col = 1;  // of element k
  for (std::size_t k = 0; k < q.n.size(); ++k) {
    f.bytes(blk);
    q.n[k] = f.r(0, klib::Quantity::normal,
                 "the normal-matrix element " + std::to_string(row) + ", " + std::to_string(col));
    if (row == col) {
      ++col;
      row = 1;
    } else {
      ++row;
    }
    if (k < 16) say(cfmt("anorm: %d %17.10f ", static_cast<int>(k + 1), q.n[k]));
  }
  q.b.assign(static_cast<std::size_t>(npar), 0.0);
  for (int k = 0; k < npar; ++k) {
    // No filler follows the last value, so a full blk here could run past the end of the file.
    f.bytes(k + 1 == npar ? 8 : blk);
    q.b[static_cast<std::size_t>(k)] =
        f.r(0, klib::Quantity::normal, "the right-hand side of parameter " + std::to_string(k + 1));
    if (k < 16) say(cfmt("bnorm: %d %17.10f ", k + 1, q.b[static_cast<std::size_t>(k)]));
  }
}

int rd_neq_nq0(Run& run, std::ostream& out, std::ostream& log) {
  const int type = 33;
  Nq0 q;
  rd_nq0(run.filelib.input, q, log);
  // Turns a modified Julian date into a Julian date: 51544.5 becomes 2451545.0.
  const double jd = q.mjd + 2400000.5;
  int iyr = 0, imon = 0;
  double year = 0.0;
  klib::jd2yr(jd, iyr, imon, year, 3);
  const int nstat = static_cast<int>(q.names.size());
  std::vector<std::string> names;
  // Characters 5 to 8 are replaced, so stations that agree in their first four characters end up
  // with the same name.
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
  // True for a single station, where m is 0. The type is returned although nothing has been
  // written on out.
  if (m < 3) {
    klib::write_free(log, {" talvex: " + run.filelib.input + " holds one station, which is left out; nothing to solve"});
    return type;
  }
  // Packing by columns puts the leading m columns first, so cutting the tail removes the last
  // station without moving an element: for 5 stations the first 78 of 120 are kept. Its
  // corrections are thereby held at zero.
  std::vector<double> nm(q.n.begin(), q.n.begin() + static_cast<long>(klib::packed_size(m)));
  std::vector<double> x(q.b.begin(), q.b.begin() + m);
  int ierr = 0;
  // Works in place on the copies. Afterwards x serves as the corrections to the apriori values and
  // nm as their covariance.
  klib::cholsk(nm, x, 3, m, ierr);
  if (ierr != 0) {
    klib::write_free(log, {" Ill-condition normal matrix.  Please check it."});
    return type;
  }
  std::ostringstream s;
  s << " bnorm:\n";
  // Shows at most six stations, as adjusted coordinates (apriori value plus correction), three to
  // a line.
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
  // Must follow the message above, which still needs the last name. After it the names match the
  // kept stations one to one.
  names.pop_back();
  run.sitn.names = names;
  // The file is built in memory and put on out in one piece, so a stop on the way leaves out
  // untouched.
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
  // A scaling of 900 or more counts as 1.0. Otherwise the covariance takes the square, so 2.0
  // multiplies it by 4; the coordinates and the values logged above are unaffected.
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
