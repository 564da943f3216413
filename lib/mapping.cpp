/*
 * Converts velocity rows between text and MapVelocity through fixed-column layouts, and loads a
 * covariance block into packed storage. Reading and writing share the two layout strings, so the
 * order of fields in each argument list must match them. The covariance reader starts at the next
 * line of its RecordReader, so the "Full" line must already have been taken.
 */
#include "lib/mapping.hpp"

#include <algorithm>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {
constexpr std::string_view row_layout = "(F10.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8)";
constexpr std::string_view span_layout = "(F10.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8,1X,2F10.4)";
}  // namespace

bool is_map_full_line(std::string_view line) { return line.size() >= 5 && line[0] == ' ' && line.substr(1, 4) == "Full"; }

bool read_map_velocity(std::string_view line, MapVelocity& v, bool with_span) {
  // The span layout ends at column 128 and the plain one at 107, so padding to 128 gives a short
  // line blanks for either.
  const std::string padded = pad(line, std::max<std::size_t>(line.size(), 128));
  const ReadResult r =
      with_span ? read_rec(padded, span_layout,
                           {In(v.lon), In(v.lat), In(v.ve), In(v.vn), In(v.se), In(v.sn), In(v.ren), In(v.vu),
                            In(v.su), In(v.reu), In(v.rnu), In(v.name), In(v.t1), In(v.t2)})
                : read_rec(padded, row_layout,
                           {In(v.lon), In(v.lat), In(v.ve), In(v.vn), In(v.se), In(v.sn), In(v.ren), In(v.vu),
                            In(v.su), In(v.reu), In(v.rnu), In(v.name)});
  v.name = pad(v.name, 8);
  return r.ok();
}

std::string format_map_velocity(const MapVelocity& v, bool with_span) {
  if (with_span)
    return format(span_layout,
                  {v.lon, v.lat, v.ve, v.vn, v.se, v.sn, v.ren, v.vu, v.su, v.reu, v.rnu, v.name, v.t1, v.t2});
  return format(row_layout, {v.lon, v.lat, v.ve, v.vn, v.se, v.sn, v.ren, v.vu, v.su, v.reu, v.rnu, v.name});
}

void read_map_covariance(RecordReader& rr, long rows, std::vector<double>& packed) {
  packed.assign(static_cast<std::size_t>(rows * (rows + 1) / 2), 0.0);
  std::size_t k = 0;
  std::string line;
  for (long r = 1; r <= rows; ++r) {
    long left = r;
    while (left > 0) {
      if (!rr.getline(line))
        input_error(rr.name(), rr.line_number(), "", "the covariance block ends before its row " + std::to_string(r));
      double v[6] = {};
      // A row of 8 values takes two lines, 6 and then 2; the next row starts on a fresh line.
      const long want = std::min<long>(left, 6);
      std::size_t got = 0;
      const ReadResult res = read_free(line, {In(std::span<double>(v, static_cast<std::size_t>(want)))}, &got);
      if (!res.ok() || static_cast<long>(got) < want)
        input_error(rr.name(), rr.line_number(), line,
                    res.ok() ? "a covariance line holds fewer than " + std::to_string(want) + " values" : res.reason);
      // k runs on across rows, so row 3 fills indices 3 to 5, after the 1 + 2 values before it.
      for (long i = 0; i < want; ++i) packed[k++] = v[i];
      left -= want;
    }
  }
}

}  // namespace klib
