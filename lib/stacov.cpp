#include "lib/stacov.hpp"

#include "lib/record.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

template <typename T>
bool word_value(std::string_view line, int n, T& v) {
  std::string w;
  if (lift_arg(line, w, n) <= 0) return false;
  std::size_t got = 0;
  const ReadResult r = read_free(w, {In(v)}, &got);
  return r && got == 1;
}

}  // namespace

bool read_stacov_head(std::string_view line, StacovHead& h) {
  if (!word_value(line, 1, h.count)) return false;
  h.date.clear();
  lift_arg(line, h.date, 4);
  return true;
}

bool stacov_date(std::string_view word, int& year, int& month, int& day) {
  std::string w(word);
  if (!w.empty() && w.back() == '.') w.pop_back();
  if (w.size() < 7) return false;
  w.resize(7);
  int yy = 0, dd = 0;
  std::string mon;
  const ReadResult r = read_rec(w, "(i2,a3,i2)", {In(yy), In(mon), In(dd)});
  if (!r) return false;
  year = yy <= 50 ? 2000 + yy : 1900 + yy;
  static constexpr const char* months[11] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV"};
  month = 12;
  for (int k = 0; k < 11; ++k)
    if (mon == months[k]) month = k + 1;
  day = dd;
  return true;
}

bool read_stacov_param(std::string_view line, StacovParam& p) {
  p.code.clear();
  p.kind.clear();
  std::string comp;
  if (lift_arg(line, p.code, 2) <= 0 || lift_arg(line, p.kind, 3) <= 0 || lift_arg(line, comp, 4) <= 0) return false;
  p.comp = comp[0];
  return word_value(line, 5, p.value) && word_value(line, 7, p.sigma);
}

int read_stacov_corr(std::string_view line, StacovCorr& c, bool& ok) {
  const int words = count_arg(line);
  ok = words == 3 && word_value(line, 1, c.p1) && word_value(line, 2, c.p2) && word_value(line, 3, c.r);
  return words;
}

}  // namespace klib
