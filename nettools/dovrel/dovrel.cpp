/*
 * Converts a station file of one of several styles into a net file. run settles the datum, style
 * and layout from the arguments, then hands the open input to one reader, which writes its records
 * into a buffer in memory. The newlines of that buffer are counted before the output is opened,
 * and the heading goes in front of it. The later helpers check columns, turn Cartesian values into
 * angles and write stations; the Netf in Tables carries the site names and time spans already met
 * from one record to the next.
 */
#include "nettools/dovrel/dovrel.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "lib/calendar.hpp"
#include "lib/run_files.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/layout.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "nettools/dovrel/readers.hpp"

namespace dovrel {

namespace {

// Longest argument that argument() accepts; the style and the frame are fetched without this
// limit.
constexpr std::size_t max_argument = 64;

void usage() {
  klib::write_free(std::cout, {" Runstring: dovrel <infile> <outfile>", " <style> <frame> <format>"});
  for (const char* l : {" style: prawl=PRAWL gd, globk=GLOBK apr", "  usgs=USGS net, ipgp=IPGP net, bbook=Blue Book",
                        "  lfile=GAMIT lfile, bernese=BERNESE net", "  sinex=SINEX file",
                        "  stainfo=DRX sta_info file", "  kord=KORD output file",
                        "  sta_pos=PRAWL ppp sta_pos file", "  itrf=ITRF txt file"})
    klib::write_free(std::cout, {l});
}

// Argument i; an argument longer than the program takes is refused, not cut.
int argument(std::span<char* const> argv, int i, std::string& arg, const char* what) {
  return klib::iclarg_limited(argv, i, arg, max_argument, "dovrel", what);
}

}  // namespace

// Tests the count as it would be after one more name, so it has to run before the push.
void Netf::check_room() const {
  klib::check_capacity(static_cast<long long>(sites.size()) + 1, capacity, "netf", "site names");
}

// Names are not compared here: a site entered twice takes two places of the capacity.
void Netf::enter(const std::string& site) {
  check_room();
  sites.push_back(site);
}

// The text comes back empty or ending in a newline, so a caller can print it or append to it
// without a test.
std::string Netf::note_name(const std::string& file, long line, const std::string& site) {
  std::string text = twins.note(file, line, site);
  if (!text.empty()) text += '\n';
  return text;
}

// Spans are compared as half-open. After 1990-1995, a record of 1995-2000 gives no message, since
// 1995 < 1995 fails; one of 1994-2000 does, since 1994 < 1995 and 1990 < 2000. Two records with
// both times 0 do not meet either.
std::string Netf::note_record(const std::string& file, long line, const std::string& site, double t1, double t2) {
  std::string text = note_name(file, line, site);
  std::vector<Written>& earlier = written[site];
  // Spans that meet (one record's end the other's start does not count):
  // two records of the site hold at one epoch.
  for (const Written& w : earlier)
    if (t1 < w.t2 && w.t1 < t2) {
      text += klib::repeated_record_text(file, line, site, w.line, "both records are written") + '\n';
      // One message is enough: the earliest written record that overlaps is the one named.
      break;
    }
  // Added after the loop, or the record would be found to overlap itself. It is added even when a
  // message was made, so later records are compared with it too.
  earlier.push_back({line, t1, t2});
  return text;
}

namespace {

// The two spellings are matched as they stand; a mixed one such as "Globk" matches neither.
struct StyleKey {
  const char* lower;
  const char* upper;
  int style;
};

// The numbers are the case labels of the switch in run, so a new style needs an entry here and a
// case there. style_syn has no case of its own and is served by the default.
constexpr StyleKey style_keys[] = {
      {"prawl", "PRAWL", 1},     {"globk", "GLOBK", 2},     {"usgs", "USGS", 3},
      {"ipgp", "IPGP", 4},       {"bbook", "BBOOK", 5},     {"lfile", "LFILE", 6},
      {"bernese", "BERNESE", 8}, {"sinex", "SINEX", 9},     {"stainfo", "STAINFO", 10},
      {"kord", "KORD", 11},      {"sta_pos", "STA_POS", 12}, {"itrf", "ITRF", 13},
      {"sopac_v", "SOPAC_V", 14}, {"syn_vol", "SYN_VOL", style_syn},
};

}  // namespace

// An unknown or empty argument gives style 1. For styles 3 and 4 the upper-case key needs to match
// only the first four characters: "USGSNET" gives 3, while "usgsnet" falls back to 1.
int style_of(std::string_view arg) {
  int style = 1;
  for (const StyleKey& k : style_keys) {
    const std::string_view upper(k.upper);
    const bool four = k.style == 3 || k.style == 4;
    if (arg == k.lower || (four ? arg.substr(0, 4) == upper : arg == upper)) style = k.style;
  }
  return style;
}

// The way back from number to key, for messages; a number outside the table gives the name of the
// default style.
std::string style_name(int style) {
  for (const StyleKey& k : style_keys)
    if (k.style == style) return k.lower;
  return "prawl";
}

// For these styles run tries out the layout of argument 5 before it opens the input.
bool style_uses_layout(int style) { return style == 3 || style == 5 || style == 6; }

// Pads `in` to n characters and replaces blanks by `fill`. Mode 2 stops at the text's own length
// and so leaves the padding blank; another mode fills the padding too. "AB C" with n = 6 and '_'
// gives "AB_C" and two blanks in mode 2, "AB_C__" otherwise. The return value is the length of the
// text, not n. A negative n counts as 0, since the cast would turn it into a huge size.
int remedy_space(std::string_view in, std::string& out, int n, char fill, int mode) {
  const int len = klib::nblen(in);
  out = klib::pad(in, static_cast<std::size_t>(std::max(n, 0)));
  // With n below the text's length, out is the shorter of the two and sets the limit.
  const std::size_t upto = mode == 2 ? std::min(out.size(), static_cast<std::size_t>(len)) : out.size();
  for (std::size_t i = 0; i < upto; ++i)
    if (out[i] == ' ') out[i] = fill;
  return len;
}

Stamp Stamp::now() {
  Stamp s;
  // gettim needs a place for the hundredths; the stamp does not keep them.
  int hundredth = 0;
  klib::getdat(s.year, s.month, s.day);
  klib::gettim(s.hour, s.minute, s.second, hundredth);
  s.user = klib::getusr();
  return s;
}

// Each line begins with an asterisk, which sets the heading apart from the records. The source and
// operator lines are left out when their text is blank, so the number of heading lines varies.
void head(std::ostream& os, std::string_view source, std::string_view datum, const Stamp& st) {
  klib::write_rec(os, "(A)", {std::string(125, '*')});
  klib::write_rec(os, "(a1,1x,a7,1x,a6)", {"*", "Datum: ", klib::pad(datum, 6)});
  klib::write_rec(os, "(a1,1x,a8,1x,a3)", {"*", "Format: ", "V30"});
  const std::string src(klib::trim_right(source));
  if (!src.empty()) klib::write_rec(os, "(a1,1x,a17,2x,a)", {"*", "Transfered from: ", src});
  klib::write_rec(os, "(a1,1x,a6,1x,i4,3(1x,i2),2(a1,1x,i2))",
                  {"*", "Time: ", st.year, st.month, st.day, st.hour, ":", st.minute, ":", st.second});
  const std::string user(klib::trim_right(st.user));
  if (!user.empty()) klib::write_rec(os, "(a1,1x,a10,1x,a)", {"*", "Operator: ", user});
  klib::write_rec(os, "(a1)", {"*"});
  klib::write_rec(os, "(a1,2x,a4,4x,a9,6x,a8,8x,a9,9x,a6,7x,a1,2(7x,a1),4x,a5,3(7x,a2,1x))",
                  {"*", "site", "full-name", "latitude", "longitude", "height", "u", "v", "w", "epoch",
                   "t1", "t2"});
}

// Order matters here: the arguments, datum and layout are settled before the input is opened, and
// the input is read before the output is opened. A failure in an early step therefore leaves an
// existing net file alone.
void run(std::span<char* const> argv) {
  Tables tab;
  std::string infile, style_arg, frame, format_arg;
  // The input name is fetched first and the net file name second; the usage text appears when help
  // is asked or either is missing.
  if (klib::help_asked(argv) || argument(argv, 1, infile, "input file name") == 0 ||
      argument(argv, 2, tab.netf.name, "net file name") == 0) {
    usage();
    klib::usage_stop(argv);
  }
  std::string datum = "WGS84 ";
  std::string layout = "*";
  klib::iclarg(argv, 3, style_arg);
  // A frame for which iclarg returns 2 or less is ignored and WGS84 stays. The name is padded to
  // six characters, like the default.
  if (klib::iclarg(argv, 4, frame) > 2) datum = klib::pad(frame, 6);
  // The layout "*" means that none was given; an argument of 3 characters or fewer leaves it so.
  if (argument(argv, 5, format_arg, "input record layout") > 3) layout = format_arg;

  const klib::Datum d = klib::datum_named(datum, "dovrel: the frame (argument 4)");
  tab.frm = Frm{d.semi, d.finv, d.dx, d.dy, d.dz};
  double epoch = 1990.0;
  const int style = style_of(style_arg);
  if (style_uses_layout(style) && layout[0] != '*') {
    try {
      // Built for its constructor alone, which throws on a bad edit-descriptor list; the object
      // itself is not used.
      klib::Layout check(layout);
    } catch (const std::invalid_argument& e) {
      klib::stop(" dovrel: the input record layout (argument 5) is not a valid edit-descriptor list: '" +
                 layout + "' (" + e.what() + ")");
    }
  }

  // The input first: a missing input leaves no net file behind.
  std::ifstream in;
  if (const std::string why = klib::open_input(in, infile); !why.empty())
    klib::stop(klib::format_free({"error in openning ", klib::pad(infile, 64)}) + "\n " + why);
  // Has to come before the output is opened, as input and output may be given the same name.
  klib::refuse_overwrite("dovrel", infile, tab.netf.name);

  klib::write_free(std::cout, {" Begin to form KORD style net-file ..."});
  // The records are gathered first: a run that reads none writes no net file.
  std::ostringstream body;
  // The readers take a plain ostream and need not know that they write to memory.
  std::ostream& out = body;
  // The readers differ in what they are given: those that get tab.frm can convert Cartesian
  // coordinates with the datum chosen above, others get the layout and the starting epoch.
  switch (style) {
    case 1: rd_prawl_net(in, infile, out, layout, epoch, tab.netf); break;
    case 2: rd_glbk_net(in, infile, out, tab.frm, tab.netf); break;
    case 3: rd_usgs_net(in, infile, out, layout, epoch, tab.netf); break;
    case 4: rd_ipgp_net(in, infile, out, tab.frm, tab.netf); break;
    case 5: rd_bb_net(in, infile, out, layout, epoch, tab.netf); break;
    case 6: rd_lfile(in, infile, out, layout, tab.frm, tab.netf); break;
    case 8: rd_berne_net(in, infile, out, tab.frm, tab.netf); break;
    case 9: rd_sinex_net(in, infile, out, tab.frm, tab.netf); break;
    case 10: rd_stainfo(in, infile, out, tab.frm, tab.netf); break;
    case 11: rd_kord_out(in, infile, out, tab.netf); break;
    case 12: rd_sta_pos(in, infile, out, tab.frm, tab.netf); break;
    case 13: rd_itrf_txt(in, infile, out, tab.frm, tab.netf); break;
    case 14: rd_sopac_v(in, infile, out, tab.netf); break;
    default: rd_syn(in, infile, out, tab.netf); break;
  }
  // The words "(the default)" are added when style 1 was reached without being asked for by name,
  // so a mistyped style shows up in the message.
  klib::require_read(records_written(body.str(), style), "dovrel", "record", infile,
                     " as style " + style_name(style) +
                         (style == 1 && style_arg != "prawl" && style_arg != "PRAWL" ? " (the default)" : "") +
                         "; argument 3 names the style of the file");

  // Written under a temporary name and put in place complete: a write that
  // fails (" error writing <name>: <reason>") leaves the previous file.
  klib::RunFileSet files;
  std::ofstream net;
  if (const std::string why = files.open(net, "the net file", tab.netf.name); !why.empty())
    klib::stop(klib::format_free({"error in openning ", klib::pad(tab.netf.name, 64)}) + "\n " + why);
  // The heading is written after the reading, so its time is that of the end of the conversion.
  head(net, infile, datum, Stamp::now());
  net << body.str();
  files.commit();
  klib::write_free(std::cout, {" dovrel: job finished"});
  klib::normal_stop();
}

// ------------------------------------------------------------ shared by the readers

long records_written(std::string_view body, int style) {
  // A record counts by its newline, so a reader must end each one with a newline and write no
  // other lines. For style 4 one line is taken off: a body of the reference-epoch line alone
  // counts as 0 records.
  long lines = static_cast<long>(std::count(body.begin(), body.end(), '\n'));
  if (style == 4 && lines > 0) --lines;  // the IPGP reader's reference-epoch line
  return lines;
}

// Writes without any check or message; write_record adds the notes on repeated names and spans.
// The times t1 and t2 go into the first two extra fields, and the third is set to 0.
void write_station(std::ostream& out, const Station& s) {
  klib::NetRecord r;
  r.name = s.name;
  r.full_name = s.full_name;
  klib::set_net_latitude(r, s.lat);
  klib::set_net_longitude(r, s.lon);
  r.height = s.height;
  r.vel = s.vel;
  r.epoch = s.epoch;
  r.extra = {s.t1, s.t2, 0.0};
  klib::write_net_v3(out, r, s.full_name_column);
}

void write_record(std::ostream& out, const Station& s, Netf& netf, const klib::RecordReader& rr) {
  // A station collected from an earlier line carries that line's number in s.line; with 0 there,
  // the reader's current line is named.
  std::cout << netf.note_record(rr.name(), s.line > 0 ? s.line : rr.line_number(), s.name, s.t1, s.t2);
  write_station(out, s);
}

void write_entered(std::ostream& out, const Station& s, Netf& netf, const klib::RecordReader& rr) {
  // Room is tested before the record goes out, so that a full table is met before a record is
  // written whose name could not be entered.
  netf.check_room();
  write_record(out, s, netf, rr);
  netf.enter(s.name);
}

// The frame's offsets dx, dy and dz go in along with the ellipsoid, so the angles and the height
// refer to the datum chosen in run.
Geodetic to_geodetic(const Frm& frm, double x, double y, double z) {
  Geodetic g;
  klib::geoxyz(frm.semi, frm.finv, frm.dx, frm.dy, frm.dz, g.lat, g.lon, g.h, x, y, z, 2, g.rnh);
  return g;
}

// Fills position, height and velocity alone; names, epoch and time span stay the caller's to set.
void set_from_cartesian(Station& s, const Frm& frm, const std::array<double, 3>& xyz,
                        const std::array<double, 3>& v) {
  const Geodetic g = to_geodetic(frm, xyz[0], xyz[1], xyz[2]);
  s.lat = latitude_angle(g.lat);
  s.lon = west_longitude(g.lon);
  s.height = g.h;
  // The velocity is turned into local components at the point itself, with g.lon as geoxyz gave it
  // and not the west longitude stored in s.lon.
  klib::sph_ca(g.lat, g.lon, v[0], v[1], v[2], s.vel[0], s.vel[1], s.vel[2], 2);
}

// The sign goes into the letter and the parts stay positive. Half a degree south is thus S 0 30 0,
// which a signed degree of 0 could not express. Zero latitude gets N.
klib::NetAngle latitude_angle(double lat) {
  klib::NetAngle a;
  a.letter = lat >= 0.0 ? 'N' : 'S';
  klib::rtodms(std::fabs(lat), a.deg, a.min, a.sec, 1);
  return a;
}

// Takes the angle from a full circle written as 359 59 60, so that no part needs to borrow. 243 15
// 0 gives 116 44 60, carried to 116 45 0. The parts must be those of an angle from 0 to below 360
// degrees.
klib::NetAngle west_longitude(int d, int m, double s) {
  // Without this case zero would come out as 360 0 0.
  if (d == 0 && m == 0 && s == 0.0) return klib::NetAngle{'W', 0, 0, 0.0};
  klib::NetAngle a{'W', 359 - d, 59 - m, 60.0 - s};
  // Seconds are carried first because they can push the minutes to 60: 240 0 0 gives 119 59 60,
  // then 119 60 0, then 120 0 0.
  if (a.sec >= 60.0) {
    a.sec -= 60.0;
    a.min += 1;
  }
  if (a.min > 59) {
    a.min -= 60;
    a.deg += 1;
  }
  return a;
}

klib::NetAngle west_longitude(double lon) {
  int d = 0, m = 0;
  double s = 0.0;
  klib::rtodms(lon, d, m, s, 1);
  return west_longitude(d, m, s);
}

// fmod keeps the sign of its argument, hence the added turn: -75 gives 285, and 725 gives 5.
double reduce_longitude(double lon_deg) {
  double l = std::fmod(lon_deg, 360.0);
  if (l < 0.0) l += 360.0;
  if (l >= 360.0) l = 0.0;  // a hair below 0 rounds up to 360
  return l;
}

// The result has exactly n characters: "AB" with n = 4 and '_' gives "AB__", and "ABCDE" is cut to
// "ABCD".
std::string pad_with(std::string_view s, std::size_t n, char fill) {
  std::string out(s.substr(0, std::min(n, s.size())));
  out.resize(n, fill);
  return out;
}

// Padding the code first keeps the suffix in characters 5-8, so a three-letter code has a blank
// before the underscore.
std::string code_gps(std::string_view code) { return klib::pad(code, 4) + "_GPS"; }


// ------------------------------------------------------------ the line rules of every style

namespace {

// The word of a line about column `at` (from 0), for a message.
std::string words_about(std::string_view line, std::size_t at) {
  // When `at` is the first character of a word, the word before it is taken as well: in "AB CD",
  // index 3 gives "AB CD" but index 4 gives "CD". `at` must lie within the line.
  std::size_t a = at, b = at + 1;
  while (a > 0 && line[a - 1] == ' ') --a;
  while (a > 0 && line[a - 1] != ' ') --a;
  while (b < line.size() && line[b] != ' ') ++b;
  return klib::visible(line.substr(a, b - a));
}

}  // namespace

// `first` and `last` are columns counted from 1, both included. A 0 leaves that end open, and a
// range beyond the line's end is cut to the line or passes as empty.
void printable_only(const klib::RecordReader& rr, std::string_view line, std::string_view what, std::size_t first,
                    std::size_t last) {
  const std::size_t begin = first == 0 ? 0 : first - 1;
  const std::size_t end = last == 0 ? line.size() : std::min(line.size(), last);
  if (begin >= end) return;
  const std::size_t at = klib::unprintable_at(line.substr(begin, end - begin));
  if (at == std::string_view::npos) return;
  // The search ran on a part of the line, so its start is added back to get the index in the whole
  // line.
  const std::size_t i = begin + at;
  static constexpr char hex[] = "0123456789ABCDEF";
  // Where char is signed, a byte above 127 is negative and would index outside `hex`. As unsigned,
  // A0 hexadecimal splits into 10 and 0 and prints as 0xA0.
  const auto u = static_cast<unsigned char>(line[i]);
  const std::string byte = std::string("0x") + hex[u >> 4] + hex[u & 15];
  klib::input_error(rr, words_about(line, i),
                    std::string(what) + ": column " + std::to_string(i + 1) + " holds the byte " + byte +
                        ", outside printable ASCII: a name or a number holds none (a non-breaking space is no "
                        "blank)");
}

// Walks the layout as a read would, but only notes where the fields lie. For (A4,2X,F8.3) with a
// text and a number it gives columns 1-4 and 7-14. The walk ends when the items run out.
std::vector<FieldColumns> layout_fields(const klib::Layout& layout, std::span<const klib::In> items) {
  std::vector<FieldColumns> out;
  std::size_t pos = 0, item = 0, element = 0;
  // Moves on to the next item with an element still to fill; an item of size 0 is stepped over,
  // which is why this also runs once before the walk.
  const auto settle = [&] {
    while (item < items.size() && element >= items[item].size()) {
      ++item;
      element = 0;
    }
  };
  settle();
  klib::run_layout(
      layout.root(), pos, [&] { return item < items.size(); },
      [&](const klib::LayoutOp& op, int) {
        const klib::In& in = items[item];
        const bool text = in.kind() == klib::In::Kind::text;
        std::size_t w = 0;
        // A text edit without a width takes the present length of its target string, so the caller
        // must size that string beforehand.
        if (op.w >= 0) w = static_cast<std::size_t>(op.w);
        else if (text) w = static_cast<const std::string*>(in.ptr())->size();
        out.push_back({pos + 1, pos + w, !text && op.kind != klib::LayoutKind::a});
        pos += w;
        ++element;
        settle();
        return true;
      },
      [] { return false; },  // the styles' layouts read one record
      [&](const klib::LayoutOp& op) { pos += op.text.size(); });
  return out;
}

// The index lists refer to `items`, not to fields. The order is: bytes, reading, then slipped text
// and blank fields. A failed read with neither a tab nor a comment word is returned for the caller
// to handle; the field checks run only on a line that was read.
klib::ReadResult read_station_columns(const klib::RecordReader& rr, std::string_view line, const klib::Layout& layout,
                                      std::span<const klib::In> items, std::string_view what,
                                      std::initializer_list<std::size_t> free_text,
                                      std::initializer_list<std::size_t> unused,
                                      std::initializer_list<std::size_t> names,
                                      std::initializer_list<std::size_t> left) {
  const std::vector<FieldColumns> fields = layout_fields(layout, items);
  const auto among = [](std::initializer_list<std::size_t> l, std::size_t k) {
    return std::find(l.begin(), l.end(), k) != l.end();
  };
  // The values' indices by field: a span target fills several fields.
  std::vector<std::size_t> value_of;
  // Items of sizes 1, 3 and 1 give 0 1 1 1 2, so the fields 1 to 3 all lead back to item 1.
  for (std::size_t k = 0; k < items.size(); ++k) value_of.insert(value_of.end(), items[k].size(), k);
  // Every column up to the last field's, but those of free text: a byte
  // there, in a column the layout skips too, moves the columns after it.
  std::size_t end = 0;
  for (const FieldColumns& f : fields) end = std::max(end, f.last);
  std::size_t from = 1;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (f >= value_of.size() || !among(free_text, value_of[f])) continue;
    if (fields[f].first > from) printable_only(rr, line, what, from, fields[f].first - 1);
    // With free text in columns 5-20 and a last field ending in 40, columns 1-4 and 21-40 are
    // checked. The max keeps `from` from moving back when a layout returns to earlier columns.
    from = std::max(from, fields[f].last + 1);
  }
  // The test also keeps a layout without columns away from printable_only, where a `last` of 0
  // would mean the whole line.
  if (end >= from) printable_only(rr, line, what, from, end);
  const klib::ReadResult r = klib::read_rec_uncut(line, layout, items, rr.name(), rr.line_number());
  if (r.tab) klib::input_error(rr, r);
  if (!r.ok()) {
    // A comment sign after the last field cannot have caused the failure and is not looked for.
    const std::string_view read = line.substr(0, std::min(line.size(), end));
    for (std::size_t i = 0; i < read.size(); ++i)
      if ((read[i] == '#' || read[i] == '!') && (i == 0 || read[i - 1] == ' '))
        klib::input_error(rr, words_about(line, i),
                          std::string(what) + ": a word beginning with \"" + read[i] + "\" stands in column " +
                              std::to_string(i + 1) +
                              ", among the columns the line is read by: it holds no comment, and the word moves "
                              "every column after it");
    return r;
  }
  // The text fields written from their first column.
  const auto skipped = [&](std::size_t column) {
    // A character just before a text field is a slip only if that column belongs to no field;
    // fields that touch are normal.
    for (const FieldColumns& g : fields)
      if (column >= g.first && column <= g.last) return false;
    return true;
  };
  for (std::size_t f = 0; f < fields.size(); ++f) {
    // A field starting beyond the line is left to the blank-field check below, and the substr that
    // follows needs a start within the line.
    if (f >= value_of.size() || !among(left, value_of[f]) || fields[f].first > line.size()) continue;
    const std::size_t a = fields[f].first, b = std::min(fields[f].last, line.size());
    const std::string_view text = line.substr(a - 1, b - a + 1);
    if (text.find_first_not_of(' ') == std::string_view::npos) continue;
    const bool late = text[0] == ' ';
    const bool early = a > 1 && line[a - 2] != ' ' && skipped(a - 1);
    if (!late && !early) continue;
    klib::input_error(rr, klib::visible(klib::trim_right(line)),
                      std::string(what) + ": the text field of columns " + std::to_string(a) + "-" +
                          std::to_string(fields[f].last) +
                          (late ? " begins with a blank" : " has a character in the blank column " + std::to_string(a - 1) + " before it") +
                          ": a name or a code is written from its field's first column, and this one has slipped "
                          "off it");
  }
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const bool name = f < value_of.size() && among(names, value_of[f]);
    // Text outside `names` may be blank; a number or a name may not, unless its item is listed in
    // `unused`.
    if ((!fields[f].number && !name) || (f < value_of.size() && among(unused, value_of[f]))) continue;
    const std::string_view text =
        fields[f].first <= line.size() ? line.substr(fields[f].first - 1, fields[f].last - fields[f].first + 1)
                                       : std::string_view();
    if (text.find_first_not_of(' ') != std::string_view::npos) continue;
    klib::input_error(rr, klib::visible(klib::trim_right(line)),
                      std::string(what) + ": the " + (name ? "name " : "") + "field of columns " +
                          std::to_string(fields[f].first) + "-" + std::to_string(fields[f].last) +
                          (fields[f].first > line.size() ? " lies after the line's end" : " is blank") +
                          ": a value left out is no value, not a zero");
  }
  return r;
}

