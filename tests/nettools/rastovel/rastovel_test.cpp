// rastovel: factor field, event list, net sites, prefix matching, the table
// end to end, and the table read back by kord's postseismic reader.
#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/events.hpp"
#include "kord/input/getsit.hpp"
#include "lib/stop.hpp"
#include "nettools/rastovel/rastovel.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fixtures = "nettools/rastovel/fixtures/";

std::string fixture(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / (fixtures + name));
}

// The (F6.2) field of the factor: two implied decimals without a point, only
// the first six characters count, a blank argument gives 1.0.
TEST(RastovelFactor, FixedPointField) {
  struct Case {
    const char* arg;
    double fac;
  };
  const Case cases[] = {{"", 1.0},      {"1.5", 1.5},       {"150", 1.5},   {"2", 0.02},
                        {"2.", 2.0},    {"  150", 1.5},     {"-1.25", -1.25}, {"1234567", 1234.56},
                        {"0.5e1", 5.0}, {"12345678999", 1234.56}};
  for (const Case& c : cases) EXPECT_NEAR(rastovel::read_factor(c.arg), c.fac, 1e-12) << c.arg;
  EXPECT_NE(testsupport::stop_message([] { rastovel::read_factor("abc"); }).find("<fac>"), std::string::npos);
}

TEST(RastovelEvents, FreeFormatTagsCountsAndLimits) {
  std::istringstream is(fixture("events.lst"));
  const auto ev = rastovel::read_events(is, "events.lst");
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_DOUBLE_EQ(ev[1].epoch, 2004.25);
  EXPECT_EQ(ev[1].tag, "p2");
  EXPECT_EQ(ev[1].decay, "lo");  // the quoted word cut to two characters
  EXPECT_DOUBLE_EQ(ev[1].sigma, 1.2);
  EXPECT_EQ(ev[2].tag, "x ");  // a record going on over two lines
  EXPECT_EQ(ev[2].decay, "e ");
  EXPECT_DOUBLE_EQ(ev[2].sigma, 0.05);

  struct Bad {
    const char* text;
    const char* part;  // of the message; "" = a stop without text
  };
  const Bad bad[] = {{"0\n", "ev.lst at line 1: the number of events must be at least 1: '0'"},
                     {"-2\n", "ev.lst at line 1: the number of events must be at least 1: '-2'"},
                     {"11\n", "at most 10"},
                     {"2\n2003.0 a b 1.0\n", "unexpected end of file"},
                     {"1\n2003.x a b 1.0\n", "line 2"}};
  for (const Bad& b : bad) {
    std::istringstream bs(b.text);
    const std::string msg = testsupport::stop_message([&] { rastovel::read_events(bs, "ev.lst"); });
    if (*b.part == '\0')
      EXPECT_EQ(msg, "") << b.text;
    else
      EXPECT_NE(msg.find(b.part), std::string::npos) << b.text << " -> " << msg;
  }
}

// The velocity columns agree in the three versions: the same values from
// each; the duplicate and the unreadable record are kept and skipped.
TEST(RastovelNet, VersionsGiveEqualVelocities) {
  std::vector<std::vector<rastovel::NetSite>> got;
  for (const char* f : {"net_v1.net", "net_v2.net", "net_v3.net"}) {
    std::istringstream is(fixture(f));
    got.push_back(rastovel::read_net_sites(is, f));
  }
  ASSERT_EQ(got[0].size(), 5u);
  EXPECT_EQ(got[0][4].name, "ABCD_GPS");
  EXPECT_DOUBLE_EQ(got[0][4].vel[0], 9.0);
  EXPECT_DOUBLE_EQ(got[0][1].vel[0], -0.02);
  EXPECT_DOUBLE_EQ(got[0][3].vel[2], -0.01);
  for (std::size_t v = 1; v < 3; ++v) {
    ASSERT_EQ(got[v].size(), got[0].size());
    for (std::size_t i = 0; i < got[0].size(); ++i) {
      EXPECT_EQ(got[v][i].name, got[0][i].name);
      EXPECT_EQ(got[v][i].vel, got[0][i].vel) << v << " " << i;
    }
  }
}

TEST(RastovelNet, RecordsAfterLine2000AreNotRead) {
  const std::string rec =
      " LATE_GPS xx           N 1  1  1.00000 E  1  1  1.00000       0.0000  0.1000  0.2000  0.3000\n";
  std::string text;
  for (int i = 0; i < 1999; ++i) text += "* comment\n";
  std::istringstream a(text + rec);  // line 2000: read
  EXPECT_EQ(rastovel::read_net_sites(a, "n").size(), 1u);
  std::istringstream b(text + "* one more\n" + rec);  // line 2001: not read
  EXPECT_EQ(rastovel::read_net_sites(b, "n").size(), 0u);
}

