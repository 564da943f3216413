#include "lib/sublist.hpp"

#include "lib/exec.hpp"
#include "lib/listwords.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

bool is_compressed(std::string_view name, GzEnding ending) {
  const std::string_view n = trim_right(name);
  return n.ends_with(".Z") || n.ends_with(ending == GzEnding::bare ? "gz" : ".gz");
}

std::string subfile_name(std::string_view line) {
  std::string word;
  lift_arg(line, word, 1);
  return word;
}

SubfileWords subfile_words(const RecordReader& rr, std::string_view line) {
  return subfile_words(rr.name(), rr.line_number(), line);
}

SubfileWords subfile_words(std::string_view file, long line_no, std::string_view line) {
  announced_words(file, line_no, line, "a sub-file line");
  // The words before a comment, without the blanks and tabs after the last
  // (a tab there joins nothing).
  std::string_view words = words_before_comment(line);
  while (!words.empty() && (words.back() == ' ' || words.back() == '\t')) words.remove_suffix(1);
  const std::size_t first = words.find_first_not_of(' ');
  const std::size_t end = words.find(' ', first);
  SubfileWords w;
  w.name = std::string(words.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first));
  if (end != std::string_view::npos) {
    const std::size_t next = words.find_first_not_of(' ', end);
    if (next != std::string_view::npos) w.rest = std::string(words.substr(next));
  }
  return w;
}

bool SubfileInput::open(const std::string& name) {
  close();
  fault_ = input_file_fault(name);
  if (!fault_.empty()) return false;
  if (files_ != nullptr) files_->input("a sub-file of the input list", name);
  std::string path = name;
  if (is_compressed(name)) {
    temp_.emplace(stem_);
    if (zcat_to(name, temp_->name()) != 0) {
      close();
      fault_ = "cannot be expanded";
      return false;
    }
    path = temp_->name();
  }
  is_.clear();
  fault_ = open_input(is_, path);
  if (!fault_.empty()) {
    close();
    return false;
  }
  path_ = path;
  return true;
}

void SubfileInput::close() {
  path_.clear();
  if (is_.is_open()) is_.close();
  is_.clear();
  if (temp_) {
    rm_f(temp_->name());
    temp_.reset();  // removes it should rm have failed
  }
}

namespace {

// The count of `what`; `after` (when not empty) says what the line before
// it ends, for a line that does not read as a count there: a line after
// the entries that count announces (a site line doubled, added or pushed
// down by a blank line).
int read_count(RecordReader& rr, std::string_view what, std::string_view after = {}) {
  int n = 0;
  const ReadResult r = rr.read_free({In(n)});
  if (!r.ok() && !r.eof() && !after.empty())
    input_error(rr.name(), rr.line_number(), r.field,
                std::string(after) + " is read as the " + std::string(what) + ", and it is none");
  if (!r.ok()) {
    input_error(rr.name(), rr.line_number(), r.field, r.eof() ? "end of file before the " + std::string(what)
                                                              : "cannot read the " + std::string(what));
  }
  return n < 0 ? 0 : n;
}

}  // namespace

InputListHead read_input_list_head(RecordReader& rr, int capacity, std::string_view table) {
  return read_input_list_head(rr, capacity, [&](int) { table_full(table, capacity, "site names"); });
}

InputListHead read_input_list_head(RecordReader& rr, int capacity, const std::function<void(int)>& overflow) {
  InputListHead head;
  const int n = read_count(rr, "number of sites");
  if (n > capacity) {
    overflow(n);
    table_full("input-list sites", capacity, "site names");  // should the caller's message return
  }
  head.sites.reserve(reserve_for(n));
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!rr.getline(line)) {
      input_error(rr.name(), rr.line_number(), "",
                  "the list ends after " + std::to_string(i) + " of its " + std::to_string(n) + " site names");
    }
    // The name is columns 1-8, text may follow it.
    const std::string of = " (site line " + std::to_string(i + 1) + " of the " + std::to_string(n) +
                           " site names the count announces)";
    const std::string name = column_site_name(rr, line, "a site line of the input list", of);
    head.sites.push_back(name);
    head.lines.push_back(rr.line_number());
  }
  head.nsub = read_count(rr, "number of sub-files", after_count_text(n, "site names"));
  return head;
}

}  // namespace klib
