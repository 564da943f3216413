// The pre-scan: counts and index tables of a small input list of type 33,
// 34 and 35 sub-files (one gzip-compressed, one a classic block), checked
// against a hand count; capacity and file faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/prescan.hpp"
#include "lib/exec.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/program_run.hpp"
#include "lib/index.hpp"
#include "tests/support/capture.hpp"

namespace {

namespace fs = std::filesystem;

// Runs in a scratch directory (the expanded copy of a compressed sub-file is
// written to the working directory).
class PreScan : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(scratch_.dir());
  }
  void TearDown() override { fs::current_path(old_); }

  // The fixture list: sub1 (33), a classic block, sub2 (34, Julian date),
  // sub3 (35, compressed, a name with shell characters).
  void copy_fixture() {
    for (const char* f : {"input.lst", "sub1.qob", "classic.qob", "sub2.qob"})
      scratch_.copy_in(std::string("kord/fixtures/prescan/") + f);
    scratch_.copy_in("kord/fixtures/prescan/sub3.qob", "sub3;x&y.qob");
    ASSERT_EQ(0, klib::run_command({"gzip", "-n", "sub3;x&y.qob"}));
  }

  // Four listed sites; earthquake 1 (2001.5) with BBBB in mode 3, earthquake 2
  // (2002.5) with CCCC in mode 1; network flags x and u.
  void setup_run(kord::Run& r, const std::string& list = "input.lst") {
    r.glbp.w[0] = 4;
    r.scode.name[3] = "DDDD0004";
    r.files.in_list.s.open(list);
    r.files.in_list.name = list;
    r.iomod(kord::io::co_seis) = 1;
    obs_test::add_quake(r, 2001.5, 2);
    obs_test::add_quake(r, 2002.5, 3);
    r.quake2.mode[0] = 3;
    r.quake2.mode[1] = 1;
    r.iomod(kord::io::net_adj) = 2;
    r.addp.flag[0] = 1;  // x
    r.addp.flag[3] = 1;  // u
  }

  std::string stop_of(kord::Run& r, int pass, std::string* out = nullptr) {
    testsupport::CoutCapture capture;
    std::string msg = testsupport::stop_message([&] { kord::pre_cln(r, pass); });
    if (out) *out = capture.text();
    return msg;
  }

  testsupport::ProgramRun scratch_;
  fs::path old_;
};

TEST_F(PreScan, CountsAndIndexTablesForwardAndBackward) {
  copy_fixture();
  for (int filtering : {1, 2}) {
    obs_test::Fixture f;
    auto& r = *f.run;
    setup_run(r);
    r.iomod(kord::io::filtering) = filtering;
    testsupport::CoutCapture capture;
    kord::pre_cln(r, 1);
    const std::string out = capture.text();
    std::ostringstream rule;
    klib::pline(rule, 72, '=', 2);
    EXPECT_SAME_TEXT(rule.str() +
                     "  total and effective sites:            4           3\n"
                     "  total and effective coseismic sites:            2           2\n"
                     "  total and effective postseismic sites:            0           0\n"
                     "  implicitly solved episodic parameters:            3           6\n"
                     "  total and effective parameters:           38          23\n",
                     out);
    const auto& live = r.live;
    EXPECT_EQ(23, live.n_live);
    EXPECT_EQ(3, live.n_eff);
    EXPECT_EQ(18, live.n_site_par);
    EXPECT_EQ(2, live.n_eff_cos);
    // Sites in list order; DDDD (only in the classic block) has none.
    for (int s = 1; s <= 3; ++s)
      for (int c = 1; c <= 6; ++c) EXPECT_EQ(6 * (s - 1) + c, live.site_slot(s, c));
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(0, live.site_slot(4, c));
    EXPECT_EQ(0, live.eff(4));
    // BBBB's jump (mode 3): three indices, no rate; CCCC's entry (mode 1): none.
    EXPECT_EQ((std::vector<int>{19, 20, 21, 0, 0, 0}),
              (std::vector<int>{live.site_slot(5, 1), live.site_slot(5, 2), live.site_slot(5, 3), live.site_slot(5, 4),
                                live.site_slot(5, 5), live.site_slot(5, 6)}));
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(0, live.site_slot(6, c));
    EXPECT_EQ(4, live.eff(5));
    EXPECT_EQ(5, live.eff(6));
    // Network: slots after 6 (4 + 2) slots per site and entry; x and u.
    EXPECT_EQ(22, live.slot(37));
    EXPECT_EQ(23, live.slot(40));
    EXPECT_EQ(0, live.slot(38));
    EXPECT_EQ(2, r.addp.n_net);
    EXPECT_EQ(3, r.addp.n_cosei);
    EXPECT_EQ(0, r.addp.n_post);
    // The report's count of implicitly solved jump components (CCCC, mode 1).
    EXPECT_EQ(3, r.quake2.n_kept);
    EXPECT_EQ(5, r.quake.word3);
    EXPECT_EQ(2, r.itouch.count);
    EXPECT_EQ(1, r.itouch.flag[21]);
    EXPECT_EQ(1, r.itouch.flag[22]);
    EXPECT_EQ(0, r.itouch.flag[20]);
    // Epochs in processing order; each site's last epoch.
    EXPECT_DOUBLE_EQ(filtering == 2 ? 2003.0 : 2001.0, r.subf.t_first);
    EXPECT_DOUBLE_EQ(filtering == 2 ? 2001.0 : 2003.0, r.subf.t_last);
    EXPECT_EQ(4, r.subf.n);
    EXPECT_EQ("sub2.qob   2.0", r.subf.line[2]);
    EXPECT_DOUBLE_EQ(filtering == 2 ? 2001.0 : 2001.0, r.r_t.epoch[0]);
    EXPECT_DOUBLE_EQ(filtering == 2 ? 2001.0 : 2002.0, r.r_t.epoch[1]);
    EXPECT_DOUBLE_EQ(filtering == 2 ? 2002.0 : 2003.0, r.r_t.epoch[2]);
    EXPECT_DOUBLE_EQ(2000.0, r.r_t.epoch[3]);
    EXPECT_TRUE(r.scratch.is_open());
    EXPECT_FALSE(fs::exists(kord::compressed_copy));
  }
}

