#pragma once
// Resolution of the solution: how much of each estimated parameter the
// apriori values and the constraints fix rather than the data. With P the
// final state covariance and Nc the constraint weight matrix (apriori weights
// plus link and assign weights), the constraint part is R = P Nc; the report
// shows 1 - R(i, i) per parameter and, for the parameter triples of sites and
// events, 1 - L(k, k) of the local form L = J B J' of their 3 x 3 block B of R,
// J the site's rotation from Cartesian to east, north, up.
//
// The scratch matrix file of a pass holds, when the resolution is formed,
// three packed matrices of the order of the live parameters: the state
// covariance after the apriori section, the constraint weights after the
// apriori section and the constraint weights after the command section.
#include <iosfwd>

#include "kord/tables.hpp"

namespace kord {

struct ResoTables {
  // read
  const Live& live;
  const Glbp& glbp;
  const Addp& addp;
  const Phsc1& phsc1;
  const Seasonal& seasonal;
  const Pjac& pjac;
  const Scode& scode;
  const Snrm& snrm;
  // written
  Strad& strad;  // R(i, i) per live parameter
  Aprmx& aprmx;  // resolution value per live parameter (res)
};

ResoTables reso_tables(Run& run);

// The site row (listed site or coseismic pseudo-site, rows 1 .. n_rows, six
// slots each) whose slots hold state index k: its effective number and the
// flat slot position 6(row - 1) + c. Both 0 when no row holds k.
void demapping(const Live& live, int n_rows, int k, int& site, int& pos);

// Reads the constraint weights after the command section (the third matrix
// of the scratch file) one column at a time, forms the diagonal of R and the
// blocks of the site and event triples, and stores strad and the resolution
// values of aprmx (see below). Returns the constraint-reduced dimension, the
// sum of R(i, i) limited to 0 .. 1. Local values stand in the slots of a
// triple in the order north, east, up for the positions of listed sites, and
// east, north, up for their velocities and for every event triple;
// phase-centre terms are local in the state and are taken as they are;
// seasonal terms get 1 - R(i, i); network terms 0. A short or missing scratch
// record stops the run.
double resolutn(ResoTables& t, std::iostream& scratch, std::ostream& out);

// The run driver's saves on the scratch file for the resolution step
// ("resolu" r and a): after the apriori section the state covariance and the
// constraint weights (save_reso_start); after the filter both read back, the
// weights restored (reload_reso_weights); after the command section the
// weights appended as the third matrix (append_reso_weights).
void save_reso_start(Run& run);
void reload_reso_weights(Run& run);
void append_reso_weights(Run& run);

}  // namespace kord
