/*
 * Loosens the constraints on the station coordinates of a solution, changing its estimates and
 * covariance together. get_decon_lst turns each line of the list into per-component values g,
 * which deconst uses to take weight differences out of chosen components by an update of the
 * covariance, without inverting the full matrix. deco_glb instead inverts the whole covariance and
 * replaces the apriori weight of the stations by one common weight, taken from the first entry.
 * Both order the parameters as per_site values for each station followed by m Earth-orientation
 * values, and both leave the solution unchanged when an inversion fails.
 */
#include "convert/talvex/decon.hpp"

#include "convert/talvex/conv_common.hpp"

#include <algorithm>
#include <iostream>
#include <istream>
#include <stdexcept>
#include <ostream>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

constexpr std::size_t decon_line_width = 128;

// Element (i, j) of a packed symmetric matrix, either order, from 1.
double& el(std::vector<double>& c, int i, int j) { return c[klib::packed_index_sym(i, j)]; }

}  // namespace

// A line gives three sigmas of the constraint to take out, three sigmas of the one to put in its
// place, three apriori coordinates and the site name. Entries of an earlier read are discarded
// first.
void get_decon_lst(std::istream& is, const std::string& file_name, Decon& decon) {
  decon.entries.clear();
  decon.file = file_name;
  klib::RecordReader rr(is, file_name);
  klib::ListedNames listed;
  std::string line;
  // The title: the first line that is not blank.
  bool titled = false;
  // A file that is empty or holds only blank lines ends here with no entries and no error.
  while (rr.getline(line)) {
    if (klib::nblen(line) > 0) {
      titled = true;
      break;
    }
  }
  if (!titled) return;
  int read = 0;
  while (rr.getline(line)) {
    if (klib::nblen(line) == 0) continue;
    // Lines later passed over count towards this limit too; blank ones do not. The number of
    // entries kept has its own limit, max_decon, below.
    if (read == max_decon_lines)
      klib::input_error(rr, klib::trim_right(line),
                        "the deconstraint list holds more than " + std::to_string(max_decon_lines) +
                            " lines after its title");
    ++read;
    if (static_cast<std::size_t>(klib::nblen(line)) > decon_line_width)
      klib::input_error(rr, klib::trim_right(line),
                        "a deconstraint line is longer than " + std::to_string(decon_line_width) +
                            " characters");
    // Nine numbers and a name: a line of more words holds a number split
    // by a blank (the name would be a part of a coordinate).
    klib::form_words(rr, line, {10}, "a deconstraint line");
    std::string name;
    const std::string_view words = klib::words_before_comment(line);
    // A result below 2 covers both a missing tenth word and a name of one character; the message
    // below tells them apart by the word count.
    if (klib::lift_arg(words, name, 10) < 2) {
      // A line cut short: named where it begins as a number does (a title
      // or a note among the lines passes without a word).
      std::string first;
      klib::lift_arg(words, first, 1);
      const int n = klib::count_arg(words);
      if (!first.empty() && klib::begins_number(first[0]))
        klib::passed_over(rr, klib::trim_right(line),
                          n < 10 ? "a deconstraint line holds " + std::to_string(n) +
                                       " words where its form holds 10 (nine numbers and a name)"
                                 : "a deconstraint line's site name '" + name + "' is shorter than 2 characters");
      continue;
    }
    if (name.size() > 8)
      klib::input_error(rr, name, "a site name is longer than 8 characters");
    std::array<double, 9> w{};
    std::size_t got = 0;
    // Values that are not finite are refused before the count is tested, so such a value is named
    // as what it is and not as a missing number.
    const klib::ReadResult r = klib::read_free(line, {klib::In(std::span<double>(w))}, &got);
    klib::refuse_not_finite(r, rr.name(), rr.line_number());
    if (!r || got < 9) klib::input_error(rr, klib::trim_right(line), "nine numbers must stand before the name");
    klib::checked_values(std::span<const double>(w).first(6), klib::Quantity::sigma, rr.name(), rr.line_number(),
                         "a sigma of " + name);
    klib::checked_values(std::span<const double>(w).last(3), klib::Quantity::coordinate, rr.name(), rr.line_number(),
                         "an apriori coordinate of " + name);
    klib::check_capacity(static_cast<long long>(decon.entries.size()) + 1, max_decon, "deconstraint",
                         "entries");
    DeconEntry e;
    e.name = name;
    e.line = rr.line_number();
    // Three lower-case letters at the start decide: "ALL" is taken as a site name. Such entries
    // are left out of the check for sites listed twice.
    const bool all = name.starts_with("all");
    // The same site listed twice has the weight differences of both lines
    // taken out (a line doubled loosens the site twice): named.
    if (const long first = listed.first_line(name); first != 0 && !all)
      std::cout << klib::input_warning_text(rr.name(), rr.line_number(), name,
                                            klib::ListedNames::twice_text(first) +
                                                "; the weight differences of both lines are taken out")
                << '\n';
    else if (!all)
      listed.seen(rr.name(), rr.line_number(), name, {});
    // For a site, g is the inverse of the weight difference 1/sc2 - 1/sn2. With sigmas 1 and 2,
    // sc2 = 1 and sn2 = 4, so g = 4 / 3, the inverse of 0.75. For "all" it is the new weight
    // itself: a new sigma of 2 gives 0.25.
    for (int j = 0; j < 3; ++j) {
      const double sc2 = w[j] * w[j];
      const double sn2 = w[3 + j] * w[3 + j];
      e.sn2[j] = sn2;
      e.apr[j] = w[6 + j];
      if (all) {
        e.g[j] = 1.0 / sn2;
        e.use[j] = true;
      } else if (sn2 == sc2) {
        // No weight difference: the component keeps its constraint.
        e.g[j] = 0.0;
        // deconst skips this component; the equal sigmas would otherwise divide by zero.
        e.use[j] = false;
      } else {
        e.g[j] = sc2 * sn2 / (sn2 - sc2);
        e.use[j] = true;
      }
    }
    decon.entries.push_back(std::move(e));
  }
}

