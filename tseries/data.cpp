#include "tseries/data.hpp"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string_view>
#include <vector>

#include "lib/exec.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/upperc.hpp"
#include "tseries/driver.hpp"

namespace tseries {

namespace {

// Data types that have a reader.
bool has_reader(int t) {
  return t == 1 || t == 2 || (t >= 4 && t <= 16) || t == 41 || t == 42 || t == 43 || t == 51;
}

// Runs a command that copies data records into a temporary file. A copy
// that fails (a full disk: the command names the system's reason on
// standard error) stops the run: the site would otherwise be read short, or
// left out, in a run that ends as a success. `no_match` is the status of a
// command that found nothing to copy (grep's 1), or 0.
void copy_records(const std::vector<std::string>& argv, const klib::Redirect& r, const std::string& what,
                  int no_match = 0) {
  const int status = klib::run_command(argv, r);
  if (status == 0 || (no_match != 0 && status == no_match)) return;
  klib::stop(" pendra: cannot copy " + what + " into " + r.file + ": " + argv[0] +
             (status < 0 ? " did not run to its end" : " ended with status " + std::to_string(status)));
}

// Adds the contents of one data file to `into`: "zcat" for names ending in
// ".Z" or ".gz", "cat" otherwise; the first file replaces `into`.
// A file that cannot be read stops the run: the copy would complain and
// leave the site without data in a run that ends as a success.
void add_file(const std::string& name, const std::string& into, bool first) {
  if (const std::string why = klib::input_file_fault(name); !why.empty())
    klib::stop(klib::open_failure_text(" pendra: cannot read the data file", name, why));
  klib::Redirect r;
  r.kind = first ? klib::Redirect::Kind::out : klib::Redirect::Kind::append;
  r.file = into;
  const bool compressed = klib::is_compressed(name, klib::GzEnding::dotted);
  copy_records({compressed ? "zcat" : "cat", klib::operand(name)}, r, "the data file " + name);
}

}  // namespace

void get_fileinfo(Run& run) {
  std::ifstream in;
  if (const std::string why = klib::open_input(in, run.files.input); !why.empty())
    cannot_open("input", run.files.input, run.files.input, why);
  klib::RecordReader rr(in, run.files.input);
  std::string line;
  if (!rr.getline(line) || klib::count_arg(line) == 0)
    klib::stop(klib::input_error_text(rr.name(), rr.line_number(), "",
                                      "the first line holds no count of data files") +
               "\n Please specify file number");
  // The count and the type (1 when left out, at the line's end): a word
  // more, or a comment word before the type with words after it, stops.
  const int nwords = klib::form_words(rr, line, {2}, "the data list's first line");
  const std::string_view words = klib::words_before_comment(line);
  if (nwords < 2 && klib::trim_right(words).size() < klib::trim_right(line).size())
    klib::input_error(rr, klib::visible(klib::trim_right(line)),
                      klib::form_words_text("the data list's first line", nwords, "2") +
                          klib::missing_word_text(nwords, words, line));
  int count = 0, type = 1;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(words, {klib::In(count), klib::In(type)}, &got);
  if (!r.ok() && got < 1) klib::input_error(rr, r.field, r.reason);
  if (got < 2 || type < 2) type = 1;
  if (count <= 0) klib::stop(" Error: input data file number is zero");
  if (!has_reader(type)) {
    klib::input_error(rr, klib::trim_right(line),
                      "data type " + std::to_string(type) + " has no reader");
  }
  klib::check_capacity(count, max_files, "data files", "files of the data list");
  run.files.data.clear();
  for (int i = 0; i < count; ++i) {
    if (!rr.getline(line)) klib::input_error(rr, "", "fewer data file names than the count");
    // The name is the whole line (blanks belong to it); a line without a
    // name, or a tab in it, stops (a data file would be lost or named wrong).
    if (line.size() > 256) line.resize(256);
    // A tab after the name, with nothing after it, is no part of it; a
    // comment where a name is due leaves the list a name short.
    klib::words_without_tab(klib::trim_right(line), "a data file name line", rr.name(), rr.line_number());
    klib::entry_words(rr, line, "a data file name line");
    const std::size_t end = line.find_last_not_of(" \t");
    if (end == std::string::npos || klib::nblen(line) == 0)
      klib::input_error(rr, "", "a data file name line holds no name");
    run.files.data.emplace_back(klib::trim_right(std::string_view(line).substr(0, end + 1)));
    run.units.files.input("a data file of the data list " + run.files.input, run.files.data.back());
  }
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, count, "data file names", screen);
  run.glbp.nfile = count;
  run.opt.data_type = type;
}

