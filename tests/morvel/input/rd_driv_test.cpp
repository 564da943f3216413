// morvel's drive file: run-mode words, settings, defaults, opens and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "morvel/driver.hpp"
#include "morvel/input/rd_driv.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;
namespace io = morvel::io;
namespace opt = morvel::opt;

// Runs rd_driv in a scratch directory that holds the input files the cases
// name, on a drive file of the given keyword lines (the qob and parameter
// lists are added unless the case names its own).
class DriveRun {
 public:
  // Members are set up in their order of declaration, so dir_ exists before old_ takes the current
  // path. The body then fills the scratch directory and enters it last. The "0" files stand in for
  // inputs that must exist when a drive file names them.
  DriveRun() : old_(std::filesystem::current_path()) {
    for (const char* f : {"q.lst", "p.lst", "net.apr", "s.lst", "leap.tbl", "utpm.tbl", "strain.lst", "quasi.in",
                          "internal.lst", "const.lst", "jump.lst", "r.lst",
                          // read later in the run, checked at start-up
                          "head.snx", "off.lst", "off.lst second word", "a.lst"})
      dir_.write_file(f, "0\n");
    // The satellite list gets a full record where the other files hold a lone 0: five date and
    // time numbers, a satellite name and eighteen values.
    dir_.write_file("sat.lst", "2005 1 1 0 PRN_07 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n");
    // From here the relative names in the drive lines, and those in the tests' exists() checks,
    // resolve inside the scratch directory. The current path belongs to the whole process, so when
    // several DriveRun objects live at once the newest one decides it.
    std::filesystem::current_path(dir_.dir());
  }
  // This body runs before dir_ is destroyed, so the process has left the scratch directory by
  // then. Objects in one scope unwind in reverse order, each going back to the path it found.
  ~DriveRun() { std::filesystem::current_path(old_); }

  // Builds the drive file in memory, runs rd_driv on it and hands the filled Run to the caller.
  // Output files are still uncommitted at that point. printed, when given, receives the echo, but
  // only if rd_driv returns.
  std::unique_ptr<morvel::Run> read(std::vector<std::string> lines, std::string* printed = nullptr,
                                    bool lists = true) {
    if (lists) {
      lines.insert(lines.begin(), " in_list: q.lst");
      lines.insert(lines.begin(), " est_par: p.lst");
    }
    // Closes the keyword lines. A case that has its own "end" earlier, such as {"end", " soluti:
    // separate"}, shows that lines below the first one are not looked at.
    lines.push_back("end");
    auto run = std::make_unique<morvel::Run>();
    // The constants go in before rd_driv runs, since the reader works on the same clibrary, which
    // holds the e2 that the datum test checks afterwards.
    morvel::set_constant(run->clibrary, run->glbp, run->categ);
    run->names.drive = "test.drv";
    run->files.drive.emplace(lines, "test.drv");
    CoutCapture out;
    morvel::rd_driv(*run);
    if (printed) *printed = out.text();
    return run;
  }
  // The stop message of a drive file that must stop the run.
  std::string stop(const std::vector<std::string>& lines, bool lists = true) {
    CoutCapture out;  // the echo lines before the stop
    // The Run that read() returns is dropped here, as the stop message alone matters. lists =
    // false leaves out the two list lines, so a case can lack one of them.
    return stop_message([&] { read(lines, nullptr, lists); });
  }
  // Lets a test add or replace files before it calls read(). They land in the directory that is
  // already current, so the drive lines can name them without a path.
  testsupport::ProgramRun& dir() { return dir_; }

 private:
  testsupport::ProgramRun dir_;
  std::filesystem::path old_;
};

