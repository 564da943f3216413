/*
 * Judges the covariance matrix of each file named in an input list by its eigenvalues and writes
 * their ratio, extremes and positions to a report. The run reads options, unused site names and
 * the list, then checks the files one by one, unpacking compressed ones first. Each check loads
 * the matrix, strikes out the rows of unused sites and computes eigenvalues, retrying with a
 * growing diagonal term while they are out of range. Matrices stay packed throughout, with element
 * (i, j), j <= i, at offset i(i-1)/2 + j - 1, so the reading, striking and solving steps must
 * agree on that layout.
 */
#include "velcov/holmvik/holmvik.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <limits>

#include "lib/exec.hpp"
#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/index.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

extern "C" {
// LAPACK routines called by the Fortran convention: every argument goes by pointer, and the length
// of the character argument follows by value at the end.
void dsptrd_(const char* uplo, const int* n, double* ap, double* d, double* e, double* tau, int* info,
             std::size_t uplo_len);
void dopgtr_(const char* uplo, const int* n, const double* ap, const double* tau, double* q, const int* ldq,
             double* work, int* info, std::size_t uplo_len);
void dpteqr_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             int* info, std::size_t compz_len);
void dsterf_(const int* n, double* d, double* e, int* info);
}

namespace holmvik {

namespace {

// Cuts or fills a name to exactly 8 characters, so that names from the data files and from the
// unuse file compare at equal width.
std::string pad8(std::string_view s) {
  std::string r(s.substr(0, 8));
  r.resize(8, ' ');
  return r;
}

// Follows LAPACK's info convention: 0 is silent and a negative value gives the position of a bad
// argument. With eigen set, values up to k mean a failed factorization and larger ones a failed
// convergence, so k = 6 and info = 8 report off-diagonal term 2.
void report_info(std::ostream& out, const char* routine, int info, int k, double value, bool eigen) {
  if (info == 0) return;
  out << routine << '\n';
  if (info < 0) {
    klib::write_free(out, {" the ", -info, "-th argument is illegal:", value});
  } else if (!eigen) {
    klib::write_free(out, {" something wrong ", info});
  } else if (info <= k) {
    klib::write_free(out, {" the ", info, "-th term is not positive defined"});
  } else {
    klib::write_free(out, {" the ", info - k, "-th off-diagonal term did not converge to zero"});
  }
}

}  // namespace

// Order of the matrix for m entries and p extra ones; p counts for types 33 and 35 alone. Type 35
// with m = 2 and p = 3 gives 15. The -1 tells callers that the type has no covariance here.
int cov_order(int type, int m, int p) {
  switch (type) {
    case 31:
    case 34:
    case 37:
      return 3 * m;
    case 33:
      return p + 3 * m;
    case 35:
      return p + 6 * m;
    default:
      return -1;
  }
}

int rows_per_site(int type) { return type == 35 ? 6 : 3; }

// Skips the observation lines, then reads the lower triangle row by row into cov. Returns the
// number of rows read, which is below the order when the file ends early, or 0 with cov untouched
// for a type without covariance.
int read_cov(klib::RecordReader& rr, int type, int m, std::vector<double>& cov, int p) {
  const int order = cov_order(type, m, p);
  if (order < 0) return 0;
  // Types 34 and 37 have only their m lines skipped; for the other types the p extra lines come
  // before the covariance too.
  const int extra = (type == 34 || type == 37) ? 0 : p;
  std::string line;
  for (int i = 0; i < m + extra; ++i) {
    if (!rr.getline(line)) klib::stop(" unexpected end of file before the covariance in: " + rr.name());
  }
  cov.assign(static_cast<std::size_t>(order) * static_cast<std::size_t>(order + 1) / 2, 0.0);
  // Offset of the current row in packed storage. Row i holds i elements, so row 4 starts at 1 + 2
  // + 3 = 6.
  std::size_t at = 0;
  for (int i = 1; i <= order; ++i) {
    const klib::ReadResult r =
        klib::read_qobs_cov_row(rr, type, i, std::span<double>(cov.data() + at, static_cast<std::size_t>(i)));
    if (r.eof()) {
      // The rows read so far stand; the rest of the matrix stays zero.
      std::fill(cov.begin() + static_cast<std::ptrdiff_t>(at), cov.end(), 0.0);
      return i - 1;
    }
    if (!r) {
      klib::stop(klib::format_free({" data format error in: ", i}) + "\n" +
                 klib::IoError{rr.name(), rr.line_number(), r.field, r.reason}.message());
    }
    klib::checked_values(std::span<const double>(cov.data() + at, static_cast<std::size_t>(i)), klib::Quantity::variance,
                         rr.name(), rr.line_number(), "an element of covariance row " + std::to_string(i));
    at += static_cast<std::size_t>(i);
  }
  return order;
}

// Finds the extremes and their positions, counted from 1. Mode 1 looks at the diagonal of a packed
// matrix, other modes at a plain vector; absolute = 1 compares magnitudes. Strict comparisons keep
// the first position among equal values, and n < 1 leaves everything at zero.
void get_mxmi(int n, std::span<const double> values, double& vmax, double& vmin, int mode, int& imax,
              int absolute, int& imin) {
  vmax = 0.0;
  vmin = 0.0;
  imax = 0;
  imin = 0;
  if (n < 1) return;
  auto value = [&](int i) {
    // Diagonal element i is the last of its packed row: i = 3 gives offset 3 * 4 / 2 - 1 = 5.
    const double v = mode == 1 ? values[static_cast<std::size_t>(i) * (static_cast<std::size_t>(i) + 1) / 2 - 1]
                               : klib::at1(values, i);
    return absolute == 1 ? std::fabs(v) : v;
  };
  vmax = vmin = value(1);
  imax = imin = 1;
  for (int i = 2; i <= n; ++i) {
    const double v = value(i);
    if (v > vmax) {
      vmax = v;
      imax = i;
    }
    if (v < vmin) {
      vmin = v;
      imin = i;
    }
  }
}

// Euclidean norm of n elements taken incx apart. Dividing by the largest magnitude first keeps the
// squares from overflowing: for 3 and 4 the scale is 4, the sum 0.5625 + 1 = 1.5625, and the
// result 4 * 1.25 = 5. Magnitudes below 1e-20 are dropped, except that a single element is
// returned as it is.
double dnorm(int n, std::span<const double> x, int incx) {
  if (n <= 0 || incx <= 0) return 0.0;
  if (n == 1) return std::fabs(x[0]);
  double scale = 0.0;
  for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(x[static_cast<std::size_t>(i * incx)]));
  if (scale <= 1e-20) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(x[static_cast<std::size_t>(i * incx)]);
    if (a >= 1e-20) sum += (a / scale) * (a / scale);
  }
  return scale * std::sqrt(sum);
}

