#pragma once
// A site's coordinate or velocity triple picked by site, type and window: a
// site estimated in pieces (velocity windows, say) lists the pieces of one
// component next to each other, so the x, y and z of a piece are not
// consecutive state elements.
#include <array>

#include "morvel/sitecheck.hpp"

namespace morvel {

// One piece of a site's triple: the listed parameters of its three
// components (types base .. base + 2, same name up to the component letter,
// same start epoch) and their state indices; 0 where a member is not listed
// or not active in the job.
struct TriplePiece {
  std::array<int, 3> param{};
  std::array<int, 3> state{};
  bool active() const { return state[0] >= 1 && state[1] >= 1 && state[2] >= 1; }
};

// The piece of listed site parameter p (a coordinate or velocity of types
// 1-12), searched among the site parameters.
TriplePiece site_triple(const SiteQuery& q, int p);

// The site's earliest velocity piece whose three members are active (types
// 7-9 or 10-12, status above 0; the earliest start epoch wins, the first
// listed among equal ones); no members when none.
TriplePiece earliest_velocity(const SiteQuery& q, int site);

}  // namespace morvel
