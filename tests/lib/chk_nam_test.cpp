// Duplicated site names.
#include "lib/chk_nam.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Two entry points report repeated site names to a stream the caller passes in: chk_nam writes one
// line per equal pair, and check_unique_names follows such lines with a closing warning block.
// Both return the pair count, and the text is compared whole, so spacing matters.
TEST(ChkNam, CountsEveryEqualPairAndNamesBoth) {
  const std::vector<std::string> names{"ALGO_GPS", "PENT_GPS", "ALGO_GPS", "DRAO_GPS", "ALGO_GPS"};
  std::ostringstream os;
  // Pairs are counted, not surplus names: three equal entries give 3*2/2 = 3, where four would
  // give 6.
  EXPECT_EQ(klib::chk_nam(names, os), 3);  // pairs (1,3), (1,5), (3,5)
  const std::string l13 = "  --- site name : ALGO_GPS (id =            1 )  is duplicated with site (           3 )\n";
  const std::string l15 = "  --- site name : ALGO_GPS (id =            1 )  is duplicated with site (           5 )\n";
  const std::string l35 = "  --- site name : ALGO_GPS (id =            3 )  is duplicated with site (           5 )\n";
  // Lines must come ordered by the first id, then the second.
  EXPECT_EQ(os.str(), l13 + l15 + l35);
  EXPECT_EQ(names[2], "ALGO_GPS");
}

TEST(ChkNam, WarningLinesOnlyWhenNamesRepeat) {
  std::ostringstream quiet;
  EXPECT_EQ(klib::check_unique_names(std::vector<std::string>{"A_______", "B_______"}, quiet), 0);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_EQ(klib::check_unique_names(std::vector<std::string>{}, quiet), 0);
  // The stream is shared with the call above, so neither unique names nor an empty list may write
  // anything.
  EXPECT_EQ(quiet.str(), "");

  std::ostringstream os;
  EXPECT_EQ(klib::check_unique_names(std::vector<std::string>{"A_______", "A_______"}, os), 1);
  EXPECT_EQ(os.str(),
            "  --- site name : A_______ (id =            1 )  is duplicated with site (           2 )\n"
            "          ============\n"
            "           1  site names are ununique\n"
            "  Please change these site names manually.\n"
            "          ============\n");
}

}  // namespace
