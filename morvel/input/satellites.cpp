/*
 * Loads satellite records from a text stream into a 1-based table of names and values, or
 * refreshes that table for an epoch. Each record passes through one parser, which rebuilds the
 * name in a fixed form so that lookups agree. The count kept in glbp links the calls: a refresh
 * relies on the list an earlier build left, then copies values on to the matching parameters.
 */
#include "morvel/input/satellites.hpp"

#include <array>
#include <cmath>

#include "lib/calendar.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace morvel {

namespace {

constexpr int n_reals = 18;
constexpr double epoch_window = 0.001;  // years
constexpr int first_sat_type = 101, last_sat_type = 115;
constexpr std::size_t name_width = 8;

// The 15 values kept of a record's 18 reals: 1 to 8, 10 and 12 to 17.
constexpr std::array<int, satellite_values> kept = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17};

struct SatRecord {
  std::array<int, 4> ymdh{};
  std::string name;  // "PN" + two-digit number + "_GPS"
  std::array<double, n_reals> r{};
};

bool read_record(klib::RecordReader& rr, SatRecord& rec) {
  std::string line;
  while (rr.getline(line)) {
    if (line.starts_with("*") || line.starts_with("#")) continue;
    std::string word;
    std::size_t got = 0;
    const klib::ReadResult res =
        klib::read_free(line, {klib::In(rec.ymdh[0]), klib::In(rec.ymdh[1]), klib::In(rec.ymdh[2]),
                               klib::In(rec.ymdh[3])}, &got);
    if (!res.ok() || got != 4) klib::input_error(rr, klib::trim_right(line), "a satellite record does not read");
    word = klib::word(line, 5);
    int number = 0;
    // The size test comes first, so that substr finds both digits; "ABCD07" gives 7, stored as
    // "PN07_GPS".
    if (word.size() < 6 || klib::read_free(word.substr(4, 2), {klib::In(number)}, &got).status !=
                               klib::ReadResult::Status::ok || got != 1)
      klib::input_error(rr, word, "no satellite number in characters 5-6 of the word");
    std::string reals;
    // Words 6 to 23 alone are joined, so anything further along the line is ignored.
    for (int w = 6; w < 6 + n_reals; ++w) reals += klib::word(line, w) + " ";
    const klib::ReadResult rv = klib::read_free(reals, {klib::In(std::span<double>(rec.r))}, &got);
    if (!rv.ok() || got != n_reals)
      klib::input_error(rr, klib::trim_right(line), "a satellite record needs 18 values after its name");
    rec.name = klib::format("('PN',i2.2,'_GPS')", {number});
    return true;
  }
  return false;
}

void take_values(const SatRecord& rec, Satellites& sats, int i) {
  // Satellite i owns slots 15(i-1)+1 to 15i: for i = 2, j = 9, real 10 goes to slot 24.
  for (int j = 1; j <= satellite_values; ++j)
    klib::at1(sats.value, satellite_values * (i - 1) + j) = klib::at1(rec.r, klib::at1(kept, j));
}

int find(const Satellites& sats, int n, const std::string& name) {
  for (int i = 1; i <= n; ++i)
    if (klib::at1(sats.name, i).substr(0, name_width) == name.substr(0, name_width)) return i;
  return 0;
}

}  // namespace

void getsat(std::istream& is, const std::string& file_name, double epoch, int mode, Glbp& glbp,
            Satellites& sats, Params& params) {
  // seekg does nothing while failbit is set, as after an earlier read to the end.
  is.clear();
  is.seekg(0);
  klib::RecordReader rr(is, file_name);
  SatRecord rec;
  // A reference, so the reset and the increment below change the stored count itself.
  int& n = glbp(gp::sats);
  if (mode != 2) n = 0;
  while (read_record(rr, rec)) {
    int i = find(sats, n, rec.name);
    if (mode == 2) {
      double t = 0.0;
      klib::get_julday({rec.ymdh[0], rec.ymdh[1], rec.ymdh[2], rec.ymdh[3], 0}, 0.0, t, 3);
      // With several records inside the window the last one read wins; with none the old values
      // stay.
      if (i > 0 && std::fabs(t - epoch) <= epoch_window) take_values(rec, sats, i);
      continue;
    }
    if (i > 0) continue;  // a later record of a listed satellite
    klib::check_capacity(n + 1, n_satellites, "local_c (satellite names)", "satellites");
    i = ++n;
    klib::at1(sats.name, i) = rec.name;
    take_values(rec, sats, i);
  }
  if (n < 1) klib::stop(klib::format_free({" No satellite is found "}));
  if (mode != 2) return;
  for (std::size_t p = 0; p < params.type.size(); ++p) {
    const int type = params.type[p];
    if (type < first_sat_type || type > last_sat_type) continue;
    const int i = find(sats, n, params.name[p]);
    // Type 103 of satellite 2 takes slot 15 + 3 = 18.
    if (i > 0) params.apr[p] = klib::at1(sats.value, satellite_values * (i - 1) + type - 100);
  }
}

}  // namespace morvel
