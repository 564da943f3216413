// Links between sites after a job's filter: the state conditioned on equal
// local components, against numpy's batch conditioning with rows J_k, -J_k.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../hand_tables.hpp"
#include "lib/matrix.hpp"
#include "morvel/filter/constr.hpp"

namespace {

using testsupport::HandParam;

// Three sites, each with x, y, z coordinate and velocity parameters listed
// (types 1-3, 7-9); the third site's velocity is not active in the job.
struct LinkJob {
  // Declaration order fixes the numbering: SITA_GPS, SITB_GPS and SITC_GPS are sites 1, 2 and 3 in
  // the parameter tables but 0, 1 and 2 in jac and in local().
  morvel::Sites sites = testsupport::hand_sites({"SITA_GPS", "SITB_GPS", "SITC_GPS"});
  morvel::Abandoned abandoned;
  morvel::Params params;
  morvel::Active active;
  morvel::Constraints constraints;
  std::ostringstream out, report;

  // latlon gives each site's latitude and longitude in degrees, in site order. The constructor
  // fills the parameter, active and rotation tables only. A test that runs do_constr must set
  // active.x and active.cov itself, with 15 states and their packed triangle.
  explicit LinkJob(const std::vector<std::array<double, 2>>& latlon) {
    std::vector<HandParam> list;
    for (const char* s : {"SITA_GPS", "SITB_GPS", "SITC_GPS"})
      for (int t = 1; t <= 9; ++t) {
        // Skipping types 4-6 leaves six parameters a site, so SITA has 1-6, SITB 7-12 and SITC
        // 13-18, each with position first and then velocity. The tests list a site by its first
        // position parameter: 1, 7 or 13.
        if (t >= 4 && t <= 6) continue;
        // Indexed by type less one; the empty entries keep the places of the skipped types, so
        // that type 7 finds velo__x at index 6.
        static const char* codes[] = {"coor__x", "coor__y", "coor__z", "", "", "", "velo__x", "velo__y", "velo__z"};
        const bool off = std::string(s) == "SITC_GPS" && t >= 7;
        list.push_back({std::string(s) + "_" + codes[t - 1], t, off ? 0 : 1});
      }
    params = testsupport::hand_params(list);
    // index maps a parameter to its state element, with 0 for not active, and param maps back. The
    // inactive parameters are the last three, so for 1-15 the parameter number and the state
    // number are the same, which the tests rely on when they use one for the other.
    for (int p = 1; p <= 18; ++p) {
      active.index.push_back(p <= 15 ? p : 0);
      if (p <= 15) active.param.push_back(p);
    }
    for (int s = 0; s < 3; ++s) {
      const double f = latlon[static_cast<std::size_t>(s)][0] * M_PI / 180, l = latlon[static_cast<std::size_t>(s)][1] * M_PI / 180;
      // Rows are x, y, z and columns are east, north, up, so column k is the unit vector of local
      // component k in the x, y, z frame. A local component is therefore the product of its column
      // with the x, y, z triple, as local() forms it.
      const double j[9] = {-std::sin(l), -std::sin(f) * std::cos(l), std::cos(f) * std::cos(l),
                           std::cos(l),  -std::sin(f) * std::sin(l), std::cos(f) * std::sin(l),
                           0.0,          std::cos(f),                std::sin(f)};
      for (int k = 0; k < 9; ++k) sites.jac[static_cast<std::size_t>(9 * s + k)] = j[k];
    }
  }
  // Appends one constraint over the listed parameters. code is a sum of component bits: 1, 2, 4
  // for position east, north, up and 8, 16, 32 for the same components of velocity. sigma 0 asks
  // for exact equality.
  void constrain(int code, double sigma, const std::vector<int>& listed) {
    // The first integer is the running end of the listed parameters over all constraints, not this
    // one's own count. Two calls with two parameters each write 2 and then 4, so total may grow
    // only after this line.
    constraints.ints.insert(constraints.ints.end(), {static_cast<int>(listed.size()) + total, 1, code});
    constraints.ints.insert(constraints.ints.end(), listed.begin(), listed.end());
    total += static_cast<int>(listed.size());
    // One value is pushed per constraint, and tables() takes the number of constraints from the
    // size of this vector.
    constraints.values.push_back(sigma);
  }
  // The tables are built over the job's own members: do_constr changes active in place and its
  // text lands in out and report. Build them after the last change to params or constraints,
  // because both counts are taken here.
  morvel::ConstrTables tables() {
    const morvel::SiteQuery q{sites, 3, abandoned, 0, params, static_cast<int>(params.name.size()), active, 2000.0};
    return {q, constraints, static_cast<int>(constraints.values.size()), active, out, &report};
  }
  // Local component k (0 east, 1 north, 2 up) of the three state elements
  // from the first at site s.
  double local(int s, int first, int k) const {
    // s counts from 0 while first is a state number from 1. For example, local(1, 10, 0) is SITB's
    // east velocity, from x[9], x[10] and x[11] with the first column of its matrix.
    double v = 0.0;
    for (int m = 0; m < 3; ++m)
      v += sites.jac[static_cast<std::size_t>(9 * s + 3 * m + k)] * active.x[static_cast<std::size_t>(first - 1 + m)];
    return v;
  }
  // Listed parameters of all constraints so far.
  int total = 0;
};

// numpy: x0, P0 of 15 states; rows of pair SITA-SITB (position east and
// north, velocity east) then SITA-SITC (position east and north), each pair
// conditioned in one batch with zero variance.
const std::vector<double> x0 = {6.2000000000000003e-05, 0.014937000000000001, -0.013707, -0.04453, -0.022734000000000001, -0.049582000000000001, 0.0030070000000000001, 0.067011000000000001, -0.02461, -0.031023999999999999, 0.024492, 0.017843999999999999, 0.0052709999999999996, -0.046523000000000002, -0.0014630000000000001};
// Lower triangle packed by rows, 15 * 16 / 2 = 120 values: the element of row i and column j <= i
// is at i(i-1)/2 + j - 1. The covariance of states 1 and 7 is thus p0[21], -4.76e-05.
const std::vector<double> p0 = {0.0022575262999999998, 0.00010229960000000001, 0.0011767699999999999, -0.00052011410000000005, 0.000210015, 0.0015536364000000001, 0.00072150670000000004, 0.00043472950000000003, -0.00035738989999999998, 0.0014151621, 4.4165899999999997e-05, 0.00034364820000000001, 0.00020284050000000001, 4.0583900000000003e-05, 0.00097669079999999995, -0.00027100859999999998, -9.6772400000000002e-05, 0.00050673060000000004, 0.0001626536, 0.00028397220000000003, 0.0020941236, -4.7636899999999998e-05, 1.29356e-05, 6.42734e-05, -0.00012627830000000001, 0.0001042684, 0.00012106829999999999, 0.00076160520000000001, 0.0002915134, 0.00035129870000000002, -0.00034960329999999997, 0.00035589999999999998, -1.75503e-05, -0.0002703049, -0.0001483639, 0.0022019409000000002, -0.00022536870000000001, -0.00029741780000000002, -0.0002701057, -0.0001508475, 0.00021790779999999999, 0.00051785109999999998, 0.00025116960000000002, 0.000461662, 0.0012448221000000001, 0.00015609249999999999, -0.00021675859999999999, 6.62049e-05, -0.0005739505, -0.00018294209999999999, -0.00029443330000000003, -0.0001544017, 0.0002664996, -7.4640000000000004e-05, 0.0013879735, 4.14851e-05, 0.0002055417, -0.0002137366, -0.00015076029999999999, 0.00020964160000000001, -3.8454800000000003e-05, 0.0002963517, 8.8179000000000007e-06, 0.00022909969999999999, 0.00017185130000000001, 0.0011706882999999999, -0.0002891425, 2.1950000000000002e-05, -0.00017350220000000001, -9.2785999999999996e-06, 7.0255399999999998e-05, -0.00026702449999999999, 0.00012821539999999999, 8.7368900000000003e-05, 0.00015027460000000001, 0.0002235886, 0.00047532310000000002, 0.00093239549999999999, 0.00032755140000000001, 0.0001019713, 0.00029643939999999999, 0.00011582650000000001, 0.00017172779999999999, -0.00042521680000000002, -8.5095199999999998e-05, -0.00081981169999999996, -0.0006617541, -0.00082349259999999998, -0.0004511265, -0.00051165580000000002, 0.0021924089000000002, 0.00060790829999999999, 0.00057735380000000002, 0.00021609409999999999, 0.00063731539999999998, 0.00031927140000000001, 0.00056304019999999996, 0.0001379912, 0.00028634469999999998, 0.00020043200000000001, -0.00027592950000000002, -0.0001088749, -0.00029825069999999998, 8.0023299999999997e-05, 0.0016198752000000001, 0.00026492030000000003, -0.0001838756, -0.0001872849, -0.0004686119, 2.0263900000000001e-05, -0.00041562540000000001, 4.6730000000000002e-05, 0.00067442960000000003, 0.00038165379999999997, 0.00026348829999999998, 9.4347300000000004e-05, 5.5626099999999999e-05, -1.1234600000000001e-05, -0.00014202640000000001, 0.0016452702};
// The state after both pairs, not after the first one alone.
const std::vector<double> x2 = {0.014921590399633419, 0.016786825151334187, -0.0092242223570322031, -0.051325438047689659, -0.019057507664899984, -0.038167157210551715, 0.024779560282888989, 0.036971488613152755, -0.025378507093383528, -0.023935734754867714, 0.033136856941266557, 0.017644455330920763, -0.0018697298210360782, -0.013826557620406826, 0.015013391305081071};
const std::vector<double> p2diag = {0.00042697701934305606, 0.00087543103342352564, 0.00065311448953780601, 0.00030416749192537911, 0.00094915166044501613, 0.0017174183656762884, 0.00035621852521050253, 0.0011838695634407469, 0.00041578946460505914, 0.0003498632264112069, 0.0010098258252625449, 0.00081438617933730017, 0.0005336751628233008, 0.00094268644638832581, 0.00064762994734478936};
// Covariances between the x elements of SITA and SITB, of position and of velocity. The links tie
// the sites together: the first rises from -4.76e-05 in p0 to 2.98e-04.
const double p2_1_7 = 0.00029786547096960654, p2_4_10 = 0.00011494177727263414;
// One chi-square increment per pair, in order. The second is taken against the state that the
// first pair has already changed, so the two belong to this order of pairs.
const std::vector<double> dchi = {0.21441009944073014, 2.6563778095338226};

// The sites lie at different places, so their matrices differ and equal local components do not
// mean equal x, y, z. A link that used one site's matrix for both would miss the numpy values.
TEST(LinkPara, TightLinksMatchBatchConditioning) {
  LinkJob job({{{34.0, -118.0}}, {{35.0, -117.0}}, {{36.0, -120.0}}});
  job.active.x = x0;
  job.active.cov = p0;
  job.constrain(1 + 2 + 8, 0.0, {1, 7, 13});  // x, y, u over three sites: two pairs
  double chi = 10.0;
  morvel::do_constr(job.tables(), chi);
  for (std::size_t i = 0; i < 15; ++i) EXPECT_NEAR(job.active.x[i], x2[i], 1e-10) << i;
  for (int i = 1; i <= 15; ++i)
    EXPECT_NEAR(job.active.cov[klib::packed_index(i, i)], p2diag[static_cast<std::size_t>(i - 1)], 1e-12) << i;
  EXPECT_NEAR(job.active.cov[klib::packed_index(1, 7)], p2_1_7, 1e-12);
  EXPECT_NEAR(job.active.cov[klib::packed_index(4, 10)], p2_4_10, 1e-12);
  EXPECT_NEAR(chi, 10.0 + dchi[0] + dchi[1], 1e-9);
  // The linked local components agree.
  for (int k : {0, 1}) {
    EXPECT_NEAR(job.local(0, 1, k), job.local(1, 7, k), 1e-8);
    EXPECT_NEAR(job.local(0, 1, k), job.local(2, 13, k), 1e-8);
  }
  EXPECT_NEAR(job.local(0, 4, 0), job.local(1, 10, 0), 1e-8);
  // The up components must still differ, which shows that only the components in the code were
  // tied and not the whole triple.
  EXPECT_GT(std::abs(job.local(0, 1, 2) - job.local(1, 7, 2)), 1e-4);  // up is not linked

  // Standard output: the pair lines; the third site has no active velocity,
  // so its velocity component is skipped with a message naming it.
  const std::string o = job.out.str();
  // chi is printed as the running sum: 10 + 0.2144 = 10.2144, then 12.8708 after another 2.6564.
  EXPECT_NE(o.find(" LINK (site) chi2, dchi2: SITA_GPS--SITB_GPS           10.2144      0.2144\n"), std::string::npos) << o;
  EXPECT_NE(o.find(" LINK (site) chi2, dchi2: SITA_GPS--SITC_GPS           12.8708      2.6564\n"), std::string::npos) << o;
  EXPECT_NE(o.find("no active velocity parameter at SITC_GPS"), std::string::npos) << o;
  // The whole report is compared, so the heading must come once and each pair must give one line.
  // The second title has no v, since the velocity component of that pair was skipped.
  EXPECT_EQ(job.report.str(),
            "\n" + std::string(80, '-') + "\n"
            "      type         site1     site2     site3             chi2        dchi2\n" +
                std::string(80, '-') + "\n"
            " link site x,v :  SITA_GPS  SITB_GPS                     10.2144      0.2144\n"
            " link site x,  :  SITA_GPS  SITC_GPS                     12.8708      2.6564\n");
}

// SITA's velocity in two pieces, the later one (from 2005.2) listed before
// each member of the earlier one: the link takes the earliest piece, so the
// batch values above hold for the original elements, and the later piece,
// uncorrelated, is left as it was.
TEST(LinkPara, VelocityPiecesLinkTheEarliest) {
  LinkJob job({{{34.0, -118.0}}, {{35.0, -117.0}}, {{36.0, -120.0}}});
  job.active.x = x0;
  job.active.cov = p0;
  // The state and covariance are set before the split, which adds the later piece to them.
  // Afterwards the original numbers no longer hold: listed and state give the new parameter and
  // state numbers for the old ones, counted from 1, and late gives the states of the later piece.
  const testsupport::SplitTriple sp =
      testsupport::split_triple(job.params, job.active, 4, 2005.2, 2020.0, {0.02, -0.01, 0.03}, 2e-4);
  job.constrain(1 + 2 + 8, 0.0, {sp.listed[1], sp.listed[7], sp.listed[13]});
  double chi = 10.0;
  morvel::do_constr(job.tables(), chi);
  for (int i = 1; i <= 15; ++i) {
    const int k = sp.state[static_cast<std::size_t>(i)];
    EXPECT_NEAR(job.active.x[static_cast<std::size_t>(k - 1)], x2[static_cast<std::size_t>(i - 1)], 1e-10) << i;
    EXPECT_NEAR(job.active.cov[klib::packed_index(k, k)], p2diag[static_cast<std::size_t>(i - 1)], 1e-12) << i;
  }
  // The symmetric index is needed here because the split may change which of the two state numbers
  // is the larger.
  EXPECT_NEAR(job.active.cov[klib::packed_index_sym(sp.state[4], sp.state[10])], p2_4_10, 1e-12);
  EXPECT_NEAR(chi, 10.0 + dchi[0] + dchi[1], 1e-9);
  const double late[3] = {0.02, -0.01, 0.03};
  for (int c = 0; c < 3; ++c) {
    const int k = sp.late[static_cast<std::size_t>(c)];
    // Exact comparison is meant: with no correlation to the linked elements the gain for these
    // states is zero, so not even the last digit may move.
    EXPECT_EQ(job.active.x[static_cast<std::size_t>(k - 1)], late[c]) << c;
    EXPECT_EQ(job.active.cov[klib::packed_index(k, k)], 2e-4) << c;
  }
}

// Checks which titles the code bits select, and that a constraint without a usable pair writes no
// link line and leaves chi and the state alone.
TEST(LinkPara, TitlesEqualSitesAndInactiveParameters) {
  struct Case {
    const char* what;
    int code;
    std::vector<int> listed;
    const char* title;  // report line's title, "" for no pair
  } cases[] = {
      {"velocities only", 8 + 16 + 32, {1, 7}, " link site  ,v :"},
      {"positions only", 1 + 2 + 4, {1, 7}, " link site x,  :"},
      {"second parameter not active", 1, {1, 16}, ""},  // listed 16: an inactive velocity
  };
  for (const auto& c : cases) {
    // Two sites at one place with one state: every link adds nothing.
    LinkJob job({{{10.0, 20.0}}, {{10.0, 20.0}}, {{10.0, 20.0}}});
    job.active.x.assign(15, 0.0);
    // Elements 1-6 of SITA and 7-12 of SITB get the same values, 0.01 to 0.06. With equal matrices
    // each linked difference is then zero, and so are the correction and the chi-square increment.
    for (int i = 0; i < 6; ++i) job.active.x[static_cast<std::size_t>(i)] = job.active.x[static_cast<std::size_t>(i + 6)] = 0.01 * (i + 1);
    job.active.cov.assign(klib::packed_size(15), 0.0);
    // The variance has to be positive, or the links would take the zero-variance path that the
    // next test covers.
    for (int i = 1; i <= 15; ++i) job.active.cov[klib::packed_index(i, i)] = 1e-4;
    const auto x_before = job.active.x;
    job.constrain(c.code, 0.0, c.listed);
    double chi = 1.0;
    morvel::do_constr(job.tables(), chi);
    EXPECT_NEAR(chi, 1.0, 1e-12) << c.what;
    for (std::size_t i = 0; i < 15; ++i) EXPECT_NEAR(job.active.x[i], x_before[i], 1e-14) << c.what;
    const std::string r = job.report.str();
    if (*c.title)
      EXPECT_NE(r.find(std::string(c.title) + "  SITA_GPS  SITB_GPS                      1.0000      0.0000\n"), std::string::npos) << c.what << r;
    else
      EXPECT_EQ(r.find("link site"), std::string::npos) << c.what;
  }
}

// With a zero covariance the predicted variance of the difference vanishes and cannot be divided
// by. The message shows that this path was taken, and chi must stay exactly 0.
TEST(LinkPara, ZeroPredictedVarianceLeavesTheState) {
  LinkJob job({{{10.0, 20.0}}, {{10.0, 20.0}}, {{10.0, 20.0}}});
  job.active.x.assign(15, 0.5);
  job.active.cov.assign(klib::packed_size(15), 0.0);  // no freedom left: s = 1e-14
  job.constrain(1, 0.0, {1, 7});
  double chi = 0.0;
  morvel::do_constr(job.tables(), chi);
  EXPECT_EQ(chi, 0.0);
  EXPECT_NE(job.out.str().find(" exert_link1: zero diag"), std::string::npos);
}

// Each constraint over two sites halves the components it links, and the factors of several
// constraints multiply. No filter step runs here, so the state and covariance stay empty.
TEST(ChkConstr, FactorsOfLinkedComponents) {
  LinkJob job({{{10.0, 20.0}}, {{11.0, 21.0}}, {{12.0, 22.0}}});
  job.constrain(1 + 4 + 16, 0.0, {1, 7});  // x, z of position; v of velocity
  job.constrain(1, 0.0, {1, 13});          // x again with the third site
  struct Case {
    int site, type;
    bool found;
    std::array<double, 3> f;
  } cases[] = {
      {1, 1, true, {0.25, 1.0, 0.5}},  // in both constraints
      {2, 3, true, {0.5, 1.0, 0.5}},
      {2, 8, true, {1.0, 0.5, 1.0}},
      {3, 7, false, {1.0, 1.0, 1.0}},  // no velocity bit in its constraint
  };
  for (const auto& c : cases) {
    // site and type count from 1. The type only chooses between position and velocity; the three
    // factors are for east, north and up. Site 1 is in both position constraints, so its east
    // factor is 0.5 * 0.5 = 0.25, while up is linked once and gives 0.5.
    const auto f = morvel::chk_constr(job.tables().q, job.constraints, 2, c.site, c.type, job.out);
    EXPECT_EQ(f.found, c.found) << c.site << " " << c.type;
    // Factors are products of halves, which doubles hold exactly, so equality needs no tolerance.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.factor[static_cast<std::size_t>(k)], c.f[static_cast<std::size_t>(k)]) << c.site << " " << c.type;
  }
}

}  // namespace

