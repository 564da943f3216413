#include "lib/sinex.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <fstream>
#include <ostream>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

// ---------------------------------------------------------------- epochs

int sinex_days_in_year(int year) { return year % 4 == 0 ? 366 : 365; }

int sinex_full_year(int yy) {
  if (yy >= 76 && yy <= 1599) return yy + 1900;
  if (yy <= 75) return yy + 2000;
  return yy;
}

int sinex_short_year(int year) {
  if (year > 1000) year -= 1900;
  if (year > 100) year -= 100;
  return year;
}

double sinex_decimal_year(int year, int doy, int sod) {
  const int y = sinex_full_year(year);
  return y + ((doy - 1) + sod / 86400.0) / sinex_days_in_year(y);
}

SinexTime sinex_time(double t) {
  int year = static_cast<int>(std::floor(t));
  const int days = sinex_days_in_year(year);
  // Seconds since the start of the year; the small allowance keeps a time
  // that stands exactly on a second from falling to the second before it
  // through rounding of the decimal year.
  long long s = static_cast<long long>(std::floor((t - year) * days * 86400.0 + 1e-4));
  if (s < 0) s = 0;
  if (s >= static_cast<long long>(days) * 86400) {
    ++year;
    s = 0;
  }
  SinexTime st;
  st.yy = ((year % 100) + 100) % 100;
  st.doy = static_cast<int>(s / 86400) + 1;
  st.sod = static_cast<int>(s % 86400);
  return st;
}

std::string sinex_site_name(const std::string& code, int n) {
  if (n == 1) return code + "_GPS";
  const std::string num = std::to_string(n);
  if (n < 1 || num.size() > 3) stop(" SINEX site " + code + " has more than 999 solutions");
  return code + "_" + std::string("GP").substr(0, 3 - num.size()) + num;
}

int sinex_site_number(std::string_view name) {
  if (name.size() < 8) return 0;
  const std::string_view suffix = name.substr(4, 4);
  if (suffix == "_GPS") return 1;
  if (suffix[0] != '_') return 0;
  std::size_t lead = suffix.starts_with("_GP") ? 3 : suffix.starts_with("_G") ? 2 : 1;
  int n = 0;
  for (std::size_t i = lead; i < 4; ++i) {
    if (suffix[i] < '0' || suffix[i] > '9') return 0;
    n = 10 * n + (suffix[i] - '0');
  }
  // Only the form sinex_site_name gives: "_GP2" .. "_GP9", "_G10" .. "_G99",
  // "_100" .. "_999".
  const int lo[4] = {0, 100, 10, 2}, hi[4] = {0, 999, 99, 9};
  return n >= lo[lead] && n <= hi[lead] ? n : 0;
}

std::map<std::string, std::string> sinex_point_codes(std::span<const std::string> names, std::string_view program) {
  std::map<std::string, std::vector<std::string>> by_code;
  for (const std::string& nm : names) {
    std::vector<std::string>& v = by_code[pad(nm, 4).substr(0, 4)];
    if (std::find(v.begin(), v.end(), nm) == v.end()) v.push_back(nm);
  }
  std::map<std::string, std::string> pt;
  for (auto& [code, v] : by_code) {
    auto rank = [](const std::string& nm) {
      const int n = sinex_site_number(pad(nm, 8));
      return std::pair<int, const std::string&>(n > 0 ? n : 1000, nm);
    };
    std::sort(v.begin(), v.end(), [&](const std::string& x, const std::string& y) { return rank(x) < rank(y); });
    if (v.size() > 26)
      stop(std::string(1, ' ').append(program).append(": more than 26 sites share the SINEX site code \"") + code +
           "\" (" + v[26] + "): the point codes A to Z are all taken");
    for (std::size_t n = 0; n < v.size(); ++n) {
      std::string point(2, ' ');
      point[1] = static_cast<char>('A' + n);
      pt.emplace(v[n], point);
    }
  }
  return pt;
}

std::string sinex_site_description(std::string_view name, std::string_view text) {
  std::string d = pad(name, 8).substr(0, 8);
  if (!text.empty()) d += ' ' + pad(text, 13).substr(0, 13);
  return pad(d, 22);
}

SinexNaming sinex_key_names(const std::vector<std::string>& lines, std::span<const SinexKey> keys) {
  SinexNaming out;
  // The descriptions of SITE/ID by (code, point); a point listed twice
  // names nothing.
  std::map<std::pair<std::string, std::string>, std::string> described;
  std::map<std::pair<std::string, std::string>, int> listed;
  bool noted = false;
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with("+SITE/ID")) ++i;
  for (++i; i < lines.size() && !lines[i].starts_with("-SITE/ID"); ++i) {
    if (trim_right(lines[i]) == sinex_name_note) noted = true;
    if (!sinex_data_line(lines[i])) continue;
    const std::string l = pad(lines[i], 43);
    const std::pair<std::string, std::string> point{l.substr(1, 4), l.substr(6, 2)};
    ++listed[point];
    described[point] = std::string(trim_right(l.substr(21, 8)));
  }
  if (noted) {
    std::map<std::pair<std::string, std::string>, int> keyed;
    for (const SinexKey& k : keys) ++keyed[{k.code, k.pt}];
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const SinexKey& k : keys) {
      const std::pair<std::string, std::string> point{k.code, k.pt};
      const auto d = described.find(point);
      if (d == described.end() || listed[point] != 1 || keyed[point] != 1) break;
      const std::string& nm = d->second;
      if (nm.empty() || pad(nm, 4).substr(0, 4) != k.code || !seen.insert(nm).second) break;
      names.push_back(nm);
    }
    if (names.size() == keys.size()) {
      out.names = std::move(names);
      out.described = true;
      return out;
    }
  }
  std::map<std::string, int> per_code;
  for (const SinexKey& k : keys) out.names.push_back(sinex_site_name(k.code, ++per_code[k.code]));
  return out;
}

