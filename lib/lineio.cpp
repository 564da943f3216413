/*
 * Feeds tools the data lines of a file or of standard input and carries their output, with a null
 * stream pointer standing for the terminal on both sides. LineInput::next does the filtering: it
 * counts lines before sorting them, passes over blank ones and comments, ends at an exit or quit
 * line and stops the run when column 1 holds a tab or an unprintable byte. LineOutput writes a
 * file through its RunFileSet, so the caller has to finish with close() to put it in place.
 */
#include "lib/lineio.hpp"

#include <cctype>
#include <iostream>

#include "lib/files.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

bool is_terminal_name(std::string_view name) { return name.size() <= 2; }

bool numbers_only(std::span<const std::string> words) {
  for (const std::string& w : words) {
    double v = 0.0;
    std::size_t used = 0;
    // A comma is refused even where read_free accepts the word; with no words at all the result is
    // true.
    if (!read_free(w, {In(v)}, &used).ok() || w.find(',') != std::string::npos) return false;
  }
  return true;
}

LineInput::LineInput(const std::string& name, long max_lines, ExitWord rule, std::ostream& prompt_to)
    : name_(name), max_lines_(max_lines), rule_(rule), prompt_to_(prompt_to) {
  if (!is_terminal_name(name)) {
    in_ = std::make_unique<std::ifstream>();
    require_input(*in_, name);
  }
}

namespace {

std::string first_word(std::string_view line) {
  const auto b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = line.find_first_of(" \t", b);
  return std::string(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

bool blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

bool LineInput::next(std::string& line, std::string_view prompt) {
  for (;;) {
    // read_ counts blank and comment lines too, so the limit is on lines read, not on data lines.
    // An input of exactly max_lines_ lines ends normally, because the extra getline finds nothing.
    if (read_ >= max_lines_) {
      // A further line would be lost: the input is not cut silently.
      std::string more;
      if (std::getline(terminal() ? std::cin : *in_, more)) table_full("of input lines", max_lines_, "lines");
      return false;
    }
    if (terminal()) {
      if (!prompt.empty()) prompt_to_ << prompt << '\n' << std::flush;
      if (!std::getline(std::cin, line)) return false;
    } else {
      if (!std::getline(*in_, line)) return false;
    }
    // Done before the tests of column 1, which would otherwise see the mark instead of the line's
    // first character.
    if (read_ == 0) drop_bom(line);
    ++read_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (blank_line(line)) continue;
    if (terminal()) {
      std::string w = first_word(line);
      if (rule_ == ExitWord::first4) {
        // Under this rule "exiting" is cut to "exit" and ends the input; under the other a long
        // word keeps 8 characters and cannot match.
        w = w.substr(0, 4);
      } else if (w.size() > 8) {
        w = w.substr(0, 8);
      }
      if (w == "exit" || w == "quit") return false;
      return true;
    }
    // A tab stands for blanks: a line it begins is a data line whose
    // columns it moves, neither read as one nor passed over as a comment.
    if (line[0] == '\t') {
      const std::size_t e = line.find(' ', line.find_first_not_of('\t'));
      input_error(name_, read_, visible(line.substr(0, e)),
                  "a tab stands in column 1, where a data line holds a blank and a comment its first character: a "
                  "tab moves every column after it");
    }
    // A byte outside printable ASCII in column 1 (a non-breaking space
    // pasted for the blank of a data line) is neither that blank nor the
    // first character of a comment.
    if (unprintable_at(line.substr(0, 1)) == 0)
      input_error(name_, read_, visible(line.substr(0, line.find(' ', 1))),
                  unprintable_text(line, 0) + ", where a data line holds a blank and a comment its first character" +
                      std::string(printable_rule));
    if (line[0] != ' ') {
      if (line.find("exit") != std::string::npos || line.find("quit") != std::string::npos) return false;
      // The blank in front gives the line the empty column 1 of a data line; the cast keeps
      // isalnum defined for negative char values.
      if (reads_as_data_ && std::isalnum(static_cast<unsigned char>(line[0])) && reads_as_data_(" " + line))
        std::cout << input_warning_text(name_, read_, visible(line),
                                        "a line whose column 1 is not blank is a comment, but it reads as a data "
                                        "line with its first word one column early")
                  << "; the line is passed over\n";
      if (comments_to_) *comments_to_ << line << '\n';
      continue;
    }
    return true;
  }
}

void LineInput::rewind() {
  if (!in_) return;
  // Reading to the end leaves failbit set, and seekg would not move until it is cleared.
  in_->clear();
  in_->seekg(0);
  // Zero also makes next() look for a byte order mark on the first line again.
  read_ = 0;
}

LineOutput::LineOutput(std::string_view program, const std::string& name, const std::string& input_name)
    : name_(name) {
  if (is_terminal_name(name)) return;
  if (!is_terminal_name(input_name)) refuse_overwrite(program, input_name, name);
  if (!is_terminal_name(input_name)) files_.input("the input", input_name);
  out_ = std::make_unique<std::ofstream>();
  if (const std::string why = files_.open(*out_, "the output", name); !why.empty())
    stop(" cannot open " + name + ": " + why);
}

std::ostream& LineOutput::stream() { return out_ ? static_cast<std::ostream&>(*out_) : std::cout; }

void LineOutput::close() {
  if (!out_) {
    std::cout.flush();
    return;
  }
  // Closed before commit(), so the file is complete when it takes its final name.
  files_.close(*out_);
  files_.commit();
}

}  // namespace klib
