/*
 * Corrects a site's Cartesian coordinates for pole tide, ocean tide and loading displacements. The
 * get_correctn overload on Run collects switches, tables and site data into a CorrectionInputs and
 * hands over to the other, which sums the effects as east, north and up in metres and rotates the
 * sum into x, y and z once at the end. Atmospheric loading is averaged over a window around the
 * epoch; ocean, snow and soil-moisture loading share one interpolation between two records. These
 * series are subtracted from the sum, whereas the pole tide is added as klib::pole_tide returns
 * it.
 */
#include "kord/input/correctn.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/loadlist.hpp"
#include "lib/measured.hpp"
#include "lib/oload.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {

template <std::size_t N>
std::span<const std::string> first(const std::array<Text, N>& list, int count) {
  // The count is clamped to the table size, so a negative count gives an empty list and one above
  // N gives N names.
  return std::span<const std::string>(list.data(), static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(N))));
}

void open_series(std::ifstream& is, const std::string& name) {
  const std::string fault = klib::open_input(is, name);
  if (!fault.empty()) klib::stop(" cannot open load series file " + name + ": " + fault);
}

// Non-tidal ocean, snow and soil-moisture series: the displacement linearly
// interpolated between the last record at or before the epoch and the first
// one after it. No correction without both.
void interpolated_series(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                         std::span<const std::string> files) {
  if (files.empty()) return;
  const std::string name = klib::find_load_series(files, site_name, 4);
  if (name.empty()) return;
  std::ifstream is;
  open_series(is, name);
  klib::RecordReader rr(is, name);

  bool have_before = false, have_after = false;
  double tb = 0.0, ta = 0.0;
  std::array<double, 3> before{}, after{};
  // Reads at most 10000 lines, unreadable ones included, and expects ascending epochs because it
  // stops at the first record after the epoch. Reaching the end of the file means no later record
  // exists, so the correction is left as it was.
  for (int n = 0; n < 10000; ++n) {
    double r[10] = {};
    const klib::ReadResult res = rr.read_free(std::span<const klib::In>(std::array<klib::In, 10>{
        klib::In(r[0]), klib::In(r[1]), klib::In(r[2]), klib::In(r[3]), klib::In(r[4]),
        klib::In(r[5]), klib::In(r[6]), klib::In(r[7]), klib::In(r[8]), klib::In(r[9])}));
    if (res.eof()) return;
    klib::refuse_not_finite(res, rr.name(), rr.line_number());
    if (!res) continue;
    klib::checked_value(r[0], klib::Quantity::epoch, rr, "the epoch");
    for (const int c : {1, 2, 6}) klib::checked_value(r[c], klib::Quantity::offset, rr, "a displacement");
    // East, north and up are taken from columns 1, 2 and 6, counted from 0 with the epoch, and
    // converted from mm to metres.
    const std::array<double, 3> enu = {r[1] * 0.001, r[2] * 0.001, r[6] * 0.001};
    if (r[0] <= epoch) {
      before = enu;
      tb = r[0];
      have_before = true;
    } else {
      after = enu;
      ta = r[0];
      have_after = true;
      break;
    }
  }
  if (!have_before || !have_after) return;
  // tb <= epoch < ta holds here, so the divisor is positive and f lies from 0 to below 1. With
  // records at 2010.0 and 2010.2 and epoch 2010.05, f is 0.25; displacements of 4 and 8 mm give 5
  // mm to subtract.
  const double f = (epoch - tb) / (ta - tb);
  for (int c = 0; c < 3; ++c) corr[c] -= before[c] + (after[c] - before[c]) * f;
}

}  // namespace

// The result points at streams owned by run, so it must not outlive run, and its readers share the
// position of those streams. A file that is not open leaves its members at their defaults.
EopTables eop_tables(Run& run) {
  EopTables t;
  if (run.files.utpm.is_open()) {
    t.pole = &run.files.utpm.s;
    t.pole_name = run.files.utpm.name;
  }
  if (run.files.leap.is_open()) {
    t.leap = &run.files.leap.s;
    t.leap_name = run.files.leap.name;
  }
  return t;
}

// The result holds pointers and spans into run and eop, not copies of the tables; both must
// outlive it.
CorrectionInputs correction_inputs(Run& run, EopTables& eop) {
  CorrectionInputs in;
  in.pole_tide = run.iomod(io::pole_tide) != 0;
  in.utpm = run.iomod(io::utpm) != 0;
  in.correctn = &run.correctn;
  in.oload = &run.oloadtbl;
  in.site_names = std::span<const std::string>(run.scode.name);
  in.lat = std::span<const double>(run.coord.lat);
  in.lon = std::span<const double>(run.coord.lon);
  in.eop = &eop;
  in.mpole = &run.mpole;
  return in;
}

void get_correctn(double& x, double& y, double& z, int site, std::span<const double, 9> rot,
                  std::span<const double> pole, double epoch, double span,
                  std::array<int, 5>& date, double seconds, Run& run) {
  // eop is a named local because the inputs keep its address until the inner call returns.
  EopTables eop = eop_tables(run);
  get_correctn(x, y, z, site, rot, pole, epoch, span, date, seconds, correction_inputs(run, eop));
}