bool decon_all(const Decon& decon) {
  // Only the first entry is looked at, so an "all" line has to come first in the list to count
  // here.
  return !decon.entries.empty() && decon.entries.front().name.starts_with("all");
}

// Removes the weights through the small matrix T, whose order is the number of components chosen,
// and returns that number, also when T cannot be inverted. Mode 2 measures the estimates against
// the apriori positions of the solution, other modes against those of the list.
int deconst(Solution& sol, std::span<const std::string> names, int n, int m, int mode,
            const Decon& decon, std::ostream& log, std::string_view input) {
  const int ps = sol.per_site;
  const int d = ps * n + m;
  // The index arithmetic below relies on this order; a mismatch would address wrong elements of
  // the packed covariance.
  if (sol.scov.d != d) throw std::logic_error("deconst: covariance order does not match the sites");
  std::vector<int> idx;
  std::vector<double> r;
  std::vector<double> g;
  const std::span<const std::string> sites =
      names.first(static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(names.size()))));
  decon.met.resize(decon.entries.size(), met_none);
  for (std::size_t at = 0; at < decon.entries.size(); ++at) {
    const DeconEntry& e = decon.entries[at];
    // One entry selects at most one site, by its first four characters.
    const int s = klib::match_name(n, 4, names, e.name);
    if (s == 0) {
      // An entry of no site of this input loosens nothing: one that differs
      // from a site in the case of letters alone is named at once, one of
      // no site of any input at the end of the run.
      if (const std::string t = twin_entry_text(decon.file, e.line, e.name, sites, 4, input); !t.empty() && e.line > 0) {
        log << t << '\n';
        if (decon.met[at] == met_none) decon.met[at] = met_twin;
      }
      continue;
    }
    // Set before the components are looked at: an entry whose sigmas are all equal has still met
    // its site.
    decon.met[at] = met_site;
    // Mode 2 puts the new variances on the apriori diagonal of the site of
    // the entry's whole name: one that matches on its first 4 characters
    // alone is loosened with its apriori diagonal kept, and is named.
    if (mode == 2 && e.line > 0 && klib::pad(klib::at1(names, s), 8) != klib::pad(e.name, 8)) {
      // All eight characters are compared here, so a difference of case in characters 5-8, which
      // the match on four cannot see, gets the twin message first.
      std::string text = twin_entry_text(decon.file, e.line, e.name, sites, 8, input);
      if (text.empty())
        text = klib::input_warning_text(decon.file, e.line, e.name,
                                        "the entry matches site '" + std::string(klib::trim_right(klib::at1(names, s))) +
                                            "' of " + std::string(input) +
                                            " on its first 4 characters alone: the site is loosened, its apriori "
                                            "diagonal kept");
      log << text << '\n';
    }
    if (mode == 2 && !klib::at1(sol.aprs.s, s).found) {
      // No apriori position: the constraint to take out is unknown.
      klib::write_free(log, {" deconst: no apriori position of site " + klib::at1(names, s) + "; entry " + e.name +
                             " passed over"});
      continue;
    }
    for (int j = 0; j < 3; ++j) {
      if (!e.use[static_cast<std::size_t>(j)]) continue;
      const int k = static_cast<int>(idx.size()) + 1;
      klib::check_capacity(k, max_decon_components, "T of deconst", "constrained components");
      // H and Q each hold d times k values, so a large solution can reach this limit with few
      // components.
      klib::check_capacity(static_cast<long long>(d) * k, max_decon_columns, "H of deconst",
                           "values (parameters times constrained components)");
      const auto& site = klib::at1(sol.obsn.v, s);
      const double apr = mode == 2 ? klib::at1(sol.aprs.s, s).pos[static_cast<std::size_t>(j)]
                                   : e.apr[static_cast<std::size_t>(j)];
      // Parameter number from 1: with 6 values per site, the second component of site 3 is 6 * 2 +
      // 1 + 1 = 14. A site listed twice enters its components twice, and T then takes out both
      // weight differences.
      idx.push_back(ps * (s - 1) + j + 1);
      r.push_back(site[static_cast<std::size_t>(j)] - apr);
      g.push_back(e.g[static_cast<std::size_t>(j)]);
    }
  }
  const int k = static_cast<int>(idx.size());
  if (k == 0) return 0;
  std::vector<double>& c = sol.scov.c;
  // T = G - C_II, inverted.
  std::vector<double> t(klib::packed_size(k));
  // Taking the weights G^-1 out of the normal matrix changes the covariance to C + H T^-1 H^T. For
  // one parameter with C = 0.8 and g = 4/3, T is 0.5333 and the new variance 0.8 + 0.64 / 0.5333 =
  // 2.0. The normal matrix agrees: 1.25 - 0.75 = 0.5.
  for (int a = 1; a <= k; ++a) {
    for (int b = 1; b <= a; ++b) {
      double v = -el(c, idx[static_cast<std::size_t>(a - 1)], idx[static_cast<std::size_t>(b - 1)]);
      if (a == b) v += g[static_cast<std::size_t>(a - 1)];
      t[klib::packed_index(b, a)] = v;
    }
  }
  int ierr = 0;
  // t holds T^-1 from here on. Nothing in sol has been changed yet, so the return on failure needs
  // no undoing.
  klib::cholsk(t, {}, 1, k, ierr);
  if (ierr != 0) {
    klib::write_free(log, {" deconst: the weight differences cannot be taken out (status", ierr,
                           "); the solution is left unchanged"});
    return k;
  }
  // H = C(:, I); Q = H T^-1.
  std::vector<double> h(static_cast<std::size_t>(d) * k);
  // H has to be copied out before the update below, which overwrites the same columns of C in
  // place. Rows are stored one after another, k values each.
  for (int i = 1; i <= d; ++i)
    for (int a = 1; a <= k; ++a)
      h[static_cast<std::size_t>(i - 1) * k + (a - 1)] = el(c, i, idx[static_cast<std::size_t>(a - 1)]);
  std::vector<double> q(static_cast<std::size_t>(d) * k, 0.0);
  for (int i = 0; i < d; ++i)
    for (int a = 1; a <= k; ++a) {
      double s = 0.0;
      for (int b = 1; b <= k; ++b) s += h[static_cast<std::size_t>(i) * k + (b - 1)] * t[klib::packed_index_sym(a, b)];
      q[static_cast<std::size_t>(i) * k + (a - 1)] = s;
    }
  // C += Q H^T over the lower triangle.
  for (int i = 1; i <= d; ++i) {
    const double* qi = &q[static_cast<std::size_t>(i - 1) * k];
    // One triangle is enough: T^-1 is symmetric, and so is the sum added.
    for (int l = 1; l <= i; ++l) {
      const double* hl = &h[static_cast<std::size_t>(l - 1) * k];
      double s = 0.0;
      for (int a = 0; a < k; ++a) s += qi[a] * hl[a];
      c[klib::packed_index(l, i)] += s;
    }
  }
  // d = Q r, applied to every site and to the Earth-orientation values.
  for (int i = 1; i <= d; ++i) {
    // In the one-parameter case above Q is 1.5, so an estimate 0.4 from its apriori value moves by
    // 0.6, to 1.0 from it.
    double s = 0.0;
    for (int a = 0; a < k; ++a) s += q[static_cast<std::size_t>(i - 1) * k + a] * r[static_cast<std::size_t>(a)];
    // The reverse of the numbering used for idx: i = 14 with 6 values per site gives site 3 and
    // offset 1. Parameters without a constraint move too, through their correlation with the
    // loosened ones.
    if (i <= ps * n) {
      const int site = (i - 1) / ps + 1;
      klib::at1(sol.obsn.v, site)[static_cast<std::size_t>((i - 1) % ps)] += s;
    } else {
      klib::at1(sol.erp.v, i - ps * n) += s;
    }
  }
  return k;
}

