/*
 * Turns one observation block into the vector and packed covariance that the filter uses, or, for
 * the pre-scan, into a list of its sites. Names become site numbers. A listed site that must not
 * be used has its number negated and its entry's keep flag cleared, and the covariance, value and
 * site lists are later compacted from those flags. Corrections are applied in Cartesian
 * coordinates, so spherical entries are converted first and their covariance follows through the
 * saved Jacobians. Reweighting comes last, because it addresses the compacted rows. A separate
 * routine carries sites across their events to a common epoch.
 */
#include "kord/input/rd_qobs.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>

#include "kord/filter/djump.hpp"
#include "kord/tables/pjac.hpp"
#include "kord/input/correctn.hpp"
#include "kord/input/eop.hpp"
#include "lib/constants.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

using Rot = std::array<double, 9>;  // 3 x 3 by columns

// Element (i, j), from 1, of a 3 x 3 matrix stored by columns.
inline double el(const Rot& r, int i, int j) { return klib::at1(r, (j - 1) * 3 + i); }

// Compares at most eight characters of the name with the names in use; len returns the length
// compared, which the unknown-site message needs.
int lookup_site(const Run& run, const std::string& name, int& len) {
  len = std::min(klib::nblen(name), 8);
  const int n = run.glbp.nsite();
  return klib::match_name(n, len, std::span<const std::string>(run.scode.name.data(), static_cast<std::size_t>(n)),
                          name);
}

// Site of the entry's name word; 0 when the line has no such word.
int entry_site(const Run& run, const klib::QobsReader& qr, int type, const std::string& name, int mode, long line) {
  // Zero means "no name given" and drops the entry later, whereas a name that is present but not
  // found goes to the unknown-site report.
  if (name.empty()) return 0;
  int len = 0;
  const int s = lookup_site(run, name, len);
  if (s <= 0)
    klib::qobs_unknown_site(qr.file_name(), line, name, type == 33 || type == 31 || type == 35, run.glbp.nsite(),
                            len, s, mode);
  return s;
}

// The Earth-orientation extra entries of a type 31 or 33 block fit the table.
void check_extra_entries(int type, int ne) {
  if (type == 31 || type == 33)
    klib::check_capacity(ne, max_extra_entries, "erp", "Earth-orientation extra entries of one block");
}

// Windows are closed and widened by 0.001 year, nearly nine hours, at both ends, so rounding of a
// decimal-year epoch at a limit does not let an observation through.
bool abandoned(const Run& run, int s, double epoch) {
  const auto& t = run.tdel;
  for (int k = 0; k < t.n; ++k)
    if (t.site[k] == s && t.t1[k] - 0.001 <= epoch && epoch <= t.t2[k] + 0.001) return true;
  return false;
}

// The sign test comes first because slots can be zero (unnamed) or negative (dropped), and neither
// may be used as an index into the site table.
bool effective(const Run& run, int s) { return s > 0 && run.live.eff(s) > 0; }

// Offsets of the offset file along the site's rotation r (rows east, north,
// up; negated for the second site of a two-site entry, sgn -1).
void add_offsets(const Run& run, int s, const Rot& r, double sgn, double epoch, std::span<double, 3> xyz) {
  const auto& o = run.offset;
  for (int k = 0; k < o.n_window; ++k) {
    if (!(o.t1[k] - 0.001 <= epoch && epoch <= o.t2[k] + 0.001)) continue;
    // A site number below 1 in the offset table makes the offset apply to whichever site is being
    // corrected.
    if (o.site[k] != s && o.site[k] >= 1) continue;
    const int j = o.comp[k];
    const double w = o.value[k];
    // Components 1 to 3 are local: row j of r times w gives the Cartesian shift. A negated r
    // already carries the sign of a second site, so sgn must not be applied here as well.
    if (j >= 1 && j <= 3) {
      for (int c = 1; c <= 3; ++c) klib::at1(xyz, c) += el(r, j, c) * w;
    } else if (j >= 4 && j <= 6) {
      xyz[j - 4] += sgn * w;  // along X, Y or Z itself
    }
  }
  // Groups share one flat site list and store only their last position, from 1. With last
  // positions 3 and 5, the first group covers 1 to 3 and the second 4 to 5.
  int first = 1;
  for (int g = 0; g < o.n_group; ++g) {
    const int last = o.g_last_site[g];
    if (std::abs(o.g_epoch[g] - epoch) <= 0.001) {
      for (int k = first; k <= last; ++k) {
        if (klib::at1(o.g_site, k) <= 0 || klib::at1(o.g_site, k) != s) continue;
        for (int c = 1; c <= 3; ++c)
          for (int j = 1; j <= 3; ++j) klib::at1(xyz, c) += el(r, j, c) * klib::at1(o.g_value[g], j);
      }
    }
    // Must advance even when the group's epoch did not match, or the next group would start inside
    // this one.
    first = last + 1;
  }
}

