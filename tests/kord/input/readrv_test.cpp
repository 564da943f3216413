// The drive file's input/output section: run-mode words, settings and opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kord/input/readrv.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::CoutCapture;
namespace io = kord::io;

// Runs readrv in a scratch directory that holds the input files the cases
// name, on a drive file of the given keyword lines plus a leap table.
class DriveRun {
 public:
  // Gives the inputs named in the table of cases a file holding a count of zero, so that opening
  // them succeeds. The current directory changes last, with its old path already kept; the drive
  // lines name files without a path, so they resolve in the scratch directory.
  DriveRun() : old_(std::filesystem::current_path()) {
    for (const char* f : {"leap.tbl", "net.apr", "in.lst", "q.in", "s.lst", "p.lst", "e.lst", "ss.lst"})
      dir_.write_file(f, "0\n");
    std::filesystem::current_path(dir_.dir());
  }
  // The body runs before the members are destroyed, so the process has left the scratch directory
  // when dir_ goes. Two DriveRun objects in one test unwind in reverse order: the later one
  // returns to the earlier one's directory, and that one to the start.
  ~DriveRun() { std::filesystem::current_path(old_); }

  std::unique_ptr<kord::Run> read(std::vector<std::string> lines, std::string* printed = nullptr) {
    lines.push_back(" leap: leap.tbl");
    lines.push_back("end");
    auto run = kordtest::make_run({}, 0.0);
    run->files.drive.emplace(lines, "k.drv");
    CoutCapture out;
    kord::readrv(*run);
    if (printed) *printed = out.text();
    return run;
  }
  const testsupport::ProgramRun& dir() const { return dir_; }

 private:
  testsupport::ProgramRun dir_;
  std::filesystem::path old_;
};

// One set of drive lines and what it must lead to. words lists the entries of iomod that matter in
// the case; one left out is not tested.
struct WordCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> words;  // (word number, value)
  std::string warning = {};  // the warning line the drive file gets; empty: none
};

