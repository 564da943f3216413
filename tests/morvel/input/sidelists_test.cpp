// The side lists: abandoned sites with the jump file's windows, renames,
// parameter influence and perturbation lists, the internal constraint site
// list and the constraint list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "morvel/input/sidelists.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;
namespace gp = morvel::gp;
namespace cat = morvel::cat;

const morvel::Sites three = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"});
const morvel::ListedSites listed{three, 3};

std::string lines(int n, const std::string& line) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

// ------------------------------------------------------------ abandoned sites

struct Unused {
  morvel::Categ categ;
  morvel::Abandoned ab;
  morvel::BadSig bad_sig;
  void read(const std::string& list, const std::string& jump_file = {}) {
    std::istringstream is(list);
    morvel::get_unuse_sit(&is, "a.lst", jump_file, listed, categ, ab, bad_sig);
  }
};

TEST(GetUnuseSit, WindowsAndThresholds) {
  testsupport::ProgramRun dir;
  dir.write_file("jump.lst", "* jumps\n3\n2005.25 0.01 0.0 0.0 ABCD_GPS\n2006.0 0 0 0 IJ\n* a comment counts\n");
  Unused u;
  u.read("6\n"
         "ALL-<-UP 0.05\n"
         "ABCD\n"
         "EFGH_GPS 2005.5\n"
         "ABCD_GPS 2001.0 2002.0\n"
         "EFGH_GPS 2003.0 2004.0 3\n"
         "ZZZZ_GPS 2003.0\n",
         (dir.dir() / "jump.lst").string());
  ASSERT_EQ(u.categ(cat::abandoned), 5);
  const std::vector<std::string> names = {"ABCD_GPS", "EFGH_GPS", "ABCD_GPS", "EFGH_GPS", "ABCD_GPS"};
  EXPECT_EQ(u.ab.name, names);
  const double w[] = {1900.0, 2200.0, 2005.4999, 2005.5001, 2001.0, 2002.0, 2003.0, 2004.0, 2005.24863, 2005.25137};
  for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(u.ab.window[k], w[k], 1e-9) << k;
  EXPECT_EQ(u.ab.code, (std::vector<int>{0, 0, 0, 3, 0}));
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(u.bad_sig(k), k == 6 ? 0.05 * 0.05 : 9.9e16) << k;

  // Without an abandoned site list, the jump file alone.
  Unused j;
  morvel::get_unuse_sit(nullptr, {}, (dir.dir() / "jump.lst").string(), listed, j.categ, j.ab, j.bad_sig);
  EXPECT_EQ(j.categ(cat::abandoned), 1);
}

