/*
 * Compares two SINEX texts in one pass over their lines, holding back the covariance elements.
 * While a covariance block is open, its matrix lines are only parsed and stored; the line that
 * closes the block sends them to check_block, because the scale of an element needs diagonal
 * elements that may stand on later lines. Other lines are judged at once.
 */
#include "tests/support/sinex_compare.hpp"

#include <cmath>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// The row, the column and the elements of a matrix line; false when it does
// not read so.
bool matrix_line(const std::string& l, int& row, int& col, std::vector<double>& v) {
  std::istringstream is(l);
  v.clear();
  if (!(is >> row >> col)) return false;
  for (double x; is >> x;) v.push_back(x);
  // The loop also ends on a word that is no number; the end of the line is then not reached, and
  // the line is refused.
  return is.eof() && !v.empty();
}

std::string at_line(std::size_t n, const std::string& e, const std::string& a, const std::string& why) {
  std::ostringstream msg;
  msg << "first difference at line " << n + 1 << " (" << why << ")\n  expected: \"" << e << "\"\n  actual:   \"" << a
      << "\"";
  return msg.str();
}

struct Element {
  double expected, actual;
  std::size_t line;
};

// The elements of one covariance block against the scale of the matrix.
std::string check_block(const std::map<std::pair<int, int>, Element>& block, double rel,
                        const std::vector<std::string>& e, const std::vector<std::string>& a) {
  for (const auto& [rc, el] : block) {
    const auto di = block.find({rc.first, rc.first}), dj = block.find({rc.second, rc.second});
    // A missing diagonal element counts as 0, so the scale is 0 and the element must match
    // exactly. With Cii = 4e-6 and Cjj = 9e-6 the scale is 6e-6, and rel 1e-6 allows 6e-12.
    const double cii = di == block.end() ? 0.0 : std::fabs(di->second.expected);
    const double cjj = dj == block.end() ? 0.0 : std::fabs(dj->second.expected);
    const double scale = std::sqrt(cii * cjj);
    if (std::fabs(el.actual - el.expected) > rel * scale) {
      std::ostringstream why;
      why << "element (" << rc.first << ", " << rc.second << ") differs by " << el.actual - el.expected
          << ", more than " << rel << " of sqrt(Cii Cjj) = " << scale;
      return at_line(el.line, e[el.line], a[el.line], why.str());
    }
  }
  return {};
}

}  // namespace

std::string sinex_difference(const std::string& expected, const std::string& actual, double rel,
                             const NumberTolerance& lines) {
  const std::vector<std::string> e = lines_of(expected), a = lines_of(actual);
  const bool exact = lines.rel == 0.0 && lines.abs == 0.0;
  bool in_cov = false;
  std::map<std::pair<int, int>, Element> block;
  for (std::size_t n = 0; n < e.size() || n < a.size(); ++n) {
    if (n >= e.size() || n >= a.size()) {
      return at_line(n, n < e.size() ? e[n] : "<end of text>", n < a.size() ? a[n] : "<end of text>",
                     "one text ends first");
    }
    const std::string& le = e[n];
    const std::string& la = a[n];
    if (in_cov && !le.empty() && le[0] == ' ') {
      int re = 0, ce = 0, ra = 0, ca = 0;
      std::vector<double> ve, va;
      if (!matrix_line(le, re, ce, ve) || !matrix_line(la, ra, ca, va) || re != ra || ce != ca ||
          ve.size() != va.size() || le.substr(0, 12) != la.substr(0, 12))
        return at_line(n, le, la, "matrix labels or element counts differ");
      // A line gives its first column only: 3 1 followed by three values fills (3, 1), (3, 2) and
      // (3, 3).
      for (std::size_t k = 0; k < ve.size(); ++k)
        block[{re, ce + static_cast<int>(k)}] = {ve[k], va[k], n};
      continue;
    }
    // The closing line is itself still compared as text further down.
    if (in_cov && !le.empty() && le[0] == '-') {
      const std::string fault = check_block(block, rel, e, a);
      if (!fault.empty()) return fault;
      block.clear();
      in_cov = false;
    }
    const bool same = exact ? le == la : first_difference(le, la, lines).empty();
    if (!same) return at_line(n, le, la, "text");
    if (le.rfind("+SOLUTION/MATRIX_", 0) == 0 && le.find("COVA") != std::string::npos) in_cov = true;
  }
  // Without a closing line the stored elements have not been checked, so even equal texts are not
  // reported as agreeing.
  if (in_cov) return "a covariance block is not closed";
  return {};
}

}  // namespace testsupport
