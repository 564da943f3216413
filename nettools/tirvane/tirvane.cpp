#include "nettools/tirvane/tirvane.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lib/listwords.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace tirvane {

namespace {

// x^k for k >= 0 by repeated squaring; x^0 = 1.
double ipow(double x, int k) {
  double r = 1.0;
  while (k > 0) {
    if (k & 1) r *= x;
    x *= x;
    k >>= 1;
  }
  return r;
}

// An integer argument read in free format from its first 8 characters;
// `dflt` when missing or outside lo..hi.
int int_argument(std::span<char* const> argv, int i, int lo, int hi, int dflt, const char* what) {
  std::string arg;
  if (klib::iclarg(argv, i, arg) == 0) return dflt;
  int v = 0;
  if (!klib::read_free(arg.substr(0, 8), {klib::In(v)}).ok())
    klib::stop(std::string(" tirvane: ") + what + " is not an integer: '" + arg + "'");
  return v >= lo && v <= hi ? v : dflt;
}

// True when the words after the first of `line` read as a point: a time
// that begins as a number does, then the numbers of `nums` after it.
bool behind_a_word(std::string_view line, std::vector<double>& nums) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::size_t end = line.find(' ', first);
  if (end == std::string_view::npos) return false;
  const std::string_view rest = line.substr(end);
  if (klib::count_arg(rest) < static_cast<int>(nums.size()) || !klib::begins_number(klib::word(rest, 1).front()))
    return false;
  std::vector<double> got(nums.size());
  return klib::read_free(rest, {klib::In(std::span<double>(got))}).ok();
}

}  // namespace

int gj(std::span<double> a, std::span<double> work, int m) {
  // a(k) and X(k) counted from 1.
  auto A = [&](long k) -> double& { return klib::at1(a, k); };
  auto X = [&](long k) -> double& { return klib::at1(work, k); };
  for (int k = m; k >= 1; --k) {
    const double s = A(1);
    if (!(s > 1e-15)) return -1;
    long p = 1;
    for (long i = 2; i <= m; ++i) {
      const long q = p;
      p += i;
      const double t = A(q + 1);
      X(i) = i <= k ? -t / s : t / s;
      for (long j = q + 2; j <= p; ++j) A(j - i) = A(j) + t * X(j - q);
    }
    A(p) = 1.0 / s;
    const long base = static_cast<long>(m) * (m - 1) / 2;
    for (long i = 2; i <= m; ++i) A(base + i - 1) = X(i);
  }
  return 1;
}

