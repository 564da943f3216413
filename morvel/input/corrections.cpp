/*
 * Works out the corrections to a site's position (offsets, antenna heights, pole tide, ocean and
 * atmospheric loads) and ties a whole solution to the frame of the site tables. corrections
 * gathers the run's tables, ReaderFiles opens the side files, and correct_site applies the
 * requested corrections in turn to one position. The side-file streams are shared between lookups,
 * which rewind them and read from the top. The pole tide reads pole values stored by earlier
 * calls, so these must be set for the epoch first. rot_soln and ner2xyz change a solution's values
 * and packed covariance together.
 */
#include "morvel/input/corrections.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "lib/calendar.hpp"
#include "lib/cholesky.hpp"
#include "lib/files.hpp"
#include "lib/frame.hpp"
#include "lib/index.hpp"
#include "lib/loadlist.hpp"
#include "lib/matrix.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"
#include "morvel/input/apriori.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr std::size_t antenna_width = 160;
// Bounds the scan in chk_anten; comment and blank lines do not count, since next_antenna passes
// over them.
constexpr long max_antenna_records = 300000;
// 1 / 365.25, the step by which get_correctn walks back through the load series.
constexpr double one_day = 0.0027378507871321013;  // years

// clear comes first: a stream that has been read to its end has its fail bit set, and seekg would
// then not move it.
std::istream& rewound(std::istream& is) {
  is.clear();
  is.seekg(0);
  return is;
}

void cut(std::string& line, std::size_t width) {
  if (line.size() > width) line.resize(width);
}

// The next record of the antenna file: comment and blank lines are passed
// over.
bool next_antenna(klib::RecordReader& rr, const std::string& name, AntennaRecord& r) {
  std::string line;
  while (rr.getline(line)) {
    cut(line, antenna_width);
    if ((!line.empty() && line[0] == '*') || klib::nblen(line) == 0) continue;
    r = antenna_record(line, name, rr.line_number());
    return true;
  }
  return false;
}

// Puts the date on the same scale as the epoch t that chk_anten compares it with.
double record_epoch(const AntennaRecord& r) {
  double t = 0.0;
  klib::get_julday(r.date, 0.0, t, 3);
  return t;
}

}  // namespace

// open_input returns the reason for a failure, so an empty text means the file is open.
void open_side_file(std::ifstream& is, const std::string& name) {
  if (!klib::open_input(is, name).empty()) {
    klib::write_free(std::cout, {" can not open file: ", name});
    klib::stop("");
  }
}

// ------------------------------------------------------------ names

std::string listed_case_twin_text(std::span<const std::string> sites, std::string_view file, long line,
                                  std::string_view name) {
  // At most 8 characters take part, trailing blanks aside; a blank name has no twin.
  const std::size_t len = std::min<std::size_t>(klib::trim_right(name).size(), 8);
  if (len == 0) return {};
  // The listed names cut to the name's length: the readers match a name
  // with the sites it begins.
  std::vector<std::string> heads;
  heads.reserve(sites.size());
  for (const std::string& n : sites) heads.push_back(n.substr(0, len));
  const std::string_view twin = klib::case_twin(name.substr(0, len), heads);
  if (twin.empty()) return {};
  // heads keeps the order of sites, so the position found leads back to the full listed name.
  // Where several sites share the same head, the first listed is the one reported.
  const auto at = static_cast<std::size_t>(std::find(heads.begin(), heads.end(), twin) - heads.begin());
  return klib::case_twin_text(file, line, name.substr(0, len), sites[at], "of the site list");
}

