// A covariance value written from the blank column before its 23 columns
// (by hand, or by another program): read by its columns it would lose its
// first digit (2.5e-5 read as 5e-6), and the run would go on with wrong
// variances. Every program that reads quasi-observation rows stops instead,
// naming the file, the line, the row and the column. Each fixture is the
// program's example with the first value of its first row moved left so
// that it begins in the column the layout skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

using Case = hostile::EditCase;

class CutCovarianceValue : public ::testing::TestWithParam<Case> {};

TEST_P(CutCovarianceValue, StopsNamingFileLineRowAndColumn) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

// The parts of the message of a narrow row (value from column 7) and of a
// wide one (type 34: from column 8).
std::vector<std::string> narrow(const std::string& file_line, const std::string& value) {
  return {" data format error in:            1", file_line, "a number begins in column 7, which the layout skips",
          "'" + value + "'"};
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CutCovarianceValue,
    ::testing::Values(
        Case{"kord", "kord", "kord", {"kord.drv"},
             {"sub1.qob", "   1.  2.5000000000000001D-05", "   1. 2.5000000000000001D-05"},
             narrow("sub1.qob at line 10", "2.5000000000000001D-05")},
        Case{"morvel", "morvel", "morvel", {"morvel.drv"},
             {"sub1.qob", "   1.  2.5000000000000001D-05", "   1. 2.5000000000000001D-05"},
             narrow("sub1.qob at line 10", "2.5000000000000001D-05")},
        Case{"tavisk", "tavisk", "tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"},
             {"sample.qob", "   1.   2.5110769256066824D-05", "   1. 2.5110769256066824D-05"},
             narrow("sample.qob at line 16", "2.5110769256066824D-05")},
        Case{"talvex", "talvex", "talvex", {"kord.drv"},
             {"sample35.qob", "   1.   2.3017950793282200D-05", "   1. 2.3017950793282200D-05"},
             narrow("sample35.qob at line 8", "2.3017950793282200D-05")},
        Case{"lomber", "lomber", "lomber", {"coords.qob", "baselines.qob", "1"},
             {"coords.qob", "   1.   7.9830649999999999D-04", "   1. 7.9830649999999999D-04"},
             narrow("coords.qob at line 10", "7.9830649999999999D-04")},
        Case{"holmvik", "holmvik", "holmvik", {"holmvik.lst", "holmvik.out", "2"},
             {"a.qob", "   1.   2.9817297002059051D-01", "   1. 2.9817297002059051D-01"},
             narrow("a.qob at line 6", "2.9817297002059051D-01")},
        Case{"brisken", "brisken", "brisken", {"brisken.drv"},
             {"sub1.qob", "    1.   5.9335312831104397D-07", "    1. 5.9335312831104397D-07"},
             {" data format error in:", "sub1.qob at line 12", "a number begins in column 8, which the layout skips",
              "'5.9335312831104397D-07'"}}),
    hostile::case_name);

// A net-file record whose seconds of latitude begin in the blank column
// before their field: read by its columns, 30.123456 seconds would be read as
// 0.123456 and the station put 30 seconds (about 900 m) away. The run stops
// naming the file, the line and the column.
class CutNetRecord : public ::testing::TestWithParam<Case> {};

TEST_P(CutNetRecord, StopsNamingFileLineAndColumn) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

// A longitude letter one column early, in the blank column after the
// seconds: its own field would read blank, and the station would go to
// 105.3 degrees east (118.2 for dulvar's) without a word.
INSTANTIATE_TEST_SUITE_P(
    Programs, CutNetRecord,
    ::testing::Values(Case{"kord", "kord", "kord", {"kord.drv"},
                           {"sites.net", "N40 15 30.123456", "N40 1530.1234560"},
                           {"sites.net at line 4", "a number begins in column 28, which the layout skips",
                            "field of columns 29-37: it is cut: '30.1234560'"}},
                      Case{"kord_letter", "kord", "kord", {"kord.drv"},
                           {"sites.net", "30.123456 W105", "30.123456W 105"},
                           {"sites.net at line 4", "a character stands in column 38, which the layout keeps blank "
                            "beside the field of columns 29-37: it is cut: '30.123456W'"}},
                      Case{"dulvar_letter", "dulvar", "dulvar", {"net.net", "out.txt", "1"},
                           {"net.net", "12.50000 W118", "12.50000W 118"},
                           {"net.net at line 2", "a character stands in column 39, which the layout keeps blank "
                            "beside the field of columns 31-38: it is cut: '12.50000W'"}}),
    hostile::case_name);

// A SINEX estimate that runs on past its field (columns 47-68) into the
// blank column before the sigma: read by its field it would lose its last
// exponent digit (-4685480 m read as -0.47 m). Every reader of estimate
// lines stops, naming the file, the line and the column.
class RunOnSinexValue : public ::testing::TestWithParam<Case> {};

TEST_P(RunOnSinexValue, StopsNamingFileLineAndColumn) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

const char* run_on = "the number of columns 47-68 runs on into column 69, which the layout skips: it is cut";

INSTANTIATE_TEST_SUITE_P(
    Programs, RunOnSinexValue,
    ::testing::Values(
        Case{"talvex", "talvex", "talvex", {"talvex.drv"},
             {"sample.snx", " -2.34123456780000E+06 2.00000E-03", "  -.234123456780000E+07.200000E-02"},
             {"sample.snx at line 18", run_on, "'-.234123456780000E+07.200000E-02'"}},
        Case{"morvel", "morvel", "morvel", {"solutions.drv"},
             {"solution.snx", " -1.28948197830000E+06 3.00000E-03", "  -.128948197830000E+07.300000E-02"},
             {" SINEX file solution.snx line 7: unreadable estimate line", run_on}},
        Case{"dovrel", "dovrel", "dovrel", {"network.snx", "network.net", "sinex"},
             {"network.snx", " -4.34607124360000E+06 1.00000E-03", "  -.434607124360000E+07.100000E-02"},
             {"network.snx at line 8", run_on, "'-.434607124360000E+07.100000E-02'"}}),
    hostile::case_name);

// A value that fills its field, from column 47 right after the constraint
// code to column 68, reads as the same value written one column right: the
// records are those of the file as written (the header holds the time).
TEST(RunOnSinexValue, AValueFillingItsFieldReads) {
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, "dovrel");
  const auto records = [&](const std::string& net) {
    std::vector<std::string> v;
    for (const std::string& l : testsupport::lines_of(pr.read_file(net)))
      if (!l.starts_with("*")) v.push_back(l);
    return v;
  };
  ASSERT_EQ(pr.run("dovrel", {"network.snx", "as_written.net", "sinex"}).status, 0);
  hostile::apply(pr, {"network.snx", "2 -4.34607124360000E+06", "2-4.346071243600000E+06"});
  const testsupport::RunResult r = pr.run("dovrel", {"network.snx", "filled.net", "sinex"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(records("filled.net"), records("as_written.net"));
  EXPECT_EQ(records("filled.net").size(), 2u);
}

}  // namespace
