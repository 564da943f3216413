/*
 * Builds the labelled header lines and the opening block of the report. wrt_pt1 writes the rules,
 * the version, the clock time, the operator and the drive-file name, most of them through wrt_hd,
 * and then copies the drive file's keyword lines until an "exit" line.
 */
#include "kord/output/header.hpp"

#include <algorithm>
#include <ostream>
#include <string>

#include "lib/calendar.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace kord {

namespace {
constexpr int filler_width = 24;   // most blanks before and after a header label
constexpr int rule_width = 64;     // width of the header rules
constexpr int copy_width = 128;    // drive-file columns copied into the header
}  // namespace

void wrt_hd(std::ostream& os, int nlead, std::string_view label, int nafter, int kind,
            std::string_view text, int ival, double rval) {
  // A negative count would become a huge length in the size_t casts below, so the lower limit
  // matters as much as the upper one.
  nlead = std::clamp(nlead, 0, filler_width);
  nafter = std::clamp(nafter, 0, filler_width);
  std::string head(static_cast<std::size_t>(nlead), ' ');
  // Trailing blanks of the label are cut first, so nafter alone sets the gap before the value.
  head += klib::trim_right(label);
  head.append(static_cast<std::size_t>(nafter), ' ');
  const std::string value(klib::trim_right(text));
  // In the two-digit kinds the digits give the order of the items: 23 puts the integer before the
  // real, 32 the real before the integer.
  switch (kind) {
    case 1: klib::write_free(os, {head, value}); break;
    case 2: klib::write_free(os, {head, ival}); break;
    case 3: klib::write_free(os, {head, rval}); break;
    case 12: klib::write_free(os, {head, value, ival}); break;
    case 23: klib::write_free(os, {head, ival, rval}); break;
    case 32: klib::write_free(os, {head, rval, ival}); break;
    default: break;
  }
}

void wrt_pt1(std::ostream& os, std::string_view version, std::string_view drive_name,
             const klib::DriveFile& drive) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredth = 0;
  klib::getdat(year, month, day);
  // The hundredths are needed for the call but are not printed.
  klib::gettim(hour, minute, second, hundredth);
  const std::string user = klib::pad(klib::getusr(), 16);

  klib::pline(os, rule_width, '=', 2);
  wrt_hd(os, 16, "KORD version:", 2, 1, version, 0, 0.0);
  klib::pline(os, rule_width, '=', 1);
  klib::write_rec(os, "(2X,A13,2X,I4,2(A1,I2),3X,2(I2,A1),I2)",
                  {"running time:", year, "/", month, "/", day, hour, ":", minute, ":", second});
  wrt_hd(os, 1, "operator:", 2, 1, user, 0, 0.0);
  wrt_hd(os, 1, "driving file:", 6, 1, drive_name, 0, 0.0);

  // The keyword lines of the drive file: comment lines (column 1 not blank)
  // and the "end" line are left out; "exit" ends the copy.
  for (const std::string& raw : drive.lines()) {
    // The cut comes before the tests, so the keyword checks see the same text that is copied.
    std::string line = raw.substr(0, copy_width);
    // An empty line has no first column to test and is not treated as a comment here.
    if (!line.empty() && line[0] != ' ') continue;
    const int ll = static_cast<int>(line.size());
    // The length passed on is held to the line's own length, as a line may be shorter than ten
    // columns.
    if (klib::mchkey(line, "end", std::min(10, ll), 3) == 1) continue;
    if (klib::mchkey(line, "exit", std::min(10, ll), 4) == 1) break;
    const std::string_view kept = klib::trim_right(line);
    klib::write_rec(os, "(a)", {kept});
  }
}

}  // namespace kord