std::vector<std::string> side_file_twins(const FileNames& names, const Iomod& iomod,
                                         std::span<const std::string> sites) {
  std::vector<std::string> out;
  if (sites.empty()) return out;
  if (iomod(io::offset) > 0) {
    std::ifstream is;
    open_side_file(is, names.offset);
    klib::RecordReader rr(is, names.offset);
    for_each_correction(rr, offset_form, [&](const std::string& line) {
      std::string name = klib::word(line, 7);
      if (name.size() > 8) name.resize(8);
      // The word has exactly 8 characters, so the cut above leaves it whole. It stands for the
      // whole list and must not be looked up as a site.
      if (name == "all_site") return;
      if (klib::match_name(static_cast<int>(sites.size()), klib::nblen(name), sites, name) > 0) return;
      if (std::string w = listed_case_twin_text(sites, rr.name(), rr.line_number(), name); !w.empty())
        out.push_back(std::move(w));
    });
  }
  if (iomod(io::antenna) > 0) {
    std::ifstream is;
    open_side_file(is, names.antenna);
    klib::RecordReader rr(is, names.antenna);
    AntennaRecord r;
    std::string prev;
    while (next_antenna(rr, names.antenna, r)) {
      // Compares with the previous record alone, which is enough while a site's records stand
      // together. prev starts empty and codes are padded to 4 characters, so the first record is
      // not skipped.
      if (r.code == prev) continue;  // a site's later records
      prev = r.code;
      if (klib::match_name(static_cast<int>(sites.size()), klib::nblen(r.code), sites, r.code) > 0) continue;
      if (std::string w = listed_case_twin_text(sites, rr.name(), rr.line_number(), r.code); !w.empty())
        out.push_back(std::move(w));
    }
  }
  return out;
}

// ------------------------------------------------------------ offsets

bool get_offset(const OffsetFile& f, double t, int site, std::array<double, 3>& d, int* count) {
  // The whole file is read again at each call, and the entries that match the site, the epoch and
  // the group are summed. Without a match d stays zero and the result is false.
  klib::RecordReader rr(rewound(f.is), f.name);
  d = {0.0, 0.0, 0.0};
  bool found = false;
  const int n = for_each_correction(rr, offset_form, [&](const std::string& line) {
    double ts = 0.0, te = 0.0;
    std::array<double, 3> o{};
    int attr = 0;
    const klib::ReadResult res =
        klib::read_free(line, {klib::In(ts), klib::In(te), klib::In(o[0]), klib::In(o[1]), klib::In(o[2]), klib::In(attr)});
    klib::refuse_not_finite(res, f.name, rr.line_number());
    if (!res.ok()) klib::input_error(f.name, rr.line_number(), res.field, "an offset entry needs two epochs, three offsets and an integer");
    for (const double x : {ts, te}) klib::checked_value(x, klib::Quantity::epoch, rr, "an epoch of an offset");
    for (const double x : o) klib::checked_value(x, klib::Quantity::offset, rr, "an offset");
    if (o[0] == 0.0 && o[1] == 0.0 && o[2] == 0.0) return;
    // The window is widened by 0.0001 year, about 53 minutes, at both ends, so an epoch that
    // rounding puts just outside still counts.
    if (t < ts - 0.0001 || t > te + 0.0001) return;
    std::string name;
    if (klib::lift_arg(line, name, 7) <= 0) return;
    if (name.size() > 8) name.resize(8);
    // Attributes are compared only when both are above 0: with group 2 an entry of attribute 3 is
    // passed over, while one of attribute 0 applies to every group.
    if (attr > 0 && f.group > 0 && attr != f.group) return;
    const int len = klib::nblen(name);
    const int s = klib::match_name(static_cast<int>(f.site_names.size()), len, f.site_names, name);
    // An all_site entry counts only when no listed site matches that name. It adds to the site's
    // own entries rather than replacing them.
    if (s == site || (s == 0 && name == "all_site")) {
      found = true;
      for (int c = 0; c < 3; ++c) d[static_cast<std::size_t>(c)] += o[static_cast<std::size_t>(c)];
    }
  });
  // The count is the number of records the file announces, not the number that matched.
  if (count != nullptr) *count = std::max(n, 0);
  return found;
}

// ------------------------------------------------------------ antenna