TEST(GetUnuseSit, Stops) {
  testsupport::ProgramRun dir;
  dir.write_file("jump.lst", "1\n2005.25 0.01 0.0 0.0 ABCD_GPS\n");
  dir.write_file("j4.lst", "1\n2004.05  0.012 -0.004  0.000EFGH_GPS\n");
  dir.write_file("j6.lst", "1\n2004.05  0.0 12 -0.004  0.000 EFGH_GPS\n");
  dir.write_file("jc.lst", "1\n#x 2004.05  0.012 -0.004  0.000 EFGH_GPS\n");
  dir.write_file("je.lst", "2\n2004.05  0.012 -0.004  0.000 EFGH_GPS\n");
  dir.write_file("badjump.lst", "2\n2005.25 x 0.0 0.0 ZZZZ_GPS\n2005.25 x 0.0 0.0 ABCD_GPS\n");
  const std::string jump = (dir.dir() / "jump.lst").string();
  struct Case {
    const char* name;
    std::string list, jump_file, message;
  };
  const Case cases[] = {
      {"count does not read", "many\n", {}, " error reading a.lst at line 1: "},
      {"epoch does not read", "1\nABCD_GPS soon\n", {}, " error reading a.lst at line 2: not a number: 'soon'"},
      {"list ends early", "2\nABCD_GPS\n", {}, " error reading a.lst at line 2: unexpected end of file"},
      {"jump record of a listed site does not read", "0\n", (dir.dir() / "badjump.lst").string(),
       " error reading " + (dir.dir() / "badjump.lst").string() + " at line 3: bad real number for item 2: 'x'"},
      {"missing jump file", "0\n", (dir.dir() / "none.lst").string(), "Open file error for the coseismic jump file"},
      // A line where the count announces an entry: blank, or a comment.
      {"blank line where a site is due", "2\nABCD_GPS\n\n", {},
       " error reading a.lst at line 3: an abandoned site line expected, the line is blank: the list holds fewer "
       "entries than its count"},
      {"comment line where a site is due", "2\nABCD_GPS\n#x EFGH_GPS 2004.5\n", {},
       " error reading a.lst at line 3: an abandoned site line expected, the line is a comment"},
      // A jump line short of its site (the value glued to it, or cut), or
      // with a word more; a jump file that ends before its count.
      {"jump line of four words", "0\n", (dir.dir() / "j4.lst").string(),
       " error reading " + (dir.dir() / "j4.lst").string() +
           " at line 2: a jump line holds 4 words where its form holds 5: word 5, a value it reads, is missing"},
      {"jump line of six words", "0\n", (dir.dir() / "j6.lst").string(),
       " error reading " + (dir.dir() / "j6.lst").string() + " at line 2: a jump line holds 6 words where its form holds 5"},
      {"jump line behind a comment mark", "0\n", (dir.dir() / "jc.lst").string(),
       " error reading " + (dir.dir() / "jc.lst").string() + " at line 2: a jump line expected, the line is a comment"},
      {"jump file ends before its count", "0\n", (dir.dir() / "je.lst").string(),
       " error reading " + (dir.dir() / "je.lst").string() + " at line 2: the file ends after 1 of the 2 lines"},
      {"list and jump file together over 4000", "4000\n" + lines(4000, "ABCD_GPS"), jump,
       " table local_c (abandoned-site windows) is full: it holds at most 4000 windows"},
  };
  for (const Case& c : cases) {
    Unused u;
    const std::string msg = stop_message([&] { u.read(c.list, c.jump_file); });
    EXPECT_TRUE(msg.starts_with(c.message)) << c.name << ": " << msg;
  }
  Unused full;
  full.read("4000\n" + lines(4000, "ABCD_GPS"));
  EXPECT_EQ(full.categ(cat::abandoned), 4000);
}

// A line after the lines a count announces is not read: an entry added
// without raising the count, or the last one pushed out by a line doubled
// (the abandoned list's ABCD_GPS, the rename list's last line). Each is
// named in the report and the warning file (the notes) and on the screen;
// blank and comment lines after the list pass.
TEST(GetUnuseSit, LinesAfterTheCountAreNamed) {
  testsupport::ProgramRun dir;
  dir.write_file("r.lst", "1\nABCD_GPS EFGH_GPS\nABCD_GPS EFGH_GPS\nEFGH_GPS IJKL_GPS\n");
  std::ostringstream report;
  std::ostream* const notes[] = {&report};
  CoutCapture screen;
  morvel::Categ categ;
  morvel::Abandoned ab;
  morvel::BadSig bad_sig;
  std::istringstream is("1\nEFGH_GPS\nEFGH_GPS\n\n# done\nABCD_GPS 2004.5\n");
  morvel::get_unuse_sit(&is, "a.lst", {}, listed, categ, ab, bad_sig, notes);
  EXPECT_EQ(categ(cat::abandoned), 1);
  morvel::Renames r;
  morvel::get_renam_sit((dir.dir() / "r.lst").string(), listed, categ, r, notes);
  EXPECT_EQ(categ(cat::renamed), 1);
  const std::string rlst = (dir.dir() / "r.lst").string();
  const std::string expected =
      " warning reading a.lst at line 3: a line after the 1 abandoned site lines its count announces is not read: "
      "'EFGH_GPS'\n"
      " warning reading a.lst at line 6: a line after the 1 abandoned site lines its count announces is not read: "
      "'ABCD_GPS 2004.5'\n"
      " warning reading " + rlst + " at line 3: a line after the 1 lines its count announces is not read: "
      "'ABCD_GPS EFGH_GPS'\n"
      " warning reading " + rlst + " at line 4: a line after the 1 lines its count announces is not read: "
      "'EFGH_GPS IJKL_GPS'\n";
  EXPECT_EQ(report.str(), expected);
  EXPECT_EQ(screen.text(), expected);
}

// ------------------------------------------------------------ renames