void get_correctn(double& x, double& y, double& z, int site, std::span<const double, 9> rot,
                  std::span<const double> pole, double epoch, double span,
                  std::array<int, 5>& date, double seconds, const CorrectionInputs& in) {
  const Correctn& cn = *in.correctn;
  // With no correction asked for, x, y and z stay untouched and no site or table is looked up.
  if (!in.pole_tide && cn.otide == 0 && cn.atm == 0 && cn.n_ont <= 0 && cn.n_snw <= 0 &&
      cn.n_gwr <= 0) {
    return;
  }
  const std::size_t s = klib::pos1(site);
  const std::string& name = in.site_names[s];
  std::array<double, 3> c{};  // east, north, up (m)
  const double lambda = in.lon[s];

  // Row 0 stands for no ocean tide correction, either because it is switched off or because the
  // site has no row.
  const int row = cn.otide != 0 ? in.oload->row(name, std::cout) : 0;

  if (in.pole_tide) {
    std::array<double, 3> unused{};
    // The displacement returned in unused is dropped; the call is made for in.mpole, whose v is
    // read below, so it must come first.
    mean_pole_corr(site, date, seconds, unused, 1, *in.mpole);
    double xp = pole[0], yp = pole[1];
    // Beyond about one day the pole is averaged over the span, if that is switched on: a span of 7
    // uses the average, a span of 1 the values passed in pole.
    if (span > 1.01 && in.utpm) {
      std::array<double, 3> ave{};
      get_pmu_ave(*in.eop, date, seconds, span, ave);
      xp = ave[0];
      yp = ave[1];
    }
    const std::array<double, 3> tide = klib::pole_tide(in.lat[s], lambda, xp + in.mpole->v[0], yp + in.mpole->v[1]);
    for (int comp = 0; comp < 3; ++comp) c[comp] += tide[comp];
  }

  if (cn.atm != 0) get_aload(name, epoch, c, first(cn.atm_files, cn.n_atm));

  // Mean over the N days that end at the epoch, at the epoch's time of day.
  if (row > 0) klib::otide_mean(*in.oload, row, epoch, static_cast<int>(span), cn.otide_select, 0.001, c);

  if (cn.n_ont > 0) get_ontload(name, epoch, c, first(cn.ont_files, cn.n_ont));
  if (cn.n_snw > 0) get_snwload(name, epoch, c, first(cn.snw_files, cn.n_snw));
  if (cn.n_gwr > 0) get_gwrload(name, epoch, c, first(cn.gwr_files, cn.n_gwr));

  // R by columns: column j holds the east, north, up components of axis j.
  x += rot[0] * c[0] + rot[1] * c[1] + rot[2] * c[2];
  y += rot[3] * c[0] + rot[4] * c[1] + rot[5] * c[2];
  z += rot[6] * c[0] + rot[7] * c[1] + rot[8] * c[2];
}

void get_aload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
               std::span<const std::string> files) {
  if (files.empty()) return;
  const std::string name = klib::find_load_series(files, site_name, 4);
  if (name.empty()) return;
  // 1/730 of a year is half a day, so the window is one day wide and centred on the epoch.
  const double lo = epoch - 1.0 / 730.0;
  const double hi = epoch + 1.0 / 730.0;
  std::ifstream is;
  open_series(is, name);
  klib::RecordReader rr(is, name);
  std::string header;
  if (!rr.getline(header)) return;

  std::array<double, 3> sum{};
  int count = 0;
  klib::read_load_series(rr, 2, 10000, [&](const klib::LoadRecord& rec) {
    // The month is checked before load_epoch turns the date into a decimal year by the calendar.
    if (rec.date[1] < 1 || rec.date[1] > 12) {
      klib::input_error(rr, std::to_string(rec.date[1]), "month outside 1 to 12");
    }
    const double t = klib::load_epoch(rec, klib::LoadEpoch::calendar);
    // Returning true goes on to the next record and false ends the reading, so the records must
    // ascend in time. Records exactly on either limit are included.
    if (t < lo) return true;
    if (t > hi) return false;
    sum[0] += rec.east * 0.001;
    sum[1] += rec.north * 0.001;
    sum[2] += rec.up * 0.001;
    ++count;
    return true;
  });
  // Without a record in the window there is no correction, which also avoids dividing by zero. Two
  // records of 3 and 5 mm take 0.004 m off the component.
  if (count > 0) {
    for (int c = 0; c < 3; ++c) corr[c] -= sum[c] / count;
  }
}

// The ocean, snow and soil-moisture functions differ in the file list the caller passes; a change
// to interpolated_series affects all three.
void get_ontload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                 std::span<const std::string> files) {
  interpolated_series(site_name, epoch, corr, files);
}

void get_snwload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                 std::span<const std::string> files) {
  interpolated_series(site_name, epoch, corr, files);
}

void get_gwrload(std::string_view site_name, double epoch, std::array<double, 3>& corr,
                 std::span<const std::string> files) {
  interpolated_series(site_name, epoch, corr, files);
}

}  // namespace kord
