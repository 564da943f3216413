/*
 * Picks a solution block out of an h-file's lines and reads its parameter lines, covariance rows
 * and times. Block choice works on line numbers counted from 1, with 0 for none, while
 * hfile_section returns an index from 0, with -1 for none. Parameter and covariance lines go
 * through a fixed-column layout and are then checked again on the raw text, because a blank or
 * shortened field can still read as a number. Parameter, time and value faults stop the run on the
 * spot; a covariance row that fails to read is returned, and hfile_cov_fault turns it into the
 * message. Rows share only the position of the RecordReader, so they must be read in file order.
 */
#include "lib/hfile.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// A start beyond the end gives an empty view, where substr alone would throw; a count that runs
// past the end is cut. Short lines can therefore be asked for any column.
std::string_view sub(std::string_view s, std::size_t from, std::size_t n) {
  if (from >= s.size()) return {};
  return s.substr(from, n);
}

// The shortest text that reads back as v.
std::string shortest(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the error code needs no test.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Characters a..b (from 1) of text padded with blanks.
std::string cols(std::string_view text, std::size_t a, std::size_t b) {
  // For columns 10-14 this takes 5 characters from index 9. A line too short for them compares as
  // blanks instead of failing.
  return pad(sub(text, a - 1, b - a + 1), b - a + 1);
}

}  // namespace

ReadResult read_hfile_list_line(std::string_view line, const Layout& layout, std::span<const In> items,
                                std::string_view file, long line_no) {
  const ReadResult r = read_rec_uncut(line, layout, items, file, line_no);
  // Only a failure caused by a tab stops here. Any other failure goes back to the caller, for whom
  // it may simply mean the end of the list.
  if (!r.ok() && r.tab) input_error(file, line_no, r.field, r.reason);
  return r;
}

std::vector<long> hfile_track_lines(std::span<const std::string> lines) {
  std::vector<long> out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("track") != std::string::npos) out.push_back(static_cast<long>(i) + 1);
  return out;
}

long hfile_header_track(std::span<const std::string> lines) {
  constexpr std::size_t heading_within = 50;
  const long count = hfile_section(lines, 0, "Number of station");
  // hfile_section also accepts the key in a line without a colon, so the colon is tested
  // separately. Only the first match counts: if it has no colon, no later line is tried.
  if (count < 0 || lines[static_cast<std::size_t>(count)].find(':') == std::string::npos) return 0;
  // The search begins on the line after the match: a match at index 10 has indexes 11 to 60
  // searched.
  const std::size_t from = static_cast<std::size_t>(count) + 1;
  for (std::size_t i = from; i < lines.size() && i < from + heading_within; ++i)
    if (cols(lines[i], 10, 14) == "track") return static_cast<long>(i) + 1;
  return 0;
}

std::vector<long> hfile_block_lines(std::span<const std::string> lines) {
  std::vector<long> out = hfile_track_lines(lines);
  const long heading = hfile_header_track(lines);
  // The heading contains "track" and so is in the list. When there is none, heading is 0, which
  // equals no line number, and nothing is removed.
  std::erase(out, heading);
  return out;
}

long hfile_choose_block(std::span<const long> blocks, int want) {
  constexpr int counted = 4;  // blocks beyond the fourth are never chosen
  const int seen = std::min<int>(counted, static_cast<int>(blocks.size()));
  // An exact match goes first, and the fallbacks serve only 3 and 4. With two blocks, 1 and 2 give
  // themselves, 3 gives the first and 4 the second; with seven, 4 gives the fourth and 5 gives 0.
  if (want >= 1 && want <= seen) return blocks[static_cast<std::size_t>(want - 1)];
  if (want == 3 && seen >= 1) return blocks.front();
  if (want == 4 && seen >= 1) return blocks[static_cast<std::size_t>(seen - 1)];
  return 0;
}

long hfile_section(std::span<const std::string> lines, std::size_t from, std::string_view key) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    // Without a colon, find returns npos and substr keeps the whole line. Text after the colon is
    // never searched, so a value that happens to contain the key does not match.
    const std::string_view head = std::string_view(lines[i]).substr(0, colon);
    if (head.find(key) != std::string_view::npos) return static_cast<long>(i);
  }
  return -1;
}

HfileBlock hfile_pick_block(std::span<const std::string> lines, int want) {
  const std::vector<long> blocks = hfile_block_lines(lines);
  HfileBlock b;
  b.count = blocks.size();
  b.first = hfile_choose_block(blocks, want);
  // count is already set, so the caller can still report how many blocks there are when none fits.
  if (b.first == 0) return b;
  b.last = static_cast<long>(lines.size());
  // The block numbers ascend, so the first one beyond b.first is the next block. With blocks at
  // 20, 300 and 700 in a file of 900 lines, block 2 is 300 to 699 and block 3 runs to 900.
  for (const long t : blocks)
    if (t > b.first) {
      b.last = t - 1;
      break;
    }
  return b;
}

