#include "velcov/cobrind/cobrind.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

#include "lib/cholesky.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/left_out.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace cobrind {

namespace {

std::size_t packed(int i, int j) { return klib::packed_index_sym(i, j); }  // from 1, either order

}  // namespace

void Group::clear() {
  sites.clear();
  counts.clear();
  nm.clear();
  b.clear();
}

bool rd_pps_dat(klib::RecordReader& rr, FileTable& f, Group& g, std::ostream& out) {
  int n = 0;
  if (!klib::read_stacov_block_head(rr, n, g.date, kMaxFileParams, out)) return false;
  std::string line;
  f.value.clear();
  f.sigma.clear();
  f.index.clear();
  for (int j = 0; j < n; ++j) {
    if (!rr.getline(line))
      klib::stop("parameter number mismatch\n" +
                 klib::input_error_text(rr.name(), rr.line_number(), "", klib::count_not_met_text(j, n, "parameter lines")));
    klib::StacovParamCols p;
    // A line passed over would leave the file a parameter short.
    if (!klib::read_stacov_param_cols(line, p, rr.name(), rr.line_number()))
      klib::stop("parameter number mismatch\n" +
                 klib::input_error_text(rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                                        "parameter line " + std::to_string(j + 1) + " of " + std::to_string(n) +
                                            " does not read"));
    klib::check_stacov_param_cols(p, rr.name(), rr.line_number());
    int s = klib::match_name(static_cast<int>(g.sites.size()), 4, g.sites, p.code);
    if (s == 0) {
      klib::check_capacity(static_cast<long long>(g.sites.size()) + 1, kMaxSites, "sites", "sites of a group");
      klib::check_capacity(3 * (static_cast<long long>(g.sites.size()) + 1), kMaxMerged, "merged parameters",
                           "parameters of a group");
      g.sites.push_back(p.code + "_GPS");
      s = static_cast<int>(g.sites.size());
      const int q = 3 * s;
      g.counts.resize(static_cast<std::size_t>(q), 0);
      g.b.resize(static_cast<std::size_t>(q), 0.0);
      g.nm.resize(static_cast<std::size_t>(q) * static_cast<std::size_t>(q + 1) / 2, 0.0);
    }
    const int idx = 3 * s - 3 + p.component();
    f.value.push_back(p.value);
    f.sigma.push_back(p.sigma);
    f.index.push_back(idx);
    ++klib::at1(g.counts, idx);
  }
  if (static_cast<int>(f.value.size()) != n) klib::stop("parameter number mismatch");
  f.w = klib::read_stacov_cov(rr, f.sigma);
  int ierr = 0;
  klib::cholsk(f.w, {}, 1, n, ierr);
  if (ierr != 0) klib::stop("");
  return true;
}

void latwa_indx2(int nn, int m, std::span<const double> w, std::span<double> nm, std::span<double> work,
                 std::span<const double> x, std::span<double> b, std::span<const int> index, int mode) {
  if (mode != 1 && mode != 2) return;
  (void)nn;
  const double sign = mode == 2 ? 1.0 : -1.0;
  for (int i = 1; i <= m; ++i) {
    double s = 0.0;
    for (int j = 1; j <= m; ++j) s += w[packed(i, j)] * klib::at1(x, j);
    klib::at1(work, i) = s;
  }
  for (int i = 1; i <= m; ++i) {
    const int a = klib::at1(index, i);
    for (int j = 1; j <= i; ++j) nm[packed(a, klib::at1(index, j))] += sign * w[packed(i, j)];
    klib::at1(b, a) += sign * klib::at1(work, i);
  }
}

void out_stacov(std::ostream& os, const Group& g) {
  const int n = g.order();
  klib::write_stacov_head(os, n, g.date);
  static constexpr const char* kinds[3] = {"STA X", "STA Y", "STA Z"};
  std::vector<double> sig(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    klib::at1(sig, i) = std::sqrt(g.nm[packed(i, i)]);
    const int c = klib::at1(g.counts, i);
    const double shown = c != 1 ? klib::at1(sig, i) * std::sqrt(static_cast<double>(c)) : klib::at1(sig, i);
    const std::string& name = klib::at1(g.sites, (i - 1) / 3 + 1);
    klib::write_stacov_param(os, i, name.substr(0, 4), kinds[(i - 1) % 3], klib::at1(g.b, i), shown);
  }
  for (int i = 2; i <= n; ++i)
    for (int k = 1; k < i; ++k)
      klib::write_stacov_corr(os, i, k, g.nm[packed(i, k)] / (klib::at1(sig, i) * klib::at1(sig, k)));
}

void output(std::ostream& os, const Group& g) {
  const int ns = static_cast<int>(g.sites.size());
  const int n = g.order();
  klib::write_qobs_epoch_ymdh(os, {g.date.year, g.date.month, g.date.day, 12, 0}, 0.0);
  klib::write_qobs_site_count(os, ns, 0, 0);
  for (const std::string& s : g.sites) klib::write_rec(os, "(a8)", {s});
  klib::write_qobs_obs_type(os, 33, ns, 0, 0, klib::QobsTypeLabel::padded30);
  for (int s = 1; s <= ns; ++s) {
    klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)",
                    {klib::at1(g.b, 3 * s - 2), klib::at1(g.b, 3 * s - 1), klib::at1(g.b, 3 * s),
                     klib::at1(g.sites, s)});
  }
  std::vector<double> f(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const int c = klib::at1(g.counts, i);
    klib::at1(f, i) = c >= 2 ? std::sqrt(static_cast<double>(c)) : 1.0;
  }
  std::vector<double> row;
  for (int i = 1; i <= n; ++i) {
    row.assign(static_cast<std::size_t>(i), 0.0);
    for (int j = 1; j <= i; ++j) {
      double v = g.nm[packed(i, j)];
      const double ff = klib::at1(f, i) * klib::at1(f, j);
      if (ff > 1.0001) v *= ff;
      klib::at1(row, j) = v;
    }
    klib::write_qobs_cov_row(os, 33, i, row);
  }
}