// A word the reader does not know falls back to a default and gets a warning. Case matters for
// some keywords (v for mapping, c for phase_center) but not for others (filtering Q, pole_tide Y).
// Some words depend on each other: backa makes filtering 2 although a later line asks for f, and
// djump: y raises co_seis from 1 to 2 with a separate solution but not with a global one.
TEST(Readrv, RunModeWords) {
  const WordCase cases[] = {
      {"nothing given", {}, {{io::mapping, 0}, {io::filtering, 1}, {io::soluti, 0}, {io::resolu, 0}, {io::quasi, 0}}},
      {"mapping plain", {" mapping: m.map"}, {{io::mapping, 1}}},
      {"mapping 2", {" mapping: m.map 2"}, {{io::mapping, 2}}},
      {"mapping v", {" mapping: m.map vel"}, {{io::mapping, 3}}},
      {"mapping 2v", {" mapping: m.map 2v"}, {{io::mapping, 4}}},
      {"baseline V", {" baseline: b.out V"}, {{io::baseline, 2}}},
      {"baseline b", {" baseline: b.out b"}, {{io::baseline, 3}}},
      {"quasi default type", {" quasi: q.in q.out"}, {{io::quasi, 34}}},
      {"quasi x", {" quasi: q.in q.out x"}, {{io::quasi, 33}}},
      {"quasi xv", {" quasi: q.in q.out xv"}, {{io::quasi, 35}}},
      {"quasi VS", {" quasi: q.in q.out VS s"}, {{io::quasi, 38}}},
      {"backward solution forces backward filtering",
       {" soluti: backa", " filtering: f"}, {{io::soluti, 3}, {io::filtering, 2}}},
      {"separate, later match wins", {" soluti: global_separate"}, {{io::soluti, 2}}},
      {"soluti without a known word", {" soluti: other"}, {{io::soluti, 1}},
       " warning reading k.drv at line 1: keyword \"soluti\": the word is none of global, separa and backa (held "
       "within the word, lower case); it is taken for global: 'other'"},
      {"filtering word of no mode", {" filtering: x"}, {{io::filtering, 1}},
       " warning reading k.drv at line 1: keyword \"filtering\": the word is none of f, b, s and q; it is taken for "
       "f (forward): 'x'"},
      {"mapping V is no v", {" mapping: m.map V"}, {{io::mapping, 1}},
       " warning reading k.drv at line 1: keyword \"mapping\": the word is none of 2, v and 2v (lower case); it is "
       "taken for none: velocity rows only: 'V'"},
      {"resolu word of no mode", {" resolu: x 1 2"}, {{io::resolu, 0}},
       " warning reading k.drv at line 1: keyword \"resolu\": the word is none of n, r, p, a and s; it is taken for "
       "n (no resolution): 'x'"},
      {"filtering b", {" filtering: b"}, {{io::filtering, 2}}},
      {"filtering s", {" filtering: smooth"}, {{io::filtering, 3}}},
      {"filtering Q", {" filtering: Q"}, {{io::filtering, 4}}},
      {"resolu r", {" resolu: r 12.5 3"}, {{io::resolu, 1}}},
      {"resolu P", {" resolu: P"}, {{io::resolu, 2}}},
      {"resolu a", {" resolu: a 1 2"}, {{io::resolu, 3}}},
      {"strain list without strain file", {" strain_list: s.lst"}, {{io::strain, 0}}},
      {"strain file without list", {" strain_file: st.out"}, {{io::strain, 0}}},
      {"strain file and list", {" strain_file: st.out", " strain_list: s.lst"}, {{io::strain, 1}}},
      {"strain robust", {" strain_file: st.out", " strain_list: s.lst", " strain_robust: yes"}, {{io::strain, 2}}},
      {"phase centre c", {" phase_center: p.lst c"}, {{io::phase_center, 3}}},
      {"phase centre C", {" phase_center: p.lst C"}, {{io::phase_center, 1}},
       " warning reading k.drv at line 1: keyword \"phase_center\": the word is none of c (lower case); it is taken "
       "for none: the terms estimated, not constraints: 'C'"},
      {"seasonal c", {" seasonal: ss.lst c"}, {{io::seasonal, 2}}},
      {"pole tide Y", {" pole_tide: Y"}, {{io::pole_tide, 1}}},
      {"pole tide n", {" pole_tide: no"}, {{io::pole_tide, 0}}},
      // A tab after the colon, or after the value, is read as a blank.
      {"pole tide after a tab", {" pole_tide:\tyes\t"}, {{io::pole_tide, 1}}},
      {"pole tide true", {"* run", " pole_tide: true"}, {{io::pole_tide, 0}},
       " warning reading k.drv at line 2: keyword \"pole_tide\": the word is none of y and n; it is taken for n (no "
       "pole-tide correction): 'true'"},
      {"djump in separate mode",
       {" co_seis: e.lst", " phase_center: p.lst", " soluti: separate", " djump: y"},
       {{io::co_seis, 2}, {io::phase_center, 2}}},
      {"djump off in separate mode",
       {" co_seis: e.lst", " phase_center: p.lst", " soluti: separate", " djump: n"},
       {{io::co_seis, 1}, {io::phase_center, 1}}},
      {"djump in global mode", {" co_seis: e.lst", " djump: y"}, {{io::co_seis, 1}}},
      {"files given", {" priori: net.apr", " in_list: in.lst", " output: r.out", " modif: m.net", " screen: s.scr"},
       {{io::priori, 1}, {io::in_list, 1}, {io::output, 1}, {io::modif, 1}, {io::screen, 1}}},
  };
  for (const auto& c : cases) {
    // A new run and directory for each case, so that neither mode words nor output files of one
    // case reach the next.
    DriveRun d;
    std::string printed;
    auto run = d.read(c.lines, &printed);
    for (const auto& [w, v] : c.words) EXPECT_EQ(run->iomod(w), v) << c.name << ": word " << w;
    // A case without a warning must print none at all; the others need the full line, with file
    // and line number.
    if (c.warning.empty()) EXPECT_EQ(printed.find(" warning"), std::string::npos) << c.name << "\n" << printed;
    else EXPECT_NE(printed.find(c.warning + "\n"), std::string::npos) << c.name << "\n" << printed;
  }
}

// One drive file sets many keywords at once; a second one without them then shows the defaults of
// several of the same fields.
TEST(Readrv, SettingsOfTheRun) {
  DriveRun d;
  std::string printed;
  auto run = d.read({" quasi: q.in q.out vs s", " resolu: r 12.5 3", " net_adj: xyzSq",
                     " djump: n 5", " frame: NAD27abc", " rtime: 2004.5 sphe_topo",
                     " otide_select: 1 1 0 0 1 1 1 1 0 0 1", " screen: s.scr"},
                    &printed);
  EXPECT_EQ(run->misc.sinex, 1);
  EXPECT_DOUBLE_EQ(run->srms.dim_constr, 12.5);
  EXPECT_DOUBLE_EQ(run->srms.dim_pert, 3.0);
  // x, y, z and S: four flags, three of the first seven, a rate term.
  EXPECT_EQ(run->iomod(io::net_adj), 4);
  EXPECT_EQ(run->inter_c.n_net7, 3);
  EXPECT_EQ(run->inter_c.frame_mode, 3);
  // x, y and z set the first three flags and S the last. q sets none, so the five letters of xyzSq
  // give four flags.
  const std::array<int, 14> flags = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(run->addp.flag, flags);
  // Mask 5: bits 1 and 3.
  const std::array<int, 10> bits = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  // The number after djump is read as bits, lowest first: 5 = 1 + 4 sets entries 0 and 2, and the
  // default 63 sets the first six.
  EXPECT_EQ(run->misc.bcos, bits);
  // The frame name holds six characters: a longer one is cut, an absent one is six blanks.
  EXPECT_EQ(run->scode.frame, "NAD27a");
  EXPECT_DOUBLE_EQ(run->scode.rtime, 2004.5);
  EXPECT_EQ(run->coord.comode, 4);
  const std::array<int, 11> sel = {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1};
  EXPECT_EQ(run->correctn.otide_select, sel);
  EXPECT_EQ(run->misc.scrn, "s.scr" + std::string(59, ' '));
  EXPECT_NE(printed.find("  quasi-observation file: q.out\n"), std::string::npos);
  EXPECT_NE(printed.find("  network adjust parameter: xyzSq           3\n"), std::string::npos);

  // Defaults: no frame, no rtime, mask 63, one frame-term mode.
  DriveRun d2;
  auto run2 = d2.read({}, &printed);
  EXPECT_EQ(run2->scode.frame, "      ");
  EXPECT_EQ(run2->coord.comode, 0);
  const std::array<int, 10> all6 = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(run2->misc.bcos, all6);
  EXPECT_EQ(run2->inter_c.frame_mode, 1);
  EXPECT_SAME_TEXT(
      "  leap-second table file: leap.tbl\n"
      "  reference frame:       \n"
      "  rtime,comode:   0.0000000000000000                0\n"
      "  solution combination mode:           0\n"
      "  filtering mode: \n",
      printed);
}