TEST(GetRenamSit, WordCountsAndChains) {
  testsupport::ProgramRun dir;
  dir.write_file("r.lst",
                 "6\n"
                 "ABCD_GPS EFGH_GPS\n"
                 "ABCD EFGH 2 2005.5\n"
                 "ABCD_GPS EFGH_GPS 3\n"
                 "ABCD_GPS EFGH_GPS 1 2001.0 2002.0\n"
                 "EFGH_GPS IJKL_GPS\n"
                 "ZZZZ_GPS ABCD_GPS\n");
  morvel::Categ categ;
  morvel::Renames r;
  morvel::get_renam_sit((dir.dir() / "r.lst").string(), listed, categ, r);
  ASSERT_EQ(categ(cat::renamed), 5);
  EXPECT_EQ(r.code, (std::vector<int>{1, 2, 0, 1, 2, 2, 1, 2, 3, 1, 2, 1, 2, 3, 0}));
  const double w[] = {1900.0, 2200.0, 2005.4999, 2005.5001, 1900.0, 2200.0, 2001.0, 2002.0, 1900.0, 2200.0};
  for (std::size_t k = 0; k < 10; ++k) EXPECT_NEAR(r.window[k], w[k], 1e-9) << k;

  morvel::get_renam_sit({}, listed, categ, r);
  EXPECT_EQ(categ(cat::renamed), 0);
  // A missing list and a directory: the file and why.
  for (const char* name : {"none", ""}) {
    const std::string path = (dir.dir() / name).string();
    EXPECT_EQ(stop_message([&] { morvel::get_renam_sit(path, listed, categ, r); }),
              "Open file error for the rename file: " + path + ": " +
                  (*name != '\0' ? "No such file or directory" : "is a directory"));
  }
  // A list that ends before its count stops naming its last line.
  dir.write_file("short.lst", "2\nABCD_GPS EFGH_GPS\n");
  EXPECT_EQ(stop_message([&] { morvel::get_renam_sit((dir.dir() / "short.lst").string(), listed, categ, r); }),
            " error reading " + (dir.dir() / "short.lst").string() +
                " at line 2: the file ends after 1 of the 2 lines its first line announces");
  dir.write_file("bad.lst", "1\nABCD_GPS EFGH_GPS one\n");
  const std::string msg = stop_message([&] { morvel::get_renam_sit((dir.dir() / "bad.lst").string(), listed, categ, r); });
  EXPECT_NE(msg.find("bad.lst at line 2: not an integer: 'one'"), std::string::npos) << msg;
  // A line of one word (the new site deleted, or glued to the old), a blank
  // line and a comment line where the count announces a rename stop.
  const struct {
    const char* what;
    const char* text;
    const char* message;
  } short_lines[] = {
      {"new site deleted", "1\nIJKL\n",
       "at line 2: a rename line holds 1 word where its form holds 2 or more: word 2, a value it reads, is missing"},
      {"two names glued", "1\n IJKLEFGH_GPS\n", "at line 2: a rename line holds 1 word where its form holds 2 or more"},
      {"blank line", "1\n\n", "at line 2: a rename line expected, the line is blank"},
      {"comment line", "1\n#x IJKL EFGH_GPS\n", "at line 2: a rename line expected, the line is a comment"},
      // A comment word before the group would rename for every group and
      // all time.
      {"comment word before a value", "1\nMNOP_GPS IJKL_GPS #x 3 2004.0 2004.5\n",
       "at line 2: a rename line holds 2 words where its form holds 2, 4 or 5: a comment begins before a value: "
       "'MNOP_GPS IJKL_GPS #x 3 2004.0 2004.5'"},
  };
  for (const auto& c : short_lines) {
    dir.write_file("one.lst", c.text);
    const std::string m = stop_message([&] { morvel::get_renam_sit((dir.dir() / "one.lst").string(), listed, categ, r); });
    EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
  }
  dir.write_file("full.lst", "4001\n" + lines(4001, "ABCD_GPS EFGH_GPS"));
  EXPECT_EQ(stop_message([&] { morvel::get_renam_sit((dir.dir() / "full.lst").string(), listed, categ, r); }),
            " table glb_i (renamed sites) is full: it holds at most 4000 renames");
}

// ------------------------------------------------------------ influence list

