// Assign commands of the command section.
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kord/constraints/assign.hpp"
#include "kord/constraints/iom_soln.hpp"
#include "kord/constraints/links.hpp"
#include "kord/input/words.hpp"
#include "lib/files.hpp"
#include "lib/link_wt1.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

// Returns the plain mean of the effective sites' coordinates, or zeros when there are none, which
// avoids a division by zero. Each call also writes a line to the output.
std::array<double, 3> geocnt(const CmdTables& t) {
  const int n = t.live.n_eff;
  klib::write_free(t.out, {" get geocenter .. effective sites =", n, n});
  std::array<double, 3> c{};
  if (n < 1) return c;
  for (int k = 1; k <= n; ++k) {
    const int s = klib::at1(t.live.eff_site, k);
    c[0] += klib::at1(t.sited.x, s);
    c[1] += klib::at1(t.sited.y, s);
    c[2] += klib::at1(t.sited.z, s);
  }
  for (double& v : c) v /= n;
  return c;
}

namespace {

void unknown(const CmdTables& t, std::string_view text) {
  klib::write_free(t.out, {" unknown ASSIGN !!! ", text});
}

double var_of(const CmdTables& t, int k) { return t.snrm.cov[klib::packed_index(k, k)]; }
// The range test must come first, since var_of reads the packed covariance at k. A parameter
// without positive variance is left out, which also protects the division by the variance in
// put_assign.
bool usable(const CmdTables& t, int k) { return k >= 1 && k <= t.live.n_live && var_of(t, k) > 0.0; }

// One constraint as two parallel lists: the numbers of the parameters it touches and their
// coefficients.
struct Coef {
  std::vector<int> k;
  std::vector<double> c;
  void add(int idx, double v) {
    // Checked before the lists grow, so both keep the same length and stay within max_assign_coef.
    klib::check_capacity(static_cast<long long>(k.size()) + 1, max_assign_coef, "assign coefficients",
                         "coefficients of one constraint");
    k.push_back(idx);
    c.push_back(v);
  }
};

// Makes one constraint on the solution and enters the same coefficients with weight w in the
// constraint weights. Both calls belong together, or the record of weights would no longer match
// the constraints made.
void apply(CmdTables& t, const Coef& cf, double o, double& chi2, double var, double w) {
  const int n = static_cast<int>(cf.k.size());
  exert_link1(t.live, t.snrm, n, cf.k, cf.c, o, chi2, var, t.out);
  klib::link_wt1(n, cf.k, cf.c, w, t.cstr_w.w);
}

void list_solution(CmdTables& t, const std::vector<std::string>& w, int code) {
  // Code 6 needs a third word, the azimuth in degrees. The file name in w[1] is sure to be there,
  // because put_assign has already asked for two words.
  if (code == 6 && w.size() < 3) return unknown(t, w[0]);
  const std::string& file = w[1];
  std::ifstream is;
  if (const std::string why = klib::open_input(is, file); !why.empty())
    klib::input_error(t.drive_name, t.line, file, "cannot open the inner/outer site list (" + why + ")");
  const double az = code == 6 ? number_of(t, w[2]) * t.clibrary.deg2rad() : 0.0;
  int count = 0;
  std::vector<int> index;
  get_iom_list(t, is, file, count, index, code == 5 ? 1 : 2, az);
  const int ni = static_cast<int>(index.size());
  if (count < 1) return;
  if (code == 5) inner_soln(t, 4, ni, index);
  else outer_soln(t, 4, ni, index, az);
}

}  // namespace

