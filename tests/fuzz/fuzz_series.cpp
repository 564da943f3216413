// Fuzz target: the series layouts of the time-series analyser (pendra): the
// first byte chooses the data type (the local, Cartesian, geodetic,
// one-component and simple layouts), bit 7 the site's reference position
// (given, or taken from the first record); the rest is the site's data as
// the analyser gathers it.
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tseries/driver.hpp"
#include "tseries/readers.hpp"
#include "tseries/tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int types[] = {1, 2, 9, 12, 13, 14, 4, 15, 5, 16, 6, 7, 8, 10, 11, 41, 42, 43, 51};
  if (size == 0) return 0;
  const fuzz::QuietCout quiet;
  auto run = std::make_unique<tseries::Run>();
  tseries::history(run->hist);
  tseries::assign_const(run->cst, run->opt);
  run->names.push_back(klib::pad("ALGO_GPS", 8));
  run->glbp.nsite = run->glbp.neff = 1;
  run->apr.resize(1);
  run->par.assign(1, {});
  run->opt.data_type = types[(data[0] & 0x7f) % (sizeof types / sizeof types[0])];
  if ((data[0] & 0x80) == 0) {
    run->apr.lon[0] = -78.0714;
    run->apr.lat[0] = 45.9558;
    run->apr.hgt[0] = 200.9;
  }
  std::istringstream unit{std::string(fuzz::as_text(data + 1, size - 1))};
  std::ostream nowhere(nullptr);
  try {
    tseries::rd_data({*run, unit, 1, 3, 0, {}, nowhere});
  } catch (const klib::Stop&) {
  }
  return 0;
}
