#pragma once
// A small hand-made job result for the writers' tests: listed sites with
// their apriori geodetic positions and rotations, listed parameters, the
// active state and its packed covariance.
#include <array>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "morvel/output/results.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace testsupport {

struct ResultWorld {
  morvel::Sites sites;
  morvel::Params params;
  morvel::Active active;
  morvel::QobList qob;
  int n_effective = 100;
  double chi2 = 50.0;
  double ref_epoch = 2000.0, data_start = 0.0, data_end = 0.0;

  // Sites (names sorted by the caller) at latitude, longitude (degrees) and height.
  void set_sites(const std::vector<std::string>& names, const std::vector<std::array<double, 3>>& geo) {
    sites = hand_sites(names);
    sites.jac.assign(9 * names.size(), 0.0);
    for (int s = 1; s <= static_cast<int>(names.size()); ++s) {
      const auto& g = klib::at1(geo, s);
      const double lat = g[0] * 0.017453292519943295, lon = g[1] * 0.017453292519943295;
      morvel::site_value(sites.geo, sites.room, 1, s) = lon;
      morvel::site_value(sites.geo, sites.room, 2, s) = lat;
      morvel::site_value(sites.geo, sites.room, 3, s) = g[2];
      // Rows X, Y, Z; columns east, north, up.
      for (int c = 0; c < 3; ++c) {
        double l[3] = {0, 0, 0};
        l[c] = 1.0;
        double x = 0, y = 0, z = 0;
        klib::sph_ca(lat, lon, l[0], l[1], l[2], x, y, z, 1);
        const std::size_t base = 9 * static_cast<std::size_t>(s - 1);
        sites.jac[base + static_cast<std::size_t>(c)] = x;
        sites.jac[base + 3 + static_cast<std::size_t>(c)] = y;
        sites.jac[base + 6 + static_cast<std::size_t>(c)] = z;
      }
    }
  }

  // Listed parameters; every one with status 1 is active, in list order.
  void set_params(const std::vector<HandParam>& list, const std::vector<double>& apr, const std::vector<double>& sig) {
    params = hand_params(list);
    for (std::size_t i = 0; i < apr.size(); ++i) params.apr[i] = apr[i];
    for (std::size_t i = 0; i < sig.size(); ++i) params.sig[i] = sig[i];
    active = {};
    active.index.assign(list.size(), 0);
    for (int p = 1; p <= static_cast<int>(list.size()); ++p)
      if (klib::at1(params.status, p) > 0) {
        active.param.push_back(p);
        klib::at1(active.index, p) = static_cast<int>(active.param.size());
      }
    active.x.assign(active.param.size(), 0.0);
    active.cov.assign(klib::packed_size(static_cast<int>(active.param.size())), 0.0);
  }

  int n_active() const { return static_cast<int>(active.param.size()); }
  double& cov(int i, int j) { return active.cov[klib::packed_index_sym(i, j)]; }

  morvel::ResultTables tables(int n_site_params = -1) const {
    return {sites,          static_cast<int>(sites.name.size()),
            params,         n_site_params < 0 ? static_cast<int>(params.name.size()) : n_site_params,
            active,         n_active(),
            qob,            n_effective,
            chi2,           ref_epoch,
            data_start,     data_end,
            6378137.0,      klib::Datum().e2()};
  }
};

}  // namespace testsupport
