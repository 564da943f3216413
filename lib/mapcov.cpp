/*
 * Handles what a mapping file holds beyond its plain velocity rows: the span after the site name
 * and the lower-triangle covariance block. Both block readers take one triangle row at a time from
 * a shared helper and add it to packed storage, one in full, the other only where row and column
 * belong to kept sites. The block's rows are told apart by position alone, so the reader must
 * stand at the first of them.
 */
#include "lib/mapcov.hpp"

#include <algorithm>
#include <sstream>

#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

bool is_map_full_line(std::string_view line) { return line.size() >= 5 && line[0] == ' ' && line.substr(1, 4) == "Full"; }

bool read_map_span_row(std::string_view line, MapRow& row, double& t1, double& t2) {
  if (!read_map_row(line, row).ok()) return false;
  t1 = t2 = 0.0;
  // The site name ends in column 107, so a line no longer than that is a valid row without a span,
  // and both times stay 0.
  if (line.size() <= 107) return true;
  return read_rec(line.substr(107), "(1X,2F10.4)", {In(t1), In(t2)}).ok();
}

std::string format_map_span_row(const MapRow& row, double t1, double t2, std::string_view file) {
  std::ostringstream os;
  name_output(os, file);
  write_map_row(os, row);
  std::string s = os.str();
  // The line end goes so that the span lands in columns 108-128 of the same line.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s + format_result("(1X,2F10.4)", {t1, t2}, file);
}

namespace {

// Reads block row r (r values, six to a line, the row starting a new line)
// into v. False when the file ends first; a value that does not read stops.
bool read_block_row(RecordReader& rr, long r, std::vector<double>& v) {
  v.clear();
  std::string line;
  long left = r;
  while (left > 0) {
    // v may hold part of the row at this point; both callers drop it.
    if (!rr.getline(line)) return false;
    double vals[6] = {};
    const long want = std::min<long>(left, 6);
    // The line holds these values alone: one more word is a number split
    // by a blank.
    form_words(rr, line, {static_cast<int>(want)}, "a covariance line");
    std::size_t got = 0;
    const ReadResult res = read_free(line, {In(std::span<double>(vals, static_cast<std::size_t>(want)))}, &got);
    if (!res.ok() || static_cast<long>(got) < want)
      input_error(rr.name(), rr.line_number(), line,
                  res.ok() ? "a covariance line holds fewer than " + std::to_string(want) + " values" : res.reason);
    checked_values(std::span<const double>(vals, static_cast<std::size_t>(want)), Quantity::variance, rr.name(),
                   rr.line_number(), "an element of covariance row " + std::to_string(r));
    v.insert(v.end(), vals, vals + want);
    left -= want;
  }
  return true;
}

}  // namespace

void read_map_covariance(RecordReader& rr, long rows, std::vector<double>& packed) {
  packed.clear();
  packed.reserve(static_cast<std::size_t>(rows * (rows + 1) / 2));
  std::vector<double> v;
  for (long r = 1; r <= rows; ++r) {
    if (!read_block_row(rr, r, v))
      input_error(rr.name(), rr.line_number(), "", "the covariance block ends before its row " + std::to_string(r));
    packed.insert(packed.end(), v.begin(), v.end());
  }
}

long read_map_full_block(RecordReader& rr, const std::vector<char>& keep, std::vector<double>& packed) {
  const long before = static_cast<long>(packed.size());
  const long rows = 3 * static_cast<long>(keep.size());
  std::vector<double> v;
  std::string line;
  for (long r = 1; r <= rows; ++r) {
    if (!keep[static_cast<std::size_t>((r - 1) / 3)]) {
      // The row's line count is r / 6 rounded up: row 6 takes one line, row 7 two. These must be
      // consumed to keep later rows in step.
      for (long k = 0; k < (r + 5) / 6; ++k)
        if (!rr.getline(line)) return static_cast<long>(packed.size()) - before;
      continue;
    }
    if (!read_block_row(rr, r, v)) return static_cast<long>(packed.size()) - before;
    // With three sites and the second not kept, rows 1-3 give 1, 2 and 3 values, and rows 7-9 give
    // columns 1-3 and 7 to r, so 4, 5 and 6: 21 in all, the full triangle of 6 rows.
    for (long c = 1; c <= r; ++c)
      if (keep[static_cast<std::size_t>((c - 1) / 3)]) packed.push_back(v[static_cast<std::size_t>(c - 1)]);
  }
  return static_cast<long>(packed.size()) - before;
}

}  // namespace klib