TEST_F(PreScan, PostseismicPhaseCentreAndSeasonalParameters) {
  copy_fixture();
  obs_test::Fixture f;
  auto& r = *f.run;
  setup_run(r);
  // A postseismic event at 2000.5 for BBBB (matched at its second sighting),
  // a phase-centre entry for AAAA and a seasonal entry for CCCC.
  r.iomod(kord::io::post_seis) = 1;
  r.postsei.n_event = 1;
  r.postsei.n_entry = 1;
  r.postsei.first_entry[0] = 1;
  r.postsei.entry_site[0] = 2;
  r.posts2.epoch[0] = 2000.5;
  r.iomod(kord::io::phase_center) = 1;
  r.phsc1.n_entry = 1;
  r.phsc1.site[0] = 1;
  r.phsc1.last_site[0] = 1;
  r.phsc2.start[0] = 2000.0;
  r.phsc2.end[0] = 2010.0;
  r.phsc2.name[0] = "phas_001";
  r.iomod(kord::io::seasonal) = 1;
  r.seasonal.n_entry = 1;
  r.seasonal.site[0] = 3;
  r.season2.name[0] = "CCCC0_an";
  testsupport::CoutCapture capture;
  kord::pre_cln(r, 1);
  const std::string out = capture.text();
  EXPECT_NE(std::string::npos, out.find("  total and effective postseismic sites:            1           1\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  total phase center parameters:            3\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  total seasonal parameters:            6\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  total and effective parameters:           50          35\n")) << out;
  const auto& live = r.live;
  // Slots: sites and earthquake entries 1-36, postseismic 37-39, phase centre
  // 40-42, seasonal 43-48, network 49-62 (x and u).
  const std::vector<int> expect = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 0, 0, 35};
  EXPECT_EQ(expect, std::vector<int>(live.idx.begin() + 36, live.idx.begin() + 52));
  EXPECT_EQ(3, r.addp.n_post);
  EXPECT_EQ(1, r.phsc1.n_group);
  EXPECT_EQ(1, r.phsc1.group[0]);
  EXPECT_EQ(1, r.seasonal.n_group);
  // Pseudo-sites 8 (phase centre) and 9 (seasonal) after the 7 rows of the
  // listed sites and event entries, then the network's.
  EXPECT_EQ("phas_001", r.scode.name[7]);
  EXPECT_EQ("CCCC0_an", r.scode.name[8]);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 5, 6, 7, 8, 9, 10}),
            std::vector<int>(live.eff_site.begin(), live.eff_site.begin() + 9));
  // Touched: the phase-centre parameters 25-27 and the network 34-35.
  EXPECT_EQ(5, r.itouch.count);
  for (int k : {25, 26, 27, 34, 35}) EXPECT_EQ(1, klib::at1(r.itouch.flag, k)) << k;
  EXPECT_EQ(0, r.itouch.flag[27]);
}

