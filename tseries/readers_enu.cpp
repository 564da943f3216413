// Layouts whose records hold local east, north and up components: data types
// 1, 2, 9, 12, 13 and 14.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string_view>

#include "lib/calendar.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/mapfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/reader_lines.hpp"
#include "tseries/readers.hpp"

namespace tseries {

namespace {

bool skip_hash(const Lines& /*src*/, const std::string& line) {
  return skipped(line) || line[0] == '#';
}

// Layouts 2 and 13: t, N, E, U, sN, sE, sU in metres.
ObsRecord long_form(const Lines& src, const std::string& line) {
  std::array<double, 7> v{};
  numbers(src, line, v);
  return {v[0], v[2] * 1000.0, v[1] * 1000.0, v[3] * 1000.0, v[5] * 1000.0, v[4] * 1000.0,
          v[6] * 1000.0, 0.0, 0.0, 0.0};
}

}  // namespace

// Type 1: the time-series rows of a mapping file, free format t, E, N, sE, sN,
// rEN, U, sU, rEU, rNU (mm), then the site's name (and its longitude and
// latitude): a row of more words stops the run (klib::series_row_words).
SeriesCount rd_dtype1(const SiteInput& in) {
  Layout layout;
  layout.skip = skip_short;
  layout.use_corr = true;
  layout.very_bad = [](std::ostream& log, const ObsRecord& r, long line, int) {
    klib::write_free(log, {" very bad obs: ", r.t, line, r.e, r.n, r.u});
  };
  return read_series(in, layout, [](const Lines& src, const std::string& line, const Acceptor&) {
    klib::series_row_words(src.reader(), line);
    std::array<double, 10> v{};
    numbers(src, line, v);
    return std::optional<ObsRecord>({v[0], v[1], v[2], v[6], v[3], v[4], v[7], v[5], v[8], v[9]});
  });
}

// Type 2: free-format rows t, N, E, U [, sN, sE, sU] in metres.
SeriesCount rd_dtype2(const SiteInput& in) {
  Layout layout;
  layout.skip = [](const Lines& src, const std::string& line) {
    return skip_hash(src, line) || line.starts_with(" Site");
  };
  layout.very_bad = [](std::ostream& log, const ObsRecord& r, long, int) {
    klib::write_free(log, {" very bad obs for: ", r.t, r.e, r.n, r.u});
  };
  return read_series(in, layout, [](const Lines& src, const std::string& line,
                                    const Acceptor&) -> std::optional<ObsRecord> {
    const int nw = klib::count_arg(line);
    if (nw < 4) return std::nullopt;
    if (nw >= 7) return long_form(src, line);
    std::array<double, 4> v{};
    numbers(src, line, v);
    return ObsRecord{v[0], v[2] * 1000.0, v[1] * 1000.0, v[3] * 1000.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
  });
}

// Type 9: (F9.4,1X,I4,1X,I3,6F8.4) t, year, day, N, E, U, sN, sE, sU in metres;
// a site whose covariance cannot be inverted is skipped. Columns 10 and 15
// are blank.
SeriesCount rd_dtype9(const SiteInput& in) {
  static const klib::Layout columns("(F9.4,1X,I4,1X,I3,6F8.4)", klib::SkippedColumns::blank_beside_numbers);
  Layout layout;
  layout.skip = skip_hash;
  layout.skip_head = " type9 trouble at site ";
  layout.skip_tail = " Skip this site!";
  return read_series(in, layout, [](const Lines& src, const std::string& line, const Acceptor&) {
    double t = 0.0;
    int year = 0, doy = 0;
    std::array<double, 6> v{};
    const klib::ReadResult rr =
        read_columns(line, 66, columns, {klib::In(t), klib::In(year), klib::In(doy), klib::In(std::span<double>(v))});
    if (!rr.ok()) src.error(rr);
    return std::optional<ObsRecord>({t, v[1] * 1000.0, v[0] * 1000.0, v[2] * 1000.0,
                                     v[4] * 1000.0, v[3] * 1000.0, v[5] * 1000.0, 0.0, 0.0, 0.0});
  });
}

// Type 12: free-format rows t, E, N, U, sE, sN, sU, rEN, rEU, rNU in metres,
// ten words (a row of more stops the run); a site whose covariance cannot
// be inverted is skipped.
SeriesCount rd_dtype12(const SiteInput& in) {
  Layout layout;
  layout.skip = skip_hash;
  layout.use_corr = true;
  layout.skip_head = " type9 trouble at site ";
  layout.skip_tail = " Skip this site!";
  return read_series(in, layout, [](const Lines& src, const std::string& line, const Acceptor&) {
    klib::form_words(src.reader(), line, {10}, "a type 12 row");
    std::array<double, 10> v{};
    numbers(src, line, v);
    return std::optional<ObsRecord>({v[0], v[1] * 1000.0, v[2] * 1000.0, v[3] * 1000.0,
                                     v[4] * 1000.0, v[5] * 1000.0, v[6] * 1000.0, v[7], v[8], v[9]});
  });
}

// Type 13: as type 2 (7 or more words), or a date and E, N, U in millimetres;
// the first line of the site's data is never read.
SeriesCount rd_dtype13(const SiteInput& in) {
  Layout layout;
  layout.skip = [](const Lines& src, const std::string& line) {
    return src.counter() == 1 || skip_hash(src, line);
  };
  layout.use_corr = true;
  return read_series(in, layout, [](const Lines& src, const std::string& line,
                                    const Acceptor&) -> std::optional<ObsRecord> {
    const int nw = klib::count_arg(line);
    if (nw < 4) return std::nullopt;
    if (nw >= 7) return long_form(src, line);
    std::string date;
    klib::lift_arg(line, date, 1);
    int y = 0, m = 0, d = 0;
    const klib::ReadResult rd =
        klib::read_rec(date, "(I4,1X,I2,1X,I2)", {klib::In(y), klib::In(m), klib::In(d)});
    if (!rd.ok()) src.error(rd);
    if (m < 1 || m > 12 || d < 1 || d > 31) src.error(date, "not a date year-month-day");
    double t = 0.0;
    klib::get_julday({y, m, d, 12, 0}, 0.0, t, 3);
    std::array<double, 3> v{};
    const std::size_t p = line.find(date) + date.size();
    numbers(src, line.substr(p), v);
    return ObsRecord{t, v[0], v[1], v[2], 1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
  });
}

// Type 14: local coordinates about the reference point of a relative apriori
// file; lines the layout cannot read are skipped. Columns 1, 41, 51, 67, 77
// and 93 are blank; a line that reads but holds a number one column off,
// in one of them, stops the run. Columns 103-135 hold what the reader does
// not take.
SeriesCount rd_dtype14(const SiteInput& in) {
  static const klib::Layout columns("(1X,I4,4I3,F8.3,F15.4,1X,F9.4,2(1X,F15.4,1X,F9.4),A33,F15.9)",
                                    klib::SkippedColumns::blank_beside_numbers);
  const Run& run = in.run;
  const double d2r = run.cst.deg2rad;
  const double rearth = 6378137.0;
  const double lat = klib::at1(run.apr.lat, in.site), lon = klib::at1(run.apr.lon, in.site);
  const double north0 = (lat - run.ref_sta.lat) * d2r * rearth;
  const double east0 = (lon - run.ref_sta.lon) * d2r * std::cos(run.ref_sta.lat * d2r) * rearth;
  const double up0 = klib::at1(run.apr.hgt, in.site);
  Layout layout;
  layout.width = 180;
  layout.skip = [](const Lines& src, const std::string& line) {
    return skip_hash(src, line) || klib::count_arg(line) < 6;
  };
  layout.use_corr = true;
  layout.very_bad = [](std::ostream& log, const ObsRecord& r, long, int kept) {
    klib::write_free(log, {" very bad obs: ", kept, r.t, r.e, r.n, r.u});
  };
  return read_series(in, layout, [&](const Lines& src, const std::string& line,
                                     const Acceptor&) -> std::optional<ObsRecord> {
    int year = 0;
    std::array<int, 4> mdhm{};
    double sec = 0.0, north = 0.0, sn = 0.0, east = 0.0, se = 0.0, hgt = 0.0, su = 0.0, day = 0.0;
    std::string not_taken(33, ' ');
    const klib::In items[] = {klib::In(year), klib::In(std::span<int>(mdhm)), klib::In(sec), klib::In(north),
                              klib::In(sn),   klib::In(east), klib::In(se),  klib::In(hgt), klib::In(su),
                              klib::In(not_taken), klib::In(day)};
    const std::string_view record = std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 150));
    if (!klib::read_rec_uncut(record, columns, items, src.reader().name(), src.counter())) return std::nullopt;
    const double t = year + day / (year % 4 == 0 ? 366.0 : 365.0);
    return ObsRecord{t, (east - east0) * 1000.0, (north - north0) * 1000.0, (hgt - up0) * 1000.0,
                     se * 1000.0, sn * 1000.0, su * 1000.0, 0.0, 0.0, 0.0};
  });
}

}  // namespace tseries
