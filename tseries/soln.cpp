/*
 * Writes the output block of one solved site: general statistics, then records for the parameter
 * entries in use, with summary records where an east, north and up triple is complete. wrt_soln
 * passes once through the entries and carries state along: the running position, the latest
 * velocities, their noise ratios and the last two entries used. The summaries therefore rely on
 * entry order: biases before velocities, velocities before decays, and east, north, up within a
 * triple. Sigmas and correlations are read from pool.nm, which must hold the covariance of the
 * solution by then. Cosine and sine pairs are turned into amplitude and phase by amp_phase before
 * they are printed.
 */
#include "tseries/soln.hpp"

#include <cmath>
#include <ostream>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"
#include "tseries/params.hpp"

namespace tseries {

namespace {

// Items follow the column header that wrt_soln writes: title, longitude, latitude, apr, adj, tot,
// sigma, resolution, site, two epochs, note. Some calls pass fewer items.
const klib::Layout par_layout("(A8,1X,F9.4,1X,F8.4,4(1X,F12.3),2X,F7.4,2X,A8,1X,2F10.4,1X,A8)");
// East and north values, their sigmas and their correlation come first, then the up value, its
// sigma and its correlations with east and north. jump_layout keeps this order with wider value
// fields.
const klib::Layout velo_layout("(A8,1X,F9.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8,1X,2F10.4)");
const klib::Layout jump_layout("(A8,1X,F9.4,F9.4,2F10.3,2F9.3,F8.4,F10.3,F9.3,2F8.4,2X,A8,1X,2F10.4)");
const klib::Layout vxyz_layout("(A8,1X,F9.4,F9.4,6F10.3,2X,A8)");
const klib::Layout coor_layout(
    "(A8,1X,A8,2X,A8,2X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,3F10.4)");
const klib::Layout xyz_layout("(A8,1X,A8,2X,3F15.5,2X,F10.4)");

bool jump_like(int code) { return (code >= 7 && code <= 9) || (code >= 49 && code <= 51); }
bool periodic(int code) { return code >= 16 && code <= 33; }
// The periodic codes run in groups of six, three amplitudes and then three phases: 22 gives (22 -
// 16) % 6 = 0, an amplitude, and 25 gives 3, the matching phase.
bool amplitude(int code) { return periodic(code) && (code - 16) % 6 < 3; }

// Whether an entry gets a record. Windows are tested on the entries whose two
// epochs are epochs; a decay is out when it starts after the data; the
// expanded modulated and spline codes, whose epochs hold other quantities,
// are always in use.
bool in_use(const ParEntry& e, double first, double last) {
  const int c = e.code;
  // A decay that began before the first epoch stays in, since it may still act on the data. Its t2
  // holds the time constant, so it must not be tested as an end epoch.
  if (c >= 10 && c <= 15) return !(e.t1 > last);
  if (c >= 4000 && c <= 4899) return true;
  // A window that just touches the data span counts as in use, and so does one with t1 equal to
  // t2, whose sigma is flagged later.
  if ((c >= 4 && c <= 9) || c > 48) return !(e.t1 > last || e.t2 < first || e.t1 > e.t2);
  return true;
}


}  // namespace

AmpPhase amp_phase(double c, double s, const std::array<double, 3>& cov) {
  const double vc = cov[0], vcs = cov[1], vs = cov[2];
  AmpPhase r;
  r.amp = std::sqrt(c * c + s * s);
  // atan covers only -90 to 90 degrees, so the sign of c picks the half plane and negative results
  // are turned by 360. With c = -1, s = 1, -45 becomes 135; with c = 1, s = -1, -45 becomes 315. A
  // zero c would divide by zero and is handled apart.
  if (c != 0.0) {
    r.phase = std::atan(s / c) * klib::rad2deg;
    if (c < 0.0) r.phase += 180.0;
    if (r.phase < 0.0) r.phase += 360.0;
  } else {
    r.phase = s >= 0.0 ? 90.0 : 270.0;
  }
  // Both sigmas are divided by the amplitude, so a vanishing amplitude falls back on the sigmas of
  // c and s.
  if (r.amp > 1e-6) {
    const double phi = r.phase / klib::rad2deg;
    const double sn = std::sin(phi), cs = std::cos(phi);
    // Propagates the covariance along the gradient (c, s) / A. The max keeps a tiny negative
    // rounding result out of the square root.
    r.sig_amp = std::sqrt(std::max(0.0, s * s * vs + c * c * vc + 2.0 * c * s * vcs)) / r.amp;
    // The phase atan2(s, c) has the gradient (-s, c) / A^2.
    r.sig_phase = klib::rad2deg * std::sqrt(std::max(0.0, vc * sn * sn + vs * cs * cs - 2.0 * vcs * sn * cs)) / r.amp;
  } else {
    r.sig_amp = std::sqrt(vc);
    r.sig_phase = std::sqrt(vs);
  }
  return r;
}

std::string entry_title(const ParEntry& e) {
  // Expanded codes are type x 100 plus two digits, so 4312 has type 43 and last2 12. Types outside
  // 1 to 60 get eight underscores.
  const int type = e.code > 200 ? e.code / 100 : e.code;
  std::string t = (type >= 1 && type <= 60) ? klib::at1(g_titl, type) : std::string(8, '_');
  const int last2 = e.code % 100;
  if (type >= 43 && type <= 45) {
    // For 4312 the digits are 12 / 5 = 2 and 12 % 5 - 1 = 1, so the title ends in 021.
    t.replace(5, 3, klib::format("(I2.2,I1)", {last2 / 5, last2 % 5 - 1}));
  } else if (type >= 46 && type <= 48) {
    // Code 4623 with sub 4 gives the digits 4, 2 and 3 - 1 = 2, so the title ends in 422.
    t.replace(5, 3, klib::format("(I1,I1,I1)", {e.sub % 100, last2 / 10, e.code % 10 - 1}));
  } else if (type >= 55 && type <= 57) {
    t.replace(7, 1, klib::format("(I1)", {e.code % 10 - 1}));
  }
  return t;
}

// Entry records print formal sigmas. Velocity summaries scale them by the nrms or replace them by
// noise model values, decay summaries are scaled under the noise model alone, and jump summaries
// are left unscaled.
void wrt_soln(Run& run, int site, std::span<ParEntry> par, const SitePool& pool, const std::vector<double>& cw,
              double p, const Scatter& st, int removed, const NoiseResult& noise) {
  std::ostream& out = run.units.output;
  const int n = pool.n, nobs = pool.m;
  const std::string& name = klib::at1(run.names, site);
  const double first = klib::at1(run.par_cst, 9), last = klib::at1(run.par_cst, 8);
  // Output level 2 turns the sign of the flag, so undetermined sigmas print as -99.999.
  const double flag = run.opt.out_level == 2 ? -sigma_flag : sigma_flag;
  const double lon = klib::at1(run.apr.lon, site), lat = klib::at1(run.apr.lat, site);
  const double hgt = klib::at1(run.apr.hgt, site);
  const Constants& cst = run.cst;
  // A noise analysis that ended with a nonzero status is ignored, and the block is written as if
  // the option were off.
  const bool noise_on = run.opt.color_noise > 0 && noise.status == 0;
  auto q = [&](int i, int j) { return pool.nm[klib::packed_index_sym(i, j)]; };
  auto sig = [&](int i) { return std::sqrt(std::max(0.0, q(i, i))); };
  auto tot = [&](int i) { return adjusted(klib::at1(par, i), klib::at1(pool.x, i)); };
  // The share of the entry fixed by the data rather than by its constraint: a variance of 0.25
  // with constraint weight 1 gives 0.75, and a variance still equal to 1 / weight gives 0.
  auto reso = [&](int i) { return 1.0 - q(i, i) * klib::at1(cw, i); };
  auto corr = [&](int i, int j) {
    const double d = sig(i) * sig(j);
    // An entry with zero variance gets correlation 0 instead of a division by zero.
    return d > 0.0 ? q(i, j) / d : 0.0;
  };
  auto write = [&](const klib::Layout& l, std::initializer_list<klib::Item> items) { klib::write_rec(out, l, items); };

  std::vector<bool> use(static_cast<std::size_t>(n));
  int nuse = 0;
  // nuse counts the entries that get through in_use and is printed as the parameter count, while
  // the degrees of freedom come from the effective count p.
  for (int k = 1; k <= n; ++k) {
    use[static_cast<std::size_t>(k - 1)] = in_use(klib::at1(par, k), first, last);
    nuse += use[static_cast<std::size_t>(k - 1)] ? 1 : 0;
  }

  // Statistics.
  klib::write_rec(out, "(a1/a30/a30,a8,a3,f9.4,a3,f9.4,a1)",
                  {"*", "* ----------------------------", "* General statistics for site ", name, "  (", first,
                   " - ", last, ")"});
  klib::write_rec(out,
                  "('*    obs',4X,' para',4X,' dof',11X,'chi2',8X,'nrms',7X,'wrms',8X,'power(pre)',6X,'power(post)')",
                  std::span<const klib::Item>());
  klib::write_rec(out, "('* ',I6,2X,I6,1X,F10.3,2X,F13.3,2(2X,F9.4),2(1X,F16.3),2X,A8)",
                  {3 * nobs, nuse, 3.0 * nobs - p, st.chi2, st.nrms[3], st.wrms[3], st.sums[0], st.sums[1], name});
  klib::write_rec(out, "('* enu nrms, wrms(weighted mean scatter):',6f9.3,2x,a8)",
                  {st.nrms[0], st.nrms[1], st.nrms[2], st.wrms[0], st.wrms[1], st.wrms[2], name});
  if (removed > 0) {
    klib::write_rec(out, "('* removed outliers (not in the obs):',i6,' =',i6,' obs')", {removed, 3 * removed});
  }
  if (!noise_on) {
    klib::write_rec(out,
                    "('* the formal uncertainty is not rescaled,',' but one_line velo solutions use ',"
                    "'residual scatters to scale sigmas')",
                    std::span<const klib::Item>());
  } else {
    const auto& r = noise.r;
    std::array<double, 3> ratio{};
    for (std::size_t c = 0; c < 3; ++c) {
      // Slots 0 to 2 of r are the white variances and 3 to 5 the coloured ones. Variances of 1 and
      // 9 give 3 / (3 + 1), or 75 percent.
      const double cn = std::sqrt(r[c + 3]), wn = std::sqrt(r[c]);
      ratio[c] = cn + wn > 0.0 ? 100.0 * cn / (cn + wn) : 0.0;
    }
    klib::write_rec(out, "('* noise_model: index =',3f8.3,' ratio (cn/(cn+wn)) =',3(f10.2,'%'))",
                    {r[6], r[7], r[8], ratio[0], ratio[1], ratio[2]});
    klib::write_rec(out, "(A)", {run.opt.color_mode == 0 ? "* using weighted rms" : "* using equal weight rms"});
    klib::write_rec(out,
                    "('* the formal uncertainty is not rescaled,',' but one_line velo solutions use ',"
                    "'color noise model to generate sigmas')",
                    std::span<const klib::Item>());
  }
  klib::write_rec(out, "('*',2X,A4,6X,A3,6X,A3,9X,A3,3(10X,A3),6X,A4,6X,A4,5X,A6,4X,A6,4X,A4)",
                  {"para", "lon", "lat", "apr", "adj", "tot", "sigm", "reso", "site", "epoch1", "epoch2", "note"});

  // One-line position and velocity.
  double olon = lon, olat = lat, ohgt = hgt, oepoch = 2000.0;
  std::array<double, 3> ovel{};
  const bool oneline = run.opt.oneline_net;
  // Latest velocity entries, and the last two entries in use before the current one.
  std::array<int, 3> vel{};
  int prev1 = 0, prev2 = 0;
  std::array<double, 3> vratio{};  // noise sigma over formal sigma of the latest velocities

  // Sigma of velocity entry i, component c (1 to 3), over the window t1 to t2; an empty window
  // returns the flag.
  auto summary_sigmas = [&](int i, int c, double t1, double t2) {
    if (t1 >= t2) return flag;
    double s;
    if (!noise_on) {
      s = sig(i) * st.nrms[static_cast<std::size_t>(c - 1)];
    } else {
      // Slots 9 to 11 hold velocity variances for the whole data span, and a shorter window raises
      // the sigma in proportion: 5 years out of 10 doubles it. The cap keeps very short windows
      // within the field width.
      s = (last - first) / (t2 - t1) * std::sqrt(noise.r[static_cast<std::size_t>(c + 8)]);
      if (s > 10000.0) s = sigma_cap;
    }
    return s;
  };

  for (int k = 1; k <= n; ++k) {
    if (!use[static_cast<std::size_t>(k - 1)]) continue;
    ParEntry& e = klib::at1(par, k);
    const int code = e.code;
    const std::string title = entry_title(e);
    // Expanded codes outside 4000 to 4299 show 0 in the apr column, while the total still comes
    // from adjusted().
    const bool expanded_zero = code > 200 && !(code >= 4000 && code <= 4299);
    const double apr = expanded_zero ? 0.0 : e.value;
    const double x = klib::at1(pool.x, k);
    double sigma = sig(k);

    if (code >= 4 && code <= 6) {
      // The printed window is cut to the data span: 1900 to 2200 over data from 2001.5 to 2010
      // prints as 2001.5 to 2010.
      const double t1 = std::max(e.t1, first), t2 = std::min(e.t2, last);
      if (t1 >= t2) sigma = flag;
      // The decay summaries scale their sigmas as the noise model scales this velocity's.
      if (noise_on && sig(k) > 0.0) {
        // The ratio is kept until the next velocity of this component, so decays use the one from
        // the nearest velocity listed before them.
        klib::at1(vratio, code - 3) = std::sqrt(noise.r[static_cast<std::size_t>(code - 4 + 9)]) / sig(k);
      }
      klib::at1(vel, code - 3) = k;
      if (oneline) {
        klib::at1(ovel, code - 3) = tot(k) * 0.001;
        // The note takes the apriori height, not the adjusted ohgt, and has to be set before the
        // record below is written.
        if (code == 6)
          e.note = klib::format("(f8.2)", {klib::finite_result(hgt, "the height of " + std::string(klib::trim_right(name)),
                                                               klib::output_name(out))});
      }
      write(par_layout, {title, lon, lat, apr, x, tot(k), sigma, reso(k), name, t1, t2, e.note});
      // The up velocity closes the triple. Its window serves for all three components, so the east
      // and north entries last seen should cover the same window.
      if (code == 6 && vel[0] > 0 && vel[1] > 0) {
        const int ie = vel[0], in = vel[1], iu = k;
        const std::array<double, 3> v{tot(ie), tot(in), tot(iu)};
        const std::array<double, 3> sg{summary_sigmas(ie, 1, t1, t2), summary_sigmas(in, 2, t1, t2),
                                       summary_sigmas(iu, 3, t1, t2)};
        const double ren = corr(ie, in), reu = corr(ie, iu), rnu = corr(in, iu);
        write(velo_layout, {"lsq_velo", lon, lat, v[0], v[1], sg[0], sg[1], ren, v[2], sg[2], reu, rnu, name, t1, t2});
        if (oneline) {
          double xx = 0.0, yy = 0.0, zz = 0.0, rnh = 0.0;
          // Uses the position as adjusted by the biases met so far, so those must already have
          // been processed.
          double rlat = olat * cst.deg2rad, rlon = olon * cst.deg2rad, h = ohgt;
          klib::geoxyz(cst.semi, cst.finv, cst.dx, cst.dy, cst.dz, rlat, rlon, h, xx, yy, zz, 1, rnh);
          // Splits the absolute latitude, as N or S carries the sign: 12.5125 becomes 12 degrees,
          // 30 minutes, 45 seconds.
          double alat = std::abs(olat);
          const int latd = static_cast<int>(alat);
          const int latm = static_cast<int>((alat - latd) * 60.0);
          const double lats = ((alat - latd) * 60.0 - latm) * 60.0;
          // The longitude is written east, from 0 to 360 degrees.
          double elon = std::fmod(olon, 360.0);
          // fmod keeps the sign of its argument, so -120.25 arrives here unchanged and becomes
          // 239.75.
          if (elon < 0.0) elon += 360.0;
          const int lond = static_cast<int>(elon);
          const int lonm = static_cast<int>((elon - lond) * 60.0);
          const double lons = ((elon - lond) * 60.0 - lonm) * 60.0;
          write(coor_layout, {"lsq_coor", name, "tser_fit", olat >= 0.0 ? "N" : "S", latd, latm, lats, "E", lond,
                              lonm, lons, ohgt, ovel[0], ovel[1], ovel[2], oepoch, first, last});
          write(xyz_layout, {"coor_xyz", name, xx, yy, zz, oepoch});
        }
        // Cartesian velocity: R' v and R' C R, R the rows east, north, up.
        const double sl = std::sin(lat * cst.deg2rad), cl = std::cos(lat * cst.deg2rad);
        const double so = std::sin(lon * cst.deg2rad), co = std::cos(lon * cst.deg2rad);
        const double rot[3][3] = {{-so, co, 0.0}, {-sl * co, -sl * so, cl}, {cl * co, cl * so, sl}};
        // Formal correlations are combined with the summary sigmas, so any noise scaling carries
        // over to the Cartesian sigmas.
        const double rho[3][3] = {{1.0, ren, reu}, {ren, 1.0, rnu}, {reu, rnu, 1.0}};
        std::array<double, 3> vx{}, sx{};
        for (int a = 0; a < 3; ++a) {
          for (int i = 0; i < 3; ++i) vx[static_cast<std::size_t>(a)] += rot[i][a] * v[static_cast<std::size_t>(i)];
          double var = 0.0;
          for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
              var += rot[i][a] * rho[i][j] * sg[static_cast<std::size_t>(i)] * sg[static_cast<std::size_t>(j)] *
                     rot[j][a];
            }
          }
          sx[static_cast<std::size_t>(a)] = t1 >= t2 ? flag : std::sqrt(std::max(0.0, var));
        }
        write(vxyz_layout, {"velo_xyz", lon, lat, vx[0], vx[1], vx[2], sx[0], sx[1], sx[2], name});
      }
    } else if (periodic(code)) {
      // Amplitude entries write nothing on their own. Both records of a pair are written when the
      // phase entry is reached, because they need both coefficients and their covariance.
      if (!amplitude(code)) {
        // The amplitude entry of the same component and period: the one of the
        // same rank among the entries of its code.
        int rank = 0;
        for (int i = 1; i < k; ++i) rank += klib::at1(par, i).code == code ? 1 : 0;
        int j = 0;
        for (int i = 1, seen = 0; i <= n && j == 0; ++i) {
          // seen advances only on a matching code, so the second entry of code 31 pairs with the
          // second entry of code 28. Without a partner j stays 0 and nothing is written.
          if (klib::at1(par, i).code == code - 3 && seen++ == rank) j = i;
        }
        if (j > 0) {
          const ParEntry& a = klib::at1(par, j);
          const double c = tot(j), s = tot(k);
          const AmpPhase ap = amp_phase(c, s, {q(j, j), q(j, k), q(k, k)});
          // With both coefficients exactly zero the phase has no meaning, so the sigmas are
          // flagged and the correlation is set to 0.
          const bool zero = c == 0.0 && s == 0.0;
          const double sa = zero ? flag : ap.sig_amp, sp = zero ? flag : ap.sig_phase;
          const double sc = zero ? flag : sig(j), ss = zero ? flag : sig(k);
          const int comp = (code - 1) % 3 + 1;
          const int group = (code - 16) / 6;  // 0 annual, 1 semi-annual, 2 other
          const std::string atitle = entry_title(a);
          // The adj column is the fitted amplitude or phase less the value as read, not the
          // adjustment of the underlying coefficient.
          const double ar = a.read, pr = e.read;
          // Annual and semi-annual pairs print the phase entry's epochs and note on both records.
          // Other periods print each entry's own epochs, with notes on the east pair alone and no
          // second epoch on the north amplitude.
          if (group < 2) {
            write(par_layout, {atitle, lon, lat, ar, ap.amp - ar, ap.amp, sa, reso(j), name, e.t1, e.t2, e.note});
            write(par_layout, {title, lon, lat, pr, ap.phase - pr, ap.phase, sp, reso(k), name, e.t1, e.t2, e.note});
          } else if (comp == 1) {
            write(par_layout, {atitle, lon, lat, ar, ap.amp - ar, ap.amp, sa, reso(j), name, a.t1, a.t2, a.note});
            write(par_layout, {title, lon, lat, pr, ap.phase - pr, ap.phase, sp, reso(k), name, e.t1, e.t2, e.note});
          } else if (comp == 2) {
            write(par_layout, {atitle, lon, lat, ar, ap.amp - ar, ap.amp, sa, reso(j), name, a.t1});
            write(par_layout, {title, lon, lat, pr, ap.phase - pr, ap.phase, sp, reso(k), name, e.t1, e.t2});
          } else {
            write(par_layout, {atitle, lon, lat, ar, ap.amp - ar, ap.amp, sa, reso(j), name, a.t1, a.t2});
            write(par_layout, {title, lon, lat, pr, ap.phase - pr, ap.phase, sp, reso(k), name, e.t1, e.t2});
          }
          static const std::array<const char*, 9> sc_titles{"e_ann_sc", "n_ann_sc", "u_ann_sc", "e_sem_sc", "n_sem_sc",
                                                            "u_sem_sc", "e_har_sc", "n_har_sc", "u_har_sc"};
          // Code 26 has group 1 and component 2, hence index 4, n_sem_sc.
          const char* ct = sc_titles[static_cast<std::size_t>(group * 3 + comp - 1)];
          const double r = zero ? 0.0 : corr(j, k);
          // The numeric columns here carry the two coefficients, their two sigmas and their
          // correlation, not what the column header says.
          if (group < 2) write(par_layout, {ct, lon, lat, c, s, sc, ss, r, name});
          else write(par_layout, {ct, lon, lat, c, s, sc, ss, r, name, e.t1, e.t2});
        }
      }
    } else {
      // An empty or reversed window leaves the entry undetermined, so its record shows the flag.
      // pool.nm itself is not changed.
      if (((code >= 1 && code <= 3) || jump_like(code) || (code >= 52 && code <= 54)) && !(e.t1 < e.t2)) {
        sigma = flag;
      }
      write(par_layout, {title, lon, lat, apr, x, tot(k), sigma, reso(k), name, e.t1, e.t2, e.note});
      if (oneline && code >= 1 && code <= 3) {
        const double t = tot(k) * 0.001;
        // Metres become degrees on a sphere of radius semi plus height. East also divides by
        // cos(lat), so at 60 degrees the same shift moves the longitude twice as far as the
        // latitude.
        const double ah = cst.semi + hgt;
        if (code == 1) {
          olon += t * cst.rad2deg / (std::cos(lat * cst.deg2rad) * ah);
          // The east bias alone sets the reference epoch of the one-line position.
          oepoch = e.t1;
        } else if (code == 2) {
          olat += t * cst.rad2deg / ah;
        } else {
          ohgt += t;
        }
      }
      // Summaries of a triple whose east and north entries come directly before.
      const bool triple = prev1 > 0 && prev2 > 0 && klib::at1(par, prev2).code == code - 2 &&
                          klib::at1(par, prev1).code == code - 1;
      if (triple && (code == 9 || code == 51)) {
        const bool undetermined = code == 9 && !(e.t1 < e.t2);
        const double se = undetermined ? flag : sig(prev2), sn = undetermined ? flag : sig(prev1),
                     su = undetermined ? flag : sig(k);
        const double ren = undetermined ? 0.0 : corr(prev2, prev1), reu = undetermined ? 0.0 : corr(prev2, k),
                     rnu = undetermined ? 0.0 : corr(prev1, k);
        write(jump_layout, {code == 9 ? "lsq_jump" : "lsq_nont", lon, lat, tot(prev2), tot(prev1), se, sn, ren, tot(k),
                            su, reu, rnu, name, e.t1, e.t2});
      } else if (triple && (code == 12 || code == 15)) {
        std::array<double, 3> sg{sig(prev2), sig(prev1), sig(k)};
        if (noise_on) {
          for (std::size_t c = 0; c < 3; ++c) {
            // A formal decay sigma of 2.0 becomes 8.0 when the noise model made the velocity sigma
            // four times larger; results are capped at 99.999.
            sg[c] *= vratio[c];
            if (sg[c] > sigma_flag) sg[c] = sigma_flag;
          }
        }
        write(velo_layout, {code == 12 ? "lsq_expo" : "lsq_loga", lon, lat, tot(prev2), tot(prev1), sg[0], sg[1],
                            corr(prev2, prev1), tot(k), sg[2], corr(prev2, k), corr(prev1, k), name, e.t1, e.t2});
      }
    }
    // Entries skipped as not in use never get here, so a triple means neighbours among the used
    // entries.
    prev2 = prev1;
    prev1 = k;
  }
}

}  // namespace tseries
