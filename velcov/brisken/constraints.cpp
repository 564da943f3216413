// brisken's constraints: the apriori section before the filter, the link
// commands after it, and the apriori weights of the quasi-observation file.
#include <cmath>
#include <iostream>
#include <map>

#include "lib/apr_cov.hpp"
#include "lib/constants.hpp"
#include "lib/drive.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/link1.hpp"
#include "lib/link_wt1.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "velcov/brisken/brisken.hpp"

namespace brisken {

namespace {


// One keyword line of a section: its value and its line in the drive file.
struct KeyLine {
  // Cut to value_width characters by section_lines, so words past column 120 of a value never
  // reach the parsers.
  std::string value;
  long line = 0;
};

// The lines of `key` in the section after the line holding `header` before
// its ":", up to the "exit" that ends the section; more than 1000 stop the run.
std::vector<KeyLine> section_lines(klib::DriveFile& df, std::string_view header, std::string_view key) {
  // The header is looked up on every call, so one section can be scanned once per keyword: do_cstr
  // reads "end" for apr_value and again for apr_trans. Lines come back in file order, and callers
  // rely on that where a later line overrides an earlier one.
  std::vector<KeyLine> lines;
  std::string v;
  klib::getcmd(df, header, v, 2);
  while (klib::getcmd(df, key, v, 3) > 0) {
    // Tested before the new line is stored, so 1000 lines are accepted and the 1001st stops the
    // run.
    if (lines.size() >= static_cast<std::size_t>(max_key_lines))
      klib::table_full(std::string(key) + " lines", max_key_lines, "lines of one keyword");
    // The values of a section hold site names and numbers, written in
    // printable ASCII: a non-breaking space pasted for a blank would make a
    // pattern or a name that matches no site.
    if (const std::size_t at = klib::unprintable_at(v); at != std::string::npos)
      klib::input_error(df.name(), df.line_number(), klib::visible(v),
                        "keyword \"" + std::string(key) + "\": " +
                            klib::unprintable_text(v, at, static_cast<std::size_t>(df.value_column()) - 1) +
                            " inside the value" + std::string(klib::printable_rule));
    // The cut comes after the character test, so an unprintable character beyond the kept width
    // still stops the run. A site name that straddles the limit is shortened, and site_of then
    // matches on the characters left.
    if (v.size() > value_width) v.resize(value_width);
    // The position right after the read is taken as the line number, which the messages about this
    // value quote later.
    lines.push_back({v, static_cast<long>(df.position())});
  }
  return lines;
}

// The apriori section runs from its header ("end") to the first "exit": a
// section without its own exit runs on into the command section, whose
// lines the report's copy of the apriori section then carries. The command
// section's header found before that exit is named with a warning line.
void section_without_exit(const klib::DriveFile& drive, std::ostream& out, std::ostream* rep) {
  // The scan rewinds and reads to find its place, so it works on its own copy and leaves the
  // caller's reading position alone.
  klib::DriveFile d = drive;
  d.rewind();
  std::string v, line;
  klib::getcmd(d, "end", v, 2);
  const long start = static_cast<long>(d.position());
  while (d.next_line(line)) {
    // The exit is tested first: a section closed before the command header returns here without a
    // word. If the file ends with neither found, nothing is reported either.
    if (klib::mchkey(line, "exit", 10, 4) == 1) return;
    const std::size_t colon = line.find(':');
    // Only the text before the colon is searched for "command", so the word inside a value or in a
    // line without a colon does not count as the header.
    if (colon == std::string::npos || klib::mchkey(line, "command", static_cast<int>(colon), 7) != 1) continue;
    const std::string note =
        klib::input_warning_text(d.name(), static_cast<long>(d.position()), klib::visible(klib::trim_right(line)),
                                 "the command section's header stands inside the apriori section (from line " +
                                     std::to_string(start) +
                                     "), which holds no exit before it: the apriori section is read on to the next "
                                     "exit");
    out << note << '\n';
    if (rep) *rep << note << '\n';
    return;
  }
}

// Input-list site named by a word (its first characters, at most 8); 0 when none.
int site_of(const Scode& scode, const std::string& word) {
  // A word longer than a stored name is refused rather than cut, since its first 8 characters
  // could belong to another site. Shorter words compare over their own length, so a prefix is
  // enough to name a site.
  if (word.empty() || word.size() > 8) return 0;
  return klib::match_name(static_cast<int>(scode.name.size()), static_cast<int>(word.size()), scode.name, word);
}

// Rotation from X, Y, Z to east, north, up (rows) at a latitude and longitude.
std::array<double, 9> rotation(double lat, double lon) {
  // getjac takes the longitude first, the reverse of this function's arguments. Element 3*q + a of
  // the result is row q (east, north, up) and column a (X, Y, Z); the callers index it that way.
  std::array<double, 9> r{};
  klib::getjac(lon, lat, 0.0, r, 5);
  return r;
}

// The three sigmas after the pattern of an "apr_value" line.
std::array<double, 3> apr_sigmas(const std::string& drive, const KeyLine& kl, std::string& pattern) {
  // iend marks where the pattern ends in the value, and the sigmas are read from there on. When it
  // stays 0 the rest is empty, the count below falls short of three and the line is refused.
  int iend = 0;
  klib::lift_arg1(kl.value, pattern, 1, iend);
  if (pattern.size() > 16) pattern.resize(16);
  const std::string rest = iend > 0 ? kl.value.substr(static_cast<std::size_t>(iend)) : std::string();
  std::array<double, 3> s{};
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(rest, {s[0], s[1], s[2]}, &got);
  if (!r.ok() || got < 3) klib::input_error(drive, kl.line, kl.value, "apr_value: a site pattern and three sigmas");
  return s;
}

// Components of the letters "u" (east), "v" (north), "w" (up) of a word.
std::array<bool, 3> components(const std::string& word) {
  // The letters may stand in any order and anywhere in the word: "wu" selects east and up and
  // leaves north free.
  return {word.find('u') != std::string::npos, word.find('v') != std::string::npos,
          word.find('w') != std::string::npos};
}

}  // namespace

// Forms are tried in order: "all", a "*" at either end, then a plain name. An empty pattern
// selects nothing. The result holds input-list positions counted from 1, including sites that are
// not effective, so callers must check the flag table.
std::vector<int> pattern_sites(std::string_view pattern, const Scode& scode) {
  std::vector<int> s;
  const int n = static_cast<int>(scode.name.size());
  const std::string p(klib::trim_right(pattern));
  if (p.empty()) return s;
  // Only the first three characters are compared, so any pattern that starts with "all" selects
  // the whole list.
  if (p.compare(0, 3, "all") == 0) {
    for (int i = 1; i <= n; ++i) s.push_back(i);
    return s;
  }
  // "AB*" matches the start of a name, "*_GPS" its end and "*BC*" any part. A "*" that stands only
  // inside the pattern is no wildcard and goes to site_of as an ordinary character.
  const bool lead = p.front() == '*', tail = p.back() == '*';
  if (lead || tail) {
    std::string text = p;
    if (lead) text.erase(0, 1);
    // A lone "*" is both first and last character, and the erase has already emptied the text; the
    // test keeps pop_back off an empty string. The empty text is then found in every name, so "*"
    // selects all sites.
    if (tail && !text.empty()) text.pop_back();
    for (int i = 1; i <= n; ++i) {
      // Names are compared at their full 8 characters, so the trailing blanks of a shorter name
      // take part in an "ends with" match.
      const std::string name = klib::pad(klib::at1(scode.name, i), 8);
      bool hit = false;
      if (lead && tail) hit = name.find(text) != std::string::npos;
      else if (tail) hit = name.starts_with(text);
      else hit = text.size() <= 8 && name.ends_with(text);
      if (hit) s.push_back(i);
    }
    return s;
  }
  // A plain name yields at most one site, even when it is a prefix of several.
  const int i = site_of(scode, p);
  if (i > 0) s.push_back(i);
  return s;
}

// Sets both sides of the apriori knowledge for a site: its covariance in P and the inverse of it
// in W. The two must describe the same sigmas, because the resolution is later taken from diag(P
// W).
void put_apr_cov(double se, double sn, double su, int site, Run& run) {
  // Variances are floored at 1e-10, a sigma of 1e-5 m/yr, so a sigma of 0 gives a finite weight of
  // 1e10 instead of a division by zero.
  const std::array<double, 3> var{std::max(se * se, 1e-10), std::max(sn * sn, 1e-10), std::max(su * su, 1e-10)};
  const Live& lv = run.live;
  auto one = [&](int k) {
    const auto& c = klib::at1(run.coord.v, klib::at1(lv.eff_site, k));
    const std::array<double, 9> r = rotation(c[0], c[1]);
    std::array<double, 6> cov{}, info{};
    int at = 0;
    // Builds R' diag(var) R and R' diag(1/var) R as packed upper triangles, in the order (0,0),
    // (0,1), (1,1), (0,2), (1,2), (2,2). As R is orthogonal, the second is the inverse of the
    // first. With three sigmas of 0.1 they are 0.01 and 100 times the identity at any site.
    for (int b = 0; b < 3; ++b)
      for (int a = 0; a <= b; ++a, ++at)
        for (int q = 0; q < 3; ++q) {
          const double rr = r[static_cast<std::size_t>(3 * q + a)] * r[static_cast<std::size_t>(3 * q + b)];
          cov[static_cast<std::size_t>(at)] += rr * var[static_cast<std::size_t>(q)];
          info[static_cast<std::size_t>(at)] += rr / var[static_cast<std::size_t>(q)];
        }
    // First of the three state parameters of effective site k: k = 2 gives 4, so the block covers
    // parameters 4 to 6.
    const int p = 3 * k - 2;
    klib::fill_apr_cov(lv.n_par, p, p, 3, 3, run.snrm.cov, cov, 2);
    klib::fill_apr_cov(lv.n_par, p, p, 3, 3, run.cov.w, info, 2);
  };
  if (site == 0) {
    for (int k = 1; k <= lv.n_eff(); ++k) one(k);
  } else {
    // A site without an effective number has no place in the state, so its sigmas are passed over.
    const int k = klib::at1(lv.flag, site);
    if (k > 0) one(k);
  }
}

void link_w1(int m, std::span<const int> k, std::span<const double> a, double weight, std::span<double> w) {
  klib::link_wt1(m, k, a, weight, w);
}

namespace {

// The words of a link's value, up to a word that begins with "#" or "!" (a
// comment: none of its words is read as a site).
std::vector<std::string> link_words(std::string_view text) {
  std::vector<std::string> w;
  for (std::string& s : words_of(text)) {
    // The mark must begin a word: "AB#1" is kept whole, while "#AB" drops itself and everything
    // after it.
    if (s[0] == '#' || s[0] == '!') break;
    w.push_back(std::move(s));
  }
  return w;
}

}  // namespace

// The first word holds the components and the second the sigma. A site link may then carry "tot"
// before its sites; a gradient link carries the kind and the angle, so its sites start at the
// fifth word. Needs the state left by the filter, and changes x, P, W and the chi-square together.
void put_link(std::string_view text, Run& run, int kind, std::ostream& out, long line) {
  const std::vector<std::string> w = link_words(text);
  const std::string shown = klib::visible(klib::trim_right(text));
  // A link that links fewer sites than it needs is named with the drive
  // file and its line; the run goes on without it.
  auto short_link = [&](std::size_t got, std::size_t need) {
    out << klib::input_warning_text(run.files.drive, line, shown,
                                    "a link holds " + std::to_string(got) + (got == 1 ? " site" : " sites") +
                                        " of the input list where it needs " + std::to_string(need) +
                                        (kind == 4 ? "" : " or more")) +
               "; the link is not made\n";
  };
  if (w.size() < 2) {
    short_link(0, kind == 4 ? 3 : 2);
    return;
  }
  const std::array<bool, 3> comp = components(w[0]);
  double sigma = 0.0;
  if (!klib::read_free(w[1], {sigma}).ok())
    klib::input_error(run.files.drive, line, w[1], "the sigma of a link does not read as a number");
  // The floor of 1e-14 corresponds to a sigma of 1e-7, so a sigma of 0 gives a very tight link
  // with weight 1e14 rather than an infinite one. A sigma of 0.001 gives variance 1e-6 and weight
  // 1e6.
  double var = sigma * sigma, weight = 0.0;
  if (var <= 1e-14) var = 1e-14;
  weight = 1.0 / var;

  // Any third word that starts with "tot" is taken as the option, not as a site.
  const bool tot = kind == 1 && w.size() > 2 && w[2].compare(0, 3, "tot") == 0;
  std::size_t first = 2;
  if (kind == 1 && tot) first = 3;
  if (kind == 4) first = 4;
  if (kind == 5) first = 3;
  std::vector<int> sites;
  for (std::size_t i = first; i < w.size(); ++i) {
    const int s = site_of(run.scode, w[i]);
    if (s == 0) {
      klib::write_free(out, {" PUT_LINK name mismatch: ", w[i]});
      out << klib::input_warning_text(run.files.drive, line, klib::visible(w[i]),
                                      "a link names no site of the input list")
          << "; the link is made without it\n";
      // The list closes up over a dropped word. In a gradient link with four names, one mismatch
      // moves the later names forward and the fourth takes part.
      continue;
    }
    sites.push_back(s);
  }
  if (sites.size() < 2) {
    if (kind == 1 || kind == 4) short_link(sites.size(), kind == 4 ? 3 : 2);
    return;
  }
  // Episodic links end here without touching the state, but their sigma and site names have been
  // checked like the others.
  if (kind != 1 && kind != 4) return;

  const Live& lv = run.live;
  // A reference, so each constraint applied below moves the run's chi-square directly; the printed
  // dchi2 is the difference from a value saved beforehand.
  double& chi2 = run.srms.chi2;
  std::ostream* rep = run.files.report.is_open() ? &run.files.report : nullptr;
  auto name = [&](int s) { return klib::pad(klib::at1(run.scode.name, s), 8); };
  auto apply = [&](std::span<const int> k, std::span<const double> c, double o) {
    // A constraint the state cannot take adds no information either.
    if (klib::link_1(lv.n_par, static_cast<int>(k.size()), k, c, o, chi2, var, run.snrm.x, run.snrm.cov, out,
                     " link_1: zero diag"))
      link_w1(static_cast<int>(k.size()), k, c, weight, run.cov.w);
  };

  if (kind == 1) {
    // The first site is the hub: every other site is tied to it, not to its neighbour. Four sites
    // give three pairs. If the hub is not effective the whole link falls away, whereas another
    // such site only loses its own pair.
    const int r = sites[0];
    const int kr = klib::at1(lv.flag, r);
    if (kr == 0) {
      klib::write_free(out, {" PUT_LINK: missing site ", name(r)});
      return;
    }
    const auto& cr = klib::at1(run.coord.v, r);
    const std::array<double, 9> rot = rotation(cr[0], cr[1]);
    std::string title = " link site  ,  :";
    // Index 13 is the blank after the comma, so the title keeps the 16 characters its a16 field
    // prints.
    if (comp[0] || comp[1] || comp[2]) title[13] = 'v';
    for (std::size_t j = 1; j < sites.size(); ++j) {
      const int s = sites[j];
      const int ks = klib::at1(lv.flag, s);
      if (ks == 0) continue;
      const double before = chi2;
      const auto& cs = klib::at1(run.coord.v, s);
      for (int c = 0; c < 3; ++c) {
        if (!comp[static_cast<std::size_t>(c)]) continue;
        // For kr = 1 and ks = 3 these are parameters 1, 2, 3, 7, 8, 9.
        const int k[6] = {3 * kr - 2, 3 * kr - 1, 3 * kr, 3 * ks - 2, 3 * ks - 1, 3 * ks};
        double a[6];
        // The row of the hub's rotation serves both ends with opposite signs, so the constraint is
        // the difference of the two velocities along one local direction of the hub.
        for (int q = 0; q < 3; ++q) {
          a[q] = rot[static_cast<std::size_t>(3 * c + q)];
          a[q + 3] = -a[q];
        }
        // The state holds adjustments to the apriori velocities. Without "tot" the adjustments are
        // made equal; with it the totals are. For apriori values of 0.020 at the hub and 0.023 at
        // the other site, o is 0.003, the amount by which the hub's adjustment must exceed the
        // other's.
        const double o = tot ? cs[static_cast<std::size_t>(3 + c)] - cr[static_cast<std::size_t>(3 + c)] : 0.0;
        apply(k, a, o);
      }
      klib::write_rec(out, "(a,a8,a2,a8,f18.4,f12.4)",
                      {" LINK (site) chi2, dchi2: ", name(r), "--", name(s), chi2, chi2 - before});
      if (rep)
        klib::write_rec(*rep, "(a16,2x,a8,2x,a8,10x,f18.4,f12.4)", {title, name(r), name(s), chi2, chi2 - before});
    }
    return;
  }

  // Gradient link over the first three sites.
  if (sites.size() < 3) {
    klib::write_free(out, {" PUT_LINK: a gradient link needs three sites: ", std::string(klib::trim_right(text))});
    short_link(sites.size(), 3);
    return;
  }
  // Sites after the third take no part. Unlike a site link, a gradient link is dropped entirely if
  // one of its three sites is not effective, since the combination needs all of them.
  const int p[3] = {sites[0], sites[1], sites[2]};
  const int kp[3] = {klib::at1(lv.flag, p[0]), klib::at1(lv.flag, p[1]), klib::at1(lv.flag, p[2])};
  if (kp[0] == 0 || kp[1] == 0 || kp[2] == 0) {
    klib::write_free(out, {" PUT_LINK bad index: ", p[0], p[1], p[2]});
    return;
  }
  const std::string gkind = w.size() > 2 ? w[2] : std::string("dvxdx");
  // The kind splits into two choices: which velocity component (x or y) and along which axis.
  // "dvydx" is the y velocity along x. A word that is none of the three names tested here acts as
  // "dvxdx".
  const bool dvy = gkind == "dvydx" || gkind == "dvydy";
  const bool along_n = gkind == "dvxdy" || gkind == "dvydy";
  double theta = 0.0;
  if (w.size() > 3 && !klib::read_free(w[3], {theta}).ok())
    klib::input_error(run.files.drive, line, w[3], "the azimuth of a gradient link does not read as a number");
  theta *= klib::deg2rad;
  // The angle turns the axes from east toward north: at 0 degrees x is east and y north, at 90
  // degrees x is north and y points west.
  const double ct = std::cos(theta), st = std::sin(theta);
  const auto& c0 = klib::at1(run.coord.v, p[0]);
  auto pos = [&](int s) { return klib::at1(run.sited.v, s); };
  // Signed distance of `from` as seen from `to` along the chosen axis. Every offset is resolved in
  // the local frame of the first site, so the distances share one set of axes.
  auto along = [&](int from, int to) {
    const auto a = pos(from), b = pos(to);
    double e = 0, n = 0, u = 0;
    klib::sph_ca(c0[0], c0[1], a[0] - b[0], a[1] - b[1], a[2] - b[2], e, n, u, 2);
    return along_n ? n * ct - e * st : e * ct + n * st;
  };
  const double a1 = along(p[0], p[1]), a2 = along(p[2], p[1]);
  const std::array<double, 9> rot = rotation(c0[0], c0[1]);
  std::array<double, 3> dir{};
  // Unit vector, in X, Y, Z, of the chosen velocity component: rows 0 and 1 of the rotation are
  // east and north, turned by the same angle as the axes.
  for (int q = 0; q < 3; ++q) {
    const double e = rot[static_cast<std::size_t>(q)], n = rot[static_cast<std::size_t>(3 + q)];
    dir[static_cast<std::size_t>(q)] = dvy ? -st * e + ct * n : ct * e + st * n;
  }
  // The sum is a2 (v0 - v1) - a1 (v2 - v1), zero when the velocity changes at the same rate on
  // both legs. With sites at -100, 0 and 200 the weights are 200, -300 and 100, and velocities 1,
  // 2 and 4 give 0. The weights add to zero, so a common velocity drops out. They are in metres,
  // so the sigma applies to distance times velocity.
  const double wt[3] = {a2, a1 - a2, -a1};
  int k[9];
  double a[9];
  double o = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int q = 0; q < 3; ++q) {
      k[3 * i + q] = 3 * kp[i] - 2 + q;
      a[3 * i + q] = wt[i] * dir[static_cast<std::size_t>(q)];
    }
    const auto& ci = klib::at1(run.coord.v, p[i]);
    // Apriori part of the same combination, from the local velocities of each site turned by the
    // same angle.
    o += wt[i] * (dvy ? -ci[3] * st + ci[4] * ct : ci[3] * ct + ci[4] * st);
  }
  // The gradient of the total velocities vanishes: the adjustments take the
  // negated combination of the apriori velocities.
  const double before = chi2;
  apply(k, a, -o);
  klib::write_rec(out, "(a,a8,2(a2,a8),f19.4,f12.4)",
                  {dvy ? " LINK (Vn gradi) chi2, dchi2: " : " LINK (Ve gradi) chi2, dchi2: ", name(p[0]), "--",
                   name(p[1]), "--", name(p[2]), chi2, chi2 - before});
  if (rep)
    klib::write_rec(*rep, "(a16,3(2x,a8),f18.4,f12.4)",
                    {dvy ? " link Vn gradie:" : " link Ve gradie:", name(p[0]), name(p[1]), name(p[2]), chi2,
                     chi2 - before});
}