struct Infl {
  morvel::Params params = testsupport::hand_params({{"ABCD_GPS_coor__x", 1},
                                                    {"ANTA_GPS_phas_e1", 57},
                                                    {"ANTA_GPS_phas_n1", 58},
                                                    {"ANTB_GPS_phas_e1", 57}});
  morvel::CategS categ_s;
  morvel::Glbp glbp;
  morvel::Influence infl;
  std::string printed;
  std::ostringstream noted;  // the report's and the warning file's lines
  Infl() {
    categ_s(cat::phase) = 2;
    glbp(gp::params) = 4;
  }
  void read(const std::string& file, int n_sites = 3) {
    std::istringstream is(file);
    CoutCapture out;
    std::ostream* const notes[] = {&noted};
    morvel::get_par_infl(is, "i.lst", {three, n_sites}, params, categ_s, glbp, infl, notes);
    printed = out.text();
  }
};

TEST(GetParInfl, Groups) {
  Infl f;
  f.read("6\n"
         "ANTA_GPS 2\n"
         "ABCD_GPS EFGH_GPS IJKL_GPS\n"  // complete after two names: the third is ignored
         "NOPE 1\n"                      // no parameter: dropped after its site line
         "IJKL_GPS\n"
         "ANTB 3\n"                      // one name a line; a bad word lowers the need
         "ABCD\n"
         "ZZZZ_GPS\n"
         "IJKL_GPS\n"
         "ANTA_GPS_phas_e 0\n"           // n = 0: dropped without a message
         "ANTB 2\n"                      // no site found: dropped without a message
         "ZZZZ_GPS\n"
         "\n"
         "ANT\n");                       // too short, goes on; no site count
  EXPECT_EQ(f.infl.table, (std::vector<int>{1, 2, 2, 2, 3, 3, 2, 1, 4}));
  EXPECT_EQ(f.infl.name, (std::vector<std::string>{"ABCD_GPS", "EFGH_GPS", "ABCD    ", "IJKL_GPS"}));
  EXPECT_EQ(f.glbp(gp::infl1), 2);
  EXPECT_EQ(f.glbp(gp::infl_params), 3);
  EXPECT_EQ(f.glbp(gp::infl_table), 9);
  EXPECT_EQ(f.glbp(gp::infl_names), 4);
  EXPECT_SAME_TEXT(
      "  parameter name does not match: NOPE           2           6\n"
      "  parameter name is too short: ANT\n",
      f.printed);
  // The stored prefix "ABCD" does not pair the ANTB parameter with ABCD_GPS.
  EXPECT_EQ(morvel::chk_phs_par(f.infl, 2, three, 1, 4), 0);
  EXPECT_EQ(morvel::chk_phs_par(f.infl, 2, three, 3, 4), 2);
  EXPECT_EQ(morvel::chk_phs_par(f.infl, 2, three, 2, 3), 1);

  // A count below 1 keeps the counts as they were.
  f.read("0\n");
  EXPECT_EQ(f.glbp(gp::infl1), 2);
}

// A line after the last group belongs to no group and is not read: the
// report and the warning file name it (a group's site count left out counts
// as 0, and its site line is left there). Blank and comment lines pass.
TEST(GetParInfl, LinesAfterTheLastGroupAreNamed) {
  struct Case {
    const char* name;
    std::string file;
    int kept;
    std::string noted;
  };
  const Case cases[] = {
      {"site count left out", "1\nANTA_GPS\nABCD_GPS EFGH_GPS\n", 0,
       " warning reading i.lst at line 3: a line after the 1 groups its count announces is not read: "
       "'ABCD_GPS EFGH_GPS'\n"},
      {"a site line more than the count", "1\nANTA_GPS 1\nABCD_GPS\nEFGH_GPS\n\n# end\n", 1,
       " warning reading i.lst at line 4: a line after the 1 groups its count announces is not read: "
       "'EFGH_GPS'\n"},
      {"blank and comment lines after the list", "1\nANTA_GPS 2\nABCD_GPS EFGH_GPS\n\n! done\n", 1, ""},
  };
  for (const Case& c : cases) {
    Infl f;
    f.read(c.file);
    EXPECT_EQ(f.glbp(gp::infl1), c.kept) << c.name;
    EXPECT_EQ(f.noted.str(), c.noted) << c.name;
  }
}

