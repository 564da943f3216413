// brisken's resolution: the site-line weights of the input sub-files, and
// the diagonal of P W with the local resolution of every site.
#include <algorithm>
#include <fstream>
#include <iostream>

#include "lib/apr_cov.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/resolution.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"
#include "velcov/brisken/brisken.hpp"

namespace brisken {

namespace {

[[noreturn]] void cannot_open(std::ostream& out, const std::string& name) {
  klib::write_free(out, {"can not open: ", name});
  klib::stop("");
}

}  // namespace

double load_reso(const std::string& in_list, Run& run, std::ostream& out) {
  klib::write_free(out, {" Load resolution matrix ..."});
  std::ifstream ls;
  if (!klib::open_input(ls, in_list).empty()) cannot_open(out, in_list);
  klib::RecordReader rr(ls, in_list);
  const klib::InputListHead head = klib::read_input_list_head(rr, max_list_sites, [](int n) {
    klib::write_free(std::cout, {" list site number overflow!", n});
    klib::stop("");
  });
  const Live& lv = run.live;
  double nobs = 0.0;
  std::string line, last;
  for (int j = 0; j < head.nsub; ++j) {
    if (!rr.getline(line)) cannot_open(out, last);
    const klib::SubfileWords sw = klib::subfile_words(rr, line);
    last = sw.name;
    double rfac = 1.0;
    std::string w2;
    if (klib::lift_arg(sw.rest, w2, 1) > 0 && !klib::read_free(w2, {rfac}).ok()) cannot_open(out, last);
    const double factor = 1.0 / (rfac * rfac);
    std::ifstream is;
    if (last.empty() || !klib::open_input(is, last).empty()) cannot_open(out, last);
    klib::QobsReader rd(is, last);
    rd.read_epoch();
    const klib::QobsSiteBlock sb = rd.read_site_block();
    const int nlines = sb.n + sb.m;
    for (int i = 0; i < nlines; ++i) {
      const bool site_line = i < sb.n;
      const std::string& text = site_line ? sb.sites[static_cast<std::size_t>(i)]
                                          : sb.extras[static_cast<std::size_t>(i - sb.n)];
      const long at = sb.first_line + i;  // line in the file
      // The words before a comment. A blank line or a comment where the
      // count announces a site (or a further) line leaves the block short
      // of its lines, and a tab among the words joins them: each stops.
      const std::string_view line = text;  // read as words, whole
      const std::string first = klib::word(line, 1);
      if (first.empty() || first.front() == '#' || first.front() == '!')
        klib::input_error(last, at, klib::visible(klib::trim_right(line)),
                          std::string("a site line expected, the line is ") + (first.empty() ? "blank" : "a comment") +
                              ": the list holds fewer entries than its count");
      // A comment word before a weight is no weight: read as one, it stops.
      klib::words_without_tab(klib::trim_right(klib::words_before_comment(line)), "a site line", last, at);
      const std::vector<std::string> w = words_of(line);
      std::string name = w[0];
      if (name.size() > 8) name.resize(8);
      const int s = klib::match_name(static_cast<int>(run.scode.name.size()), static_cast<int>(name.size()),
                                     run.scode.name, name);
      if (s == 0) {
        // A name of no listed site is passed over, with a warning line: a
        // name typed in another case (names are matched as written) would
        // otherwise drop the site's observations and weights unnamed.
        const int t = klib::case_twin_match(static_cast<int>(run.scode.name.size()), static_cast<int>(name.size()),
                                            run.scode.name, name);
        std::string note;
        if (t == 0) {
          note = klib::unmatched_site_text(last, at, name, "the input list " + in_list);
        } else {
          note = klib::case_twin_text(last, at, name, klib::at1(run.scode.name, t),
                                      "of " + in_list + " at line " + std::to_string(klib::at1(head.lines, t))) +
                 "; the line is passed over";
        }
        out << note << '\n';
        if (run.files.report.is_open() && &out != &run.files.report) run.files.report << note << '\n';
        continue;
      }
      const int k = klib::at1(lv.flag, s);
      if (k == 0) continue;
      if (w.size() == 1) {
        nobs += site_line ? 3.0 : 1.0;
        continue;
      }
      std::array<double, 4> v{};  // resolution, then the three weights
      for (std::size_t q = 1; q < std::min<std::size_t>(w.size(), 5); ++q)
        if (!klib::read_free(w[q], {v[q - 1]}).ok())
          klib::input_error(last, at, w[q], "a site line holds a name, its resolution and three weights");
      nobs += std::clamp(v[0], 0.0, 3.0);
      if (w.size() < 3) continue;
      if (site_line) {
        const auto& c = klib::at1(run.coord.v, s);
        std::array<double, 9> r{};
        klib::getjac(c[1], c[0], 0.0, r, 5);
        std::array<double, 6> blk{};
        int p = 0;
        for (int b = 0; b < 3; ++b)
          for (int a = 0; a <= b; ++a, ++p)
            for (int q = 0; q < 3; ++q)
              blk[static_cast<std::size_t>(p)] += r[static_cast<std::size_t>(3 * q + a)] *
                                                  r[static_cast<std::size_t>(3 * q + b)] *
                                                  v[static_cast<std::size_t>(q + 1)] * factor;
        klib::fill_apr_cov(lv.n_par, 3 * k - 2, 3 * k - 2, 3, 3, run.cov.w, blk, 3);
      } else {
        run.cov.w[klib::packed_index(3 * k - 2, 3 * k - 2)] += v[1] * factor;
      }
    }
  }
  return nobs;
}

double resolutn(std::iostream& scratch, Run& run) {
  const Live& lv = run.live;
  const int ne = lv.n_eff();
  std::vector<klib::Triple> triples;
  for (int k = 1; k <= ne; ++k) triples.push_back({3 * k - 2, 3 * k - 1, 3 * k});
  scratch.clear();
  scratch.seekg(0);
  const klib::ResolutionSums sums =
      klib::resolution_sums(klib::CovView{lv.n_par, run.snrm.cov, klib::CovStorage::packed}, triples, scratch);
  run.cov.d = sums.diag;

  std::vector<double>& res = run.aprmx.res;
  res.assign(static_cast<std::size_t>(lv.n_par), 0.0);
  const klib::Datum& g = run.gtable;
  for (int k = 1; k <= ne; ++k) {
    const auto& sv = klib::at1(run.sited.v, klib::at1(lv.eff_site, k));
    double x = sv[0], y = sv[1], z = sv[2], lat = 0, lon = 0, h = 0, rnh = 0;
    klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, x, y, z, 2, rnh);
    std::array<double, 9> j{};
    klib::getjac(lon, lat, 0.0, j, 5);
    const auto& bk = sums.blocks[static_cast<std::size_t>(k - 1)];
    // Each row its own component: east, north, up.
    for (int c = 0; c < 3; ++c) {
      double r = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          r += j[static_cast<std::size_t>(3 * c + a)] * bk[static_cast<std::size_t>(3 * a + b)] *
               j[static_cast<std::size_t>(3 * c + b)];
      klib::at1(res, 3 * k - 2 + c) = 1.0 - r;
    }
  }
  double dim = 0.0;
  for (double v : run.cov.d) dim += v;
  return dim;
}

}  // namespace brisken
