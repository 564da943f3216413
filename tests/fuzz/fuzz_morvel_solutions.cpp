// Fuzz target: morvel's readers of other packages' solutions. The first line
// of the input gives the quasi-observation type (45 h-file, 48 global file,
// 49 SINEX), the pass (1 or 2) and the "pmu_qob" option; the rest is the
// file, read against three listed sites, a network rotation and rate, and
// satellite parameters.
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/tables.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// Fills a fresh run with sites, parameters and counters that agree with each other, then makes a
// single rd_qobs call on the file. A stop is not caught here but passes to the caller.
void read_solution(int type, int pass, int pmu, const std::uint8_t* data, std::size_t size) {
  auto run = std::make_unique<morvel::Run>();
  morvel::Sites& s = run->banks.sites;
  for (const char* n : {"7504_GPS", "AAAA_GPS", "BBBB_GPS"}) s.name.push_back(n);
  s.room = 203;
  for (auto* v : {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu, &s.epochs}) v->assign(3 * 203, 0.0);
  s.jac.assign(27, 0.0);
  s.text.assign(3, std::string(128, ' '));
  run->glbp(morvel::gp::sites) = 3;
  morvel::Params& p = run->banks.params;
  // Names are padded with blanks to 16 characters. The type list below follows the same order, and
  // its length, seven, sizes the other parameter vectors.
  p.name = {"AAAA_GPS_coor__x", "AAAA_GPS_coor__y", "AAAA_GPS_coor__z", "NET_rot_x       ", "NET_rot_x_rate  ",
            "PN05            ", "PN12            "};
  p.type = {1, 2, 3, 13, 16, 101, 109};
  const std::size_t n = p.type.size();
  p.status.assign(n, 1);
  p.group.assign(n, 0);
  for (auto* v : {&p.t1, &p.t2, &p.apr, &p.sig, &p.pert, &p.pert_t0, &p.pert_t1}) v->assign(n, 0.0);
  p.pert_mode.assign(n, 0);
  // For each category, categ holds the count and categ_s the first parameter, from 1: sites take 1
  // to 3, satellites 6 and 7. The two network parameters lie between, so reordering the names
  // means changing these.
  run->categ(morvel::cat::site) = 3;
  run->categ_s(morvel::cat::site) = 1;
  run->categ(morvel::cat::satellite) = 2;
  run->categ_s(morvel::cat::satellite) = 6;
  run->banks.active.index.assign(n, 1);
  run->scode(1) = 2000.0;
  run->optnbank(morvel::opt::pmu_qob) = pmu;

  // The reader gets both the stream and the path, and both lead to the same bytes.
  const std::string& path = fuzz::write_scratch(data, size);
  std::ifstream is(path, std::ios::binary);
  klib::QobsReader qr(is, path);
  morvel::ReaderTables t = morvel::reader_tables(*run);
  morvel::QobCall call;
  call.pass = pass;
  morvel::QobRead out;
  morvel::rd_qobs(t, qr, type, call, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const std::string head(fuzz::first_line(text));
  int type = 49, pass = 1, pmu = 1;
  std::istringstream hs(head);
  hs >> type >> pass >> pmu;
  // Values out of range fall back to 49, 1 and 1, so "48 2 5" runs type 48, pass 2, pmu 1. A
  // missing word keeps its default, but one that is not a number is read as 0, which pmu accepts.
  type = type == 45 || type == 48 ? type : 49;
  pass = pass == 2 ? 2 : 1;
  pmu = pmu >= 0 && pmu <= 2 ? pmu : 1;
  const fuzz::QuietCout quiet;
  try {
    read_solution(type, pass, pmu, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  } catch (const klib::Stop&) {
  }
  return 0;
}