std::string format_sinex_time(const SinexTime& t) {
  return format("(I2.2,1H:,I3.3,1H:,I5.5)", {t.yy, t.doy, t.sod});
}

// ---------------------------------------------------------------- writers

SinexStamp sinex_stamp_now() {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredth = 0;
  getdat(year, month, day);
  gettim(hour, minute, second, hundredth);
  SinexStamp s;
  s.created.yy = ((year % 100) + 100) % 100;
  s.created.doy = julday(month, day, year, 3);
  s.created.sod = 3600 * hour + 60 * minute + second;
  s.user = getusr();
  return s;
}

void write_sinex_estimate(std::ostream& os, const SinexEstimateRow& r) {
  static const Layout l(
      "(1X,I5,1X,A6,1X,A4,1X,A2,1X,A4,1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A4,A2,1X,1P,E21.14,1X,1P,E11.5)");
  const Item items[] = {r.index, r.type, r.code, r.pt, r.soln, r.epoch.yy, r.epoch.doy, r.epoch.sod,
                        r.unit,  r.constraint, r.value, r.sigma};
  write_rec(os, l, items);
}

void write_sinex_matrix_row(std::ostream& os, int row, int first_col, std::span<const double> values) {
  static const Layout l("(1X,I5,1X,I5,3(1X,1P,E21.13))");
  std::vector<Item> items;
  for (std::size_t j = 0; j < values.size(); j += 3) {
    items.clear();
    items.emplace_back(row);
    items.emplace_back(first_col + static_cast<int>(j));
    for (std::size_t k = j; k < values.size() && k < j + 3; ++k) items.emplace_back(values[k]);
    write_rec(os, l, items);
  }
}

// ---------------------------------------------------------------- file layer

bool sinex_header_version(std::string_view line, double& version) {
  if (line.size() < 7) return false;
  double v = 0.0;
  const ReadResult r = read_rec(line, "(6x,f4.2)", {In(v)});
  if (!r) return false;
  version = v;
  return true;
}

double sinex_version(const std::vector<std::string>& lines, double fallback) {
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
    double v = 0.0;
    if (lines[i].starts_with("%") && sinex_header_version(lines[i], v)) return v;
  }
  return fallback;
}

bool sinex_data_line(std::string_view line) {
  return !line.empty() && line[0] == ' ' && nblen(line) > 1;
}

char sinex_triangle(std::string_view header) {
  std::string w;
  if (lift_arg(header, w, 2) <= 0 || w.empty()) return ' ';
  return w[0];
}

std::string sinex_matrix_kind(std::string_view header) {
  std::string w;
  lift_arg(header, w, 3);
  return w;
}

ReadResult read_sinex_estimate(std::string_view line, double version, SinexEstimate& e) {
  static const Layout v1("(1X,I5,1X,A4,3X,A4,1X,A2,3X,A3,I2,1X,I3,1X,I5,7X,E22.14,E13.6)");
  static const Layout v0("(1X,I5,1X,A4,1X,A4,1X,A2,3X,A3,I2,1X,I3,1X,I5,7X,E21.14,E15.8)");
  std::string soln;
  e.type.assign(4, ' ');
  e.code.assign(4, ' ');
  e.pt.assign(2, ' ');
  soln.assign(3, ' ');
  const In items[] = {In(e.index), In(e.type), In(e.code), In(e.pt), In(soln),
                      In(e.yy),    In(e.doy),  In(e.sod),  In(e.value), In(e.sigma)};
  const ReadResult r = read_rec(line, version >= 1.0 ? v1 : v0, items);
  if (!r) return r;
  int ival = 0;
  double dval = 0.0;
  int ierr = 0;
  sread(soln, ival, dval, 1, ierr);
  e.soln = ierr == 0 ? ival : 0;
  return r;
}

ReadResult read_sinex_matrix_line(std::string_view line, double version, SinexMatrixLine& m) {
  static const Layout v1("(2(1X,I5),3E22.14)");
  static const Layout v0("(2(1X,I5),3E21.13)");
  static const Layout head("(2i6)");
  m.v = {};
  const In rc[] = {In(m.row), In(m.col)};
  ReadResult r = read_rec(line, head, rc);
  if (!r) return r;
  const In items[] = {In(m.row), In(m.col), In(std::span<double>(m.v))};
  return read_rec(line, version >= 1.0 ? v1 : v0, items);
}

bool SinexFile::load(const std::string& path) {
  std::ifstream is;
  if (!open_input(is, path).empty()) return false;
  name_ = path;
  lines_.clear();
  std::string s;
  while (std::getline(is, s)) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    if (lines_.empty()) drop_bom(s);
    lines_.push_back(std::move(s));
  }
  return true;
}

long SinexFile::find(std::size_t from, std::string_view start, long max_lines) const {
  long seen = 0;
  for (std::size_t i = from; i < lines_.size() && seen < max_lines; ++i, ++seen) {
    if (std::string_view(lines_[i]).starts_with(start)) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace klib