TEST(RdDriv, DefaultsWithOnlyTheTwoLists) {
  DriveRun d;
  std::string printed;
  const auto run = d.read({}, &printed);
  // Walks all 55 words, so a default that changes in any of them shows up, not just in the words
  // the other tests name. Forward filtering is the one word that starts at 1.
  for (int w = 1; w <= 55; ++w) EXPECT_EQ(run->iomod(w), w == io::filtering ? 1 : 0) << "iomod word " << w;
  EXPECT_EQ(run->scode(1), 0.0);
  // The datum name is held six characters wide: a shorter name is padded with a blank, and
  // INTERNATIONAL is cut to INTERN in the eccentricity test.
  EXPECT_EQ(run->scode.datum, "WGS84 ");
  // Nine outlier thresholds in three groups of three. An otl_resi line replaces the middle group,
  // entries 3 to 5, and leaves the first at 1000.
  const double thresholds[] = {1000, 1000, 1000, 1000, 1000, 1000, 100, 100, 100};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(run->outlr.v[static_cast<std::size_t>(k)], thresholds[k]);
  EXPECT_EQ(run->optnbank(opt::pmu_qob), 1);
  EXPECT_EQ(run->optnbank(opt::djump), 0);
  for (int w : {opt::otl_sigma, opt::otl_resi, opt::otl_nodata, opt::pre_rotation}) EXPECT_EQ(run->optnbank(w), 0);
  // -1 marks apr_att as not set. It also stays -1 when an apr_att line is given without a priori
  // file.
  EXPECT_EQ(run->addp.apr_att, -1);
  EXPECT_EQ(run->usa.cmb_only, 0);
  EXPECT_EQ(run->correctn.otide, 0);
  EXPECT_EQ(run->correctn.atm, 0);
  EXPECT_EQ(run->names.qob_list, "q.lst");
  EXPECT_EQ(run->names.param_list, "p.lst");
  EXPECT_TRUE(run->files.qob_list.is_open());
  // The whole echo is compared, so an added, lost or reordered line fails here, as does the loss
  // of the blank after "filtering mode:".
  EXPECT_SAME_TEXT(
      "  input list file name: q.lst\n"
      "  estimate parameter list file name: p.lst\n"
      "  No sta_id list file. Do not perform sta id checking!\n"
      "  ellipsoidal datum: WGS84 \n"
      "  rtime,comode:   0.0000000000000000                0\n"
      "  solution combination mode:           0\n"
      "  filtering mode: \n",
      printed);
}

// One drive file and the words it must set. Words that a row does not list are not checked, so a
// row names those it is about, including ones that must stay 0.
struct WordCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> iomod;     // (word, value)
  std::vector<std::pair<int, int>> optnbank;  // (word, value)
  // The empty default lets a row leave the warning out; the loop then skips the search for it.
  std::string warning = {};                   // a warning line the drive file gets
};

