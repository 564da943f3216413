#pragma once
// The one way the kord tests build a run: on the default datum, with the
// constants set and the given listed sites (padded to 8 characters).
#include <memory>
#include <string>
#include <vector>

#include "kord/driver.hpp"
#include "kord/tables.hpp"
#include "lib/matrix.hpp"
#include "lib/text.hpp"

namespace kordtest {

inline std::unique_ptr<kord::Run> make_run(const std::vector<std::string>& names = {}, double rtime = 2005.0) {
  auto run = std::make_unique<kord::Run>();
  kord::set_constant(run->clibrary);
  run->clibrary.c[4] = run->gtable.e2();
  run->scode.rtime = rtime;
  // The run sizes its state and block covariances when their counts are
  // known (initn, the block readers); tests that fill them by hand start
  // with room for the largest state and block.
  run->snrm.cov.assign(klib::packed_size(kord::max_params), 0.0);
  run->sltn.size_cov(kord::max_block_values);
  run->glbp.w[0] = static_cast<int>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) run->scode.name[i] = klib::pad(names[i], 8);
  return run;
}

}  // namespace kordtest
