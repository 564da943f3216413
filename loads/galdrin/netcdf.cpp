// readnetcdf: the one reader of netCDF grids (NCEP and VORA products).
#include <netcdf.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Bytes of one value of a netCDF external type; 0 for an unknown type.
std::uint64_t type_size(std::uint64_t type) {
  switch (type) {
    case NC_BYTE: case NC_CHAR: case NC_UBYTE: return 1;
    case NC_SHORT: case NC_USHORT: return 2;
    case NC_INT: case NC_FLOAT: case NC_UINT: return 4;
    case NC_DOUBLE: case NC_INT64: case NC_UINT64: return 8;
    default: return 0;
  }
}

// The length a classic-format file (the three header versions) must have
// for the data its header places: the end of the last fixed-size variable
// and of the last record. The library reads the bytes missing from a file
// cut short as zeros and reports no fault, so the reader measures the file
// against this. 0 when the file holds no classic header or the header does
// not walk (the library has read it already and judged it).
std::uint64_t classic_length(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, 4) || magic[0] != 'C' || magic[1] != 'D' || magic[2] != 'F') return 0;
  const int version = magic[3];
  if (version != 1 && version != 2 && version != 5) return 0;
  const int nonneg = version == 5 ? 8 : 4, offset = version == 1 ? 4 : 8;
  auto num = [&](int bytes) {
    unsigned char b[8] = {};
    in.read(reinterpret_cast<char*>(b), bytes);
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
    return v;
  };
  auto skip = [&](std::uint64_t n) { in.seekg(static_cast<std::streamoff>((n + 3) / 4 * 4), std::ios::cur); };
  auto attributes = [&] {
    num(4);
    for (std::uint64_t n = num(nonneg), a = 0; a < n && in; ++a) {
      skip(num(nonneg));
      const std::uint64_t size = type_size(num(4));
      if (size == 0) in.setstate(std::ios::failbit);
      skip(num(nonneg) * size);
    }
  };
  const std::uint64_t numrecs = num(nonneg);
  const bool streaming = numrecs == (version == 5 ? ~std::uint64_t{0} : 0xffffffffu);
  std::vector<std::uint64_t> dims;
  num(4);
  for (std::uint64_t n = num(nonneg), d = 0; d < n && in; ++d) {
    skip(num(nonneg));
    dims.push_back(num(nonneg));
  }
  attributes();
  struct Var {
    bool record;
    std::uint64_t size, begin;
  };
  std::vector<Var> vars;
  num(4);
  for (std::uint64_t n = num(nonneg), v = 0; v < n && in; ++v) {
    skip(num(nonneg));
    Var var{false, 1, 0};
    for (std::uint64_t nd = num(nonneg), k = 0; k < nd && in; ++k) {
      const std::uint64_t id = num(nonneg);
      const std::uint64_t len = id < dims.size() ? dims[id] : 1;
      if (k == 0 && len == 0) var.record = true;
      else var.size *= len;
    }
    attributes();
    var.size *= type_size(num(4));
    num(nonneg);  // the stored size, padded (and capped for large variables)
    var.begin = num(offset);
    vars.push_back(var);
  }
  if (!in) return 0;
  // A record holds every record variable, each padded to 4 bytes, except
  // that a lone record variable is not padded.
  std::uint64_t recsize = 0, nrecvar = 0, length = 0;
  for (const Var& v : vars)
    if (v.record) recsize += (v.size + 3) / 4 * 4, ++nrecvar;
  if (nrecvar == 1)
    for (const Var& v : vars)
      if (v.record) recsize = v.size;
  for (const Var& v : vars) {
    if (v.size == 0) continue;
    if (!v.record) length = std::max(length, v.begin + v.size);
    else if (!streaming && numrecs > 0) length = std::max(length, v.begin + (numrecs - 1) * recsize + v.size);
  }
  return length;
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
  out.fault.clear();
  const std::string path = trim(file);
  int ncid = 0;
  int status = nc_open(path.c_str(), NC_NOWRITE, &ncid);
  if (status != NC_NOERR) {
    say_value("readnetcdf: Fail to open file:", path);
    out.fault = nc_strerror(status);
    return false;
  }
  // A failing call ends the read: its message, the library's reason for the
  // caller, nothing read kept, the file closed.
  auto give_up = [&](std::string_view text, std::string reason) {
    if (!text.empty()) say(text);
    std::cout.flush();
    out.fault = std::move(reason);
    out.data.clear();
    out.time.clear();
    nc_close(ncid);
    return false;
  };
  {
    std::error_code ec;
    const std::uint64_t need = classic_length(path);
    const std::uintmax_t have = std::filesystem::file_size(path, ec);
    if (!ec && have < need)
      return give_up("readnetcdf: Fail to read data.",
                     std::string(nc_strerror(NC_ETRUNC)) + " (its header places data up to byte " +
                         std::to_string(need) + ", the file holds " + std::to_string(have) + ")");
  }

  int varid = -1;
  const std::string name = trim(var);
  if (name.empty()) {
    int ndims = 0, nvars = 0, natts = 0, unlim = 0;
    if ((status = nc_inq(ncid, &ndims, &nvars, &natts, &unlim)) != NC_NOERR) {
      say_value("readnetcdf: Fail to get file info, for ncID:", ncid);
      return give_up("", nc_strerror(status));
    }
    for (int v = 0; v < nvars && varid < 0; ++v) {
      int nd = 0;
      if ((status = nc_inq_varndims(ncid, v, &nd)) != NC_NOERR) {
        say_value("readnetcdf: Fail to get variable info, for varID:", v);
        return give_up("", nc_strerror(status));
      }
      if (nd > 1) varid = v;
    }
    if (varid < 0)
      return give_up("Cannot find  a multi-dimensional variable to read. Exiting.",
                     "no variable has more than one dimension");
    char vname[NC_MAX_NAME + 1] = {};
    if ((status = nc_inq_varname(ncid, varid, vname)) != NC_NOERR) {
      say_value("readnetcdf: Fail to get variable info, for varID:", varid);
      return give_up("", nc_strerror(status));
    }
    klib::write_free(std::cout, {"readnetcdf: variable to be read: ===> ", std::string(vname),
                                 " <=== Please verify. "});
    klib::write_free(std::cout, {""});
  } else if ((status = nc_inq_varid(ncid, name.c_str(), &varid)) != NC_NOERR) {
    say_value("readnetcdf: Fail to get varID, for varName1:", name);
    return give_up("", nc_strerror(status));
  }

  int ndims = 0;
  int dimids[NC_MAX_VAR_DIMS] = {};
  nc_type type = 0;
  int natts = 0;
  if ((status = nc_inq_var(ncid, varid, nullptr, &type, &ndims, dimids, &natts)) != NC_NOERR || ndims < 1) {
    say_value("readnetcdf: Fail to get variable info, for varID:", varid);
    return give_up("", status != NC_NOERR ? nc_strerror(status) : "the variable has no dimension");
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
    if ((status = nc_inq_dim(ncid, dimids[c], dname, &len)) != NC_NOERR) {
      say_value("readnetcdf: Fail to get variable info, for varID:", varid);
      return give_up("", nc_strerror(status));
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
  if ((status = nc_inq_varid(ncid, time_name.c_str(), &timeid)) != NC_NOERR)
    return give_up("readnetcdf: Fail to get timeID.", nc_strerror(status));
  out.time.assign(ccount[0], 0.0f);
  if (ccount[0] > 0 && (status = nc_get_vars_float(ncid, timeid, &cstart[0], &ccount[0], &cstride[0],
                                                   out.time.data())) != NC_NOERR)
    return give_up("readnetcdf: Fail to read time values.", nc_strerror(status));
  out.data.assign(total, 0.0f);
  if (total > 0 && (status = nc_get_vars_float(ncid, varid, cstart.data(), ccount.data(), cstride.data(),
                                               out.data.data())) != NC_NOERR)
    return give_up("readnetcdf: Fail to read data.", nc_strerror(status));
  if ((status = nc_close(ncid)) != NC_NOERR) {
    say("readnetcdf: Fail to close file.");
    out.fault = nc_strerror(status);
    out.data.clear();
    out.time.clear();
    return false;
  }
  return true;
}

}  // namespace galdrin
