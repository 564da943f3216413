// kelvard's forward modelling at stations and grid nodes, and the interactive
// simulation of a single source.
#include <cmath>
#include <iostream>

#include "deform/kelvard/dislocation.hpp"
#include "deform/kelvard/kelvard.hpp"
#include "lib/calendar.hpp"
#include "lib/constants.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace kelvard {

namespace {


}  // namespace

// The slip is a parameter rather than taken from seg.slip because fwd_mdl scales it from pass to
// pass. Kilometres become metres here, and the dip stays in degrees.
Prepared prepare(const Segment& seg, const klib::Datum& datum, double slip, bool tensile) {
  Prepared p;
  p.lat = seg.lat * klib::deg2rad;
  p.lon = seg.lon * klib::deg2rad;
  // Brings western longitudes into the 0 to 2 pi range of the station tables: -70 degrees becomes
  // 290.
  if (p.lon < 0.0) p.lon += 2.0 * klib::pi;
  double h = 0.0, rnh = 0.0;
  // The reference point is placed at height 0; the burial depth is carried apart in p.depth and
  // does not enter X, Y, Z.
  klib::geoxyz(datum.semi, datum.finv, datum.dx, datum.dy, datum.dz, p.lat, p.lon, h, p.X, p.Y,
               p.Z, 1, rnh);
  p.depth = 1000.0 * seg.depth;
  p.L = 1000.0 * seg.length;
  p.W = 1000.0 * seg.width;
  // Turns the strike, clockwise from north, into an angle counted from east. Strike 90 gives az 0,
  // so c = 1 and s = 0 and the fault's x axis points east; strike 0 gives c = 0 and s = 1,
  // pointing north.
  const double az = (90.0 - seg.strike) * klib::deg2rad;
  p.c = std::cos(az);
  p.s = std::sin(az);
  p.dip = seg.dip;
  // Length and width are in metres by now: 0.04 km and 0.05 km add up to 90 and make a point
  // source, 0.06 km and 0.05 km add up to 110 and make a rectangle.
  p.rect = p.L + p.W > 100.0;
  // Rake 0 puts the whole slip along strike, rake 90 puts it all up dip.
  p.u1 = slip * std::cos(seg.rake * klib::deg2rad);
  p.u2 = slip * std::sin(seg.rake * klib::deg2rad);
  // An opening above 10 counts as none, as does any opening when the caller passes `tensile`
  // false.
  p.u3 = tensile && seg.tensile <= 10.0 ? seg.tensile : 0.0;
  p.origin = seg.origin;
  return p;
}

// East and north offsets (m) of a geocentric position from the segment's
// reference point, in the reference point's local frame.
void offsets(const Prepared& p, double X, double Y, double Z, double& e, double& n) {
  // The up component is required by the call but dropped, as the fault geometry uses the
  // horizontal offsets and its own depth.
  double u = 0.0;
  klib::sph_ca(p.lat, p.lon, X - p.X, Y - p.Y, Z - p.Z, e, n, u, 2);
}

// Response at a point e, n (m) east and north of the reference point.
Response respond(const Prepared& p, double e, double n, double mu, double lambda) {
  Response r;
  // Rotates the offsets into the fault frame, x along strike and y to the left of it. For strike 0
  // a point 1 km east has x = 0 and y = -1 km.
  double x = e * p.c + n * p.s;
  double y = n * p.c - e * p.s;
  double depth = p.depth;
  const double dip = p.dip * klib::deg2rad;
  const double cd = std::cos(dip), sd = std::sin(dip);
  // The sources take the lower edge as their origin, so a reference point higher on the plane is
  // moved down dip. With a top code, width 10 km, dip 30 and depth 5 km, the depth becomes 10 km
  // and y grows by 8.66 km.
  switch (p.origin) {
    case 0: case 1: case 2: case 3:  // top edge
      y += p.W * cd;
      depth += p.W * sd;
      break;
    case 4: case 5: case 6:  // centre
      y += p.W * cd / 2.0;
      depth += p.W * sd / 2.0;
      break;
    default: break;  // bottom edge
  }
  // The codes run left, centre, right within each row, so 2, 5 and 8 lie half a length along
  // strike and 3, 6 and 9 a full length. Code 0 gets no shift here.
  if (p.origin == 2 || p.origin == 5 || p.origin == 8) x += p.L / 2.0;
  if (p.origin == 3 || p.origin == 6 || p.origin == 9) x += p.L;
  Vec3 u;
  Mat3 D;
  if (p.rect)
    finite_rect(x, y, p.L, p.W, mu, lambda, depth, p.dip, p.u1, p.u2, p.u3, u, D, 4);
  else
    point_source(x, y, mu, lambda, depth, p.dip, p.u1, p.u2, p.u3, u, D, 4);
  // The inverse of the rotation above, back from the fault frame to east and north.
  r.east = u[0] * p.c - u[1] * p.s;
  r.north = u[0] * p.s + u[1] * p.c;
  r.up = u[2];
  // The sum of the two horizontal normal strains does not change under a rotation about the
  // vertical, so it can be taken in the fault frame as it is.
  r.strain = 0.5 * (D[0][0] + D[1][1]);
  // These are the shifted values, which the report prints next to the plain offsets.
  r.x = x;
  r.y = y;
  r.depth = depth;
  return r;
}

