#include "nettools/wendry/wendry.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <span>
#include <string_view>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/mapcov.hpp"
#include "lib/mapfile.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace wendry {

namespace {

void usage(std::span<char* const> argv) {
  std::cout << " Runstring: wendry <infile> <outfile> <option> <ref site>\n"
               "  option: 1=TARMO map file  \n"
               "          2=TARMO/KORD apriori file\n"
               "          3=GLOBK vel file  4=TOLVERAN file\n"
               "          5=KORD map file   6=KORD full map file\n";
  klib::usage_stop(argv);
}

// A row begins with a blank; one a tab begins is a row whose columns the tab
// moves, read so that the tab stops the run.
bool is_data_row(const std::string& line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The line padded with blanks to at least `width` columns.
std::string widened(const std::string& line, std::size_t width) {
  return line.size() >= width ? line : klib::pad(line, width);
}

// Puts `text` into columns from `column` (from 1) on.
void put(std::string& line, std::size_t column, const std::string& text) {
  line = widened(line, column - 1 + text.size());
  line.replace(column - 1, text.size(), text);
}

// Element (i, j) of a packed symmetric matrix, both from 0.
double packed_at(const std::vector<double>& a, long i, long j) {
  if (j > i) std::swap(i, j);
  return a[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
}

double ratio(double cov, double s1, double s2) { return s1 > 0.0 && s2 > 0.0 ? cov / (s1 * s2) : 0.0; }

// Reads a line of input, checking the capacity of a pass.
bool next_line(klib::RecordReader& rr, std::string& line) {
  if (!rr.getline(line)) return false;
  klib::check_capacity(rr.line_number(), max_lines, "of input lines", "lines in a pass");
  return true;
}

void header(std::ostream& out, const std::string& in_name) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, hs = 0;
  klib::getdat(y, mo, d);
  klib::gettim(h, mi, s, hs);
  klib::write_rec(out, "(A18,A,A8,I4,2(A1,I2),3X,I2,2(A1,I2))",
                  {klib::pad("* WENDRY from: ", 18), in_name, "  time: ", y, "/", mo, "/", d, h, ":", mi, ":", s});
}

}  // namespace

namespace {

// The row layouts of kinds 3, 4 and 7. The columns each keeps blank beside
// its velocities (kind 3: 36, 75 and 85; kind 4: 36 and 75; kind 7: 36, 61
// and 80) are looked at: a value one column off its field stops the run
// rather than lose its sign or a digit. Not looked at: the column before the
// first velocity, which may hold the end of the text before it (its columns
// are read as text), and for kind 4 the column after the up velocity, where
// a GLOBK vel row read as kind 4 has the last digit of its wider up field
// (read as text).
const klib::Layout& row_layout(int kind) {
  static const klib::Layout kind3("(A19,2F8.2,40X,F9.2)", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout kind4("(A19,2F8.2,40X,F8.2,A1)", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout kind7("(A17,2F9.2,26X,2F9.2,27X,A8)", klib::SkippedColumns::blank_beside_numbers);
  return kind == 3 ? kind3 : kind == 4 ? kind4 : kind7;
}

// A velocity row of a mapping file (kinds 5 and 6) that does not read stops
// the run naming the file and the line: passed over, it would shift every
// later row against the covariance block (kind 6) and leave its site out.
void stop_unless_read(const klib::ReadResult& r, const klib::RecordReader& rr) {
  klib::stop_if_cut(r, rr.name(), rr.line_number());
  if (!r.ok())
    klib::input_error(rr.name(), rr.line_number(), r.field, "a mapping velocity row does not read: " + r.reason);
}

// The columns (from 1) of the numbers a row of kind 2, 3, 4 or 7 reads, in
// the order of the row (none for the other kinds).
struct Columns {
  std::size_t first, last;
};
std::span<const Columns> number_columns(int kind) {
  static const Columns kind2[] = {{69, 76}, {77, 84}, {85, 92}};
  static const Columns kind3[] = {{20, 27}, {28, 35}, {76, 84}};
  static const Columns kind4[] = {{20, 27}, {28, 35}, {76, 83}};
  static const Columns kind7[] = {{18, 26}, {27, 35}, {62, 70}, {71, 79}};
  if (kind == 2) return kind2;
  if (kind == 3) return kind3;
  if (kind == 4) return kind4;
  if (kind == 7) return kind7;
  return {};
}

// A line of kind 2, 3, 4 or 7 that does not read looks like a data row
// when the first of its number fields that is not blank begins as a number
// does (a digit, a sign or a point) or is filled with asterisks (a value
// too wide for the field). A heading holds text there, or nothing.
bool looks_like_row(int kind, std::string_view line) {
  for (const Columns c : number_columns(kind)) {
    if (line.size() < c.first) return false;
    const std::string_view f = line.substr(c.first - 1, c.last - c.first + 1);
    const std::size_t at = f.find_first_not_of(' ');
    if (at == std::string_view::npos) continue;
    return klib::begins_number(f[at]) ||
           (f.size() == c.last - c.first + 1 && f.find_first_not_of('*') == std::string_view::npos);
  }
  return false;
}

// `uncut`: a cut value stops the run (kinds 2, 5 and 6), and so does a row
// of kind 5 or 6 that does not read; false for the lines after the
// covariance heading of a full mapping file, which were passed over as rows
// that do not read and still are. `named`: a row of kind 1-4 or 7 that does
// not read and looks like a data row is named in a warning line.
bool decode_row(int kind, const std::string& line, Row& row, const klib::RecordReader& rr, bool uncut,
                bool named) {
  row = Row{};
  std::string lead, tail;  // text beside the fields, not used
  const std::string l = widened(klib::pad(line, line.size()), 128);
  klib::ReadResult r;
  switch (kind) {
    case 1: {
      double v[7] = {};
      std::size_t got = 0;
      r = klib::read_free(line, {klib::In(std::span<double>(v))}, &got);
      klib::refuse_not_finite(r, rr.name(), rr.line_number());
      if (!r.ok() || got < 7) {
        if (named)
          klib::unread_word_line(rr, {"a velocity row", klib::count_arg(line), 12, klib::word(line, 1), 14}, r, got,
                                 7);
        return false;
      }
      // A row of more words holds a number split by a blank; one of fewer
      // than 12 (a comment word among them) lacks its name, word 12.
      klib::form_words(rr, line, {12, 14}, "a mapping velocity row", 12);
      row.v = {v[2], v[3], 0.0, 0.0};
      row.se = v[4];
      row.sn = v[5];
      row.ren = v[6];
      std::string w;
      klib::lift_arg(line, w, 12);
      row.name = klib::pad(w, 8);
      return true;
    }
    case 2:
      r = klib::read_rec(l, "(1X,A8,59X,3F8.4)", {klib::In(row.name), klib::In(row.v[0]), klib::In(row.v[1]), klib::In(row.v[2])});
      if (uncut) klib::stop_if_cut(r, rr.name(), rr.line_number());
      break;
    case 3:
    case 4: {
      const klib::In items[] = {klib::In(lead), klib::In(row.v[0]), klib::In(row.v[1]), klib::In(row.v[2]),
                                klib::In(tail)};
      r = klib::read_rec_uncut(l, row_layout(kind), std::span<const klib::In>(items, kind == 3 ? 4 : 5), rr.name(),
                               rr.line_number());
      break;
    }
    case 5: {
      klib::MapRow m;
      r = klib::read_map_row(line, m);
      if (uncut) stop_unless_read(r, rr);
      if (!r.ok()) return false;
      row.v = {m.ve, m.vn, m.vu, 0.0};
      row.se = m.se;
      row.sn = m.sn;
      row.ren = m.ren;
      row.su = m.su;
      row.reu = m.reu;
      row.rnu = m.rnu;
      row.name = klib::pad(m.site, 8);
      return true;
    }
    case 6:
      r = klib::read_rec(l, "(19X,2F9.3,26X,F9.3,27X,A8)",
                         {klib::In(row.v[0]), klib::In(row.v[1]), klib::In(row.v[2]), klib::In(row.name)});
      if (uncut) stop_unless_read(r, rr);
      // A row holds 12 words, or 14 with hesket's span: one of fewer (a
      // value or the name left out, a comment word among them) reads its
      // columns from the words moved into them, and stops.
      if (uncut) klib::form_words(rr, line, {12, 14}, "a mapping velocity row", 12);
      break;
    default: {
      const klib::In items[] = {klib::In(lead),     klib::In(row.v[0]), klib::In(row.v[1]), klib::In(row.v[2]),
                                klib::In(row.v[3]), klib::In(row.name)};
      r = klib::read_rec_uncut(l, row_layout(7), items, rr.name(), rr.line_number());
      break;
    }
  }
  row.name = klib::pad(row.name, 8);
  if (!r.ok() && named && looks_like_row(kind, line))
    klib::passed_over(rr, r.field, "a velocity row does not read: " + r.reason);
  return r.ok();
}

}  // namespace

bool read_row(int kind, const std::string& line, Row& row, const klib::RecordReader& rr, bool uncut, bool named) {
  if (!decode_row(kind, line, row, rr, uncut, named)) return false;
  const std::string of = " of " + std::string(klib::trim_right(row.name));
  klib::checked_values(row.v, klib::Quantity::velocity, rr.name(), rr.line_number(), "a velocity" + of);
  for (const double v : {row.se, row.sn, row.su})
    klib::checked_value(v, klib::Quantity::sigma, rr, "a sigma" + of);
  for (const double v : {row.ren, row.reu, row.rnu})
    klib::checked_value(v, klib::Quantity::correlation, rr, "a correlation" + of);
  return true;
}

std::string rewrite_row(int kind, const std::string& line, const Row& row) {
  std::string out = line;
  switch (kind) {
    case 1:
      put(out, 24, klib::format("(4F9.3,F9.4)", {row.v[0], row.v[1], row.se, row.sn, row.ren}));
      break;
    case 2:
      put(out, 69, klib::format("(3F8.4)", {row.v[0], row.v[1], row.v[2]}));
      break;
    case 3:
      put(out, 20, klib::format("(2F8.2)", {row.v[0], row.v[1]}));
      put(out, 76, klib::format("(F9.2)", {row.v[2]}));
      break;
    case 4:
      put(out, 20, klib::format("(2F8.2)", {row.v[0], row.v[1]}));
      put(out, 76, klib::format("(F8.2)", {row.v[2]}));
      break;
    case 5:
    case 6:
      put(out, 20, klib::format(klib::map_velocity_fields, {row.v[0], row.v[1], row.se, row.sn, row.ren, row.v[2],
                                                            row.su, row.reu, row.rnu}));
      break;
    default:
      put(out, 18, klib::format("(2F9.2)", {row.v[0], row.v[1]}));
      put(out, 62, klib::format("(2F9.2)", {row.v[2], row.v[3]}));
      break;
  }
  // Up to the last word: a tab after it stands for blanks and is not
  // carried into the row written.
  std::string_view kept = klib::trim_right(out);
  while (!kept.empty() && (kept.back() == '\t' || kept.back() == ' ')) kept.remove_suffix(1);
  return std::string(kept);
}

void combine_sigmas(Row& row, const Row& ref) {
  const double se = std::sqrt(row.se * row.se + ref.se * ref.se);
  const double sn = std::sqrt(row.sn * row.sn + ref.sn * ref.sn);
  row.ren = ratio(row.se * row.sn * row.ren + ref.se * ref.sn * ref.ren, se, sn);
  row.se = se;
  row.sn = sn;
}

void difference_sigmas(const std::vector<double>& c, long s, long r, Row& row) {
  const auto var = [&](int a) {
    const long as = 3 * s + a, ar = 3 * r + a;
    return packed_at(c, as, as) - 2.0 * packed_at(c, ar, as) + packed_at(c, ar, ar);
  };
  const auto cov = [&](int a, int b) {
    const long as = 3 * s + a, ar = 3 * r + a, bs = 3 * s + b, br = 3 * r + b;
    return packed_at(c, as, bs) - packed_at(c, ar, bs) - packed_at(c, as, br) + packed_at(c, ar, br);
  };
  const auto sigma = [](double v) { return v > 0.0 ? 1000.0 * std::sqrt(v) : 0.0; };
  row.se = sigma(var(0));
  row.sn = sigma(var(1));
  row.su = sigma(var(2));
  row.ren = ratio(1e6 * cov(0, 1), row.se, row.sn);
  row.reu = ratio(1e6 * cov(0, 2), row.se, row.su);
  row.rnu = ratio(1e6 * cov(1, 2), row.sn, row.su);
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name, arg, ref_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0)
    usage(argv);
  int kind = 1;
  if (klib::iclarg(argv, 3, arg) > 0) {
    int v = 0;
    if (klib::read_free(arg, {klib::In(v)}).ok() && v >= 1 && v <= 7) kind = v;
  }
  const bool by_name = klib::iclarg(argv, 4, ref_name) > 0;
  ref_name = klib::pad(ref_name, 8);

  std::ifstream in;
  if (const std::string why = klib::open_input(in, in_name); !why.empty()) {
    std::cout << " Can not open the file :" << in_name << ": " << why << '\n';
    klib::stop("in WENDRY. ");
  }
  klib::refuse_overwrite("wendry", in_name, out_name);
  // Written under a temporary name: a run that stops leaves the previous
  // file as it was.
  klib::RunFileSet files;
  files.input("the input file", in_name);
  std::ofstream out;
  if (const std::string why = files.open(out, "the output file", out_name); !why.empty()) {
    std::cout << " Can not open the file :" << out_name << ": " << why << '\n';
    klib::stop("in WENDRY. ");
  }
  std::cout << " Begin to compare the site velocities ...\n";
  klib::RecordReader rr(in, in_name);

  // First pass: the reference row (and, for kind 6, the comment lines).
  std::string line;
  bool first = true, head = false;
  long count = 0, iref = 0;
  Row ref;
  bool in_cov = false;
  while (next_line(rr, line)) {
    in_cov = in_cov || klib::is_map_full_line(line);
    if (first) {
      first = false;
      head = !is_data_row(line);
      if (head && kind == 6) header(out, in_name);
    }
    if (kind == 6 && klib::is_map_full_line(line)) break;
    if (!is_data_row(line)) {
      if (kind == 6) out << line << '\n';
      continue;
    }
    Row row;
    if (!read_row(kind, line, row, rr, !in_cov, !in_cov)) continue;
    ++count;
    if (kind == 6) klib::check_capacity(count, max_full_rows, "of mapping rows with a full covariance", "rows");
    // A row whose name differs from the reference site's in the case of
    // letters alone is another site: it is named.
    if (by_name && row.name != ref_name && klib::case_folded(row.name) == klib::case_folded(ref_name))
      std::cout << klib::case_twin_text(in_name, rr.line_number(), row.name, ref_name, "given as the reference site")
                << '\n';
    if (iref == 0 && (!by_name || row.name == ref_name)) {
      iref = count;
      ref = row;
    }
  }
  if (iref == 0) {
    std::cout << " Can not find your reference site: " << ref_name << '\n';
    klib::stop("");
  }
  std::vector<double> cov;
  if (kind == 6) {
    klib::write_free(std::cout, {" iref = ", iref, count});
    klib::read_map_covariance(rr, 3 * count, cov);
  }

  // Second pass: every row relative to the reference.
  rr.rewind();
  if (head && kind != 6) header(out, in_name);
  long k = 0;
  in_cov = false;
  while (next_line(rr, line)) {
    in_cov = in_cov || klib::is_map_full_line(line);
    if (kind == 6 && klib::is_map_full_line(line)) break;
    if (!is_data_row(line)) {
      if (kind != 6) out << line << '\n';
      continue;
    }
    Row row;
    if (!read_row(kind, line, row, rr, !in_cov)) continue;
    ++k;
    for (int c = 0; c < 4; ++c) row.v[static_cast<std::size_t>(c)] -= ref.v[static_cast<std::size_t>(c)];
    if (kind == 1 || kind == 5) {
      if (k == iref) {
        row.se = row.sn = 0.001;
        row.ren = 0.0;
        if (kind == 5) {
          row.su = 0.001;
          row.reu = row.rnu = 0.0;
        }
      } else {
        combine_sigmas(row, ref);
      }
    } else if (kind == 6) {
      if (k == iref) {
        row.se = row.sn = row.su = 0.0;
        row.ren = row.reu = row.rnu = 1.0;
      } else {
        difference_sigmas(cov, k - 1, iref - 1, row);
      }
    }
    // The rewritten columns are formatted, not written through write_rec:
    // their values are checked here.
    std::size_t item = 0;
    for (const double x : {row.v[0], row.v[1], row.v[2], row.v[3], row.se, row.sn, row.ren, row.su, row.reu, row.rnu}) {
      ++item;
      if (!std::isfinite(x)) klib::non_finite_result(x, item, klib::trim_right(line), "", klib::output_name(out));
    }
    out << rewrite_row(kind, line, row) << '\n';
  }
  files.close(out);
  files.commit();
}

}  // namespace wendry
