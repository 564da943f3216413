#pragma once
// What the fuzz targets of the solution converter (talvex) share: the input
// file is the fuzz input less its first byte, which chooses the reader's
// options (byte order, reader option word); the quasi-observation file and the
// log go nowhere.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "convert/talvex/tables.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace fuzz {

// Runs convert(run, out, log) on the input. bit 0 of the first byte: the
// other byte order; bits 1 and up: the option word, from `options` by index.
template <class Convert>
void talvex_file(const std::uint8_t* data, std::size_t size, std::span<const char* const> options,
                 Convert&& convert) {
  if (size == 0) return;
  const QuietCout quiet;
  talvex::Run run;
  run.io_opt(talvex::IoOpt::swap) = data[0] & 1;
  if (!options.empty()) run.fmtlib.in_opt = options[(data[0] >> 1) % options.size()];
  run.filelib.input = write_scratch(data + 1, size - 1);
  run.filelib.output = "fuzz.qob";
  std::ostream nowhere(nullptr);
  try {
    (void)convert(run, nowhere, nowhere);
  } catch (const klib::Stop&) {
  }
}

}  // namespace fuzz