// Works on differences from the apriori values, where the apriori constraint adds nothing to the
// right-hand side b. That is why b can be formed once and kept while the weights in the normal
// matrix are exchanged. The decon list must hold at least one entry.
void deco_glb(Solution& sol, int n, int m, const Decon& decon, std::ostream& log) {
  const int ps = sol.per_site;
  const int d = ps * n + m;
  if (sol.scov.d != d) throw std::logic_error("deco_glb: covariance order does not match the sites");
  if (n < 1) return;
  klib::write_free(log, {" enter deco_glb", d});
  // A working copy: sol keeps its own covariance until the last line, so the early returns leave
  // it whole.
  std::vector<double> nm = sol.scov.c;
  int ierr = 0;
  klib::cholsk(nm, {}, 1, d, ierr);
  klib::write_free(log, {" first inverse ok", ierr});
  if (ierr != 0) {
    klib::write_free(log, {" deco_glb: the covariance cannot be inverted; the solution is left unchanged"});
    return;
  }
  // Differences from the apriori values; the Earth-orientation values have none.
  std::vector<double> delta(static_cast<std::size_t>(d), 0.0);
  for (int s = 1; s <= n; ++s) {
    const auto& v = klib::at1(sol.obsn.v, s);
    const AprSite& a = klib::at1(sol.aprs.s, s);
    for (int j = 0; j < ps; ++j) {
      // Components 0-2 are positions and later ones velocities; the loop that writes the estimates
      // back uses the same split.
      const double apr = j < 3 ? a.pos[static_cast<std::size_t>(j)] : a.vel[static_cast<std::size_t>(j - 3)];
      delta[static_cast<std::size_t>(ps * (s - 1) + j)] = v[static_cast<std::size_t>(j)] - apr;
    }
  }
  for (int c = 1; c <= m; ++c) delta[static_cast<std::size_t>(ps * n + c - 1)] = klib::at1(sol.erp.v, c);
  std::vector<double> b(static_cast<std::size_t>(d), 0.0);
  // b needs the normal matrix as it was solved, so this comes before the apriori weights are
  // exchanged.
  for (int i = 1; i <= d; ++i) {
    double s = 0.0;
    for (int j = 1; j <= d; ++j) s += nm[klib::packed_index_sym(i, j)] * delta[static_cast<std::size_t>(j - 1)];
    b[static_cast<std::size_t>(i - 1)] = s;
  }
  klib::write_free(log, {" before C(new)", b[0], b[1], b[2]});
  klib::write_free(log, {"cov_sol:", nm[0], nm[1], nm[2]});
  // One weight serves all components of all sites: the first entry's g[0]. Its other two values
  // are not used.
  const double w = decon.entries.front().g[0];
  for (int s = 1; s <= n; ++s) {
    std::vector<double> a(klib::at1(sol.aprs.s, s).pos_cov.begin(), klib::at1(sol.aprs.s, s).pos_cov.end());
    int ie = 0;
    // Zeros make the subtraction below do nothing, so a site without apriori weight only gains w.
    if (klib::at1(sol.aprs.s, s).no_weight) std::fill(a.begin(), a.end(), 0.0);
    else klib::cholsk(a, {}, 1, 3, ie);
    if (ie != 0) {
      // No apriori weight to take out, and no apriori position to put the
      // new weight on: the site is left as it stands.
      klib::write_free(log, {" deco_glb: the apriori block of site", s, "cannot be inverted; the site keeps its weight"});
      continue;
    }
    // With 6 values per site, site 3 has base 12 and its positions are parameters 13-15. Velocity
    // weights are not touched.
    const int base = ps * (s - 1);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= i; ++j) nm[klib::packed_index(base + j, base + i)] -= a[klib::packed_index(j, i)];
    // The new weight goes on the diagonal alone, so it adds no correlation between components. The
    // log shows the net change of the diagonal and is limited to the first 50 sites.
    for (int j = 1; j <= 3; ++j) {
      nm[klib::packed_index(base + j, base + j)] += w;
      if (s <= 50) klib::write_free(log, {s, j, w - a[klib::packed_index(j, j)], w});
    }
  }
  // nm changes from the loosened normal matrix to the new covariance.
  klib::cholsk(nm, {}, 1, d, ierr);
  klib::write_free(log, {" second inverse ok", ierr});
  if (ierr != 0) {
    klib::write_free(log, {" deco_glb: the loosened normal matrix cannot be inverted; the solution is left unchanged"});
    return;
  }
  std::vector<double> x(static_cast<std::size_t>(d), 0.0);
  // For one parameter with variance 0.8, apriori variance 1, w = 0.25 and a difference of 0.4: b =
  // 1.25 * 0.4 = 0.5, the matrix becomes 1.25 - 1 + 0.25 = 0.5, and x = 2 * 0.5 = 1.0.
  for (int i = 1; i <= d; ++i) {
    double s = 0.0;
    for (int j = 1; j <= d; ++j) s += nm[klib::packed_index_sym(i, j)] * b[static_cast<std::size_t>(j - 1)];
    x[static_cast<std::size_t>(i - 1)] = s;
  }
  // Logged before the estimates are overwritten: the old coordinate beside its new difference from
  // the apriori value, for ten sites at most.
  for (int s = 1; s <= std::min(n, 10); ++s) {
    const auto& v = klib::at1(sol.obsn.v, s);
    klib::write_free(log, {s, v[0], x[static_cast<std::size_t>(ps * (s - 1))], v[1],
                           x[static_cast<std::size_t>(ps * (s - 1) + 1)], v[2],
                           x[static_cast<std::size_t>(ps * (s - 1) + 2)]});
  }
  for (int s = 1; s <= n; ++s) {
    auto& v = klib::at1(sol.obsn.v, s);
    const AprSite& a = klib::at1(sol.aprs.s, s);
    for (int j = 0; j < ps; ++j) {
      const double apr = j < 3 ? a.pos[static_cast<std::size_t>(j)] : a.vel[static_cast<std::size_t>(j - 3)];
      v[static_cast<std::size_t>(j)] = apr + x[static_cast<std::size_t>(ps * (s - 1) + j)];
    }
  }
  // No apriori value is added, because delta held these values whole.
  for (int c = 1; c <= m; ++c) klib::at1(sol.erp.v, c) = x[static_cast<std::size_t>(ps * n + c - 1)];
  sol.scov.c = std::move(nm);
}

}  // namespace talvex
