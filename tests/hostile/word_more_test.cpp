// A line read as words (blank-separated) whose form fixes how many words it
// holds, with a number split by a blank: the number becomes two words and
// every word after it would be read in the place of the one before (X
// without its sign, a sigma of 0.2 m, a correlation of 0, an epoch years
// off). Each row is a program's example (or a small file beside it) with one
// such line: the run stops naming the file, the line and the words its form
// holds; the same files without the split read and the run ends normally.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

using hostile::EditCase;

// A quasi-observation file of one site and one extra entry (X-Pole) for
// talvex's style kord, with the drive file and the list that convert it.
std::vector<std::pair<std::string, std::string>> extra_entry_files() {
  std::string cov;
  for (int i = 1; i <= 4; ++i) {
    char head[8];
    std::snprintf(head, sizeof head, "%4d. ", i);
    cov += head;
    for (int j = 1; j <= i; ++j) cov += j == i ? "  1.0000000000000000D-05" : "  0.0000000000000000D+00";
    cov += '\n';
  }
  return {{"x.drv", " in_list: x.lst\n in_style: kord\nend\n"},
          {"x.lst", "1\nextra.qob extra_out.qob\n"},
          {"extra.qob", "year:    2010.000000\n"
                        "    1    1    0                    {network site number\n"
                        "PQRS_GPS\n"
                        "X-Pole__\n"
                        "   33    1    1    0               {obs. type, number\n"
                        "   1111111.1000000   -4444444.4000000    4444444.5000000  PQRS_GPS\n"
                        "        20.5000000     X-Pole__\n" +
                            cov}};
}

std::vector<EditCase> rows() {
  const std::string seven = "holds 8 words where its form holds 7";
  const std::string three = "a stacov correlation line holds 4 words where its form holds 3";
  return {
      // morvel, type 41: X one column off, its sign a word of its own.
      {"morvel_type41_parameter", "morvel", "morvel", {"corrections.drv"},
       {"pp_040715.stacov", "    1  ABCD STA X        -1.289481982343290E+06", "    1  ABCD STA X        - 1.289481982343290E+06"},
       {"pp_040715.stacov at line 2", "a stacov parameter line " + seven}},
      // ... a correlation with a blank after its point (read as 0, and the
      // block ended there).
      {"morvel_type41_correlation", "morvel", "morvel", {"corrections.drv"},
       {"pp_040715.stacov", "    2     1   3.500000000000000E-01", "    2     1   . 3500000000000000E-01"},
       {"pp_040715.stacov at line 14", three}},
      // morvel, type 43: a velocity's sigma with its exponent split.
      {"morvel_type43_parameter", "morvel", "morvel", {"corrections.drv"},
       {"vel_040716.stacov", "-1.200000000000000E+01  +-  1.500000000000000E+00",
        "-1.200000000000000E+01  +-  1.500000000000000E+0 0"},
       {"vel_040716.stacov at line 5", seven}},
      // pellin: X of the point-position file without its sign.
      {"pellin_parameter", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "-0.261998638704100E+07", "- 0.261998638704100E+07"},
       {"p1.stacov at line 2", seven}},
      {"pellin_correlation", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "    2     1   0.500000000000000E+00", "    2     1   0. 500000000000000E+00"},
       {"p1.stacov at line 12", three}},
      // talvex, style prawl: a sigma of 2 mm read as 0.2 m.
      {"talvex_prawl_parameter", "talvex", "talvex", {"prawl.drv"},
       {"sample.stacov", "+-   .200000000000000E-02", "+-   .200000000000000E-0 2"},
       {"sample.stacov at line 2", seven}},
      {"talvex_prawl_correlation", "talvex", "talvex", {"prawl.drv"},
       {"sample.stacov", "    2     1    .353830000000000E-01", "    2     1   . 353830000000000E-01"},
       {"sample.stacov at line 20", three}},
      // Mapping velocity rows: a longitude split (its latitude read as 0,
      // every later value one place on).
      {"rostavi_velocity_row", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "2"},
       {"vel.map", "  242.3000  34.1000", "  242.300 0  34.1000"},
       {"vel.map at line 3", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      {"rostavi_velocity_row_format1", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "1"},
       {"vel.map", "  240.6000  33.2000", "  240.600 0  33.2000"},
       {"vel.map at line 4", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      {"sarnet_velocity_row", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel.map", "  242.3000  34.1000", "  242.300 0  34.1000"},
       {"vel.map at line 3", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      // talvex, style bern_crdcov: the RMS of unit weight split (every
      // element scaled by its first part).
      {"talvex_bern_rms", "talvex", "talvex", {"bern.drv"},
       {"sample.COV", "RMS OF UNIT WEIGHT:   0.0015", "RMS OF UNIT WEIGHT:   0.001 5"},
       {"sample.COV at line 17", "the value of the \"RMS OF UNIT\" line holds 2 words where its form holds 1"}},
      // ... and the value one column late, its last digit past its 8
      // columns (read as 0.001).
      {"talvex_bern_rms_late", "talvex", "talvex", {"bern.drv"},
       {"sample.COV", "RMS OF UNIT WEIGHT:   0.0015", "RMS OF UNIT WEIGHT:    0.0015"},
       {"sample.COV at line 17", "the number of columns 21-28 runs on into column 29", "'0.0015'"}},
      // talvex, style kord: an extra entry's value split (X-Pole 1.0).
      {"talvex_kord_extra_entry", "talvex", "", {"x.drv"},
       {"extra.qob", "        20.5000000     X-Pole__", "    1 20.5000000     X-Pole__"},
       {"extra.qob at line 7", "an extra entry line holds 3 words where its form holds 2"},
       extra_entry_files()},
      // h-files: the year of the "Start" line split (morvel), the seconds of
      // the "ICs" line (talvex, style gamith).
      {"morvel_hfile_start", "morvel", "morvel", {"solutions.drv"},
       {"solution.hfile", "Start time: 2005  8  1", "Start time: 200 5  8  1"},
       {"solution.hfile at line 8", "the time of the line holds 7 words where its form holds 6"}},
      {"talvex_hfile_ics", "talvex", "talvex", {"gamit.drv"},
       {"sample.hfile", " ICs:  2005  4 10 12  0  1.5000", " ICs:  2005  4 10 12  0  1.50 00"},
       {"sample.hfile at line 15", "the time of the line holds 7 words where its form holds 6"}},
  };
}

class WordMore : public ::testing::TestWithParam<EditCase> {};

TEST_P(WordMore, StopsNamingFileLineAndForm) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

TEST_P(WordMore, FilesWithoutTheSplitRead) {
  const EditCase& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::prepare(pr, c.example, c.written, {});
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Readers, WordMore, ::testing::ValuesIn(rows()), hostile::case_name);

}  // namespace
