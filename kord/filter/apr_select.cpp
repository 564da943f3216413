/*
 * Turns the words of an apriori line into sigmas and site numbers. chk_apr fills a fixed number of
 * values, with a default for those held fixed or left out. apr_sites gives list positions counted
 * from 1, and an empty result means no site matched.
 */
#include "kord/filter/apr_select.hpp"

#include <string>

#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

int chk_apr(std::string_view text, int nmax, double dflt, std::span<double> values) {
  const int count = klib::count_arg(text);
  if (count <= 0) return 0;
  const int m = std::min(count, nmax);
  int nf = 0;
  std::string word;
  for (int i = 1; i <= m; ++i) {
    klib::lift_arg(text, word, i);
    if (!word.empty() && (word[0] == 'f' || word[0] == 'F')) {
      klib::at1(values, i) = dflt;
      ++nf;
      continue;
    }
    double v = 0.0;
    auto r = klib::read_free(word, {klib::In(v)});
    if (!r.ok()) klib::stop(" apriori section: value is not a number: '" + word + "' in: " + std::string(text));
    klib::at1(values, i) = v;
  }
  // at1 counts from 1 but values[i] from 0, so i = m is the first place not read. For "0.1 f 0.3"
  // with nmax 6, places 4 to 6 take dflt and the result is 2.
  for (int i = m; i < nmax; ++i) values[i] = dflt;
  return m - nf;
}

std::vector<int> apr_sites(ListedSites sites, std::string_view selector) {
  std::vector<int> out;
  const int n = static_cast<int>(sites.names.size());
  std::string sel(klib::trim_right(selector.substr(0, std::min<std::size_t>(selector.size(), 16))));
  if (sel.empty()) return out;
  if (sel.compare(0, 3, "all") == 0) {
    for (int i = 1; i <= n; ++i) out.push_back(i);
    return out;
  }
  const bool lead = sel.front() == '*', trail = sel.back() == '*';
  if (lead || trail) {
    std::string p;
    for (char ch : sel)
      if (ch != '*') p += ch;
    // Longer patterns cannot match, and 8 - p.size() below would wrap around.
    if (p.size() > 8) return out;
    for (int i = 1; i <= n; ++i) {
      const std::string name = klib::pad(klib::at1(sites.names, i), 8);
      bool hit;
      if (lead && trail) hit = name.find(p) != std::string::npos;
      else if (lead) hit = name.compare(8 - p.size(), p.size(), p) == 0;
      else hit = name.compare(0, p.size(), p) == 0;
      if (hit) out.push_back(i);
    }
    return out;
  }
  const int len = klib::nblen(sel);
  const int s = klib::match_name(n, len, sites.names, sel);
  if (s > 0) out.push_back(s);
  return out;
}

}  // namespace kord
