// prossel: the site-by-sub-file table of an input list, in blocks of 100.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/nettools/datalist_test_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using nettest::files_in;
using nettest::year_subfile;
using testsupport::ProgramRun;

// Full width of the table: ten columns of row label (a blank, the eight-character site name, a
// blank) and 100 sub-file columns. A block with fewer sub-files still gets the whole rule.
const std::string rule = std::string(110, '-') + "\n";

using testsupport::lines_of;

// Each column of the table is one entry of the list and its number is read downwards, thousands
// first. An 'x' marks a site found in that sub-file, so CCCC_GPS, held by entries 1 and 3, gives
// "x x". BBBB_GPS is found nowhere and still keeps its row.
TEST(Prossel, SmallTableWithACompressedSubfile) {
  ProgramRun pr;
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS", "CCCC_GPS"}));
  pr.copy_in("nettools/prossel/fixtures/aaaa.qob.gz", "b.qob.gz");  // AAAA_GPS
  // The " 1" after the first a.qob is not part of the name: neither the progress line nor the
  // table shows it. Listing a.qob twice gives two columns, not one.
  pr.write_file("in.lst", "3\nAAAA_GPS\nBBBB_GPS\nCCCC_GPS\n3\na.qob 1\nb.qob.gz\na.qob\n");
  const auto r = pr.run("prossel", {"in.lst", "t.out", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_SAME_TEXT("   Begin to check <<< a.qob\n   Begin to check <<< b.qob.gz\n   Begin to check <<< a.qob\n", r.out);
  EXPECT_SAME_TEXT("Subfile   1 : a.qob\n"
                   "Subfile   2 : b.qob.gz\n"
                   "Subfile   3 : a.qob\n" +
                       rule +
                       "         |000\n"
                       "         |000\n"
                       "         |000\n"
                       "         |123\n" +
                       rule +
                       " AAAA_GPS xxx\n"
                       " BBBB_GPS    \n"
                       " CCCC_GPS x x\n",
                   pr.read_file("t.out"));
  // The exact listing also proves that reading b.qob.gz leaves no unpacked copy behind.
  EXPECT_EQ(files_in(pr.dir()), (std::vector<std::string>{"a.qob", "b.qob.gz", "in.lst", "t.out"}));
}

// 150 sub-files: a block of 100 and one of 50; the header digits of 101 and
// 150; site BBBB only in the even sub-files.
TEST(Prossel, BlocksOfOneHundred) {
  ProgramRun pr;
  std::string list = "2\nAAAA_GPS\nBBBB_GPS\n150\n";
  for (int i = 1; i <= 150; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".qob";
    pr.write_file(name, i % 2 == 0 ? year_subfile("2001.0", {"AAAA_GPS", "BBBB_GPS"})
                                   : year_subfile("2001.0", {"AAAA_GPS"}));
    list += name + "\n";
  }
  pr.write_file("in.lst", list);
  ASSERT_EQ(pr.run("prossel", {"in.lst", "t.out"}).status, 0);
  const auto t = lines_of(pr.read_file("t.out"));
  // 150 "Subfile" lines, then 8 lines a block: rule, four digit lines, rule, two sites. The first
  // block therefore starts at index 150 and the second at 158.
  ASSERT_EQ(t.size(), 150u + 2 * 8u);
  EXPECT_EQ(t[149], "Subfile 150 : s150.qob");
  // First block.
  EXPECT_EQ(t[150], std::string(110, '-'));
  EXPECT_EQ(t[151], "         |" + std::string(100, '0'));
  // Hundreds digits: 0 for sub-files 1 to 99, 1 for sub-file 100 in the last column.
  EXPECT_EQ(t[152], "         |" + std::string(99, '0') + "1");
  std::string units;
  for (int i = 1; i <= 100; ++i) units += static_cast<char>('0' + i % 10);
  EXPECT_EQ(t[154], "         |" + units);
  EXPECT_EQ(t[156], " AAAA_GPS " + std::string(100, 'x'));
  std::string even;
  for (int i = 1; i <= 100; ++i) even += i % 2 == 0 ? 'x' : ' ';
  EXPECT_EQ(t[157], " BBBB_GPS " + even);
  // Second block: sub-files 101 to 150.
  EXPECT_EQ(t[158], std::string(110, '-'));
  const std::string th = t[159], hu = t[160], te = t[161], un = t[162];
  // The second block has ten label columns and 50 sub-files, so its header lines end at index 59.
  ASSERT_EQ(th.size(), 60u);
  EXPECT_EQ(std::string() + th[10] + hu[10] + te[10] + un[10], "0101");  // sub-file 101
  EXPECT_EQ(std::string() + th[59] + hu[59] + te[59] + un[59], "0150");  // sub-file 150
  EXPECT_EQ(t[164], " AAAA_GPS " + std::string(50, 'x'));
  // The pattern can be reused because 101 is odd like 1: the row starts with a blank and ends with
  // an 'x' for sub-file 150.
  EXPECT_EQ(t[165], " BBBB_GPS " + even.substr(0, 50));
}

// 1000 sub-files (one file named 1000 times): the number 1000 does not fit the
// three-digit field of the "Subfile" line; the header holds sub-file 200 and 1000.
TEST(Prossel, ThousandSubfiles) {
  ProgramRun pr;
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS"}));
  std::string list = "1\nAAAA_GPS\n1000\n";
  for (int i = 1; i <= 1000; ++i) list += "a.qob\n";
  pr.write_file("in.lst", list);
  ASSERT_EQ(pr.run("prossel", {"in.lst", "t.out"}).status, 0);
  const auto t = lines_of(pr.read_file("t.out"));
  // With a single site a block takes 7 lines, and 1000 sub-files fill exactly ten blocks.
  ASSERT_EQ(t.size(), 1000u + 10 * 7u);
  EXPECT_EQ(t[998], "Subfile 999 : a.qob");
  EXPECT_EQ(t[999], "Subfile *** : a.qob");
  const std::size_t b2 = 1000 + 7;  // second block's rule
  // Index 109 is the block's last column (10 + 99), here sub-file 200; offsets 1 to 4 from the
  // rule are the digit lines.
  EXPECT_EQ(std::string() + t[b2 + 1][109] + t[b2 + 2][109] + t[b2 + 3][109] + t[b2 + 4][109], "0200");
  // Nine blocks of 7 lines come before the tenth, which puts its rule at index 1063.
  const std::size_t b10 = 1000 + 9 * 7;
  EXPECT_EQ(std::string() + t[b10 + 1][109] + t[b10 + 2][109] + t[b10 + 3][109] + t[b10 + 4][109], "1000");
}

TEST(Prossel, MissingSiteStopsTheRun) {
  ProgramRun pr;
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS"}));
  // "AAAA" is a prefix of the listed AAAA_GPS, so a comparison over the shorter length would
  // wrongly accept it.
  pr.write_file("b.qob", year_subfile("2001.0", {"AAAA_GPS", "AAAA"}));  // equal in all 8 characters only
  pr.write_file("in.lst", "1\nAAAA_GPS\n2\na.qob\nb.qob\n");
  const auto r = pr.run("prossel", {"in.lst", "t.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_SAME_TEXT("   Begin to check <<< a.qob\n"
                   "   Begin to check <<< b.qob\n"
                   "  Missing site name: AAAA     file:           2\n"
                   "  subfile: b.qob nsit:           1\n"
                   " error reading b.qob at line 4: the site name of columns 1-8 is none of the input list's sites: "
                   "'AAAA'\n"
                   " Stop\n",
                   r.out);
  // A run that stops leaves no table (nor a previous one changed).
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "t.out"));
}

// All runs share one directory, and the checks that t.out is absent hold only while no earlier run
// has succeeded. The one successful run therefore comes last.
TEST(Prossel, UsageFilesAndCapacities) {
  ProgramRun pr;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"in.lst"}}) {
    const auto r = pr.run("prossel", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_SAME_TEXT(" Runstring: prossel <infile> <outfile>\n  option: 1=??\n", r.out);
  }
  auto r = pr.run("prossel", {"missing.lst", "t.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_SAME_TEXT(" Open file error. Stop: missing.lst: No such file or directory\n", r.out);

  // The table may not be the input list.
  pr.write_file("in.lst", "1\nAAAA_GPS\n0\n");
  // The other spelling of the path shows that the check compares the files, not the argument
  // strings.
  r = pr.run("prossel", {"in.lst", "./in.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("(./in.lst) is the same file as the input list (in.lst)"), std::string::npos) << r.out;
  // Unchanged contents show that the refusal comes before the output is written.
  EXPECT_EQ(pr.read_file("in.lst"), "1\nAAAA_GPS\n0\n");

  // A sub-file that cannot be opened is named, and no table is left.
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS"}));
  // A missing compressed file is reported under its listed name, in the same words as a plain one.
  // The run stops there: the a.qob after it gets no "Begin to check" line.
  for (const std::string name : {"gone.qob", "gone.qob.Z"}) {
    pr.write_file("in.lst", "1\nAAAA_GPS\n3\na.qob\n" + name + "\na.qob\n");
    r = pr.run("prossel", {"in.lst", "t.out"});
    EXPECT_NE(r.status, 0);
    EXPECT_SAME_TEXT("   Begin to check <<< a.qob\n prossel: cannot open the sub-file: " + name +
                         ": No such file or directory\n",
                     r.out);
    EXPECT_EQ(files_in(pr.dir()), (std::vector<std::string>{"a.qob", "in.lst"}));
  }

  // The count alone is over the limit: the list names one file, yet the message must give 4000.
  pr.write_file("in.lst", "1\nAAAA_GPS\n4001\na.qob\n");
  r = pr.run("prossel", {"in.lst", "t.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("4000"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "t.out"));

  pr.write_file("in.lst", "1\nAAAA_GPS\n1\na.qob\n");
  // An option that is not a number stops the run and is quoted, whereas a number out of range is
  // accepted.
  r = pr.run("prossel", {"in.lst", "t.out", "x"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("'x'"), std::string::npos) << r.out;
  // Options outside 1 and 2 are taken as 1.
  EXPECT_EQ(pr.run("prossel", {"in.lst", "t.out", "7"}).status, 0);
}

}  // namespace