void sub_seasonal(const Run& run, int s, const Rot& r, double epoch, std::span<double, 3> xyz) {
  const auto& se = run.seasonal;
  for (int e = 0; e < se.n_entry; ++e) {
    if (se.site[e] != s) continue;
    // Only the fraction of the year matters: epoch 2000.25 gives w = pi/2, so a term with zero
    // phase is at its full amplitude.
    double w = 2.0 * klib::pi * (epoch - std::floor(epoch));
    const std::string& name = run.season2.name[e];
    // Characters 6 to 8 of the term name equal to "_sm" select two cycles a year instead of one.
    if (name.size() >= 8 && name.compare(5, 3, "_sm") == 0) w *= 2.0;
    const auto& v = run.season2.rec1[e];  // amplitude, phase (degrees) per component
    for (int k = 1; k <= 3; ++k) {
      // Pairs lie one after another: k = 2 takes its amplitude from v[2] and its phase from v[3].
      const double d = v[2 * (k - 1)] * std::sin(w + v[2 * k - 1] * klib::pi / 180.0);
      for (int c = 1; c <= 3; ++c) klib::at1(xyz, c) -= el(r, k, c) * d;
    }
  }
}

// Subtracts the listed local phase-centre values, rotated to Cartesian, for entries whose closed
// time window holds the epoch. Several matching entries add up.
void sub_phase_centre(const Run& run, int s, const Rot& r, double epoch, std::span<double, 3> xyz) {
  const auto& p = run.phsc1;
  for (int j = 1; j <= p.n_entry; ++j) {
    if (!p.lists(j, s) || epoch < klib::at1(run.phsc2.start, j) || epoch > klib::at1(run.phsc2.end, j)) continue;
    for (int k = 1; k <= 3; ++k)
      for (int c = 1; c <= 3; ++c) klib::at1(xyz, c) -= el(r, k, c) * klib::at1(klib::at1(run.phsc2.value, j), k);
  }
}

// Reweighting of the block left in sltn: nk kept site entries of `stride`
// values each (3 for 31 and 33, 6 for 35; the first three are the position).
void reweight(Run& run, const std::vector<int>& site, int nk, int stride, double epoch) {
  const auto& rw = run.rwgt;
  auto& cov = run.sltn.cov;
  for (int k = 0; k < rw.n; ++k) {
    if (std::abs(rw.rwt[k] - epoch) > 0.001) continue;
    const int s = rw.site[k], j = rw.comp[k];
    const double w = rw.xrwt[k];
    // Site numbers below -4 select scaling by w of local component j at all kept entries; other
    // numbers add variance instead.
    if (s < -4) {
      // D C D in the local frames: every position block between two entries.
      for (int a = 0; a < nk; ++a) {
        Rot ra{};
        ext_jac(run.pjac, site[a], ra, 2);
        for (int b = 0; b <= a; ++b) {
          Rot rb{};
          ext_jac(run.pjac, site[b], rb, 2);
          double blk[3][3], loc[3][3];
          for (int i = 0; i < 3; ++i)
            for (int m = 0; m < 3; ++m)
              blk[i][m] = cov[klib::packed_index_sym(stride * a + i + 1, stride * b + m + 1)];
          for (int i = 0; i < 3; ++i)
            for (int m = 0; m < 3; ++m) {
              // Rotates the block into the two local frames, Ra C Rb'. Where row and column are
              // both component j, the element gets w twice, so a variance grows by w squared.
              double v = 0.0;
              for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q) v += el(ra, i + 1, p + 1) * blk[p][q] * el(rb, m + 1, q + 1);
              if (i == j - 1) v *= w;
              if (m == j - 1) v *= w;
              loc[i][m] = v;
            }
          for (int i = 0; i < 3; ++i)
            for (int m = 0; m < 3; ++m) {
              // In a diagonal block the mirrored elements share one packed position, so only the
              // upper half is written back.
              if (a == b && m < i) continue;
              double v = 0.0;
              for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q) v += el(ra, p + 1, i + 1) * loc[p][q] * el(rb, q + 1, m + 1);
              cov[klib::packed_index_sym(stride * a + i + 1, stride * b + m + 1)] = v;
            }
        }
      }
      continue;
    }
    for (int a = 0; a < nk; ++a) {
      // A number from -4 to 0 names no single site, so the added variance goes to all kept
      // entries.
      if (site[a] != s && s >= 1) continue;
      const int o = stride * a;
      // Adds w squared along one local axis as the outer product of row j of the rotation, which
      // also changes the covariances between X, Y and Z.
      if (j >= 1 && j <= 3) {
        Rot r{};
        ext_jac(run.pjac, site[a], r, 2);
        for (int c1 = 1; c1 <= 3; ++c1)
          for (int c2 = c1; c2 <= 3; ++c2) cov[klib::packed_index_sym(o + c1, o + c2)] += w * w * el(r, j, c1) * el(r, j, c2);
      } else if (j >= 4 && j <= 6) {
        // Components 4 to 6 are X, Y and Z themselves: j = 5 at the second entry with stride 6
        // raises diagonal element 8.
        cov[klib::packed_index_sym(o + j - 3, o + j - 3)] += w * w;
      }
    }
  }
}

}  // namespace

