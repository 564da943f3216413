#include "lib/netfile.hpp"

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

constexpr const char* layout_v1 =
    "(1X,A8,14X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3,3F8.4)";
constexpr const char* layout_v2 =
    "(1X,A8,12X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F9.3,3F8.4)";
constexpr const char* layout_v3 =
    "(1X,A8,12X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,2F10.4)";

}  // namespace

NetVersion net_version(const std::vector<std::string>& first_lines, const std::string& net_name,
                       FormatLine which, int default_version) {
  NetVersion v{default_version, 0};
  for (std::size_t i = 0; i < first_lines.size(); ++i) {
    const std::string& line = first_lines[i];
    if (line.find("Format") == std::string::npos) continue;
    const char c = line.size() >= 13 ? line[12] : ' ';
    if (c == ' ') {
      v.version = 0;
    } else if (c >= '0' && c <= '9') {
      v.version = c - '0';
    } else {
      input_error(net_name, static_cast<long>(i + 1), trim_right(line),
                  "the version in column 13 of the Format line is not a digit");
    }
    v.line = static_cast<long>(i + 1);
    if (which == FormatLine::first) break;
  }
  return v;
}

bool is_net_record_line(std::string_view line) {
  return !line.empty() && line[0] == ' ' && nblen(line) >= 2;
}

bool read_net_record(std::string_view line, int version, NetRecord& r) {
  r = NetRecord{};
  r.name = std::string(8, ' ');
  std::string ns(1, ' '), ew(1, ' ');
  line = line.substr(0, static_cast<std::size_t>(nblen(line)));
  ReadResult res;
  if (version == 3) {
    res = read_rec(line, layout_v3,
                   {In(r.name), In(ns), In(r.lat_d), In(r.lat_m), In(r.lat_s), In(ew), In(r.lon_d),
                    In(r.lon_m), In(r.lon_s), In(r.height), In(std::span<double>(r.vel)),
                    In(r.epoch), In(r.extra[0]), In(r.extra[1])});
  } else {
    res = read_rec(line, version == 2 ? layout_v2 : layout_v1,
                   {In(r.name), In(ns), In(r.lat_d), In(r.lat_m), In(r.lat_s), In(ew), In(r.lon_d),
                    In(r.lon_m), In(r.lon_s), In(r.height), In(std::span<double>(r.vel)),
                    In(r.epoch), In(std::span<double>(r.extra))});
  }
  r.ns = ns.empty() ? ' ' : ns[0];
  r.ew = ew.empty() ? ' ' : ew[0];
  return res.ok();
}

}  // namespace klib
