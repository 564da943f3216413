// grenmo: grouping by the name key and the network term C + T'(wI - S)^-1 T,
// checked against numpy on the files as written.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/program_run.hpp"
#include "velcov/grenmo/grenmo.hpp"

namespace {

using testsupport::lines_of;
using testsupport::ProgramRun;

const std::string fx = "velcov/grenmo/fixtures/";

double dval(std::string w) {
  for (char& c : w)
    if (c == 'D') c = 'E';
  return std::stod(w);
}

// Values of covariance row i (narrow layout) of a quasi-observation file.
std::vector<double> cov_row(const std::vector<std::string>& l, int i) {
  std::vector<double> v;
  const std::string head = (i < 10 ? "   " : "  ") + std::to_string(i) + ". ";
  for (std::size_t k = 0; k < l.size(); ++k) {
    if (!l[k].starts_with(head)) continue;
    for (std::size_t j = k; j < l.size() && (j == k || l[j].starts_with("      ")); ++j)
      for (std::size_t p = 6; p + 24 <= l[j].size(); p += 24) v.push_back(dval(l[j].substr(p, 24)));
    break;
  }
  return v;
}

ProgramRun& fixtures(ProgramRun& run) {
  for (const char* f : {"grenmo.lst", "aaaa2005012.stacov", "bbbb2005012.stacov", "cccc2005013.stacov",
                        "dddd2005012.stacov"})
    run.copy_in(fx + f);
  return run;
}

TEST(Grenmo, SigmaRule) {
  EXPECT_EQ(grenmo::settle_sigma(0.0f), 1e-6f);
  EXPECT_EQ(grenmo::settle_sigma(20.0f), 1e-6f);
  EXPECT_EQ(grenmo::settle_sigma(1e-6f), 1e-6f);
  EXPECT_EQ(grenmo::settle_sigma(10.0f), 10.0f);
  EXPECT_EQ(grenmo::settle_sigma(0.0001f), 0.0001f);
}

// Keys A, A, B, A: three files, each named after its group's first file.
TEST(GrenmoRun, TranslationTermAgreesWithNumpyAndGroupsByKey) {
  ProgramRun run;
  fixtures(run);
  const auto r = run.run("grenmo", {"grenmo.lst", "2", "0.0001"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"aaaa2005012.qob", "cccc2005013.qob", "dddd2005012.qob"})
    EXPECT_TRUE(std::filesystem::exists(run.dir() / f)) << f;
  const auto l = lines_of(run.read_file("aaaa2005012.qob"));
  EXPECT_EQ(l[0], "ymdh: 2005  1 12  0  0  0.0000");
  EXPECT_EQ(l[1], "    2    0                    {network site number          ");
  EXPECT_EQ(l[2], "AAAA_GPS");
  EXPECT_EQ(l[4], "   33    2    0               {obs. type, number            ");
  EXPECT_EQ(l[5], "   8774452.1734370     154109.1303505    6040029.6028002  AAAA_GPS");
  const double row6[] = {1.407729139649e-12, 1.165875857917e-10, 1.012072480643e-08,
                         -1.127998109049e-08, -2.316086100959e-06, 4.168720579730e-06};
  const auto v = cov_row(l, 6);
  ASSERT_EQ(v.size(), 6u);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(v[j], row6[j], 1e-18) << j;
  EXPECT_NEAR(cov_row(l, 1)[0], 1.530854883510e-06, 1e-17);
  // The translation couples X of one site with X of the other by about sigma^2.
  EXPECT_NEAR(cov_row(l, 4)[0], 1e-8, 2e-10);
  EXPECT_EQ(lines_of(run.read_file("dddd2005012.qob"))[1].substr(0, 10), "    1    0");
}

TEST(GrenmoRun, RotationTermAgreesWithNumpy) {
  ProgramRun run;
  fixtures(run);
  ASSERT_EQ(run.run("grenmo", {"grenmo.lst", "1", "0.01"}).status, 0);
  const auto l = lines_of(run.read_file("aaaa2005012.qob"));
  const double row6[] = {4.088919243419e-08, -8.096340194222e-08, -5.733466335996e-08,
                         4.705065153637e-08, -2.386964842288e-06, 4.200722503836e-06};
  const auto v = cov_row(l, 6);
  ASSERT_EQ(v.size(), 6u);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(v[j], row6[j], 1e-17) << j;
  EXPECT_NEAR(cov_row(l, 1)[0], 1.638490327603e-06, 1e-17);
}

TEST(GrenmoRun, ListRulesAndFaults) {
  ProgramRun run;
  fixtures(run);
  // A name whose first "." is at position 7 or earlier does not count.
  run.copy_in(fx + "aaaa2005012.stacov", "a12345.stacov");
  run.write_file("s.lst", "1\na12345.stacov\naaaa2005012.stacov\n");
  auto r = run.run("grenmo", {"s.lst"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(run.dir() / "aaaa2005012.qob"));
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "a12345.qob"));
  // ... and is named.
  EXPECT_NE(r.out.find(" warning reading s.lst at line 2: a file name without a dot after column 7 has no group key: "
                       "'a12345.stacov'; the line is passed over"),
            std::string::npos)
      << r.out;
  // A tab after a list line's name is no part of it; a comment word
  // before the name stops the run naming the line.
  run.write_file("t.lst", "1\naaaa2005012.stacov\t\n");
  r = run.run("grenmo", {"t.lst"});
  ASSERT_EQ(r.status, 0) << r.out;
  run.write_file("c.lst", "1\n#x aaaa2005012.stacov\n");
  r = run.run("grenmo", {"c.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading c.lst at line 2: a list line holds 2 words where its form holds 1"),
            std::string::npos)
      << r.out;
  // The list ends before n files: a message, a failure, the open group lost;
  // a run that stops puts no output in place, the groups before it included.
  run.write_file("e.lst", "3\ncccc2005013.stacov\naaaa2005012.stacov\n");
  std::filesystem::remove(run.dir() / "aaaa2005012.qob");
  r = run.run("grenmo", {"e.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("end of the list"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "cccc2005013.qob"));
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "aaaa2005012.qob"));
  // The same site twice in a group.
  run.copy_in(fx + "aaaa2005012.stacov", "aaab2005012.stacov");
  run.write_file("d.lst", "2\naaaa2005012.stacov\naaab2005012.stacov\n");
  r = run.run("grenmo", {"d.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" duplicated site name!!"), std::string::npos);
  EXPECT_NE(r.out.find("check file carefully!"), std::string::npos);
  // A file that is not one site's X, Y, Z.
  run.write_file("bad2005012.stacov", "    1 PARAMETERS ON 05JAN12.\n"
                                     "    1  AAAA STA X         0.100000000000000E+01  +-  0.100000000000000E-02\n");
  run.write_file("b.lst", "1\nbad2005012.stacov\n");
  r = run.run("grenmo", {"b.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" not the X, Y and Z of one site: bad2005012.stacov"), std::string::npos) << r.out;
  // A file that ends before the parameter lines its first line counts
  // stops the run, naming its last line.
  run.write_file("cut2005012.stacov", "    3 PARAMETERS ON 05JAN12.\n"
                                     "    1  AAAA STA X         0.100000000000000E+01  +-  0.100000000000000E-02\n");
  run.write_file("c.lst", "1\ncut2005012.stacov\n");
  r = run.run("grenmo", {"c.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading cut2005012.stacov at line 2: the file ends after 1 of the 3 parameter lines "
                       "its first line announces"),
            std::string::npos)
      << r.out;
  // Missing file, usage.
  run.write_file("m.lst", "1\nnothere2005.stacov\n");
  EXPECT_NE(run.run("grenmo", {"m.lst"}).out.find(" open file error"), std::string::npos);
  r = run.run("grenmo", {});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(lines_of(r.out).at(4), "  the unit of sig is meter, default is 0.0001");
}

}  // namespace
