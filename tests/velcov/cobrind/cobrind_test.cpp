// cobrind and the stacov layouts it reads and writes. Reference values of the
// merges: numpy (x = (sum W)^-1 sum W x_f, C = (sum W)^-1) on the files as
// written.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "lib/record.hpp"
#include "lib/stacov.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"
#include "velcov/cobrind/cobrind.hpp"

namespace {

using testsupport::lines_of;
using testsupport::ProgramRun;

const std::string fx = "velcov/cobrind/fixtures/";

TEST(StacovColumns, HeaderDatesAndMonths) {
  struct Case { const char* line; bool ok; int n, y, m, d; };
  const Case cases[] = {
      {"    6 PARAMETERS ON 05JAN12.", true, 6, 2005, 1, 12},
      {"    9 PARAMETERS ON 99DEC31.", true, 9, 1999, 12, 31},
      {"    3 PARAMETERS ON 51NOV01.", true, 3, 1951, 11, 1},
      {"    3 PARAMETERS ON 50MAR02.", true, 3, 2050, 3, 2},
      {"    3 PARAMETERS ON 07XYZ09.", true, 3, 2007, 12, 9},  // unknown month: December
      {"    3 PARAMETERS ON 0?JAN09.", false, 0, 0, 0, 0},
      {"   xx PARAMETERS ON 05JAN12.", false, 0, 0, 0, 0},
      {"    3 PARAMETERS", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int n = 0;
    klib::StacovDate d;
    EXPECT_EQ(klib::read_stacov_head_cols(c.line, n, d), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(d.year, c.y) << c.line;
    EXPECT_EQ(d.month, c.m) << c.line;
    EXPECT_EQ(d.day, c.d) << c.line;
  }
  // The word reader keeps the same year rule.
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(klib::stacov_date("50MAR02.", y, m, d));
  EXPECT_EQ(y, 2050);
  ASSERT_TRUE(klib::stacov_date("51MAR02.", y, m, d));
  EXPECT_EQ(y, 1951);
}

TEST(StacovColumns, WriteAndReadBack) {
  std::ostringstream os;
  klib::write_stacov_head(os, 3, {2005, 1, 2});
  klib::write_stacov_param(os, 1, "AAAA", "STA X", -1234567.891, 0.00125);
  klib::write_stacov_param(os, 2, "AAAA", "STA Q", 0.5, 0.0);
  klib::write_stacov_corr(os, 2, 1, -0.25);
  const auto l = lines_of(os.str());
  EXPECT_EQ(l[0], "    3 PARAMETERS ON 05JAN02.");
  EXPECT_EQ(l[1], "    1  AAAA STA X        -0.123456789100000E+07  +-  0.125000000000000E-02");
  EXPECT_EQ(l[3], "    2     1  -0.250000000000000E+00");
  klib::StacovParamCols p;
  ASSERT_TRUE(klib::read_stacov_param_cols(l[1], p, "t.stacov", 2));
  EXPECT_EQ(p.number, 1);
  EXPECT_EQ(p.code, "AAAA");
  EXPECT_DOUBLE_EQ(p.value, -1234567.891);
  EXPECT_DOUBLE_EQ(p.sigma, 0.00125);
  EXPECT_EQ(p.component(), 1);
  ASSERT_TRUE(klib::read_stacov_param_cols(l[2], p, "t.stacov", 3));
  EXPECT_EQ(p.component(), 1);  // "Q" counts as X
  std::string z = l[1];
  z[16] = 'Z';
  ASSERT_TRUE(klib::read_stacov_param_cols(z, p, "t.stacov", 2));
  EXPECT_EQ(p.component(), 3);
  z[16] = 'Y';
  ASSERT_TRUE(klib::read_stacov_param_cols(z, p, "t.stacov", 2));
  EXPECT_EQ(p.component(), 2);
  EXPECT_FALSE(klib::read_stacov_param_cols("", p, "t.stacov", 1));
  double r = 0;
  ASSERT_TRUE(klib::read_stacov_corr_cols(l[3], r, "t.stacov", 4));
  EXPECT_DOUBLE_EQ(r, -0.25);
  EXPECT_FALSE(klib::read_stacov_corr_cols("    2     1  bad", r, "t.stacov", 4));
}

// The columns beside the value, the sigma and the correlation are blank: a
// number written one column early or late has been cut (its columns alone
// read as another number: the value one column early as +1.289...E+06, its
// sign lost) and the run stops naming the file, the line and the column.
TEST(StacovColumns, NumbersCutByABlankColumnStop) {
  const std::string value = "    1  ABCD STA X        -1.289481985343290E+06  +-  3.000000000000000E-03";
  struct Case {
    const char* what;
    std::string line;
    bool corr;
    const char* reason;  // part of the message; empty: the line reads
  } cases[] = {
      {"the value as written", value, false, ""},
      {"the value one column early", "    1  ABCD STA X       -1.289481985343290E+06   +-  3.000000000000000E-03",
       false, "a number begins in column 25, which the layout skips"},
      {"the value one column late", "    1  ABCD STA X         -1.289481985343290E+06 +-  3.000000000000000E-03",
       false, "the number of columns 26-47 runs on into column 48"},
      {"the sigma one column early", "    1  ABCD STA X        -1.289481985343290E+06  +- 3.000000000000000E-03",
       false, "a number begins in column 53"},
      {"the sigma running past its field", value + "1", false, "runs on into column 75"},
      // A value or sigma left out (the line cut short) is no value: read
      // as 0 it left the file's covariance singular.
      {"the sigma left out", "    1  ABCD STA X        -1.289481985343290E+06  +-", false,
       "the sigma field of a stacov parameter line (columns 54-74) is blank: the line holds no sigma"},
      {"the value left out", value.substr(0, 25) + std::string(22, ' ') + value.substr(47), false,
       "the value field of a stacov parameter line (columns 26-47) is blank: the line holds no value"},
      // The component letter one column off would read as X, the line
      // taking the place of another parameter.
      {"the component letter one column late",
       "    1  ABCD STA  Y       -1.289481985343290E+06  +-  3.000000000000000E-03", false,
       "the component letter of a stacov parameter line (column 17) is blank"},
      {"the component letter one column early",
       "    1  ABCD STAY         -1.289481985343290E+06  +-  3.000000000000000E-03", false,
       "the component letter of a stacov parameter line (column 17) is blank"},
      {"a correlation as written", "    2     1  -0.284165619358216E+00", true, ""},
      {"a correlation one column early", "    2     1 -0.284165619358216E+00", true,
       "a number begins in column 13, which the layout skips"},
      {"a correlation one column late", "    2     1   -0.284165619358216E+00", true,
       "the number of columns 14-35 runs on into column 36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    klib::StacovParamCols p;
    double r = 0;
    const auto read = [&] {
      if (c.corr) return klib::read_stacov_corr_cols(c.line, r, "t.stacov", 7);
      const bool ok = klib::read_stacov_param_cols(c.line, p, "t.stacov", 7);
      if (ok) klib::check_stacov_param_cols(p, "t.stacov", 7);
      return ok;
    };
    if (*c.reason == '\0') {
      EXPECT_TRUE(read());
      continue;
    }
    try {
      read();
      ADD_FAILURE() << "no stop";
    } catch (const klib::Stop& s) {
      EXPECT_NE(s.message.find("t.stacov at line 7"), std::string::npos) << s.message;
      EXPECT_NE(s.message.find(c.reason), std::string::npos) << s.message;
    }
  }
  // The columns passed over read these numbers cut.
  klib::StacovParamCols p;
  ASSERT_TRUE(klib::read_rec("    1  ABCD STA X       -1.289481985343290E+06   +-  3.000000000000000E-03",
                             "(1X,I4,2X,A4,A13,1X,E22.15,6X,E21.15)",
                             {klib::In(p.number), klib::In(p.code), klib::In(p.note), klib::In(p.value),
                              klib::In(p.sigma)}));
  EXPECT_DOUBLE_EQ(p.value, 1.28948198534329e6);
}

// sigma_r rho sigma_c from the lines in their order.
TEST(StacovColumns, CovarianceOfSigmasAndCorrelations) {
  std::istringstream is(
      "    2     1   0.500000000000000E+00\n"
      "    3     1   0.000000000000000E+00\n"
      "    3     2   0.000000000000000E+00\n"
      "    4     1   0.250000000000000E+00\n"
      "    4     2   0.100000000000000E+00\n"
      "    4     3  -0.500000000000000E+00\n");
  klib::RecordReader rr(is, "x.stacov");
  const std::vector<double> sig{1.0, 2.0, 3.0, 4.0};
  const auto c = klib::read_stacov_cov(rr, sig);
  const std::vector<double> want{1, 1, 4, 0, 0, 9, 1, 0.8, -6, 16};
  ASSERT_EQ(c.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(c[i], want[i]) << i;
}

// The correlation lines are taken in their order, each checked against the
// pair due: a line that does not read (its row would end there, the rest of
// it 0), a line doubled, left out, put in (a blank line) or out of order
// (every correlation after it moved) stops naming the file, the line and the
// pair due.
TEST(StacovColumns, CorrelationLineThatDoesNotReadStops) {
  const std::string l21 = "    2     1   0.500000000000000E+00\n", l31 = "    3     1   0.000000000000000E+00\n",
                    l32 = "    3     2   0.250000000000000E+00\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {l21 + "    3     1   junk\n", "at line 2: correlation 1 of row 3 does not read (columns 14-35)"},
      {l21 + l21 + l31 + l32,
       "at line 2: the line gives the correlation of parameters 2, 1 (columns 2-5 and 8-11) where the correlation "
       "of parameters 3, 1 is due: a correlation line left out, doubled or out of order would move every one after "
       "it: '    2     1   0.500000000000000E+00'"},
      {l21 + l32 + l31, "at line 2: the line gives the correlation of parameters 3, 2"},
      {l21 + l32, "at line 2: the line gives the correlation of parameters 3, 2 (columns 2-5 and 8-11) where the "
                  "correlation of parameters 3, 1 is due"},
      {l21 + "\n" + l31 + l32, "at line 2: a blank line stands where the correlation of parameters 3, 1 is due"},
      {"              0.500000000000000E+00\n" + l31 + l32,
       "at line 1: the line gives the correlation of parameters 0, 0 (columns 2-5 and 8-11) where the correlation "
       "of parameters 2, 1 is due"},
      {l21 + l31, "at line 3: end of file inside the correlations, where the correlation of parameters 3, 2 is due"},
  };
  for (const auto& c : cases) {
    std::istringstream is(c.text);
    klib::RecordReader rr(is, "x.stacov");
    const std::vector<double> sig{1.0, 2.0, 3.0};
    const std::string m = testsupport::stop_message([&] { klib::read_stacov_cov(rr, sig); });
    EXPECT_NE(m.find(" error reading x.stacov " + c.message), std::string::npos) << c.text << m;
  }
  // The three lines in their order read.
  std::istringstream is(l21 + l31 + l32);
  klib::RecordReader rr(is, "x.stacov");
  const std::vector<double> cov = klib::read_stacov_cov(rr, std::vector<double>{1.0, 2.0, 3.0});
  const std::vector<double> want{1, 1, 4, 0, 1.5, 9};
  ASSERT_EQ(cov.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(cov[i], want[i]) << i;
}

TEST(Cobrind, LatwaIndx2AddsAndSubtracts) {
  // W = [[2,1],[1,3]] of a file whose lines are merged parameters 3 and 1.
  const std::vector<double> w{2, 1, 3};
  const std::vector<double> x{1, 2};
  const std::vector<int> idx{3, 1};
  std::vector<double> nm(6, 0.0), b(3, 0.0), work(2);
  cobrind::latwa_indx2(3, 2, w, nm, work, x, b, idx, 2);
  // N(3,3) += 2, N(1,1) += 3, N(1,3) += 1; b(3) += 4, b(1) += 7.
  EXPECT_EQ(nm, (std::vector<double>{3, 0, 0, 1, 0, 2}));
  EXPECT_EQ(b, (std::vector<double>{7, 0, 4}));
  cobrind::latwa_indx2(3, 2, w, nm, work, x, b, idx, 1);
  EXPECT_EQ(nm, std::vector<double>(6, 0.0));
  EXPECT_EQ(b, std::vector<double>(3, 0.0));
  cobrind::latwa_indx2(3, 2, w, nm, work, x, b, idx, 5);
  EXPECT_EQ(b, std::vector<double>(3, 0.0));
}

std::vector<double> column(const std::vector<std::string>& l, std::size_t from, std::size_t to, std::size_t pos,
                           std::size_t len) {
  std::vector<double> v;
  for (std::size_t i = from; i < to; ++i) v.push_back(std::stod(l[i].substr(pos, len)));
  return v;
}

double dval(std::string w) {
  for (char& c : w)
    if (c == 'D') c = 'E';
  return std::stod(w);
}

TEST(CobrindRun, TwoFilesSharingASiteAgreeWithNumpy) {
  ProgramRun run;
  for (const char* f : {"ab.lst", "A.stacov", "B.stacov"}) run.copy_in(fx + f);
  auto r = run.run("cobrind", {"ab.lst", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Merge stacov file: B.stacov 2"), std::string::npos);
  const auto l = lines_of(run.read_file("ab.out"));
  ASSERT_EQ(l.size(), 1u + 9u + 36u);
  EXPECT_EQ(l[0], "    9 PARAMETERS ON 99DEC31.");  // the date of the last file
  EXPECT_EQ(l[4].substr(0, 17), "    4  BBBB STA X");
  const double xhat[] = {1139006.9246537315, -5662798.1614583638, -132473.9819773444,
                         5337377.9483253658, -4510284.0824040920, 1797768.7275416597,
                         2319874.5809572050, 9127871.4517469406,  952996.1599711805};
  const double sig[] = {1.248631981218e-03, 1.396154567447e-03, 8.928742324316e-04,
                        1.173443727970e-03, 1.218583254987e-03, 1.025926631162e-03,
                        1.379405479048e-03, 1.200036249979e-03, 1.096779529900e-03};
  const auto v = column(l, 1, 10, 25, 22), s = column(l, 1, 10, 53, 21);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(v[i], xhat[i], 2e-6) << i;
    EXPECT_NEAR(s[i], sig[i], 1e-14) << i;
  }
  // rho(6,4) and rho(9,1) with the unscaled sigmas.
  double rho = 0;
  for (const auto& line : l) {
    if (line.starts_with("    6     4")) rho = std::stod(line.substr(13));
  }
  EXPECT_NEAR(rho, -2.794665190405e-06, 1e-15);
  EXPECT_NEAR(std::stod(l.back().substr(13)), 0.0, 1.0);
  EXPECT_NEAR(std::stod(l[1 + 9 + 28].substr(13)), 4.467156516946e-02, 1e-13);  // (9,1)

  // Mode 2: the quasi-observation file, rows scaled by sqrt(count) products.
  r = run.run("cobrind", {"ab.lst", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto q = lines_of(run.read_file("ab.out"));
  EXPECT_EQ(q[0], "ymdh: 1999 12 31 12  0  0.0000");
  EXPECT_EQ(q[1], "    3    0    0                    {network site number          ");
  EXPECT_EQ(q[5], "   33    3    0    0               {obs. type, number            ");
  EXPECT_EQ(q[6], "   1139006.9246537   -5662798.1614584    -132473.9819773  AAAA_GPS");
  const double row5[] = {-3.120815518898e-07, -1.423063430233e-07, -2.536976595811e-07, -6.835895443710e-07,
                         1.484945149334e-06};
  ASSERT_TRUE(q[13].starts_with("   5. "));
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(dval(q[13].substr(6 + 24 * j, 24)), row5[j], 1e-17) << j;
}

// Two identical files: each file's own sigmas (sqrt(C) sqrt(2)) and, in the
// quasi-observation file, each file's own covariance (C times 2).
TEST(CobrindRun, TwoIdenticalFilesGiveEachFilesOwnSigmas) {
  ProgramRun run;
  for (const char* f : {"aa.lst", "A.stacov", "A2.stacov"}) run.copy_in(fx + f);
  ASSERT_EQ(run.run("cobrind", {"aa.lst"}).status, 0);
  const auto a = lines_of(run.read_file("A.stacov"));
  const auto m = lines_of(run.read_file("aa.out"));
  ASSERT_EQ(a.size(), m.size());
  EXPECT_EQ(m[0], a[0]);
  for (std::size_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(m[i].substr(0, 25), a[i].substr(0, 25));
    EXPECT_NEAR(std::stod(m[i].substr(25, 22)), std::stod(a[i].substr(25, 22)), 1e-8);
    EXPECT_NEAR(std::stod(m[i].substr(53)), std::stod(a[i].substr(53)), 1e-17);
  }
  for (std::size_t i = 7; i < a.size(); ++i) EXPECT_NEAR(std::stod(m[i].substr(13)), std::stod(a[i].substr(13)), 1e-13);
}

TEST(CobrindRun, GroupsNamesAndFaults) {
  ProgramRun run;
  for (const char* f : {"A.stacov", "B.stacov", "A2.stacov"}) run.copy_in(fx + f);
  // A short name is passed over (the run ends non-zero, naming it); each
  // flag-1 line opens a group; default names.
  run.write_file("g.lst", "4\nab 1\nA.stacov 1\nB.stacov 1 bee.out\nA2.stacov 0 ignored.out\n");
  auto r = run.run("cobrind", {"g.lst", "1"});
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with(" cobrind: 1 input left out, the first ab (see the messages above)\n")) << r.out;
  EXPECT_NE(r.out.find(" subfile name error, goto next one           1           2 ab\n warning reading g.lst at "
                       "line 2: the file name (word 1) of a list line has 4 characters or fewer: 'ab 1'; the line is "
                       "passed over\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(lines_of(run.read_file("A.stacov.out"))[0], "    6 PARAMETERS ON 05JAN12.");
  EXPECT_EQ(lines_of(run.read_file("bee.out"))[0], "    9 PARAMETERS ON 05JAN12.");
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "ignored.out"));
  // The group output read back as a stacov file merges again to itself.
  run.write_file("back.lst", "1\nA.stacov.out 1 back.out\n");
  ASSERT_EQ(run.run("cobrind", {"back.lst"}).status, 0);
  const auto back = lines_of(run.read_file("back.out")), first = lines_of(run.read_file("A.stacov.out"));
  ASSERT_EQ(back.size(), first.size());
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(back[i].substr(0, 60), first[i].substr(0, 60)) << i;
  for (std::size_t i = 7; i < back.size(); ++i)
    EXPECT_NEAR(std::stod(back[i].substr(13)), std::stod(first[i].substr(13)), 1e-13) << i;
  // A list line is read whole, as words; a comment word ends them: none of
  // its words is the output name.
  // The defaults the line so takes are named with a warning line (a
  // comment word typed before the flag would otherwise merge the file into
  // the group before it, or write the group under another name).
  run.write_file("c.lst", "2\nB.stacov 1 #x merged.qob\nA.stacov 1" + std::string(130, ' ') + "long.out\n");
  r = run.run("cobrind", {"c.lst"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" warning reading c.lst at line 2: a comment begins at word 3 of a list line, where the output "
                       "name stands: the words after it are not read, and the line takes the defaults of the words it "
                       "lacks: 'B.stacov 1 #x merged.qob'\n"),
            std::string::npos)
      << r.out;
  run.write_file("f.lst", "1\nB.stacov #x 1 merged.qob\n");
  r = run.run("cobrind", {"f.lst"});
  EXPECT_NE(r.out.find(" warning reading f.lst at line 2: a comment begins at word 2 of a list line, where the group "
                       "flag stands"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(run.dir() / "B.stacov.out"));
  EXPECT_TRUE(std::filesystem::exists(run.dir() / "long.out"));
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "#x"));
  // Faults.
  r = run.run("cobrind", {});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(lines_of(r.out).at(0), " Runstring: cobrind <infile> <mode> ");
  run.write_file("m.lst", "1\nmissing.stacov\n");
  r = run.run("cobrind", {"m.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" open file error: missing.stacov: No such file or directory\n error reading m.lst at line "
                       "2: the file of a list line cannot be opened: 'missing.stacov'"),
            std::string::npos)
      << r.out;
  run.write_file("short.stacov", "    3 PARAMETERS ON 05JAN12.\n"
                                 "    1  AAAA STA X         0.100000000000000E+01  +-  0.100000000000000E-02\n");
  run.write_file("s.lst", "1\nshort.stacov\n");
  r = run.run("cobrind", {"s.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("short.stacov at line 2: the file ends after 1 of the 3 parameter lines its first line "
                       "announces"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("parameter number mismatch"), std::string::npos);
  // A parameter line that does not read, named (it was passed over, the
  // count then short).
  run.write_file("short.stacov", "    3 PARAMETERS ON 05JAN12.\n    1  AAAA STA X   0.1E+01  +-  0.1E-02\n");
  r = run.run("cobrind", {"s.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("parameter number mismatch\n error reading short.stacov at line 2: parameter line 1 of 3 "
                       "does not read"),
            std::string::npos)
      << r.out;
  // A count that is not a number stops naming the line; a date that does
  // not read leaves the file out.
  run.write_file("count.stacov", "  bad header\n");
  run.write_file("n.lst", "1\ncount.stacov\n");
  r = run.run("cobrind", {"n.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading count.stacov at line 1: the parameter count (columns 1-5) is not a whole "
                       "number"),
            std::string::npos)
      << r.out;
  run.write_file("head.stacov", "    3 PARAMETERS ON 0?JAN12.\n");
  run.write_file("h.lst", "2\nhead.stacov\nA.stacov\n");
  r = run.run("cobrind", {"h.lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("700 error in reading file: head.stacov\n warning reading head.stacov at line 1: the date "
                       "of a stacov first line (columns 21-27, \"(i2,a3,i2)\") does not read: '    3 PARAMETERS ON "
                       "0?JAN12.'; the file is left out\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" cobrind: 1 input left out, the first head.stacov"), std::string::npos) << r.out;
  // A group whose normal matrix is singular stops with cholsk's message.
  run.write_file("sing.stacov",
                 "    3 PARAMETERS ON 05JAN12.\n"
                 "    1  AAAA STA X         0.100000000000000E+01  +-  0.100000000000000E-02\n"
                 "    2  AAAA STA X         0.100000000000000E+01  +-  0.100000000000000E-02\n"
                 "    3  AAAA STA Z         0.100000000000000E+01  +-  0.100000000000000E-02\n"
                 "    2     1   0.0\n    3     1   0.0\n    3     2   0.0\n");
  run.write_file("sg.lst", "1\nsing.stacov\n");
  r = run.run("cobrind", {"sg.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Matrix is algorithmically not positive definite"), std::string::npos);
  // The output must not replace an input.
  run.write_file("o.lst", "1\nA.stacov 1 A.stacov\n");
  r = run.run("cobrind", {"o.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(lines_of(run.read_file("A.stacov"))[0], "    6 PARAMETERS ON 05JAN12.");
}

}  // namespace