namespace {

// Version, date, operator, drive file and source model lines of a report.
void report_head(std::ostream& out, const Run& run) {
  out << '\n';
  klib::pline(out, 96, '=', 1);
  klib::write_rec(out, "(2x,'KELVARD version',2x,a16)", {version_text});
  int y, mo, d, h, mi, s, hs;
  klib::getdat(y, mo, d);
  klib::gettim(h, mi, s, hs);
  klib::write_rec(out, "(2X,A13,2X,I4,2(A1,I2),3X,2(I2,A1),I2)",
                  {"running time:", y, "/", mo, "/", d, h, ":", mi, ":", s});
  klib::write_rec(out, "(2x,'operator: ',a)", {run.user});
  const std::string drive = klib::pad(run.files.drive, 64);
  klib::write_rec(out, "(2x,'driving file: ',a)", {drive});
  const std::string model(klib::trim_right(run.files.s_model));
  klib::write_rec(out, "(2x,'Source model file: ',a)", {model});
}

void quake_line(std::ostream& out, const Quake& q) {
  klib::write_rec(out, "(2X,'Quake: ',A2,3X,'epoch:',F10.4,3X,'segment:',I3,3X,'medium: ',A10)",
                  {q.id, q.epoch, q.nseg, "half-space"});
}

void unit_line(std::ostream& out) {
  klib::write_rec(out, "(2X,'unit: m',13X,A4,11X,A5,14X,A2)", {"east", "north", "up"});
}

// Shared by the segment lines and the two total headings, which supply just the label.
constexpr const char* seg_layout = "(2X,A8,I4,3X,A12,I3,2F12.5,3F10.3,F10.5)";

}  // namespace

// With mu = 1, lambda is 2 nu / (1 - 2 nu): 0.25 gives 1, the same as the default, and 0.3 gives
// 1.5. It needs a ratio below 0.5, which rd_driv ensures.
void medium(const Run& run, double& mu, double& lambda) {
  mu = 1.0;
  lambda = 1.0;
  if (run.modes.poisson_given) lambda = 2.0 * run.poisson / (1.0 - 2.0 * run.poisson);
}