TEST(GetParInfl, Stops) {
  struct Case {
    const char* name;
    std::string file;
    int n_sites;
    std::string message;
  };
  const Case cases[] = {
      {"count does not read", "x\n", 3, " error reading i.lst at line 1: "},
      {"header line missing", "2\nANTA_GPS 1\nABCD_GPS\n", 3, " error reading i.lst at line 4: unexpected end of file"},
      {"site count does not read", "1\nANTA_GPS two\n", 3, " error reading i.lst at line 2: not an integer: 'two'"},
      {"a word more on a group line (a count split by a blank)", "1\nANTA_GPS 1 2\nABCD_GPS\n", 3,
       " error reading i.lst at line 2: an influence group line holds 3 words where its form holds 1 or 2"},
      {"more names than three per listed site", "2\nANTA 2\nABCD_GPS ABCD\nANTB 2\nABCD_GPS ABCD\n", 1,
       " table local_c (influence site names) is full: it holds at most 3 names (three per listed site)"},
  };
  for (const Case& c : cases) {
    Infl f;
    const std::string msg = stop_message([&] { f.read(c.file, c.n_sites); });
    EXPECT_TRUE(msg.starts_with(c.message)) << c.name << ": " << msg;
  }
  Infl many;
  std::vector<testsupport::HandParam> list;
  for (int k = 0; k < 61; ++k) list.push_back({"ANTA_GPS_phas" + std::to_string(100 + k), 57});
  many.params = testsupport::hand_params(list);
  many.categ_s(cat::phase) = 1;
  many.glbp(gp::params) = 61;
  EXPECT_EQ(stop_message([&] { many.read("1\nANTA 1\nABCD_GPS\n"); }),
            " table glb_i (influence parameters) is full: it holds at most 60 parameters per influence name");
}

// ------------------------------------------------------------ perturbations

TEST(GetParPert, PrefixesAndEndings) {
  morvel::Params params = testsupport::hand_params(
      {{"ABCD_GPS_coor__x", 1}, {"ABCD_GPS_coor__y", 2}, {"EFGH_GPS_coor__x", 1}, {"EFGH_GPS_velo__x", 7}});
  morvel::Categ categ;
  std::istringstream is("5\n"
                        "all_ 3 0.1 2000.0 2001.0\n"
                        "all_coor__x 1 0.5 2001.0 2002.0\n"
                        "  EFGH_GPS_coor__x 2 0.7 2003.0 2004.0\n"  // values after the name word
                        "ZZZZ 4 1.0 1.0 1.0\n"                      // applies to none
                        "AB 5 0.2 2005.0 2006.0\n");                // too short, still applied
  CoutCapture out;
  morvel::get_par_pert(is, "p.lst", params, 4, categ);
  EXPECT_EQ(out.text(), "  parameter name is too short: AB\n");
  EXPECT_EQ(categ(cat::perturbed), 5);
  EXPECT_EQ(params.pert_mode, (std::vector<int>{5, 5, 2, 3}));
  EXPECT_EQ(params.pert, (std::vector<double>{0.2, 0.2, 0.7, 0.1}));
  EXPECT_EQ(params.pert_t0, (std::vector<double>{2005.0, 2005.0, 2003.0, 2000.0}));
  EXPECT_EQ(params.pert_t1, (std::vector<double>{2006.0, 2006.0, 2004.0, 2001.0}));

  for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
           {"1\nABCD 1 x 2000 2001\n", " error reading p.lst at line 2: "},
           {"1\nABCD 1 0.5\n", " error reading p.lst at line 2: a perturbation needs its kind, value, start and end epoch"},
           {"2\nABCD 1 0.5 1 2\n", " error reading p.lst at line 3: unexpected end of file"}}) {
    std::istringstream bad(file);
    const std::string msg = stop_message([&] { morvel::get_par_pert(bad, "p.lst", params, 4, categ); });
    EXPECT_TRUE(msg.starts_with(message)) << file << ": " << msg;
  }
}

// ------------------------------------------------------------ internal constraints

struct Inter {
  morvel::Glbp glbp;
  morvel::Addp addp;
  morvel::InterC ic;
  morvel::InterTables it;
  std::string printed;
  std::ostringstream noted;  // the report's and the warning file's lines
  void read(const std::string& file) {
    std::istringstream is(file);
    CoutCapture out;
    std::ostream* const notes[] = {&noted};
    morvel::get_inter_cons(is, "ic.lst", listed, glbp, addp, ic, it, notes);
    printed = out.text();
  }
};

