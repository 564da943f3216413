// Site names and values through the suite's SINEX paths: a published-style
// SLR solution (points A and B of 7810, solutions 1 to 3 of 7090 A, a lone
// point D of 7307, its lines in no sorted order) converted by talvex, each
// filter's SINEX file (kord, morvel) converted back by talvex, and kord's
// file read by morvel as a type-49 solution: every name comes back with its
// own position. The filters hold the sites in another order than the file,
// and kord's output list leaves out 7090_GPS (a gap in the names).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// The positions of slr.snx (its own columns) under the names talvex gives
// published files: the n-th (point, solution) of a code in the order of its
// first line is CODE_GPS, CODE_GP2, ...
struct Xyz {
  double x, y, z;
};
const std::map<std::string, Xyz> published = {
    {"7810_GPS", {4331286.557, 567550.902, 4633141.353}},     // 7810 B 1, the file's first site
    {"7090_GPS", {-2389007.515, 5043330.105, -3078526.512}},  // 7090 A 3
    {"7307_GPS", {1130713.231, -4831246.642, 3994107.874}},   // 7307 D 1
    {"7090_GP2", {-2389006.315, 5043329.305, -3078525.912}},  // 7090 A 1
    {"7810_GP2", {4331283.557, 567549.902, 4633140.353}},     // 7810 A 1
    {"7090_GP3", {-2389006.915, 5043329.705, -3078526.112}},  // 7090 A 2
};

// The site lines of a type-33 file: X, Y, Z and the name.
std::map<std::string, Xyz> positions(const std::string& qob) {
  std::map<std::string, Xyz> out;
  std::istringstream is(qob);
  std::string line;
  bool in_obs = false;
  while (std::getline(is, line)) {
    if (line.find("obs. type") != std::string::npos) {
      in_obs = true;
      continue;
    }
    if (!in_obs) continue;
    std::istringstream ls(line);
    Xyz p{};
    std::string name;
    if (!(ls >> p.x >> p.y >> p.z >> name)) break;
    out[name] = p;
  }
  return out;
}

