/*
 * Copies a site's stored rotation or its transpose, which for a rotation is also its inverse, so
 * one table serves both directions.
 */
#include "kord/filter/ext_jac.hpp"

#include <iostream>

#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

void ext_jac(const Pjac& pjac, int site, std::array<double, 9>& jac, int mode) {
  const auto& r = pjac.r.at(klib::pos1(site));  // checked in every build
  if (mode == 2) {
    jac = r;
  } else if (mode == 1) {
    // Both arrays run by columns, so swapping the strides transposes.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) jac[j * 3 + i] = r[i * 3 + j];
  } else {
    klib::write_free(std::cout, {" Unknown mode:", mode});
    klib::stop("");
  }
}

}  // namespace kord
