// Sorting, insertion positions, name search and the machine name.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/sort.hpp"

namespace {

TEST(Sort, Real1) {
  struct Case {
    const char* name;
    std::vector<double> x;
    // Mode 1 sorts ascending and mode 2 descending; with 3 the values and the index must come back
    // as they went in.
    int mode;
    std::vector<double> sorted;
    // Original 1-based position of each sorted value: {1, 3, 2} in descending order gives {2, 3,
    // 1}, because 3 stood second, 2 third and 1 first.
    std::vector<int> index;
  };
  const Case cases[] = {
      {"descending", {1, 3, 2}, 2, {3, 2, 1}, {2, 3, 1}},
      {"ascending with ties kept in order", {2, 1, 2, 1}, 1, {1, 1, 2, 2}, {2, 4, 1, 3}},
      {"already sorted", {1, 2, 3}, 1, {1, 2, 3}, {1, 2, 3}},
      {"one value", {7}, 1, {7}, {1}},
      {"another mode leaves the values", {3, 1}, 3, {3, 1}, {1, 2}},
  };
  for (const Case& c : cases) {
    // The sort works in place, so it gets a copy; c.x is needed again for sort_r1.
    std::vector<double> x = c.x;
    std::vector<int> index(x.size());
    // The index goes in as 1..n, which is why the mode 3 case can expect {1, 2} back.
    for (std::size_t j = 0; j < index.size(); ++j) index[j] = static_cast<int>(j + 1);
    klib::sort_real1(static_cast<int>(x.size()), x, index, c.mode);
    EXPECT_EQ(x, c.sorted) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    // sort_r1 is the same sort without the index.
    std::vector<double> y = c.x;
    klib::sort_r1(static_cast<int>(y.size()), y, c.mode);
    EXPECT_EQ(y, c.sorted) << c.name;
  }
}

TEST(Sort, FastIntegers) {
  struct Case {
    std::vector<int> keys, sorted, index;
  };
  const Case cases[] = {
      {{5, 3, 5, 1}, {1, 3, 5, 5}, {4, 2, 1, 3}},
      {{2, 1}, {1, 2}, {2, 1}},
      {{1, 1}, {1, 1}, {1, 2}},
      {{4, 4, 4}, {4, 4, 4}, {1, 2, 3}},  // equal integers keep their order
      {{9, -2, 7, 0, 7}, {-2, 0, 7, 7, 9}, {2, 4, 3, 5, 1}},
  };
  for (const Case& c : cases) {
    // The index starts as zeros here, so the expected positions must be written by sort_fast_i
    // itself.
    std::vector<int> keys = c.keys, index(keys.size());
    klib::sort_fast_i(static_cast<int>(keys.size()), keys, index);
    EXPECT_EQ(keys, c.sorted);
    EXPECT_EQ(index, c.index);
  }
}

TEST(Sort, FastNames) {
  struct Case {
    std::vector<std::string> names, sorted;
    // Equal names do not simply keep their order: three equal names give {2, 1, 3}, while two give
    // {1, 2}. A stable sort put in its place would fail the first case.
    std::vector<int> index;
    std::size_t len;
  };
  const Case cases[] = {
      {{"SAME", "SAME", "SAME"}, {"SAME", "SAME", "SAME"}, {2, 1, 3}, 4},
      {{"B", "A"}, {"A", "B"}, {2, 1}, 8},
      {{"A", "A"}, {"A", "A"}, {1, 2}, 8},
      {{"MNOP_GPS", "ABCD_GPS", "IJKL_GPS", "EFGH_GPS"},
       {"ABCD_GPS", "EFGH_GPS", "IJKL_GPS", "MNOP_GPS"}, {2, 4, 3, 1}, 8},
      // Compared over 4 characters: the suffixes do not count (the equal
      // names go in by the tie rule), and a blank sorts before a letter.
      {{"ABCDx", "ABC", "ABCDa"}, {"ABC", "ABCDx", "ABCDa"}, {2, 1, 3}, 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.names;
    std::vector<int> index(names.size());
    klib::sort_fast_c(static_cast<int>(names.size()), c.len, names, index);
    EXPECT_EQ(index, c.index) << c.names[0];
    // Characters past len may differ, but a short name must come back unpadded: "ABC" with len 4
    // would not match "ABC ".
    for (std::size_t j = 0; j < names.size(); ++j)
      EXPECT_EQ(names[j].substr(0, c.len), c.sorted[j].substr(0, c.len)) << c.names[0];
  }
}

TEST(Sort, InsertionPositions) {
  const std::vector<int> list{1, 2, 2, 4};
  struct Case {
    // want is the 1-based place after any equal keys among the first n entries: key 2 in {1, 2, 2,
    // 4} gives 4, a key above them all gives n + 1, and n = 0 gives 1.
    int n, key, want;
  };
  const Case cases[] = {{4, 2, 4}, {4, 0, 1}, {4, 9, 5}, {4, 4, 5}, {4, 3, 4}, {4, 1, 2},
                        {1, 1, 2}, {1, 0, 1}, {2, 2, 3}, {2, 1, 2}, {2, 0, 1}, {0, 5, 1}};
  for (const Case& c : cases) EXPECT_EQ(klib::ibtree_idx_i(c.n, list, c.key), c.want) << c.n << " " << c.key;

  const std::vector<std::string> names{"AA", "BB", "BB", "DD"};
  struct NameCase {
    int n;
    const char* key;
    // Names follow a different tie rule from integers: "BB" among all four gives 3, between the
    // two equal entries, where an upper bound would give 4.
    int want;
  };
  const NameCase name_cases[] = {
      {1, "AA", 1},  // an equal key of one entry goes in front
      {1, "AB", 2}, {1, "A", 1},
      {2, "AA", 2}, {2, "BB", 3}, {2, "AB", 2}, {2, "CC", 3}, {2, "A", 1},
      {4, "A", 1}, {4, "EE", 5}, {4, "CC", 4}, {4, "DD", 5}, {4, "AA", 2}, {4, "BB", 3},
  };
  for (const NameCase& c : name_cases)
    EXPECT_EQ(klib::ibtree_idx_c(c.n, names, c.key, 2), c.want) << c.n << " " << c.key;
}

TEST(Sort, NameSearch) {
  const std::vector<std::string> one{"ABCD_GPS"};
  EXPECT_EQ(klib::mb_name(1, 8, one, "ABCD_GPS"), 1);
  EXPECT_EQ(klib::mb_name(1, 8, one, "ABCE_GPS"), 0);
  // The count decides, not the vector size: with n = 0 the matching entry is not found.
  EXPECT_EQ(klib::mb_name(0, 8, one, "ABCD_GPS"), 0);
  const std::vector<std::string> list{"AAAA_GPS", "BBBB_GPS", "CCCC_GPS", "DDDD_GPS", "EEEE_GPS"};
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(klib::mb_name(5, 8, list, list[static_cast<std::size_t>(k - 1)]), k);
  EXPECT_EQ(klib::mb_name(5, 8, list, "CCCC_XXX"), 0);
  EXPECT_EQ(klib::mb_name(5, 4, list, "CCCC_XXX"), 3);  // first 4 characters
  EXPECT_EQ(klib::mb_name(5, 8, list, "ZZZZ_GPS"), 0);
  EXPECT_EQ(klib::mb_name(5, 8, list, "A"), 0);
  // Repeated names: the first equal entry the halving meets.
  const std::vector<std::string> dup{"A", "B", "B", "B", "C"};
  // Entries 2, 3 and 4 all match, so a search that probes in another order could return a valid
  // match and still fail here.
  EXPECT_EQ(klib::mb_name(5, 1, dup, "B"), 2);
}

TEST(Sort, MachineName) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  const std::string sys(u.sysname);
  // Sixteen distinct characters make any write beyond the copied name visible.
  std::string name = "0123456789ABCDEF";
  int length = -1;
  klib::getmac(name, length);
  const std::size_t n = std::min<std::size_t>(sys.size(), 10);
  EXPECT_EQ(length, static_cast<int>(n));
  EXPECT_EQ(name.substr(0, n), sys.substr(0, n));
  // With a system name of "Linux", n is 5 and the buffer must end as "Linux56789ABCDEF", with no
  // blank or terminator added.
  EXPECT_EQ(name.substr(n), std::string("0123456789ABCDEF").substr(n));  // the rest untouched
}

}  // namespace
