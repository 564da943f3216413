// The resolution matrix of a pass, checked against numpy's R = P Nc on a
// small state: two listed sites, an earthquake entry with jump and rate, a
// postseismic entry, a phase-centre group, a seasonal entry and two network
// terms (32 parameters). P and Nc are built from formulas that the numpy
// script repeats:
//   P(i, j) = 0.01 (1 + 0.05 i)(1 + 0.05 j) 0.6^|i-j| (1 + 0.3 sin(i + j) off the diagonal)
//   Nc: 3 x 3 blocks 5 (2 on the diagonal, 0.4 cos(i + j) off it) on every
//   triple 1-3 ... 22-24, the block 10-12 times 40; 8 + i on the diagonal of
//   26-30; 500 at 32; link weights -20 (2, 8), 10 (5, 17), -30 (25, 26).
// Expected: diag(P Nc), 1 - diag(J B J') with J east, north, up at the
// sites (40 N 105 W and 33.5 S 151.2 E), in the slot order of each triple.
#include "kord/filter/resolutn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/files.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "tests/kord/obs_fixture.hpp"

namespace {

using klib::at1;
constexpr int n = 32;

double p_of(int i, int j) {
  const double v = 0.01 * (1 + 0.05 * i) * (1 + 0.05 * j) * std::pow(0.6, std::abs(i - j));
  return i == j ? v : v * (1 + 0.3 * std::sin(i + j));
}

std::vector<double> w_full() {
  std::vector<double> w(static_cast<std::size_t>(n * n), 0.0);
  auto at = [&](int i, int j) -> double& { return w[static_cast<std::size_t>((i - 1) * n + j - 1)]; };
  for (int a = 1; a <= 22; a += 3)
    for (int i = a; i < a + 3; ++i)
      for (int j = a; j < a + 3; ++j) at(i, j) = 5 * (i == j ? 2.0 : 0.4 * std::cos(i + j)) * (a == 10 ? 40 : 1);
  for (int i = 26; i <= 30; ++i) at(i, i) = 8 + i;
  at(32, 32) = 500.0;
  for (auto [i, j, v] : {std::tuple{2, 8, -20.0}, std::tuple{5, 17, 10.0}, std::tuple{25, 26, -30.0}}) {
    at(i, j) += v;
    at(j, i) += v;
  }
  return w;
}

std::vector<double> packed_of(const std::vector<double>& full) {
  std::vector<double> p(klib::packed_size(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p[klib::packed_index(i, j)] = full[static_cast<std::size_t>((i - 1) * n + j - 1)];
  return p;
}

const std::vector<double> strad_np = {
    0.0915552436259956, 0.097740289925147,  0.13092470035547,   0.117685668463631, 0.138384444992033,
    0.161174089774932,  0.149327512982333,  0.158614518614292,  0.193148807651281, 7.54597085085959,
    8.37204733841994,   9.07740131234225,   0.2379562490297,    0.254956461010963, 0.263222146459928,
    0.299098533436057,  0.308841026936353,  0.303566889003767,  0.372850291219419, 0.369821553955662,
    0.350497809184125,  0.458462265179624,  0.439564419605948,  0.407321772307119, -1.11879554318943,
    0.679804456810569,  1.932875,           2.0736,             2.220925,          2.375,
    0,                  33.8};
const std::vector<double> aprmx_np = {
    0.828299374737398, 0.929098266057046, 0.922382125298943, 0.915050769253757, 0.777780547104845,
    0.889924480410801, 0.830211228416074, 0.77283609841547,  0.89586183392055,  -11.6835471768542,
    -6.67233492658932, -3.63953739817827, 0.849915679305266, 0.623945930371752, 0.770003533822391,
    0.815684341615704, 0.537968064883992, 0.734841144124127, 0.38508279994802,  0.736193938467415,
    0.78555360722536,  0.541537734820376, 0.560435580394052, 0.592678227692881, 2.11879554318943,
    0.320195543189431, -0.932875,         -1.0736,           -1.220925,         -1.375,
    0,                 0};
constexpr double dim_np = 13.9845191505243;

struct ResoFixture : obs_test::Fixture {
  std::ostringstream out;
  ResoFixture() {
    auto& r = *run;
    r.live = kord::Live{};
    r.glbp.w[0] = 2;
    set_site(1, "AAAA0001", 40.0, -105.0, {0, 0, 0});
    set_site(2, "BBBB0002", -33.5, 151.2, {0, 0, 0});
    set_site(3, "AAAA_Eq1", 40.0, -105.0, {0, 0, 0});    // earthquake entry of site 1
    set_site(4, "BBBB_Pp1", -33.5, 151.2, {0, 0, 0});    // postseismic entry of site 2
    at1(r.scode.name, 5) = "ANTENNA_";                   // phase-centre group: no position
    at1(r.pjac.r, 5).fill(0.0);
    at1(r.scode.name, 6) = "AAAA__an";                   // seasonal entry
    auto& lv = r.live;
    for (int s = 1; s <= 6; ++s) {
      lv.eff(s) = s;
      at1(lv.eff_site, s) = s;
    }
    for (int s = 1; s <= 3; ++s)
      for (int c = 1; c <= 6; ++c) lv.site_slot(s, c) = 6 * (s - 1) + c;
    for (int c = 1; c <= 3; ++c) lv.slot(18 + c) = 18 + c;  // postseismic slots after 6 (sites + entries)
    lv.n_eff = 2;
    lv.n_eff_cos = 1;
    lv.n_site_par = 12;
    lv.n_live = n;
    r.addp.n_cosei = 6;
    r.addp.n_post = 3;
    r.addp.n_net = 2;
    r.phsc1.n_group = 1;
    r.seasonal.n_group = 1;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) r.snrm.cov[klib::packed_index(i, j)] = p_of(i, j);
  }
  // The scratch file as the run driver leaves it: two matrices, then Nc.
  std::stringstream scratch(const std::vector<double>& nc_packed) {
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    std::vector<double> first(klib::packed_size(n), 7.0), second(klib::packed_size(n), -3.0), third = nc_packed;
    int nn = n, mm = n;
    klib::dsk_tool(s, nn, mm, first, 1, 1, 1);
    klib::dsk_tool(s, nn, mm, second, 1, 1, 0);
    klib::dsk_tool(s, nn, mm, third, 1, 1, 0);
    return s;
  }
};

TEST(Resolutn, DiagonalRotatedBlocksSlotOrderAndClippedDimension) {
  ResoFixture f;
  auto s = f.scratch(packed_of(w_full()));
  at1(f.run->aprmx.res, 31) = 9.0;  // a network term keeps no old value
  kord::ResoTables t = kord::reso_tables(*f.run);
  const double dim = kord::resolutn(t, s, f.out);
  for (int i = 1; i <= n; ++i) {
    // strad keeps R(i, i) unclipped: values above 1 and below 0 stay.
    EXPECT_NEAR(at1(f.run->strad.w, i), strad_np[static_cast<std::size_t>(i - 1)], 1e-12) << "strad " << i;
    EXPECT_NEAR(at1(f.run->aprmx.res, i), aprmx_np[static_cast<std::size_t>(i - 1)], 1e-11) << "aprmx " << i;
  }
  // The dimension counts each R(i, i) limited to 0 .. 1.
  EXPECT_NEAR(dim, dim_np, 1e-11);
  // The velocity block of BBBB0002 has off-diagonal elements above 3:
  // its nine elements are printed by columns.
  const std::string o = f.out.str();
  EXPECT_NE(o.find(" something(v) wrong in: BBBB0002"), std::string::npos) << o;
  EXPECT_NE(o.find("5.6273326525700"), std::string::npos) << o;  // element (1, 2), position 4
  std::istringstream lines(o);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  EXPECT_EQ(count, 10);
}

TEST(Resolutn, NoConstraintGivesFullResolution) {
  ResoFixture f;
  auto s = f.scratch(std::vector<double>(klib::packed_size(n), 0.0));
  kord::ResoTables t = kord::reso_tables(*f.run);
  EXPECT_EQ(kord::resolutn(t, s, f.out), 0.0);
  for (int i = 1; i <= 30; ++i) {
    EXPECT_EQ(at1(f.run->strad.w, i), 0.0);
    EXPECT_EQ(at1(f.run->aprmx.res, i), 1.0) << i;
  }
  EXPECT_EQ(at1(f.run->aprmx.res, 31), 0.0);  // network terms
  EXPECT_EQ(at1(f.run->aprmx.res, 32), 0.0);
  EXPECT_TRUE(f.out.str().empty());
}

TEST(Resolutn, ShortScratchFileStops) {
  ResoFixture f;
  std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
  std::vector<double> m(klib::packed_size(n), 1.0);
  int nn = n, mm = n;
  klib::dsk_tool(s, nn, mm, m, 1, 1, 1);
  klib::dsk_tool(s, nn, mm, m, 1, 1, 0);  // the third matrix is missing
  kord::ResoTables t = kord::reso_tables(*f.run);
  EXPECT_THROW(kord::resolutn(t, s, f.out), klib::Stop);
}

TEST(Resolutn, DemappingFindsTheRowOfAStateIndex) {
  ResoFixture f;
  struct Case {
    int k, site, pos;
  };
  for (const Case c : {Case{1, 1, 1}, Case{8, 2, 8}, Case{14, 3, 14}, Case{18, 3, 18}, Case{19, 0, 0},
                       Case{0, 0, 0}}) {
    int site = -1, pos = -1;
    kord::demapping(f.run->live, 3, c.k, site, pos);
    EXPECT_EQ(site, c.site) << c.k;
    EXPECT_EQ(pos, c.pos) << c.k;
  }
}

// The saves of the pass: after the apriori section, P and the weights; after
// the filter the weights come back; after the commands they are appended.
TEST(Resolutn, ScratchFileHoldsThreeMatricesInOrder) {
  auto run = kordtest::make_run({"AAAA0001"});
  klib::TempFile tmp("reso_scratch");
  run->scratch.s.open(tmp.name(), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(run->scratch.s.is_open());
  run->live.n_live = 3;
  const std::vector<double> p0 = {4, 1, 5, 0.5, 0.2, 6}, w0 = {1, 0, 2, 0, 0, 3}, w1 = {1, 0.5, 2.5, 0, 0, 3};
  std::copy(p0.begin(), p0.end(), run->snrm.cov.begin());
  run->cstr_w.w = w0;
  kord::save_reso_start(*run);
  run->cstr_w.w = {9, 9, 9, 9, 9, 9};
  kord::reload_reso_weights(*run);
  EXPECT_EQ(run->cstr_w.w, w0);
  run->cstr_w.w = w1;
  kord::append_reso_weights(*run);

  auto& s = run->scratch.s;
  s.clear();
  s.seekg(0);
  for (const auto* want : {&p0, &w0, &w1}) {
    std::vector<double> got(6, 0.0);
    int rn = 0, rm = 0;
    klib::dsk_tool(s, rn, rm, got, 2, 1, 0);
    EXPECT_EQ(rn, 3);
    EXPECT_EQ(got, *want);
  }
  std::vector<double> extra(6);
  int rn = 0, rm = 0;
  EXPECT_THROW(klib::dsk_tool(s, rn, rm, extra, 2, 1, 0), klib::Stop);
}

}  // namespace