TEST(RastovelBlock, PrefixMatchBlankLinesAndLimits) {
  std::istringstream ns(fixture("net_v1.net"));
  const auto net = rastovel::read_net_sites(ns, "net");
  std::istringstream ss(fixture("sites.lst"));
  const auto block = rastovel::site_block(ss, "sites.lst", net);
  std::vector<std::string> names;
  for (const auto& s : block) names.push_back(s.name);
  // "ABC" is the first net name beginning with it; a blank line and NONE add nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"ABCD_GPS", "EFGH_GPS", "IJKL_GPS", "ABCD_GPS"}));
  EXPECT_DOUBLE_EQ(block[0].vel[1], -0.0045);  // the first ABCD_GPS record, not the duplicate

  std::string many = "501\n";
  for (int i = 0; i < 501; ++i) many += "EFGH\n";
  struct Bad {
    std::string text;
    const char* part;
  };
  const Bad bad[] = {{"0\n", "s.lst at line 1: the number of sites must be at least 1"},
                     {"3\nABCD\n", "holds 1"},
                     {many, "at most 500"}};
  for (const Bad& b : bad) {
    std::istringstream bs(b.text);
    const std::string msg = testsupport::stop_message([&] { rastovel::site_block(bs, "s.lst", net); });
    if (*b.part == '\0')
      EXPECT_EQ(msg, "");
    else
      EXPECT_NE(msg.find(b.part), std::string::npos) << msg;
  }
}

