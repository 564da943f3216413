// readnetcdf: the one reader of netCDF grids (NCEP and VORA products).
#include <netcdf.h>

#include <iostream>
#include <string>
#include <vector>

#include "lib/record.hpp"
#include "lib/text.hpp"
#include "loads/galdrin/galdrin.hpp"

namespace galdrin {

namespace {

void say(std::string_view text) { klib::write_free(std::cout, {text}); }

template <class T>
void say_value(std::string_view text, const T& value) {
  say(text);
  klib::write_free(std::cout, {value});
  std::cout.flush();
}

std::string trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  return std::string(klib::trim_right(s.substr(a)));
}

}  // namespace

// start, count and stride are given per dimension of the variable, fastest
// varying first (longitude, latitude, level, time), counted from 1. A
// dimension the caller leaves out (fewer entries than the variable has
// dimensions) takes start 1, count 0 and stride 1 and is placed before the
// last given entry, the time. A count of 0 takes every value from the start.
bool readnetcdf(const std::string& file, const std::string& var, std::vector<long> start,
                std::vector<long> count, std::vector<long> stride, NcBlock& out) {
  out.data.clear();
  out.time.clear();
  out.count.clear();
  const std::string path = trim(file);
  int ncid = 0;
  if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
    say_value("readnetcdf: Fail to open file:", path);
    return false;
  }
  bool ok = true;
  auto fail = [&](std::string_view text) {
    say(text);
    std::cout.flush();
    ok = false;
  };

  int varid = -1;
  const std::string name = trim(var);
  if (name.empty()) {
    int ndims = 0, nvars = 0, natts = 0, unlim = 0;
    if (nc_inq(ncid, &ndims, &nvars, &natts, &unlim) != NC_NOERR) {
      say_value("readnetcdf: Fail to get file info, for ncID:", ncid);
      nc_close(ncid);
      return false;
    }
    for (int v = 0; v < nvars && varid < 0; ++v) {
      int nd = 0;
      if (nc_inq_varndims(ncid, v, &nd) == NC_NOERR && nd > 1) varid = v;
    }
    if (varid < 0) {
      say("Cannot find  a multi-dimensional variable to read. Exiting.");
      nc_close(ncid);
      return false;
    }
    char vname[NC_MAX_NAME + 1] = {};
    nc_inq_varname(ncid, varid, vname);
    klib::write_free(std::cout, {"readnetcdf: variable to be read: ===> ", std::string(vname),
                                 " <=== Please verify. "});
    klib::write_free(std::cout, {""});
  } else if (nc_inq_varid(ncid, name.c_str(), &varid) != NC_NOERR) {
    say_value("readnetcdf: Fail to get varID, for varName1:", name);
    nc_close(ncid);
    return false;
  }

  int ndims = 0;
  int dimids[NC_MAX_VAR_DIMS] = {};
  nc_type type = 0;
  int natts = 0;
  if (nc_inq_var(ncid, varid, nullptr, &type, &ndims, dimids, &natts) != NC_NOERR || ndims < 1) {
    say_value("readnetcdf: Fail to get variable info, for varID:", varid);
    nc_close(ncid);
    return false;
  }
  while (static_cast<int>(start.size()) < ndims) {
    const auto at = start.empty() ? 0 : static_cast<std::ptrdiff_t>(start.size() - 1);
    start.insert(start.begin() + at, 1);
    count.insert(count.begin() + at, 0);
    stride.insert(stride.begin() + at, 1);
  }
  // The library lists dimensions slowest first and counts from 0.
  std::vector<std::size_t> cstart(static_cast<std::size_t>(ndims)), ccount(static_cast<std::size_t>(ndims));
  std::vector<std::ptrdiff_t> cstride(static_cast<std::size_t>(ndims));
  std::string time_name;
  std::size_t total = 1;
  for (int c = 0; c < ndims; ++c) {
    const std::size_t d = static_cast<std::size_t>(ndims - 1 - c);  // fastest-first position
    char dname[NC_MAX_NAME + 1] = {};
    std::size_t len = 0;
    if (nc_inq_dim(ncid, dimids[c], dname, &len) != NC_NOERR) {
      say_value("readnetcdf: Fail to get variable info, for varID:", varid);
      nc_close(ncid);
      return false;
    }
    if (c == 0) time_name = dname;
    long st = start[d], cn = count[d], sd = stride[d] < 1 ? 1 : stride[d];
    if (st < 1) st = 1;
    if (static_cast<long>(len) < st) {
      st = static_cast<long>(len);
      cn = 1;
    }
    const long room = len == 0 ? 0 : (static_cast<long>(len) - st) / sd + 1;
    if (cn <= 0 || cn > room) cn = room;
    cstart[static_cast<std::size_t>(c)] = static_cast<std::size_t>(st > 0 ? st - 1 : 0);
    ccount[static_cast<std::size_t>(c)] = static_cast<std::size_t>(cn);
    cstride[static_cast<std::size_t>(c)] = sd;
    total *= static_cast<std::size_t>(cn);
  }
  out.count.resize(static_cast<std::size_t>(ndims));
  for (int c = 0; c < ndims; ++c) out.count[static_cast<std::size_t>(ndims - 1 - c)] = ccount[static_cast<std::size_t>(c)];

  int timeid = -1;
  if (nc_inq_varid(ncid, time_name.c_str(), &timeid) != NC_NOERR) {
    fail("readnetcdf: Fail to get timeID.");
  } else {
    out.time.assign(ccount[0], 0.0f);
    if (ccount[0] > 0 &&
        nc_get_vars_float(ncid, timeid, &cstart[0], &ccount[0], &cstride[0], out.time.data()) != NC_NOERR)
      fail("readnetcdf: Fail to read time values.");
  }
  out.data.assign(total, 0.0f);
  if (total > 0 &&
      nc_get_vars_float(ncid, varid, cstart.data(), ccount.data(), cstride.data(), out.data.data()) != NC_NOERR)
    fail("readnetcdf: Fail to read data.");
  if (nc_close(ncid) != NC_NOERR) fail("readnetcdf: Fail to close file.");
  if (!ok) {
    out.data.clear();
    out.time.clear();
  }
  return ok;
}

}  // namespace galdrin
