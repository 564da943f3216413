#include "lib/loadlist.hpp"

#include <algorithm>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

void read_load_list(std::istream& is, const std::string& file_name, std::string_view table,
                    std::span<std::string> names, int& count, int name_width) {
  RecordReader rr(is, file_name);
  int n = 0;
  const ReadResult rc = rr.read_free({In(n)});
  if (!rc.ok()) input_error(rr, rc);
  check_capacity(n, static_cast<long long>(names.size()), table, "load file names");
  count = 0;
  const std::string layout = "(a" + std::to_string(name_width) + ")";
  for (int i = 0; i < n; ++i) {
    std::string line;
    if (!rr.getline(line)) input_error(rr, "", "unexpected end of file");
    if (nblen(line) > name_width)
      input_error(rr, trim_right(line),
                  "a load file name is longer than " + std::to_string(name_width) + " characters");
    std::string name;
    const ReadResult rn = read_rec(line, layout, {In(name)});
    if (!rn.ok()) input_error(rr, rn);
    names[static_cast<std::size_t>(i)] = pad(name, static_cast<std::size_t>(name_width));
    count = i + 1;
  }
}

}  // namespace klib

namespace klib {

ReadResult read_load_record(RecordReader& rr, LoadRecord& rec, int nmore) {
  std::array<In, 10> items{In(rec.date[0]), In(rec.date[1]), In(rec.date[2]), In(rec.date[3]),
                           In(rec.mjd),     In(rec.up),      In(rec.north),   In(rec.east),
                           In(rec.more[0]), In(rec.more[1])};
  const std::size_t n = 8 + static_cast<std::size_t>(std::clamp(nmore, 0, 2));
  return rr.read_free(std::span<const In>(items.data(), n));
}

}  // namespace klib
