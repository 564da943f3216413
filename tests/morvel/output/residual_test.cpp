// The residual file: the anomaly text, the local network fit and the mode-2
// re-weighting against numpy (fixtures/residual/make_residual_refs.py, whose
// values are stored here), the model position carried by the transition
// terms, and the blocks of a small job in the three modes.
#include "morvel/output/residual.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/driver.hpp"
#include "morvel/output/resi_model.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using Vec = std::vector<double>;
namespace fs = std::filesystem;

TEST(AnomalyText, SlotsByComponentAndWideRatios) {
  struct Case {
    std::array<double, 3> resid, sigma;
    const char* text;
  };
  const Case cases[] = {
      {{0.5, -2.34, 0.0}, {1.0, 1.0, 1.0}, "      2.3N     "},
      {{-3.0, 0.9, 7.5}, {1.0, 1.0, 2.0}, " 3.0E      3.8U"},
      {{100.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, "****E          "},
      {{0.0, 0.0, 0.2}, {0.0, 1.0, 0.0}, "          ****U"},  // zero sigma
      {{1.0, -1.0, 1.0}, {1.0, 1.0, 1.0}, "               "},  // not above the sigma
  };
  for (const Case& c : cases) EXPECT_EQ(morvel::anomaly_text(c.resid, c.sigma), c.text);
}

// Four sites with velocities, dt = 3.5 years.
struct NetJob {
  morvel::Sites sites = testsupport::hand_sites({"S1", "S2", "S3", "S4"});
  Vec resid = {0.013394783853075031,  -0.016297463912212002,  -0.0073797439076275489, -0.013034717919952915,
               0.005914237417337688,  0.015251519098222172,   0.0047888605358036782,  -0.0083696872117808244,
               -0.00089145160038714053, 0.011815130410971885, -0.0024437912628879595, 0.0024280718353042372};
  NetJob() {
    const Vec apr = {-2503574.8, -4649642.9, 3564816.9, 4075580.4, 931853.9,   4801568.2,
                     -3950236.7, 2522347.5,  -4311562.5, 1130773.1, -4831253.6, 3994104.5};
    const Vec vel = {-0.03, 0.02, 0.01, -0.014, 0.017, 0.01, -0.04, 0.005, 0.05, 0, 0, 0};
    for (int s = 1; s <= 4; ++s)
      for (int m = 1; m <= 3; ++m) {
        morvel::site_value(sites.xyz, sites.room, m, s) = apr[static_cast<std::size_t>(3 * (s - 1) + m - 1)];
        morvel::site_value(sites.vel_xyz, sites.room, m, s) = vel[static_cast<std::size_t>(3 * (s - 1) + m - 1)];
      }
  }
};

TEST(DeRotatn, MatchesLeastSquares) {
  struct Case {
    int ip;
    Vec par, after;
  };
  const Case cases[] = {
      {6,
       {0.30349557661085086, -0.50115926423900925, 0.7671411843065048, 0.0035264820025165933,
        -0.0011785138999344715, 0.0053267344537713743},
       {0.0012367204028525414, -0.00056241153413876324, 0.00021785825998693262, -0.0014291276570804548,
        -0.0010001989414600617, -0.0013487255927926642, 0.00016775291674040078, 0.0011565875356662758,
        -0.00033169239506532547, 2.4654337487387684e-05, 0.00040602293993281368, 0.0014625597278712051}},
      {3,
       {0.26810015947709465, -0.43943766089134839, 0.77734644745820747},
       {0.0034664370949058186, -0.0022287863713081144, 0.0039975488407180976, 0.00070666302784844551,
        -0.0032043162121336947, 0.005357472079242552, 0.0051092012681884106, 0.00091338953845638247,
        0.0042458332545416422, 0.0021169277932278005, -0.0015138332892427231, 0.0062986088847271672}},
  };
  for (const Case& c : cases) {
    NetJob job;
    std::array<double, 6> par{};
    double ms = 0.0;
    ASSERT_TRUE(morvel::de_rotatn(job.sites, 4, 3.5, std::vector<int>{1, 2, 3, 4}, c.ip, job.resid, par, ms));
    EXPECT_NEAR(ms, 9.8518632106660709e-05, 1e-12 * 9.85e-5);
    for (int j = 0; j < c.ip; ++j)
      EXPECT_NEAR(par[static_cast<std::size_t>(j)], c.par[static_cast<std::size_t>(j)], 1e-8) << "ip " << c.ip << " " << j;
    for (int j = c.ip; j < 6; ++j) EXPECT_EQ(par[static_cast<std::size_t>(j)], 0.0);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(job.resid[k], c.after[k], 1e-10) << "ip " << c.ip << " " << k;
  }
}

// One site cannot carry six parameters: the fit fails and the residuals stay;
// an entry without a site takes no part.
TEST(DeRotatn, TooFewSites) {
  NetJob job;
  const Vec before = job.resid;
  std::array<double, 6> par{};
  double ms = 0.0;
  testsupport::CoutCapture quiet;
  struct Case {
    std::vector<int> sites;
    int ip;
  };
  // Two sites and six parameters: the rotation about the line through them
  // is free, a rank lost only to rounding (condition near 1e17).
  const Case cases[] = {{{2, 0, -3, 0}, 6}, {{0, 0, 4, 0}, 3}, {{0, -1, 0, 0}, 1}, {{1, 0, 3, 0}, 6}, {{0, 2, 0, 4}, 6}};
  for (const Case& c : cases) {
    EXPECT_FALSE(morvel::de_rotatn(job.sites, 4, 3.5, c.sites, c.ip, job.resid, par, ms)) << c.ip;
    EXPECT_EQ(job.resid, before);
  }
  // Two sites carry the three rotations.
  EXPECT_TRUE(morvel::de_rotatn(job.sites, 4, 3.5, std::vector<int>{0, 2, 0, 4}, 3, job.resid, par, ms));
}

// Two sites, an extra entry of type 104 and an Earth-orientation row.
struct WeightJob {
  morvel::Sites sites = testsupport::hand_sites({"S1", "S2"});
  morvel::Params params = testsupport::hand_params({{"SAT1", 104}});
  Vec cov = {1.6655065570007054e-05,  5.6047068316062941e-06,  1.9811044284293772e-05,  3.1185090039605594e-07,
             -3.6474523054871418e-07, 1.3974090328622132e-05,  1.1663231327564777e-06,  3.6089132399866868e-06,
             -4.7268574206088821e-07, 1.0659099443654429e-05,  1.6848112566629891e-06,  -4.9425848414686848e-06,
             -8.2637630424756831e-07, -2.8957327128478937e-06, 1.9425326099232711e-05,  -2.1279735874191257e-06,
             -3.2398904258561496e-06, 1.621470794285143e-06,   -1.2370191558449201e-06, 2.4125881844084752e-06,
             1.1815639253614964e-05,  -2.6937456894319133e-06, -3.6815841751121081e-06, 1.0643379466218873e-06,
             -1.4483571290898501e-06, 2.5127977567571036e-07,  -6.6008970306768001e-07, 1.2174940444567623e-05,
             -3.4161464104228048e-06, -2.3253851375502686e-06, 1.2449449854788865e-06,  -2.3594971644418568e-06,
             -1.7006768531796557e-08, -7.3131939926193038e-07, 4.753706980457415e-06,   1.7050758402758774e-05};
  Vec v = {-0.00098164026066659355, -0.0011057276822998773, -0.00075058620155377478, 0.0045705882013684805,
           -0.0012840748277186016,  -0.00091104116509418812, 0.001057767201855796,    -0.00036231133525936539};
  WeightJob() {
    sites.jac = {0.88047735350916201, 0.26647710194107005, -0.39210914819548731, -0.47408820904711613,
                 0.49490168498273424, -0.72822571517610413, 0, 0.82708057427456183, 0.56208337785213058,
                 -0.19594614424251772, -0.72988281275976474, 0.65488639334955234, 0.98061465854661301,
                 -0.14584497759918114, 0.1308592142441789, 0, 0.66783255547104659, 0.74431154623115414};
  }
};

TEST(ResiMode2, MatchesTheReweightedSolution) {
  WeightJob job;
  const Vec cov_expect = {
      1.6383957937841323e-05,  5.5011001033668625e-06,  1.9493709673256759e-05,  2.5177863345440254e-07,
      -4.4313622484326222e-07, 1.3801384656479436e-05,  1.1338934880462784e-06,  3.4986262437179395e-06,
      -4.7441700660458165e-07, 1.053848588614717e-05,   1.6393595538960419e-06,  -4.7542127179341219e-06,
      -7.9001382103894552e-07, -2.7779491094592886e-06, 1.8978931619427991e-05,  -2.0791234620321698e-06,
      -3.149697973213431e-06,  1.603987596963711e-06,   -1.1598463021966774e-06, 2.3365389558375372e-06,
      1.1695457982939471e-05,  -2.6505472406724731e-06, -3.6262883555504618e-06, 1.070109138769435e-06,
      -1.4271828521343042e-06, 2.3425054026710376e-07,  -6.7010624125697268e-07, 1.2147845372261989e-05,
      -3.3638925395893632e-06, -2.288301340864096e-06,  1.2452051151183216e-06,  -2.3352373284277487e-06,
      -2.4381949338429559e-08, -7.4435809939476941e-07, 4.7361106379560721e-06,  1.7033971546748231e-05};
  const Vec v_expect = {-0.0009685687285663141, -0.0011136043386654007, -0.00073100188513070582,
                        0.0045241050800987623,  -0.0012402931228297472, -0.00087991836326870422,
                        0.0010571312325389744,  -0.00035834946063538844};
  EXPECT_EQ(morvel::resi_mode2(job.params, job.sites, 8, 2, 1, job.cov, std::vector<int>{1, 2}, std::vector<int>{1},
                               job.v),
            morvel::Reweight::done);
  for (std::size_t k = 0; k < cov_expect.size(); ++k) EXPECT_NEAR(job.cov[k], cov_expect[k], 1e-9 * 2e-5) << k;
  for (std::size_t k = 0; k < v_expect.size(); ++k) EXPECT_NEAR(job.v[k], v_expect[k], 1e-9 * 5e-3) << k;
}

TEST(ResiMode2, OwnCovarianceThatDoesNotInvertAndStops) {
  {
    WeightJob job;
    std::fill(job.cov.begin(), job.cov.end(), 0.0);
    const Vec v = job.v, cov = job.cov;
    testsupport::CoutCapture quiet;
    EXPECT_EQ(morvel::resi_mode2(job.params, job.sites, 8, 2, 1, job.cov, std::vector<int>{1, 2},
                                 std::vector<int>{1}, job.v),
              morvel::Reweight::own_singular);
    EXPECT_EQ(job.v, v);
    EXPECT_EQ(job.cov, cov);
  }
  {
    // A site without a rotation gives a loose constraint that does not
    // invert: the re-weighting fails (the writer then stops naming the file).
    WeightJob job;
    std::fill(job.sites.jac.begin() + 9, job.sites.jac.end(), 0.0);
    testsupport::CoutCapture quiet;
    EXPECT_EQ(morvel::resi_mode2(job.params, job.sites, 8, 2, 1, job.cov, std::vector<int>{1, 2},
                                 std::vector<int>{1}, job.v),
              morvel::Reweight::singular);
  }
  struct Case {
    std::vector<int> sites;
    int extra_type;
    const char* message;
  };
  const Case cases[] = {{{1, 0}, 104, " site index wrong!"}, {{1, 2}, 50, " orbit index error!"}};
  for (const Case& c : cases) {
    WeightJob job;
    job.params.type[0] = c.extra_type;
    testsupport::CoutCapture cap;
    EXPECT_THROW(morvel::resi_mode2(job.params, job.sites, 8, 2, 1, job.cov, c.sites, std::vector<int>{1}, job.v),
                 klib::Stop);
    EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
  }
}

// A job of three sites: ABCD_GPS and EFGH_GPS with x, y, z parameters (the
// second with a rotation that turns Y into east and -X into north),
// IJKL_GPS without (it gets no line). The files (fixtures/residual) observe
// them at the solution epoch 2004.5; one is compressed, one holds no site.
struct ResiJob {
  fs::path dir;
  morvel::Run run;
  std::ostringstream os, out;
  ResiJob() {
    std::string leaf = "morvel-residual-";
    leaf += std::to_string(::getpid());
    dir = fs::temp_directory_path() / leaf;
    fs::create_directories(dir);
    for (const char* f : {"plain.qob", "packed.qob.gz", "empty.qob"})
      fs::copy_file(testsupport::test_dir() / "morvel/fixtures/residual" / f, dir / f,
                    fs::copy_options::overwrite_existing);
    morvel::set_constant(run.clibrary, run.glbp, run.categ);
    run.scode(1) = 2000.0;
    morvel::Banks& b = run.banks;
    b.sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS"});
    const std::array<std::array<double, 3>, 3> apr = {
        {{-2503574.8, -4649642.9, 3564816.9}, {4075580.4, 931853.9, 4801568.2}, {1130773.1, -4831253.6, 3994104.5}}};
    for (int s = 1; s <= 3; ++s)
      for (int m = 1; m <= 3; ++m)
        morvel::site_value(b.sites.xyz, b.sites.room, m, s) = apr[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(m - 1)];
    b.sites.jac = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    b.params = testsupport::hand_params({{"ABCD_GPS_coor__x", 1}, {"ABCD_GPS_coor__y", 2}, {"ABCD_GPS_coor__z", 3},
                                         {"EFGH_GPS_coor__x", 1}, {"EFGH_GPS_coor__y", 2}, {"EFGH_GPS_coor__z", 3}});
    run.glbp(morvel::gp::sites) = 3;
    run.glbp(morvel::gp::room) = b.sites.room;
    run.glbp(morvel::gp::params) = 6;
    run.glbp(morvel::gp::active) = 6;
    run.categ(morvel::cat::site) = 6;
    run.categ_s(morvel::cat::site) = 1;
    b.active.param = {1, 2, 3, 4, 5, 6};
    b.active.index = {1, 2, 3, 4, 5, 6};
    b.active.touched = {1, 2, 3, 4, 5, 6};
    b.active.x = {apr[0][0] + 0.001, apr[0][1] - 0.002, apr[0][2] + 0.003,
                  apr[1][0],         apr[1][1] + 0.001, apr[1][2] - 0.001};
    b.active.cov.assign(21, 0.0);
    for (int i = 1; i <= 6; ++i) b.active.cov[static_cast<std::size_t>(i * (i + 1) / 2 - 1)] = 9e-6;
    for (const char* f : {"plain.qob", "empty.qob", "packed.qob.gz"}) {
      b.qob.name.push_back((dir / f).string());
      b.qob.type.push_back(33);
      b.qob.code.push_back(0);
      b.qob.group.push_back(1);
      b.qob.extra.push_back(0);
      b.qob.weight.push_back(1.0);
      b.qob.epoch.push_back(2004.5);
    }
    run.glbp(morvel::gp::files) = 3;
  }
  ~ResiJob() { fs::remove_all(dir); }
  // Runs the writer in a mode; returns the text written.
  std::string write(int mode) {
    run.iomod(morvel::io::resi_mode) = mode;
    double epoch = 2004.5;
    int type = 0;
    morvel::wrt_resi(run, os, type, 1, 3, epoch, {}, out);
    EXPECT_EQ(type, 33);
    EXPECT_DOUBLE_EQ(epoch, 2004.5);
    return os.str();
  }
  std::string name(const char* f) const { return (dir / f).string(); }
  // The file line of a block of three sites.
  std::string file_line(const char* f) const {
    std::string l = "* file=";
    l += name(f);
    l += "  site:     3   chi(n):      0.000000";
    return l;
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

const std::string kColumns =
    "*   time           R(e)       R(n)       R(u)       E(e)       E(n)       E(u)    site   anomaly";

// Mode 3: plain residuals with the file's own sigmas; every line by hand.
TEST(WrtResi, PlainResidualsLineByLine) {
  ResiJob job;
  // The expanded copy goes to the working directory: the job's own, so that
  // other tests running beside this one leave theirs elsewhere.
  const fs::path cwd = fs::current_path();
  fs::current_path(job.dir);
  std::string text;
  try {
    text = job.write(3);
  } catch (...) {
    fs::current_path(cwd);
    throw;
  }
  fs::current_path(cwd);
  const std::string rule(100, '*');
  const std::vector<std::string> expect = {
      rule,
      job.file_line("plain.qob"),
      kColumns,
      " 2004.50000000     3.000      0.800     0.500      1.000     1.000      1.000  ABCD_GPS  3.0E          ",
      " 2004.50000000     6.000     -5.000     1.500      2.000     2.000      2.000  EFGH_GPS  3.0E 2.5N     ",
      rule,
      job.file_line("packed.qob.gz"),
      kColumns,
      " 2004.50000000     3.000      0.800     0.500      1.000     1.000      1.000  ABCD_GPS  3.0E          ",
      " 2004.50000000     6.000     -5.000     1.500      2.000     2.000      2.000  EFGH_GPS  3.0E 2.5N     ",
  };
  EXPECT_EQ(lines_of(text), expect) << text;
  EXPECT_NE(job.out.str().find(" write residual file ..."), std::string::npos);
  std::string skipped = " no observation in file: ";
  skipped += job.name("empty.qob");
  EXPECT_NE(job.out.str().find(skipped), std::string::npos) << job.out.str();
  // The expanded copy is gone.
  for (const auto& e : fs::directory_iterator(job.dir))
    EXPECT_EQ(e.path().filename().string().find("temp.compressubfil"), std::string::npos) << e.path();
}

// Mode 1: the fitted rotations (three components switched on) on their own
// line, sigmas from the state covariance (3 mm); mode 2: tighter sigmas than
// the file's own, no network line.
TEST(WrtResi, LocalNetworkAndReweightedModes) {
  {
    ResiJob job;
    job.run.glbp(morvel::gp::ic_terms) = 3;
    const std::vector<std::string> l = lines_of(job.write(1));
    ASSERT_EQ(l.size(), 12u);  // two blocks of six lines
    ASSERT_EQ(l[2].rfind("* local network parameters:", 0), 0u) << l[2];
    std::istringstream is(l[2].substr(27));
    std::vector<double> par;
    for (double v; is >> v;) par.push_back(v);
    EXPECT_EQ(par.size(), 3u) << l[2];
    EXPECT_EQ(l[3], kColumns);
    for (int k : {4, 5}) EXPECT_EQ(l[static_cast<std::size_t>(k)].substr(46, 31), "     3.000     3.000      3.000")
        << l[static_cast<std::size_t>(k)];
  }
  {
    ResiJob job;
    const std::vector<std::string> l = lines_of(job.write(2));
    ASSERT_EQ(l.size(), 10u);  // two blocks of five lines
    EXPECT_EQ(l[2], kColumns);
    // Diagonal covariances: per local component the residual becomes
    // v / (1 + P/L) and the variance 1 / (1/P + 1/L), with P the file's
    // variance (1 or 4 mm^2) and L the loose one (900 mm^2 east and north,
    // 2500 up): 3 * 900/901, 0.8 * 900/901, 0.5 * 2500/2501, sqrt(900/901) ...
    EXPECT_EQ(l[3], " 2004.50000000     2.997      0.799     0.500      0.999     0.999      1.000  ABCD_GPS  3.0E          ");
    EXPECT_EQ(l[4], " 2004.50000000     5.973     -4.978     1.498      1.996     1.996      1.998  EFGH_GPS  3.0E 2.5N     ");
  }
}

// Mode 1 with EFGH_GPS estimated in east and north arcs and height: its
// block is scaled to metres, not rotated as X, Y, Z. The state's position is
// the apriori one and the site's rotation the one there, so the sigmas are
// sqrt(P) times (N + h) cos(phi) / a, (M + h) / a and 1 (numpy, WGS84:
// phi 0.857728 rad, h 666.0 m).
TEST(WrtResi, LocalNetworkSigmasOfArcParameters) {
  ResiJob job;
  morvel::Run& run = job.run;
  const klib::Datum& d = run.gtable;
  double lat = 0, lon = 0, h = 0, nh = 0;
  double x = 4075580.4, y = 931853.9, z = 4801568.2;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 2, nh);
  morvel::Sites& s = run.banks.sites;
  morvel::site_value(s.geo, s.room, 1, 2) = lon;
  morvel::site_value(s.geo, s.room, 2, 2) = lat;
  morvel::site_value(s.geo, s.room, 3, 2) = h;
  const double j[9] = {-std::sin(lon), -std::sin(lat) * std::cos(lon), std::cos(lat) * std::cos(lon),
                       std::cos(lon),  -std::sin(lat) * std::sin(lon), std::cos(lat) * std::sin(lon),
                       0.0,            std::cos(lat),                  std::sin(lat)};
  std::copy(j, j + 9, s.jac.begin() + 9);
  for (int c = 0; c < 3; ++c) {
    run.banks.params.type[static_cast<std::size_t>(3 + c)] = 4 + c;
    run.banks.params.name[static_cast<std::size_t>(3 + c)] = std::string("EFGH_GPS_coor__") + "enu"[c];
  }
  run.banks.active.x[3] = d.semi * lon;
  run.banks.active.x[4] = d.semi * lat;
  run.banks.active.x[5] = h;
  const double var[3] = {9e-6, 4e-6, 16e-6};
  for (int c = 0; c < 3; ++c) run.banks.active.cov[klib::packed_index(4 + c, 4 + c)] = var[c];
  run.glbp(morvel::gp::ic_terms) = 3;
  testsupport::CoutCapture quiet;
  const std::vector<std::string> l = lines_of(job.write(1));
  ASSERT_GE(l.size(), 6u);
  EXPECT_EQ(l[5].substr(77, 10), "  EFGH_GPS") << l[5];
  std::istringstream is(l[5].substr(46, 31));
  double se = 0, sn = 0, su = 0;
  is >> se >> sn >> su;
  EXPECT_NEAR(se, 1.966446185863933, 1.5e-3) << l[5];
  EXPECT_NEAR(sn, 1.9982871618973974, 1.5e-3) << l[5];
  EXPECT_NEAR(su, 4.0, 1.5e-3) << l[5];
}

TEST(WrtResi, MissingFileStops) {
  ResiJob job;
  job.run.banks.qob.name[1] = job.name("nosuch.qob");
  EXPECT_THROW(job.write(3), klib::Stop);
  EXPECT_NE(job.out.str().find(" file i/o error in wrt_resi!"), std::string::npos) << job.out.str();
}

// The estimated position at the solution epoch 2004.5 carried back to a file
// at 2002.0: x by its estimated velocity, y by the a-priori velocity of a
// velocity not estimated, z back over a jump (not estimated) at 2003.0; a
// site without coordinate parameters from its a-priori position and velocity.
TEST(ModelPosition, CarriedByTheTransitionTerms) {
  morvel::Run run;
  morvel::set_constant(run.clibrary, run.glbp, run.categ);
  run.scode(1) = 2000.0;
  morvel::Banks& b = run.banks;
  b.sites = testsupport::hand_sites({"ABCD_GPS", "EFGH_GPS"});
  b.sites.jac = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::array<double, 3> e_apr = {4075580.4, 931853.9, 4801568.2}, e_vel = {-0.014, 0.017, 0.01};
  for (int m = 1; m <= 3; ++m) {
    morvel::site_value(b.sites.xyz, b.sites.room, m, 2) = e_apr[static_cast<std::size_t>(m - 1)];
    morvel::site_value(b.sites.vel_xyz, b.sites.room, m, 2) = e_vel[static_cast<std::size_t>(m - 1)];
  }
  b.params = testsupport::hand_params({{"ABCD_GPS_coor__x", 1}, {"ABCD_GPS_coor__y", 2}, {"ABCD_GPS_coor__z", 3},
                                       {"ABCD_GPS_velo__x", 7}, {"ABCD_GPS_velo__y", 8, 0},
                                       {"ABCD_GPS_jump__z", 29, 0, 2003.0, 2100.0}});
  b.params.apr[4] = 0.005;
  b.params.apr[5] = 0.02;
  run.glbp(morvel::gp::sites) = 2;
  run.glbp(morvel::gp::room) = b.sites.room;
  run.categ(morvel::cat::site) = 5;
  run.categ_s(morvel::cat::site) = 1;
  run.categ(morvel::cat::jump) = 1;
  run.categ_s(morvel::cat::jump) = 6;
  b.active.param = {1, 2, 3, 4};
  b.active.index = {1, 2, 3, 4, 0, 0};
  b.active.x = {-2503574.8, -4649642.9, 3564816.9, 0.01};
  const morvel::DesignTables d = morvel::design_tables(run);
  const std::array<double, 3> pos = morvel::model_position(d, 1, 1, 2002.0, 2004.5);
  EXPECT_NEAR(pos[0], -2503574.8 - 0.025, 1e-8);
  EXPECT_NEAR(pos[1], -4649642.9 - 0.0125, 1e-8);
  EXPECT_NEAR(pos[2], 3564816.9 - 0.02, 1e-8);
  // The state itself is left as it was.
  EXPECT_EQ(b.active.x[0], -2503574.8);
  const std::array<double, 3> other = morvel::model_position(d, 2, 0, 2002.0, 2004.5);
  for (std::size_t m = 0; m < 3; ++m) EXPECT_NEAR(other[m], e_apr[m] + 2.0 * e_vel[m], 1e-8);
}

// Type-45 site values (latitude, longitude, radius) and their covariance
// turned into X, Y, Z against numpy; the Jacobians' room is checked first.
TEST(SphericalToCartesian, ValuesAndCovarianceAgainstNumpy) {
  morvel::Sltn sltn;
  sltn.obs = {0.6, -2.0, 6371000.5, -0.3, 0.4, 6378000.25, 1.5};
  sltn.cov = {1.0263925208466006e-13,  6.5910291549250792e-16,  1.079617093207903e-13,   4.6806602269725299e-14,
              -3.8424836877372685e-14, 2.0652782006414938e-13,  1.7290757564144754e-15,  -8.1387700532830572e-15,
              1.7545767690792232e-14,  8.5118430410020843e-14,  4.7869914503487679e-15,  9.7495388741253943e-15,
              1.5266504774063813e-15,  6.8129913073776615e-15,  1.0936457746466612e-13,  -3.1553934615226644e-14,
              -1.0185526735006368e-15, -3.3897203494772908e-14, -5.6711211125925467e-15, 7.0221876700147969e-15,
              1.2811235274481278e-13,  -1.3191725162404344e-14, -5.0050746651259421e-14, 3.2219890395747151e-14,
              1.297068847753878e-14,   5.1288904708517413e-15,  1.4628174787706928e-14,  17.207890263764444};
  sltn.n_cov = 28;
  morvel::spherical_to_cartesian(2, 1, sltn);
  const Vec xyz = {-2188188.9618784669, -4781280.1100532906, 3597337.4803210068,
                   5612150.2383026518,  2372779.0632941197,  -1884827.9519660752, 1.5};
  for (std::size_t k = 0; k < xyz.size(); ++k) EXPECT_NEAR(sltn.obs[k], xyz[k], 1e-6) << k;
  const Vec cov = {2.7075309043789968,      -0.61877655099270257,   1.6057194773319878,     0.82451104886391335,
                   1.7577989627755852,      2.8378535008555348,     -0.19067386423910274,   0.054202551299496929,
                   -0.043941580261990305,   0.81613593379437577,    0.27516757192755076,    -0.014627911202061323,
                   0.14793681221773672,     -1.2933680260705251,    3.546557064916541,      -0.2213348896315129,
                   0.14297575731391449,     0.055397989346435694,   0.80187747079208027,    0.61364775956056905,
                   3.1601333209730877,      -2.5905493500485767e-07, 6.6369678352485457e-08, -6.9364890664969142e-08,
                   1.0347942515389197e-08,  3.8304420551938889e-08, 7.9032169337817565e-08, 17.207890263764444};
  for (std::size_t k = 0; k < cov.size(); ++k) EXPECT_NEAR(sltn.cov[k], cov[k], 1e-9 * std::max(1e-6, std::abs(cov[k]))) << k;

  morvel::Sltn full;
  full.obs.assign(6, 0.0);
  full.n_cov = morvel::scratch1_capacity - 10;
  testsupport::CoutCapture quiet;
  const std::string msg = testsupport::stop_message([&] { morvel::spherical_to_cartesian(2, 0, full); });
  EXPECT_NE(msg.find("scratch1"), std::string::npos) << msg;
}

}  // namespace