// Mode 1 prepares P and W and has to run before the filter; mode 2 applies the links to the
// filtered state. The links work on srms.chi2 and the block solution on sltn.chi2, so each mode
// copies the value across when it hands over.
void do_cstr(int mode, Run& run, std::ostream& out) {
  klib::DriveFile& df = *run.drive;
  Live& lv = run.live;
  if (mode == 1) {
    section_without_exit(df, out, run.files.report.is_open() ? &run.files.report : nullptr);
    run.iomod(io::apr_frame) = 2;
    for (const KeyLine& kl : section_lines(df, "end", "apr_value")) {
      std::string pattern;
      const std::array<double, 3> s = apr_sigmas(run.files.drive, kl, pattern);
      // Site 0 lets put_apr_cov walk the effective sites directly instead of the whole input list.
      if (pattern.compare(0, 3, "all") == 0) {
        put_apr_cov(s[0], s[1], s[2], 0, run);
        continue;
      }
      for (int site : pattern_sites(pattern, run.scode)) put_apr_cov(s[0], s[1], s[2], site, run);
    }
    const int m = run.addp(2);
    if (m > 0) {
      const std::vector<KeyLine> tr = section_lines(df, "end", "apr_trans");
      if (tr.empty()) {
        // Without apriori sigmas the network parameters leave the solution.
        lv.n_par -= m;
        // The network parameters stand last in the state, so shortening the packed arrays cuts off
        // just their rows and columns and leaves the site elements in place. Two sites with three
        // network parameters go from order 9 (45 elements) to order 6 (21).
        run.addp(2) = 0;
        run.snrm.x.resize(static_cast<std::size_t>(lv.n_par));
        run.snrm.cov.resize(klib::packed_size(lv.n_par));
        run.cov.w.resize(klib::packed_size(lv.n_par));
      } else {
        // Only the first apr_trans line is used.
        std::array<double, 6> sig{};
        const klib::ReadResult r = klib::read_free(tr[0].value, {std::span<double>(sig)});
        if (!r.ok()) klib::input_error(run.files.drive, tr[0].line, tr[0].value, "apr_trans: " + r.reason);
        const int base = 3 * lv.n_eff();
        int i = 0;
        for (int l = 0; l < 6; ++l) {
          if (!run.addp(4 + l)) continue;
          // l picks the sigma by its fixed place in the line, i counts only the selected
          // parameters. With "x" and "z" selected, the first and third sigmas go to base + 1 and
          // base + 2.
          ++i;
          const double var = std::max(sig[static_cast<std::size_t>(l)] * sig[static_cast<std::size_t>(l)], 1e-10);
          run.snrm.cov[klib::packed_index(base + i, base + i)] = var;
          run.cov.w[klib::packed_index(base + i, base + i)] = 1.0 / var;
        }
      }
    }
    run.sltn.chi2 = run.srms.chi2;
    return;
  }

  // Takes over the chi-square left by the filter; the links then add to it, and the total goes
  // back at the end.
  run.srms.chi2 = run.sltn.chi2;
  klib::write_free(out, {" enter readrv part 3:"});
  std::ostream* rep = run.files.report.is_open() ? &run.files.report : nullptr;
  if (rep) {
    klib::pline(*rep, 80, '-', 2);
    klib::write_rec(*rep, "(6x,a4,9x,3(a5,5x),8x,a4,8x,a5)", {"type", "site1", "site2", "site3", "chi2", "dchi2"});
    klib::pline(*rep, 80, '-', 1);
  }
  // Links are applied by kind, not in file order: all site links, then the gradients. The running
  // chi-square printed with each link follows this order.
  for (const auto& [key, kind] : {std::pair<const char*, int>{"link_site", 1}, {"link_gradient", 4},
                                  {"link_episo", 5}})
  {
    // A link line given again makes its link twice (its weight doubled):
    // the second line is named.
    std::map<std::string, long, std::less<>> given;
    for (const KeyLine& kl : section_lines(df, "command", key)) {
      std::string words(key);
      // Rejoining the words with single blanks makes lines that differ only in spacing compare
      // equal. The map keeps the first line's number, so a third copy is also reported against the
      // first.
      for (const std::string& w : klib::words_of(kl.value)) words.append(" ").append(w);
      if (const auto [it, fresh] = given.try_emplace(words, kl.line); !fresh)
        out << klib::input_warning_text(run.files.drive, kl.line, klib::visible(klib::trim_right(kl.value)),
                                        "the link is given again (first at line " + std::to_string(it->second) +
                                            "); it is made twice")
            << '\n';
      put_link(kl.value, run, kind, out, kl.line);
    }
  }
  for (const char* key : {"assign_cent", "assign_rota", "assign_sdir", "assign_epi", "assign_inner",
                          "assign_outer", "assign_model"}) {
    if (std::string_view(key) == "assign_model" && rep) klib::pline(*rep, 80, '-', 3);
    // The values are discarded, so these keywords do not change the solution. Reading them still
    // applies the checks of section_lines, and an unprintable character or too many lines stops
    // the run.
    section_lines(df, "command", key);
  }
  run.sltn.chi2 = run.srms.chi2;
}

