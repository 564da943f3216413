// The pre-cleaning pass: job extent, epochs, activation of the listed
// parameters, and compressed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "morvel/input/pre_cln.hpp"
#include "morvel/input/qoblist.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::HandParam;

// Runs in a fresh working directory (the expanded copies land there).
struct InDir {
  testsupport::ProgramRun pr;
  fs::path old = fs::current_path();
  InDir() { fs::current_path(pr.dir()); }
  ~InDir() { fs::current_path(old); }
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(pr.dir())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

// A type-33 file at `year` with the given sites (pass 1 reads no covariance).
std::string qob33(double year, const std::vector<std::string>& sites) {
  std::ostringstream os;
  os << "year:  " << std::fixed << year << "\n" << sites.size() << " 0\n";
  for (const auto& s : sites) os << " " << s << "\n";
  os << "33 " << sites.size() << " 0\n";
  for (const auto& s : sites) os << " 1.0 2.0 3.0 " << s << "\n";
  return os.str();
}

struct Job {
  std::unique_ptr<morvel::Run> run = std::make_unique<morvel::Run>();
  Job(const std::vector<HandParam>& params, const std::vector<double>& sigmas) {
    morvel::Run& r = *run;
    r.banks.sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS"});
    r.glbp(morvel::gp::sites) = 2;
    r.scode(1) = 2000.0;
    r.banks.params = testsupport::hand_params(params);
    r.banks.params.sig = sigmas;
    r.glbp(morvel::gp::params) = static_cast<int>(params.size());
  }
  // One file per entry: name, type, correction code, group; epochs and sites
  // written to the name.
  void files(const std::vector<std::tuple<std::string, int, int, int>>& list) {
    morvel::QobList& q = run->banks.qob;
    for (const auto& [name, type, code, group] : list) {
      q.name.push_back(name);
      q.type.push_back(type);
      q.code.push_back(code);
      q.group.push_back(group);
      q.extra.push_back(0);
      q.weight.push_back(1.0);
      q.epoch.push_back(0.0);
    }
    run->glbp(morvel::gp::files) = static_cast<int>(list.size());
  }
  int pre_cln(int first, std::string* text = nullptr) {
    std::ostringstream os;
    const int n = morvel::pre_cln(*run, first, os);
    if (text) *text = os.str();
    return n;
  }
  std::vector<int> status() const { return run->banks.params.status; }
};

void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

TEST(PreCln, JobsForwardAndBackward) {
  InDir d;
  write("a.qob", qob33(2004.5, {"ABCD_GPS"}));
  write("b.qob", qob33(2004.6, {"ABCD_GPS"}));
  write("c.qob", qob33(2004.7, {"EFGH_GPS"}));
  write("d.qob", qob33(2004.8, {"EFGH_GPS"}));
  Job j({{"ABCD_GPS_coor__x", 1}}, {1.0});
  // The job-start bit (value 4) on the first file of the scan has no effect.
  j.files({{"a.qob", 33, 4, 1}, {"b.qob", 33, 1, 1}, {"c.qob", 33, 5, 1}, {"d.qob", 33, 0, 1}});
  EXPECT_EQ(j.pre_cln(1), 2);
  EXPECT_DOUBLE_EQ(j.run->scode(4), 2004.5);
  EXPECT_DOUBLE_EQ(j.run->scode(5), 2004.6);  // the job's own last file
  EXPECT_EQ(j.pre_cln(3), 2);
  EXPECT_DOUBLE_EQ(j.run->scode(4), 2004.7);
  EXPECT_DOUBLE_EQ(j.run->scode(5), 2004.8);
  EXPECT_EQ(j.run->banks.qob.epoch, (std::vector<double>{2004.5, 2004.6, 2004.7, 2004.8}));
  // Filtering mode 2: from the last file back to the first, no file ends the job.
  j.run->iomod(morvel::io::filtering) = 2;
  EXPECT_EQ(j.pre_cln(2), 3);
  EXPECT_DOUBLE_EQ(j.run->scode(4), 2004.8);
  EXPECT_DOUBLE_EQ(j.run->scode(5), 2004.6);
}

// The job's files are job_extent's, and no other file takes part: the file
// that starts the next job (group 2) is not opened and marks no group, so the
// station check of the job reports group 1 only (before, that file's group
// was marked seen and reported as lacking every station). Over a table of
// correction codes each job's extent is job_extent's and the jobs cover the
// list once.
TEST(PreCln, ExtentIsJobExtentAndTheNextJobTakesNoPart) {
  InDir d;
  write("a.qob", qob33(2004.5, {"ABCD_GPS"}));
  write("b.qob", qob33(2004.6, {"EFGH_GPS"}));
  Job j({{"ABCD_GPS_coor__x", 1}}, {1.0});
  j.files({{"a.qob", 33, 0, 1}, {"b.qob", 33, 4, 2}});
  j.run->iomod(morvel::io::sta_id) = 1;
  j.run->usa.sta_known = {"ABCD", "EFGH"};
  std::string text;
  EXPECT_EQ(j.pre_cln(1, &text), 1);
  EXPECT_DOUBLE_EQ(j.run->scode(5), 2004.5);
  EXPECT_NE(text.find("  Warning: data subgroup  1 misses     1 stations.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("subgroup  2"), std::string::npos) << text;

  const std::vector<std::vector<int>> codes = {{0, 1, 2, 8}, {4, 0, 0}, {0, 0, 4, 1, 5}, {0, 1028}, {0, 1024}};
  for (const auto& list : codes) {
    for (int filtering : {1, 2}) {
      Job k({{"ABCD_GPS_coor__x", 1}}, {1.0});
      std::vector<std::tuple<std::string, int, int, int>> files;
      for (std::size_t f = 0; f < list.size(); ++f) {
        std::ostringstream name_of;
        name_of << "f" << f << ".qob";
        const std::string name = name_of.str();
        write(name, qob33(2004.0 + 0.1 * static_cast<double>(f), {"ABCD_GPS"}));
        files.emplace_back(name, 33, list[f], 1);
      }
      k.files(files);
      k.run->iomod(morvel::io::filtering) = filtering;
      int covered = 0;
      for (int i = 1, s = 1; i <= static_cast<int>(list.size()); ++i) {
        if (i < s) continue;
        const int n = k.pre_cln(i);
        EXPECT_EQ(n, morvel::job_extent(k.run->banks.qob, i, filtering)) << list.size() << " " << i;
        covered += n;
        s = i + n;
      }
      EXPECT_EQ(covered, static_cast<int>(list.size())) << filtering;
    }
  }
}

// One job of two files (2004.5 with ABCD, 2004.8 with EFGH); each parameter's
// status by its type group and window.
TEST(PreCln, ActivationByTypeAndWindow) {
  InDir d;
  write("a.qob", qob33(2004.5, {"ABCD_GPS"}));
  write("b.qob", qob33(2004.8, {"EFGH_GPS"}));
  struct P {
    HandParam h;
    double sigma;
    int status;
  };
  const std::vector<P> ps = {
      {{"ABCD_GPS_coor__x", 1, 1, 2004.0, 2004.5}, 1.0, 1},    // t = t2
      {{"ABCD_GPS_coor__y", 2, 1, 2004.5, 2005.0}, 1.0, 1},    // t = t1
      {{"ABCD_GPS_coor__z", 3, 1, 2004.6, 2004.7}, 1.0, 0},    // no file of ABCD inside
      {{"ABCD_GPS_coor__e", 4, 1, 2004.0, 2005.0}, 0.0, -1},   // sigma 0: never active
      {{"EFGH_GPS_velo__x", 7, 1, 2004.0, 2004.79}, 1.0, 0},   // window ends before EFGH's file
      {{"tran__x__tran__x", 19, 1, 2004.5, 2004.8}, 1.0, 1},   // t1 + 0.0001 < 2004.8
      {{"tran__y__tran__y", 20, 1, 2004.8, 2005.0}, 1.0, 0},   // t1 + 0.0001 > every epoch
      {{"ABCD_GPS_jump_xx", 27, 1, 2004.0, 2005.0}, 1.0, -1},  // window holds the job's span
      {{"ABCD_GPS_jump_yy", 28, 1, 2004.5, 2004.6}, 1.0, 1},   // the span reaches past it
      {{"ABCD_GPS_sinA__u", 33, 1, 1990.0, 1991.0}, 1.0, 1},   // periodic: the name is enough
      {{"EFGH_GPS_expo__n", 45, 1, 2004.8, 2005.0}, 1.0, 0},   // t1 < t fails
      {{"EFGH_GPS_expo__u", 46, 1, 2004.79, 2005.0}, 1.0, 1},
      {{"xpol____xpol____", 60, 1, 1990.0, 1991.0}, 1.0, 1},   // Earth orientation: always
      {{"FLTA_xxx_slip___", 71, 1, 2004.8, 2004.9}, 1.0, 1},   // fault: t1 <= t <= t2
      {{"FLTB_xxx_slip___", 72, 1, 2004.9, 2005.0}, 1.0, 0},
      {{"AQFA_xxx_aqui___", 86, 1, 1990.0, 2100.0}, 1.0, 0},   // aquifer: not by data
  };
  std::vector<HandParam> hs;
  std::vector<double> sg;
  for (const P& p : ps) {
    hs.push_back(p.h);
    sg.push_back(p.sigma);
  }
  Job j(hs, sg);
  j.run->categ(morvel::cat::jump) = 2;
  j.run->categ_s(morvel::cat::jump) = 8;
  j.files({{"a.qob", 33, 0, 1}, {"b.qob", 33, 0, 1}});
  std::string text;
  EXPECT_EQ(j.pre_cln(1, &text), 2);
  std::vector<int> want;
  std::vector<int> active;
  for (std::size_t k = 0; k < ps.size(); ++k) {
    want.push_back(ps[k].status);
    if (ps[k].status == 1) active.push_back(static_cast<int>(k) + 1);
  }
  EXPECT_EQ(j.status(), want);
  EXPECT_EQ(j.run->glbp(morvel::gp::active), static_cast<int>(active.size()));
  EXPECT_EQ(j.run->glbp(morvel::gp::inactive), static_cast<int>(ps.size() - active.size()));
  EXPECT_EQ(j.run->banks.active.param, active);
  EXPECT_EQ(j.run->banks.active.index[1], 2);  // the second active parameter is listed second
  EXPECT_EQ(text, "\n" + std::string(80, '=') + "\n  listed parameters:           16\n  active parameters:            8\n");
  // The data span is left to the readers' own widening (none here).
  EXPECT_DOUBLE_EQ(j.run->scode(2), 10000.0);
  EXPECT_DOUBLE_EQ(j.run->scode(3), -10000.0);

  // The same job scanned backward: the jump whose window the span exceeds
  // stays active (the span is the job's earliest to latest file either way).
  j.run->iomod(morvel::io::filtering) = 2;
  EXPECT_EQ(j.pre_cln(1), 2);
  EXPECT_EQ(j.status(), want);
}

// With phase-centre parameters listed, every category behind them is active
// in every job; a phase-centre parameter needs a site of its influence group.
TEST(PreCln, PhaseCentreCategories) {
  InDir d;
  write("a.qob", qob33(2004.5, {"ABCD_GPS"}));
  Job j({{"ABCD_GPS_coor__x", 1}, {"ANTA_GPS_phas_e1", 57}, {"ANTB_GPS_phas_e1", 57}, {"FLTB_xxx_slip___", 72, 1, 2010.0, 2011.0},
         {"AQFA_xxx_aqui___", 86}},
        {1, 1, 1, 1, 1});
  morvel::Run& r = *j.run;
  r.categ(morvel::cat::phase) = 2;
  r.categ_s(morvel::cat::phase) = 2;
  // One influence group naming ANTA with the site ABCD.
  r.glbp(morvel::gp::infl1) = 1;
  r.banks.influence.table = {1, 1, 1, 2};  // names from 1, one name, one parameter: 2
  r.banks.influence.name = {"ABCD_GPS"};
  j.files({{"a.qob", 33, 0, 1}});
  j.pre_cln(1);
  // ANTA's group holds ABCD, ANTB has none; the fault out of its window and
  // the aquifer follow the phase-centre category.
  EXPECT_EQ(j.status(), (std::vector<int>{1, 1, 0, 1, 1}));
}

// A gzip file named with blanks and ";" is read through a copy that is gone
// afterwards, on the normal path and when the reader stops.
TEST(PreCln, CompressedFiles) {
  InDir d;
  const fs::path gz = fs::path(testsupport::test_dir()) / "../examples/morvel/sub2.qob.gz";
  fs::copy_file(gz, "a b;c.qob.gz");
  fs::copy_file(gz, "x.qob.gz");
  write("a.qob", qob33(2004.5, {"ABCD_GPS"}));
  const auto before = d.files();
  Job j({{"IJKL_GPS_velo__x", 7}}, {1.0});
  j.run->banks.sites = testsupport::hand_sites({"ABCD_GPS", "IJKL_GPS"});
  j.files({{"a b;c.qob.gz", 34, 0, 1}, {"x.qob.gz", 41, 0, 1}, {"a.qob", 33, 4, 1}});
  EXPECT_EQ(j.pre_cln(3), 1);
  const std::string msg = testsupport::stop_message([&] { j.pre_cln(1); });
  EXPECT_NE(msg.find("x.qob.gz"), std::string::npos) << msg;
  EXPECT_DOUBLE_EQ(j.run->banks.qob.epoch[0], 2006.0);  // read before the stop
  EXPECT_EQ(d.files(), before);
  // A file that cannot be opened: its index and name, then the stop.
  j.run->banks.qob.name[0] = "nosuch.qob.gz";
  testsupport::CoutCapture cap;
  std::ostringstream os;
  EXPECT_EQ(testsupport::stop_message([&] { morvel::pre_cln(*j.run, 1, os); }), "Can not open sub-file");
  EXPECT_NE(os.str().find("nosuch.qob.gz"), std::string::npos);
  EXPECT_EQ(d.files(), before);
}

}  // namespace