void polyft(int n, std::span<const double> y, std::span<double> x, double xmid, std::span<double> w, int order,
            std::span<double> yfit, std::span<double> res, double& rms, int& key) {
  const int m = order + 1;
  if (m > max_coefficients) {
    std::cout << " The order" << order << " exceeds the limit of 30\n";
    klib::stop("");
  }
  if (key < 0 || key > 3) {
    std::cout << " Error, key is out of bounds. KEY=" << key << '\n';
    klib::stop("");
  }
  const std::size_t un = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < un; ++i) x[i] -= xmid;
  auto restore = [&]() {
    for (std::size_t i = 0; i < un; ++i) x[i] += xmid;
  };

  // Normal equations, packed: (r, c) at r(r-1)/2 + c from 1.
  std::vector<double> a(static_cast<std::size_t>(m * (m + 1) / 2), 0.0), b(static_cast<std::size_t>(m), 0.0);
  auto A = [&](int r, int c) -> double& { return klib::at1(a, static_cast<long>(r) * (r - 1) / 2 + c); };
  auto sum_power = [&](int power) {
    double s = 0.0;
    for (std::size_t i = 0; i < un; ++i) s += w[i] * ipow(x[i], power);
    return s;
  };
  for (int r = 1; r <= m; ++r) {
    for (int c = 1; c <= r; ++c) {
      if (r <= 2 || c >= r - 1) {
        A(r, c) = sum_power(r + c - 2);
      } else {
        A(r, c) = A(r - 1, c + 1);  // the same power, summed on the row above
      }
    }
    double s = 0.0;
    for (std::size_t i = 0; i < un; ++i) s += w[i] * y[i] * ipow(x[i], r - 1);
    klib::at1(b, r) = s;
  }
  std::vector<double> work(static_cast<std::size_t>(m));
  if (gj(a, work, m) != 1) {
    key = -key;
    restore();
    return;
  }
  std::vector<double> coef(static_cast<std::size_t>(m), 0.0);
  for (int r = 1; r <= m; ++r) {
    double s = 0.0;
    for (int j = 1; j <= m; ++j) s += (j <= r ? A(r, j) : A(j, r)) * klib::at1(b, j);
    klib::at1(coef, r) = s;
  }
  for (int r = 1; r <= m; ++r) klib::at1(w, r) = klib::at1(coef, r);
  if (key != 0) {
    double ss = 0.0;
    for (std::size_t i = 0; i < un; ++i) {
      double f = coef[0];
      if (std::abs(x[i]) >= 1e-10) {
        f = 0.0;
        for (int j = 1; j <= m; ++j) f += klib::at1(coef, j) * ipow(x[i], j - 1);
      }
      yfit[i] = f;
      const double r = y[i] - f;
      if (key >= 2) res[i] = r;
      ss += r * r;
    }
    rms = std::sqrt(ss / (n - 1));
  }
  restore();
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0) {
    std::cout << " Runstring: tirvane <infile> <outfile> <poly order> <field1> <field2>\n";
    klib::usage_stop(argv);
  }
  const int order = int_argument(argv, 3, 1, 15, 1, "<poly order>");
  const int field1 = int_argument(argv, 4, 1, 15, 1, "<field1>");
  const int field2 = int_argument(argv, 5, 2, 15, 2, "<field2>");
  if (field1 > field2)
    klib::stop(" tirvane: <field1> (" + std::to_string(field1) + ") is beyond the " + std::to_string(field2) +
               " numbers read after the time (<field2>)");

  std::ifstream in;
  klib::require_input(in, in_name, " tirvane: cannot open the input");
  klib::refuse_overwrite("tirvane", in_name, out_name);
  // Written under a temporary name: a run that stops leaves the previous
  // file as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (const std::string why = files.open(out, "the output", out_name); !why.empty())
    klib::stop(" tirvane: cannot open the output " + out_name + ": " + why);

  std::vector<double> t, v, sig, w;
  std::string line;
  long nread = 0;
  std::vector<double> nums(static_cast<std::size_t>(field2) + 1);
  klib::RecordReader rr(in, in_name);
  while (rr.getline(line)) {
    klib::check_capacity(nread + 1, max_lines, "of input lines", "lines");
    ++nread;
    if (klib::trim_right(line).empty()) continue;
    // Words are separated by blanks: a tab among them would join two, and
    // the line would hold a word too few.
    klib::words_without_tab(klib::trim_right(klib::words_before_comment(line)), "a series line", in_name, nread);
    // A line that begins as a number does (a point) and does not read is
    // named; a heading passes without a word.
    const bool point = klib::begins_number(klib::word(line, 1).front());
    // A point's words are numbers, written in printable ASCII: a byte outside
    // it (a non-breaking space pasted for a blank) would join two of them, or
    // make the line's first word no number and the point a heading passed
    // over. A heading (a first word of text) keeps such bytes.
    if (point || klib::unprintable_at(klib::word(line, 1)) == 0)
      klib::words_printable(klib::trim_right(klib::words_before_comment(line)), "a series line", in_name, nread);
    if (!point && behind_a_word(line, nums)) {
      // A point commented out ("#x 2001.9000 995.460 2.500"), or behind a
      // stray word: the fit goes on without it, and says so.
      klib::passed_over(rr, klib::visible(klib::trim_right(line)),
                        "a series point stands behind a first word that is no number");
      continue;
    }
    if (klib::count_arg(line) <= field2) {
      if (point)
        klib::passed_over(rr, klib::visible(klib::trim_right(line)),
                          "a series line holds fewer than a time and " + std::to_string(field2) + " numbers");
      continue;
    }
    const klib::ReadResult r = klib::read_free(line, {klib::In(std::span<double>(nums))});
    klib::refuse_not_finite(r, in_name, nread);
    if (!r.ok()) {
      if (point) klib::passed_over(rr, r.field, "a series line does not read: " + r.reason);
      continue;
    }
    klib::checked_value(nums[static_cast<std::size_t>(field2)], klib::Quantity::sigma, in_name, nread, "the sigma");
    t.push_back(nums[0]);
    v.push_back(nums[static_cast<std::size_t>(field1)]);
    const double s = nums[static_cast<std::size_t>(field2)];
    sig.push_back(s);
    w.push_back(s > 0.0 ? 1.0 / (s * s) : 1e6);
  }
  in.close();
  const int n = static_cast<int>(t.size());
  // An empty series is written as any series too short for a fit: a fit
  // record of zeros, here without rows.
  klib::warn_none_read(n, "tirvane", "point",
                       in_name + " (a line of a time and at least " + std::to_string(field2) + " numbers)",
                       "no fit; the fit record holds zeros");

  std::vector<klib::Item> fit;
  double rms = 0.0;
  std::vector<double> coef(static_cast<std::size_t>(order + 1), 0.0);
  if (order + 1 < n) {
    const double tmid = (t.front() + t.back()) / 2.0;
    std::vector<double> yfit(t.size()), res(t.size());
    int key = 2;
    polyft(n, v, t, tmid, w, order, yfit, res, rms, key);
    if (key < 0) {
      klib::stop(" tirvane: the normal equations of the fit cannot be inverted (order " + std::to_string(order) +
                 ", " + std::to_string(n) + " points); no fit is written");
    }
    for (std::size_t k = 0; k < coef.size(); ++k) coef[k] = w[k];
  }
  fit.emplace_back(rms);
  for (double c : coef) fit.emplace_back(c);
  klib::write_rec(out, "(' fit:',12(1X,F19.3))", fit);
  const int first = n > 0 ? static_cast<int>(t.front()) : 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    klib::write_rec(out, "(1X,F10.4,2(1X,F19.3),1X,I6)", {t[k], v[k], sig[k], first});
  }
  files.close(out);
  files.commit();
}

}  // namespace tirvane