AntennaRecord antenna_record(std::string_view line, const std::string& file, long line_number) {
  AntennaRecord r;
  std::array<double, 6> v{};
  // The columns the layout skips beside its numbers are blank: a number
  // that begins in the column before its field or runs on into the one after
  // it has been cut (a phase-centre value from column 110 would lose its
  // sign), and the record stops the run naming the column.
  static const klib::Layout layout("(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)", klib::SkippedColumns::blank_beside_numbers);
  const klib::In items[] = {klib::In(r.code), klib::In(r.date[0]), klib::In(r.date[1]), klib::In(r.date[2]),
                            klib::In(r.date[3]), klib::In(r.date[4]), klib::In(v[0]),     klib::In(v[1]),
                            klib::In(v[2]),      klib::In(v[3]),      klib::In(v[4]),      klib::In(v[5])};
  // A value that is not finite is refused before the general check, so it gets its own message.
  const klib::ReadResult res = klib::read_rec(line, layout, items);
  klib::refuse_not_finite(res, file, line_number);
  if (!res.ok())
    klib::input_error(file, line_number, res.field, "an antenna record does not read with its layout: " + res.reason);
  for (const double x : v) klib::checked_value(x, klib::Quantity::offset, file, line_number, "an antenna offset");
  // A blank offset field, or one the line ends inside, is no value: read as
  // 0 it would change the correction without a word.
  static constexpr std::array<std::size_t, 6> first_column = {39, 47, 55, 111, 119, 127};
  // The columns follow from the layout: 4 + 1 + 4 + 12 + 17 = 38 come before the first offset at
  // 39. Three fields of 8 end at 62, and 48 skipped columns put the fourth at 111. A change to the
  // layout must be carried over here.
  for (const std::size_t a : first_column) {
    const std::string_view field = a <= line.size() ? line.substr(a - 1, 8) : std::string_view();
    const std::string where = "the antenna offset field of columns " + std::to_string(a) + "-" + std::to_string(a + 7);
    if (klib::nblen(field) == 0)
      klib::input_error(file, line_number, klib::visible(klib::trim_right(line)),
                        where + " is blank: an antenna record holds six offsets");
    // A line ending in column 50 gives the field of 47-54 four characters, and 50 < 54 stops the
    // run. The blank test above has to come first: it ensures that find_first_not_of finds a
    // character.
    if (line.size() < a + 7)
      klib::input_error(file, line_number, klib::visible(field.substr(field.find_first_not_of(' '))),
                        where + " is cut short: the line ends in column " + std::to_string(line.size()));
  }
  // The fixed width lets the order check and chk_anten compare codes directly, short ones
  // included.
  r.code = klib::pad(r.code, 4);
  // A record without its date (a site code alone) has no epoch to sort by.
  if (r.date[1] < 1 || r.date[1] > 12)
    klib::input_error(file, line_number, std::string(klib::trim_right(line)),
                      "an antenna record needs a date: year, month (1-12), day, hour, minute in columns 6-21");
  // y refers to the stored date, so the record leaves with the full year: 24 becomes 2024, 98
  // becomes 1998 and 103 becomes 2003. Years from 1000 on stay as they are.
  int& y = r.date[0];
  if (y >= 0 && y <= 49) {
    y += 2000;
  } else if (y >= 50 && y <= 999) {
    y += 1900;
  }
  // The two groups of offsets are added component by component, so columns 39-46 go with 111-118.
  // correct_site uses the third sum as the height.
  for (int c = 0; c < 3; ++c) r.d[static_cast<std::size_t>(c)] = v[static_cast<std::size_t>(c)] + v[static_cast<std::size_t>(c + 3)];
  return r;
}

// chk_anten stops reading at the first record past its site or epoch, which gives the right answer
// only in a file sorted by code and then by time. Codes compare by character value, so case
// matters; equal epochs of one site are accepted.
void check_antenna_order(std::istream& is, const std::string& name) {
  klib::RecordReader rr(rewound(is), name);
  std::string prev;
  double prev_t = 0.0;
  bool any = false;
  AntennaRecord r;
  while (next_antenna(rr, name, r)) {
    const double t = record_epoch(r);
    if (any && r.code < prev)
      klib::input_error(name, rr.line_number(), r.code, "the antenna file is not sorted by site code");
    if (any && r.code == prev && t < prev_t)
      klib::input_error(name, rr.line_number(), r.code, "the records of a site are not in time order");
    prev = r.code;
    prev_t = t;
    any = true;
  }
  rewound(is);
}

// Finds the last record of the site that starts at or before t. With records at 2001.0, 2005.5 and
// 2010.2, t = 2007.0 takes the second. d is zero when the site has no record or t lies before its
// first one.
void chk_anten(std::istream& is, const std::string& name, std::string_view site_name, double t,
               std::array<double, 3>& d) {
  klib::RecordReader rr(rewound(is), name);
  // Sites are matched by their first four characters, so names that differ only further on share
  // their antenna records.
  const std::string want = klib::pad(site_name, 4).substr(0, 4);
  d = {0.0, 0.0, 0.0};
  std::array<double, 3> c{};
  bool found = false;
  AntennaRecord r;
  for (long k = 0; k < max_antenna_records && next_antenna(rr, name, r); ++k) {
    if (r.code == want) {
      // The records are in time order, so c already holds the one in force at t, if there is one.
      if (t < record_epoch(r)) break;
      c = r.d;
      found = true;
    } else {
      if (found) break;
      // In a sorted file a code beyond the wanted one means that the site is not there.
      if (want < r.code) return;
    }
  }
  if (found) d = c;
}

