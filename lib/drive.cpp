#include "lib/drive.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

constexpr std::size_t kLineWidth = 256;  // columns of a drive-file line

// Column (from 1) of the first ":" of line, 0 when it has none.
int first_colon(std::string_view line) {
  const std::size_t at = line.find(':');
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace

std::optional<DriveFile> DriveFile::open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;  // a last line without a line end
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (std::size_t k = 0; k < got; ++k) {
      if (buf[k] == '\n') {
        // A line that ends in CR LF reads as the line without the CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lines.empty()) drop_bom(line);
        lines.push_back(std::move(line));
        line.clear();
        pending = false;
      } else {
        if (line.size() >= max_drive_line) {
          std::fclose(f);
          input_error(path, static_cast<long>(lines.size()) + 1, visible(line.substr(0, 16)),
                      "a line longer than " + std::to_string(max_drive_line) + " characters");
        }
        line.push_back(buf[k]);
        pending = true;
      }
    }
  }
  // A directory opens for reading but fails on the first read (EISDIR).
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) {
    errno = err;
    return std::nullopt;
  }
  if (pending) {
    if (lines.empty()) drop_bom(line);
    lines.push_back(std::move(line));
  }
  // Keyword lines begin with a blank, comments with another character: a
  // keyword line that a tab begins (a tab stands for blanks), or a byte
  // outside printable ASCII (a non-breaking space pasted for the blank),
  // would be taken for a comment, its keyword not read.
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& l = lines[n];
    if (l.empty() || l.find(':') == std::string::npos) continue;
    if (l.front() == '\t')
      input_error(path, static_cast<long>(n) + 1, visible(l.substr(0, l.find(':') + 1)),
                  "a tab stands in column 1 of a keyword line: keyword lines begin with a blank, and a tab moves "
                  "every column after it");
    if (unprintable_at(l.substr(0, 1)) == 0)
      input_error(path, static_cast<long>(n) + 1, visible(l.substr(0, l.find(':') + 1)),
                  unprintable_text(l, 0) +
                      " of a keyword line: keyword lines begin with a blank (a non-breaking space is no blank)");
  }
  return DriveFile(std::move(lines), path);
}

bool DriveFile::next_line(std::string& line) {
  if (pos_ >= lines_.size()) return false;
  line = pad(lines_[pos_++], kLineWidth);
  return true;
}

int mchkey(std::string_view line, std::string_view key, int lline, int lkey) {
  if (lline < lkey) return -1;
  if (lkey <= 0) return lline >= 0 ? 1 : -1;
  const std::string k = pad(key, static_cast<std::size_t>(lkey));
  // Columns beyond the end of the text read as blanks; past one key length
  // beyond it every window is all blank, so the search can end there.
  const std::size_t width = std::min(static_cast<std::size_t>(lline), line.size() + static_cast<std::size_t>(lkey));
  const std::string l = pad(line, width);
  return l.find(k) != std::string::npos ? 1 : -1;
}

int getcmd(DriveFile& unit, std::string_view key, std::string& out, int mode) {
  out.clear();
  const int lkey = static_cast<int>(key.size());
  std::string line;

  if (mode == 2) {
    unit.rewind();
    while (unit.next_line(line)) {
      if (mchkey(line, key, first_colon(line), lkey) == 1) break;
    }
    return -1;
  }

  if (mode != 3) unit.rewind();
  if (!find_key_line(unit, key, mode, line)) return -1;
  const int ix = first_colon(line);
  const int n = nblen(line);
  if (ix >= n) return -1;
  // The blanks and tabs about the value are no part of it.
  const std::size_t first = line.find_first_not_of(" \t", static_cast<std::size_t>(ix));
  std::size_t end = static_cast<std::size_t>(n);
  while (end > first && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\0')) --end;
  if (first == std::string::npos || first >= end) return -1;
  const std::string_view value = std::string_view(line).substr(first, end - first);
  if (const std::size_t tab = value.find('\t'); tab != std::string_view::npos)
    input_error(unit.name(), unit.line_number(), visible(value),
                "a tab stands in column " + std::to_string(first + tab + 1) + " inside the value of keyword \"" +
                    std::string(key) + "\": words are separated by blanks, and a tab joins the words beside it");
  out = value;
  unit.set_value_column(static_cast<int>(first) + 1);
  return static_cast<int>(out.size());
}

std::string option_warning(const DriveFile& unit, std::string_view key, std::string_view word,
                           std::string_view words, std::string_view taken) {
  return input_warning_text(unit.name(), unit.line_number(), word,
                            "keyword \"" + std::string(key) + "\": the word is none of " + std::string(words) +
                                "; it is taken for " + std::string(taken));
}

bool mode_word_alone(std::string_view value, std::initializer_list<std::string_view> modes) {
  const std::string one = word(value, 1);
  if (one.empty() || !word(value, 2).empty()) return false;
  return std::find(modes.begin(), modes.end(), std::string_view(one)) != modes.end();
}

void refuse_mode_word_alone(std::string_view file, long line, std::string_view key, std::string_view word) {
  input_error(file, line, word,
              "keyword \"" + std::string(key) + "\": the value is the mode word '" + std::string(word) +
                  "' alone: the file name before it is left out");
}

bool begins_with_one(std::string_view word, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (word.starts_with(p)) return true;
  return false;
}

bool yes_word(const DriveFile& unit, std::string_view key, std::string_view word, bool other,
              std::string_view other_means, std::string& warning) {
  warning.clear();
  if (begins_with_one(word, {"y", "Y"})) return true;
  if (begins_with_one(word, {"n", "N"})) return false;
  warning = option_warning(unit, key, word, "y and n", other_means);
  return other;
}

bool find_key_line(DriveFile& unit, std::string_view key, int mode, std::string& line) {
  const int lkey = static_cast<int>(key.size());
  const std::string_view stop_word = mode == 3 ? "exit" : "end";
  while (unit.next_line(line)) {
    if (mchkey(line, stop_word, 10, static_cast<int>(stop_word.size())) == 1) return false;
    const int ix = first_colon(line);
    if (ix <= lkey || line[0] != ' ' || mchkey(line, key, ix, lkey) != 1) continue;
    return true;
  }
  return false;
}

}  // namespace klib
