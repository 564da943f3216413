/*
 * Runs the two passes of the station identity check on state kept in Usa between them. The mode 1
 * call reads the list, sorts its identifiers into known and unknown, reports the count and sizes
 * the seen flags to the known list; the mode 2 call turns those flags into a list of missing
 * stations per group. Mode 1 must come first, with the flags set in between, because flag k of a
 * group belongs to entry k of the known list. Another mode does nothing.
 */
#include "morvel/input/staid.hpp"

#include <vector>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace morvel {

namespace {

constexpr int id_width = 4;

// The layout breaks the rows: with ten identifiers to a row, 23 of them print as 10, 10 and 3.
void write_ids(std::ostream& os, std::string_view layout, const std::vector<std::string>& ids) {
  std::vector<klib::Item> items(ids.begin(), ids.end());
  klib::write_rec(os, layout, items);
}

// Reads the list; returns a warning line, naming the file and the line, for
// each identifier that begins no listed site name.
std::vector<std::string> read_list(Usa& usa, const Sites& sites, int n_sites, std::istream& is,
                                   const std::string& file_name) {
  std::vector<std::string> notes;
  // A stream read to its end keeps its fail bit, and seekg does nothing while that is set, so
  // clear comes first.
  is.clear();
  is.seekg(0);
  klib::RecordReader rr(is, file_name);
  usa.sta_known.clear();
  usa.sta_unknown.clear();
  usa.sta_lines = 0;
  std::string line, id;
  while (rr.getline(line)) {
    // The limit is tested before the line is counted, and 1LL makes the sum 64-bit so that it
    // cannot overflow.
    klib::check_capacity(usa.sta_lines + 1LL, max_staid_lines, "usa (station identity list lines)", "lines");
    ++usa.sta_lines;
    id.clear();
    // A tab before the identifier or among its columns moves it: the read
    // stops naming the column.
    if (const klib::ReadResult r = klib::read_rec(line, "(1x,a4)", {klib::In(id)}); !r.ok()) klib::input_error(rr, r);
    // Padding gives a short identifier its four columns: AB is kept, matched and printed as AB and
    // two blanks.
    id = klib::pad(id, id_width);
    if (klib::match_name(n_sites, id_width, sites.name, id) > 0) {
      klib::check_capacity(static_cast<long long>(usa.sta_known.size()) + 1, max_staid_known,
                           "usa (known station identifiers)", "identifiers");
      usa.sta_known.push_back(id);
    } else {
      klib::check_capacity(static_cast<long long>(usa.sta_unknown.size()) + 1, max_staid_unknown,
                           "usa (unknown station identifiers)", "identifiers");
      usa.sta_unknown.push_back(id);
      notes.push_back(klib::input_warning_text(file_name, rr.line_number(), id,
                                               "a station identifier begins no name of the site list"));
    }
  }
  return notes;
}

void report_list(const Usa& usa, const std::vector<std::string>& notes, const StaidOutputs& o) {
  for (std::ostream* f : {o.warning, o.report}) {
    if (!f) continue;
    klib::pline(*f, 100, '-', 2);
    klib::write_rec(*f, "(2x,a10,i6,a41)",
                    {"There are ", usa.sta_lines, " local stations listed in the sta_id file"});
  }
  const std::vector<std::string>& unknown = usa.sta_unknown;
  if (unknown.empty()) {
    if (o.report) klib::write_rec(*o.report, "(2x,a54)", {"All listed stations are in apriori and site list files"});
    return;
  }
  const int n = static_cast<int>(unknown.size());
  const klib::Item line[] = {"Warning: apriori or site list files miss ", n, "listed local stations"};
  klib::write_rec(o.out, "(2x,a41,i5,2x,a21)", line);
  // The full list goes to one file, the warning file if open and otherwise the report; the note
  // lines below go to both.
  if (o.warning) {
    klib::write_rec(*o.warning, "(2x,a41,i5,2x,a21)", line);
    write_ids(*o.warning, "(50(10(2x,a4),/))", unknown);
  } else if (o.report) {
    klib::write_rec(*o.report, "(2x,i5,2x,a58)", {n, "listed stations are missing in apriori or site list files:"});
    write_ids(*o.report, "(50(10(2x,a4),/))", unknown);
  }
  for (std::ostream* f : {o.warning, o.report})
    if (f)
      for (const std::string& note : notes) *f << note << '\n';
}

void report_groups(const Usa& usa, std::span<const int, n_groups> groups, double epoch, const StaidOutputs& o) {
  if (!o.warning && o.report) {
    klib::pline(*o.report, 100, '-', 2);
    klib::write_rec(*o.report, "(2x,a53)", {"Check if data files contain all listed local stations"});
  }
  const int known = static_cast<int>(usa.sta_known.size());
  for (int g = 1; g <= n_groups; ++g) {
    if (klib::at1(groups, g) <= 0) continue;
    std::vector<std::string> missing;
    for (int k = 1; k <= known; ++k)
      if (usa.seen(g, k) == 0) missing.push_back(klib::at1(usa.sta_known, k));
    const int n = static_cast<int>(missing.size());
    if (n > 0) {
      klib::write_rec(o.out, "(2x,a22,i3,a8,i5,a10)", {"Warning: data subgroup", g, " misses ", n, " stations."});
      std::ostream* f = o.warning ? o.warning : o.report;
      if (o.warning)
        klib::write_rec(*o.warning, "(2x,a22,i3,a8,i5,a10)", {"Warning: data subgroup", g, " misses ", n, " stations:"});
      else if (o.report)
        klib::write_rec(*o.report, "(2x,a13,i3,a21,i5,a10)",
                        {"data subgroup", g, " misses the following", n, " stations:"});
      if (f) write_ids(*f, "(100(10(2x,a4),/))", missing);
    }
    // The test on known keeps the fraction from a division by zero. With 3 of 40 stations missing
    // in group 2 the row ends in 0.0750 and group_02; a group that misses none still gets its row.
    if (known > 0 && o.warning)
      klib::write_rec(*o.warning, "(f10.4,2i6,f7.4,2x,a6,i2.2)",
                      {epoch, known, n, static_cast<double>(n) / known, "group_", g});
  }
}

}  // namespace

void check_staid(Usa& usa, const Sites& sites, int n_sites, std::istream& is, const std::string& file_name,
                 std::span<const int, n_groups> groups, double epoch, int mode, const StaidOutputs& o) {
  if (mode == 1) {
    report_list(usa, read_list(usa, sites, n_sites, is, file_name), o);
    // read_list has run by now, as an argument of the call above, so the flags get the length of
    // the new known list, all zero.
    for (std::vector<int>& seen : usa.sta_seen) seen.assign(usa.sta_known.size(), 0);
  } else if (mode == 2) {
    report_groups(usa, groups, epoch, o);
  }
}

}  // namespace morvel
