#pragma once
// The estimate parameter list: the parameters of the run, declared by type,
// checked, staged and put into their order (categories by ascending type,
// within a category by name, network terms by epoch).
#include <array>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/tables.hpp"

namespace morvel {

// One staged entry of the parameter list, with the geometry of a fault or
// aquifer entry (10 values and, for a fault, its integer).
struct StagedParam {
  int type = 0;
  std::string name;  // 16 characters
  int group = 0;
  double t1 = 0.0, t2 = 0.0, apr = 0.0, sig = 0.0;
  std::array<double, fault_values> geometry{};
  int fault_int = 0;
  long line = 0;  // the list's line that declared it (an "all_site" line for each of its sites)
};

// What the parameter list is read against: the listed sites and satellites.
struct ParamContext {
  const Sites& sites;
  int n_sites;
  const Satellites& sats;
  int n_sats;
};

// The code of a type (characters 10-16 of a parameter name); empty for the
// types without one.
std::string_view param_code(int type);

// True when the name's code matches the type (types 27 to 100 always);
// otherwise prints "Warning: the parameter name ... does not match the type".
bool check_param_name(int type, std::string_view name);

// One entry per listed site (types 1-12) or satellite (101-115) for an
// "all_site" or "all_sate" record.
void asn_glb_sitpar(const StagedParam& rec, const ParamContext& ctx, std::vector<StagedParam>& staged);
void asn_glb_satpar(const StagedParam& rec, const ParamContext& ctx, std::vector<StagedParam>& staged);

// Reads the parameter list into staged entries (list order). A line is
// checked as it is read: a window (types 1-32, 57-59, 71-82) whose end t2
// precedes its start t1, a period (types 33-44, days) or a decay's time
// constant (types 45-56, years) that is not positive stop the run, naming the
// file, the line and the parameter.
std::vector<StagedParam> read_param_list(std::istream& is, const std::string& file_name, const ParamContext& ctx,
                                         Glbp& glbp, Erp& erp);

// Puts the staged entries into their order, counts the categories (categ,
// categ_s, erp) and copies them into the parameter tables (sized by
// asn_par_index phase 2, status 1), the fault integers and geometry and the
// aquifer values.
void reord_par_idx(std::vector<StagedParam>& staged, Glbp& glbp, Categ& categ, CategS& categ_s, Erp& erp,
                   Banks& banks);

// Sorts `count` staged entries from `first` (1-based): mode 0 or 1 by name,
// 2 and 3 by name with an exchange sort (fault and aquifer entries, which
// carry their geometry), 4 by t1.
void do_reorder(std::vector<StagedParam>& staged, int count, int first, int mode);

// get_param_list: read_param_list, then (unless nothing was staged: " Your
// parameter number is zero. Stop.") reord_par_idx, then check_periodic_pairs.
void get_param_list(std::istream& is, const std::string& file_name, const ParamContext& ctx, Glbp& glbp,
                    Categ& categ, CategS& categ_s, Erp& erp, Banks& banks);

// Every periodic amplitude (types 33-38) of the ordered list has its phase
// (39-44) as mch_peri_par pairs them, and every phase is the partner of an
// amplitude; otherwise the run stops, naming the file, the line of the
// unpaired entry (the earliest line where several are) and its name.
// `staged` holds the entries in the order of the tables.
void check_periodic_pairs(const std::vector<StagedParam>& staged, const std::string& file_name, const Params& params,
                          const Categ& categ, const CategS& categ_s);

// Clears the perturbations of the listed parameters and their count.
void ini_par_pert(Categ& categ, Params& params);

// Listed parameters first..last whose names begin with the name (without its
// trailing blanks; fewer than 2 characters find none), in ascending order.
std::vector<int> locate_parm(const Params& params, int first, int last, std::string_view name);

}  // namespace morvel
