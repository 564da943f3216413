/*
 * Writes the opening block of an output: a ruled title, the run time, operator and drive file
 * name, then the drive file's keyword lines. Labelled lines go through wrt_hd, which pads the
 * label and adds the values its kind selects. The copying of drive lines is a function of its own,
 * with the width and the exit rule as arguments.
 */
#include "lib/header.hpp"

#include <algorithm>
#include <ostream>
#include <string>

#include "lib/calendar.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {
constexpr int copy_width = 128;  // drive-file columns copied into the header
}  // namespace

void wrt_hd(std::ostream& os, int nlead, std::string_view label, int nafter, int kind,
            std::string_view text, int ival, double rval, int filler) {
  // Both counts are held to 0 to filler, so filler must not be negative: std::clamp needs its low
  // bound at or below its high one.
  nlead = std::clamp(nlead, 0, filler);
  nafter = std::clamp(nafter, 0, filler);
  std::string head(static_cast<std::size_t>(nlead), ' ');
  head += trim_right(label);
  head.append(static_cast<std::size_t>(nafter), ' ');
  const std::string value(trim_right(text));
  // The digits of kind give the values in order, 1 text, 2 integer, 3 real: 32 writes rval, then
  // ival. An unlisted kind writes nothing.
  switch (kind) {
    case 1: write_free(os, {head, value}); break;
    case 2: write_free(os, {head, ival}); break;
    case 3: write_free(os, {head, rval}); break;
    case 12: write_free(os, {head, value, ival}); break;
    case 23: write_free(os, {head, ival, rval}); break;
    case 32: write_free(os, {head, rval, ival}); break;
    default: break;
  }
}

void wrt_pt1(std::ostream& os, const HeaderStyle& style, std::string_view version,
             std::string_view drive_name, const DriveFile& drive) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredth = 0;
  getdat(year, month, day);
  gettim(hour, minute, second, hundredth);
  const std::string user = pad(getusr(), 16);

  pline(os, style.rule, '=', 2);
  wrt_hd(os, style.lead, style.label, 2, 1, version, 0, 0.0, style.filler);
  pline(os, style.rule, '=', 1);
  write_rec(os, "(2X,A13,2X,I4,2(A1,I2),3X,2(I2,A1),I2)",
                  {"running time:", year, "/", month, "/", day, hour, ":", minute, ":", second});
  wrt_hd(os, 1, "operator:", 2, 1, user, 0, 0.0, style.filler);
  wrt_hd(os, 1, "driving file:", 6, 1, drive_name, 0, 0.0, style.filler);

  copy_drive_keywords(os, drive, copy_width, false);
}

void copy_drive_keywords(std::ostream& os, const DriveFile& drive, std::size_t width, bool exit_anywhere) {
  for (const std::string& raw : drive.lines()) {
    // Cut before the keyword tests, so text beyond width is neither matched nor copied.
    std::string line = raw.substr(0, width);
    const int ll = static_cast<int>(line.size());
    const bool exit = mchkey(line, "exit", std::min(10, ll), 4) == 1;
    // Must come before the column 1 test: with exit_anywhere an exit line starting in column 1
    // ends the copy, without it that line is skipped as non-blank and copying goes on.
    if (exit && exit_anywhere) break;
    if (!line.empty() && line[0] != ' ') continue;
    // An end line is left out, but the lines after it are still copied.
    if (mchkey(line, "end", std::min(10, ll), 3) == 1) continue;
    if (exit) break;
    // Blanks and tabs after the line's last word are no part of it (a value
    // is read without them): the copy leaves them out.
    std::string_view kept = line;
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\0')) kept.remove_suffix(1);
    // A line without words is no keyword line.
    if (kept.empty()) continue;
    write_rec(os, "(a)", {kept});
  }
}

}  // namespace klib