bool read_hfile_param(std::string_view line, HfileParam& p, std::string_view file, long line_no) {
  const auto len = static_cast<std::size_t>(nblen(line));
  if (len <= 5) return false;
  // A tab or another control character moves or hides the columns: the
  // word that holds it is named.
  for (std::size_t i = 0; i < len; ++i) {
    // Unsigned, because a byte of 0x80 or above would be negative as a signed char and be taken
    // for a control character.
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c != 0x7f) continue;
    std::size_t a = i, b = i;
    while (a > 0 && line[a - 1] != ' ') --a;
    while (b < len && line[b] != ' ') ++b;
    input_error(file, line_no, visible(line.substr(a, b - a)), "a control character in a parameter line");
  }
  // The "Covariance" heading with no parameter number before it ends the
  // list as a short line does; any other line must read.
  if (line.find("Covariance") != std::string_view::npos) {
    // Columns 2-5, the I4 field of the layout below. A heading line that does have a number there
    // goes on to be read as a parameter line.
    std::string_view num = sub(line, 1, 4);
    while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
    while (!num.empty() && num.back() == ' ') num.remove_suffix(1);
    if (!num.empty() && (num.front() == '+' || num.front() == '-')) num.remove_prefix(1);
    // all_of is true for an empty range, so without the separate test a blank number field would
    // pass as a number.
    if (num.empty() || !std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  // The columns beside the two values are blank: a number that begins
  // before its field or runs on past it has been cut.
  static const Layout layout("(1X,I4,A1,A4,A16,1X,F23.16,4X,D23.16)", SkippedColumns::blank_beside_numbers);
  std::string marker;
  // The items are bound to the layout's fields by position, so their order must follow the layout
  // string.
  const In items[] = {In(p.number), In(marker), In(p.part1), In(p.part2), In(p.apriori), In(p.adjust)};
  if (const ReadResult r = read_rec(line, layout, items); !r) {
    std::string_view field = r.field;
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    input_error(file, line_no, visible(field), "a parameter line that does not read (" + r.reason + ")");
  }
  // A value field that is blank or that the line ends inside is no value
  // (the layout would read it as 0 or as a shortened number).
  for (const auto& [a, b, what] : {std::tuple<std::size_t, std::size_t, const char*>{28, 50, "apriori value"},
                                   {55, 77, "adjustment"}}) {
    // Columns count from 1 and sub from 0: columns 28-50 become 23 characters from index 27.
    const std::string_view text = sub(line, a - 1, b - a + 1);
    const auto first = text.find_first_not_of(' ');
    const std::string where = std::string("the ") + what + " field (columns " + std::to_string(a) + "-" +
                              std::to_string(b) + ")";
    // The blank test has to come first: the next message cuts the text at first, which must be a
    // real position.
    if (first == std::string_view::npos) input_error(file, line_no, visible(text), where + " is blank");
    // The full size counts here, trailing blanks included, unlike len above. A line of 70
    // characters ends inside columns 55-77 and is refused even if its digits look complete.
    if (line.size() < b)
      input_error(file, line_no, visible(text.substr(first)),
                  where + " is cut short: the line ends in column " + std::to_string(line.size()));
  }
  p.marker = marker.empty() ? ' ' : marker[0];
  // hfile_label compares part 1 as a whole against four-character names, blanks included, so both
  // parts are brought to their full width here.
  p.part1 = pad(p.part1, 4);
  p.part2 = pad(p.part2, 16);
  return true;
}

// The order of the tests matters. The zenith test looks at part 2 alone and goes before those on
// part 1, and site takes whatever is left. The label is split after four characters, so "X POLE
// RATE" has part 2 "LE RATE", with RATE in characters 4-7, while "UT1-TAI RATE" has "TAI RATE",
// with RATE in characters 5-8.
HfileLabel hfile_label(const HfileParam& p) {
  const std::string& a = p.part1;
  const std::string& b = p.part2;
  if (cols(b, 2, 7) == "ATMZEN") return HfileLabel::zenith;
  if (a == "SVAN" && b.starts_with("T")) return HfileLabel::sat_antenna;
  if (a == "X PO") return cols(b, 4, 7) == "RATE" ? HfileLabel::x_pole_rate : HfileLabel::x_pole;
  if (a == "Y PO") return cols(b, 4, 7) == "RATE" ? HfileLabel::y_pole_rate : HfileLabel::y_pole;
  if (a == "UT1-") return cols(b, 5, 8) == "RATE" ? HfileLabel::ut1_rate : HfileLabel::ut1;
  if (cols(b, 12, 14) == " PN") return HfileLabel::satellite;
  return HfileLabel::site;
}

bool hfile_radius(const HfileParam& p) { return cols(p.part2, 2, 7) == "RADIUS"; }

// Reads the row line by line straight into out, which must have room for j values, and checks
// ranges only once the whole row is in. On a failure, out may already hold the values of earlier
// lines.
ReadResult read_hfile_cov_row(RecordReader& rr, int j, std::span<double> out, std::string_view file,
                              long first_line) {
  // "(6X,1200(5(1X,D23.16),:,/,6X))": five values a line, each line of the
  // row read on its own so that a blank or cut-short field is seen.
  static const Layout layout("(6X,5(1X,D23.16))", SkippedColumns::blank_beside_numbers);
  constexpr std::size_t per_line = 5, lead = 6, width = 24;  // a blank and D23.16
  const auto n = static_cast<std::size_t>(j);
  std::string l;
  // Row 12 takes three lines, with 5, 5 and 2 values.
  for (std::size_t k0 = 0; k0 < n; k0 += per_line) {
    ReadResult r;
    if (!rr.getline(l)) {
      // Running out before the row's first line is a plain end of file; running out later means a
      // broken row and counts as an error.
      r.status = k0 == 0 ? ReadResult::Status::end_of_file : ReadResult::Status::error;
      r.reason = "the file ends inside covariance row " + std::to_string(j);
      return r;
    }
    const std::size_t cnt = std::min(per_line, n - k0);
    const In items[] = {In(out.subspan(k0, cnt))};
    r = read_rec(l, layout, items);
    if (!r) return r;
    for (std::size_t k = 0; k < cnt; ++k) {
      // The blank before each value is skipped: element 0 has a = 7 and b = 30, columns 8-30 of
      // the line, and element 4 has columns 104-126.
      const std::size_t a = lead + k * width + 1, b = a + width - 1;  // columns from 0: a .. b-1
      const std::string_view text = sub(l, a, width - 1);
      const auto first = text.find_first_not_of(' ');
      const std::string what = "element " + std::to_string(k0 + k + 1) + " of covariance row " + std::to_string(j) +
                               " (columns " + std::to_string(a + 1) + "-" + std::to_string(b) + ")";
      if (first == std::string_view::npos) {
        r.status = ReadResult::Status::error;
        r.field = std::string(text);
        r.reason = what + " is blank";
        return r;
      }
      if (l.size() < b) {
        r.status = ReadResult::Status::error;
        r.field = std::string(text.substr(first));
        r.reason = what + " is cut short: the line ends in column " + std::to_string(l.size());
        return r;
      }
    }
    // The row's last line holds its last elements and nothing after them: a
    // value there is a line of another row (a line doubled or put in), and
    // every element after it would be read in the place of the one before.
    if (const std::size_t end = lead + cnt * width; cnt < per_line && l.size() > end) {
      // With two elements on the last line, end is 6 + 2 * 24 = 54, so a stray value one blank
      // further on is reported from column 56.
      const std::string_view after = std::string_view(l).substr(end);
      if (const auto first = after.find_first_not_of(" \t"); first != std::string_view::npos) {
        r.status = ReadResult::Status::error;
        r.field = std::string(trim_right(after.substr(first)));
        r.reason = "the last line of covariance row " + std::to_string(j) + " holds a value after its " +
                   std::to_string(cnt) + (cnt == 1 ? " element" : " elements") + " (from column " +
                   std::to_string(end + first + 1) + "): a line of the matrix doubled, put in or left out";
        return r;
      }
    }
  }
  // Five elements a line: element k (from 0) on line k / 5 of the row.
  const long row_first = first_line - 1 + rr.line_number() - static_cast<long>((n - 1) / 5);
  for (std::size_t k = 0; k < n; ++k) {
    const long line = row_first + static_cast<long>(k / 5);
    const std::string what = "element " + std::to_string(k + 1) + " of covariance row " + std::to_string(j);
    checked_value(out[k], Quantity::variance, file, line, what);
    // The last element of row j is the diagonal one, a variance. The others are covariances and
    // may be negative.
    if (k + 1 == n && out[k] < 0.0)
      input_error(file, line, shortest(out[k]), what + ", a variance, is negative");
  }
  return ReadResult{};
}

void hfile_cov_fault(const RecordReader& rr, const ReadResult& r, int j, std::string_view file, long first_line) {
  std::string field = r.field;
  while (!field.empty() && field.front() == ' ') field.erase(0, 1);
  while (!field.empty() && field.back() == ' ') field.pop_back();
  // Reasons set by read_hfile_cov_row already name the row; those from the layout read do not, so
  // the row is added to them.
  const std::string reason = r.reason.find("covariance row") != std::string::npos
                                 ? r.reason
                                 : "covariance row " + std::to_string(j) + " does not read (" + r.reason + ")";
  // If nothing has been read yet the line number is raised to 1, so the message names first_line
  // and not the line before it.
  input_error(file, first_line - 1 + std::max(rr.line_number(), 1L), visible(field), reason);
}

ReadResult read_hfile_time(std::string_view value, std::string_view kind, std::array<int, 5>& itd, double& sec,
                           std::string_view file, long line_no, std::size_t* got) {
  // The count is checked before the read, which takes just six values: "20 03 1 15 0 0 0" would
  // otherwise give year 20 and month 3, with its last word unused.
  form_words(value, {6}, "the time on the " + std::string(kind) + " line", file, line_no, 6);
  return read_free(value, {In(itd[0]), In(itd[1]), In(itd[2]), In(itd[3]), In(itd[4]), In(sec)}, got);
}

}  // namespace klib
