#pragma once
// The state model of a job between epochs: the transition rows of the touched
// parameters (a position carries the change of its velocity, jumps, periodic
// terms and decays over the step) and the propagation of the touched block
// with its process noise.
//
// During both the touched parameters stand in front of the state and its
// covariance (set_touchcov mode 1): the state value of touched index i is
// x(i), its covariance the packed block of the first ntouch parameters.
#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/datum.hpp"
#include "lib/kalman.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// Index rows: counts per row, the column numbers (touched indices) and values
// of the entries, rows one after another.
using IndexRows = klib::IndexRows;

class StateLookups;

// The tables the state model reads; x is the state (touched block in front),
// which terms of parameters not estimated in the job move directly.
struct StateTables {
  SiteQuery q;             // sites, listed parameters, active parameters
  const Categ& categ;
  const CategS& categ_s;
  double semi;             // datum semi-major axis
  double e2;               // datum e^2
  std::span<double> x;
  const Faults* faults = nullptr;  // fault geometry (needed when faults are listed)
  klib::Datum datum{};             // the run's datum (fault geometry)
  StateLookups* lookups = nullptr; // the job's look-ups, or null (made per call)
};
StateTables state_tables(Run& run);

// Step indicator of an epoch e for the step from tp to t: +1 when e lies in
// (tp, t], -1 when it lies in (t, tp] (a step back over it), otherwise 0.
int step_crossing(double e, double tp, double t);

// One transition row per touched parameter (in touched order) into rows;
// returns the number of entries (glbp(9)). dt is the signed step from the
// previous epoch, t the new epoch (decimal year).
int set_st_tr(const StateTables& st, int ntouch, double dt, double t, IndexRows& rows);

// The terms of a position coordinate (active index a, type ty 1-6, of the
// site) over the step dt to epoch t, added to the current (last) row: its
// velocities, jumps, periodic terms, decays and fault slip, as far as they
// are listed.
void coord_terms(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows);

// Term routines: each adds to the current (last) row of rows the entries of
// its terms for coordinate active index a of type ty (1 to 6), or moves the
// coordinate's state by the change of terms not estimated in the job. site is
// the coordinate's site (0: none; x, y, z only).
void velo_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows);
void jump_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows);
void peri_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows);
void expo_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows);
void loga_2_sit(const StateTables& st, int a, int ty, double dt, double t, int site, IndexRows& rows);

// Scale of a coordinate's state per metre: 1 for x, y, z and u; a/((N + h)
// cos phi) for e (the arc a times the longitude), a/(M + h) for n (a times the latitude),
// N and M the prime-vertical and the meridian radius at the site's apriori
// latitude phi and h its height: a metre east or north moves the state by
// the arc of a metre on the ellipsoid, as the design rows take it.
double coord_scale(const Sites& sites, double semi, double e2, int ty, int site);
double coord_scale(const StateTables& st, int ty, int site);

// Factor of a term of component comp (1-6: x, y, z, e, n, u) on a coordinate
// of type ty (1-6): of its own kind 1 on its own component and 0 elsewhere;
// an e, n, u term on x, y, z through the site's rotation R(i, c), an x, y, z
// term on e, n, u through its transpose R(c, i) (metres; coord_scale turns
// them into the state's arcs). A term without a site gives nothing.
double term_factor(int ty, int comp, int site, const Sites& sites);

// The listed parameter of component k (1-3) of p's x, y, z triple (types
// base .. base+2): the same name up to the component letter and the same t1,
// searched in the listed parameters first .. last; 0 when none.
int triple_member(const Params& pr, int p, int base, int k, int first, int last);

// triple_member's answers for every parameter of a range at once: the first
// listed parameter, in list order, of each name up to the component letter,
// type and t1. Built when first asked for a range, so that a propagation
// step looks each member up once instead of scanning the category per
// perturbed parameter; a filter keeps one for its job (the names, types and
// epochs of the parameters do not change within it).
class TripleIndex {
 public:
  int find(const Params& pr, int p, int base, int k, int first, int last);

 private:
  struct Key {
    std::string stem;  // the name's first 15 characters, blank-padded
    int type;
    double t1;
    bool operator==(const Key& o) const { return type == o.type && t1 == o.t1 && stem == o.stem; }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const;
  };
  static Key key(const Params& pr, int p, int type);
  std::map<std::pair<int, int>, std::unordered_map<Key, int, Hash>> ranges_;
};

// The listed velocity parameters a coordinate parameter may take: those of
// its site and component near the velocity of its name in the site category
// (the search stays inside the category). They depend on the names alone.
struct VeloCandidates {
  static constexpr int search_before = 12, search_after = 2;
  bool hit = false;  // the velocity name is listed
  int n = 0;
  std::array<int, search_before + search_after + 1> p{};
};

// What the transition rows and the noise of a job's active parameters look
// up by name, kept per active index: the site a parameter's name names, its
// velocity candidates, the parameters of its site among the jumps, periodic
// terms and decays, and the members of its x, y, z triple. They depend on
// the names, types and epochs of the listed parameters, the categories and
// the site list, none of which change within a job, so that a filter keeps
// one for its job and each look-up is made once, when first needed, instead
// of once per sub-file. An entry made for another listed parameter (another
// active set) is made again.
class StateLookups {
 public:
  struct Entry {
    int param = 0;  // the listed parameter the look-ups were made for (0: none)
    bool has_site = false, has_velo = false, has_triple = false;
    int site = 0;                  // chk_qob_sit mode 4
    VeloCandidates velo;
    std::array<int, 3> triple{};   // listed x, y, z members (0: not listed)
    // Per category (jump, periodic, expo, loga): the listed parameters of
    // the same site, in list order.
    std::array<bool, 4> has_terms{};
    std::array<std::vector<int>, 4> terms;
  };
  // Room for active indices 1 .. nact (before entries are used on threads).
  void size_for(int nact);
  // The entry of active index a (after size_for), for listed parameter p.
  Entry& entry(int a, int p) {
    Entry& e = entries_[static_cast<std::size_t>(a)];
    if (e.param != p) {
      e = Entry();
      e.param = p;
    }
    return e;
  }
  TripleIndex triples;
  std::vector<int> pending;  // work list of set_st_tr

 private:
  std::vector<Entry> entries_;
};

// The tables of the process noise. lookups: the job's look-ups, or null
// (then they are made per call).
struct NoiseTables {
  SiteQuery q;
  const Categ& categ;
  const CategS& categ_s;
  StateLookups* lookups = nullptr;
};

// Propagation of the touched block (x(1..ntouch), packed cov of ntouch) by the
// rows phi: flag > 0: x <- Phi x, P <- Phi P Phi'; flag < 0: x only; flag 0:
// neither. Then the process noise of the perturbed touched parameters whose
// window holds t (mode 1: |dt| q, mode 2: q once, on the step from before
// the window's start, mode 3: q each step; network types 13-21 take a step
// of at least 0.05; x, y, z triples of a site take their noise rotated by the
// site's rotation). work: ntouch values; pwork: room for the propagated
// covariance, or empty (the propagation takes its own where its path needs
// it). noise, where given, takes the noise elements in place of cov, which
// is then left as it is (flag > 0 moves x alone): for a filter holding the
// covariance's propagation back.
void prop_sln1(const NoiseTables& nt, int ntouch, std::span<double> work, double dt, double t,
               const IndexRows& phi, std::span<double> pwork, int flag, std::span<double> x,
               std::span<double> cov, std::vector<klib::CovEntry>* noise = nullptr);

}  // namespace morvel