TEST(GetInterCons, TermsSettingsAndSites) {
  Inter f;
  f.ic.option = 7;
  f.read("xyz  X comment\n"
         "3 0.8 5.0\n"
         "3\n"
         "ABCD_GPS\n"
         "ZZZZ_GPS 1 2 3\n"
         "EFGH 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n"
         "more text after the count's lines\n");
  // "comment" holds "o", "m", "e", "n", "t": no term; X is term 8.
  EXPECT_EQ(f.it.terms, (std::vector<int>{1, 2, 3, 8}));
  EXPECT_EQ(f.ic.pos_listed, 1);
  EXPECT_EQ(f.ic.vel_listed, 1);
  EXPECT_EQ(f.ic.iterations, 3);
  EXPECT_EQ(f.ic.a, 0.8);
  EXPECT_EQ(f.ic.b, 5.0);
  EXPECT_EQ(f.ic.option, 7);
  EXPECT_EQ(f.it.sites, (std::vector<int>{1, 2}));
  const std::vector<double> values = {0.01, 0.01, 0.01, 0.001, 0.001, 0.001, 1, 1, 1, 1, 1, 1, 1, 1,
                                      1,    2,    3,    4,     5,     6,     7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(f.it.values, values);
  EXPECT_EQ(f.ic.value13, (std::vector<double>{1, 13}));
  EXPECT_EQ(f.ic.value14, (std::vector<double>{1, 14}));
  EXPECT_EQ(f.glbp(gp::ic_terms), 4);
  EXPECT_EQ(f.glbp(gp::ic_sites), 2);
  // The text after the count's lines is not read: it is named on the
  // screen and in the notes.
  const std::string after =
      " warning reading ic.lst at line 7: a line after the 3 site lines its count announces is not read: "
      "'more text after the count's lines'\n";
  EXPECT_EQ(f.printed, after + "  site used for internal constraint =           2           4\n");
  // The site word that names no site is passed over, named with its line.
  EXPECT_EQ(f.noted.str(),
            " warning reading ic.lst at line 5: a list line names no site of the site list; it is passed over: "
            "'ZZZZ_GPS'\n" + after);
}

TEST(GetInterCons, LineOneAndTwo) {
  struct Case {
    const char* name;
    std::string line1, line2;
    std::vector<int> terms;
    int pos, vel, iterations;
    double a, b;
    int option;
  };
  const Case cases[] = {
      {"x y z", "x y z", "3 0.8 5.0", {1, 2, 3}, 1, 0, 3, 0.8, 5.0, 0},
      {"upper case", "XYZUVWS", "3 0.8 5.0 5", {8, 9, 10, 11, 12, 13, 14}, 0, 1, 3, 0.8, 5.0, 5},
      {"slash keeps the defaults", "s", "2 / 9 9", {7}, 1, 0, 2, 0.5, 4.0, 0},
      {"no letters", "none here", "4", {}, 0, 0, 4, 0.5, 4.0, 0},
  };
  for (const Case& c : cases) {
    Inter f;
    f.read(c.line1 + "\n" + c.line2 + "\n0\n");
    EXPECT_EQ(f.it.terms, c.terms) << c.name;
    EXPECT_EQ(f.ic.pos_listed, c.pos) << c.name;
    EXPECT_EQ(f.ic.vel_listed, c.vel) << c.name;
    EXPECT_EQ(f.ic.iterations, c.iterations) << c.name;
    EXPECT_EQ(f.ic.a, c.a) << c.name;
    EXPECT_EQ(f.ic.b, c.b) << c.name;
    EXPECT_EQ(f.ic.option, c.option) << c.name;
    // A line 1 without a term letter (its word deleted) is named.
    const bool none = c.terms.empty();
    EXPECT_EQ(f.noted.str().find(" warning reading ic.lst at line 1: line 1 holds no frame-term letter (x y z u v w "
                                 "s X Y Z U V W S): the internal constraint holds no term: '" + c.line1 + "'"),
              none ? 0u : std::string::npos)
        << c.name << f.noted.str();
  }
  {
    Inter f;
    f.read("\n4 0.5 4.0\n1\nABCD_GPS\n");
    EXPECT_NE(f.printed.find("ic.lst at line 1: line 1 holds no frame-term letter"), std::string::npos) << f.printed;
  }
  struct Stop {
    const char* name;
    std::string file, message;
  };
  const Stop stops[] = {
      {"empty file", "", " error reading ic.lst at line 1: unexpected end of file"},
      {"no line 2", "xyz\n", " error reading ic.lst at line 2: unexpected end of file"},
      {"no count", "xyz\n3 0.8 5.0\n", " error reading ic.lst at line 2: unexpected end of file"},
      {"setting does not read", "xyz\n3 high 5.0\n0\n", " error reading ic.lst at line 2: "},
      {"site value does not read", "xyz\n3\n1\nABCD_GPS 0.01 x\n", " error reading ic.lst at line 4: not a number: 'x'"},
      {"a word more than the 14 values", "xyz\n3\n1\nABCD_GPS 1 2 3 4 5 6 7 8 9 10 11 12 13 1 4\n",
       " error reading ic.lst at line 4: an internal-constraint site line holds 16 words where its form holds 1 to 15"},
      {"a blank line where a site line is due", "xyz\n3\n2\nABCD_GPS\n\nEFGH_GPS\n",
       " error reading ic.lst at line 5: an internal-constraint site line expected, the line is blank: the list "
       "holds fewer entries than its count"},
      {"more than 300 sites", "xyz\n3\n301\n" + lines(301, "ABCD_GPS"),
       " table inter_c (internal-constraint sites) is full: it holds at most 300 sites"},
  };
  for (const Stop& s : stops) {
    Inter f;
    const std::string msg = stop_message([&] { f.read(s.file); });
    EXPECT_TRUE(msg.starts_with(s.message)) << s.name << ": " << msg;
  }
}

// ------------------------------------------------------------ constraints

TEST(GetParConst, Lines) {
  const morvel::Params params = testsupport::hand_params(
      {{"ABCD_GPS_coor__x", 1}, {"EFGH_GPS_coor__x", 1}, {"IJKL_GPS_coor__x", 1}, {"IJKL_GPS_coor__x", 1}});
  morvel::Glbp glbp;
  morvel::Constraints c;
  std::istringstream is(" link_adjust xv 1.5 ABCD EFGH_GPS\n"
                        " tie_ xx -1 ABCD_GPS IJKL_GPS\n"  // a letter written twice counts once
                        "link_wild x 1 ABCD EFGH\n"       // column 1: a comment, named
                        " ab x 1 ABCD\n"
                        " link_wild x\n"
                        " link_wild x 1 ZZZZ Z\n"          // no site found: dropped
                        " link_wild_1 zw 0.5 EFGH_GPS\t\n");  // a tab after the last word passes
  CoutCapture out;
  std::ostringstream report, warning;
  std::ostream* const notes[] = {&report, nullptr, &warning};
  morvel::get_par_const(is, "c.lst", params, glbp, c, notes);
  EXPECT_EQ(c.ints, (std::vector<int>{2, 2, 17, 1, 2, 5, 1, 1, 1, 3, 4, 6, 3, 36, 2}));
  EXPECT_EQ(c.values, (std::vector<double>{1.5, 0.0, 0.5}));
  EXPECT_EQ(glbp(gp::constraints), 3);
  EXPECT_EQ(glbp(gp::constr_ints), 6);
  // A link left with one site links nothing: named with the list's line.
  const std::string short6 = " warning reading c.lst at line 6: a link holds 0 sites of the run where it needs 2 or "
                             "more: ' link_wild x 1 ZZZZ Z'; the link links no site\n";
  const std::string short7 = " warning reading c.lst at line 7: a link holds 1 site of the run where it needs 2 or "
                             "more: ' link_wild_1 zw 0.5 EFGH_GPS'; the link links no site\n";
  // A link line in column 1 is a comment: it has lost its first blank.
  const std::string col1 = " warning reading c.lst at line 3: a link line begins in column 1, where a line is a "
                           "comment; the link is not made: 'link_wild x 1 ABCD EFGH'\n";
  // A line that does not read as a constraint is named where it is passed over.
  const std::string short4 = " warning reading c.lst at line 4: the constraint name holds fewer than 4 characters: "
                             "' ab x 1 ABCD'; the line is passed over\n";
  const std::string short5 = " warning reading c.lst at line 5: a constraint line holds 2 words before its comment "
                             "where it needs the name, the components and the sigma: ' link_wild x'; the line is "
                             "passed over\n";
  EXPECT_SAME_TEXT(
      col1 + "  constraint type is too short: ab\n" + short4 +
      "  constraint arguments are too few:            2\n" + short5 +
      "  parameter name does not match: ZZZZ_GPS_coor__x           5\n" + short6 + short7,
      out.text());
  // The report and the warning file name the site with the list's line.
  for (const std::ostringstream* os : {&report, &warning})
    EXPECT_EQ(os->str(), col1 + short4 + short5 + " warning reading c.lst at line 6: a constraint names a site that no "
                         "parameter of the run holds: 'ZZZZ_GPS'; its link is not made\n" + short6 + short7);
  // A link given again (a line doubled) is made twice, and named; the same
  // sites with other components are another link. A comment word before
  // the sigma leaves the line too short: named where it is passed over.
  {
    std::istringstream again(" link_adju xyz 0.001 ABCD EFGH_GPS\n"
                             " link_adju xyz 0.001 ABCD EFGH_GPS\n"
                             " link_adju u 0.001 ABCD EFGH_GPS\n"
                             " link_adju #x xyz 0.001 ABCD EFGH_GPS\n");
    morvel::Constraints cc;
    CoutCapture o2;
    morvel::get_par_const(again, "c.lst", params, glbp, cc, {});
    EXPECT_EQ(glbp(gp::constraints), 3);
    EXPECT_NE(o2.text().find(" warning reading c.lst at line 2: the link of the same sites and components is given "
                             "again (first at line 1); it is applied twice: ' link_adju xyz 0.001 ABCD EFGH_GPS'"),
              std::string::npos)
        << o2.text();
    EXPECT_EQ(o2.text().find("at line 3"), std::string::npos) << o2.text();
    EXPECT_NE(o2.text().find(" warning reading c.lst at line 4: a constraint line holds 1 word before its comment"),
              std::string::npos)
        << o2.text();
  }
  // A comment word ends a line's words: no word of it is read as a site.
  {
    std::istringstream cm(" link_adju xyz 0.001 ABCD #x EFGH_GPS\n");
    morvel::Constraints cc;
    CoutCapture o2;
    morvel::get_par_const(cm, "c.lst", params, glbp, cc, {});
    EXPECT_EQ(cc.ints, (std::vector<int>{1, 2, 7, 1}));
    EXPECT_NE(o2.text().find("c.lst at line 1: a link holds 1 site of the run where it needs 2 or more"),
              std::string::npos)
        << o2.text();
  }

  struct Stop {
    const char* name;
    std::string file, message;
  };
  const Stop stops[] = {
      {"sigma does not read", " link x high ABCD\n", " error reading c.lst at line 1: not a number: 'high'"},
      // A tab would join two names into one that matches nothing.
      {"a tab between two names", " link_adju xyz 0.001 ABCD\tEFGH_GPS\n",
       " error reading c.lst at line 1: a tab stands in column 26 among the words of a constraint line: words are "
       "separated by blanks, and a tab joins the words beside it: 'ABCD^IEFGH_GPS'"},
      {"a tab in column 1", "*\n\tlink x 1 ABCD EFGH\n",
       " error reading c.lst at line 2: a tab stands in column 1 among the words of a constraint line"},
      // A non-breaking space pasted for the blank of column 1 would make
      // the line a comment.
      {"a non-breaking space in column 1", "*\n\xC2\xA0link x 1 ABCD EFGH\n",
       " error reading c.lst at line 2: a byte outside printable ASCII (0xC2) stands in column 1"},
      {"more than 1200 constraints", lines(1201, " link x 1 ABCD"),
       " table glb_i (constraints) is full: it holds at most 1200 constraints"},
      {"more than 80000 lines", lines(80001, "*"), " table constraint list is full: it holds at most 80000 lines"},
  };
  for (const Stop& s : stops) {
    std::istringstream bad(s.file);
    morvel::Glbp g;
    const std::string msg = stop_message([&] { morvel::get_par_const(bad, "c.lst", params, g, c); });
    EXPECT_TRUE(msg.starts_with(s.message)) << s.name << ": " << msg;
  }
  std::vector<testsupport::HandParam> list(61, {"ABCD_GPS_coor__x", 1});
  const morvel::Params many = testsupport::hand_params(list);
  std::istringstream sixty_one(" link x 1 ABCD\n");
  EXPECT_EQ(stop_message([&] { morvel::get_par_const(sixty_one, "c.lst", many, glbp, c); }),
            " table glb_i (constraint parameters) is full: it holds at most 60 parameters per site name");
}

}  // namespace
