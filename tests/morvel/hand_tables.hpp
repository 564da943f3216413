#pragma once
// Hand-set morvel tables for the tests of routines that read them: listed
// sites with their slots, and listed parameters.
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/tables.hpp"

namespace testsupport {

// Sites with the given names (sorted by the caller), sized for `extra`
// additional records; every slot's window is 1900-2500.
inline morvel::Sites hand_sites(const std::vector<std::string>& names, int extra = 0) {
  morvel::Sites s;
  for (const std::string& n : names) s.name.push_back(klib::pad(n, 8));
  s.room = static_cast<int>(names.size()) + 200;
  for (auto* v : {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu, &s.epochs}) v->assign(3 * static_cast<std::size_t>(s.room), 0.0);
  s.jac.assign(9 * names.size(), 0.0);
  for (int k = 1; k <= static_cast<int>(names.size()) + extra; ++k) {
    morvel::site_value(s.epochs, s.room, 2, k) = 1900.0;
    morvel::site_value(s.epochs, s.room, 3, k) = 2500.0;
  }
  return s;
}

// One listed parameter.
struct HandParam {
  std::string name;  // padded to 16
  int type = 1;
  int status = 1;
  double t1 = 1900.0, t2 = 2500.0;
};

inline morvel::Params hand_params(const std::vector<HandParam>& list) {
  morvel::Params p;
  for (const HandParam& h : list) {
    p.name.push_back(klib::pad(h.name, 16));
    p.type.push_back(h.type);
    p.status.push_back(h.status);
    p.group.push_back(0);
    p.t1.push_back(h.t1);
    p.t2.push_back(h.t2);
    p.apr.push_back(0.0);
    p.sig.push_back(0.0);
    p.pert.push_back(0.0);
    p.pert_t0.push_back(0.0);
    p.pert_t1.push_back(0.0);
    p.pert_mode.push_back(0);
  }
  return p;
}

// The counts of a job whose listed parameters are all site parameters and
// all active: n_sites listed sites (the room of run.banks.sites), n_params
// parameters.
inline void hand_site_counts(morvel::Run& run, int n_sites, int n_params) {
  run.glbp(morvel::gp::sites) = n_sites;
  run.glbp(morvel::gp::room) = run.banks.sites.room;
  run.glbp(morvel::gp::params) = n_params;
  run.glbp(morvel::gp::active) = n_params;
  run.categ(morvel::cat::site) = n_params;
  run.categ_s(morvel::cat::site) = 1;
}

// A file of the qob list: correction code 0, group 1, weight 1.
inline void hand_qob_file(morvel::QobList& q, const std::string& name, int type, double epoch) {
  q.name.push_back(name);
  q.type.push_back(type);
  q.code.push_back(0);
  q.group.push_back(1);
  q.extra.push_back(0);
  q.weight.push_back(1.0);
  q.epoch.push_back(epoch);
}

// The tables a design routine reads besides the sites and the parameters,
// empty, for jobs set up by hand.
struct DesignInputs {
  morvel::Abandoned abandoned;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
  morvel::Influence infl;
  morvel::Erp erp;
  klib::Datum datum;
};

}  // namespace testsupport