TEST_F(PreScan, SeparateModeScansOneSubFileWithoutAbandonedSites) {
  copy_fixture();
  obs_test::Fixture f;
  auto& r = *f.run;
  setup_run(r);
  r.iomod(kord::io::soluti) = 2;
  r.tdel.n = 1;  // CCCC abandoned around 2002.0
  r.tdel.site[0] = 3;
  r.tdel.t1[0] = 2001.9;
  r.tdel.t2[0] = 2002.0;
  testsupport::CoutCapture capture;
  kord::pre_cln(r, 3);
  capture.text();
  EXPECT_EQ(1, r.live.n_eff);
  EXPECT_EQ(1, r.live.eff(2));
  EXPECT_EQ(0, r.live.eff(3));
  EXPECT_EQ(-3, r.idxpr.marker(3));
  EXPECT_EQ(0, r.live.n_eff_cos);
  EXPECT_EQ(6 + 2, r.live.n_live);
}

TEST_F(PreScan, MoreThanThreeConstraintSitesDropTheNetwork) {
  scratch_.write_file("four.lst", "4\nAAAA0001\nBBBB0002\nCCCC0003\nDDDD0004\n1\nfour.qob\n");
  scratch_.write_file("four.qob",
                      "year:     2001.00000000\n    0    0\n   33    4    0\n"
                      " 1 2 3 AAAA0001\n 1 2 3 BBBB0002\n 1 2 3 CCCC0003\n 1 2 3 DDDD0004\n");
  obs_test::Fixture f;
  auto& r = *f.run;
  setup_run(r, "four.lst");
  r.inter_c.n_site = 4;
  r.inter_c.site = {};
  for (int k = 0; k < 4; ++k) r.inter_c.site[k] = 4 - k;  // listed backwards
  {
    testsupport::CoutCapture capture;
    kord::pre_cln(r, 1);
  }
  EXPECT_EQ(0, r.addp.n_net);
  EXPECT_EQ(24, r.live.n_live);
  EXPECT_EQ(4, r.inter_c.n_eff);
  EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), (std::vector<int>(r.inter_c.eff_site.begin(), r.inter_c.eff_site.begin() + 4)));
  EXPECT_EQ(0, r.live.slot(6 * 6 + 1));  // no network index handed out
}

// A list of n sites shown by two type-33 sub-files (mode 1 reads no
// covariance).
void big_list(testsupport::ProgramRun& scratch, int n) {
  std::string lst = std::to_string(n) + "\n", qob[2];
  const int half = n / 2;
  for (int k = 0; k < 2; ++k)
    qob[k] = "year:     2001.00000000\n    0    0\n   33 " + std::to_string(k == 0 ? half : n - half) + "    0\n";
  for (int s = 1; s <= n; ++s) {
    char name[16];
    std::snprintf(name, sizeof name, "S%07d", s);
    lst += std::string(name) + "\n";
    qob[s <= half ? 0 : 1] += " 1 2 3 " + std::string(name) + "\n";
  }
  scratch.write_file("big.lst", lst + "2\nbig1.qob\nbig2.qob\n");
  scratch.write_file("big1.qob", qob[0]);
  scratch.write_file("big2.qob", qob[1]);
}

TEST_F(PreScan, CapacityMessages) {
  struct Case { int listed, seen, net; const char* message; };
  const Case cases[] = {
      {3001, 1, 0, "  list site number overflow!        3001"},
      {551, 551, 0, "  effective site number overflow!         551"},
      {550, 550, 1, " parameter number overflow!        3301"},
  };
  for (const Case& c : cases) {
    obs_test::Fixture f;
    auto& r = *f.run;
    if (c.seen > 1) big_list(scratch_, c.seen);
    else scratch_.write_file("big.lst", "0\n0\n");
    r.glbp.w[0] = c.listed;
    for (int s = 1; s <= std::min(c.listed, 3000); ++s) {
      char name[16];
      std::snprintf(name, sizeof name, "S%07d", s);
      klib::at1(r.scode.name, s) = name;
    }
    r.files.in_list.s.open("big.lst");
    r.files.in_list.name = "big.lst";
    r.iomod(kord::io::net_adj) = c.net;
    r.addp.flag[0] = c.net;
    EXPECT_EQ(c.message, stop_of(r, 1));
  }
}

