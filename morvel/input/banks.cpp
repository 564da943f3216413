/*
 * Adds up what the run's counts ask of five pools and sizes the site, parameter and state tables
 * to match. For a phase from 1 to 5, asn_par_index goes through check_banks first, so a count too
 * large for its pool stops the run before a table grows. The sums in bank_use must stay in step
 * with the columns sized further down.
 */
#include "morvel/input/banks.hpp"

#include <algorithm>

#include "lib/stop.hpp"

namespace morvel {

namespace {

// Integers of glb_i ahead of the lists: the additional apriori records start
// at word 401 and the abandoned-site integers at word 601.
constexpr long long glb_i_fixed = 600;

// Elements in one triangle of a symmetric n by n matrix, diagonal included: n = 4 gives 4 * 5 / 2
// = 10.
long long packed(long long n) { return n * (n + 1) / 2; }

}  // namespace

BankUse bank_use(const Glbp& g, const Categ& c) {
  const long long s = g(gp::sites), s3 = g(gp::room), p = g(gp::params), a = g(gp::active),
                  n = g(gp::files);
  const long long faults = c(cat::faults), renames = c(cat::renamed), abandoned = c(cat::abandoned);
  BankUse u;
  // Here 15 * s3 is five site tables of three values a slot, 9 * s the Jacobians, 7 * p the seven
  // real parameter columns, and a + packed(a) the state with its covariance. A real column added
  // in asn_par_index needs its share here too.
  u.glb_r = 15 * s3 + 9 * s + 2 * abandoned + 2 * renames + n_satellites * satellite_values + 7 * p + a +
            packed(a);
  u.glb_i = glb_i_fixed + abandoned + 3 * renames + 4 * n + 4 * p + faults + g(gp::infl_table) +
            g(gp::ic_terms) + g(gp::ic_sites) + 3LL * g(gp::constraints) + g(gp::constr_ints) + 3 * a + p;
  u.glb_c = p;
  u.local_c = s + abandoned + n_satellites + g(gp::infl_names);
  // The internal-constraint and constraint values take the room of the
  // aquifer values, which nothing reads once the parameters are ordered.
  u.local_r = 2 * n + fault_values * faults +
              std::max(fault_values * static_cast<long long>(c(cat::aquifer)),
                       inter_values * static_cast<long long>(g(gp::ic_sites)) + g(gp::constraints));
  return u;
}

void check_banks(const Glbp& glbp, const Categ& categ) {
  const BankUse u = bank_use(glbp, categ);
  klib::check_capacity(u.glb_r, glb_r_capacity, "glb_r", "double-precision values");
  klib::check_capacity(u.glb_i, glb_i_capacity, "glb_i", "integers");
  klib::check_capacity(u.glb_c, glb_c_capacity, "glb_c", "parameter names");
  klib::check_capacity(u.local_c, local_c_capacity, "local_c", "site, satellite and influence names");
  klib::check_capacity(u.local_r, local_r_capacity, "local_r", "double-precision values");
}

void asn_par_index(int phase, const Glbp& g, const Categ& c, Banks& b) {
  if (phase < 1 || phase > 5) return;
  check_banks(g, c);
  // A negative count becomes 0; cast straight to size_t it would ask for a huge table.
  const auto size = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
  switch (phase) {
    case 1: {
      Sites& st = b.sites;
      st.room = g(gp::room);
      for (auto* v : {&st.xyz, &st.geo, &st.vel_xyz, &st.vel_enu, &st.epochs}) v->resize(3 * size(st.room));
      st.jac.resize(9 * size(g(gp::sites)));
      st.name.resize(size(g(gp::sites)));
      break;
    }
    case 2: {
      Params& p = b.params;
      const std::size_t n = size(g(gp::params));
      p.name.resize(n);
      for (auto* v : {&p.t1, &p.t2, &p.apr, &p.sig, &p.pert, &p.pert_t0, &p.pert_t1}) v->resize(n);
      for (auto* v : {&p.type, &p.status, &p.group, &p.pert_mode}) v->resize(n);
      p.fault.resize(size(c(cat::faults)));
      break;
    }
    case 5: {
      Active& a = b.active;
      const std::size_t n = size(g(gp::active));
      // assign wipes what an earlier call left, where the resize of phases 1 and 2 keeps the
      // entries that still fit.
      for (auto* v : {&a.param, &a.touched, &a.perturbed}) v->assign(n, 0);
      a.index.assign(size(g(gp::params)), 0);
      a.x.assign(n, 0.0);
      a.cov.assign(n * (n + 1) / 2, 0.0);
      break;
    }
    default:
      break;
  }
}

}  // namespace morvel