// ------------------------------------------------------------ pole

void pmu_at_epoch(PoleTables& p, std::array<int, 5>& date, double secd) {
  // Without a table both the stored pole and erp.pmu keep their earlier values.
  if (!p.table) return;
  klib::get_pmu_tbl(p.eop, date, secd, p.state.eop, p.warn);
  for (std::size_t k = 0; k < 3; ++k) p.erp.pmu[k] = p.state.eop[k];
}

// Works in two steps through p.state. A mode other than 2 or 3 stores the mean pole of the date
// and leaves disp alone; modes 2 and 3 turn the stored pole into the site's displacement and do
// not look at the date. The storing call must therefore come first for each new epoch.
void mean_pole_corr(PoleTables& p, int site, std::array<int, 5>& date, double secd, std::array<double, 3>& disp,
                    double /*window*/, int mode) {
  if (mode != 2 && mode != 3) {
    klib::mean_pole_corr(date, secd, p.state.mpole);
    return;
  }
  const double lon = site_value(p.sites.geo, p.sites.room, 1, site);
  const double lat = site_value(p.sites.geo, p.sites.room, 2, site);
  double m1 = p.state.mpole[0], m2 = p.state.mpole[1];
  // Without a pole table the file has no pole: mode 3 is mode 2.
  if (mode == 3 && p.table) {
    // state.eop is what pmu_at_epoch stored last, so mode 3 needs that call for the same epoch.
    // The sum goes into copies, which leaves the stored mean pole intact for the next site.
    m1 += p.state.eop[0];
    m2 += p.state.eop[1];
  }
  disp = klib::pole_tide(lat, lon, m1, m2);
}

// ------------------------------------------------------------ loads

void get_aload(std::string_view site, std::span<const std::string> files, AloadTable& tbl) {
  // Emptied first, so that a return without a series leaves no records of the previous site.
  tbl = AloadTable{};
  if (files.empty()) return;
  const std::string name = klib::find_load_series(files, site, 4);
  // A site without a series simply has no load, whereas a series that is found but does not open
  // stops the run.
  if (name.empty()) return;
  std::ifstream is;
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) klib::stop(" can not open load series file " + name + ": " + fault);
  klib::RecordReader rr(is, name);
  std::string header;
  // The first line is a header and must be taken off before the records are read.
  if (!rr.getline(header)) return;
  klib::read_load_series(rr, 2, -1, [&](const klib::LoadRecord& rec) {
    // Tested with the size after the addition, so the table stops at its limit before the four
    // columns grow.
    klib::check_capacity(tbl.size() + 1LL, max_load_records, "aloadtbl (" + name + ")", "load records");
    tbl.up.push_back(rec.up * 0.001);
    tbl.north.push_back(rec.north * 0.001);
    tbl.east.push_back(rec.east * 0.001);
    tbl.epoch.push_back(klib::load_epoch(rec, klib::LoadEpoch::single_factors));
    return true;
  });
}

