/*
 * Gives the result writers one view of the run's tables, plus small lookups on it by site name,
 * site number or state element. result_tables is called first, and the other functions read only
 * the view it returns.
 */
#include "morvel/output/results.hpp"

#include "lib/matrix.hpp"
#include "lib/sort.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

// The tables are held by reference and the scalars copied, so the view must not outlive run and
// does not follow later changes to its counts or epochs. The values stand in the member order of
// ResultTables.
ResultTables result_tables(const Run& run) {
  return {run.banks.sites,        run.glbp(gp::sites),   run.banks.params, run.categ(cat::site),
          run.banks.active,       run.glbp(gp::active),  run.banks.qob,    run.categ(cat::effective),
          run.srms.chi2,          run.scode(1),          run.scode(2),     run.scode(3),
          run.gtable.semi,        run.gtable.e2()};
}

int site_of(const ResultTables& t, const std::string& name) {
  // The key is cut or blank-padded to exactly 8 characters, so "ABCD" is looked up with four
  // blanks after it.
  constexpr std::size_t width = 8;
  std::string key = name.substr(0, std::min(name.size(), width));
  key.resize(width, ' ');
  return klib::mb_name(t.n_sites, width, t.sites.name, key);
}

double state_cov(const ResultTables& t, int i, int j) {
  if (i <= 0 || j <= 0) return 0.0;
  return t.active.cov[klib::packed_index_sym(i, j)];
}

std::array<double, 3> site_geo(const ResultTables& t, int s) {
  return {site_value(t.sites.geo, t.sites.room, 1, s), site_value(t.sites.geo, t.sites.room, 2, s),
          site_value(t.sites.geo, t.sites.room, 3, s)};
}

std::array<std::array<double, 3>, 3> to_local(const ResultTables& t, int s) {
  std::array<double, 9> m{};
  ext_jac(t.sites, s, m, 1);
  std::array<std::array<double, 3>, 3> r{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) r[i][j] = m[3 * i + j];
  return r;
}

}  // namespace morvel
