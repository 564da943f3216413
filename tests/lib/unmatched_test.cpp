#include "lib/unmatched.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Unmatched, CaseTwinFindsANameThatDiffersInCaseAlone) {
  const std::vector<std::string> known = {"ABCD_GPS", "EFGH_GPS  ", "abcd"};
  EXPECT_EQ(klib::case_twin("ABcD_GPS", known), "ABCD_GPS");
  EXPECT_EQ(klib::case_twin("efgh_gps", known), "EFGH_GPS  ");  // trailing blanks aside
  EXPECT_EQ(klib::case_twin("ABCD", known), "abcd");
  EXPECT_TRUE(klib::case_twin("ABCD_GPS", known).empty());  // the name itself
  EXPECT_TRUE(klib::case_twin("EFGH_GPS", known).empty());
  EXPECT_TRUE(klib::case_twin("WXYZ_GPS", known).empty());
}

TEST(Unmatched, CaseTwinsNameBothPlacesWhicheverComesFirst) {
  klib::CaseTwins twins;
  EXPECT_EQ(twins.note("sub1.qob", 3, "AbCD_GPS"), "");
  EXPECT_EQ(twins.note("sub1.qob", 9, "AbCD_GPS"), "");  // met again as written
  EXPECT_EQ(twins.note("sub2.qob", 4, "ABCD_GPS "),
            " warning reading sub2.qob at line 4: the site name differs from 'AbCD_GPS' of sub1.qob at line 3 in "
            "the case of letters alone; it is another site: 'ABCD_GPS'");
  EXPECT_EQ(twins.note("sub3.qob", 4, "ABCD_GPS"), "");  // met before as written
  EXPECT_NE(twins.note("sub3.qob", 5, "abcd_gps").find("sub3.qob at line 5"), std::string::npos);
  EXPECT_EQ(twins.note("sub3.qob", 6, "EFGH_GPS"), "");
}

// A name matched as a prefix (the first entry that begins with it): the
// entry that the search finds with the case of letters set aside, where the
// search as written finds none or a later one.
TEST(Unmatched, CaseTwinMatchOfAPrefixSearch) {
  const std::vector<std::string> net = {"AbCD_GPS", "EFgH_GPS", "ABCX_GPS", "IJKL_GPS"};
  const struct {
    const char* name;
    int twin;
  } cases[] = {{"ABC", 1},  // as written ABCX_GPS (3), AbCD_GPS (1) before it
               {"EFGH_GPS", 2}, {"EFGH", 2}, {"IJKL", 0}, {"IJKL_GPS", 0}, {"AbC", 0}, {"NONE", 0}, {"ijkl", 4}};
  for (const auto& c : cases)
    EXPECT_EQ(klib::case_twin_match(4, static_cast<int>(std::string(c.name).size()), net, c.name), c.twin) << c.name;
  EXPECT_EQ(klib::case_twin_match(1, 4, net, "EFGH"), 0);  // only the first n entries are searched
}

TEST(Unmatched, CaseTwinTextWithoutAPlace) {
  EXPECT_EQ(klib::case_twin_text("otide.blq", 2, "ABcD_GPS", "ABCD_GPS", ""),
            " warning reading otide.blq at line 2: the site name differs from 'ABCD_GPS' in the case of letters "
            "alone; it is another site: 'ABcD_GPS'");
}

TEST(Unmatched, RepeatedRecordText) {
  EXPECT_EQ(klib::repeated_record_text("sites.net", 5, "ABCD_GPS  ", 4, "the later values are used"),
            " warning reading sites.net at line 5: the site's record is given again (first at line 4); the later "
            "values are used: 'ABCD_GPS'");
}

TEST(Unmatched, RecordSitesNameARecordGivenAgainAndACaseTwin) {
  klib::RecordSites sites;
  EXPECT_EQ(sites.note("a.net", 3, "ALGO_GPS", "kept"), "");
  EXPECT_EQ(sites.note("a.net", 4, "KOKB_GPS  ", "kept"), "");
  EXPECT_EQ(sites.note("a.net", 5, "ALGO_GPS  ", "kept"),
            " warning reading a.net at line 5: the site's record is given again (first at line 3); kept: 'ALGO_GPS'");
  EXPECT_EQ(sites.note("a.net", 6, "kokb_GPS", "kept"),
            " warning reading a.net at line 6: the site name differs from 'KOKB_GPS' of a.net at line 4 in the case of "
            "letters alone; it is another site: 'kokb_GPS'");
}

}  // namespace
