#pragma once
// Readers of the time-series data layouts. The layouts whose records hold local east,
// north and up components (data types 1, 2, 9, 12, 13 and 14), the
// acceptance of a record shared by the layouts, and the reader dispatch.
//
// Every reader reads the site's records from `unit` (rewound first), fills
// run.rawdata with the kept epochs and returns their count in n and in
// status: 0 series accepted, 1 too few epochs, 2 span shorter than the
// cutoff, 3 covariance trouble (types 9 and 12). `par` holds the site's
// sorted parameter entries (types and epochs), njump the number of its
// jump-like entries.
#include <array>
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
  // A full covariance (mm^2, packed EE, EN, NN, EU, NU, UU) used in place of
  // the one formed from the sigmas and correlations.
  bool full_cov = false;
  std::array<double, 6> cov{};
};

// Where a layout departs from the shared acceptance steps.
struct AcceptHooks {
  // Called after the weak observation test; may replace the record.
  std::function<void(ObsRecord&)> after_weak;
  // A very bad record is reported and still accepted.
  bool keep_very_bad = false;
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
  Outcome accept(ObsRecord r, bool use_corr, const std::function<void()>& very_bad,
                 const AcceptHooks& hooks);
  // True when t passes the time window, the omitted spans and the jump-day test.
  bool passes_time_tests(double t) const;
  // The time window and omitted spans alone; the jump-day test alone.
  bool in_window(double t) const;
  bool near_jump(double t) const;

  int count() const { return run_.rawdata.size(); }
  // The closing checks; returns the status.
  int close(int npar);
  // The end of a reader: the record count into n, the closing checks' status
  // into status.
  void finish(int npar, int& n, int& status) {
    n = count();
    status = close(npar);
  }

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

// Position layouts: Cartesian X, Y, Z (4 and 15, 6, 8, 10, 11) or longitude,
// latitude and height (5 and 16), turned into east, north, up (mm) about the
// site's reference position. A site whose apriori longitude and latitude are
// both 0 takes its reference from its first accepted record and gets it
// written back into the apriori table.
void rd_dtype4(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype5(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype6(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype8(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype10(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);
void rd_dtype11(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);

// One component per record, merged into epochs kept sorted (type 7; the
// tags go to run.tags).
void rd_dtype7(Run&, std::istream&, int, int, int, int&, int&, int, std::span<const ParEntry>, std::ostream&);

// Simple value files (41, 42, 43) and the correction-only daily series (51).
void rd_dtype41(Run&, std::istream&, int, int, int, int&, int&, std::ostream&);
void rd_dtype42(Run&, std::istream&, int, int, int, int&, int&, std::ostream&);
void rd_dtype43(Run&, std::istream&, int, int, int, int&, int&, std::ostream&);
void rd_dtype51(Run&, std::istream&, int, int, int, int&, int&, std::ostream&);

// Calls the reader of the run's data type.
void rd_data(Run& run, std::istream& unit, int ncomp, int site, int npar, int& n, int& status,
             int njump, std::span<const ParEntry> par, std::ostream& log);

}  // namespace tseries