// Carries out one assign command. The first word names components, the second a site, the network
// or a list file, and the meaning of the rest depends on the code: 1 centre, 2 rotation, 3
// direction of a site's velocity, 4 earthquake jump, 5 and 6 inner and outer solutions. Each
// constraint goes through apply, and chi2 runs on from one to the next.
void put_assign(CmdTables& t, std::string_view text, double& chi2, int code) {
  const auto w = words_of(text);
  if (code < 1 || code > 6 || w.size() < 2) return unknown(t, text);
  std::array<bool, 6> flag{};
  // The position of a letter in xyzuvw is its component, with x, y, z for position and u, v, w for
  // velocity. Other letters are passed over, and the order of the letters is lost: xz and zx set
  // the same flags.
  for (char ch : w[0]) {
    const auto at = std::string_view("xyzuvw").find(ch);
    if (at != std::string_view::npos) flag[at] = true;
  }
  const int n = t.glbp.nsite();
  const std::span<const std::string> listed(t.scode.name.data(), static_cast<std::size_t>(n));
  auto find_listed = [&](const std::string& word) {
    // Site names have at most 8 characters, so a longer word cannot match; 0 means not found.
    if (word.size() > 8 || n < 1) return 0;
    return klib::match_name(n, static_cast<int>(word.size()), listed, word);
  };

  if (code == 4) {
    // Earthquake pseudo-sites carry the jumps: the word is looked up among the
    // listed sites and the earthquake pseudo-sites.
    const int nn = n + t.quake.n_entry;
    int s = 0;
    if (w[1].size() <= 8)
      s = klib::match_name(nn, static_cast<int>(w[1].size()),
                           std::span<const std::string>(t.scode.name.data(), static_cast<std::size_t>(nn)), w[1]);
    // Five words are the least that make a jump: components, name, epoch, value and sigma.
    if (s == 0 || w.size() < 5) {
      klib::write_free(t.out, {" PUT_ASSIGN name mismatch: ", klib::pad(w[1], 80), static_cast<int>(w.size())});
      if (s == 0) name_mismatch(t, w[1], "an assignment names no site or earthquake of the run; it is not made");
      return unknown(t, text);
    }
    const double epoch = number_of(t, w[2]);
    int k = 0, found = 0;
    const LiveIndex li{std::span<const int>(t.live.idx.data(), t.live.idx.size()),
                       std::span<const int>(t.live.eff_num.data(), t.live.eff_num.size())};
    // Finds the jump of this pseudo-site at the given epoch. The lines below use k, k + 1 and k +
    // 2 as its X, Y and Z parameters.
    chk_epi_list(t.events, li, s, epoch, k, found);
    if (!found) {
      klib::write_free(t.out, {" PUT_ASSIGN: missing epi_site ", klib::at1(t.scode.name, s)});
      return unknown(t, text);
    }
    const double phi = klib::at1(t.coord.lat, s), lam = klib::at1(t.coord.lon, s);
    // Value and sigma pairs are taken in the order x, y, z of the flags, not in the order the
    // letters were written. With zx and the numbers 1 0.1 2 0.2, x gets 1 with sigma 0.1 and z
    // gets 2 with sigma 0.2.
    std::size_t next = 3;  // word 4
    for (int c = 0; c < 3; ++c) {
      if (!flag[static_cast<std::size_t>(c)]) continue;
      if (next + 1 >= w.size()) return unknown(t, text);
      const double value = number_of(t, w[next]);
      const double sig = number_of(t, w[next + 1]);
      next += 2;
      Coef cf;
      // For a jump, x, y and z mean east, north and up at the site. The coefficients are those
      // unit vectors in the geocentric frame: at latitude and longitude 0, east is (0, 1, 0),
      // north (0, 0, 1) and up (1, 0, 0). East never has a Z part, so it needs only two
      // coefficients.
      if (c == 0) {
        cf.add(k, -std::sin(lam));
        cf.add(k + 1, std::cos(lam));
      } else if (c == 1) {
        cf.add(k, -std::sin(phi) * std::cos(lam));
        cf.add(k + 1, -std::sin(phi) * std::sin(lam));
        cf.add(k + 2, std::cos(phi));
      } else {
        cf.add(k, std::cos(phi) * std::cos(lam));
        cf.add(k + 1, std::cos(phi) * std::sin(lam));
        cf.add(k + 2, std::sin(phi));
      }
      const double var = sig * sig;
      // Sigmas below 1e-6 would give huge or infinite weights, so the weight is held at 1e12. A
      // sigma of 0.01 gives 1e4.
      const double wt = var >= 1.0e-12 ? 1.0 / var : 1.0e12;
      // chi2 is a running total, so the value before the call is needed to print what this
      // constraint alone adds.
      const double before = chi2;
      apply(t, cf, value, chi2, var, wt);
      const std::string name = klib::pad(klib::at1(t.scode.name, s), 8);
      klib::write_rec(t.out, "(a,a8,10x,f18.4,f12.4)", {" ASSI (epi_site) chi2, dchi2: ", name, chi2, chi2 - before});
      if (t.iomod(io::output) > 0)
        table_row(t, "(a16,2x,a8,10x,10x,f18.4,f12.4)", {" assi epi_site :", name, chi2, chi2 - before},
                  chi2, chi2 - before);
    }
    return;
  }
  if (code == 5 || code == 6) return list_solution(t, w, code);

  // Codes 1 to 3: the site or the whole network.
  const bool net = w[1].compare(0, 3, "net") == 0 || w[1].compare(0, 3, "all") == 0;
  int site = 0;
  // A second word that begins with net or all means the whole network, so network works too. Such
  // a word is never looked up as a site name.
  if (!net) {
    site = find_listed(w[1]);
    if (site == 0) {
      klib::write_free(t.out, {" PUT_ASSIGN name mismatch:", klib::pad(w[1], 80)});
      name_mismatch(t, w[1], "an assignment names no site of the run; it is not made");
      return;
    }
  }
  // Missing numbers count as 0, so a command of two words holds its quantity at zero with the
  // largest weight.
  const double value = w.size() >= 3 ? number_of(t, w[2]) : 0.0;
  const double sig = w.size() >= 4 ? number_of(t, w[3]) : 0.0;
  // The value and its sigma come as a pair: a value without its sigma (the
  // value left out, and the sigma read in its place) is named.
  if (w.size() == 3) {
    std::ostream* const notes[] = {&t.out, t.report};
    values_by_groups(notes, t.drive_name, t.line, text, 1, 2, "an assignment",
                     "its value, then the value's sigma", "the sigma it leaves out is 0 (an exact constraint)");
  }
  const double wt = sig >= 1.0e-6 ? 1.0 / (sig * sig) : 1.0e12;
  const int first = net ? 1 : site, last = net ? n : site;
  auto slot = [&](int s, int c) { return t.live.site_slot(s, c); };

  if (code == 1) {
    for (int c = 1; c <= 6; ++c) {
      if (!flag[static_cast<std::size_t>(c - 1)]) continue;
      Coef cf;
      for (int s = first; s <= last; ++s) {
        // Each site enters with the inverse of its variance, so well determined sites dominate:
        // variances of 4 and 1 give coefficients of 0.25 and 1. The variances are read anew for
        // each component.
        const int k = slot(s, c);
        if (usable(t, k)) cf.add(k, 1.0 / var_of(t, k));
      }
      if (cf.k.empty()) continue;
      const double before = chi2;
      apply(t, cf, value, chi2, 0.0, wt);
      klib::write_free(t.out, {" ASSIGN: (center) chi2, dchi2: ", chi2, chi2 - before});
      if (t.iomod(io::output) > 0)
        table_row(t, "(a16,30x,f18.4,f12.4)", {" fix net centr:", chi2, chi2 - before}, chi2,
                  chi2 - before);
    }
    return;
  }
  if (code == 2) {
    for (int c = 1; c <= 6; ++c) {
      if (!flag[static_cast<std::size_t>(c - 1)]) continue;
      const std::array<double, 3> cen = geocnt(t);
      // Components 1 to 3 turn the positions and 4 to 6 the velocities about X, Y and Z. For c = 5
      // the axis is Y, base is 4, a = 2 and b = 0, so the slots are 6 and 4, the Z and X
      // velocities.
      const int axis = (c - 1) % 3;  // 0 X, 1 Y, 2 Z
      const int base = c <= 3 ? 1 : 4;
      // The two components that move and the position components that weigh them.
      const int a = (axis + 1) % 3, b = (axis + 2) % 3;
      Coef cf;
      for (int s = first; s <= last; ++s) {
        const int ka = slot(s, base + a), kb = slot(s, base + b);
        // Both moving components are needed; one alone would enter half of the cross product as if
        // it were a rotation.
        if (!usable(t, ka) || !usable(t, kb)) continue;
        const std::array<double, 3> r{klib::at1(t.sited.x, s) - cen[0], klib::at1(t.sited.y, s) - cen[1],
                                      klib::at1(t.sited.z, s) - cen[2]};
        // axis component of r x delta: r_a delta_b - r_b delta_a
        cf.add(ka, -r[static_cast<std::size_t>(b)]);
        cf.add(kb, r[static_cast<std::size_t>(a)]);
      }
      if (cf.k.empty()) continue;
      const double before = chi2;
      apply(t, cf, value, chi2, 0.0, wt);
      klib::write_free(t.out, {" ASSIGN: (rotation) chi2, dchi2: ", chi2, chi2 - before});
      if (t.iomod(io::output) > 0)
        table_row(t, "(a16,30x,f18.4,f12.4)", {" fix net rotat:", chi2, chi2 - before}, chi2,
                  chi2 - before);
    }
    return;
  }
  // Code 3: the direction of one site's velocity; "net" or "all" names no site.
  if (net) return unknown(t, text);
  // The three velocity parameters must all be live, since the direction mixes them; otherwise no
  // constraint is made and nothing is printed.
  int k[3];
  for (int c = 0; c < 3; ++c) {
    k[c] = slot(site, 4 + c);
    if (k[c] < 1 || k[c] > t.live.n_live) return;
  }
  // The value is an azimuth in degrees, and the condition is ve = tan(azimuth) vn. Since the
  // tangent repeats after 180 degrees, 30 and 210 give the same constraint: it fixes the line of
  // motion, not its sense.
  const double tn = std::tan(value * t.clibrary.deg2rad());
  const double phi = klib::at1(t.coord.lat, site), lam = klib::at1(t.coord.lon, site);
  Coef cf;
  // These are the coefficients of ve - tn vn written in the X, Y and Z velocities, from the east
  // and north unit vectors at the site.
  cf.add(k[0], std::cos(lam) * std::sin(phi) * tn - std::sin(lam));
  cf.add(k[1], std::sin(lam) * std::sin(phi) * tn + std::cos(lam));
  cf.add(k[2], -std::cos(phi) * tn);
  // The parameters are corrections to the velocity held in t.coord, so the right side is what
  // those values still miss. At azimuth 45 with vn = 3 and ve = 2, the corrections must raise ve -
  // vn by 1.
  const double o = tn * klib::at1(t.coord.vn, site) - klib::at1(t.coord.ve, site);
  const double before = chi2;
  apply(t, cf, o, chi2, sig * sig, wt);
  const std::string name = klib::pad(klib::at1(t.scode.name, site), 8);
  klib::write_free(t.out, {" ASSIGN: (site dir) chi2, dchi2: ", name, " ", chi2, chi2 - before});
  if (t.iomod(io::output) > 0)
    table_row(t, "(a16,2x,a8,2x,f7.1,11x,f18.4,f12.4)", {" assign sit dir:", name, value, chi2, chi2 - before},
              chi2, chi2 - before);
}

}  // namespace kord