// For each earthquake the segments' responses are added up per station, once for each pass, and
// the sums are written in the chosen form at the end of the pass. The station positions, and the
// reference values if used, must be filled before the call.
void fwd_mdl(std::ostream& out, int form, const Run& run) {
  std::cout << " Start forward modeling ......\n";
  const Stations& sta = run.sta;
  const SourceModel& sm = run.model;
  const int nsta = sta.count;
  double mu, lambda;
  medium(run, mu, lambda);

  if (form == 1) report_head(out, run);
  if (form == 2) klib::write_rec(out, "(i5)", {static_cast<int>(sm.quakes.size())});

  // Per-station sums, sized to the station table.
  std::vector<double> se(nsta), sn(nsta), su(nsta), ss(nsta);

  for (const Quake& q : sm.quakes) {
    if (form == 1) {
      quake_line(out, q);
      klib::pline(out, 96, '=', 1);
      unit_line(out);
    } else if (form == 2) {
      klib::write_rec(out, "(f9.4,2x,i4,2x,a2,'  1.0')", {q.epoch, nsta, q.id});
    }

    // Only this earthquake's own segments are read; without any it gets no pass.
    int scanned = -1, passes = 0;
    // The first segment with a scan of 2 or more is the one whose slip is varied; a later one with
    // such a value keeps its own slip.
    for (int k = 0; k < q.nseg; ++k) {
      if (sm.segments[q.first + k].scan >= 2) {
        scanned = k;
        break;
      }
    }
    // A scan of 2 gives five passes. With no scanned segment the last segment's value is the
    // number of passes: 1 models the earthquake once, 0 writes no results for it.
    if (scanned >= 0)
      passes = 2 * sm.segments[q.first + scanned].scan + 1;
    else if (q.nseg > 0)
      passes = sm.segments[q.first + q.nseg - 1].scan;

    for (int pass = 1; pass <= passes; ++pass) {
      // Each pass is a complete model of its own, so the sums start again from zero.
      std::fill(se.begin(), se.end(), 0.0);
      std::fill(sn.begin(), sn.end(), 0.0);
      std::fill(su.begin(), su.end(), 0.0);
      std::fill(ss.begin(), ss.end(), 0.0);
      for (int k = 0; k < q.nseg; ++k) {
        const Segment& seg = sm.segments[q.first + k];
        double slip = seg.slip;
        // Steps the slip by one percent around its nominal value. For scan 2 the factors are 0.98,
        // 0.99, 1.00, 1.01 and 1.02, with the unchanged slip in the middle pass.
        if (k == scanned) slip *= 1.0 - (seg.scan + 1 - pass) * 0.01;
        const Prepared p = prepare(seg, run.datum, slip, true);
        if (form == 1)
          klib::write_rec(out, seg_layout,
                          {"Segment:", q.first + k + 1, "origin type:", seg.origin, seg.lat,
                           seg.lon, seg.depth, seg.length, seg.width, slip});
        // The medium is linear and elastic, so the effects of several segments simply add.
        for (int i = 0; i < nsta; ++i) {
          double e, n;
          // The offsets are relative to this segment's own reference point and have to be computed
          // again for each segment.
          offsets(p, sta.x[i], sta.y[i], sta.z[i], e, n);
          const Response r = respond(p, e, n, mu, lambda);
          se[i] += r.east;
          sn[i] += r.north;
          su[i] += r.up;
          ss[i] += r.strain;
          // The first pair in brackets is the position in the fault frame after the origin shift,
          // the last pair the east and north offsets, all in km.
          if (form == 1)
            klib::write_rec(out, "(4X,A8,3F11.5,2(1X,'(',F10.3,')'),2(1X,F10.3))",
                            {sta.names[i], r.east, r.north, r.up, r.x / 1000.0, r.y / 1000.0,
                             e / 1000.0, n / 1000.0});
        }
      }

      if (form == 1 && run.modes.reference == 0) {
        klib::write_rec(out, seg_layout, {"Total : "});
        for (int i = 0; i < nsta; ++i)
          klib::write_rec(out, "(2X,A8,F10.4,F9.4,9F10.5)",
                          {sta.names[i], sta.lon[i] / klib::deg2rad, sta.lat[i] / klib::deg2rad, se[i], sn[i],
                           su[i], 1e6 * ss[i]});
      } else if (form == 1) {
        // Weighted rms of the residuals normalised by the three-sigma values;
        // a component without a positive sigma carries no weight.
        double chi[3] = {0, 0, 0}, wsum[3] = {0, 0, 0};
        for (int i = 0; i < nsta; ++i) {
          const double model[3] = {se[i], sn[i], su[i]};
          const double ref[3] = {sta.ref_e[i], sta.ref_n[i], sta.ref_u[i]};
          const double sig[3] = {sta.ref_se[i], sta.ref_sn[i], sta.ref_su[i]};
          for (int c = 0; c < 3; ++c) {
            // The negated test also skips a NaN sigma, and keeps a zero one out of the divisions
            // below.
            if (!(sig[c] > 0.0)) continue;
            const double r = (ref[c] - model[c]) / sig[c];
            chi[c] += r * r;
            wsum[c] += 1.0 / (sig[c] * sig[c]);
          }
        }
        double rms[3];
        // The result is a length: two residuals of 0.003 m with table sigmas of 0.003 give chi = 2
        // and a weight sum of 2 / 0.000009, hence 0.003 m. The factor of three in the stored
        // sigmas cancels between the two sums.
        for (int c = 0; c < 3; ++c) rms[c] = wsum[c] > 0.0 ? std::sqrt(chi[c] / wsum[c]) : 0.0;
        klib::write_rec(out, seg_layout, {"* Total:"});
        klib::write_rec(out, "(a1,a16,3f15.5)", {"*", " wrms for e,n,u:", rms[0], rms[1], rms[2]});
        for (int i = 0; i < nsta; ++i)
          klib::write_rec(out, "(2X,A8,F10.4,F9.4,9F10.5)",
                          {sta.names[i], sta.lon[i] / klib::deg2rad, sta.lat[i] / klib::deg2rad, se[i], sn[i],
                           su[i], sta.ref_e[i], sta.ref_n[i], sta.ref_u[i], se[i] - sta.ref_e[i],
                           sn[i] - sta.ref_n[i], su[i] - sta.ref_u[i]});
      } else if (form == 2) {
        // The first three columns are magnitudes with a floor of 0.001, the next three the signed
        // sums. A sum of -0.25 gives 0.250 and -0.250, and one of zero still gets 0.001 in its
        // first column.
        for (int i = 0; i < nsta; ++i)
          klib::write_rec(out, "(2X,A8,3F10.3,3F10.3,2X,I2)",
                          {sta.names[i], std::max(std::abs(se[i]), 0.001),
                           std::max(std::abs(sn[i]), 0.001), std::max(std::abs(su[i]), 0.001),
                           se[i], sn[i], su[i], 1});
      } else if (form == 3) {
        klib::write_rec(out,
                        "('*',3X,A4,2(9X,A2),2(7X,A2),5X,A3,8X,A2,7X,A2,6X,A3,5X,A3,5X,A4)",
                        {"time", "E ", "N ", "Se", "Sn", "Ren", "U ", "Su", "Reu", "Rnu", "site"});
        // Displacements go out in millimetres. The sigmas of 1.0 and correlations of 0.0 are
        // constants that fill the row layout, not results.
        for (int i = 0; i < nsta; ++i)
          klib::write_rec(out, "(F10.4,2F11.3,2F9.3,F8.4,F11.3,F9.3,2F8.4,2X,A8,1X,2F10.4)",
                          {q.epoch, se[i] * 1000.0, sn[i] * 1000.0, 1.0, 1.0, 0.0, su[i] * 1000.0,
                           1.0, 0.0, 0.0, sta.names[i], sta.lon[i] / klib::deg2rad, sta.lat[i] / klib::deg2rad});
      }
    }
  }
}

