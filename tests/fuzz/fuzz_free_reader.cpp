// Fuzz target: the free-format reader, on one string and through RecordReader.
// Input: the read targets on the first line (letters, see fuzz_input.hpp),
// then the text read in free format until the end of the file or an error.
#include <cstdint>
#include <sstream>
#include <string>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const std::string_view target_word = fuzz::first_line(text);
  fuzz::Targets t;
  fuzz::parse_targets(target_word, t);
  try {
    std::size_t consumed = 0;
    std::string_view rest = text;
    (void)klib::read_free(fuzz::first_line(rest), t.in, &consumed);
    std::istringstream is{std::string(text)};
    klib::RecordReader rr(is, "fuzz.dat");
    for (int n = 0; n < 1000; ++n) {
      const klib::ReadResult r = rr.read_free(t.in);
      if (!r.ok()) {
        (void)rr.last_error().message();
        break;
      }
    }
    // Backspace and rewind over what was read.
    while (rr.backspace()) {
    }
    rr.rewind();
    std::string line;
    while (rr.getline(line)) {
    }
  } catch (const klib::Stop&) {
  }
  return 0;
}