bool concatenated_type(int t) {
  switch (t) {
    case 2: case 7: case 9: case 10: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
      return false;
    default: return true;
  }
}

namespace {

// A data file's name as the site codes are looked for in it: its base name
// (after the last "/"), upper-cased, whole (type 14) or its first 4
// characters; empty for a name of 3 characters or fewer, which belongs to
// no site.
std::string matched_part(int data_type, const std::string& name) {
  if (name.size() <= 3) return {};
  const std::size_t slash = name.rfind('/');
  const std::string_view base = slash == std::string::npos ? std::string_view(name)
                                                           : std::string_view(name).substr(slash + 1);
  return data_type == 14 ? klib::upperc(base) : klib::upperc(base, 4);
}

bool code_matches(int data_type, const std::string& part, std::string_view code) {
  if (part.empty()) return false;
  return data_type == 14 ? part.find(code) != std::string::npos : part == code;
}

std::string_view site_code(const Run& run, int site) {
  return std::string_view(klib::at1(run.names, site)).substr(0, 4);
}

}  // namespace

bool file_of_site(const Run& run, int site, const std::string& name) {
  const int t = run.opt.data_type;
  return code_matches(t, matched_part(t, name), site_code(run, site));
}

void warn_files_of_no_site(const Run& run, std::ostream& log) {
  const int t = run.opt.data_type;
  if (concatenated_type(t)) return;
  // Each name is upper-cased once; the codes of the sites are looked up.
  std::set<std::string_view> codes;
  for (int site = 1; site <= run.glbp.neff; ++site) codes.insert(site_code(run, site));
  for (const std::string& name : run.files.data) {
    const std::string part = matched_part(t, name);
    bool owned = false;
    if (t == 14) {
      for (auto c = codes.begin(); c != codes.end() && !owned; ++c) owned = code_matches(t, part, *c);
    } else {
      owned = !part.empty() && codes.contains(part);
    }
    if (!owned) {
      klib::write_free(log, {" Warning: data file " + name + " belongs to no site of the site list: it is not read"});
    }
  }
}

void warn_site_without_data(const Run& run, int site, std::ostream& log) {
  klib::write_free(log, {" Warning: no data file of the data list " + run.files.input + " belongs to site " +
                         std::string(klib::trim_right(klib::at1(run.names, site))) + ": the site is skipped"});
}

int combine_data(const Run& run, int mode, int site, const std::string& into, std::vector<DataPiece>* pieces) {
  const std::vector<std::string>& files = run.files.data;
  if (pieces != nullptr) pieces->clear();
  auto noted = [&](const std::string& name) {
    if (pieces == nullptr) return;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(into, ec);
    pieces->push_back({name, ec ? 0 : size});
  };
  if (mode == 1) {
    for (std::size_t j = 0; j < files.size(); ++j) {
      add_file(files[j], into, j == 0);
      noted(files[j]);
    }
    return mode;
  }
  bool any = false;
  for (const std::string& name : files) {
    if (!file_of_site(run, site, name)) continue;
    add_file(name, into, !any);
    noted(name);
    any = true;
  }
  return any ? mode : 0;
}

bool assemble_site(const Run& run, int site, const std::string& map_tmp, const std::string& tmp,
                   DataOrigin* origin) {
  const int t = run.opt.data_type;
  const std::string& name = klib::at1(run.names, site);
  klib::Redirect r;
  r.kind = klib::Redirect::Kind::out;
  r.file = tmp;
  if (origin != nullptr) {
    origin->own.clear();
    origin->selected = t <= 40 && concatenated_type(t);
  }
  // grep ends with status 1 when no line names the site: the site has no data.
  const std::string records = "the records of " + std::string(klib::trim_right(name)) + " from " + map_tmp;
  if (t > 40) {
    copy_records({"cat", klib::operand(map_tmp)}, r, "the data files joined in " + map_tmp);
  } else if (!concatenated_type(t)) {
    return combine_data(run, 2, site, tmp, origin != nullptr ? &origin->own : nullptr) != 0;
  } else if (t == 3 || t == 8) {
    copy_records({"grep", "-i", "-e", std::string(klib::trim_right(name.substr(0, 4))), klib::operand(map_tmp)},
                 r, records, 1);
  } else {
    copy_records({"grep", "-i", "-e", std::string(klib::trim_right(name)), klib::operand(map_tmp)}, r, records,
                 1);
  }
  return true;
}