// The sign counts at the start of the first word, even after leading blanks; an empty line is no
// comment.
bool comment_line(std::string_view line) {
  const std::string w = word(line, 1);
  return !w.empty() && (w[0] == '#' || w[0] == '!');
}

// True tells the caller to skip the line, which has then been reported. An empty word gives false,
// so a missing number is still the caller's to handle.
bool values_commented_out(const klib::RecordReader& rr, std::string_view first_number, std::string_view what) {
  if (first_number.empty() || (first_number[0] != '#' && first_number[0] != '!')) return false;
  klib::passed_over(rr, first_number,
                    std::string(what) + ": a comment begins where its first number stands: the line holds none of "
                                        "its values");
  return true;
}

// Case counts: with 'N' and 'S' expected, 'n' is refused. `column` serves the message alone.
void hemisphere_letter(const klib::RecordReader& rr, char letter, char positive, char negative, std::size_t column) {
  if (letter == positive || letter == negative) return;
  klib::input_error(rr, klib::visible(std::string(1, letter)),
                    "the hemisphere letter of column " + std::to_string(column) + " is none of " + positive + " and " +
                        negative);
}

void within_width(const klib::RecordReader& rr, std::string_view line, std::size_t width, std::string_view what) {
  if (line.size() <= width) return;
  // Index `width` is column width + 1, the first one not read. Blanks from there on are accepted,
  // so trailing padding does no harm.
  const std::size_t at = line.find_first_not_of(' ', width);
  if (at == std::string_view::npos) return;
  klib::input_error(rr, words_about(line, at),
                    std::string(what) + " holds characters from column " + std::to_string(at + 1) +
                        ", after column " + std::to_string(width) + ", where its reading ends: they would be cut");
}

}  // namespace dovrel
