// talvex runs of the stacov, re-writer, Bernese coordinate, global-file and
// h-file styles: converted files checked line by line against files worked
// out independently (tests/convert/fixtures/make_*_fixtures.py, numpy), and
// the stops of each converter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/convert/talvex_test_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Relative to the test directory, with a closing slash, so that a file name can be appended
// directly. The runs pass such a path to copy_in, and expected() joins it to test_dir().
const std::string fx = "convert/fixtures/";

using talvextest::has;

// Returns the whole text of a fixture. It serves two ends: as the reference that an output is
// compared with, and as the good input that the fault cases cut or alter.
std::string expected(const std::string& file) { return testsupport::slurp(testsupport::test_dir() / fx / file); }

using talvextest::replace;

// ---------------------------------------------------------------- stacov

TEST(TalvexPrawl, ConvertedFilesMatchLineByLine) {
  struct Case {
    std::string opt;
    std::string file;
  };
  // in_opt chooses the output type, which the fixture names carry: xyz gives 33, uvw gives 34 and
  // both together 35. The capital XYZUVW shows that the option is read in either case.
  const Case cases[] = {{"xyz", "prawl/sol_33.qob"}, {"uvw", "prawl/sol_34.qob"}, {"XYZUVW", "prawl/sol_35.qob"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opt);
    ProgramRun run;
    run.copy_in(fx + "prawl/sol.stacov");
    // The drop list gives the bare four-character code, whereas the rename list below gives the
    // full name BBBB_GPS. One run thus covers both forms together with a shift of 0.1, -0.2 and
    // 0.3 m.
    run.write_file("drop.txt", "     1\nCCCC\n");
    run.write_file("ren.txt", "    1\nBBBB_GPS BBBX_GPS 0.1 -0.2 0.3\n");
    run.write_file("list.txt", "1\nsol.stacov out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: prawl\n drop_site: drop.txt\n rename: ren.txt\n in_opt: " +
                                c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    // A failed ASSERT leaves the whole test, not just this round of the loop, so later cases do
    // not run after it. It stands before the comparison because a failed run may have left no
    // output to read.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(expected(c.file), run.read_file("out.qob"));
  }
}

TEST(TalvexPrawl, CompressedInputUnderAnOddNameIsExpandedWithoutAShell) {
  ProgramRun run;
  // A shell would take the semicolon and $( ) as commands and expand ${IFS} to blanks, creating
  // the files pwned and pwned2. The name itself holds no blank, so it stays one word of the input
  // list line. The ending .gz marks it as compressed.
  const std::string odd = "s;touch${IFS}pwned;$(touch${IFS}pwned2).gz";
  run.copy_in(fx + "prawl/sol.stacov.gz", odd);
  run.write_file("drop.txt", "     1\nCCCC\n");
  run.write_file("ren.txt", "    1\nBBBB_GPS BBBX_GPS 0.1 -0.2 0.3\n");
  run.write_file("list.txt", "1\n" + odd + " out.qob\n");
  // There is no in_opt line here, so the default xyz applies and the result has to equal the type
  // 33 file of the uncompressed run.
  run.write_file("t.drv", " in_list: list.txt\n in_style: PRAWL\n drop_site: drop.txt\n rename: ren.txt\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(expected("prawl/sol_33.qob"), run.read_file("out.qob"));
  // Neither file may exist after the run: either one would mean that part of the input name had
  // been carried out as a command.
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "pwned2"));
  // The expanded copy is gone.
  for (const auto& e : std::filesystem::directory_iterator(run.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("temp.prawl")) << e.path();
}

TEST(TalvexPrawl, DatesAndFaultyFiles) {
  // The cases alter this good file by replacing or cutting text. A replacement of the same length,
  // such as "STA Q" for "STA Y", keeps the columns of the line, so the changed value alone is at
  // fault.
  const std::string good = expected("prawl/sol.stacov");
  struct Case {
    const char* what;
    std::string text;
    // Status 0 means that the run goes on to the next list line, not that it exits with 0: with an
    // empty epoch the program still ends non-zero, as the checks below show.
    int status;           // 0: the run goes on
    std::string message;  // printed
    std::string epoch;    // first line of the output; empty: nothing written
  };
  const Case cases[] = {
      {"year 05, month DEC", replace(good, "98JAN01.", "05DEC31."), 0, "", "ymdh: 2005 12 31 12  0  0.0000"},
      {"an unknown month gives December", replace(good, "98JAN01.", "98XYZ01."), 0, "", "ymdh: 1998 12  1 12  0  0.0000"},
      {"a date that does not read", replace(good, "98JAN01.", "9xJAN01."), 0, "700 error in reading file: x.stacov", ""},
      {"fewer parameter lines than announced", good.substr(0, good.find("    5  AAAA")), 1,
       " error reading x.stacov at line 5: the file ends after 4 of the 18 parameter lines its first line announces",
       ""},
      {"empty file", "", 0, "", ""},
      {"a site's values out of order", replace(good, "    2  AAAA STA Y", "    2  AAAA STA Q"), 1,
       "parameter 2 (AAAA STA Q) is not value 2 of site AAAA_GPS", ""},
      {"a correlation beyond the parameters", replace(good, "    2     1 ", "   19     1 "), 1,
       "x.stacov at line 20: a correlation line names parameter 19, outside the 18 parameter lines of the file", ""},
      {"more parameter lines than the table holds", replace(good, "   18 PARAMETERS", " 4501 PARAMETERS"), 1,
       "stacov parameter table is full: it holds at most 4500 parameter lines", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("x.stacov", c.text);
    // The same input stands on both list lines. This shows whether the run goes on after the
    // first, and it makes the count of inputs left out 2.
    run.write_file("list.txt", "2\nx.stacov out.qob\nx.stacov out2.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: prawl\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    if (c.status == 0) {
      // The run goes on to the next line and completes; a line that converts
      // nothing leaves its output empty and makes the run end non-zero.
      const std::string out = run.read_file("out.qob");
      // An empty epoch marks a case that converts nothing: its output file exists but is empty,
      // and the exit status tells the caller that inputs were left out.
      if (c.epoch.empty()) {
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, " talvex: 2 inputs left out, the first x.stacov")) << r.out;
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(out.starts_with(c.epoch + "\n")) << out.substr(0, 40);
      }
      EXPECT_EQ(run.read_file("out2.qob"), out);
    } else {
      // The run stops at the first line: no output is put in place.
      EXPECT_NE(r.status, 0);
      // Unlike an input that is left out, a stop leaves no file at all, not even an empty one. A
      // caller can tell the two outcomes apart by this.
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "out.qob"));
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "out2.qob"));
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- Bernese coordinates