std::string assembled_name(std::string_view site_name) {
  return "tmp.zzz (data of site " + std::string(klib::trim_right(site_name)) + ")";
}

namespace {

// The lines of a file, without their line ends.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  return lines;
}

// Line `line` (from 1) of a file made of `pieces`: the piece's file and the
// line in it.
DataLine line_in_pieces(const std::string& file, const std::vector<DataPiece>& pieces, long line) {
  std::ifstream in(file, std::ios::binary);
  std::uintmax_t offset = 0;
  long n = 0;
  std::size_t piece = 0;
  long first_line = 1;  // the line at which the current piece begins
  for (std::string l; std::getline(in, l);) {
    ++n;
    while (piece < pieces.size() && offset >= pieces[piece].end) {
      ++piece;
      first_line = n;
    }
    if (piece >= pieces.size()) return {};
    if (n == line) return {pieces[piece].file, n - first_line + 1};
    offset += l.size() + 1;
  }
  return {};
}

}  // namespace

DataLine data_line_origin(const DataOrigin& origin, const std::string& assembled, long line) {
  if (line < 1) return {};
  if (!origin.own.empty()) return line_in_pieces(assembled, origin.own, line);
  if (origin.joined.empty()) return {};
  if (!origin.selected) return line_in_pieces(origin.joined, origin.joined_pieces, line);
  // A selection of the joined lines: the first joined line with its text.
  const std::vector<std::string> mine = lines_of(assembled);
  if (line > static_cast<long>(mine.size())) return {};
  const std::string& text = mine[static_cast<std::size_t>(line - 1)];
  const std::vector<std::string> all = lines_of(origin.joined);
  for (std::size_t k = 0; k < all.size(); ++k)
    if (all[k] == text) return line_in_pieces(origin.joined, origin.joined_pieces, static_cast<long>(k) + 1);
  return {};
}

std::string with_data_file(const std::string& message, const DataOrigin& origin, const std::string& assembled,
                           std::string_view site_name) {
  const std::string head = " error reading " + assembled_name(site_name) + " at line ";
  if (!message.starts_with(head)) return message;
  std::size_t digits = head.size();
  while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits])) != 0) ++digits;
  if (digits == head.size()) return message;
  const long line = std::stol(message.substr(head.size(), digits - head.size()));
  const DataLine at = data_line_origin(origin, assembled, line);
  if (at.file.empty()) return message;
  std::string rest = message.substr(digits);
  // A second line the message names ("(first at line N)") is traced alike,
  // with its file where it is another.
  const std::string mark = "(first at line ";
  if (const std::size_t m = rest.find(mark); m != std::string::npos) {
    std::size_t e = m + mark.size();
    while (e < rest.size() && std::isdigit(static_cast<unsigned char>(rest[e])) != 0) ++e;
    if (e > m + mark.size()) {
      const DataLine first = data_line_origin(origin, assembled, std::stol(rest.substr(m + mark.size(), e - m - mark.size())));
      if (!first.file.empty())
        rest = rest.substr(0, m) + mark + std::to_string(first.line) + (first.file == at.file ? "" : " of " + first.file) +
               rest.substr(e);
    }
  }
  return " error reading " + at.file + " (data of site " + std::string(klib::trim_right(site_name)) + ") at line " +
         std::to_string(at.line) + rest;
}