namespace {

struct Run {
  int mode = 1;
  std::string list_name;
  Group group;
  FileTable file;
  // Every input and output of the run: each group's output is written under
  // a temporary name and all are put in place when the list is done.
  // Declared before the stream, which a run that stops thus closes before
  // the set removes its temporary files.
  klib::RunFileSet files;
  std::ofstream out;
  std::string out_name;
  bool open = false;

  void finish() {
    const int n = group.order();
    int ierr = 0;
    klib::cholsk(group.nm, group.b, 3, n, ierr);
    if (ierr != 0) klib::stop("");
    if (mode == 1) {
      out_stacov(out, group);
    } else {
      output(out, group);
    }
    files.close(out);
    open = false;
  }
};

}  // namespace

void run_cobrind(std::span<char* const> argv) {
  Run run;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, run.list_name) == 0) {
    std::cout << " Runstring: cobrind <infile> <mode> \n"
              << " where: mode = 1, output stacov format\n"
              << "        mode = 2, output kord format\n";
    klib::usage_stop(argv);
  }
  std::string mode_text;
  if (klib::iclarg(argv, 2, mode_text) > 0) {
    std::size_t got = 0;
    if (!klib::read_free(mode_text, {klib::In(run.mode)}, &got) || got != 1)
      klib::stop(" mode is not an integer: " + mode_text);
  }
  std::ifstream lst;
  klib::require_input(lst, run.list_name, " open file error");
  run.files.input("the input list", run.list_name);
  klib::RecordReader rr(lst, run.list_name);
  int count = 0;
  if (!rr.read_free({klib::In(count)})) klib::input_error(rr, rr.last_error().field, "line count");
  if (count < 0) klib::input_error(rr, std::to_string(count), "the line count is negative");
  if (count == 0) klib::normal_stop();
  std::string line;
  klib::LeftOut left;
  for (int i = 1; i <= count; ++i) {
    if (!rr.getline(line)) klib::count_not_met(rr, i - 1, count, "lines");
    // The file name, the group flag and the output name, read as words (the
    // whole line); a word beginning with "#" or "!" after the first begins a
    // comment, which is not read: no word of it is taken for the output name.
    klib::form_words(rr, line, {1, 2, 3}, "a list line");
    const std::string_view words = klib::words_before_comment(line);
    std::string name, flag_text, out_word;
    const int len = klib::lift_arg(line, name, 1);
    if (len <= 4) {
      std::cout << klib::format_free({" subfile name error, goto next one", i, len}) << ' ' << name << '\n';
      // A blank line, or a comment word where the file name stands, is
      // named too.
      klib::passed_over(rr, klib::visible(klib::trim_right(line)),
                        "the file name (word 1) of a list line has 4 characters or fewer");
      left.note(name);
      continue;
    }
    // A comment that begins before word 3 leaves the line short of the
    // words it reads: the flag (0) or the output name (the file name and
    // ".out") it lacks is taken by default, which a warning line names (a
    // comment word typed before the flag would merge the file into the
    // group before it, or write the group under another name).
    if (const int held = klib::count_arg(words); held < 3 && klib::count_arg(line) > held)
      std::cout << klib::input_warning_text(rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                                            "a comment begins at word " + std::to_string(held + 1) +
                                                " of a list line, where the " +
                                                (held == 1 ? "group flag" : "output name") +
                                                " stands: the words after it are not read, and the line takes "
                                                "the defaults of the words it lacks")
                << '\n';
    std::ifstream sf;
    if (const std::string why = klib::open_input(sf, name); !why.empty())
      klib::stop(klib::open_failure_text(" open file error", name, why) + "\n" +
                 klib::input_error_text(rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                                        "the file of a list line cannot be opened"));
    run.files.input("the file of line " + std::to_string(rr.line_number()) + " of " + run.list_name, name);
    int flag = 0;
    if (klib::lift_arg(words, flag_text, 2) > 0) {
      std::size_t got = 0;
      if (!klib::read_free(flag_text, {klib::In(flag)}, &got) || got != 1)
        klib::input_error(rr, flag_text, "group flag");
    }
    std::cout << " Merge stacov file: " << name << ' ' << i << '\n';
    // The first accepted line always opens a group, whatever its flag.
    if (flag == 1 || !run.open) {
      if (run.open) run.finish();
      run.out_name = klib::lift_arg(words, out_word, 3) > 0 ? out_word : name + ".out";
      const std::string what =
          "the output of the group of line " + std::to_string(rr.line_number()) + " of " + run.list_name;
      if (!run.files.open(run.out, what, run.out_name).empty()) klib::stop(" open file error: " + run.out_name);
      run.open = true;
      run.group.clear();
    }
    klib::RecordReader fr(sf, name);
    if (rd_pps_dat(fr, run.file, run.group, std::cout)) {
      const int m = static_cast<int>(run.file.value.size());
      std::vector<double> work(static_cast<std::size_t>(m));
      latwa_indx2(run.group.order(), m, run.file.w, run.group.nm, work, run.file.value, run.group.b,
                  run.file.index, 2);
    } else {
      if (fr.line_number() == 0) std::cout << " empty file, left out: " << name << '\n';
      left.note(name);
    }
  }
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, count, "lines", screen);
  if (run.open && !run.group.sites.empty()) run.finish();
  // The groups written go into place; an input left out still makes the run
  // end non-zero.
  run.files.commit();
  klib::stop_if_left_out(left, "cobrind");
}

}  // namespace cobrind