TEST(RastovelRun, TableEndToEnd) {
  ProgramRun pr;
  for (const char* f : {"events.lst", "net_v3.net", "sites.lst"}) pr.copy_in(fixtures + f);
  const auto r = pr.run("rastovel", {"events.lst", "ps.tab", "net_v3.net", "sites.lst", "150"});
  EXPECT_EQ(r.status, 0) << r.out;
  // BADR's record, in the V1 columns, reads in neither layout: it is passed
  // over, named with its line and why (in the file's own layout). NONE,
  // which the net file does not hold, is named with its line.
  EXPECT_EQ(r.out, " Begin to make the post-seismic list file ...\n"
                   " warning reading net_v3.net at line 9: the field of columns 23-24 is not an integer: ' N'; the "
                   "record is passed over\n"
                   " warning reading sites.lst at line 5: a site line names no site of the net file; it is passed "
                   "over: 'NONE'\n");
  EXPECT_SAME_TEXT(fixture("expected.tab"), pr.read_file("ps.tab"));

  // Factor cases in columns 28-33 of the event lines.
  struct Fac {
    std::vector<std::string> extra;
    const char* field;
  };
  const Fac facs[] = {{{}, "  1.00"}, {{"1.5"}, "  1.50"}, {{"150"}, "  1.50"}, {{"2"}, "  0.02"}};
  for (const Fac& f : facs) {
    std::vector<std::string> args = {"events.lst", "f.tab", "net_v3.net", "sites.lst"};
    args.insert(args.end(), f.extra.begin(), f.extra.end());
    ASSERT_EQ(pr.run("rastovel", args).status, 0);
    const auto lines = testsupport::lines_of(pr.read_file("f.tab"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(27, 6), f.field);
  }
}

// Edits of the net file that would change the table without a word: a
// name typed in another case (the list's name then matches another site, or
// none), a velocity's last digit glued onto the epoch, a non-breaking space
// for the blank of column 1 (the record a comment). Each is named with the
// net file's line.
TEST(RastovelRun, NetFileEditsNamed) {
  ProgramRun pr;
  for (const char* f : {"events.lst", "net_v3.net", "net_v2.net", "sites.lst"}) pr.copy_in(fixtures + f);
  const std::string v3 = fixture("net_v3.net"), v2 = fixture("net_v2.net");
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const struct {
    std::string text;
    const char* named;
  } cases[] = {
      {edited(v3, " EFGH_GPS Efgh", " EFgH_GPS Efgh"),
       " warning reading sites.lst at line 4: the site name differs from 'EFgH_GPS' of e.net at line 5 in the case "
       "of letters alone; it is another site: 'EFGH_GPS'"},
      {edited(v3, " ABCD_GPS Abcd", " AbCD_GPS Abcd"),  // "ABC" would match ABCX_GPS
       " warning reading sites.lst at line 2: the site name differs from 'AbCD_GPS' of e.net at line 4 in the case "
       "of letters alone; it is another site: 'ABC'"},
      {edited(v2, "-0.0031 2000.000", " -0.00312000.000"),
       " warning reading e.net at line 5: the epoch 12000 is outside 1000 to 3000: not used"},
      {edited(v3, " ABCD_GPS Abcd", "\xC2\xA0" "ABCD_GPS Abcd"),
       " warning reading e.net at line 4: a line whose column 1 is not blank is a comment, but a byte outside "
       "printable ASCII (0xC2) stands in column 1"},
  };
  for (const auto& c : cases) {
    pr.write_file("e.net", c.text);
    const auto r = pr.run("rastovel", {"events.lst", "e.tab", "e.net", "sites.lst", "150"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.named), std::string::npos) << c.named << "\n" << r.out;
  }
}

TEST(RastovelRun, UsageOpenFailuresAndEmptyTables) {
  ProgramRun pr;
  for (const char* f : {"events.lst", "net_v1.net", "sites.lst"}) pr.copy_in(fixtures + f);
  const auto u = pr.run("rastovel", {"events.lst", "o.tab", "net_v1.net"});
  EXPECT_EQ(u.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(u.out, " Runstring: rastovel <infile> <outfile> <netfile> <sitfil> <fac>\n  option: \n");

  const auto m = pr.run("rastovel", {"events.lst", "o.tab", "missing.net", "sites.lst"});
  EXPECT_NE(m.status, 0);
  EXPECT_EQ(m.out, " Can not open the file : missing.net: No such file or directory\nin RASTOVEL.\n");
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "o.tab"));  // a run that stops writes no table

  // The site list's count is read before the table is written: no event
  // without its sites is announced.
  pr.write_file("zero.lst", "0\n");
  const auto z = pr.run("rastovel", {"events.lst", "z.tab", "net_v1.net", "zero.lst"});
  EXPECT_NE(z.status, 0);
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "z.tab"));

  pr.write_file("comments.net", "* nothing\n\n");
  const auto n = pr.run("rastovel", {"events.lst", "n.tab", "comments.net", "sites.lst"});
  EXPECT_NE(n.status, 0);
  EXPECT_NE(n.out.find(" No effective site in net file!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "n.tab"));

  // An event whose sites are all missing: its line with 0 and the next follows.
  pr.write_file("two.lst", "2\n2001.0 aa e 1.0\n2002.0 bb l 2.0\n");
  pr.write_file("none.lst", "1\nNOWHERE\n");
  const auto e = pr.run("rastovel", {"two.lst", "e.tab", "net_v1.net", "none.lst"});
  ASSERT_EQ(e.status, 0);
  EXPECT_NE(e.out.find(" rastovel: no site of none.lst is in the net file net_v1.net"), std::string::npos) << e.out;
  EXPECT_EQ(pr.read_file("e.tab"),
            "  2\n"
            "2001.0000    0   aa   e      1.00\n"
            "2002.0000    0   bb   l      1.00\n");

  const auto same = pr.run("rastovel", {"events.lst", "sites.lst", "net_v1.net", "sites.lst"});
  EXPECT_NE(same.status, 0);
  EXPECT_NE(pr.read_file("sites.lst"), "");
}

// The table read back by kord's postseismic reader. Sites on the equator at
// longitude 0: there east = Y, north = Z, up = X, so the local values
// (e, n, u) come back as (u, e, n) and each variance is sigma squared.
TEST(RastovelRun, TableReadByKord) {
  std::vector<std::string> names = {"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"};
  auto run = kordtest::make_run(names, 2005.0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    kord::getjac(0.0, 0.0, 0.0, run->pjac.r[i], 6);
    run->sited.x[i] = 6378137.0;
    run->r_t.epoch[i] = 2000.0;
  }
  std::istringstream ns(fixture("net_v2.net"));
  const auto net = rastovel::read_net_sites(ns, "net");
  std::istringstream ss(fixture("sites.lst"));
  const auto block = rastovel::site_block(ss, "sites.lst", net);
  std::istringstream es(fixture("events.lst"));
  const auto events = rastovel::read_events(es, "events.lst");
  std::ostringstream table;
  rastovel::write_table(table, events, block, rastovel::read_factor("150"));

  std::istringstream is(table.str());
  testsupport::CoutCapture out;
  kord::get_pst_lst(*run, is, "ps.tab");
  const auto& p = run->postsei;
  const auto& p2 = run->posts2;
  EXPECT_EQ(p.n_event, 3);
  EXPECT_EQ(p.n_entry, 12);
  EXPECT_EQ((std::vector<int>{p.first_entry[0], p.first_entry[1], p.first_entry[2]}), (std::vector<int>{1, 5, 9}));
  EXPECT_EQ((std::vector<std::string>{p2.tag[0], p2.tag[1], p2.tag[2]}),
            (std::vector<std::string>{"p1", "p2", "ps"}));  // "x" is too short: kord's default
  EXPECT_EQ((std::vector<int>{p.decay_type[0], p.decay_type[1], p.decay_type[2]}),
            (std::vector<int>{1, 3, 2}));  // v, lo(g), e
  for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(p2.decay_time[static_cast<std::size_t>(j)], 1.5) << j;
  EXPECT_DOUBLE_EQ(p2.epoch[1], 2004.25);
  const std::vector<int> sites = {1, 2, 3, 1};
  for (int e = 0; e < 12; ++e) EXPECT_EQ(p.entry_site[static_cast<std::size_t>(e)], sites[static_cast<std::size_t>(e % 4)]);
  // Entry 6: event 2, EFGH_GPS: sigma 1.2, values (e, n, u) = (-0.02, 0.015, -0.0031).
  const auto& v = p2.value[5];
  EXPECT_NEAR(v[0], -0.0031, 1e-12);
  EXPECT_NEAR(v[1], -0.0200, 1e-12);
  EXPECT_NEAR(v[2], 0.0150, 1e-12);
  const std::array<double, 6> cov = {1.44, 0, 1.44, 0, 0, 1.44};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(p2.cov[5][k], cov[k], 1e-12) << k;
  EXPECT_NEAR(p2.cov[8][0], 0.0025, 1e-12);  // event 3: sigma 0.05
}

}  // namespace
