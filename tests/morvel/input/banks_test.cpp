// Sizing the run's tables by phase within the capacities of their pools.
#include <gtest/gtest.h>

#include "morvel/input/banks.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::stop_message;
namespace gp = morvel::gp;
namespace cat = morvel::cat;

TEST(Banks, UseWorkedByHand) {
  morvel::Glbp g;
  morvel::Categ c;
  // Nothing listed: the satellite values, the fixed integers ahead of the
  // lists and the 48 satellite names.
  morvel::BankUse u = morvel::bank_use(g, c);
  EXPECT_EQ(u.glb_r, 720);
  EXPECT_EQ(u.glb_i, 600);
  EXPECT_EQ(u.glb_c, 0);
  EXPECT_EQ(u.local_c, 48);
  EXPECT_EQ(u.local_r, 0);

  // S = 3 (S3 = 203), 2 abandoned entries, 1 rename, N = 4 files, P = 10,
  // 1 fault, 2 aquifers, influence table 5 and 2 names, 3 internal-constraint
  // terms on 2 sites, 1 constraint of 4 integers, A = 6.
  g(gp::sites) = 3;
  g(gp::room) = 203;
  g(gp::files) = 4;
  g(gp::params) = 10;
  g(gp::active) = 6;
  g(gp::infl_table) = 5;
  g(gp::infl_names) = 2;
  g(gp::ic_terms) = 3;
  g(gp::ic_sites) = 2;
  g(gp::constraints) = 1;
  g(gp::constr_ints) = 4;
  c(cat::abandoned) = 2;
  c(cat::renamed) = 1;
  c(cat::faults) = 1;
  c(cat::aquifer) = 2;
  u = morvel::bank_use(g, c);
  // 15*203 + 9*3 + 2*2 + 2*1 + 720 + 7*10 + 6 + 21
  EXPECT_EQ(u.glb_r, 3045 + 27 + 4 + 2 + 720 + 70 + 6 + 21);
  // 600 + 2 + 3 + 16 + 40 + 1 + 5 + 3 + 2 + 3 + 4 + 18 + 10
  EXPECT_EQ(u.glb_i, 707);
  EXPECT_EQ(u.glb_c, 10);
  EXPECT_EQ(u.local_c, 3 + 2 + 48 + 2);
  // 8 + 10 + max(20, 28 + 1)
  EXPECT_EQ(u.local_r, 47);
}

TEST(Banks, PhasesSizeTheirTables) {
  morvel::Glbp g;
  morvel::Categ c;
  morvel::Banks b;
  g(gp::sites) = 3;
  g(gp::room) = 203;
  morvel::asn_par_index(1, g, c, b);
  EXPECT_EQ(b.sites.room, 203);
  EXPECT_EQ(b.sites.xyz.size(), 609u);
  EXPECT_EQ(b.sites.epochs.size(), 609u);
  EXPECT_EQ(b.sites.jac.size(), 27u);
  EXPECT_EQ(b.sites.name.size(), 3u);

  g(gp::params) = 7;
  c(cat::faults) = 2;
  morvel::asn_par_index(2, g, c, b);
  EXPECT_EQ(b.params.name.size(), 7u);
  EXPECT_EQ(b.params.pert_t1.size(), 7u);
  EXPECT_EQ(b.params.pert_mode.size(), 7u);
  EXPECT_EQ(b.params.fault.size(), 2u);
  EXPECT_TRUE(b.active.cov.empty());

  g(gp::active) = 4;
  morvel::asn_par_index(5, g, c, b);
  EXPECT_EQ(b.active.param.size(), 4u);
  EXPECT_EQ(b.active.index.size(), 7u);
  EXPECT_EQ(b.active.x.size(), 4u);
  EXPECT_EQ(b.active.cov.size(), 10u);
  // The next job places its own state.
  g(gp::active) = 2;
  morvel::asn_par_index(5, g, c, b);
  EXPECT_EQ(b.active.cov.size(), 3u);
  // Phases 3, 4 and others size nothing.
  morvel::asn_par_index(6, g, c, b);
  EXPECT_EQ(b.sites.xyz.size(), 609u);
}

TEST(Banks, CapacitiesStopBeforeSizing) {
  struct Case {
    const char* name;
    int phase;
    int word;        // glbp word set, or 0
    int value;
    int categ_word;  // categ word set, or 0
    int categ_value;
    const char* message;
  };
  // glb_r: 720 + A + A(A+1)/2 with P = A: 8 A + A(A+1)/2 + 720 reaches
  // 40,577,500 between A = 9000 (40,577,220) and A = 9001 (40,586,229).
  const Case cases[] = {
      {"state of 9001 parameters", 5, gp::active, 9001, 0, 0,
       " table glb_r is full: it holds at most 40577500 double-precision values"},
      {"36,001 parameter names", 2, gp::params, 36001, 0, 0,
       " table glb_c is full: it holds at most 36000 parameter names"},
      {"3,953 site names", 1, gp::sites, 3953, 0, 0,
       " table local_c is full: it holds at most 4000 site, satellite and influence names"},
      {"30,001 faults", 2, 0, 0, cat::faults, 30001,
       " table local_r is full: it holds at most 300000 double-precision values"},
      {"a million constraint integers", 4, gp::constr_ints, 3000000, 0, 0,
       " table glb_i is full: it holds at most 3000000 integers"},
  };
  for (const Case& c : cases) {
    morvel::Glbp g;
    morvel::Categ cg;
    morvel::Banks b;
    if (c.word == gp::active) g(gp::params) = c.value;
    if (c.word != 0) g(c.word) = c.value;
    if (c.categ_word != 0) cg(c.categ_word) = c.categ_value;
    EXPECT_EQ(stop_message([&] { morvel::asn_par_index(c.phase, g, cg, b); }), c.message) << c.name;
    EXPECT_TRUE(b.active.cov.empty() && b.params.name.empty() && b.sites.name.empty()) << c.name;
  }
  // The largest state that fits.
  morvel::Glbp g;
  morvel::Categ cg;
  g(gp::params) = 9000;
  g(gp::active) = 9000;
  EXPECT_EQ(morvel::bank_use(g, cg).glb_r, 40577220);
  EXPECT_NO_THROW(morvel::check_banks(g, cg));
  // 3,952 sites and the 48 satellites fill the names.
  morvel::Glbp s;
  s(gp::sites) = 3952;
  EXPECT_NO_THROW(morvel::check_banks(s, cg));
}

}  // namespace
