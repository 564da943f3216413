#pragma once
// The smoother's forward side of a site the forward filter had not met yet.
//
// Until a sub-file first shows a site, the forward filter leaves its position
// at the apriori value of the reference epoch, untouched: its predictions
// there say nothing of the site at their epochs. The filter's apriori of the
// site is its position where a sub-file first shows it (the value the saved
// prediction of that sub-file holds, with the apriori covariance) and its
// velocity and terms. Seen from an earlier sub-file, the forward side of the
// site is that position carried back to the sub-file's epoch by the
// transitions the smoother's backward sweep applies to the site over the same
// steps (velocity, jumps, decays, seasonal terms, the listed jumps of modes
// 1 and 2), taken with the forward prediction's own velocity and term values:
// x = c + A x_f + k, P = T P_f T'.
//
// What the sweep adds to the site's covariance over those steps (the listed
// jumps' covariance, the process noise: Q) is one uncertainty, between the
// sub-file and the site's first one, that both sides would hold: the site
// is not observed there, so everything either side knows of it is known of
// its position plus that uncertainty. The combination therefore takes Q out
// of the backward side, combines, and puts it back into the smoothed
// covariance; that is the smoothed solution of the whole run.
//
// ForwardCarry gathers A, k and Q step by step while the sweep runs back and
// puts them into each saved forward prediction before the combination.
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "kord/tables.hpp"

namespace kord {

class ForwardCarry {
 public:
  // first_slot: per state parameter (from 1, index p - 1), the slot of the
  // first saved prediction in which the parameter is dated, -1 for none.
  explicit ForwardCarry(std::vector<int> first_slot) : first_slot_(std::move(first_slot)) {}

  // Takes the saved prediction of `slot` (x_f as read, before any change):
  // the sites first dated there start to be carried back from it.
  void start(const Run& run, int slot, std::span<const double> x_f);
  // Around the earthquakes of a step (the listed jumps of modes 1 and 2 move
  // the position and add their covariance).
  void before_events(const Run& run);
  void after_events(const Run& run);
  // After the step's transition, whose rows (count, col, values) the
  // transition took the state with.
  void after_transition(const Run& run, std::span<const int> count, std::span<const int> col,
                        std::span<const double> values);
  // Puts the carried sites into the saved prediction of `slot` (state and
  // packed covariance of order n), with Q (with_added) or without it.
  void apply(int slot, int n, std::span<double> x_f, std::span<double> p_f, bool with_added) const;
  // Takes Q of the sites carried at `slot` out of the packed covariance p,
  // giving back the values it had there.
  std::vector<double> take_added(int slot, std::span<double> p) const;
  // Sets those values again (kept: from take_added), or adds Q (kept null).
  void put_back(int slot, std::span<double> p, const std::vector<double>* kept) const;

 private:
  struct Site {
    int p = 0;     // the first of its three position parameters
    int slot = 0;  // the slot that first dates it
    std::array<double, 3> c{};                           // the position there
    std::array<std::vector<std::pair<int, double>>, 3> a;  // A: columns and coefficients per component
    std::array<double, 3> k{};                           // the values added
    std::array<double, 6> q{};                           // the covariance added (packed 3 x 3)
    std::array<double, 3> x0{};                          // the position before the events or the transition
    std::array<double, 6> c0{};                          // its covariance before the events
  };
  std::vector<int> first_slot_;
  std::vector<Site> sites_;
};

// The smoother's backward sweep starts from a prior of its own: the forward
// solution at the last sub-file with the apriori covariance. Its solution at
// a sub-file thus holds that prior besides the data from there to the last
// sub-file, and the forward prediction holds the run's apriori: combined as
// they stand, the apriori would count twice. SweepPrior carries the sweep's
// prior alone back with the sweep (the same transitions, process noise,
// earthquakes and network noise, no data), so that the combination takes its
// information out once: P_s^-1 = P_f^-1 + P_b^-1 - P_0^-1. Without process
// noise and listed jumps between a sub-file and the last, the transitions
// are exact and the smoothed solution is the batch solution of the run; with
// them, the information taken out is that of the prior as the sweep carries
// it, which never exceeds what the sweep holds (the data's part stays
// positive) and tends to the exact one as the apriori widens.
class SweepPrior {
 public:
  // The sweep's start: its state values and packed covariance (order n).
  void start(int n, std::span<const double> x, std::span<const double> p);
  // Around the network noise and earthquakes of a step: what they add to
  // the state values and to the sites' position blocks and the network
  // parameters' variances is added to the prior.
  void before_events(const Run& run);
  void after_events(const Run& run);
  // Around the step's transition: the prior moves as the state does (the
  // same rows and process noise; what the transition adds to the values
  // beyond its rows is added too).
  void before_transition(const Run& run);
  void after_transition(const Run& run, std::span<const double> values);
  std::span<double> x() { return x_; }
  std::span<double> cov() { return p_; }

 private:
  std::vector<double> x_, p_;           // values and packed covariance
  std::vector<double> x0_, c0_;         // before the events: values, blocks and variances
  std::vector<double> d_, pwork_, xwork_;
};

}  // namespace kord