void convert(ProgramRun& run, const std::string& snx, const std::string& qob) {
  run.write_file("talvex.lst", "1\n" + snx + " " + qob + "\n");
  run.write_file("talvex.drv", " in_list: talvex.lst\n in_style: sinex\n in_opt: xyz\nend\n");
  const auto r = run.run("talvex", {"talvex.drv"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Each name read back holds its own position (the filters reproduce the
// observations of the loosely constrained positions far below the 0.6 m
// between two solutions).
void expect_names(const std::map<std::string, Xyz>& got, const std::vector<std::string>& names,
                  const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.size(), names.size());
  for (const std::string& n : names) {
    ASSERT_TRUE(got.contains(n)) << n;
    const Xyz& want = published.at(n);
    EXPECT_NEAR(got.at(n).x, want.x, 1e-4) << n;
    EXPECT_NEAR(got.at(n).y, want.y, 1e-4) << n;
    EXPECT_NEAR(got.at(n).z, want.z, 1e-4) << n;
  }
}

const char* const site_order = "7090_GP3\n7810_GP2\n7307_GPS\n7090_GPS\n7810_GPS\n7090_GP2\n";

void setup(ProgramRun& run) {
  run.copy_in("programs/fixtures/sinex_round_trip/slr.snx");
  run.copy_in("programs/fixtures/sinex_round_trip/slr.net");
  run.copy_in("../examples/kord/leap.tbl");
  run.copy_in("../examples/kord/utpm.tbl");
  run.write_file("morvel_sites.lst", std::string("6\n") + site_order);
  run.write_file("param.lst",
                 " all_site  1  1990.0  2020.0  0.0  10.0  0\n all_site  2  1990.0  2020.0  0.0  10.0  0\n"
                 " all_site  3  1990.0  2020.0  0.0  10.0  0\n");
}

std::string morvel_drive(const std::string& qob_list, const std::string& snx) {
  return " in_list: " + qob_list + "\n est_par: param.lst\n site_list: morvel_sites.lst\n priori: slr.net\n" +
         " output: " + snx + ".out\n sinex: " + snx +
         "\n datum: WGS84\n rtime: geodetic 2005.0\n soluti: global\n filtering: forward\nexit\n";
}

std::string kord_drive(const std::string& quasi_list) {
  return " priori: slr.net\n in_list: kord_in.lst\n output: kord.out\n leap: leap.tbl\n utpm: utpm.tbl\n"
         " quasi: " + quasi_list + " kord.snx x s\n frame: ITRF08\n rtime: 2005.0 geod\n soluti: global\n"
         " resolu: n\n filtering: forward\n net_adj: xyzS\nexit\n"
         "apriori section end:\n apr_frame: enu\n apr_value: all 10 10 10 0.01 0.01 0.01\nexit\n"
         "command section:\nexit\n";
}

TEST(SinexRoundTrip, NamesComeBackWithTheirOwnPositions) {
  ProgramRun run;
  setup(run);
  convert(run, "slr.snx", "slr.qob");
  expect_names(positions(run.read_file("slr.qob")),
               {"7810_GPS", "7090_GPS", "7307_GPS", "7090_GP2", "7810_GP2", "7090_GP3"}, "talvex on slr.snx");

  // morvel combines the converted file and writes its SINEX file.
  run.write_file("qob.lst", "1\nslr.qob   33  0  1.0  1\n");
  run.write_file("morvel.drv", morvel_drive("qob.lst", "morvel.snx"));
  auto r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  convert(run, "morvel.snx", "back_morvel.qob");
  expect_names(positions(run.read_file("back_morvel.qob")),
               {"7810_GPS", "7090_GPS", "7307_GPS", "7090_GP2", "7810_GP2", "7090_GP3"}, "morvel's SINEX file");

  // kord on the same file, its output list without 7090_GPS.
  run.write_file("kord_in.lst", std::string("6\n") + site_order + "1\nslr.qob\n");
  run.write_file("quasi.lst", "1\n7090_GP3 7810_GP2 7307_GPS 7810_GPS 7090_GP2\n");
  run.write_file("kord.drv", kord_drive("quasi.lst"));
  r = run.run("kord", {"kord.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  convert(run, "kord.snx", "back_kord.qob");
  const std::vector<std::string> kord_names = {"7090_GP3", "7810_GP2", "7307_GPS", "7810_GPS", "7090_GP2"};
  expect_names(positions(run.read_file("back_kord.qob")), kord_names, "kord's SINEX file");

  // kord's file read by morvel (type 49), morvel's file converted back.
  run.write_file("qob49.lst", "1\nkord.snx   49  0  1.0  1\n");
  run.write_file("morvel49.drv", morvel_drive("qob49.lst", "morvel49.snx"));
  r = run.run("morvel", {"morvel49.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Missing site"), std::string::npos) << r.out;
  convert(run, "morvel49.snx", "back_morvel49.qob");
  expect_names(positions(run.read_file("back_morvel49.qob")), kord_names, "kord's file through morvel");
}

// More sites of one code than point codes stop each filter when its run
// starts, before the filter reads an observation.
TEST(SinexRoundTrip, TwentySevenSitesOfOneCodeStopAtTheStart) {
  std::string net = "*  Format: V3   (version 3 records)\n", names;
  for (int n = 1; n <= 27; ++n) {
    const std::string num = std::to_string(n);
    const std::string name = n == 1 ? "7090_GPS" : n < 10 ? "7090_GP" + num : "7090_G" + num;
    net += " " + name +
           "slr site    S29  2 47.423618 E115 20 48.279859    242.22377  0.0000  0.0000  0.0000 2005.0000 1990.0000 "
           "2020.0000\n";
    names += name + "\n";
  }
  const std::string message = "more than 26 sites share the SINEX site code \"7090\" (7090_G27)";
  {
    ProgramRun run;
    setup(run);
    run.write_file("slr.net", net);
    run.write_file("kord_in.lst", "27\n" + names + "1\nnone.qob\n");
    run.write_file("quasi.lst", "27\n" + names);
    run.write_file("kord.drv", kord_drive("quasi.lst"));
    const auto r = run.run("kord", {"kord.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(" kord: " + message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("start process data"), std::string::npos) << r.out;
  }
  {
    ProgramRun run;
    setup(run);
    run.write_file("slr.net", net);
    run.write_file("morvel_sites.lst", "27\n" + names);
    run.write_file("qob.lst", "1\nnone.qob   33  0  1.0  1\n");
    run.write_file("morvel.drv", morvel_drive("qob.lst", "morvel.snx"));
    const auto r = run.run("morvel", {"morvel.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(" morvel: " + message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("pre-cleaning"), std::string::npos) << r.out;
  }
}

}  // namespace
