/*
 * Finds repeated site names by comparing each pair once; the number of equal pairs then decides
 * whether a closing warning follows the pair lines.
 */
#include "lib/chk_nam.hpp"

#include <ostream>

#include "lib/record.hpp"

namespace klib {

int chk_nam(std::span<const std::string> names, std::ostream& os) {
  int count = 0;
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // The comparison is exact, so names differing only in case or trailing blanks are distinct.
      if (names[i] != names[j]) continue;
      ++count;
      write_free(os, {" --- site name : ", names[i], " (id = ", i + 1, ")  is duplicated with site (",
                      j + 1, ")"});
    }
  }
  return count;
}

int check_unique_names(std::span<const std::string> names, std::ostream& os) {
  const int count = chk_nam(names, os);
  if (count > 0) {
    write_free(os, {"         ============"});
    // This counts pairs, not names: four equal names print 6 here.
    write_free(os, {count, " site names are ununique"});
    write_free(os, {" Please change these site names manually."});
    write_free(os, {"         ============"});
  }
  return count;
}

}  // namespace klib