void get_correctn(const LoadTables& l, std::array<double, 3>& xyz, int site, const M3& m, double t, double span) {
  const Correctn& cn = l.correctn;
  if (cn.otide == 0 && cn.atm == 0) return;
  std::array<double, 3> c{};  // east, north, up
  const std::string& name = klib::at1(l.sites.name, site);
  // Whole days to average over, at least one: a span of 0.3 or 1.9 gives 1, and 7.0 gives 7.
  const int n = std::max(1, static_cast<int>(span));
  if (cn.otide != 0) {
    const int row = l.oload.row(klib::pad(name, 8), std::cout);
    if (row > 0) klib::otide_mean(l.oload, row, t, n, cn.otide_select, 0.001, c);
  }
  if (cn.atm != 0) {
    AloadTable tbl;
    get_aload(name, cn.atm_files, tbl);
    if (tbl.size() > 0) {
      std::array<double, 3> sum{};
      int count = 0;
      double ep = t;
      for (int j = 0; j < n; ++j) {
        const int k = klib::ibtree(tbl.size(), tbl.epoch, ep);
        // The step comes before the test, so a day without a record is passed over and the walk
        // goes on to the day before.
        ep -= one_day;
        if (k <= 0) continue;
        // The load is taken off the position, hence the minus signs.
        sum[0] -= klib::at1(tbl.east, k);
        sum[1] -= klib::at1(tbl.north, k);
        sum[2] -= klib::at1(tbl.up, k);
        ++count;
      }
      // The mean is over the days found: with 5 of 7 days present the sum is divided by 5. The
      // test also avoids a division by zero.
      if (count > 0)
        for (std::size_t i = 0; i < 3; ++i) c[i] += sum[i] / count;
    }
  }
  // Rows of m turn the local east, north and up into x, y and z. Any sign already in m carries
  // over to the loads.
  for (std::size_t r = 0; r < 3; ++r) xyz[r] += m[3 * r] * c[0] + m[3 * r + 1] * c[1] + m[3 * r + 2] * c[2];
}

// ------------------------------------------------------------ the readers' bundle

bool Corrections::bit(int value) const {
  // value is the weight of the bit, not its number: 32 is 1 << 5 and reads the word at opt::bit1 +
  // 5. A value that is not a single bit, such as 3, gives false.
  for (int k = 0; k < n_correction_bits; ++k)
    if (value == (1 << k)) return optnbank(opt::bit1 + k) > 0;
  return false;
}

// A view of the listed sites without the slots beyond them, clamped to the names that exist.
// Resizing sites.name invalidates it.
std::span<const std::string> Corrections::site_names() const {
  return {sites.name.data(), static_cast<std::size_t>(std::clamp(n_sites, 0, static_cast<int>(sites.name.size())))};
}

Corrections corrections(Run& run) {
  klib::EopTables eop;
  const bool table = run.iomod(io::utpm) > 0;
  // These are pointers into run, so run must outlive the bundle.
  if (table) eop = {&run.files.utpm, run.pole.utpm_name, &run.files.leap, run.pole.leap_name};
  klib::PmuWarning warn{&std::cout, run.iomod(io::warning) > 0 ? &run.files.warning : nullptr};
  return Corrections{run.banks.sites,
                     run.glbp(gp::sites),
                     run.names,
                     run.iomod,
                     run.optnbank,
                     PoleTables{run.banks.sites, table, eop, warn, run.pole, run.erp},
                     LoadTables{run.banks.sites, run.correctn, run.oloadtbl},
                     run.banks.qob.extra,
                     run.glbp(gp::outliers),
                     outlier_tables(run, std::cout)};
}

// Offsets are optional and left out when no file is named, but a requested antenna height without
// its file stops the run. The order of the antenna file is checked once here, so the lookups of
// each site need not repeat it.
ReaderFiles::ReaderFiles(const Corrections& c, bool offsets, bool antenna_heights) {
  if (offsets && c.offset_file()) {
    open_side_file(offset, c.names.offset);
    with_offset = true;
  }
  if (antenna_heights && !c.antenna_file()) {
    // Correction bit 8 asks for the antenna file the drive file does not name.
    klib::write_free(std::cout, {" can not open file: "});
    klib::stop(" correction bit 8 (antenna height) is set, but the drive file has no \"antenna\" keyword");
  }
  if (antenna_heights) {
    open_side_file(antenna, c.names.antenna);
    check_antenna_order(antenna, c.names.antenna);
    with_antenna = true;
  }
}

// Bit 32 wins when both are set. Mode 0 makes correct_site leave the pole tide out.
int pole_tide_mode(const Corrections& c) {
  if (c.bit(32)) return 3;
  if (c.bit(1)) return 2;
  return 0;
}

