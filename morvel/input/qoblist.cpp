#include "morvel/input/qoblist.hpp"

#include <array>
#include <string_view>

#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/banks.hpp"

namespace morvel {

namespace {

constexpr int record_width = 128;  // columns of a qob-list record
constexpr int default_type = 33;

// Word n of a record read in free format into v; an absent word leaves v.
template <class T>
void read_word(const klib::RecordReader& rr, const std::string& line, int n, T& v) {
  const std::string w = klib::word(line, n);
  if (w.empty()) return;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(w, {klib::In(v)}, &got);
  if (!r.ok() || got != 1) klib::input_error(rr, w, "not a number of the kind the word needs");
}

}  // namespace

void get_qobfil_list(std::istream& is, const std::string& file_name, Glbp& glbp, const Categ& categ,
                     QobList& qob, std::span<std::ostream* const> notes) {
  klib::RecordReader rr(is, file_name);
  int n = 0;
  const klib::ReadResult r = rr.read_free({klib::In(n)});
  if (!r.ok()) klib::input_error(rr, r);
  if (n < 0) klib::input_error(rr, std::to_string(n), "the number of files is negative");
  if (n > max_qob_files) klib::table_full("qobfil_c (files of the qob list)", max_qob_files, "files");
  Glbp counted = glbp;
  counted(gp::files) = n;
  check_banks(counted, categ);

  const auto size = static_cast<std::size_t>(n);
  qob.name.assign(size, {});
  qob.type.assign(size, default_type);
  qob.code.assign(size, 0);
  qob.group.assign(size, 0);
  qob.extra.assign(size, 0);
  qob.weight.assign(size, 1.0);
  qob.epoch.assign(size, 0.0);
  std::string line;
  for (int k = 1; k <= n; ++k) {
    if (!rr.getline(line))
      klib::input_error(file_name, rr.line_number(), {},
                        "the list ends after " + std::to_string(k - 1) + " of its " + std::to_string(n) +
                            " files");
    if (klib::nblen(line) > record_width)
      klib::input_error(rr, {}, "a record is longer than " + std::to_string(record_width) + " characters");
    // The file name and up to four numbers, read as words: a tab among them
    // would join two, a comment word where the file name stands leaves the
    // list an entry short, and the words after a comment are not read.
    const int nw = klib::entry_words(rr, line, "a qob list line", 1);
    if (nw == 0) klib::input_error(rr, {}, "a qob list line names no file");
    std::string name = klib::word(line, 1);
    if (name.size() > static_cast<std::size_t>(qob_name_width))
      klib::input_error(rr, name, "a file name is longer than " + std::to_string(qob_name_width) + " characters");
    klib::at1(qob.name, k) = std::move(name);
    const std::string words(klib::words_before_comment(line));
    // Words left out take their defaults, but a comment word before a word
    // that reads as a number hides the line's values ("sub1.qob #x 33 4"):
    // the type, code, weight and group would silently be the defaults.
    if (const std::string after = klib::word(std::string_view(line).substr(words.size()), 2);
        nw < 5 && !after.empty() && klib::begins_number(after[0]))
      klib::input_error(rr, klib::trim_right(line),
                        klib::form_words_text("a qob list line", nw, "5") + ": a comment begins before a value");
    read_word(rr, words, 2, klib::at1(qob.type, k));
    read_word(rr, words, 3, klib::at1(qob.code, k));
    double& weight = klib::at1(qob.weight, k);
    read_word(rr, words, 4, weight);
    klib::checked_value(weight, klib::Quantity::weight, rr, "the weight of " + klib::at1(qob.name, k));
    if (weight <= 0.01) weight = 1.0;
    read_word(rr, words, 5, klib::at1(qob.group, k));
  }
  klib::lines_after_count(rr, n, "files", notes);
  glbp(gp::files) = n;
}

void de_bit(int n, int value, std::span<int> bits) { klib::debit(n, value, bits); }

int job_extent(const QobList& qob, int i, int filtering) {
  const int n_files = qob.size();
  if (filtering == 2) return n_files - i + 1;
  std::array<int, n_correction_bits> bits{};
  int n = 1;
  for (; i + n <= n_files; ++n) {
    de_bit(n_correction_bits, klib::at1(qob.code, i + n), bits);
    if (klib::at1(bits, opt::job_start - opt::bit1 + 1) == 1) break;
  }
  return n;
}

std::vector<std::string> qob_file_names(std::istream& is, const std::string& file_name) {
  std::vector<std::string> names;
  klib::RecordReader rr(is, file_name);
  int n = 0;
  std::string line;
  if (rr.read_free({klib::In(n)}).ok() && n >= 0 && n <= max_qob_files) {
    for (int k = 0; k < n && rr.getline(line); ++k) {
      std::string w = klib::word(line, 1);
      if (!w.empty()) names.push_back(std::move(w));
    }
  }
  is.clear();
  is.seekg(0);
  return names;
}

}  // namespace morvel