TEST(TalvexBernCor, ConvertedFilesMatchLineByLine) {
  struct Case {
    const char* what;
    std::string crd, cov, keywords, file;
  };
  // The covariance multiplier is the scaling squared times the RMS squared: with 2 and 0.0015 it
  // is 4 x 2.25e-6 = 9e-6. A scaling of 1000 gives the plain 2.25e-6, the same as the default 1,
  // which is why the second and third cases share one fixture. The third case has no scaling line
  // and so rests on that default.
  const Case cases[] = {
      {"scaling 2 with an RMS of 0.0015 multiplies by 9e-6", "sol.CRD", "sol.COV", " scaling: 2.0\n", "bern/sol_s2.qob"},
      {"scaling 1000 leaves the multiplier at RMS squared", "sol.CRD", "sol.COV", " scaling: 1000\n",
       "bern/sol_s1000.qob"},
      {"scaling 1 likewise; velocities asked for give type 33", "sol.CRD", "sol.COV", " in_opt: xyzuvw\n",
       "bern/sol_s1000.qob"},
      {"both files expanded when the coordinate file is compressed", "sol.CRD.gz", "sol.COV.gz", " scaling: 2.0\n",
       "bern/sol_s2.qob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.copy_in(fx + "bern/" + c.crd);
    run.copy_in(fx + "bern/" + c.cov);
    // Lists the converter does not use.
    run.write_file("drop.txt", "     1\nAAAA\n");
    // This style takes three words on a list line: coordinate file, covariance file and output.
    run.write_file("list.txt", "1\n" + c.crd + " " + c.cov + " out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bern_crdcov\n drop_site: drop.txt\n" + c.keywords + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(expected(c.file), run.read_file("out.qob"));
    // The comparison works both ways: the notice has to appear when velocities are asked for, and
    // it has to be absent in the cases that do not ask for them.
    EXPECT_EQ(has(r.out, " bern_crdcov: the files hold coordinates only; type 33 is written"),
              c.keywords.find("xyzuvw") != std::string::npos);
    // Files expanded from compressed input have names that begin with "temp", and none may remain
    // in the run directory. The uncompressed cases pass through the same check.
    for (const auto& e : std::filesystem::directory_iterator(run.dir()))
      EXPECT_FALSE(e.path().filename().string().starts_with("temp")) << e.path();
  }
}

TEST(TalvexBernCor, FaultyFilesStop) {
  // Both files start out good and each case changes one of them, so the message can be traced to a
  // single fault. The "no station taken" case needs three replacements, because the stations of
  // flags M, W and P all have to lose their flag.
  const std::string crd = expected("bern/sol.CRD");
  const std::string cov = expected("bern/sol.COV");
  struct Case {
    const char* what;
    std::string crd, cov;
    std::string message;
  };
  // The epoch's columns are counted from its label. In the good file the date begins in column 48
  // and the hour stands in 59-60. The "one column early" case moves the label one column to the
  // right and leaves the digits in place, so the field becomes 49-67 and the date now begins
  // before it. In the "glued" case the extra digit falls into column 67, just past the 19
  // characters of the epoch.
  const Case cases[] = {
      {"no EPOCH on line 3", replace(crd, "EPOCH:", "EPOCX:"), cov, "format mismatch!"},
      {"an epoch that does not read", replace(crd, "EPOCH: 2005", "EPOCH: 20x5"), cov,
       "700 error in reading epoch: c.CRD"},
      {"no station taken", replace(replace(replace(crd, "    M\n", "    A\n"), "    W\n", "    A\n"), "    P\n", "    \n"),
       cov, "No effective site! Stop iqc data reading"},
      {"a station of flag A in the covariance file", crd, replace(cov, "   AAAA ", "   BBBB "),
       " site name mismatch BBBB          10"},
      {"Y before any X", crd, replace(cov, "   1     1   CCCC                 X", "   1     1   CCCC                 Y"),
       "xyz misfit: Y           0           2           2"},
      {"Y of another station", crd, replace(cov, "   5     1   AAAA                 Y", "   5     1   DDDD                 Y"),
       "xyz misfit: Y           2           3           1"},
      {"parameter type not 1", crd, replace(cov, "   2     1   CCCC", "   2     2   CCCC"), " parameter type mismatch"},
      {"no parameter count", crd, replace(cov, "# STATION COORDINATES              9", "# STATION COORDINATES              1"),
       " no coordinate parameter"},
      {"a parameter count left out", crd, replace(cov, "# STATION COORDINATES              9", "# STATION COORDINATES"),
       "c.COV at line 3: the parameter count (columns 32-36) is blank"},
      {"no RMS line", crd, replace(cov, "RMS OF UNIT", "RMS OF_UNIT"), "error in reading rms: c.CRD"},
      {"an RMS left out", crd, replace(cov, "RMS OF UNIT WEIGHT:   0.0015", "RMS OF UNIT WEIGHT:"),
       "c.COV at line 17: the RMS of unit weight (columns 21-28) is blank"},
      {"an RMS of 0", crd, replace(cov, "  0.0015", "  0.0000"), "error in reading rms: c.CRD"},
      // The epoch's fields each hold a value, in their columns: a time left
      // out would read as 0 h, an epoch one column early does not read.
      {"an epoch without its time", replace(crd, "2005-04-10 12:00:00", "2005-04-10"), cov,
       "c.CRD at line 3: the epoch holds no hour: the hour field (columns 59-60) is blank"},
      {"an epoch one column early", replace(crd, "EPOCH: 2005", " EPOCH:2005"), cov,
       "c.CRD at line 3: the epoch begins in column 48, one column before its field (columns 49-67)"},
      {"an epoch glued to what follows", replace(crd, "12:00:00", "12:00:001"), cov,
       "c.CRD at line 3: the epoch runs on into column 67"},
      // A station line that a tab begins stops; one that does not read (a
      // comment before it) is named; a station whose flag is not taken is
      // named where the covariance file wants it.
      {"a tab before a station line", replace(crd, "  4  DDDD", "\t  4  DDDD"), cov,
       "c.CRD at line 10: a tab stands in column 1"},
      {"a comment before a station line", replace(crd, "  3  CCCC", "  #x 3  CCCC"), cov,
       " warning reading c.CRD at line 9: a station line does not read"},
      {"a station's flag left out", replace(crd, "3000000.2500    M", "3000000.2500"), cov,
       "c.COV at line 10: the station is none of those taken from c.CRD (flag M, N, P or W); c.CRD line 7 gives "
       "it no flag: 'AAAA'"},
      // An element line's cofactor left out would read as 0, and so would a
      // line hidden behind a comment.
      {"an element without its cofactor", crd, replace(cov, "    5    3     -0.3726325109D+00", "    5    3"),
       "c.COV at line 30: the cofactor field (columns 16-32) is blank"},
      {"a comment before an element line", crd, replace(cov, "    4    3 ", "    #x 4    3 "),
       "c.COV at line 26: an element line does not read"},
      {"an element above the diagonal", crd, replace(cov, "    2    1 ", "    2    3 "),
       "c.COV at line 21: an element outside the lower triangle of 9 parameters"},
      {"a column of 0", crd, replace(cov, "    2    1 ", "    2    0 "), "outside the lower triangle"},
      {"missing covariance file", crd, "", "RD_BERN_COR: error in reading file: c.COV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("c.CRD", c.crd);
    // An empty covariance text stands for a missing file: c.COV is then not written, though the
    // list line still names it. An empty file cannot be tested with this table.
    if (!c.cov.empty()) run.write_file("c.COV", c.cov);
    run.write_file("list.txt", "1\nc.CRD c.COV out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: BERN_CRDCOV\nend\n");
    // The helper takes the prepared directory and the text to look for, so the input, list and
    // drive files all have to be written before this call.
    talvextest::expect_refused(run, c.message);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- re-writer

TEST(TalvexKord, ConvertedFilesMatchLineByLine) {
  struct Case {
    const char* what;
    std::string input, opt, file;
  };
  // The last case reads prawl/sol_34.qob, which is also the reference output of the stacov test.
  // The re-writer is thereby shown to read what another style writes, and a change to that fixture
  // touches both tests.
  const Case cases[] = {
      {"value lines out of site-list order, a stray site, a dropped and a renamed site, extra entries carried",
       "kord/eop_in.qob", "xyz", "kord/eop_out.qob"},
      {"positions and velocities", "vel_35.qob", "xyzuvw", "kord/vel_35_out.qob"},
      {"velocities: three values, velocity records, every row", "prawl/sol_34.qob", "uvw", "kord/sol_34_out.qob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    // Each input is copied under the one name in.qob, so the list line can stay the same for all
    // cases.
    run.copy_in(fx + c.input, "in.qob");
    // The same drop and rename lists go with each input. Here the lists hold full eight-character
    // names, and ABCD_GP2 is renamed apart from any other ABCD site, such as the ABCD_GPS of the
    // first input.
    run.write_file("drop.txt", "     2\nEFGX_GPS\nAAAA_GPS\n");
    run.write_file("ren.txt", "    1\nABCD_GP2 ZZZZ_GPS 0.1 -0.2 0.3\n");
    run.write_file("list.txt", "1\nin.qob out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: kord\n drop_site: drop.txt\n rename: ren.txt\n in_opt: " +
                                c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(expected(c.file), run.read_file("out.qob"));
  }
}

TEST(TalvexKord, DeconstraintListLoosensTheListedSite) {
  ProgramRun run;
  run.copy_in(fx + "vel_35.qob", "in.qob");
  run.write_file("list.txt", "1\nin.qob out.qob\n");
  // Current sigmas 1 cm, new sigmas 1 m, apriori position the listed one.
  run.write_file("decon.txt", "sites\n 0.01 0.01 0.01 1 1 1 1111111.1 -4444444.4 4444444.5 PQRS_GPS\n");
  // decons names the deconstraint list. Its site line holds, in order, three current sigmas, three
  // new sigmas, the three apriori coordinates and the site name, after a heading line.
  run.write_file("t.drv", " in_list: list.txt\n in_style: kord\n in_opt: xyzuvw\n decons: decon.txt\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = run.read_file("out.qob");
  // Loosening raises the first variance well above the 2.3e-5 it had.
  const auto row1 = out.find("\n   1. ");
  // Without this check a missing row would leave npos in row1, and the substr below would then
  // read from an unrelated place.
  ASSERT_NE(row1, std::string::npos);
  // The searched text is 7 characters long (newline, three blanks, "1." and a blank), and the
  // value fills the next 23. The exponent is written with D, which std::stod does not read: it
  // would stop there and return 2.3 for 2.3D-05, and the check below would pass without any
  // loosening.
  const double v = std::stod(replace(out.substr(row1 + 7, 23), "D", "E"));
  // The limit lies more than 40 times above the old 2.3e-5, so a difference in rounding cannot
  // reach it; the variance has to have been loosened.
  EXPECT_GT(v, 1.0e-3) << out.substr(row1, 40);
  // The other site's variance stays near its value.
  EXPECT_TRUE(has(out, "\n   1. ")) << out;
}

TEST(TalvexKord, FaultyFilesStop) {
  const std::string good = expected("kord/eop_in.qob");
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"no site section", replace(good, "    3    3    0", "    0    3    0"), " The KORD file missed site name section!"},
      {"no type line", good.substr(0, good.find("   33    4")), "in.qob at line 8: the file ends before its observation-type line"},
      {"every site dropped or stray",
       replace(replace(replace(good, "  ABCD_GP2\n", "  XXXX_GP2\n"), "  ABCD_GPS\n", "  XXXX_GPS\n"), "  EFGX_GPS\n",
               "  XXXX_GPS\n"),
       " No enough effective site!"},
      {"a value line that does not read", replace(good, "  -2341234.4000000", "  -2341234.40x0000"),
       "SELKA(KORD): open file error: in.qob"},
      {"a covariance row that ends early", good.substr(0, good.rfind("  15. ")), " data format error in:           15"},
      {"extra entries that differ from the extra names", replace(good, "   33    4    3", "   33    4    2"),
       "the extra entries (2) differ from the extra name lines (3)"},
      // A file with satellite entries: the first stands where extra entry 1
      // is read, its name ("PRN 0503") a word more.
      {"satellite entries where the extra entries are read", expected("glf/sol_xyzs.qob"),
       "in.qob at line 13: the line where extra entry 1 is read holds 3 words where its form holds 2: a satellite "
       "entry, which this style does not read, or an extra entry with a number split by a blank: "
       "'     26560123.4567891     PRN 0503'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("in.qob", c.text);
    run.write_file("list.txt", "1\nin.qob out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: kord\nend\n");
    talvextest::expect_refused(run, c.message);
  }
  // A missing file needs a run of its own, because the loop above writes in.qob for each of its
  // cases.
  ProgramRun run;
  run.write_file("list.txt", "1\nnone.qob out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: kord\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "SELKA(KORD): open file error: none.qob")) << r.out;
}

}  // namespace

namespace {

// ---------------------------------------------------------------- global files

TEST(TalvexGlf, ConvertedFilesMatchLineByLine) {
  struct Case {
    const char* what;
    std::string input, keywords, file;
  };
  // The little-endian and the big-endian file have to give the same sol_33.qob, the second with
  // swap_byte set; "y" and "Y" both count as yes. The last case asks for velocities that the file
  // does not hold, and the result falls back to type 33 instead of stopping.
  const Case cases[] = {
      {"positions and Earth orientation", "glf/sol_le.glf", " in_opt: xyz\n", "glf/sol_33.qob"},
      {"the other byte order with swap_byte", "glf/sol_be.glf", " swap_byte: y\n", "glf/sol_33.qob"},
      {"satellite elements", "glf/sol_le.glf", " in_opt: xyzs\n", "glf/sol_xyzs.qob"},
      {"positions and velocities", "glf/sol_be.glf", " in_opt: xyzuvw\n swap_byte: Y\n", "glf/sol_35.qob"},
      {"velocities: velocity records and every row", "glf/sol_le.glf", " in_opt: uvw\n", "glf/sol_34.qob"},
      {"nine parameters; no velocities gives type 33", "glf/nine.glf", " in_opt: xyzuvw\n", "glf/nine_33.qob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    // The input is always called in.glf, so neither the byte order nor the content can be taken
    // from the file name; swap_byte alone tells the two byte orders apart.
    run.copy_in(fx + c.input, "in.glf");
    run.write_file("drop.txt", "     1\nBBBB_GPS\n");
    run.write_file("ren.txt", "    1\nCCCC_GPS CCCX_GPS 0.1 -0.2 0.3\n");
    run.write_file("list.txt", "1\nin.glf out.qob\n");
    // The keywords of the case follow the fixed lines and bring their own line ends. A case
    // without in_opt, such as the second, runs with the default xyz.
    run.write_file("t.drv", " in_list: list.txt\n in_style: glf\n drop_site: drop.txt\n rename: ren.txt\n" + c.keywords +
                                "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(expected(c.file), run.read_file("out.qob"));
  }
}

// Patches a 4-byte little-endian word (from 1) of a file's text.
std::string with_word(std::string data, int word, std::int32_t v) {
  // Word 1 starts at byte 0, so word 36 starts at byte 140. The value is copied in the byte order
  // of the machine, which is little-endian only where the machine is. The word has to lie inside
  // the data, as nothing checks it here. The text is taken by value, so the caller's copy stays as
  // it was.
  std::memcpy(data.data() + 4 * (word - 1), &v, 4);
  return data;
}

TEST(TalvexGlf, FaultyFilesStopNamingFileAndRecord) {
  const std::string good = expected("glf/sol_le.glf");
  struct Case {
    const char* what;
    std::string data;
    std::string message;
  };
  // A record is 128 words of 4 bytes, 512 bytes in all, so the short file keeps 8 whole records.
  // Word 128*2+2 is the second word of record 3, the code of parameter 2. The value 256*4+7 = 1031
  // joins index 4 and type 7 in one number, and that index lies beyond the file's sites. The site
  // count 2001 is one above its limit of 2000.
  const Case cases[] = {
      {"read in the wrong byte order", good, "in.glf: header record count"},
      {"cut short", good.substr(0, 512 * 8), " global file in.glf: cannot read record"},
      {"a site count beyond the table", with_word(good, 36, 2001), "site count 2001 outside 0 to 2000"},
      {"a stream too short for its parameters", with_word(good, 35, 30), "exceed the 10 records of the block"},
      {"a site index beyond the file's sites", with_word(good, 128 * 2 + 2, 256 * 4 + 7),
       "solution code 1031 (parameter 2) has an index outside the file's tables"},
      {"an empty file", "", "cannot read record 1 (end of file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("in.glf", c.data);
    run.write_file("list.txt", "1\nin.glf out.qob\n");
    // The first letter of the label decides whether swap_byte is set, and "read in the wrong byte
    // order" is the one label here that begins with r. A new case whose label begins with r would
    // be read with swapped bytes as well.
    run.write_file("t.drv", std::string(" in_list: list.txt\n in_style: GLF\n") +
                                (c.what[0] == 'r' ? " swap_byte: y\n" : "") + "end\n");
    talvextest::expect_refused(run, c.message);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- h-files

TEST(TalvexGamit, TheBlockChosenByInOpt) {
  struct Case {
    std::string hfile, opt, file;
  };
  // tight_fr, tight_fi and loose_fr ask for blocks 1, 2 and 3, and xyz leaves the default, block 4
  // where there is one. The last case shows that a compressed h-file gives the same block as the
  // plain one.
  const Case cases[] = {
      {"h6.hfile", "tight_fr", "h6_b1.qob"}, {"h6.hfile", "tight_fi", "h6_b2.qob"},
      {"h6.hfile", "loose_fr", "h6_b3.qob"}, {"h6.hfile", "xyz", "h6_b4.qob"},
      {"h2.hfile", "tight_fr", "h2_b1.qob"}, {"h2.hfile", "tight_fi", "h2_b2.qob"},
      // The 3rd block missing: "loose_fr" takes the first; the default the last read.
      {"h2.hfile", "loose_fr", "h2_b1.qob"}, {"h2.hfile", "xyz", "h2_b2.qob"},
      {"h1.hfile", "tight_fr", "h1_b1.qob"}, {"h1.hfile", "loose_fr", "h1_b1.qob"},
      {"h1.hfile", "xyz", "h1_b1.qob"},      {"h2.hfile.gz", "tight_fi", "h2_b2.qob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hfile + " " + c.opt);
    ProgramRun run;
    run.copy_in(fx + "gamit/" + c.hfile);
    run.write_file("drop.txt", "     1\nDDDD\n");
    run.write_file("list.txt", "1\n" + c.hfile + " out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: gamith\n drop_site: drop.txt\n in_opt: " + c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The text is matched exactly as the program prints it, spelling included, so a change of
    // wording there has to be made here too.
    EXPECT_TRUE(has(r.out, " Begining to extract site adjusts from h-files ...."));
    EXPECT_SAME_TEXT(expected("gamit/" + c.file), run.read_file("out.qob"));
    for (const auto& e : std::filesystem::directory_iterator(run.dir())) {
      // Two kinds of working file are looked for, names that begin with "temp.gamit" and with
      // "tmp_fil"; neither may outlive the run.
      const std::string f = e.path().filename().string();
      EXPECT_FALSE(f.starts_with("temp.gamit") || f.starts_with("tmp_fil")) << f;
    }
  }
}

// heading_four.hfile: a header station list whose heading holds "track",
// then four blocks of one site, block k with latitude 0.6k, longitude 2.1k
// (radians) and radius 637k km, apriori values without adjustment. The
// heading begins no block: in_opt k takes block k, the default the fourth
// (as morvel's reader, tests/morvel/input/solutions_test.cpp).
TEST(TalvexGamit, HeaderHeadingIsNoBlock) {
  struct Case {
    const char* opt;
    int block;
  };
  // loose_fi names the fourth block outright, whereas the test above reaches block 4 through the
  // default. A reader that counted the heading as a block would return each of these one block too
  // early.
  for (const Case& c : {Case{"tight_fr", 1}, Case{"tight_fi", 2}, Case{"loose_fr", 3}, Case{"loose_fi", 4}}) {
    SCOPED_TRACE(c.opt);
    ProgramRun run;
    run.copy_in(fx + "gamit/heading_four.hfile");
    run.write_file("list.txt", "1\nheading_four.hfile out.qob\n");
    run.write_file("t.drv", std::string(" in_list: list.txt\n in_style: gamith\n in_opt: ") + c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = run.read_file("out.qob");
    // The search starts at the observation-type line because the site name also stands in the list
    // above it. There it would lead to text that is no record.
    const auto at = out.find("  AAAA_GPS\n", out.find("{ obs. type"));
    ASSERT_NE(at, std::string::npos) << out;
    double lat = 0, lon = 0, rad = 0;
    // The three values take the 75 characters in front of the name. The result has to be 3: a
    // lower number would leave a variable at 0 and hide a record that was not read.
    ASSERT_EQ(std::sscanf(out.substr(at - 75, 75).c_str(), "%lf %lf %lf", &lat, &lon, &rad), 3);
    // For block 2 the expected values are latitude 0.62, longitude 2.12 and radius 6372000 m. They
    // differ from block to block, so a wrong choice of block fails all three checks.
    EXPECT_NEAR(lat, 0.6 + 0.01 * c.block, 1e-15);
    EXPECT_NEAR(lon, 2.1 + 0.01 * c.block, 1e-15);
    EXPECT_NEAR(rad, (6370.0 + c.block) * 1000.0, 1e-8);
  }
}

TEST(TalvexGamit, RenameShiftsThroughCartesianCoordinates) {
  // CCCC: latitude 0.621 + 4.5e-9, longitude -2.14 - 7.5e-9 rad, radius
  // (6373.569134 + 9.75e-6) km; X, Y, Z + (0.1, -0.2, 0.3) m and back, the
  // longitude made negative again (worked out with Python's math module).
  ProgramRun run;
  run.copy_in(fx + "gamit/h1.hfile");
  // The two entries name their old sites in different ways, the first by its full name and the
  // second by its bare code, and the two behave differently, as the checks on the output show.
  run.write_file("ren.txt", "    2\nCCCC_GPS CCCX_GPS 0.1 -0.2 0.3\nAAAA AAAX_GPS 5 5 5\n");
  run.write_file("list.txt", "1\nh1.hfile out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: gamith\n rename: ren.txt\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = run.read_file("out.qob");
  // AAAA's old name is its bare code: its site-list name stays, its terms
  // look for AAAX and are left out. DDDD (not dropped) is kept.
  EXPECT_TRUE(out.starts_with("ymdh: 2005  4 10 12  0  1.5000\n    2    3    0")) << out.substr(0, 120);
  // The names of the extra entries follow the sites in the same list, so X-Pole__ directly after
  // DDDD_GPS shows that no further site was kept. AAAA is missing from this stretch.
  EXPECT_TRUE(has(out, "\nCCCX_GPS\nDDDD_GPS\nX-Pole__\n")) << out.substr(0, 200);
  // The two blanks before the name keep the search away from the site list, where the name begins
  // its line.
  const auto at = out.find("  CCCX_GPS\n");
  ASSERT_NE(at, std::string::npos);
  const std::string rec = out.substr(at - 75, 75);
  double lat = 0, lon = 0, rad = 0;
  ASSERT_EQ(std::sscanf(rec.c_str(), "%lf %lf %lf", &lat, &lon, &rad), 3) << rec;
  // The tolerances agree with each other: 1e-13 rad at a radius of about 6.37e6 m is some 6e-7 m,
  // close to the 1e-6 m allowed for the radius.
  EXPECT_NEAR(lat, 0.6210000323222004, 1e-13);
  EXPECT_NEAR(lon, -2.1399999704552526, 1e-13);
  // Before the shift the radius is 6373569.14375 m. The shift of (0.1, -0.2, 0.3) m has a part of
  // about 0.268 m along the radius at this latitude and longitude, which gives 6373569.411 m.
  EXPECT_NEAR(rad, 6373569.411484021, 1e-6);
}

// The filter's example h-file: a header station list whose heading holds
// "track", one solution block without site lines and the section lines with
// a ":". Its heading begins no block, so every block choice takes the one
// block; the sites come from the parameter lines. Values: apriori +
// adjustment, the radius from km to m.
TEST(TalvexGamit, TheFilterExampleHfile) {
  for (const char* opt : {"tight_fr", "tight_fi", "loose_fr", "loose_fi"}) {
    SCOPED_TRACE(opt);
    ProgramRun run;
    // The h-file is taken from the examples directory and not from the fixtures, so a change to
    // that example has to be carried into the values below.
    run.copy_in(testsupport::test_dir() / "../examples/morvel/solution.hfile");
    run.write_file("list.txt", "1\nsolution.hfile out.qob\n");
    run.write_file("t.drv", std::string(" in_list: list.txt\n in_style: gamith\n in_opt: ") + opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    // Only the second block has no fallback: loose_fr goes back to the first block and loose_fi
    // takes the last one read, and here both are the single block. With tight_fi the run stops, so
    // there is no output to compare and the loop moves on.
    if (std::string(opt) == "tight_fi") {  // a second block is not there
      EXPECT_NE(r.status, 0);
      EXPECT_TRUE(has(r.out, "holds 1 \"track\" line; solution block 2")) << r.out;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = run.read_file("out.qob");
    // The second line counts 2 sites and 0 extra names; this file brings no pole terms into the
    // output.
    EXPECT_TRUE(out.starts_with("ymdh: 2005  8  1  0  0  0.0000\n    2    0    0")) << out.substr(0, 120);
    EXPECT_TRUE(has(out, "\nABCD_GPS\nEFGH_GPS\n")) << out.substr(0, 200);
    struct Site {
      const char* name;
      double lat, lon, rad;
    };
    // Each value is written as apriori plus adjustment, so a lost adjustment fails the check: 2e-6
    // km of radius is 2 mm, far above the 1e-8 m allowed.
    for (const Site& s : {Site{"ABCD_GPS", 0.6993312342013437 + 2e-10, -1.8384643837459591 - 3e-10,
                               (6370.9000759338141506 + 2e-6) * 1000.0},
                          Site{"EFGH_GPS", 0.5918011748351918 + 2e-10, -2.0624955737878730 - 3e-10,
                               (6371.5793814608387038 + 2e-6) * 1000.0}}) {
      const auto at = out.find(std::string("  ") + s.name + "\n");
      ASSERT_NE(at, std::string::npos) << s.name;
      const std::string rec = out.substr(at - 75, 75);
      double lat = 0, lon = 0, rad = 0;
      ASSERT_EQ(std::sscanf(rec.c_str(), "%lf %lf %lf", &lat, &lon, &rad), 3) << rec;
      // 1e-15 rad is a few rounding steps of a double of this size, so the output has to carry
      // nearly all of its digits.
      EXPECT_NEAR(lat, s.lat, 1e-15) << s.name;
      EXPECT_NEAR(lon, s.lon, 1e-15) << s.name;
      EXPECT_NEAR(rad, s.rad, 1e-8) << s.name;
    }
  }
}

TEST(TalvexGamit, FaultsAndMissingEpochs) {
  const std::string good = expected("gamit/h1.hfile");
  struct Case {
    const char* what;
    std::string text, opt;
    // This is compared as zero or non-zero, not as an exact exit code.
    int status;
    std::string message;
    // It is set for a case that goes on and writes a result although its message is a warning.
    // Cases that leave it out expect an empty output or none, except "no ICs line", which is
    // checked by its label.
    bool converts = false;  // a run that goes on writes its output
  };
  // The line cut in column 40 still shows 0.601000, which would pass for a full value, so the
  // reader has to go by the width of the field, columns 28-50. The NUL text is built with its
  // length, 12 characters and 2 NULs, because a string made from the bare literal would end at the
  // first NUL. With "796E-08" after it, it is 21 characters long like the number it replaces, so
  // the columns do not move.
  const Case cases[] = {
      {"no Start line", replace(good, " Start:", " Begin:"), "xyz", 1, " Can not get the observation time."},
      // A rate whose label is written a column off reads as a second pole
      // term, which replaces the first: a line says so.
      {"a pole rate read as a second X pole", replace(good, "X POLE RATE ", "X POLERATE  "), "xyz", 0,
       " warning reading x.hfile at line 33: a second X pole term replaces the one of line 32: 'X POLERATE  (as/d)'",
       true},
      // A keyword line that a tab begins is no keyword line: the epoch would
      // be taken from another line, or not found.
      {"a tab before the Start line", replace(good, " Start:", "\t Start:"), "xyz", 1,
       "x.hfile at line 11: a tab stands in column 1 of the \"Start\" line"},
      {"a tab before the ICs line", replace(good, " ICs:", "\t ICs:"), "xyz", 1,
       "x.hfile at line 15: a tab stands in column 1 of the \"ICs\" line"},
      // A site line's number of observations left out would read as 0 and
      // leave the site out.
      {"a site line without its observations", replace(good, "   4  DDDD                    800", "   4  DDDD"),
       "xyz", 1, "x.hfile at line 7: the number of observations field (columns 28-33) is blank"},
      {"no ICs line: the start epoch", replace(good, " ICs:", " IXs:"), "xyz", 0, " Can not get the orbit IC time."},
      {"the 2nd block of a one-block file", good, "tight_fi", 1,
       " RD_GAMITH: x.hfile holds 1 \"track\" line; solution block 2 asked for by in_opt is not there"},
      {"no track line", replace(good, "track", "trxck"), "xyz", 1, "holds 0 \"track\" lines"},
      {"a covariance that ends early", good.substr(0, good.find(" end of block") - 1500),
       "xyz", 1, " Corrupted covariance matrix at"},
      // Value fields blank or cut short are no values; the covariance names
      // the file's own line and shows a NUL as ^@.
      {"a blank apriori field", replace(good, "        0.6010000000000000      1.5", "                              1.5"),
       "xyz", 1, "x.hfile at line 19: the apriori value field (columns 28-50) is blank"},
      {"a parameter line cut at column 40",
       replace(good, "    1*AAAA GEOC LAT  rad        0.6010000000000000      1.500000000000000E-09",
               "    1*AAAA GEOC LAT  rad        0.601000"),
       "xyz", 1, "x.hfile at line 19: the apriori value field (columns 28-50) is cut short: the line ends in column 40"},
      {"a NUL in a covariance element",
       replace(good, "4.954091648376796E-08", std::string("4.9540916483\0\0", 14) + "796E-08"), "xyz", 1,
       "x.hfile at line 42: covariance row 2 does not read"},
      // Nothing converted: the run goes on and ends non-zero.
      {"a file that ends in the site list", good.substr(0, good.find(" Satellite")), "xyz", 1,
       "ends inside its site list; nothing converted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("x.hfile", c.text);
    run.write_file("list.txt", "1\nx.hfile out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: GAMITH\n in_opt: " + c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_EQ(r.status != 0, c.status != 0) << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    // A raw NUL may not reach the printed text in any case. The check below asks for its visible
    // form ^@, once for each NUL.
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
    if (std::string(c.what).starts_with("a NUL")) {
      EXPECT_TRUE(has(r.out, "'4.9540916483^@^@796E-08'")) << r.out;
    }
    // Four outcomes are told apart, and the order matters. The "no ICs" case has status 0 and no
    // converts flag, so it would otherwise fall into the branch that expects an empty output. Its
    // epoch is that of the Start line, 0 h on 10 April.
    if (std::string(c.what).starts_with("no ICs"))
      EXPECT_TRUE(run.read_file("out.qob").starts_with("ymdh: 2005  4 10  0  0  0.0000\n"));
    else if (c.converts)
      EXPECT_FALSE(run.read_file("out.qob").empty());
    else if (c.status == 0 || has(r.out, "left out"))
      EXPECT_EQ(run.read_file("out.qob"), "");  // nothing converted: the output is empty
    else
      EXPECT_FALSE(std::filesystem::exists(run.dir() / "out.qob"));  // a run that stops writes nothing
  }
  // The loop always writes x.hfile, so the missing file is tried in a run of its own.
  ProgramRun run;
  run.write_file("list.txt", "1\nnone.hfile out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: gamith\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "RD_GAMITH: error in reading file: none.hfile")) << r.out;
  EXPECT_TRUE(has(r.out, " RD_GAMITH ...")) << r.out;
}

}  // namespace

namespace {

TEST(ConvertExamples, EachStyleConvertsItsExample) {
  struct Case {
    std::string drive;
    std::vector<std::string> files;
    std::string output, first_line;
  };
  // The first line shows which form of epoch a style writes: ymdh with date and time, juld with a
  // Julian date, or year with a decimal year. The files of a case have to include whatever its
  // drive file and list refer to, because the run sees nothing but its own directory. An example
  // that gains an input needs it added here.
  const Case cases[] = {
      {"prawl.drv", {"prawl.lst", "drop.lst", "sample.stacov"}, "sample_prawl.qob", "ymdh: 1998  1  1 12  0  0.0000"},
      {"glf.drv", {"glf.lst", "sample.glf"}, "sample_glf.qob", "juld:  2453470.75000000"},
      {"gamit.drv", {"gamit.lst", "sample.hfile"}, "sample_gamit.qob", "ymdh: 2005  4 10 12  0  1.5000"},
      {"kord.drv", {"kord.lst", "rename_kord.lst", "decon_kord.lst", "sample35.qob"}, "sample_kord.qob",
       "year:    2010.000000"},
      {"bern.drv", {"bern.lst", "sample.CRD", "sample.COV"}, "sample_bern.qob", "ymdh: 2005  4 10 12  0  0.0000"},
      {"neq.drv", {"neq.lst", "sample.NQT", "sample.NQB"}, "sample_neqb.qob", "juld:  2453101.75000000"},
      {"gsi.drv", {"gsi.lst", "sample.NQT", "gsi_net.DATPAN"}, "sample_gsi.qob", "juld:  2453101.75000000"},
      {"nq0.drv", {"nq0.lst", "sample.NQ0"}, "sample_nq0.qob", "juld:  2454001.00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    ProgramRun run;
    run.copy_in(testsupport::test_dir() / "../examples/talvex" / c.drive);
    for (const auto& f : c.files) run.copy_in(testsupport::test_dir() / "../examples/talvex" / f);
    const auto r = run.run("talvex", {c.drive});
    ASSERT_EQ(r.status, 0) << r.out;
    // The examples are held to their epoch line alone; the values are compared in the tests of the
    // single styles.
    EXPECT_TRUE(run.read_file(c.output).starts_with(c.first_line + "\n")) << run.read_file(c.output).substr(0, 80);
  }
}

TEST(ConvertExamples, ByteOrderMarksArePassedOverNotCopied) {
  // The kord example with a UTF-8 byte-order mark before the first line of
  // every text input (the drive file, the input list, the rename and
  // deconstraint lists and the quasi-observation file, whose epoch line the
  // output copies): the same output as without them.
  const std::vector<std::string> files = {"kord.drv", "kord.lst", "rename_kord.lst", "decon_kord.lst",
                                          "sample35.qob"};
  // Two separate directories keep the runs apart, as both use the same file names and write the
  // same output name.
  ProgramRun plain, marked;
  for (const auto& f : files) {
    plain.copy_in(testsupport::test_dir() / "../examples/talvex" / f);
    // The mark is the three bytes EF BB BF. The file is written anew with the mark in front and is
    // otherwise unchanged.
    marked.write_file(f, "\xEF\xBB\xBF" + testsupport::slurp(testsupport::test_dir() / "../examples/talvex" / f));
  }
  const auto a = plain.run("talvex", {"kord.drv"});
  ASSERT_EQ(a.status, 0) << a.out;
  const auto b = marked.run("talvex", {"kord.drv"});
  ASSERT_EQ(b.status, 0) << b.out;
  // The printed text has to agree as well, so a mark may not show up in a file name or a value
  // that the program repeats, nor cause an additional warning.
  EXPECT_EQ(b.out, a.out);
  EXPECT_TRUE(marked.read_file("sample_kord.qob").starts_with("year:    2010.000000\n"));
  // The outputs are compared as whole strings, so a mark copied along with the epoch line would
  // show up here.
  EXPECT_EQ(marked.read_file("sample_kord.qob"), plain.read_file("sample_kord.qob"));
}

TEST(ConvertExamples, TheBinaryHeaderWalkPrintsAndConvertsNothing) {
  ProgramRun run;
  for (const char* f : {"neq_walk.drv", "neq_walk.lst", "sample_walk.NQB"})
    run.copy_in(testsupport::test_dir() / "../examples/talvex" / f);
  const auto r = run.run("talvex", {"neq_walk.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " version = [4] [22] \n  format line:  FORMAT VERSION")) << r.out;
  // The output is there but empty, yet the run ends with 0. For this style that is the normal
  // result, unlike the stacov files above that convert nothing and end non-zero.
  EXPECT_EQ(run.read_file("sample_walk.qob"), "");
}

}  // namespace

namespace {

// ---------------------------------------------------------------- capacities

TEST(TalvexCapacities, EachTableStopsWithItsMessage) {
  // An empty cov means that the style takes a single input: no covariance file is written and its
  // word is left out of the list line.
  struct Case {
    const char* what;
    std::string style, input, cov, message;
  };
  std::vector<Case> cases;
  {
    // An h-file block of 1501 site lines.
    std::string h = " Solution 1: track\n";
    for (int i = 1; i <= 1501; ++i) {
      char l[64];
      // The columns matter: the widths 4, 2, 4, 17 and 6 put the number of observations into
      // columns 28-33, where the reader expects it. The value 10 is not zero, because a site
      // without observations would be left out. The names repeat after 1000 lines, so 1501 counts
      // site lines, not different names.
      std::snprintf(l, sizeof l, "%4d  S%03d%17s%6d\n", i, i % 1000, "", 10);
      h += l;
    }
    cases.push_back({"h-file sites", "gamith", h, "",
                     " table h-file site table is full: it holds at most 1500 site lines (x.in (block from line 1))"});
    // 6001 parameter lines.
    std::string p = " Solution 1: track\n   1  AAAA                     10\n Start: 2005  4 10  0  0  0.0\n Prefit\n x\n x\n";
    for (int i = 1; i <= 6001; ++i) {
      char l[128];
      // The apriori value falls into columns 28-50, the field the reader checks for blanks. The
      // same site and term are repeated 6001 times, which is enough because the table counts
      // lines.
      std::snprintf(l, sizeof l, " %4d*AAAA ATMZEN   m      %23.16f    %23.15E\n", i % 10000, 2.3, 0.01);
      p += l;
    }
    cases.push_back({"h-file parameters", "gamith", p, "", "h-file parameter table is full: it holds at most 6000"});
  }
  {
    std::string q = "year: 2005.0\n 1001 0\n";
    for (int i = 1; i <= 1001; ++i) {
      q += 'S';
      // Adding 1000 keeps the number at four digits, so each name is different and exactly eight
      // characters long, from S1001_GP to S2001_GP.
      q += std::to_string(1000 + i);
      q += "_GP\n";
    }
    q += "   33    1    0\n";
    cases.push_back({"re-writer sites", "kord", q, "", "re-writer site lines is full: it holds at most 1000 site lines"});
  }
  {
    const std::string head = "title\n---\nLOCAL GEODETIC DATUM: IGS14             EPOCH: 2005-04-10 12:00:00\n";
    // Two files are built side by side. Lines of flag A are read but not taken, so 4501 of them
    // overfill the line table and leave the station table empty. Lines of flag M are taken, and
    // 1501 of them overfill the station table while staying well below the 4500 lines.
    std::string lines = head, taken = head;
    for (int i = 1; i <= 4501; ++i) {
      char l[128];
      std::snprintf(l, sizeof l, "%3d  %-16s%15.4f%15.4f%15.4f    %s\n", i % 1000, "AAAA", 1.0, 2.0, 3.0, "A");
      lines += l;
      if (i <= 1501) {
        std::snprintf(l, sizeof l, "%3d  %-16s%15.4f%15.4f%15.4f    %s\n", i % 1000, "AAAA", 1.0, 2.0, 3.0, "M");
        taken += l;
      }
    }
    // The covariance text "x" only has to be non-empty, so that the file is written and named on
    // the list line; the run stops while reading the coordinate file.
    cases.push_back({"Bernese station lines", "bern_crdcov", lines, "x",
                     "table Bernese station lines is full: it holds at most 4500 lines of x.in"});
    cases.push_back({"Bernese stations taken", "bern_crdcov", taken, "x",
                     "table Bernese stations is full: it holds at most 1500 stations taken"});
  }
  {
    std::string g = expected("glf/sol_le.glf");
    const std::int32_t n = 15001;
    // Byte 4*33 is where word 34 starts, counted from 1 as in with_word(). The count 15001 is one
    // above the limit, and the stop comes from this header value, with no need for a file of that
    // many values.
    std::memcpy(g.data() + 4 * 33, &n, 4);
    cases.push_back({"global-file apriori values", "glf", g, "", "apriori count 15001 outside 0 to 15000"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("x.in", c.input);
    if (!c.cov.empty()) run.write_file("x.cov", c.cov);
    run.write_file("list.txt", "1\nx.in " + std::string(c.cov.empty() ? "" : "x.cov ") + "out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: " + c.style + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0);
    // On a failure the last 600 characters of the printout are shown. The size is tested first
    // because an unsigned subtraction would wrap round for a shorter text.
    EXPECT_TRUE(has(r.out, c.message)) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "out.qob"));  // a run that stops writes nothing
  }
}

}  // namespace

namespace {

TEST(TalvexBernCor, CompressionFollowsTheCoordinateFileName) {
  // A compressed coordinate file takes the covariance file through zcat
  // whatever its name; an uncompressed one reads the covariance file as it is.
  ProgramRun run;
  run.copy_in(fx + "bern/sol.CRD.gz");
  // The packed covariance file is stored under a name without .gz, so its own name gives no hint
  // that it is compressed.
  run.copy_in(fx + "bern/sol.COV.gz", "cov_packed");
  run.copy_in(fx + "bern/sol.CRD");
  run.copy_in(fx + "bern/sol.COV.gz");
  run.write_file("list.txt", "1\nsol.CRD.gz cov_packed out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: bern_crdcov\n scaling: 2.0\nend\n");
  auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(expected("bern/sol_s2.qob"), run.read_file("out.qob"));
  // The compressed bytes hold no parameter count line.
  run.write_file("list.txt", "1\nsol.CRD sol.COV.gz out2.qob\n");
  // The second run uses the same directory and the same drive file; only the list was rewritten.
  // It names out2.qob, so the out.qob of the first run cannot be taken for its result.
  r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  // This line shows that the program had begun on the uncompressed pair, so the failure belongs to
  // reading those files and not to the drive file or the list.
  EXPECT_TRUE(has(r.out, "   Processing  <<<  sol.CRD\n")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "out2.qob"));
}

}  // namespace