TEST(RdDriv, KeywordWords) {
  // The djump values number the combinations and are not bit sums: v, j and p give 1, 2 and 3, yet
  // vj gives 4. Letter case matters for some keywords and not for others: filtering takes B as b,
  // while residual_file treats A like no mode word (2) and a as 3. The strain and priori words
  // climb with their companion files: strain_file alone gives 0, with its list 1, with gamma_file
  // too 2. Words are matched by the text they contain, so topo_sphe matches both spherical (1) and
  // topocentric (4) and ends at 4.
  const WordCase cases[] = {
      {"djump v", {" djump: v"}, {}, {{opt::djump, 1}}},
      {"djump j", {" djump: j"}, {}, {{opt::djump, 2}}},
      {"djump p", {" djump: p"}, {}, {{opt::djump, 3}}},
      {"djump vj", {" djump: vj"}, {}, {{opt::djump, 4}}},
      {"djump vp", {" djump: vp"}, {}, {{opt::djump, 5}}},
      {"djump jp", {" djump: jp"}, {}, {{opt::djump, 6}}},
      {"djump vjp", {" djump: vjp"}, {}, {{opt::djump, 7}}},
      {"djump upper case is only present", {" djump: VJP"}, {}, {{opt::djump, 1}},
       "  warning reading test.drv at line 3: keyword \"djump\": the word is none of v, j, p and their combinations "
       "(lower case); it is taken for v: 'VJP'"},
      {"mapping name only", {" mapping: m.map"}, {{io::mapping, 1}}, {}},
      {"mapping C", {" mapping: m.map C"}, {{io::mapping, 3}}, {}},
      {"mapping r", {" mapping: m.map r"}, {{io::mapping, 2}}, {}},
      {"mapping v", {" mapping: m.map v"}, {{io::mapping, 1}}, {}},
      {"residual A is not a", {" residual_file: r.out A"}, {{io::residual, 1}, {io::resi_mode, 2}}, {}},
      {"residual a", {" residual_file: r.out a"}, {{io::resi_mode, 3}}, {}},
      {"residual r", {" residual_file: r.out r"}, {{io::resi_mode, 1}}, {}},
      {"residual name only", {" residual_file: r.out"}, {{io::resi_mode, 2}}, {}},
      {"rtime geodetic", {" rtime: geodetic 2000.0"}, {{io::comode, 2}}, {}},
      {"rtime geocentric", {" rtime: geocentric 2000.0"}, {{io::comode, 3}}, {}},
      {"rtime spherical", {" rtime: spherical 2000.0"}, {{io::comode, 1}}, {}},
      {"rtime topo", {" rtime: topocentric 2000.0"}, {{io::comode, 4}}, {}},
      {"rtime last match wins", {" rtime: topo_sphe 2000.0"}, {{io::comode, 4}}, {}},
      {"rtime no match", {" rtime: local 2000.0"}, {{io::comode, 0}}, {}},
      {"soluti global", {" soluti: global"}, {{io::soluti, 1}, {io::filtering, 1}}, {}},
      {"soluti separate", {" soluti: separate"}, {{io::soluti, 2}}, {}},
      {"soluti other word", {" soluti: joint"}, {{io::soluti, 1}}, {}},
      {"backa forces filtering b", {" soluti: backa", " filtering: f"}, {{io::soluti, 3}, {io::filtering, 2}}, {}},
      {"soluti backward holds no backa", {" soluti: backward"}, {{io::soluti, 1}, {io::filtering, 1}}, {}},
      {"filtering B", {" filtering: B"}, {{io::filtering, 2}}, {}},
      {"filtering s", {" filtering: s"}, {{io::filtering, 3}}, {}},
      {"filtering Q", {" filtering: Q"}, {{io::filtering, 4}}, {}},
      {"filtering other word", {" filtering: x"}, {{io::filtering, 1}}, {},
       "  warning reading test.drv at line 3: keyword \"filtering\": the word is none of f, b, s and q; it is taken "
       "for f (forward): 'x'"},
      {"filtering after a tab", {" filtering:\tb\t"}, {{io::filtering, 2}}, {}},
      {"baseline V", {" baseline: b.out V"}, {{io::baseline, 2}}, {}},
      {"baseline b", {" baseline: b.out b"}, {{io::baseline, 3}}, {}},
      {"quasi default type", {" quasi: quasi.in q.out"}, {{io::quasi, 34}}, {}},
      {"quasi x", {" quasi: quasi.in q.out x"}, {{io::quasi, 33}}, {}},
      {"quasi XV", {" quasi: quasi.in q.out XV"}, {{io::quasi, 35}}, {}},
      {"quasi vs", {" quasi: quasi.in q.out vs"}, {{io::quasi, 38}}, {}},
      {"sinex one name", {" sinex: out.snx"}, {{io::sinex, 1}}, {}},
      {"sinex with header", {" sinex: out.snx head.snx"}, {{io::sinex, 2}}, {}},
      {"strain without list", {" strain_file: s.out"}, {{io::strain, 0}}, {}},
      {"strain with list", {" strain_file: s.out", " strain_list: strain.lst"}, {{io::strain, 1}}, {}},
      {"strain with gamma",
       {" strain_file: s.out", " strain_list: strain.lst", " gamma_file: g.out"}, {{io::strain, 2}}, {}},
      {"gamma without strain", {" gamma_file: g.out"}, {{io::strain, 0}}, {}},
      {"priori", {" priori: net.apr"}, {{io::priori, 1}}, {}},
      {"priori with jump file", {" priori: net.apr", " jump_apr: jump.lst"}, {{io::priori, 2}}, {}},
      {"jump file without priori", {" jump_apr: jump.lst"}, {{io::priori, 0}}, {}},
      {"utpm and leap", {" utpm: utpm.tbl", " leap: leap.tbl"}, {{io::utpm, 1}}, {}},
      {"internal", {" internal: internal.lst"}, {{io::internal, 1}}, {}},
      {"const_list", {" const_list: const.lst"}, {{io::const_list, 1}}, {}},
      {"offset", {" offset: off.lst"}, {{io::offset, 1}}, {}},
      {"rename and antenna", {" rename_file: r.lst", " antenna: a.lst"}, {{io::rename, 1}, {io::antenna, 1}}, {}},
      {"output, warning, screen and deform",
       {" output: o.out", " warning_file: w.out", " screen: s.scr", " deform: d.out"},
       {{io::output, 1}, {io::warning, 1}, {io::screen, 1}, {io::deform, 1}}, {}},
      {"site list without satellite list clears the list word", {" site_list: s.lst"}, {{io::lists, 0}}, {}},
      {"satellite list", {" sate_list: sat.lst"}, {{io::lists, 1}}, {}},
      {"otl switches", {" otl_sigma: 1 2 3", " otl_nodata: 7,8,9"}, {},
       {{opt::otl_sigma, 1}, {opt::otl_resi, 0}, {opt::otl_nodata, 1}}},
      {"pre_rotation yes", {" pre_rotation: Yes"}, {}, {{opt::pre_rotation, 1}}},
      {"pre_rotation no", {" pre_rotation: no"}, {}, {{opt::pre_rotation, 0}}},
      {"pmu_qob", {" pmu_qob: 3"}, {}, {{opt::pmu_qob, 3}}},
      {"keyword after end is not found", {"end", " soluti: separate"}, {{io::soluti, 0}}, {}},
  };
  for (const WordCase& c : cases) {
    // A new directory and a new Run for each row, so no word or file set by one case can reach the
    // next.
    DriveRun d;
    // The sinex rows name this file as their output. Its first line marks it as a SINEX file,
    // which may be replaced; the Stops test holds the opposite case, a header file that must be
    // kept.
    d.dir().write_file("out.snx", "%=SNX 2.00 XYZ 05:001:00000\n");  // an earlier run's: replaced
    std::string printed;
    const auto run = d.read(c.lines, &printed);
    if (!c.warning.empty()) {
      // The added newline ties the expected text to the end of its line, so extra words after it
      // would fail the test.
      EXPECT_NE(printed.find(c.warning + "\n"), std::string::npos) << c.name << "\n" << printed;
    }
    for (const auto& [w, v] : c.iomod) EXPECT_EQ(run->iomod(w), v) << c.name << ": iomod word " << w;
    for (const auto& [w, v] : c.optnbank) EXPECT_EQ(run->optnbank(w), v) << c.name << ": optnbank word " << w;
  }
}

