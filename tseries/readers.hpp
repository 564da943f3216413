#pragma once
// Readers of the time-series data layouts.
//
// Every layout is read by one frame, `read_series`: it takes the site's
// records from the data unit (rewound first), passes each line the layout's
// filter keeps to the layout's parse function, offers the parsed record to
// the shared acceptance steps (`Acceptor`), handles a covariance that cannot
// be inverted as the layout says, and ends with the closing checks. The
// readers fill run.rawdata with the kept epochs and return their count and a
// status: 0 series accepted, 1 too few epochs, 2 span shorter than the
// cutoff, 3 covariance trouble (types 8, 9, 10 and 12).
#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "tseries/tables.hpp"

namespace tseries {

class Lines;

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

// The site a reader works on: the data unit, the site number, its parameter
// count, the number of its jump-like entries and its sorted parameter
// entries (types and epochs), and the log.
struct SiteInput {
  Run& run;
  std::istream& unit;
  int site = 0;
  int npar = 0;
  int njump = 0;
  std::span<const ParEntry> par;
  std::ostream& log;
};

// What a reader returns: the number of kept epochs and the status.
struct SeriesCount {
  int n = 0;
  int status = 0;
};

// The shared acceptance steps of a record, and the closing checks.
class Acceptor {
 public:
  // Steps 1-8: window, omitted spans, weak observation, the layout's
  // conversion, jump day, correlations, very bad observation.
  enum class Check { dropped, very_bad, passed };
  // Steps 9-12: acceptance, covariance inversion, corrections, storage.
  enum class Stored { kept, cov_failed };

  Acceptor(Run& run, int site, int njump, std::span<const ParEntry> par, std::ostream& log);

  // `after_weak`, when given, may convert the record once it has passed the
  // weak observation test (it gets the count kept so far).
  Check check(ObsRecord& r, bool use_corr,
              const std::function<void(ObsRecord&, int)>& after_weak = {}) const;
  Stored store(ObsRecord r);

  // The time window and omitted spans; the jump-day test; both.
  bool in_window(double t) const;
  bool near_jump(double t) const;
  bool passes_time_tests(double t) const { return in_window(t) && !near_jump(t); }

  int count() const { return run_.rawdata.size(); }
  // The closing checks: the record count and the status.
  SeriesCount finish(int npar);

 private:
  Run& run_;
  int site_;
  int njump_;
  std::span<const ParEntry> par_;
  std::ostream& log_;
  std::vector<Span> spans_;
};

// How a layout's records are read and accepted.
struct Layout {
  // Lines are cut to this width.
  std::size_t width = 120;
  // Lines the layout skips before parsing; none when not set (the parse
  // function then sees every line).
  bool (*skip)(const Lines&, const std::string&) = nullptr;
  // Whether the record's correlations are subject to "enu_corr".
  bool use_corr = false;
  // Writes the log line of a very bad record (the record as converted, the
  // line counter, the count kept so far).
  std::function<void(std::ostream&, const ObsRecord&, long, int)> very_bad;
  // A very bad record is reported and still accepted.
  bool keep_very_bad = false;
  // The layout's conversion after the weak observation test.
  std::function<void(ObsRecord&, int)> after_weak;
  // A covariance that cannot be inverted stops the run when these are not
  // set; otherwise the two lines are written and the site is skipped.
  const char* skip_head = nullptr;
  const char* skip_tail = nullptr;
};

// A layout's parse function: the record of a line to offer to the acceptance
// steps, or nothing (a line skipped, a record dropped, or one the layout
// stores itself).
using Parse = std::function<std::optional<ObsRecord>(const Lines&, const std::string&, const Acceptor&)>;

// Reads the site's series with the layout and its parse function.
SeriesCount read_series(const SiteInput& in, const Layout& layout, const Parse& parse);

// Layouts whose records hold local east, north and up (1, 2, 9, 12, 13, 14).
SeriesCount rd_dtype1(const SiteInput& in);
SeriesCount rd_dtype2(const SiteInput& in);
SeriesCount rd_dtype9(const SiteInput& in);
SeriesCount rd_dtype12(const SiteInput& in);
SeriesCount rd_dtype13(const SiteInput& in);
SeriesCount rd_dtype14(const SiteInput& in);

// Position layouts: Cartesian X, Y, Z (4 and 15, 6, 8, 10, 11) or longitude,
// latitude and height (5 and 16), turned into east, north, up (mm) about the
// site's reference position. A site whose apriori longitude and latitude are
// both 0 takes its reference from its first accepted record and gets it
// written back into the apriori table.
SeriesCount rd_dtype4(const SiteInput& in);
SeriesCount rd_dtype5(const SiteInput& in);
SeriesCount rd_dtype6(const SiteInput& in);
SeriesCount rd_dtype8(const SiteInput& in);
SeriesCount rd_dtype10(const SiteInput& in);
SeriesCount rd_dtype11(const SiteInput& in);

// One component per record, merged into epochs kept sorted (type 7; the
// tags go to run.tags); the simple value files (41, 42, 43) and the
// correction-only daily series (51), which read neither the omitted spans
// nor the parameters.
SeriesCount rd_dtype7(const SiteInput& in);
SeriesCount rd_dtype41(const SiteInput& in);
SeriesCount rd_dtype42(const SiteInput& in);
SeriesCount rd_dtype43(const SiteInput& in);
SeriesCount rd_dtype51(const SiteInput& in);

// Calls the reader of the run's data type.
SeriesCount rd_data(const SiteInput& in);

}  // namespace tseries
