#pragma once
// Readers of the time-series data layouts whose records hold local east,
// north and up components (data types 1, 2, 9, 12, 13 and 14), the
// acceptance of a record shared by the layouts, and the reader dispatch.
//
// Every reader reads the site's records from `unit` (rewound first), fills
// run.rawdata with the kept epochs and returns their count in n and in
// status: 0 series accepted, 1 too few epochs, 2 span shorter than the
// cutoff, 3 covariance trouble (types 9 and 12). `par` holds the site's
// sorted parameter entries (types and epochs), njump the number of its
// jump-like entries.
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

// One parsed record: epoch (year), values and sigmas (mm), correlations.
struct ObsRecord {
  double t = 0.0;
  double e = 0.0, n = 0.0, u = 0.0;
  double se = 0.0, sn = 0.0, su = 0.0;
  double ren = 0.0, reu = 0.0, rnu = 0.0;
};

// What a reader passes per record.
class Acceptor {
 public:
  enum class Outcome { dropped, kept, cov_failed };
  Acceptor(Run& run, int site, int njump, std::span<const ParEntry> par, std::ostream& log);

  // Steps window, omitted spans, weak observation, jump day, correlations,
  // very bad observation (very_bad writes the layout's message), acceptance,
  // covariance inversion, corrections and storage.
  Outcome accept(ObsRecord r, bool use_corr, const std::function<void()>& very_bad);

  int count() const { return run_.rawdata.size(); }
  // The closing checks; returns the status.
  int close(int npar);

 private:
  Run& run_;
  int site_;
  int njump_;
  std::span<const ParEntry> par_;
  std::ostream& log_;
  std::vector<Span> spans_;
};

using Reader = void (*)(Run& run, std::istream& unit, int ncomp, int site, int npar, int& n,
                        int& status, int njump, std::span<const ParEntry> par, std::ostream& log);

void rd_dtype1(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype2(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype9(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype12(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype13(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype14(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);

// Calls the reader of the run's data type.
void rd_data(Run& run, std::istream& unit, int ncomp, int site, int npar, int& n, int& status,
             int njump, std::span<const ParEntry> par, std::ostream& log);

}  // namespace tseries
