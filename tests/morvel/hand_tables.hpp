#pragma once
// Hand-set morvel tables for the tests of routines that read them: listed
// sites with their slots, and listed parameters.
#include <array>
#include <string>
#include <vector>

#include "lib/matrix.hpp"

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

// Where split_triple moved things: the new listed number of each old one
// and the new state index of each old one (index 0 unused), and the state
// indices of the later piece's x, y, z.
struct SplitTriple {
  std::vector<int> listed, state;
  std::array<int, 3> late{};
};

// Lists a later piece (epochs t1, t2) of the triple whose x is listed
// parameter `first` before each of its members, as a sort by name may put
// it: x(late), x, y(late), y, z(late), z. The late members are active with
// the values `late_x`, variance `var` and no correlation; every other
// parameter keeps its state, the state following the new listing.
inline SplitTriple split_triple(morvel::Params& pr, morvel::Active& act, int first, double t1, double t2,
                                const std::array<double, 3>& late_x, double var) {
  const int np = static_cast<int>(pr.name.size());
  // New listing: old numbers, and -1, -2, -3 for the late members.
  std::vector<int> order;
  for (int p = 1; p <= np; ++p) {
    if (p >= first && p <= first + 2) order.push_back(-(p - first + 1));
    order.push_back(p);
  }
  morvel::Params out;
  const auto take = [&](int src) {
    const std::size_t i = static_cast<std::size_t>(src - 1);
    out.name.push_back(pr.name[i]);
    out.t1.push_back(pr.t1[i]);
    out.t2.push_back(pr.t2[i]);
    out.apr.push_back(pr.apr[i]);
    out.sig.push_back(pr.sig[i]);
    out.type.push_back(pr.type[i]);
    out.status.push_back(pr.status[i]);
    out.group.push_back(pr.group[i]);
    out.pert.push_back(pr.pert[i]);
    out.pert_t0.push_back(pr.pert_t0[i]);
    out.pert_t1.push_back(pr.pert_t1[i]);
    out.pert_mode.push_back(pr.pert_mode[i]);
  };
  SplitTriple sp;
  sp.listed.assign(static_cast<std::size_t>(np) + 1, 0);
  sp.state.assign(act.param.size() + 1, 0);
  morvel::Active na;
  std::vector<double> values;
  std::vector<int> old_state;  // per new state: old state, or 0 for a late member
  for (int o : order) {
    const int src = o > 0 ? o : first - o - 1;
    take(src);
    const int q = static_cast<int>(out.name.size());
    if (o < 0) {
      out.t1.back() = t1;
      out.t2.back() = t2;
    } else {
      sp.listed[static_cast<std::size_t>(o)] = q;
    }
    const int a = o > 0 && o <= static_cast<int>(act.index.size()) ? act.index[static_cast<std::size_t>(o - 1)] : 0;
    if (o > 0 && a < 1) {
      na.index.push_back(0);
      continue;
    }
    na.param.push_back(q);
    na.index.push_back(static_cast<int>(na.param.size()));
    old_state.push_back(o > 0 ? a : 0);
    if (o > 0)
      sp.state[static_cast<std::size_t>(a)] = static_cast<int>(na.param.size());
    else
      sp.late[static_cast<std::size_t>(-o - 1)] = static_cast<int>(na.param.size());
  }
  const int n = static_cast<int>(na.param.size());
  na.x.assign(static_cast<std::size_t>(n), 0.0);
  na.cov.assign(klib::packed_size(n), 0.0);
  for (int i = 1; i <= n; ++i) {
    const int oi = old_state[static_cast<std::size_t>(i - 1)];
    if (oi < 1) {
      for (int c = 0; c < 3; ++c)
        if (sp.late[static_cast<std::size_t>(c)] == i) na.x[static_cast<std::size_t>(i - 1)] = late_x[static_cast<std::size_t>(c)];
      na.cov[klib::packed_index(i, i)] = var;
      continue;
    }
    if (!act.x.empty()) na.x[static_cast<std::size_t>(i - 1)] = act.x[static_cast<std::size_t>(oi - 1)];
    for (int j = 1; j <= i && !act.cov.empty(); ++j) {
      const int oj = old_state[static_cast<std::size_t>(j - 1)];
      if (oj >= 1) na.cov[klib::packed_index(j, i)] = act.cov[klib::packed_index_sym(oi, oj)];
    }
  }
  pr = std::move(out);
  act = std::move(na);
  return sp;
}

}  // namespace testsupport
