// One h-file, read alike by both of its readers: talvex's converter (style
// gamith) and morvel's reader of type 45. Each fixture is the filter
// example's solution.hfile after one edit; both programs must stop with a
// non-zero status and name the file, the line and the value. Line 19 is the
// parameter line of EFGH's latitude (the fourth of six); the covariance rows
// are lines 24 to 30 (row 6 on two lines).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

struct Case {
  std::string name;
  hostile::Edit edit;                 // of solution.hfile
  std::vector<std::string> expect;    // parts of both programs' messages
};

class HfileReaders : public ::testing::TestWithParam<Case> {};

// morvel on the h-file alone (the example's drive file with a list of one
// file), talvex converting it.
TEST_P(HfileReaders, BothStopNamingFileLineAndValue) {
  const Case& c = GetParam();
  const hostile::EditCase morvel{c.name, "morvel", "morvel", {"solutions.drv"}, c.edit, c.expect,
                                 {{"solutions.lst", "1\nsolution.hfile 45  0  1.0  1\n"}}};
  const hostile::EditCase talvex{
      c.name, "talvex", "", {"t.drv"}, c.edit, c.expect,
      {{"list.txt", "1\nsolution.hfile out.qob\n"}, {"t.drv", " in_list: list.txt\n in_style: gamith\nend\n"}}};
  {
    SCOPED_TRACE("morvel");
    testsupport::ProgramRun pr;
    hostile::run_stopping_case(pr, morvel);
  }
  {
    SCOPED_TRACE("talvex");
    testsupport::ProgramRun pr;
    pr.copy_in(testsupport::test_dir() / "../examples/morvel/solution.hfile");
    hostile::run_stopping_case(pr, talvex);
    EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out.qob"));
  }
}

const std::string lat4 = "0.5918011748351918";
const std::string at19 = "solution.hfile at line 19";

INSTANTIATE_TEST_SUITE_P(
    BadParameterLines, HfileReaders,
    ::testing::Values(
        Case{"nan", {"solution.hfile", lat4, "               NaN"}, {at19, "'NaN'"}},
        Case{"inf", {"solution.hfile", lat4, "               Inf"}, {at19, "'Inf'"}},
        Case{"hexadecimal", {"solution.hfile", lat4, "             0x1p3"}, {at19, "'0x1p3'"}},
        // The number field (columns 2-5) of a line that is no parameter line.
        Case{"junk", {"solution.hfile", "    4*EFGH GEOC LAT  rad", " junk in the parameter list"}, {at19, "'junk'"}},
        Case{"nul", {"solution.hfile", lat4, std::string("0.591801\0" "748351918", 18)},
             {at19, "a control character", "'0.591801^@748351918'"}},
        Case{"tab", {"solution.hfile", "rad        " + lat4, "rad       \t" + lat4},
             {at19, "a control character", "'^I" + lat4 + "'"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Covariance elements beyond the range of lib/ranges.hpp (1e16), and a
// negative variance, on the first line of a row and on the second.
INSTANTIATE_TEST_SUITE_P(
    BadCovariance, HfileReaders,
    ::testing::Values(
        Case{"element_1e17",
             {"solution.hfile", "2.500000000000001E-20", "1.000000000000000E+17"},
             {"solution.hfile at line 27", "element 1 of covariance row 4 is not a covariance element", "'1e+17'"}},
        Case{"element_1e308",
             {"solution.hfile", "1.600000000000000E-12", "1.00000000000000E+308"},
             {"solution.hfile at line 29", "element 3 of covariance row 6 is not a covariance element", "'1e+308'"}},
        Case{"negative_variance_first_line",
             {"solution.hfile", "E-16   1.600000000000000E-11", "E-16  -1.600000000000000E-11"},
             {"solution.hfile at line 26", "element 3 of covariance row 3, a variance, is negative", "'-1.6e-11'"}},
        Case{"negative_variance_second_line",
             {"solution.hfile", "\n         1.600000000000000E-11", "\n        -1.600000000000000E-11"},
             {"solution.hfile at line 30", "element 6 of covariance row 6, a variance, is negative", "'-1.6e-11'"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A number written over the blank columns before its field: read by its
// columns alone it would lose its first digit (the adjustment 2e-10 would read
// as 0, the variance 2.5e-19 as 5e-20).
INSTANTIATE_TEST_SUITE_P(
    CutNumbers, HfileReaders,
    ::testing::Values(
        Case{"adjustment_from_column_54",
             {"solution.hfile", lat4 + "      2.000000000000000E-10", lat4 + "   2.000000000000000000E-10"},
             {at19, "a number begins in column 54, which the layout skips", "'2.000000000000000000E-10'"}},
        Case{"element_from_column_7",
             {"solution.hfile", "         2.500000000000000E-19", "      2.500000000000000000E-19"},
             {"solution.hfile at line 24", "covariance row 1 does not read (a number begins in column 7",
              "'2.500000000000000000E-19'"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
