// Fuzz target: morvel's readers of position lists (type 23) and point-position
// files (types 41, 43), and the offset and antenna files their corrections
// read. The first byte of the input chooses the reader and the pass (the
// second pass applies the corrections); the rest is the file, read against
// three listed sites.
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/corrections.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/tables.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

std::unique_ptr<morvel::Run> listed_run() {
  auto run = std::make_unique<morvel::Run>();
  morvel::Sites& s = run->banks.sites;
  for (const char* n : {"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"}) s.name.push_back(n);
  s.room = 203;
  for (auto* v : {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu, &s.epochs}) v->assign(3 * 203, 0.0);
  s.jac.assign(27, 0.0);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t c = 0; c < 3; ++c) s.jac[9 * k + 4 * c] = 1.0;
  run->glbp(morvel::gp::sites) = 3;
  run->scode(1) = 2000.0;
  run->banks.qob.extra.assign(1, 0);
  return run;
}

void read(std::uint8_t which, const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::as_text(data, size));
  auto run = listed_run();
  std::istringstream is(text);
  const int pass = (which & 8) != 0 ? 2 : 1;
  switch (which % 8) {
    case 0: case 1: case 2: {
      const int type = which % 8 == 0 ? 23 : which % 8 == 1 ? 41 : 43;
      klib::QobsReader qr(is, "f.qob");
      morvel::ReaderTables t = morvel::reader_tables(*run);
      morvel::QobCall call;
      call.pass = pass;
      call.r_fac = 1.5;
      call.index = 1;
      morvel::QobRead out;
      morvel::rd_qobs(t, qr, type, call, out);
      break;
    }
    case 3: case 4: {
      morvel::check_antenna_order(is, "a.txt");
      for (const char* site : {"ABCD_GPS", "EFGH_GPS", "ZZZZ_GPS"}) {
        std::array<double, 3> d{};
        morvel::chk_anten(is, "a.txt", site, 2004.5, d);
      }
      break;
    }
    default: {
      const std::string name = "o.txt";
      for (int site = 1; site <= 3; ++site) {
        std::array<double, 3> d{};
        morvel::get_offset({is, name, run->banks.sites.name, site}, 2004.5, site, d);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::by_first_byte(data, size, [](std::uint8_t which, const std::uint8_t* d, std::size_t n) {
    read(which, d, n);
  });
}
