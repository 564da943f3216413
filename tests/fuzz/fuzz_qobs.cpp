// Fuzz target: the quasi-observation reader (epoch, sites, type line and the
// block with its covariance) on the input as a quasi-observation file; then
// the same file read with its covariance rows read ahead (as the filters do
// on several threads), which must end the same way: the same values, or the
// same stop.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

struct Outcome {
  std::vector<double> cov;
  std::string stop;
  long line = 0;
};

Outcome read_file(const std::string& path, const klib::QobsRowsAhead* ahead) {
  Outcome o;
  std::ifstream is(path, std::ios::binary);
  klib::QobsReader rd(is, path);
  rd.use_rows_ahead(ahead);
  try {
    rd.read_epoch();
    rd.read_site_block();
    const klib::QobsTypeLine head = rd.read_type_line();
    if (head.type > 30) o.cov = rd.read_block(head).cov;
  } catch (const klib::Stop& s) {
    o.stop = s.message;
  }
  o.line = rd.line_number();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::QuietCout quiet;
  const std::string text(fuzz::as_text(data, size));
  std::istringstream is{text};
  try {
    (void)klib::read_qobs(is, "fuzz.qob");
  } catch (const klib::Stop&) {
  }

  std::string path = (std::filesystem::temp_directory_path() / "fuzz_qobs_XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return 0;
  ::close(fd);
  {
    std::ofstream os(path, std::ios::binary);
    os << text;
  }
  const klib::QobsRowsAhead ahead = klib::read_rows_ahead(path);
  const Outcome plain = read_file(path, nullptr), with_ahead = read_file(path, &ahead);
  std::filesystem::remove(path);
  if (plain.cov != with_ahead.cov || plain.stop != with_ahead.stop || plain.line != with_ahead.line) std::abort();
  return 0;
}