void get_omitspan(Run& run) {
  std::istream& in = run.units.omitted;
  in.clear();
  in.seekg(0);
  klib::RecordReader rr(in, run.files.omitted);
  int count = 0;
  const klib::ReadResult r = rr.read_free({klib::In(count)});
  if (!r.ok()) klib::input_error(rr, r);
  run.spans.clear();
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (!rr.getline(line)) klib::input_error(rr, "", "fewer span lines than the count");
    // The name and up to two epochs (a comment after them is not read). A
    // blank line where a span is due names no site, and would push the
    // last span out of the list.
    klib::announced_words(rr, line, "an omitted span line");
    const int nwords = klib::form_words(rr, line, {3}, "an omitted span line");
    const std::string_view words = klib::words_before_comment(line);
    // An epoch left out is its default; one that a comment word cuts off,
    // with words after the comment, is not left out: the line stops.
    if (nwords < 3 && klib::trim_right(words).size() < klib::trim_right(line).size())
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        klib::form_words_text("an omitted span line", nwords, "3") +
                            klib::missing_word_text(nwords, words, line));
    std::string name, more;
    int name_end = 0;
    klib::lift_arg1(words, name, 1, name_end);
    Span s;
    // The epochs after the name, in free format: "2004.50,2004.60" is both.
    const std::string_view epochs = name_end > 0 ? words.substr(static_cast<std::size_t>(name_end)) : "";
    std::size_t got = 0;
    const klib::ReadResult rw = klib::read_free(epochs, {klib::In(s.start), klib::In(s.end), klib::In(more)}, &got);
    if (!rw.ok()) klib::input_error(rr, rw.field, rw.reason);
    if (got > 2)
      klib::input_error(rr, klib::visible(klib::trim_right(line)), "an omitted span line holds more than two epochs");
    // A start without its end runs to 2200.0: named, as an epoch left out
    // of the line's middle (the start) reads so too, the end taken for it.
    if (got == 1) {
      const std::string note =
          klib::input_warning_text(rr.name(), rr.line_number(), klib::visible(klib::trim_right(words)),
                                   "an omitted span line gives its start alone; the span runs to 2200.0");
      for (std::ostream* os : {static_cast<std::ostream*>(&std::cout), static_cast<std::ostream*>(&run.units.output)})
        *os << note << '\n';
    }
    if (name == "all_site") {
      s.site = all_sites;
    } else {
      s.site = klib::match_name(run.glbp.nsite, static_cast<int>(name.size()), run.names, name);
      if (s.site == 0) {
        std::ostream* const notes[] = {&std::cout, &run.units.output};
        klib::name_not_found(notes, rr, name, "an omitted span's site is no site of the site list");
        continue;
      }
    }
    klib::check_capacity(static_cast<long long>(run.spans.size()) + 1, max_spans, "omitted spans",
                         "omitted data spans");
    run.spans.push_back(s);
  }
  std::ostream* const notes[] = {&std::cout, &run.units.output};
  klib::lines_after_count(rr, count, "span lines", notes);
  run.units.omitted.close();
  run.glbp.nspan = static_cast<int>(run.spans.size());
}

namespace {

// The next line of a common-mode file read through a layout: a count, or
// the two averages (up to column 47, the end of their fields).
klib::ReadResult read_count(klib::RecordReader& rr, const klib::Layout& layout, int& count) {
  const klib::In items[] = {klib::In(count)};
  return rr.read(layout, items);
}

klib::ReadResult read_averages(klib::RecordReader& rr, const klib::Layout& layout, double& a, double& b) {
  std::string line;
  if (!rr.getline(line)) return {klib::ReadResult::Status::end_of_file, "", ""};
  const klib::In items[] = {klib::In(a), klib::In(b)};
  return klib::read_rec(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 47)), layout, items);
}

}  // namespace