// Each list is a count line followed by that many names, which are stored filled out with blanks
// to 64 characters. A list that is not given counts 0.
TEST(Readrv, LoadListsAreReadAndChecked) {
  DriveRun d;
  d.read({});  // creates the directory
  // Writing through the cast is well defined, as d itself is not const. Each list must be written
  // before the read that opens it.
  testsupport::ProgramRun& dir = const_cast<testsupport::ProgramRun&>(d.dir());
  dir.write_file("atm.lst", "2\n/data/abcd.atm\n/data/efgh.atm\n");
  dir.write_file("snw.lst", "1\nsnow/ijkl.snw\n");
  std::string printed;
  auto run = d.read({" atm_load: atm.lst", " snw_load: snw.lst"}, &printed);
  EXPECT_EQ(run->correctn.atm, 1);
  EXPECT_EQ(run->correctn.n_atm, 2);
  EXPECT_EQ(run->correctn.n_snw, 1);
  EXPECT_EQ(run->correctn.n_ont, 0);
  EXPECT_EQ(run->correctn.atm_files[1], klib::pad("/data/efgh.atm", 64));
  EXPECT_EQ(run->correctn.snw_files[0], klib::pad("snow/ijkl.snw", 64));
  EXPECT_NE(printed.find("* atmospheric load file: atm.lst\n"), std::string::npos);
  // The label is cut to its 25 columns.
  EXPECT_NE(printed.find("* snow load file: snw.lst\n"), std::string::npos);

  // A list longer than the table: refused with the table and its capacity.
  dir.write_file("big.lst", "3001\n");
  // The file holds a count and no names, so this stop must come from the count itself, before a
  // name is read or stored.
  const std::string msg = testsupport::stop_message([&] { d.read({" gwr_load: big.lst"}); });
  EXPECT_NE(msg.find("correctn"), std::string::npos) << msg;
  EXPECT_NE(msg.find("3000"), std::string::npos) << msg;
  // A list with fewer names than its count.
  dir.write_file("short.lst", "2\nonly_one\n");
  const std::string msg2 = testsupport::stop_message([&] { d.read({" ont_load: short.lst"}); });
  EXPECT_NE(msg2.find("short.lst"), std::string::npos) << msg2;
  // A name of 64 characters is kept whole; one of 65 would be cut to another
  // file's name and is refused with the file and line.
  const std::string name64 = "/data/" + std::string(54, 'a') + ".atm";
  dir.write_file("long.lst", "2\n" + name64 + "\n" + name64 + "x\n");
  const std::string msg3 = testsupport::stop_message([&] { d.read({" atm_load: long.lst"}); });
  EXPECT_NE(msg3.find("long.lst at line 3"), std::string::npos) << msg3;
  // Blanks after the name do not count towards its length: this line has 67 characters and is
  // accepted.
  dir.write_file("ok.lst", "1\n" + name64 + "   \n");
  auto run3 = d.read({" atm_load: ok.lst"});
  EXPECT_EQ(run3->correctn.atm_files[0], name64);
}

// Opening an offset file that is not there must stop the run and leave no new file behind;
// otherwise a mistyped name would turn into an empty list.
TEST(Readrv, OffsetFileIsNeverCreated) {
  DriveRun d;
  const std::string msg = testsupport::stop_message([&] { d.read({" offset: none.off"}); });
  // The opening words take 19 characters and the name 8, which makes 27. The name stands in a
  // field of 120, so the system's error text starts at 19 + 120.
  EXPECT_EQ(msg.substr(0, 27), " suicide due to .. none.off");
  EXPECT_EQ(msg.substr(19 + 120), "\n No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(d.dir().dir() / "none.off"));
}

}  // namespace
