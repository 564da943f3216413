// Fuzz target: morvel's side-list readers. The first byte of the input
// chooses the reader (abandoned sites, renames, jump file, influence list,
// perturbation list, internal constraint site list, constraint list, station
// identity list); the rest is the list, read against three listed sites and
// four listed parameters.
#include <array>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/apriori.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/input/staid.hpp"
#include "morvel/tables.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// The value arrays are sized by room, not by the three names: three values for each of 203 slots,
// 609 in all. jac has nine values for each listed name, 27 here, so a fourth name needs it longer
// too.
morvel::Sites listed_sites() {
  morvel::Sites s;
  for (const char* n : {"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"}) s.name.push_back(n);
  s.room = 203;
  for (auto* v : {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu, &s.epochs}) v->assign(3 * 203, 0.0);
  s.jac.assign(27, 0.0);
  return s;
}

// The vectors run in parallel: entry i of each describes parameter i, so they must all keep four
// entries. read_list repeats that count in its glbp entry, in the call of case 4 and in the loop
// of case 3.
morvel::Params listed_params() {
  morvel::Params p;
  p.name = {"ABCD_GPS_coor__x", "EFGH_GPS_coor__x", "ANTA_GPS_phas_e1", "ANTA_GPS_phas_n1"};
  p.type = {1, 1, 57, 58};
  p.status = {1, 1, 1, 1};
  p.group = {0, 0, 0, 0};
  for (auto* v : {&p.t1, &p.t2, &p.apr, &p.sig, &p.pert, &p.pert_t0, &p.pert_t1}) v->assign(4, 0.0);
  p.pert_mode.assign(4, 0);
  return p;
}

// The tables are built anew on each call, so nothing one list leaves in them reaches the next. The
// reader goes by remainder: a byte of 13 runs case 5, and only remainder 7 reaches the default.
void read_list(std::uint8_t which, const std::uint8_t* data, std::size_t size) {
  const morvel::Sites sites = listed_sites();
  const morvel::ListedSites listed{sites, 3};
  morvel::Params params = listed_params();
  std::istringstream is{std::string(fuzz::as_text(data, size))};
  morvel::Glbp glbp;
  glbp(morvel::gp::params) = 4;
  morvel::Categ categ;
  morvel::CategS categ_s;
  // Counted from 1, the third name of listed_params is the first phase parameter.
  categ_s(morvel::cat::phase) = 3;
  switch (which % 8) {
    case 0: {
      morvel::Abandoned ab;
      morvel::BadSig bad_sig;
      morvel::get_unuse_sit(&is, "a.lst", {}, listed, categ, ab, bad_sig);
      break;
    }
    case 1: {
      morvel::Renames r;
      morvel::get_renam_sit(fuzz::write_scratch(data, size), listed, categ, r);
      break;
    }
    // The same reader as in case 0, fed from its other source: there a stream and an empty path,
    // here a null stream and the path of a scratch file.
    case 2: {
      morvel::Abandoned ab;
      morvel::BadSig bad_sig;
      morvel::get_unuse_sit(nullptr, {}, fuzz::write_scratch(data, size), listed, categ, ab, bad_sig);
      break;
    }
    case 3: {
      morvel::Influence infl;
      morvel::get_par_infl(is, "i.lst", listed, params, categ_s, glbp, infl);
      // Looks up all 12 pairs of parameter and site, both numbered from 1, so the table is used as
      // well as filled. A stop raised while reading skips this.
      for (int p = 1; p <= 4; ++p)
        for (int s = 1; s <= 3; ++s) morvel::chk_phs_par(infl, glbp(morvel::gp::infl1), sites, s, p);
      break;
    }
    case 4:
      morvel::get_par_pert(is, "p.lst", params, 4, categ);
      break;
    case 5: {
      morvel::Addp addp;
      morvel::InterC ic;
      morvel::InterTables it;
      morvel::get_inter_cons(is, "ic.lst", listed, glbp, addp, ic, it);
      break;
    }
    case 6: {
      morvel::Constraints c;
      morvel::get_par_const(is, "c.lst", params, glbp, c);
      break;
    }
    default: {
      morvel::Usa usa;
      std::ostringstream w, r;
      const std::array<int, morvel::n_groups> groups{1, 1};
      // Both calls share usa and the stream, so the second starts from whatever the first left in
      // them; it is given no w.
      morvel::check_staid(usa, sites, 3, is, "id.lst", groups, 2005.0, 1, {std::cout, &w, &r});
      morvel::check_staid(usa, sites, 3, is, "id.lst", groups, 2005.0, 2, {std::cout, nullptr, &r});
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::by_first_byte(data, size, read_list);
}
