#include "lib/loadlist.hpp"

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
