// Fuzz target: the text inputs of the surface-load program (galdrin). The
// first byte chooses the reader: a glacier point-mass series (style 10), the
// exclusion box file, the reference field or the ocean function (both for the
// 2.5-degree grid of style 1); the rest is the file. The netCDF grids are
// read by the netCDF library.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "loads/galdrin/galdrin.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

std::unique_ptr<galdrin::Galdrin> make(int style) {
  auto g = std::make_unique<galdrin::Galdrin>();
  g->band.n = 2;
  g->opt.style = style;
  g->opt.out_type = 1;
  g->start_jd = 0.0;
  g->end_jd = 1e9;
  g->ref_name = g->ocean_name = g->excl_name = "fuzz.txt";
  galdrin::initn(*g);
  if (style != 10) {
    galdrin::row_latitudes(*g);
    g->reff.assign(1, std::vector<double>(static_cast<std::size_t>(g->grid.npts), 0.0));
    g->ocean.assign(static_cast<std::size_t>(g->grid.npts), 0);
  }
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::QuietCout quiet;
  const int which = data[0] % 4;
  try {
    if (which == 0) {
      const auto g = make(10);
      g->current = fuzz::write_scratch(data + 1, size - 1);
      galdrin::rd_glacier(*g);
    } else {
      static const auto grid = make(1);
      std::istringstream is{std::string(fuzz::as_text(data + 1, size - 1))};
      if (which == 1) galdrin::read_exclusion(*grid, is);
      if (which == 2) galdrin::read_reference(*grid, is);
      if (which == 3) galdrin::read_ocean_function(*grid, is);
    }
  } catch (const klib::Stop&) {
  }
  return 0;
}