TEST(RdDriv, SettingsOfTheRun) {
  DriveRun d;
  std::string printed;
  // Many keywords share one drive file here to show that they do not disturb one another. Some
  // depend on a partner: apr_att needs priori, and the strain output needs strain_list.
  const auto run = d.read({" rtime: geodetic 2000.0", " otl_resi: 0.01 0.02 0.03", " resolu: r 1.5 2.5",
                           " apr_att: 2", " priori: net.apr", " jump_apr: jump.lst more", " cmb_only: Y",
                           " offset: off.lst second word", " sinex: out.snx head.snx", " screen: s.scr",
                           " gamma_file: g.out", " strain_file: s.out", " strain_list: strain.lst"},
                          &printed);
  EXPECT_EQ(run->scode(1), 2000.0);
  // The three otl_resi values land in entries 3 to 5 in the order given; entry 0 below keeps its
  // default of 1000.
  EXPECT_EQ(run->outlr.v[3], 0.01);
  EXPECT_EQ(run->outlr.v[5], 0.03);
  EXPECT_EQ(run->outlr.v[0], 1000.0);
  EXPECT_EQ(run->srms.reso1, 1.5);
  EXPECT_EQ(run->srms.reso2, 2.5);
  EXPECT_EQ(run->addp.apr_att, 2);
  EXPECT_EQ(run->usa.cmb_only, 1);
  // The line reads "jump.lst more": the first word is the name and the rest is dropped. The offset
  // keyword differs, as its value is one name with blanks in it, which is why the constructor also
  // creates a file called "off.lst second word".
  EXPECT_EQ(run->names.jump, "jump.lst");
  EXPECT_EQ(run->names.offset, "off.lst second word");  // the whole value
  EXPECT_EQ(run->names.sinex, "out.snx");
  EXPECT_EQ(run->names.sinex_header, "head.snx");
  EXPECT_EQ(run->names.scrn, "s.scr");
  EXPECT_EQ(run->names.gamma, "g.out");
  // The echo shows the epoch and then the mode number, 2 for geodetic.
  EXPECT_NE(printed.find("  rtime,comode:   2000.0000000000000                2\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  apriori coordinate jump correction file: jump.lst\n"), std::string::npos);
  EXPECT_NE(printed.find("  outlier checking by residual:   1.0000000000000000E-002"), std::string::npos)
      << printed;
  // The outputs are written under temporary names, and created empty where
  // the run completes.
  for (const char* f : {"s.scr", "g.out", "s.out"}) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  // Until this call the final names must not exist, so a run that ends early leaves no
  // half-written output under them. The checks on both sides use relative names and so must come
  // before d3 changes the current path.
  run->files.set.commit();
  for (const char* f : {"s.scr", "g.out", "s.out"}) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  // A keyword is found inside a longer one: a "strain_list" line above the
  // "in_list" line names the qob list too.
  DriveRun d3;
  const auto held = d3.read({" strain_list: strain.lst", " in_list: q.lst", " est_par: p.lst"}, nullptr, false);
  EXPECT_EQ(held->names.qob_list, "strain.lst");
  // apr_att without priori has no effect.
  DriveRun d2;
  EXPECT_EQ(d2.read({" apr_att: 5"})->addp.apr_att, -1);
}

