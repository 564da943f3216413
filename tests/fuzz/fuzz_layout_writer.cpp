// Fuzz target: the layout parser and the record writer.
// Input: a layout on the first line, then one output item a line (see
// fuzz_input.hpp). A malformed layout or an item the layout cannot take is
// refused with std::invalid_argument; nothing else may happen.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "lib/record.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const std::string_view layout_text = fuzz::first_line(text);
  const fuzz::Items items = fuzz::parse_items(text);
  try {
    const klib::Layout layout(layout_text);
    const auto records = klib::format_records(layout, items.items);
    for (const std::string& r : records)
      if (r.size() > klib::kMaxRecordLength) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