// Works per local component (east, north, up in a site's three slots), unlike W, which is in X, Y,
// Z; hence the sigmas are read again from the drive file. The local resolutions must already be in
// aprmx.res, since linked sites have theirs replaced here. Network parameters keep weight 0.
void geo_apr(Run& run) {
  const Live& lv = run.live;
  std::vector<double>& wt = run.cov.apr_wt;
  wt.assign(static_cast<std::size_t>(lv.n_par), 0.0);
  klib::DriveFile& df = *run.drive;
  for (const KeyLine& kl : section_lines(df, "end", "apr_value")) {
    std::string pattern;
    const std::array<double, 3> s = apr_sigmas(run.files.drive, kl, pattern);
    for (int site : pattern_sites(pattern, run.scode)) {
      const int k = klib::at1(lv.flag, site);
      if (k == 0) continue;
      for (int c = 1; c <= 3; ++c) {
        const double v = s[static_cast<std::size_t>(c - 1)] * s[static_cast<std::size_t>(c - 1)];
        // Assigned, not added: where several patterns cover a site, the last line decides. A sigma
        // of 0.01 gives weight 1e4; at 1e-6 or below the weight is held at 1e12.
        klib::at1(wt, 3 * k - 3 + c) = v <= 1e-12 ? 1e12 : 1.0 / v;
      }
    }
  }
  for (const KeyLine& kl : section_lines(df, "command", "link_site")) {
    const std::vector<std::string> w = link_words(kl.value);
    if (w.size() < 2) continue;
    const std::array<bool, 3> comp = components(w[0]);
    const std::size_t first = w.size() > 2 && w[2].compare(0, 3, "tot") == 0 ? 3 : 2;
    std::vector<int> ks;
    for (std::size_t i = first; i < w.size(); ++i) {
      const int s = site_of(run.scode, w[i]);
      // site_of gives 0 for an unknown name, which must not be used as an index into the 1-based
      // flag table.
      const int k = s > 0 ? klib::at1(lv.flag, s) : 0;
      if (k > 0) ks.push_back(k);
    }
    if (ks.size() < 2) continue;
    for (int c = 1; c <= 3; ++c) {
      if (!comp[static_cast<std::size_t>(c - 1)]) continue;
      // Each linked site gets the sum over the group, for the selected components only; the link's
      // sigma plays no part. Weights 100 and 400 become 500 at both sites. A site in two link
      // lines carries its first sum into the second.
      double sw = 0.0, sr = 0.0;
      for (int k : ks) {
        sw += klib::at1(wt, 3 * k - 3 + c);
        sr += klib::at1(run.aprmx.res, 3 * k - 3 + c);
      }
      // Written in a second pass, once the sums are complete, so that no site's new value enters
      // the sum of its own group.
      for (int k : ks) {
        klib::at1(wt, 3 * k - 3 + c) = sw;
        klib::at1(run.aprmx.res, 3 * k - 3 + c) = sr;
      }
    }
  }
}

}  // namespace brisken