TEST_F(PreScan, FileFaults) {
  struct Case { const char* list; const char* file; const char* text; const char* message; const char* printed; };
  const Case cases[] = {
      {"1\nAAAA0001\n1\nnone.qob\n", nullptr, nullptr, "Can not open sub-file", "none.qob"},
      {"1\nAAAA0001\n1\nnone.qob.gz\n", nullptr, nullptr, "Can not open sub-file", "none.qob.gz"},
      {"1\nAAAA0001\n2\nonly.qob\n", "only.qob", "", "Can not read list file", nullptr},
      {"1\nAAAA0001\n1\nbad.qob\n", "bad.qob",
       "year:     2001.00000000\n    0    0\n   34    1    0\n 1 2 3 AAAA0001\n    1.  1.0D+00\n    2.  0.0D+00  x.0D+00\n",
       " data format error in:", "bad.qob"},
      {"1\nAAAA0001\n1\nshort.qob\n", "short.qob",
       "year:     2001.00000000\n    0    0\n   34    1    0\n 1 2 3 AAAA0001\n    1.  1.0D+00\n", " data format error in:",
       "short.qob"},
      {"1\nAAAA0001\n1\ncut.qob\n", "cut.qob", "year:     2001.00000000\n    0    0\n", "cut.qob", nullptr},
      {"1\nAAAA0001\n1\nonly.qob\n", "only.qob",
       "year:     2001.00000000\n    0    0\n   21    1    0\n 2001 1 1 1 1 1 1 0 0 0 AAAA0001\n", " no effective site!", nullptr},
      // A scale factor that is not a number: the list file, its line and the text.
      {"1\nAAAA0001\n1\nonly.qob x2\n", "only.qob", "", " error reading fault.lst at line 4: the scale factor after the sub-file name is not a number: 'only.qob x2'", nullptr},
      // A sub-file line is read as words: a tab joins the name and the
      // factor (or stands before the name), a comment or a blank line where
      // the count announces a sub-file leaves the list short, a sixth word
      // is none of the line's; each is named with the list and the line.
      {"1\nAAAA0001\n1\nonly.qob\t2.0\n", "only.qob", "",
       " error reading fault.lst at line 4: a tab stands in column 9 among the words of a sub-file line", nullptr},
      {"1\nAAAA0001\n1\n\tonly.qob\n", "only.qob", "",
       " error reading fault.lst at line 4: a tab stands in column 1 among the words of a sub-file line", nullptr},
      {"1\nAAAA0001\n2\nonly.qob\n#x only.qob\n", "only.qob", "",
       " error reading fault.lst at line 5: a sub-file line expected, the line is a comment", nullptr},
      {"1\nAAAA0001\n2\n\nonly.qob\n", "only.qob", "",
       " error reading fault.lst at line 4: a sub-file line expected, the line is blank", nullptr},
      {"1\nAAAA0001\n1\nonly.qob 1 1 0 0 7\n", "only.qob", "",
       " error reading fault.lst at line 4: a sub-file line holds 6 words where its form holds 1, 2, 3, 4 or 5",
       nullptr},
      // A sub-file that cannot be opened is named with the list's line.
      {"1\nAAAA0001\n1\nonly.qob1.5\n", nullptr, nullptr, "Can not open sub-file",
       " error reading fault.lst at line 4: the sub-file cannot be opened: 'only.qob1.5'"},
      // A name beyond 64 characters is refused, not cut to another file's name.
      {"1\nAAAA0001\n1\n" "d/" "0123456789012345678901234567890123456789012345678901234567890123.qob\n",
       nullptr, nullptr, " error reading fault.lst at line 4: a sub-file name is longer than 64 characters: 'd/0123", nullptr},
  };
  for (const Case& c : cases) {
    scratch_.write_file("fault.lst", c.list);
    if (c.file) scratch_.write_file(c.file, c.text);
    obs_test::Fixture f;
    auto& r = *f.run;
    r.glbp.w[0] = 1;
    r.files.in_list.s.open("fault.lst");
    r.files.in_list.name = "fault.lst";
    std::string out;
    const std::string msg = stop_of(r, 1, &out);
    EXPECT_NE(std::string::npos, msg.find(c.message)) << msg;
    if (c.printed) {
      EXPECT_NE(std::string::npos, (msg + out).find(c.printed)) << msg << out;
    }
  }
}

TEST(SubfileLine, NameAndScaleFactor) {
  struct Case { const char* line; const char* name; double r_fac; bool compressed; bool ok; };
  const Case cases[] = {
      {"a.qob", "a.qob", 1.0, false, true},
      {"dir/b.qob.Z   2.5  extra", "dir/b.qob.Z", 2.5, true, true},
      {"c.gz", "c.gz", 1.0, true, true},
      {"d.qob.z 0.5", "d.qob.z", 0.5, false, true},
      {"e.qob  two", "e.qob", 1.0, false, false},
  };
  for (const Case& c : cases) {
    std::string name;
    double r = 0;
    EXPECT_EQ(c.ok, kord::subfile_line(c.line, name, r)) << c.line;
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.r_fac, r);
    EXPECT_EQ(c.compressed, kord::is_compressed(name));
  }
}

}  // namespace