void get_cmevalue(Run& run) {
  // A count ends its field: the column after it is blank. The averages stand
  // after two blank columns each (29, 38, 39).
  static const klib::Layout site_count("(25X,I5)", klib::SkippedColumns::blank_after_numbers);
  static const klib::Layout epoch_count("(30X,I10)", klib::SkippedColumns::blank_after_numbers);
  static const klib::Layout averages("(27X,2(2X,F8.5))", klib::SkippedColumns::blank_beside_numbers);
  CommonMode& cm = run.cme;
  const int n = run.glbp.nsite;
  auto open = [](std::ifstream& s, const std::string& file) {
    if (const std::string why = klib::open_input(s, file); !why.empty())
      klib::stop(" error of opening file in get_cmevalue\n pendra: keyword \"cme_corr\": cannot open " + file + ": " +
                 why);
  };
  // Responses.
  {
    std::ifstream in;
    open(in, run.files.cme1);
    klib::RecordReader rr(in, run.files.cme1);
    std::string line;
    for (int c = 0; c < 3; ++c) {
      cm.r1[c].assign(static_cast<std::size_t>(n), 0.0);
      cm.r2[c].assign(static_cast<std::size_t>(n), 0.0);
    }
    for (int c = 0; c < 3; ++c) {
      int nsit = 0;
      klib::ReadResult r = read_count(rr, site_count, nsit);
      if (!r.ok()) klib::input_error(rr, r);
      if (nsit < 1) klib::stop("  error in get_cmevalue site number");
      for (int k = 0; k < 2; ++k) {
        if (!rr.getline(line)) klib::input_error(rr, "", "unexpected end of file");
      }
      double avg1 = 0.0, avg2 = 0.0;
      r = read_averages(rr, averages, avg1, avg2);
      if (!r.ok()) klib::input_error(rr, r);
      for (int i = 0; i < nsit; ++i) {
        std::string name(8, ' ');
        double a = 0.0, b = 0.0;
        r = rr.read("(20X,A8,2F10.6)", {klib::In(name), klib::In(a), klib::In(b)});
        if (!r.ok()) klib::input_error(rr, r);
        const std::string key = klib::pad(name, 8);
        for (int s = 1; s <= n; ++s) {
          if (klib::at1(run.names, s) == key) {
            klib::at1(cm.r1[c], s) = a;
            klib::at1(cm.r2[c], s) = b;
            break;
          }
        }
      }
      for (int s = 1; s <= n; ++s) {
        if (klib::at1(cm.r1[c], s) == 0.0) {
          klib::at1(cm.r1[c], s) = avg1;
          klib::at1(cm.r2[c], s) = avg2;
        }
      }
    }
  }
  // Series.
  {
    std::ifstream in;
    open(in, run.files.cme2);
    klib::RecordReader rr(in, run.files.cme2);
    std::string line;
    std::size_t size = 0;
    for (int c = 0; c < 3; ++c) {
      int count = 0;
      klib::ReadResult r = read_count(rr, epoch_count, count);
      if (!r.ok()) klib::input_error(rr, r);
      if (count < 1) klib::stop("  error in get_cmevalue epoch number");
      klib::check_capacity(count, max_epochs, "common-mode epochs", "epochs");
      if (!rr.getline(line)) klib::input_error(rr, "", "unexpected end of file");
      // Blocks of different lengths leave the missing values at zero.
      size = std::max(size, static_cast<std::size_t>(count));
      cm.epochs.resize(size, 0.0);
      for (int k = 0; k < 3; ++k) {
        cm.s1[k].resize(size, 0.0);
        cm.s2[k].resize(size, 0.0);
      }
      for (int i = 0; i < count; ++i) {
        double t = 0.0, a = 0.0, b = 0.0;
        r = rr.read_free({klib::In(t), klib::In(a), klib::In(b)});
        if (!r.ok()) klib::input_error(rr, r);
        if (t < 1500.0) t = 2000.0 + t / 366.0;
        if (c == 0) cm.epochs[static_cast<std::size_t>(i)] = t;
        cm.s1[c][static_cast<std::size_t>(i)] = a;
        cm.s2[c][static_cast<std::size_t>(i)] = b;
      }
      run.glbp.ncme = count;
    }
  }
}

int mb_real(int n, std::span<const double> e, double t, double tol, int /*mode*/, int& found) {
  found = 0;
  if (n < 1) return 1;
  auto at = [&](int k) { return klib::at1(e, k); };
  if (t < at(1) - tol) return 1;
  if (t > at(n) + tol) return n + 1;
  int lo = 1, hi = n, mid = n / 2;
  if (mid < 1) mid = 1;
  int p = 0;
  for (int step = 0; step < 1000; ++step) {
    if (std::abs(t - at(mid)) <= tol) {
      p = mid;
      break;
    }
    if (t > at(mid) + tol) lo = mid;
    else if (t < at(mid) - tol) hi = mid;
    if (hi - lo <= 1) {
      p = std::abs(at(lo) - t) <= tol ? lo : hi;
      break;
    }
    mid = lo + (hi - lo) / 2;
  }
  if (p == 0) return 0;
  if (std::abs(at(p) - t) <= tol) {
    found = 1;
    return p;
  }
  if (t > at(p) + tol) return p + 1;
  return p;
}

void correct_cme(Run& run, int site) {
  const CommonMode& cm = run.cme;
  const int ncme = run.glbp.ncme;
  if (ncme < 1) return;
  const double tol = run.opt.data_type == 11 ? 0.000001 : run.opt.data_type == 14 ? 0.00000001 : 0.0001;
  const std::span<const double> ep(cm.epochs.data(), static_cast<std::size_t>(ncme));
  const double first = klib::at1(ep, 1), last = klib::at1(ep, ncme);
  RawData& d = run.rawdata;
  std::array<std::vector<double>*, 3> value{&d.e, &d.n, &d.u};
  for (std::size_t j = 0; j < d.t.size(); ++j) {
    const double t = d.t[j];
    if (t < first || t > last) continue;
    int found = 0;
    const int k = mb_real(ncme, ep, t, tol, 1, found);
    if (found != 1) continue;
    for (int c = 0; c < 3; ++c) {
      double& v = (*value[static_cast<std::size_t>(c)])[j];
      v -= 1000.0 * klib::at1(cm.r1[c], site) * klib::at1(cm.s1[c], k);
      if (run.opt.cme_ncomp >= 2) v -= 1000.0 * klib::at1(cm.r2[c], site) * klib::at1(cm.s2[c], k);
    }
  }
}

}  // namespace tseries
