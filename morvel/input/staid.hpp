#pragma once
// The station identity list: the local stations every data group should
// hold, and the report of the stations a job's groups lack.
#include <array>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "morvel/tables.hpp"

namespace morvel {

// Where check_staid writes: standard output, and the warning and report files
// when they are open (null when not).
struct StaidOutputs {
  std::ostream& out;
  std::ostream* warning;
  std::ostream* report;
};

// mode 1: reads the list (is, from its start; one identifier per line in
// columns 2-5), keeps the identifiers that begin a listed site name and the
// others apart, reports the count and the unknown ones, and clears the seen
// flags of every group. mode 2: for every group whose flag in `groups` is
// above 0, reports the known identifiers the group's files lacked (the seen
// flags set by the pre-cleaning pass) and, with a warning file, the missing
// fraction of each group at the job epoch.
void check_staid(Usa& usa, const Sites& sites, int n_sites, std::istream& is, const std::string& file_name,
                 std::span<const int, n_groups> groups, double epoch, int mode, const StaidOutputs& o);

}  // namespace morvel
