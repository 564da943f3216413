#pragma once
// The covariance propagation of a filter held back per group of parameters
// until a step needs the group's rows.
//
// Where each step's transition Phi and noise Q fall into small groups of
// parameters that move only among themselves (a site's position moved by its
// velocity, noise on the site's own block), the true covariance is
//   P = D Ps D' + N,  D = blockdiag(D_g),  N = blockdiag(N_g),
// with Ps the stored (packed) covariance and, per group, D_g the product of
// the steps' transitions and N_g their noise carried along
// (D_g <- Phi_g D_g, N_g <- Phi_g N_g Phi_g' + Q_g each step): O(group size)
// work per step in place of a pass over Ps. A group is brought current
// (Ps's rows and columns of its parameters taken through D_g, N_g added,
// D_g = I, N_g = 0) before a measurement update reads it; everything is
// brought current before Ps is read whole.
//
// A measurement update whose design columns are all current may run on Ps as
// it stands: with G = Ps A' its change D (Ps - G S G') D' + N is the true
// one, and the state's change is D times the stored gain's; correct_state
// puts that right after the update on the state, which is always kept
// current. Nothing need be brought current for it at all where the update
// takes its design to the stored covariance (stored_design): with the noise
// of the groups it reaches folded into Ps (N_g = 0 there, the rest of N
// outside its rows), the true P A' is D Ps (A D)', so the update with the
// rows A D on Ps is the true one, again with the state's change taken
// through D. Parameters are counted from 1.
#include <span>
#include <vector>

#include "lib/kalman.hpp"

namespace klib {

class DeferredCov {
 public:
  // Largest group held back; a step that would form a larger one is refused.
  static constexpr int max_group = 64;

  // Holds back the step P <- Phi P Phi' + Q (Phi as n index rows, Q the
  // elements added after it). False, changing nothing, where a group would
  // exceed max_group or the state's size changed while groups are held: the
  // caller then brings everything current and propagates as usual.
  bool defer(int n, std::span<const int> num, std::span<const int> idx, std::span<const double> val,
             std::span<const CovEntry> noise);

  // The covariance's step of a filter whose state has already moved: held
  // back where defer takes it, otherwise everything held is brought current
  // and the step taken now on p (packed n): P <- Phi P Phi' (pwork and xwork
  // as for prop_cov), then the noise added. Returns whether it was held back.
  bool step(int n, std::span<double> p, std::span<double> pwork, std::span<double> xwork, std::span<const int> num,
            std::span<const int> idx, std::span<const double> val, std::span<const CovEntry> noise);

  // Whether nothing is held back, and whether parameter i is.
  bool empty() const { return gbeg_.size() <= 1; }
  bool held(int i) const;

  // Brings current the groups of the listed parameters (numbers outside
  // 1..n are passed over), or all, in the stored covariance p (packed n).
  void bring_current(std::span<const int> params, std::span<double> p);
  void bring_all_current(std::span<double> p);

  // The design rows of a measurement update (nobs rows: num entries each,
  // columns idx, values val) for the stored covariance p (packed n), into
  // out: an entry on a held parameter i becomes D's row i times its value,
  // entries of a row on one column summed (in the order they first appear),
  // other entries kept. The groups the rows reach have their noise folded
  // into p first (D_g^-1 N_g D_g^-T added to their block), or are brought
  // current where D_g is near singular or one of their parameters is not
  // usable (usable: per parameter, usable where >= 1; empty: all are). The
  // update's residual is the one of the rows given, with the current state.
  void stored_design(int nobs, std::span<const int> num, std::span<const int> idx, std::span<const double> val,
                     std::span<double> p, std::span<const int> usable, IndexRows& out);

  // The parameters renumbered, the stored covariance having moved with them
  // (its values unchanged): parameter i becomes to[i - 1] of n new ones, the
  // numbers increasing with i (the order within each group kept).
  void renumber(std::span<const int> to, int n);

  // The true covariance element (i, j).
  double value(std::span<const double> p, int i, int j) const;

  // After a measurement update that changed the state from x_old to x on
  // the stored covariance: the held parameters' change taken through D.
  void correct_state(std::span<const double> x_old, std::span<double> x) const;
  // The change dx an update on the stored covariance made (run on a zero
  // state, so that dx carries no rounding of the state's own values) added
  // to the state x: D's row times dx for a held parameter, its own dx else.
  void apply_change(std::span<const double> dx, std::span<double> x) const;

 private:
  int groups() const { return static_cast<int>(gbeg_.size()) - 1; }
  void bring(const std::vector<char>& which, std::span<double> p);
  bool fold_noise(int g, std::span<double> p);
  void sparse_rows();

  int n_ = 0;
  std::vector<int> group_, slot_;  // per parameter: its group (-1: current) and place in it
  std::vector<int> mem_;           // the groups' parameters, ascending within a group
  std::vector<int> gbeg_{0};       // group g's parameters: mem_[gbeg_[g] .. gbeg_[g+1])
  std::vector<std::size_t> dbeg_{0};  // group g's D and N (k x k by rows) from d_, q_ + dbeg_[g]
  std::vector<double> d_, q_;
  // D's rows without their zeros, per parameter (empty where not held):
  // parameters rpar_ and values rval_ from rbeg_[i-1] to rbeg_[i].
  std::vector<std::size_t> rbeg_;
  std::vector<int> rpar_;
  std::vector<double> rval_;
  // Room for defer, kept between steps.
  std::vector<int> uf_, root_group_, new_group_, new_slot_, in_step_, new_mem_, new_gbeg_;
  std::vector<std::size_t> new_dbeg_;
  std::vector<double> new_d_, new_q_, tmp_;
  std::vector<int> ipiv_;  // fold_noise: the LU factors' pivots
  std::vector<int> at_;  // stored_design: a column's place in the row being formed (-1: none)
};

}  // namespace klib
