#pragma once
// What the data-layout readers share: the site's data lines cut to the
// layout's width and counted for messages, the line filter, free-format
// numbers and the stop at a site.
#include <algorithm>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/data.hpp"
#include "tseries/readers.hpp"

namespace tseries {

inline constexpr long max_lines = 8000000;

// Lines of the site's data file, cut to the layout's width, counted.
class Lines {
 public:
  Lines(std::istream& unit, const std::string& site_name, std::size_t width)
      : rr_(rewound(unit), assembled_name(site_name)),
        width_(width) {}
  bool next(std::string& line) {
    if (rr_.line_number() >= max_lines || !rr_.getline(line)) return false;
    if (line.size() > width_) line.resize(width_);
    return true;
  }
  long counter() const { return rr_.line_number(); }
  const klib::RecordReader& reader() const { return rr_; }
  [[noreturn]] void error(const klib::ReadResult& r) const { klib::input_error(rr_, r.field, r.reason); }
  [[noreturn]] void error(std::string_view field, std::string_view reason) const {
    klib::input_error(rr_, field, reason);
  }

 private:
  static std::istream& rewound(std::istream& s) {
    s.clear();
    s.seekg(0);
    return s;
  }
  klib::RecordReader rr_;
  std::size_t width_;
};

// The shared line filter: lines shorter than 6 characters and comments.
inline bool skipped(const std::string& line) { return klib::nblen(line) < 6 || line[0] == '*'; }
inline bool skip_short(const Lines& /*src*/, const std::string& line) { return skipped(line); }

// Reads `out.size()` numbers of free format from the line; an error when fewer.
inline void numbers(const Lines& src, const std::string& line, std::span<double> out) {
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(line, {klib::In(out)}, &got);
  if (!r.ok()) src.error(r);
  if (got < out.size()) src.error(klib::trim_right(line), "too few numbers in the record");
}

// Reads a record through a layout that declares the blank columns between
// its fields (klib::SkippedColumns::blank_beside_numbers): a number one
// column off, into such a column, stops the run naming the file, the line
// and the column. The record is taken up to `last`, the last column of the
// layout's last field: the columns after it are not the layout's (the
// record may go on with what the reader does not take) and are not looked at.
inline klib::ReadResult read_columns(std::string_view line, std::size_t last, const klib::Layout& layout,
                                     std::initializer_list<klib::In> items) {
  return klib::read_rec(line.substr(0, std::min(line.size(), last)), layout,
                        std::span<const klib::In>(items.begin(), items.size()));
}

// The same for a layout that reads its record to the end.
inline klib::ReadResult read_columns(std::string_view line, const klib::Layout& layout,
                                     std::initializer_list<klib::In> items) {
  return klib::read_rec(line, layout, std::span<const klib::In>(items.begin(), items.size()));
}

// The log line of a very bad record in its usual form: epoch and east,
// north, up.
inline void very_bad_obs(std::ostream& log, const ObsRecord& r, long /*line*/, int /*kept*/) {
  klib::write_free(log, {" very bad obs: ", r.t, r.e, r.n, r.u});
}

[[noreturn]] inline void stop_at_site(const std::string& name) {
  klib::stop(klib::format_free({" stop at site ", name}));
}

}  // namespace tseries