// e^2 of the datum against GeographicLib (CartConvert at latitude 45 degrees:
// e^2 = 1 - Z / X).
TEST(RdDriv, DatumEccentricity) {
  // A null line means that no datum keyword is given, which tests the default.
  struct Case {
    const char* line;
    const char* name;
    double e2;
  };
  const Case cases[] = {{nullptr, "WGS84 ", 0.006694379990141552},
                        {" datum: INTERNATIONAL", "INTERN", 0.006722670022333399},
                        {" datum: NAD83", "NAD83 ", 0.006694380022900681}};
  for (const Case& c : cases) {
    DriveRun d;
    std::vector<std::string> lines;
    if (c.line) lines.push_back(c.line);
    const auto run = d.read(lines);
    EXPECT_EQ(run->scode.datum, c.name);
    // WGS84 and NAD83 differ by about 3.3e-11 in e^2, so a tolerance of 1e-14 still tells them
    // apart.
    EXPECT_NEAR(run->clibrary.e2(), c.e2, 1e-14) << c.name;
  }
}

TEST(RdDriv, LoadListsAndTideFileAreRead) {
  DriveRun d;
  // The first line gives the number of load files, and their names follow one to a line.
  d.dir().write_file("atm.lst", "2\nABCD.atm\nEFGH.atm\n");
  d.dir().copy_in(testsupport::test_dir() / "../examples/kord/otide.blq", "tide.blq");
  std::string printed;
  const auto run = d.read({" atm_load: atm.lst", " otide_load: tide.blq", " otide_select: 1 1 0 1"}, &printed);
  EXPECT_EQ(run->correctn.atm, 1);
  // An ASSERT, so that a wrong count ends the test before the second entry is read.
  ASSERT_EQ(run->correctn.n_atm, 2);
  // Names are padded with blanks to 64 characters, here 8 + 56. This is the same width as the file
  // name limit in the Stops test.
  EXPECT_EQ(run->correctn.atm_files[1], "EFGH.atm" + std::string(56, ' '));
  EXPECT_EQ(run->correctn.otide, 1);
  EXPECT_EQ(run->oloadtbl.nsite, 1);
  // The drive line gives four switches, 1 1 0 1; the other seven of the eleven stay 0.
  const std::array<int, 11> select{1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(run->correctn.otide_select, select);
  EXPECT_NE(printed.find("\n* ocean tide load file: tide.blq\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n* atmospheric load file: atm.lst\n"), std::string::npos) << printed;
}

struct StopCase {
  const char* name;
  std::vector<std::string> lines;
  // Compared by search, so a row may give just the part that identifies its stop.
  std::string message;  // the stop message, or a part of it
  // False for the two rows that lack a list on purpose; the others get both lines from read().
  bool lists = true;
};

TEST(RdDriv, Stops) {
  // One character over each limit: 121 against 120 for a whole value, and 65 below against 64 for
  // a file name.
  const std::string long_value(121, 'x');
  const std::string long_word(65, 'w');
  const StopCase cases[] = {
      {"no qob list", {" est_par: p.lst"}, " No input qob data list file!", false},
      {"no parameter list", {" in_list: q.lst"}, " No estimate parameter list file!", false},
      {"utpm without leap", {" utpm: utpm.tbl"}, " missing leap-second file, stop"},
      {"missing input", {" site_list: nothere.lst"}, "suicide due to .. nothere.lst"},
      {"missing strain list", {" strain_file: s.out", " strain_list: none.lst"}, "suicide due to .. none.lst"},
      // A missing load list is not created: the run stops.
      {"missing atmospheric load list", {" atm_load: atm.lst"}, "suicide due to .. atm.lst"},
      {"non-numeric otl_sigma", {" otl_sigma: 1 x 3"},
       " error reading test.drv at line 3: keyword \"otl_sigma\": 3 numbers are needed: '1 x 3'"},
      {"two values of otl_resi", {" otl_resi: 1 2"}, "keyword \"otl_resi\": 3 numbers are needed"},
      {"apr_att not an integer", {" priori: net.apr", " apr_att: 2.5"},
       " error reading test.drv at line 4: keyword \"apr_att\": not a number of the kind the keyword needs: '2.5'"},
      {"rtime without an epoch", {" rtime: geodetic"}, "keyword \"rtime\": not a number"},
      {"resolu with one real", {" resolu: r 1.0"}, "keyword \"resolu\": not a number"},
      {"otide_select not integers", {" otide_load: tide.blq", " otide_select:  1 x"},
       "keyword \"otide_select\""},
      {"value over 120 characters", {" output: " + long_value},
       " error reading test.drv at line 3: keyword \"output\": the value is longer than 120 characters"},
      {"file word over 64 characters", {" mapping: " + long_word + " r"},
       "keyword \"mapping\": a file name is longer than 64 characters"},
      {"screen name over 64 characters", {" screen: " + long_word}, "keyword \"screen\": a file name is longer"},
      // A mode word alone: the file name before it left out.
      {"mapping mode word alone", {" mapping: v"},
       " error reading test.drv at line 3: keyword \"mapping\": the value is the mode word 'v' alone: the file name "
       "before it is left out: 'v'"},
      {"residual mode word alone", {" residual_file: a"}, "keyword \"residual_file\": the value is the mode word 'a'"},
      {"baseline mode word alone", {" baseline: B"}, "keyword \"baseline\": the value is the mode word 'B'"},
      {"output overwrites the qob list", {" output: q.lst"}, " morvel: the output q.lst would overwrite the input q.lst"},
      {"residual overwrites a file of the qob list", {" residual_file: net.apr"},
       " morvel: the output net.apr would overwrite the input net.apr"},
      {"mapping overwrites the drive file", {" mapping: test.drv"}, "overwrite the input test.drv"},
      // A header file named alone, its SINEX file's name left out.
      {"sinex over a SINEX header file", {" sinex: head.hdr"},
       " error reading test.drv at line 3: keyword \"sinex\": the file is a SINEX header file (it holds the keyword "
       "line 'AGENCY:'), not a SINEX file: it is not replaced: 'head.hdr'"},
  };
  for (const StopCase& c : cases) {
    DriveRun d;
    // Replaces the constructor's "0" with a list of one entry, so that net.apr is an input through
    // the qob list alone. The residual_file row needs this, as its drive file does not name
    // net.apr as an input.
    d.dir().write_file("q.lst", "1\nnet.apr 33\n");
    // The drive lines are read from memory, so this puts a file of that name on disk for the
    // mapping row, whose output would overwrite it.
    d.dir().write_file("test.drv", "\n");
    // The AGENCY: line is what identifies this as a header file; the sinex row expects the stop
    // message to quote that keyword.
    d.dir().write_file("head.hdr", " AGENCY: XYZ\n");
    // The otide_select row needs a readable tide file, so that its stop comes from the bad switch
    // "x" and not from the load file.
    d.dir().copy_in(testsupport::test_dir() / "../examples/kord/otide.blq", "tide.blq");
    const std::string m = d.stop(c.lines, c.lists);
    EXPECT_NE(m.find(c.message), std::string::npos) << c.name << ": " << m;
  }
}

}  // namespace
