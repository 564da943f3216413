#pragma once
// Small netCDF grids for the tests, written through the netCDF C library.
#include <netcdf.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace loadtest {

inline void nc_check(int status, const char* what) {
  if (status != NC_NOERR) throw std::runtime_error(std::string(what) + ": " + nc_strerror(status));
}

// A file with dimensions lon, lat and time (unlimited), the time coordinate
// `times` (double) and the variable var(time, lat, lon) of floats, value(k, j,
// i) for record k, latitude row j and longitude i (all from 0). With `level`
// the variable has a level dimension of length 1 between time and lat.
inline void write_grid(const std::string& path, const std::string& var, int nlon, int nlat,
                       const std::vector<double>& times, const std::function<float(int, int, int)>& value,
                       bool level = false) {
  int ncid = 0, dlon = 0, dlat = 0, dtime = 0, dlev = 0, vtime = 0, vdata = 0;
  nc_check(nc_create(path.c_str(), NC_CLOBBER, &ncid), "nc_create");
  nc_check(nc_def_dim(ncid, "lon", static_cast<size_t>(nlon), &dlon), "lon");
  nc_check(nc_def_dim(ncid, "lat", static_cast<size_t>(nlat), &dlat), "lat");
  if (level) nc_check(nc_def_dim(ncid, "level", 1, &dlev), "level");
  nc_check(nc_def_dim(ncid, "time", NC_UNLIMITED, &dtime), "time");
  nc_check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &dtime, &vtime), "time var");
  std::vector<int> dims = {dtime};
  if (level) dims.push_back(dlev);
  dims.push_back(dlat);
  dims.push_back(dlon);
  nc_check(nc_def_var(ncid, var.c_str(), NC_FLOAT, static_cast<int>(dims.size()), dims.data(), &vdata), "var");
  nc_check(nc_enddef(ncid), "enddef");
  const size_t nt = times.size();
  if (nt > 0) {
    size_t s0 = 0;
    nc_check(nc_put_vara_double(ncid, vtime, &s0, &nt, times.data()), "put time");
    std::vector<float> data(nt * static_cast<size_t>(nlat) * static_cast<size_t>(nlon));
    size_t p = 0;
    for (int k = 0; k < static_cast<int>(nt); ++k)
      for (int j = 0; j < nlat; ++j)
        for (int i = 0; i < nlon; ++i) data[p++] = value(k, j, i);
    std::vector<size_t> start(dims.size(), 0), count;
    count.push_back(nt);
    if (level) count.push_back(1);
    count.push_back(static_cast<size_t>(nlat));
    count.push_back(static_cast<size_t>(nlon));
    nc_check(nc_put_vara_float(ncid, vdata, start.data(), count.data(), data.data()), "put data");
  }
  nc_check(nc_close(ncid), "close");
}

}  // namespace loadtest