// xyz points to three values that are changed in place. The antenna height and the offsets are
// subtracted and the pole tide is added.
void correct_site(Corrections& c, ReaderFiles& f, int site, double* xyz, double year, std::array<int, 5>& itd,
                  double secd, double span, const SiteCorrections& what) {
  M3 m{};
  ext_jac(c.sites, site, m, 2);
  // The sign is put into the matrix once, so a sign of -1 turns round every correction below, the
  // loads included.
  for (double& v : m) v *= what.sign;
  auto add = [&](const std::array<double, 3>& d, double s) {
    for (std::size_t r = 0; r < 3; ++r) xyz[r] += s * (m[3 * r] * d[0] + m[3 * r + 1] * d[1] + m[3 * r + 2] * d[2]);
  };
  if (what.antenna_up && f.with_antenna) {
    std::array<double, 3> d{};
    chk_anten(f.antenna, c.names.antenna, klib::at1(c.sites.name, site), year, d);
    // Only the height is used; one of a micrometre or less, in units of metres, is treated as
    // zero.
    if (std::fabs(d[2]) > 1e-6) add({0.0, 0.0, d[2]}, -1.0);
  }
  if (what.offsets && f.with_offset) {
    std::array<double, 3> d{};
    if (get_offset({f.offset, c.names.offset, c.site_names(), c.group()}, year, site, d)) add(d, -1.0);
  }
  if (what.pole_mode == 2 || what.pole_mode == 3) {
    std::array<double, 3> d{};
    mean_pole_corr(c.pole, site, itd, secd, d, 1.0, what.pole_mode);
    add(d, 1.0);
  }
  if (what.loads) {
    // get_correctn takes an array, so the three values are copied out and back.
    std::array<double, 3> x = {xyz[0], xyz[1], xyz[2]};
    get_correctn(c.load, x, site, m, year, span);
    std::copy(x.begin(), x.end(), xyz);
  }
}

// ------------------------------------------------------------ solutions

RotTables rot_tables(Run& run) {
  return {run.banks.sites, run.banks.params, site_query(run), run.scode(1), run.clibrary.mas(), run.sltn};
}

