#pragma once
// What the fuzz targets share: the input as lines, items and read targets
// spelled as text (so that seeds and reproducers stay readable), and a sink
// for what the readers write on standard output.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace fuzz {

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits off the first line (without its line end).
inline std::string_view first_line(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  return line;
}

// Output items, one a line: "i<integer>", "r<real>" (a double), "f<real>" (a
// float), anything else a text. Integers and reals as strtoll and strtod read
// them (so "rnan", "r-inf" and "r0x1p-1074" reach the writer too).
struct Items {
  std::deque<std::string> texts;  // owned texts: items refer to them
  std::vector<klib::Item> items;
};
inline Items parse_items(std::string_view text, std::size_t max_items = 64) {
  Items out;
  while (!text.empty() && out.items.size() < max_items) {
    const std::string line(first_line(text));
    const char* rest = line.c_str() + (line.empty() ? 0 : 1);
    switch (line.empty() ? '\0' : line[0]) {
      case 'i': out.items.emplace_back(std::strtoll(rest, nullptr, 10)); break;
      case 'r': out.items.emplace_back(std::strtod(rest, nullptr)); break;
      case 'f': out.items.emplace_back(std::strtof(rest, nullptr)); break;
      default:
        out.texts.push_back(line);
        out.items.emplace_back(std::string_view(out.texts.back()));
    }
  }
  return out;
}

// Read targets from a word of letters: i int, l long long, d double, f float,
// s text (A without width takes the rest of the record), t text of 3
// characters, I three ints, D three doubles.
struct Targets {
  std::deque<int> ints;
  std::deque<long long> longs;
  std::deque<double> doubles;
  std::deque<float> floats;
  std::deque<std::string> texts;
  std::deque<std::vector<int>> int_spans;
  std::deque<std::vector<double>> double_spans;
  std::vector<klib::In> in;
};
inline void parse_targets(std::string_view word, Targets& t, std::size_t max_targets = 32) {
  for (char c : word) {
    if (t.in.size() >= max_targets) break;
    switch (c) {
      case 'i': t.in.emplace_back(t.ints.emplace_back(-1)); break;
      case 'l': t.in.emplace_back(t.longs.emplace_back(-1)); break;
      case 'd': t.in.emplace_back(t.doubles.emplace_back(-1)); break;
      case 'f': t.in.emplace_back(t.floats.emplace_back(-1)); break;
      case 's': t.in.emplace_back(t.texts.emplace_back()); break;
      case 't': t.in.emplace_back(t.texts.emplace_back("abc")); break;
      case 'I': t.in.emplace_back(std::span<int>(t.int_spans.emplace_back(3, -1))); break;
      case 'D': t.in.emplace_back(std::span<double>(t.double_spans.emplace_back(3, -1.0))); break;
      default: break;
    }
  }
}

// For the readers that open a file by name: one scratch file per process
// (in memory where the system offers it), removed at its end; each input is
// written to it in turn.
inline const std::string& scratch_file() {
  static const std::string path = [] {
    std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kord-fuzz.XXXXXX" : "/tmp/kord-fuzz.XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
  }();
  static const int removed_at_exit = std::atexit([] { std::remove(path.c_str()); });
  (void)removed_at_exit;
  return path;
}
inline const std::string& write_scratch(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return scratch_file();
}

// Standard output goes nowhere while a target runs (the readers report
// duplicates and old layouts there).
class QuietCout {
 public:
  QuietCout() : old_(std::cout.rdbuf(&sink_)) {}
  ~QuietCout() { std::cout.rdbuf(old_); }
  QuietCout(const QuietCout&) = delete;
  QuietCout& operator=(const QuietCout&) = delete;

 private:
  struct Sink : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  } sink_;
  std::streambuf* old_;
};

// For targets that hold several readers: the first byte chooses the reader,
// read(which, data, size) gets it and the rest; a stop is an answer.
template <class Read>
int by_first_byte(const std::uint8_t* data, std::size_t size, Read read) {
  if (size == 0) return 0;
  const QuietCout quiet;
  try {
    read(data[0], data + 1, size - 1);
  } catch (const klib::Stop&) {
  }
  return 0;
}

}  // namespace fuzz