// dt is set before the type is tested, so it is valid even for a type that is not read. n is
// assigned only when the block is read in full; the pre-scan's early return fills sites but leaves
// n as it was.
void rd_qobs(Run& run, klib::QobsReader& qr, const klib::QobsTypeLine& head, double& dt, int& n,
             std::vector<int>& sites, double r_fac, int mode, double s_fac, std::array<int, 5>& itd,
             double secd, double span_t) {
  const int type = head.type;
  const double epoch = klib::qobs_epoch_year(itd, secd);
  dt = epoch - run.scode.rtime;
  EopTables eop = eop_tables(run);
  // Has to precede the corrections, since the load correction is handed the first two of these
  // values.
  if (run.iomod(io::utpm) > 0) get_pmu_tbl(eop, itd, secd, std::span<double>(run.erp.v.data(), 6));
  const CorrectionInputs cin = correction_inputs(run, eop);
  auto loads = [&](double* x, int s, const Rot& r) {
    get_correctn(x[0], x[1], x[2], s, std::span<const double, 9>(r), std::span<const double>(run.erp.v.data(), 2),
                 epoch, span_t, itd, secd, cin);
  };

  const int nv = klib::qobs_values_per_entry(type);
  if (nv == 0 || (type != 31 && type != 33 && type != 331 && type != 34 && type != 35 && type != 36 && type != 37))
    return;
  const int npair = klib::qobs_names_per_entry(type);
  const int c = head.c;
  const double r2 = r_fac * r_fac;
  const bool corrected = type == 31 || type == 33 || type == 35 || type == 37;
  // Types 331, 34 and 36 do not take the short way: even in mode 1 their block is read in full and
  // stored in sltn.
  const bool early_return = mode == 1 && corrected;  // the pre-scan needs the sites only
  klib::check_capacity(c, max_block_entries, "block entries", "entries of one observation block");
  // Checked here, before the pre-scan's early return, so that the pre-scan
  // already refuses the block.
  const int ne = klib::qobs_extra_count(type, head.e);
  check_extra_entries(type, ne);

  // Entries: sites, keep flags and (corrected) values.
  std::vector<int> slot(static_cast<std::size_t>(c * npair), 0);
  std::vector<char> keep(static_cast<std::size_t>(c), 1);
  std::vector<double> val(static_cast<std::size_t>(c * nv), 0.0);
  std::vector<klib::Jac3> jac31(type == 31 ? static_cast<std::size_t>(c) : 0);
  klib::QobsBlock blk;
  if (early_return) {
    blk.head = head;
    for (int i = 0; i < c; ++i) blk.entries.push_back(qr.read_entry(type));
  } else {
    blk = qr.read_block(head, max_block_values);
    // A sub-file holds one block: a line after its last covariance row (a
    // line of the rows given twice or put in, which pushed the row's last
    // line out of it) is not read, and is named.
    if (mode == 2) {
      std::ostream* const notes[] = {&std::cout, run.iomod(io::output) != 0 ? &run.files.output.s : nullptr};
      klib::lines_after_count(qr.records(), blk.rows, "covariance rows", notes);
    }
  }

  for (int i = 0; i < c; ++i) {
    const klib::QobsEntry& en = blk.entries[static_cast<std::size_t>(i)];
    // An entry line without its site name is left out; the pre-scan says so.
    if (mode == 1 && klib::qobs_entry_unnamed(en, type)) klib::qobs_entry_left_out(std::cout, qr.file_name(), en, type);
    int s1 = entry_site(run, qr, type, en.name1, mode, en.line);
    int s2 = npair == 2 ? entry_site(run, qr, type, en.name2, mode, en.line) : 0;
    const bool named = s1 > 0 && (npair == 1 || s2 > 0);
    if (!named) keep[i] = 0;  // an entry without its site name is left out
    // Done in both modes, so the pre-scan also sees the site as negative.
    if (named && (type == 31 || type == 33) && abandoned(run, s1, epoch)) {
      s1 = -s1;
      keep[i] = 0;
    }
    if (named && mode == 2) {
      if (type == 31 || type == 33 || type == 35) {
        // The test for a positive number keeps a site negated just above from being negated back.
        if (s1 > 0 && (!effective(run, s1) || abandoned(run, s1, epoch))) {
          s1 = -s1;
          keep[i] = 0;
        }
      } else if (type == 36 || type == 37) {
        // Both sides are judged before either sign changes; one unusable site drops the pair, and
        // the signs show which one it was.
        const bool bad1 = !effective(run, s1) || abandoned(run, s1, epoch);
        const bool bad2 = !effective(run, s2) || abandoned(run, s2, epoch);
        if (bad1) s1 = -s1;
        if (bad2) s2 = -s2;
        if (bad1 || bad2) keep[i] = 0;
      }
    }
    slot[static_cast<std::size_t>(i * npair)] = s1;
    if (npair == 2) slot[static_cast<std::size_t>(i * npair + 1)] = s2;
    // Values of dropped entries are stored too, so that value positions keep matching the
    // covariance rows until compaction.
    for (int k = 0; k < nv; ++k) val[static_cast<std::size_t>(i * nv + k)] = en.v[static_cast<std::size_t>(k)];
    if (early_return || !keep[i] || mode != 2 || !corrected) continue;

    double* x = &val[static_cast<std::size_t>(i * nv)];
    const std::span<double, 3> x3(x, 3);  // the X, Y, Z (or first three) values of the entry
    if (type == 31) {
      std::array<double, 3> xyz{};
      // The corrections below are Cartesian, so the conversion comes first; the Jacobian is kept
      // to rotate the covariance later.
      klib::sph_to_xyz(x[0], x[1], x[2], xyz, jac31[static_cast<std::size_t>(i)]);
      std::copy(xyz.begin(), xyz.end(), x);
    }
    Rot r1{};
    ext_jac(run.pjac, s1, r1, 2);
    if (type == 37) {
      Rot r2n{};
      ext_jac(run.pjac, s2, r2n, 2);
      // A pair's second site enters with a minus sign, and negating its rotation makes its local
      // offsets subtract.
      for (double& v : r2n) v = -v;
      if (run.iomod(io::offset) > 0) {
        add_offsets(run, s1, r1, 1.0, epoch, x3);
        add_offsets(run, s2, r2n, -1.0, epoch, x3);
      }
      loads(x, s1, r1);
      loads(x, s2, r2n);
      continue;
    }
    if (run.iomod(io::offset) > 0) add_offsets(run, s1, r1, 1.0, epoch, x3);
    // Flag 2 here, and 3 for the phase centre below, mean the file's terms are held as constraints
    // and removed from the data; otherwise they are estimated and must stay in.
    if ((type == 31 || type == 33) && run.iomod(io::seasonal) == 2) sub_seasonal(run, s1, r1, epoch, x3);
    if ((type == 31 || type == 33) && run.iomod(io::phase_center) == 3) sub_phase_centre(run, s1, r1, epoch, x3);
    loads(x, s1, r1);
  }

  if (early_return) {
    // Zero and negative slots stay in, so a position in the list still identifies its entry line.
    sites = slot;
    return;
  }

  // Extra entries.
  if (corrected) {
    run.erp.n_extra = ne;
    run.erp.kind.fill(0);
    if (type == 31 || type == 33) {
      for (int k = 0; k < ne; ++k) run.erp.kind[static_cast<std::size_t>(k)] = klib::extra_kind(blk.extras[static_cast<std::size_t>(k)].name);
      if (ne >= 3) {
        double& ut1 = blk.extras[2].value;
        // The third extra is scaled by its size alone: 32000 becomes 480000. A result is at least
        // 450000, beyond the upper limit, so a value already scaled is left as it is.
        if (std::abs(ut1) > 30000.0 && std::abs(ut1) < 300000.0) ut1 *= 15.0;
      }
    }
  }

  // Covariance: flags, type-31 rotation to Cartesian, then the kept part.
  const int rows = blk.rows;
  std::vector<double>& cv = blk.cov;
  const int nsv = c * nv;  // values of the site entries
  if (mode == 2 && (type == 31 || type == 33)) {
    // The first three limits serve type 33 and the next three type 31. The test must run before
    // the rotation below, because the type 31 limits apply to the elements as read, and before
    // r_fac scaling. One element above its limit drops the whole entry.
    const int off = type == 33 ? 0 : 3;
    for (int i = 0; i < c; ++i) {
      if (!keep[i]) continue;
      for (int k = 0; k < 3; ++k) {
        const int row = 3 * i + k + 1;
        if (cv[klib::packed_index_sym(row, row)] > run.bad_sig.v[static_cast<std::size_t>(off + k)]) keep[i] = 0;
      }
    }
  }
  if (type == 31 && mode == 2) klib::sph_cov_to_xyz(cv, jac31, keep, ne);

  // Kept values and their covariance into sltn.
  std::vector<int> kept;  // original value positions (from 1)
  // Extras are kept whatever happens to the sites. With three entries of three values, the second
  // dropped and one extra, the list is 1, 2, 3, 7, 8, 9, 10.
  kept.reserve(static_cast<std::size_t>(rows));
  for (int k = 1; k <= rows; ++k)
    if (k > nsv || keep[(k - 1) / nv]) kept.push_back(k);
  const double add = (corrected && s_fac > 1e-20) ? s_fac : 0.0;
  auto& obs = run.sltn.obs;
  run.sltn.size_cov(kept.size());
  auto& cov = run.sltn.cov;
  for (std::size_t m = 0; m < kept.size(); ++m) {
    const int k = kept[m];
    obs[m] = k <= nsv ? klib::at1(val, k) : klib::at1(blk.extras, k - nsv).value;
    for (std::size_t l = 0; l <= m; ++l) {
      // kept is ascending, so the pair is already in row-before-column order.
      double v = cv[klib::packed_index_sym(kept[l], k)];
      if (r2 != 1.0) v *= r2;
      // Added after scaling, so s_fac is not multiplied by r_fac squared: variance 3 with r_fac 2
      // and s_fac 0.5 gives 12.5. Diagonals of the extras receive it too.
      if (l == m) v += add;
      cov[klib::packed_index_sym(static_cast<int>(l) + 1, static_cast<int>(m) + 1)] = v;
    }
  }

  // Site list: kept entries, then one marker per extra entry.
  sites.clear();
  std::vector<int> kept_site;
  int nk = 0;
  for (int i = 0; i < c; ++i) {
    if (!keep[i]) continue;
    ++nk;
    for (int p = 0; p < npair; ++p) sites.push_back(slot[static_cast<std::size_t>(i * npair + p)]);
    // Holds one site per kept entry, in the order of the compacted rows, which is how reweight
    // finds the rotation of a block.
    kept_site.push_back(slot[static_cast<std::size_t>(i * npair)]);
  }
  if (corrected)
    for (int e = 0; e < ne; ++e) sites.push_back(1);
  n = nk;

  if (mode == 2 && run.iomod(io::reweig) > 0 && (type == 31 || type == 33 || type == 35))
    reweight(run, kept_site, nk, type == 35 ? 6 : 3, epoch);
}

void re_xyz(Run& run, double epoch) {
  // readrv raises these flags to 2 only for the separate solution mode with the djump option on.
  const bool jumps = run.iomod(io::co_seis) == 2 || run.iomod(io::phase_center) == 2;
  if (!jumps) return;
  for (int k = 1; k <= run.live.n_eff; ++k) {
    const int s = klib::at1(run.live.eff_site, k);
    const int i = run.live.site_slot(s, 1);
    // A site without a first parameter in this pass has no epoch to carry forward.
    if (i <= 0) continue;
    const double t = klib::at1(run.r_t.epoch, i);
    // Epochs within 0.00001 year, about five minutes, count as equal, which avoids a jump over an
    // empty interval.
    if (std::abs(t - epoch) >= 0.00001) djump(run, t, epoch, s, 1);
  }
}

}  // namespace kord