// Pulls the solution towards the site model by asking that A' r, the residuals projected on k
// frame partials, be zero within sigma. The first 3 * n of the m values are positions in the order
// of list; the others move through their covariance with them. It needs m >= 3 * n.
void rot_soln(RotTables& r, int n, int m, double t, std::span<const int> list, int k) {
  const int nv = 3 * n;
  std::vector<double>& obs = r.sltn.obs;
  std::vector<double>& cov = r.sltn.cov;
  klib::check_capacity(m, static_cast<long long>(obs.size()), "sltn", "values of the solution");
  klib::check_capacity(static_cast<long long>(klib::packed_size(m)), static_cast<long long>(cov.size()), "scratch1",
                       "covariance elements of the solution");
  // Standard deviations allowed to the k conditions. The table has seven entries, so k must not
  // exceed 7.
  constexpr std::array<double, 7> sigma = {1.0, 1.0, 1.0, 0.02, 0.02, 0.02, 0.2};
  // A copy, because obs has to keep its values until the correction is subtracted at the end.
  std::vector<double> res(obs.begin(), obs.begin() + nv);
  std::vector<double> a(static_cast<std::size_t>(nv) * static_cast<std::size_t>(k), 0.0);  // nv x k by columns
  const double dt = t - r.ref_epoch;
  const Sites& st = r.sites;
  for (int i = 1; i <= n; ++i) {
    int s = klib::at1(list, i);
    if (s <= 0) {
      // An entry without a site has a zero residual, and its rows of A stay zero, so it has no say
      // in the fit.
      for (int c = 0; c < 3; ++c) res[static_cast<std::size_t>(3 * (i - 1) + c)] = 0.0;
      continue;
    }
    int p = 0;
    chk_qob_sit(r.query, s, dt, 3, p);
    std::array<double, 3> model{};
    // The position comes from the apriori parameter if chk_qob_sit finds one of types 1-3,
    // otherwise from the site table. The velocity comes from the site table either way.
    const bool from_params = p > 0 && klib::at1(r.params.type, p) >= 1 && klib::at1(r.params.type, p) <= 3;
    for (int c = 1; c <= 3; ++c) {
      const double base = from_params ? klib::at1(r.params.apr, p + c - 1) : site_value(st.xyz, st.room, c, s);
      model[static_cast<std::size_t>(c - 1)] = base + dt * site_value(st.vel_xyz, st.room, c, s);
    }
    for (int c = 0; c < 3; ++c) res[static_cast<std::size_t>(3 * (i - 1) + c)] -= model[static_cast<std::size_t>(c)];
    for (int l = 1; l <= k; ++l) {
      const std::array<double, 3> col = klib::frame_partials(l, model, r.mas_per_rad, 1e-9);
      for (int c = 0; c < 3; ++c)
        a[static_cast<std::size_t>((l - 1) * nv + 3 * (i - 1) + c)] = col[static_cast<std::size_t>(c)];
    }
  }
  // N = A' Cs A + diag(sigma^2), inverted.
  std::vector<double> nm(klib::packed_size(k), 0.0), work(static_cast<std::size_t>(std::max(nv, k)), 0.0);
  // Packed storage puts the triangle of the first nv values at the front, so the leading
  // packed_size(nv) elements are their covariance.
  klib::atwa(k, nv, a, std::span<const double>(cov.data(), klib::packed_size(nv)), nm, work, 1);
  // The variances also keep N invertible when too few sites are present to determine all k
  // parameters.
  for (int j = 1; j <= k; ++j) nm[klib::packed_index(j, j)] += sigma[static_cast<std::size_t>(j - 1)] * sigma[static_cast<std::size_t>(j - 1)];
  int ierr = 0;
  klib::cholsk(nm, {}, 1, k, ierr);
  if (ierr == 130) {
    klib::write_free(std::cout, {"stop at rot_soln, irow=", k});
    klib::stop("");
  }
  // b = A' r, theta = N^-1 b.
  std::vector<double> b(static_cast<std::size_t>(k), 0.0), theta(static_cast<std::size_t>(k), 0.0);
  for (int l = 0; l < k; ++l)
    for (int c = 0; c < nv; ++c) b[static_cast<std::size_t>(l)] += a[static_cast<std::size_t>(l * nv + c)] * res[static_cast<std::size_t>(c)];
  for (int l = 1; l <= k; ++l)
    for (int j = 1; j <= k; ++j)
      theta[static_cast<std::size_t>(l - 1)] += nm[klib::packed_index_sym(l, j)] * b[static_cast<std::size_t>(j - 1)];
  // G = A' C(1..nv, 1..m), k x m by columns.
  std::vector<double> g(static_cast<std::size_t>(k) * static_cast<std::size_t>(m), 0.0);
  // Runs over all m values, not just the positions, and must read cov before the update at the end
  // changes it.
  for (int j = 1; j <= m; ++j) {
    for (int c = 1; c <= nv; ++c) {
      const double cv = cov[klib::packed_index_sym(c, j)];
      if (cv == 0.0) continue;
      for (int l = 0; l < k; ++l)
        g[static_cast<std::size_t>((j - 1) * k + l)] += a[static_cast<std::size_t>(l * nv + c - 1)] * cv;
    }
  }
  for (int j = 0; j < m; ++j) {
    double s = 0.0;
    for (int l = 0; l < k; ++l) s += g[static_cast<std::size_t>(j * k + l)] * theta[static_cast<std::size_t>(l)];
    obs[static_cast<std::size_t>(j)] -= s;
  }
  // C = C - G' N^-1 G.
  std::vector<double> w2(static_cast<std::size_t>(k), 0.0);
  // Comes last, as it overwrites the covariance from which G was built.
  klib::latwa(m, k, g, nm, std::span<double>(cov.data(), klib::packed_size(m)), w2, 1, 1);
}

// Converts the first n triples of values in place and keeps the Jacobian of each in jac. The m - 3
// * n values after them are left as they are. cov must hold at least packed_size(m) elements or be
// empty, in which case only the values change.
void ner2xyz(int n, int m, std::span<double> values, std::span<double> cov, std::vector<klib::Jac3>& jac) {
  jac.assign(static_cast<std::size_t>(n), klib::Jac3{});
  for (int i = 0; i < n; ++i) {
    double* v = &values[static_cast<std::size_t>(3 * i)];
    std::array<double, 3> x{};
    klib::sph_to_xyz(v[0], v[1], v[2], x, jac[static_cast<std::size_t>(i)]);
    std::copy(x.begin(), x.end(), v);
  }
  if (cov.empty()) return;
  const std::vector<char> all(static_cast<std::size_t>(n), 1);
  klib::sph_cov_to_xyz(cov.first(klib::packed_size(m)), jac, all, m - 3 * n);
}

}  // namespace morvel