// Removes the rows and columns with a nonzero mark, in place, and returns the new order. Writing
// can't overtake reading because `to` advances no faster than `from`. With k = 3 and row 2 marked,
// offsets 0, 3 and 5 move to 0, 1 and 2, and the result is 2.
int compact(std::vector<double>& a, int k, std::span<const int> marks) {
  std::size_t to = 0, from = 0;
  int kept = 0;
  for (int i = 1; i <= k; ++i) {
    const bool row_kept = klib::at1(marks, i) == 0;
    for (int j = 1; j <= i; ++j, ++from) {
      if (row_kept && klib::at1(marks, j) == 0) a[to++] = a[from];
    }
    if (row_kept) ++kept;
  }
  a.resize(to);
  return kept;
}

// Reduces the matrix to tridiagonal form and solves that for the eigenvalues. The content of `a`
// is destroyed, so callers pass a copy. The order of the result depends on the path taken: dpteqr
// gives descending values, the dsterf fallback ascending ones.
std::vector<double> eigenvalues(std::vector<double>& a, int k, std::ostream& out) {
  std::vector<double> d(static_cast<std::size_t>(k)), e(static_cast<std::size_t>(std::max(k, 1))),
      tau(static_cast<std::size_t>(std::max(k, 1)));
  std::vector<double> q(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
  std::vector<double> work(static_cast<std::size_t>(4 * std::max(k, 1)));
  const int ld = std::max(k, 1);
  int info = 0;
  // "U" fits because a lower triangle packed by rows has the same layout as an upper triangle
  // packed by columns.
  dsptrd_("U", &k, a.data(), d.data(), e.data(), tau.data(), &info, 1);
  report_info(out, "problem at dsptrd", info, k, 0.0, false);
  dopgtr_("U", &k, a.data(), tau.data(), q.data(), &ld, work.data(), &info, 1);
  report_info(out, "problem at dopgtr", info, k, 0.0, false);
  // dpteqr overwrites both the diagonal and the off-diagonal, so the fallback below needs these
  // copies.
  const std::vector<double> d0 = d, e0 = e;
  dpteqr_("V", &k, d.data(), e.data(), q.data(), &ld, work.data(), &info, 1);
  // An info of 1 to k means that the leading minor of that order is not positive definite; the
  // pivot printed is the one left at that position.
  if (info > 0 && info <= k) {
    klib::write_free(out, {" trouble in dpttrf of dpteqr:", info, k, d[static_cast<std::size_t>(info - 1)]});
  }
  report_info(out, "problem in dpteqr", info, k, 0.0, true);
  if (info != 0) {
    // The solver leaves its factor pivots behind: take the true eigenvalues
    // of the tridiagonal matrix instead.
    d = d0;
    e = e0;
    int info2 = 0;
    dsterf_(&k, d.data(), e.data(), &info2);
  }
  return d;
}

// Opens `name` but puts `shown_name` in messages and in the report; the two differ when a
// compressed file was unpacked to a temporary one. A type without covariance or a file without
// observations is noted on `out` and skipped, while malformed counts stop the run.
void check_file(const std::string& name, const std::string& shown_name, const Settings& s,
                std::ostream& report, std::ostream& out) {
  std::ifstream is;
  if (const std::string why = klib::open_input(is, name); !why.empty())
    klib::stop("can not open: " + shown_name + ": " + why);
  klib::RecordReader rr(is, shown_name);
  std::string line;
  if (!rr.getline(line)) klib::stop(" unexpected end of file in: " + shown_name);
  int ns = 0, nx = 0;
  if (!rr.read_free({klib::In(ns), klib::In(nx)})) klib::input_error(rr, rr.last_error().field, "site count");
  klib::checked_int(ns, 0, kMaxNames, rr, "the site count");
  klib::checked_int(nx, 0, kMaxNames, rr, "the count of extra names");
  std::vector<std::string> names;
  // The extra names must be read to reach the observation type line, but only the first ns names
  // are compared with the unused sites.
  for (int i = 0; i < ns + nx; ++i) {
    if (!rr.getline(line)) klib::stop(" unexpected end of file in: " + shown_name);
    klib::qobs_name_columns(line, rr.name(), rr.line_number());
    names.push_back(pad8(line));
  }
  int t = 0, m = 0, p = 0;
  if (!rr.read_free({klib::In(t), klib::In(m), klib::In(p)}))
    klib::input_error(rr, rr.last_error().field, "observation type line");
  klib::checked_int(m, 0, kMaxOrder, rr, "the entry count");
  klib::checked_int(p, 0, kMaxOrder, rr, "the extra entry count");
  const int order = cov_order(t, m, p);
  if (order < 0) {
    klib::write_free(out, {" no covariance of type", t, "read in file: ", shown_name});
    return;
  }
  if (m < 1) {
    out << " no observation in file: " << shown_name << '\n';
    return;
  }
  klib::check_capacity(order, kMaxOrder, "covariance", "rows of file " + shown_name);
  std::vector<double> cov;
  read_cov(rr, t, m, cov, p);

  // Parameters of unused sites: site i holds rows per*(i-1)+1 .. per*i.
  std::vector<int> marks(static_cast<std::size_t>(order), 0);
  int nmarked = 0;
  if (!s.unused.empty()) {
    const int per = rows_per_site(t);
    for (int i = 1; i <= ns; ++i) {
      const int u = klib::match_name(static_cast<int>(s.unused.size()), 8, s.unused, klib::at1(names, i));
      if (u == 0) continue;
      // With 6 rows per site, site 2 covers rows 7 to 12. The bound on `order` matters when the
      // file names more sites than its matrix has rows for.
      for (int c = per * (i - 1) + 1; c <= per * i && c <= order; ++c) {
        if (klib::at1(marks, c) == 0) ++nmarked;
        klib::at1(marks, c) = u;
      }
    }
  }
  int k = order;
  // From here on cov is the reduced matrix and k its order; the positions in the original file no
  // longer apply.
  if (nmarked > 0) k = compact(cov, order, marks);
  if (k < 1) {
    out << " no observation in file: " << shown_name << '\n';
    return;
  }

  // Attempt j adds j * j * 1e-6 to the diagonal: nothing at first, then 1e-6, 4e-6, 9e-6 and so on
  // up to 1.21e-4 at j = 11.
  for (int j = 0;; ++j) {
    const double x = static_cast<double>(j) * j * 1e-6;
    // A fresh copy for each attempt: the solver destroys its input, and the terms must not add up
    // from one attempt to the next.
    std::vector<double> a = cov;
    if (j > 0) {
      for (int i = 1; i <= k; ++i) a[static_cast<std::size_t>(i) * (i + 1) / 2 - 1] += x;
    }
    const std::vector<double> ev = eigenvalues(a, k, out);
    double vmax = 0.0, vmin = 0.0;
    int imax = 0, imin = 0;
    // imax and imin are positions in the eigenvalue list, not rows of the covariance.
    get_mxmi(k, ev, vmax, vmin, 0, imax, 0, imin);
    // A zero smallest eigenvalue (a covariance cut short leaves zero rows)
    // has no finite ratio: its field is filled with asterisks.
    const double ratio = vmax / vmin;
    if (std::isfinite(ratio)) {
      klib::write_rec(report, "(3x,3(1pd14.6),3i5,3x,a)", {ratio, vmax, vmin, imax, imin, k, shown_name});
    } else {
      klib::write_rec(report, "(3x,a14,2(1pd14.6),3i5,3x,a)",
                      {std::string(14, '*'), vmax, vmin, imax, imin, k, shown_name});
    }
    // The attempt with j = 11, the twelfth, is the last whatever its eigenvalues; its summary line
    // is already written.
    if (j > 10) return;
    // Accepts the matrix when its smallest eigenvalue is at least 1e-20 and its largest at most
    // 1e20. A zero or negative smallest value leads to another attempt with a larger term.
    if (vmin >= 1e-20 && vmax >= 1e-20 && vmax <= 1e20) {
      if (s.option == 2) {
        for (int i = 1; i <= k; ++i) klib::write_rec(report, "(' eigenvalue:',i4,1pd16.6)", {i, klib::at1(ev, i)});
      }
      return;
    }
    // Announces the term of the next attempt, hence j + 1.
    klib::write_rec(report, "(3x,a12,d12.4)",
                    {"adding term:", static_cast<double>(j + 1) * (j + 1) * 1e-6});
  }
}

void run_holmvik(std::span<char* const> argv) {
  std::string infile, outfile, opt, unuse;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, infile) == 0 || klib::iclarg(argv, 2, outfile) == 0) {
    std::cout << " Runstring: holmvik <infile> <outfile> <option> <unuse file>\n"
              << "  option: 1=output maximun and minimum eigenvalues\n"
              << "          2=output all eigenvalues\n";
    klib::usage_stop(argv);
  }
  Settings s;
  if (klib::iclarg(argv, 3, opt) > 0) {
    int o = 1;
    std::size_t got = 0;
    // Anything other than a lone 1 or 2 is ignored and leaves the default option of Settings in
    // force.
    if (klib::read_free(opt, {klib::In(o)}, &got) && got == 1 && (o == 1 || o == 2)) s.option = o;
  }
  std::ifstream lst;
  klib::require_input(lst, infile, "can not open:");
  // The report is written under a temporary name and put in place at the
  // end: no listed file is replaced, and a run that stops keeps the previous
  // report.
  klib::RunFileSet files;
  files.input("the input list", infile);
  if (klib::iclarg(argv, 4, unuse) > 0) {
    std::ifstream uf;
    klib::require_input(uf, unuse, "can not open:");
    files.input("the unuse file", unuse);
    klib::RecordReader ur(uf, unuse);
    int n = 0;
    if (!ur.read_free({klib::In(n)})) klib::input_error(ur, ur.last_error().field, "site count");
    klib::checked_int(n, 0, std::numeric_limits<int>::max(), ur, "the site count");
    klib::check_capacity(n, kMaxUnused, "unused sites", "names of " + unuse);
    std::string line;
    for (int i = 0; i < n; ++i) {
      if (!ur.getline(line)) klib::input_error(ur, "", "end of file among the site names");
      s.unused.push_back(pad8(line));
    }
    std::ostream* const screen[] = {&std::cout};
    klib::lines_after_count(ur, n, "site names", screen);
  }
  std::ofstream report;
  if (!files.open(report, "the output file", outfile).empty()) klib::stop("can not open: " + outfile);

  klib::RecordReader rr(lst, infile);
  const klib::InputListHead head =
      klib::read_input_list_head(rr, std::numeric_limits<int>::max(), "input list sites");
  // Names the file in the message below when the list ends early; it starts as the list itself in
  // case no sub-file line is found.
  std::string last = infile;
  for (int f = 0; f < head.nsub; ++f) {
    std::string line;
    // The list ends before its count: the stop names the list and its last line.
    if (!rr.getline(line))
      klib::stop("can not open: " + last + "\n" +
                 klib::input_error_text(rr.name(), rr.line_number(), "",
                                        "the list ends after " + std::to_string(f) + " of its " +
                                            std::to_string(head.nsub) + " sub-file lines"));
    // A blank line, a comment or a tab where a sub-file line is due stops
    // the run naming the line (and the tab's column).
    const std::string name = klib::subfile_words(rr, line).name;
    last = name;
    files.input("a file of the input list", name);
    std::string read_name = name;
    if (klib::is_compressed(name)) {
      klib::TempFile tmp("temp.subfil");
      if (klib::zcat_to(name, tmp.name()) != 0) klib::stop("can not open: " + name);
      std::cout << "   Begin to check <<< " << name << '\n';
      // Reads the unpacked copy but reports under the listed name. This has to happen inside the
      // block, while tmp still exists.
      check_file(tmp.name(), name, s, report, std::cout);
      continue;
    }
    std::cout << "   Begin to check <<< " << name << '\n';
    check_file(name, name, s, report, std::cout);
  }
  // A line after the sub-file lines is no file checked (a count line
  // written twice leaves every sub-file line after its count).
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, head.nsub, "sub-file lines", screen);
  files.commit();
}

}  // namespace holmvik