// Adds up the segments of the last earthquake at the grid nodes, in one pass with the slip as
// read: the scan value plays no part here.
void fwd_grd(std::ostream& out, int form, const Run& run) {
  const SourceModel& sm = run.model;
  const Grid& g = run.grid;
  const int nodes = g.nlon * g.nlat;
  double mu, lambda;
  medium(run, mu, lambda);
  // The earthquake that holds the segments: the last one read.
  const Quake* hq = sm.quakes.empty() ? nullptr : &sm.quakes.back();

  // get_site gives form 1 for option 2 and form 4 for option 5; the bare list of form 4 gets no
  // heading lines.
  if (form < 4) {
    report_head(out, run);
    if (hq) quake_line(out, *hq);
    klib::pline(out, 96, '=', 1);
  }

  const klib::Datum& dt = run.datum;
  double lat0 = g.lat0 * klib::deg2rad, lon0 = g.lon0 * klib::deg2rad, h0 = 0.0;
  double X0, Y0, Z0, rnh;
  klib::geoxyz(dt.semi, dt.finv, dt.dx, dt.dy, dt.dz, lat0, lon0, h0, X0, Y0, Z0, 1, rnh);
  // Node spacing in metres, treating the grid as a plane with the scale of its first latitude. On
  // WGS84 a step of 0.1 degree is about 11132 m at the equator and half that at latitude 60, and
  // it is not adjusted from row to row.
  const double dx = dt.semi * std::cos(lat0) * g.dlon * klib::deg2rad;
  const double dy = dt.semi * g.dlat * klib::deg2rad;

  std::vector<double> se(nodes), sn(nodes), su(nodes), ss(nodes);
  const int nseg = hq ? hq->nseg : 0;
  for (int k = 0; k < nseg; ++k) {
    const Segment& seg = sm.segments[hq->first + k];
    const Prepared p = prepare(seg, dt, seg.slip, false);
    double E0, N0;
    // Just the first node is converted exactly; the others are reached by adding whole steps of dx
    // and dy to its offsets.
    offsets(p, X0, Y0, Z0, E0, N0);
    for (int i = 0; i < g.nlat; ++i)
      for (int j = 0; j < g.nlon; ++j) {
        // Longitude runs fastest. With three longitudes, the third node of the second row has m =
        // 5 and is labelled grid0006 in the list; the output loop must use the same formula.
        const int m = i * g.nlon + j;
        const Response r = respond(p, E0 + j * dx, N0 + i * dy, mu, lambda);
        se[m] += r.east;
        sn[m] += r.north;
        su[m] += r.up;
        ss[m] += r.strain;
      }
  }

  if (form < 4) {
    klib::write_rec(out, "(2X,A8,I4,3X,A12,I3)", {"Total : ", nodes, " grid point "});
    unit_line(out);
  }
  for (int i = 0; i < g.nlat; ++i)
    for (int j = 0; j < g.nlon; ++j) {
      const int m = i * g.nlon + j;
      const double lat = g.lat0 + i * g.dlat, lon = g.lon0 + j * g.dlon;
      if (form < 4)
        klib::write_rec(out, "(2X,2F9.3,4F16.6)", {lat, lon, se[m], sn[m], su[m], 1e6 * ss[m]});
      else
        klib::write_rec(out, "(2X,2F9.3,6F9.2,2X,A4,I4.4)",
                        {lat, lon, se[m] * 1000.0, sn[m] * 1000.0, su[m] * 1000.0, 1.0, 1.0, 1.0,
                         "grid", m + 1});
    }
}

