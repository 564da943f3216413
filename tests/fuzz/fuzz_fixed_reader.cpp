// Fuzz target: the fixed-column record reader, through RecordReader.
// Input: a layout on the first line, the read targets on the second (letters,
// see fuzz_input.hpp), then the records. The layout is read over the records
// until the end of the file or an error.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const std::string_view layout_text = fuzz::first_line(text);
  const std::string_view target_word = fuzz::first_line(text);
  try {
    const klib::Layout layout(layout_text);
    fuzz::Targets t;
    fuzz::parse_targets(target_word, t);
    // One record straight from a string ...
    std::string_view rest = text;
    (void)klib::read_rec(fuzz::first_line(rest), layout, t.in);
    // ... and every record of the file through the line reader.
    std::istringstream is{std::string(text)};
    klib::RecordReader rr(is, "fuzz.dat");
    for (int n = 0; n < 1000; ++n) {
      const klib::ReadResult r = rr.read(layout, t.in);
      if (!r.ok()) {
        (void)rr.last_error().message();
        break;
      }
    }
  } catch (const std::invalid_argument&) {
  } catch (const klib::Stop&) {
  }
  return 0;
}
