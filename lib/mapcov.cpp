#include "lib/mapcov.hpp"

#include <algorithm>
#include <sstream>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

bool is_map_full_line(std::string_view line) { return line.size() >= 5 && line[0] == ' ' && line.substr(1, 4) == "Full"; }

bool read_map_span_row(std::string_view line, MapRow& row, double& t1, double& t2) {
  if (!read_map_row(line, row).ok()) return false;
  t1 = t2 = 0.0;
  if (line.size() <= 107) return true;
  return read_rec(line.substr(107), "(1X,2F10.4)", {In(t1), In(t2)}).ok();
}

std::string format_map_span_row(const MapRow& row, double t1, double t2) {
  std::ostringstream os;
  write_map_row(os, row);
  std::string s = os.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s + format("(1X,2F10.4)", {t1, t2});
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
      const long want = std::min<long>(left, 6);
      std::size_t got = 0;
      const ReadResult res = read_free(line, {In(std::span<double>(v, static_cast<std::size_t>(want)))}, &got);
      if (!res.ok() || static_cast<long>(got) < want)
        input_error(rr.name(), rr.line_number(), line,
                    res.ok() ? "a covariance line holds fewer than " + std::to_string(want) + " values" : res.reason);
      for (long i = 0; i < want; ++i) packed[k++] = v[i];
      left -= want;
    }
  }
}

}  // namespace klib