namespace {

// A site whose velocities are east, north, up parameters is linked through
// unit rows: its north velocity equals the other site's J-rotated one.
TEST(LinkPara, LocalVelocitiesTakeUnitRows) {
  // The numpy results do not apply to this test, because three elements of x0 now mean something
  // else. It checks the linked condition itself.
  LinkJob job({{{34.0, -118.0}}, {{35.0, -117.0}}, {{36.0, -120.0}}});
  for (int c = 0; c < 3; ++c) {
    // Offsets 9-11 are parameters 10-12, SITB's velocity, which become types 10-12 in the order
    // east, north, up.
    job.params.type[static_cast<std::size_t>(9 + c)] = 10 + c;
    job.params.name[static_cast<std::size_t>(9 + c)] = std::string("SITB_GPS_velo__") + "enu"[c];
  }
  job.active.x = x0;
  job.active.cov = p0;
  job.constrain(16, 0.0, {1, 7});
  double chi = 0.0;
  morvel::do_constr(job.tables(), chi);
  // x[10] is state 11, SITB's north velocity, and is compared as it stands; SITA's still has to be
  // rotated from x, y, z.
  EXPECT_NEAR(job.local(0, 4, 1), job.active.x[10], 1e-8);
  EXPECT_GT(chi, 0.0);
  EXPECT_NE(job.report.str().find(" link site  ,v :  SITA_GPS  SITB_GPS"), std::string::npos) << job.report.str();
}

}  // namespace
