#pragma once
// Design rows, normal equations, solution, residuals, outlier rejection and
// the re-solution of one site's series.
//
// The unknowns are corrections to the apriori values of the site's sorted
// parameter entries (tseries/site_setup.hpp). A design row block of one epoch
// holds 3 x n values, parameter after parameter, the east, north and up
// coefficients of parameter p at 3 (p - 1) + c (c from 1). Normal matrices
// are packed symmetric (lib/matrix.hpp).
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "tseries/tables.hpp"

namespace tseries {

// Capacities of the fit of one site.
inline constexpr long long work_pool = 100000000;  // values of the solution work pool
inline constexpr int max_decays = 50;              // decay terms of one component
inline constexpr int max_modu = 300;               // modulation entries of one component

// Component (1 east, 2 north, 3 up) and type of a parameter code.
int par_type(int code);
int par_comp(int code);

// What the design rows need of the series besides the epoch itself.
struct FormContext {
  double t_first = 0.0;                 // first epoch of the series
  double span = 0.0;                    // series span (par_cst slot 7)
  double t0 = 0.0;                      // first epoch (par_cst slot 9)
  double delta = 0.0;                   // minimum epoch step (par_cst slot 10)
  std::array<double, 3> bias_ref{};     // bias reference epochs (par_cst slots 1-3)
  int m = 0;                            // epoch count
  std::ostream* log = nullptr;          // for the note on loose logarithmic decays
};
FormContext form_context(const Run& run);

// Forms the three design rows of epoch t into a (3n values, cleared first)
// and subtracts the apriori part of the model from l.
void form_at(int n, std::span<const ParEntry> par, const FormContext& ctx, double t,
             std::array<double, 3>& l, std::span<double> a);

// N += A'WA and b += A'Wl for one epoch, W the packed 3 x 3 weight matrix.
// Only the non-zero coefficients of A are visited; l is not changed.
void form_norm(int n, std::span<const double> a, const std::array<double, 6>& w,
               const std::array<double, 3>& l, std::span<double> nm, std::span<double> b);

// Classifies the jump-like windows against the series [tf, tl]: makes the
// windows outside it or covering it inactive and counts the others.
void chk_jmp_par(int n, double tf, double tl, std::span<ParEntry> par, std::array<int, 3>& njump);

// Modulated terms: per component the counts (slot 1, slot 2, slot 3) and the
// entries (type, coefficient, parameter index, segment).
struct ModuTable {
  std::array<std::array<int, 3>, 3> count{};
  std::array<std::vector<std::array<int, 4>>, 3> entry;
};
void chk_modu_par(int n, std::span<const ParEntry> par, ModuTable& table);

// Adds the continuity, periodicity, mean and part-boundary pseudo-observations
// of the periodic splines to the packed N. span is the series span.
void chk_spline_par(int n, std::span<const ParEntry> par, double span, std::span<double> nm,
                    const std::string& site_name);

// The solution work areas of one site (n parameters, m epochs).
struct SitePool {
  int n = 0, m = 0;
  std::vector<double> x, work, nm;   // solution (right-hand side before), work, N (covariance after)
  std::vector<double> rows;          // design rows of all epochs, 3n per epoch
  std::vector<double> red;           // reduced observations, 3 per epoch
  void carve(int n_par, int m_epochs);
  std::span<double> row(int j) {     // epoch j from 1
    return std::span<double>(rows).subspan(static_cast<std::size_t>(j - 1) * 3 * static_cast<std::size_t>(n),
                                           3 * static_cast<std::size_t>(n));
  }
  std::span<const double> row(int j) const {
    return std::span<const double>(rows).subspan(static_cast<std::size_t>(j - 1) * 3 * static_cast<std::size_t>(n),
                                                 3 * static_cast<std::size_t>(n));
  }
};

// Sorts the series by epoch (stable) and returns the smallest positive step
// between consecutive epochs (0 when there is none).
double sort_series(RawData& d);

// Regular epoch count of the epochs t: 1, plus per consecutive pair the
// nearest whole number of steps delta, at least 1.
int regular_count(std::span<const double> t, double delta);

// Forms the rows and normal equations of all epochs of run.rawdata.
void form_all(const Run& run, std::span<const ParEntry> par, SitePool& pool);

// Diagonal floor 1e-8, constraint weights cw = 1/sigma^2 of the program-wide
// entries of the site, spline constraints, Cholesky solution and inversion.
// Returns the effective parameter count.
double solve_site(Run& run, int site, std::span<const ParEntry> par, SitePool& pool,
                  std::vector<double>& cw);

// Adjusted value of an entry: x + value for codes up to 200, x otherwise.
double adjusted(const ParEntry& e, double x);

// Post-fit residuals, outlier rejection and compaction; returns the kept count.
int calc_resi(Run& run, std::span<const ParEntry> par, SitePool& pool, std::ostream& log);

// Re-forms and solves the normal equations of the kept epochs; returns the
// effective parameter count.
double iteratn(Run& run, int site, std::span<ParEntry> par, SitePool& pool, std::vector<double>& cw);

}  // namespace tseries
