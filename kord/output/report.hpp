#pragma once
// The report's parameter tables and statistics, the velocity copy before them,
// the frame-term rows after them, and the modified network and deformation
// records written in the same site loop.
#include <array>
#include <iosfwd>
#include <string_view>

#include "kord/tables.hpp"
#include "kord/tables/constraints.hpp"

namespace kord {

// The tables the writers read (and the few they write: the report labels, the
// velocity copy and local covariance in sltn, the statistics, vfield).
struct OutputTables {
  const Iomod& iomod;
  const klib::Datum& gtable;
  Clibrary& clibrary;
  const Glbp& glbp;
  Scode& scode;
  const Sited& sited;
  const Coord& coord;
  const Pjac& pjac;
  const Rt& r_t;
  const Live& live;
  const Snrm& snrm;
  Sltn& sltn;
  const Addp& addp;
  const Quake& quake;
  const Quake2& quake2;
  const Iom& iom;
  const Postsei& postsei;
  const Posts2& posts2;
  const Phsc1& phsc1;
  const Phsc2& phsc2;
  const Seasonal& seasonal;
  const Season2& season2;
  const Erp& erp;
  const InterC& inter_c;
  const Aprmx& aprmx;
  const Strad& strad;
  Srms& srms;
  const Resop& resop;
  const QRs& q_rs;
  const Subf& subf;
  Vfield& vfield;
  const SiteMaps& maps;  // the velocity each site's position was carried with at the end of the filter
};
OutputTables output_tables(Run& run);

// Where output() writes; a null stream is a file the run does not write.
struct OutputFiles {
  std::ostream* report = nullptr;  // "output"
  std::ostream* modif = nullptr;   // "modif"
  std::ostream* deform = nullptr;  // "deform"
};

// What the constraint steps after the filter leave for the report.
struct ConstraintResults {
  const FrameTerms* frame = nullptr;  // frame terms of the internal constraints
  double scatter = 0.0;               // generalized scatter of the internal constraints
  bool internal() const { return frame != nullptr && frame->applied; }
};

// Report labels: fills the label slots of scode for the given mode (1 to 8)
// with the site name (mode 4: blanks and one slot per set network flag).
// kind 2 moves slots 3 and on by one, as the label tables allow; every caller
// passes 3.
void setlbl(Scode& scode, const Addp& addp, int kind, std::string_view site, int mode);

// Local velocity covariance of the effective sites into the packed covariance
// of sltn (rows 3g-2 .. 3g for effective site g), m^2/yr^2.
void geovcv(OutputTables& t, int mode);

// Copies the velocity adjustments into sltn, prints the site velocity, event
// and network estimates on `log`, and calls geovcv.
void cpsoln(OutputTables& t, std::ostream& log);

// Statistics block of the report.
void wrt_pt2(OutputTables& t, std::ostream& os, int nsubf, double epoch, const ConstraintResults& cr);

// The statistics block and parameter tables (when files.report is set), the
// velocity field, the modified network file and the deformation file.
void output(OutputTables& t, const OutputFiles& files, double epoch, int nsubf,
            const ConstraintResults& cr, std::ostream& log);

// Frame-term rows of the internal constraints (mode 1: the first seven terms;
// any other mode all fourteen).
void out_cita(OutputTables& t, std::ostream& os, int mode, const std::array<double, n_net_flags>& est,
              const std::array<double, n_net_flags>& sig);

}  // namespace kord