namespace {

// The next answer, without the CR of a line that ends in CR LF.
bool next_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Asks until a line with `n` numbers is given; false at the end of the input.
bool ask(std::istream& in, std::ostream& os, const char* prompt, double* v, std::size_t n) {
  std::string line;
  for (;;) {
    klib::write_free(os, {prompt});
    os.flush();
    if (!next_line(in, line)) return false;
    // The items refer to the caller's array, so the numbers land in v directly, and v must have
    // room for n of them.
    std::vector<klib::In> items;
    for (std::size_t k = 0; k < n; ++k) items.emplace_back(v[k]);
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, std::span<const klib::In>(items), &got);
    // A line that does not read, or holds too few numbers, brings the prompt up again.
    if (r.ok() && got == n) return true;
  }
}

}  // namespace

void simu_dis(std::istream& in, std::ostream& os) {
  std::string line;
  for (;;) {
    os << '\n';
    klib::write_free(os, {"choose dislocation model: 1=point,2=finite,3=stop"});
    os.flush();
    if (!next_line(in, line)) return;
    // One digit in column 1; a blank reads as 0, anything else is asked again.
    int model = 0;
    if (!line.empty() && line[0] != ' ') {
      if (line[0] < '0' || line[0] > '9') continue;
      model = line[0] - '0';
    }
    // Digits 3 to 9 all end the simulation, while 0 and a blank go back to the question. Just the
    // first character counts, so "12" is taken as 1.
    if (model > 2) return;
    if (model <= 0) continue;
    double g[4], lw[2] = {0.0, 0.0};
    if (!ask(in, os, "input: x,y,depth,dip(degree)", g, 4)) return;
    if (model == 2 && !ask(in, os, "input: l,w", lw, 2)) return;
    static const char* labels[] = {"strike slip", "dip slip", "tensile slip"};
    for (int k = 0; k < 3; ++k) {
      double U[3] = {0.0, 0.0, 0.0};
      // One slip component at a time is set to 1, so the three blocks printed are unit responses
      // that can be scaled and added.
      U[k] = 1.0;
      Vec3 u;
      Mat3 D;
      // This is kelvard's own point_source, so its line with the last displacement appears on
      // standard output ahead of the label. mu = lambda = 1 corresponds to a Poisson's ratio of
      // 0.25.
      if (model == 1)
        point_source(g[0], g[1], 1.0, 1.0, g[2], g[3], U[0], U[1], U[2], u, D, 4);
      else
        finite_rect(g[0], g[1], lw[0], lw[1], 1.0, 1.0, g[2], g[3], U[0], U[1], U[2], u, D, 4);
      klib::write_free(os, {labels[k]});
      klib::write_free(os, {"displacement", u[0], u[1], u[2]});
      klib::write_free(os, {"strain", D[0][0], D[0][1], D[1][0], D[1][1]});
      klib::write_free(os, {"tilt", D[2][0], D[2][1]});
    }
  }
}

}  // namespace kelvard
