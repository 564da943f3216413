// Internal constraints and the inner and outer velocity solutions, against
// numpy on the state of tests/kord/constraints/cmd_fixture.hpp (sites 1 to 4 in the
// list, site 5 effective outside it).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kord/input/sidelists.hpp"
#include "tests/kord/constraints/cmd_fixture.hpp"
#include "tests/support/capture.hpp"

using cmd_test::CmdFixture;

namespace {

// numpy: method 1, unweighted fit of rotations and translations (x y z u v w)
// to the position adjustments of sites 1-4; the transformation applied to
// every site.
const std::vector<double> m1_est = {0.014464107864729077, 0.0035866928189174779, 0.032966675841201602, 0.00051648780780851446, -0.00050875800866076589, -0.00032292169311977348};
// One value per term of m1_est, in the same order: three rotations, then three translations.
const std::vector<double> m1_sig = {0.017266668410476714, 0.019785889037332586, 0.012454643975595434, 0.00028566291121087385, 0.00033307197415852722, 0.00051991467514865715};
// Thirty values, six per site for sites 1 to 5: X Y Z, then VX VY VZ. Parameter c of site s is
// element 6(s-1)+c counted from 1, so element 25 is the X of site 5.
const std::vector<double> m1_x = {0.0004751766100525856, -0.00076504062178355491, -0.00049210908785742643, -8.9675841637887433e-05, -2.1079579924294641e-05, 6.34692875941823e-05, -0.00056646345183253288, 0.00096774706616997719, 0.00051392009481787682, -9.1113026202341437e-05, -8.8919115249336489e-05, -1.9432990640882466e-05, 0.00035507837310433388, -0.00044968631118535995, 0.00025046383962035179, -2.5981735634513995e-05, -9.1793078043457283e-05, -8.8137249030238352e-05, -0.00026379246264696121, 0.00024698022753000259, -0.00027227471582591534, 5.8132181178639608e-05, -2.7601710140720566e-05, -9.2447177488465769e-05, -0.0014658812433481216, 0.00033157400321215391, 0.0012856405228376389, 9.977389814869216e-05, 5.6755860463159222e-05, -2.9213880875628624e-05};
// method 3, weighted fit of seven terms (with scale), then P - Q S^-1 Q' and
// x - Q S^-1 t.
const std::vector<double> m3_est = {0.010677506975190647, 0.00047425269784883567, 0.035167112634082884, 0.0005436204589500406, -0.00068688801475448331, -0.00041201174304293924, 0.0017072453474930526};
const std::vector<double> m3_sig = {0.49961645357269396, 0.54366803456584467, 0.36972967623105929, 0.0095205395507279248, 0.010218502148028004, 0.015398093112186671, 0.1359781446121702};
// Site 5 is not in the list, so conditioning reaches it only through its covariance with the list
// sites, the Q of the formula above. Where that covariance is zero its values stay as they were.
const std::vector<double> m3_x = {0.00033927575041364571, -0.00065487656217450875, -0.00049915446874360223, -7.9200143079565164e-05, -2.1079579943077976e-05, 6.407289829420579e-05, -0.00057051538459784485, 0.00097917026096216043, 0.00056137712261979838, -8.8092958513089507e-05, -8.8919115262536081e-05, -1.2140132795324778e-05, 0.00037571064472874947, -0.00032111987315410872, 0.00050067730079102831, -2.5464436596817841e-05, -9.1793078041429324e-05, -0.00011119771234210124, -0.0004004622165257706, 0.00040039235239310988, -0.00034165375027297605, 6.9681733721890603e-05, -2.7601710124946712e-05, -9.2447177491412156e-05, -0.00099608650311959392, 0.00021598726618821717, 0.00094042896294700598, 9.9773898139113057e-05, 5.6755860481154376e-05, -2.9213880873383624e-05};
// Conditioning can lower a variance but not raise it. The last six entries, those of site 5, are
// round numbers because the position pass takes nothing from them.
const std::vector<double> m3_pdiag = {4.476274412886263e-05, 4.7777613572958189e-05, 5.6695427254205524e-05, 1.3667537121780069e-06, 1.5e-06, 1.5572525550056553e-06, 5.0764994759837861e-05, 8.3344337503185711e-05, 0.00010158627619563277, 1.956284402846519e-06, 2.0999999999999998e-06, 2.1273154395839108e-06, 4.4884249240438183e-05, 5.2126856739414759e-05, 7.3684107710061811e-05, 2.5201136187701277e-06, 2.7e-06, 2.7519270402040889e-06, 0.00017248972627655017, 0.00020401350406959332, 0.00016154900496354334, 3.134653705511773e-06, 3.3000000000000002e-06, 3.4000000000000001e-06, 0.00035, 0.00036000000000000002, 0.00037000000000000005, 3.8e-06, 3.8999999999999999e-06, 3.9999999999999998e-06};
const std::vector<double> m3_p = {5.1816057417624203e-06, 0, 0};  // (1,2), (5,26), (28,30)
// method 2, velocity pass with the rate terms X Y Z U V W, weighted by the
// velocity covariance of the list sites (F = P over their velocities).
const std::vector<double> m2_est = {0.0019676164868321936, -0.00399466530089344, 0.0020850745996343857, -2.4800483798672605e-05, -9.001224121151774e-05, -0.0001104956948012983};
const std::vector<double> m2_sig = {0.053444914588706253, 0.05847225393564065, 0.03975138124851786, 0.0008254698079719806, 0.0010650157061118388, 0.0016440596111724792};
// Site 5 is outside the fit, yet the fitted rates are applied to it: its VX is 2.20e-4 here
// against 9.98e-5 in m3_x, while its three position values agree with those in m3_x.
const std::vector<double> m2_x = {0.0009916648104524685, -0.0002555411020268313, -0.0009258146823277324, -6.487535783474208e-05, 4.529962058779162e-06, 5.057983931155895e-05, -0.0006181371122370332, 0.000859161814856496, 0.00039674057313061374, 3.481846693260981e-05, -7.957954759487106e-06, -2.1711716172257124e-05, -0.00010863659542407624, -0.0009717984457438634, 0.0003590583540221683, 1.621786939766874e-05, -1.2058044146853733e-05, -1.3749999103935618e-05, 0.0007733278895662208, 0.0005290826861200237, -0.0009096666718335252, 7.264613147953323e-05, 1.8036913917164574e-05, -5.72570836989178e-05, -0.000996086503119594, 0.00021598726618821717, 0.000940428962947006, 0.00021972871931578503, 0.0001448945774787822, -1.2101581189121604e-05};
// method 3 with all fourteen terms: the position pass (m3 above), then the
// velocity pass on the conditioned state, each a weighted Helmert fit with F
// the covariance of the list sites' parameters of the pass (the velocity
// terms agree with a least-squares solve of the whitened velocity rows).
const std::vector<double> m3v_est = {0.0020522329519361672, -0.004629241694232518, 0.002264726866826111, -4.910886096207455e-07, -8.731109604931948e-05, -0.00012384785377000422, -0.0003518344709217008};
const std::vector<double> m3v_sig = {0.05320516825520884, 0.05792337238001031, 0.03941046827728603, 0.001010667467542141, 0.0010839478207232934, 0.0016355418377209687, 0.01437966012213223};
// The first value of site 5 (element 25) goes from -9.96e-4 in m3_x to -9.29e-4 here, while its
// other five values stay. The velocity pass therefore reaches a position outside the list through
// its covariance with the list velocities.
const std::vector<double> m3v_x = {0.0002866660348844188, -0.0006796122622617601, -0.0005366229512494509, -5.629368032752287e-05, -3.7201888456171817e-06, 4.493514356139949e-05, -0.0005488858866489571, 0.0010178298079477944, 0.0006532567918500207, 4.0453987551007076e-05, 9.76193847757601e-07, -3.4622871025102415e-06, 0.00040112860815330826, -0.00035026541953663264, 0.00044623132919543497, -1.2800487950986802e-05, 5.9959334001511425e-06, -3.034514801993913e-05, -0.0003307635486201448, 0.00043469546634260843, -0.0003346547279067162, 7.967488923212696e-05, 1.9624279116917093e-08, -5.5442214502527464e-05, -0.0009291602801226174, 0.00021598726618821717, 0.000940428962947006, 9.977389813911306e-05, 5.6755860481154376e-05, -2.9213880873383624e-05};
// Element 25 shows the same coupling: the variance of site 5 X falls from 3.5e-4 after the
// position pass to 3.426e-4 after the velocity pass.
const std::vector<double> m3v_pdiag = {4.3768181866308964e-05, 4.7541812457798545e-05, 5.636450408312523e-05, 6.128460296396136e-07, 6.390566467858006e-07, 7.152187339649364e-07, 5.037983876324065e-05, 8.27870104683963e-05, 0.00010059483934641944, 5.98155502425226e-07, 9.897778122172472e-07, 1.1295042330379517e-06, 4.4297672191136675e-05, 5.176672708694721e-05, 7.297605574283156e-05, 4.890600584110035e-07, 5.895723806264931e-07, 7.818558438041795e-07, 0.0001692091079056967, 0.0002036386664359349, 0.00016089670228659829, 1.7902001522308687e-06, 2.181477599599313e-06, 1.7089862108476816e-06, 0.0003425619217787382, 0.00036, 0.00037000000000000005, 3.8e-06, 3.9e-06, 4e-06};
// Inner and outer (azimuth 30 degrees) solutions: normalising sums, the
// velocity adjustments of sites 1-5 and the E x E block of M P M'.
const double inner_sum = 83017161099199.594;
// Fifteen values, VX VY VZ for each of sites 1 to 5; positions are not compared in the inner and
// outer tests.
const std::vector<double> inner_x = {-5.2516236067961094e-05, 3.7033683650453742e-05, 9.5195162214450137e-05, -5.3216240972434904e-05, -3.3757176334952711e-05, 1.6479006027902189e-05, 9.6453609844080928e-06, -3.2753507807648202e-05, -4.869312425265799e-05, 9.6087116055987889e-05, 2.9477000492147175e-05, -6.2981043989694359e-05, 0.00013854453021634448, 0.00011088237706218669, 3.8960692435344509e-06};
const std::vector<double> inner_pdiag = {1.2749999999999999e-06, 1.350443087307425e-06, 1.3695106153788027e-06, 1.5738635519621525e-06, 1.5927084665127137e-06, 1.6806111853584047e-06, 1.83577512233693e-06, 1.8394576020287177e-06, 1.2341157971161267e-06, 2.1577092757723814e-06, 2.2395962860423055e-06, 1.6196068575460444e-06, 4.392512591231054e-06, 4.5681260299626096e-06, 4.6347015984321443e-06};
// The first three are covariances at (4,10), VX of sites 1 and 2; (4,5), VX and VY of site 1; and
// (22,28), VX of sites 4 and 5. The last pair ties a list site to the one outside the list.
const std::vector<double> inner_p = {-2.7585264168436696e-07, 2.6149996518505508e-07, -2.3818933088489934e-07, 7.4993333037010694e-06};
const double outer_sum = 64588620279713.109;
const std::vector<double> outer_x = {-0.0063033999851606227, -0.0037834793009371721, 0.00260101773294108, -0.0066095462063936019, -0.0026218043832352397, 0.00077604669064360943, -0.0055988178044284161, -0.004235745112283174, -0.00076256455398305124, -0.0064882360040173599, -0.0033589712035444162, 0.003385500130398361, -0.0067839691336353536, -0.0020455189378334967, 0.0019323468939557982};
const std::vector<double> outer_pdiag = {1.2749607350590279e-06, 1.4198798807159932e-06, 1.5440225639924968e-06, 1.6120403569549073e-06, 1.9678057368861401e-06, 1.8410386863863404e-06, 1.8198426541181588e-06, 1.6136185337316072e-06, 7.1179108726668067e-07, 2.1206479698072841e-06, 2.1820696029609363e-06, 1.2440037877768666e-06, 4.5269873905870271e-06, 5.1079975699919476e-06, 4.6922783069690064e-06};
const std::vector<double> outer_p = {-2.8173517951273447e-07, 2.5537803257881272e-07, -2.4188652221543954e-07, 7.4993333037010694e-06};

}  // namespace

namespace {

// Sites 1-4 in the internal-constraint list, all effective; flags selected.
void internal_list(CmdFixture& f, int method, int frame_mode, std::vector<int> flags) {
  // Fills the list by hand, so that a test can run inter_cons without reading a list file. It
  // changes the fixture's run in place and must come before the call under test.
  auto& ic = f.run->inter_c;
  ic.n_site = 4;
  for (int k = 1; k <= 4; ++k) {
    klib::at1(ic.site, k) = k;
    klib::at1(ic.eff_site, k) = k;
    auto& b = klib::at1(ic.block, k);
    // Each half of the block holds one constant, 0.0001 for the first six values and 0.04 for the
    // last six. With off-diagonal values equal to the diagonal ones, such a block means
    // correlation 1 between components.
    for (std::size_t j = 0; j < 12; ++j) b[j] = j < 6 ? 0.0001 : 0.04;
    // Factors of 1 leave the weights alone, which is also what the bare-list test demands of the
    // list reader.
    klib::at1(ic.value1, k) = 1.0;
    klib::at1(ic.value2, k) = 1.0;
  }
  ic.n_eff = 4;
  ic.method = method;
  ic.frame_mode = frame_mode;
  // The count is built up in the loop below, so it has to start from zero here.
  ic.n_net7 = 0;
  for (int fl : flags) {
    klib::at1(f.run->addp.flag, fl) = 1;
    // Flags 1 to 7 select the position terms and 8 to 14 their rates, and only the first kind is
    // counted. Flags 8 to 13 thus give 0, and all fourteen give 7.
    if (fl <= 7) ++ic.n_net7;
  }
}

// The callback gets a zero-based index; callers that read the state or the covariance turn it into
// the one-based parameter number themselves.
void expect_all(const std::vector<double>& want, const std::function<double(int)>& got, double tol,
                const char* what) {
  // The tolerance is absolute up to a size of 1e-3 and relative beyond it. For m3_sig[0], about
  // 0.4996, the factor is 499.6, so a tol of 1e-10 allows about 5e-8; for a state value of 4.75e-4
  // the factor stays 1.
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(want[i], got(static_cast<int>(i)), tol * std::max(1.0, std::abs(want[i]) * 1e3)) << what << " " << i;
}

}  // namespace

// The position pass alone (frame mode 1) with scale left out. All thirty state values are
// compared, so a transformation applied to the list sites only would fail on site 5.
TEST(InterCons, MethodOneFitsSixTermsAndTransformsEverySite) {
  CmdFixture f;
  internal_list(f, 1, 1, {1, 2, 3, 4, 5, 6});
  kord::inter_cons(*f.t);
  expect_all(m1_est, [&](int i) { return f.run->frame.est[static_cast<std::size_t>(i)]; }, 1e-12, "est");
  expect_all(m1_sig, [&](int i) { return f.run->frame.sig[static_cast<std::size_t>(i)]; }, 1e-12, "sig");
  expect_all(m1_x, [&](int i) { return f.x(i + 1); }, 1e-12, "x");
  EXPECT_EQ(0.0, f.run->frame.est[6]);  // no scale selected
  EXPECT_TRUE(f.run->frame.applied);
  EXPECT_NE(std::string::npos, f.out.str().find("cita:")) << f.out.str();
}

// Needs no reference numbers: when every site is shifted alike, the fit must return the shift as
// its translations, find no rotation and leave no position adjustment.
TEST(InterCons, MethodOneRemovesAPureTranslation) {
  CmdFixture f;
  internal_list(f, 1, 1, {1, 2, 3, 4, 5, 6});
  // The three components differ in size and sign, so that a swapped axis or a wrong sign shows.
  const double tr[3] = {0.01, -0.02, 0.005};
  for (int s = 1; s <= 5; ++s)
    for (int c = 0; c < 3; ++c) klib::at1(f.run->snrm.x, f.slot(s, 1 + c)) = tr[c];
  kord::inter_cons(*f.t);
  // Translations sit at est[3] to est[5], after the rotations at est[0] to est[2]. The rotations
  // are held to 1e-9, a thousand times looser than the translations.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(tr[c], f.run->frame.est[static_cast<std::size_t>(3 + c)], 1e-12);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(0.0, f.run->frame.est[static_cast<std::size_t>(c)], 1e-9);
  // Site 5 had no part in the fit, so its zeros prove that the shift was removed outside the list
  // too.
  for (int s = 1; s <= 5; ++s)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(0.0, f.x(f.slot(s, 1 + c)), 1e-12) << s << c;
}

// Unlike the method 1 test, this one also checks the covariance, because method 3 conditions P
// along with x.
TEST(InterCons, MethodThreeConditionsStateAndCovariance) {
  CmdFixture f;
  internal_list(f, 3, 1, {1, 2, 3, 4, 5, 6, 7});
  kord::inter_cons(*f.t);
  expect_all(m3_est, [&](int i) { return f.run->frame.est[static_cast<std::size_t>(i)]; }, 1e-10, "est");
  expect_all(m3_sig, [&](int i) { return f.run->frame.sig[static_cast<std::size_t>(i)]; }, 1e-10, "sig");
  expect_all(m3_x, [&](int i) { return f.x(i + 1); }, 1e-13, "x");
  // Variances here are as small as 1.4e-6, so 1e-15 asks for about nine correct digits.
  expect_all(m3_pdiag, [&](int i) { return f.p(i + 1, i + 1); }, 1e-15, "P");
  EXPECT_NEAR(m3_p[0], f.p(1, 2), 1e-15);
  EXPECT_NEAR(m3_p[1], f.p(5, 26), 1e-15);
  EXPECT_NEAR(m3_p[2], f.p(28, 30), 1e-15);
}

TEST(InterCons, ABareSiteListGivesThePlainWeightedFit) {
  // A list whose lines hold only site names: the list reader's factors must
  // leave the weights alone, so that method 3 gives the weighted Helmert fit
  // of the numpy oracle above (F the state covariance of the list sites).
  // The reader's old 0.01 default weighted the vertical 10^4 times over.
  CmdFixture f;
  internal_list(f, 3, 1, {1, 2, 3, 4, 5, 6, 7});
  auto& ic = f.run->inter_c;
  // The first line gives the number of sites and the method, as the two assertions after the read
  // confirm; each line after it holds a bare name with no factors.
  std::istringstream list("4 3\nAAAA0001\nBBBB0002\nCCCC0003\nDDDD0004\n");
  {
    // Keeps what the reader prints to standard output out of the test log; the braces end the
    // capture as soon as the list is read.
    testsupport::CoutCapture quiet;
    kord::get_inter_cons(ic, kord::listed_sites(*f.run), list, "internal.lst");
  }
  // A wrong count or method would make the numerical comparisons below meaningless, so these two
  // end the test at once.
  ASSERT_EQ(4, ic.n_site);
  ASSERT_EQ(3, ic.method);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(1.0, klib::at1(ic.value1, k));
    EXPECT_EQ(1.0, klib::at1(ic.value2, k));
  }
  kord::inter_cons(*f.t);
  expect_all(m3_est, [&](int i) { return f.run->frame.est[static_cast<std::size_t>(i)]; }, 1e-10, "est");
  expect_all(m3_sig, [&](int i) { return f.run->frame.sig[static_cast<std::size_t>(i)]; }, 1e-10, "sig");
  expect_all(m3_x, [&](int i) { return f.x(i + 1); }, 1e-13, "x");
}

TEST(InterCons, ABareSiteListsVelocityPassIsThePlainWeightedFit) {
  // The velocity pass of a bare list is weighted by the velocity covariance
  // alone: the list entry's constant block values (0.04, correlation 1) once
  // added to it gave rate sigmas of about 0.1 m/yr here.
  CmdFixture f;
  // All fourteen terms with frame mode 3, which runs the position pass and then the velocity pass
  // on its result.
  internal_list(f, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  auto& ic = f.run->inter_c;
  std::istringstream list("4 3\nAAAA0001\nBBBB0002\nCCCC0003\nDDDD0004\n");
  {
    testsupport::CoutCapture quiet;
    kord::get_inter_cons(ic, kord::listed_sites(*f.run), list, "internal.lst");
  }
  // Set again after the read, so that both passes run whatever the list reader left in this field.
  ic.frame_mode = 3;
  kord::inter_cons(*f.t);
  expect_all(m3_est, [&](int i) { return f.run->frame.est[static_cast<std::size_t>(i)]; }, 1e-10, "position est");
  // Rate terms follow the seven position terms: est[7] to est[9] are rotation rates, est[10] to
  // est[12] translation rates and est[13] the scale rate.
  expect_all(m3v_est, [&](int i) { return f.run->frame.est[static_cast<std::size_t>(7 + i)]; }, 1e-10, "rate est");
  expect_all(m3v_sig, [&](int i) { return f.run->frame.sig[static_cast<std::size_t>(7 + i)]; }, 1e-10, "rate sig");
  // A plain bound on the size beside the exact comparison: the expected translation-rate sigmas
  // are 0.00101, 0.00108 and 0.00164, so 2e-3 holds, while the 0.1 m/yr named above would miss it
  // fifty times over.
  for (int i = 3; i < 6; ++i) EXPECT_LT(f.run->frame.sig[static_cast<std::size_t>(7 + i)], 2e-3) << "translation rate " << i;
  expect_all(m3v_x, [&](int i) { return f.x(i + 1); }, 1e-13, "x");
  expect_all(m3v_pdiag, [&](int i) { return f.p(i + 1, i + 1); }, 1e-15, "P");
}

// Only rate terms are flagged, so although frame mode 3 allows both passes, the seven position
// terms must stay exactly zero and the results appear from est[7] on.
TEST(InterCons, MethodTwoVelocityPassUsesTheRateElementsAndTheVelocityRule) {
  CmdFixture f;
  internal_list(f, 2, 3, {8, 9, 10, 11, 12, 13});
  kord::inter_cons(*f.t);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(0.0, f.run->frame.est[static_cast<std::size_t>(i)]) << i;
  expect_all(m2_est, [&](int i) { return f.run->frame.est[static_cast<std::size_t>(7 + i)]; }, 1e-10, "est");
  expect_all(m2_sig, [&](int i) { return f.run->frame.sig[static_cast<std::size_t>(7 + i)]; }, 1e-10, "sig");
  expect_all(m2_x, [&](int i) { return f.x(i + 1); }, 1e-13, "x");
}

TEST(InterCons, TwoUsableSitesAbandonTheAlignment) {
  CmdFixture f;
  internal_list(f, 1, 1, {1, 2, 3, 4, 5, 6});
  // A state slot of 0 means that the parameter is not estimated. Taking the positions of sites 3
  // and 4 away leaves two usable sites although the list still names four.
  for (int s = 3; s <= 4; ++s)
    for (int c = 1; c <= 3; ++c) f.run->live.site_slot(s, c) = 0;  // no positions estimated
  // A copy of the whole state, compared exactly afterwards: an abandoned alignment may not change
  // even the last digit.
  const auto x0 = f.run->snrm.x;
  kord::inter_cons(*f.t);
  EXPECT_EQ(x0, f.run->snrm.x);
  EXPECT_TRUE(f.run->frame.applied);  // the terms stay 0 and are still printed
  for (double v : f.run->frame.est) EXPECT_EQ(0.0, v);
  const std::string said = f.out.str();
  EXPECT_NE(std::string::npos, said.find(" Only           2  common sites, not enough")) << said;
  EXPECT_NE(std::string::npos, said.find("Abandon alignment!")) << said;
  EXPECT_NE(std::string::npos, said.find(" sites are not enough for internal")) << said;
}

// The variance check applies to method 1 as well, although its fit is unweighted. Zero already
// counts as non-positive, and the run stops instead of going on with the fit.
TEST(InterCons, ANonPositiveLocalVarianceStops) {
  CmdFixture f;
  internal_list(f, 1, 1, {1, 2, 3, 4, 5, 6});
  f.run->snrm.cov[cmd_test::pk(2, 2)] = 0.0;  // site 1: the Y variance is gone
  const std::string msg = testsupport::stop_message([&] { kord::inter_cons(*f.t); });
  EXPECT_EQ("Something wrong in set_inter_mtx ...", msg);
  EXPECT_NE(std::string::npos, f.out.str().find("cjac1:"));
}

namespace {

// Runs the list reader on a string in place of a file. The name list.txt appears in its error
// messages, and count and index are filled for the solution call that follows. Mode 1 prepares the
// inner solution, 2 the outer one and 3 the comparison; the tests give an azimuth other than 0
// only for mode 2.
void iom_run(CmdFixture& f, const std::string& list, int mode, double az, int& count, std::vector<int>& index) {
  std::istringstream is(list);
  kord::get_iom_list(*f.t, is, "list.txt", count, index, mode, az);
}

}  // namespace

TEST(InnerSoln, MatchesTheDenseSimilarityTransformation) {
  CmdFixture f;
  int count = 0;
  std::vector<int> index;
  // One list covers several cases: more than one name on a line, a blank line, a full
  // eight-character name among four-character ones, and ZZZZ, which names no site and must be
  // reported without being counted.
  iom_run(f, "AAAA BBBB ZZZZ\nCCCC0003\n\nDDDD\n", 1, 0.0, count, index);
  EXPECT_EQ(4, count);
  // Three velocity parameters for each of the four accepted sites. The solution call is told to
  // use 12 entries, so the test must not go on with fewer.
  ASSERT_EQ(12u, index.size());
  EXPECT_NE(std::string::npos, f.out.str().find(" GET_IOM_SITE name mismatch:ZZZZ    "));
  // Compared as a ratio because the sum is about 8.3e13, where neighbouring doubles are already
  // 1/64 apart; a relative 1e-12 allows an absolute difference of about 83.
  EXPECT_NEAR(1.0, f.iom.norm_sum / inner_sum, 1e-12);
  // The arguments after the task are the number of terms (3 for translations alone, 4 with one
  // more), the number of index entries and the entries. It must follow the list read on the same
  // fixture, which leaves the normalising sum.
  kord::inner_soln(*f.t, 4, 12, index);
  // Maps 0 to 14 onto the velocity parameters: 0 gives 4 (site 1 VX), 3 gives 10 (site 2 VX) and
  // 14 gives 30 (site 5 VZ).
  auto vel = [&](int i) { return f.x(6 * (i / 3) + 4 + i % 3); };
  expect_all(inner_x, vel, 1e-15, "x");
  expect_all(inner_pdiag, [&](int i) { const int k = 6 * (i / 3) + 4 + i % 3; return f.p(k, k); }, 1e-17, "P");
  EXPECT_NEAR(inner_p[0], f.p(4, 10), 1e-17);
  EXPECT_NEAR(inner_p[1], f.p(4, 5), 1e-17);
  EXPECT_NEAR(inner_p[2], f.p(22, 28), 1e-17);
}

TEST(OuterSoln, MatchesTheDenseSimilarityTransformation) {
  CmdFixture f;
  int count = 0;
  std::vector<int> index;
  // The same angle, in radians, goes to the list reader and to the solution, since the normalising
  // sum depends on it as well: it differs from the inner sum for the same four sites.
  const double az = obs_test::rad(30.0);
  iom_run(f, "AAAA BBBB CCCC DDDD\n", 2, az, count, index);
  EXPECT_NEAR(1.0, f.iom.norm_sum / outer_sum, 1e-12);
  kord::outer_soln(*f.t, 4, 12, index, az);
  auto vel = [&](int i) { return f.x(6 * (i / 3) + 4 + i % 3); };
  expect_all(outer_x, vel, 1e-15, "x");
  expect_all(outer_pdiag, [&](int i) { const int k = 6 * (i / 3) + 4 + i % 3; return f.p(k, k); }, 1e-17, "P");
  EXPECT_NEAR(outer_p[0], f.p(4, 10), 1e-17);
  EXPECT_NEAR(outer_p[2], f.p(22, 28), 1e-17);
}

TEST(InnerSoln, TranslationOnlyLeavesZeroMeanAndOneSiteFitsTranslations) {
  // p = 3: the mean velocity adjustment of the list sites is removed.
  CmdFixture f;
  int count = 0;
  std::vector<int> index;
  iom_run(f, "AAAA BBBB CCCC\n", 1, 0.0, count, index);
  kord::inner_soln(*f.t, 3, 9, index);
  for (int c = 0; c < 3; ++c) {
    double m = 0.0;
    // The sum is tested without dividing by three; it vanishes exactly when the mean does.
    for (int s = 1; s <= 3; ++s) m += f.x(f.slot(s, 4 + c));
    EXPECT_NEAR(0.0, m, 1e-15) << c;
  }
  // One list site: the normalising sum is 0; only translations are fitted.
  CmdFixture g;
  // count and index still hold the three sites of the first part. The reader has to replace them:
  // if it appended, the first three entries would be those of AAAA and the zeros expected for BBBB
  // would not appear.
  iom_run(g, "BBBB\n", 1, 0.0, count, index);
  EXPECT_EQ(0.0, g.iom.norm_sum);
  // Four terms are asked for, but with a normalising sum of 0 the fourth cannot be scaled, so the
  // solution falls back to translations. These absorb the whole velocity adjustment of the single
  // site, hence the zeros below.
  kord::inner_soln(*g.t, 4, 3, index);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(0.0, g.x(g.slot(2, 4 + c)), 1e-15);
  // A division by the zero sum would show up as an infinity or a NaN somewhere in the state, also
  // at sites outside the list.
  for (double v : g.run->snrm.x) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NE(std::string::npos, g.out.str().find("translation rates only"));
}

TEST(IomList, AcceptanceLongLinesAndUnknownMode) {
  CmdFixture f;
  // This one variance, 0.004, is enough to put the sum over the limit whatever the other two
  // components hold.
  f.run->snrm.cov[cmd_test::pk(10, 10)] = 0.004;  // BBBB: variance sum above 0.003
  f.run->live.site_slot(3, 5) = 0;                 // CCCC: no VY
  int count = 0;
  std::vector<int> index;
  // Lines beyond the input list's site count are read too.
  iom_run(f, "AAAA\nBBBB\nCCCC\n\n\n\n\nDDDD\nAAAA\n", 1, 0.0, count, index);
  EXPECT_EQ(3, count);  // AAAA twice (twice the weight) and DDDD
  // The order follows the list, with AAAA repeated at the end rather than merged, so it enters the
  // solution twice. Entries 22 to 24 are the velocities of site 4; sites 2 and 3 leave no gap.
  EXPECT_EQ((std::vector<int>{4, 5, 6, 22, 23, 24, 4, 5, 6}), index);
  // A line of 129 characters stops the run, and the message must give the list's name and the line
  // within it.
  const std::string msg =
      testsupport::stop_message([&] { iom_run(f, "AAAA\n" + std::string(129, 'B') + "\n", 1, 0.0, count, index); });
  EXPECT_NE(std::string::npos, msg.find("list.txt at line 2")) << msg;
  // An unknown mode, by contrast, only prints a message, and control returns to the caller.
  iom_run(f, "AAAA\n", 4, 0.0, count, index);
  EXPECT_NE(std::string::npos, f.out.str().find(" unknown site list !!! "));
}

TEST(IomList, ComparisonModeMisfit) {
  // One site whose estimated velocity equals the list's: the misfit is 0.
  CmdFixture f;
  const int s = 2;
  const double lat = klib::at1(f.run->coord.lat, s), lon = klib::at1(f.run->coord.lon, s);
  std::array<double, 3> v{};
  for (int c = 0; c < 3; ++c) v[static_cast<std::size_t>(c)] = f.total(s, 4 + c);
  // east and north components of the estimate, in mm/yr; the up part is set
  // to 0 in the state so that (ve, vn, 0) is the whole velocity.
  const auto e = obs_test::enu_row(lat, lon, 0), n = obs_test::enu_row(lat, lon, 1), u = obs_test::enu_row(lat, lon, 2);
  const double vu = cmd_test::dot3(u, v);
  // u is a unit vector, so subtracting vu times u removes the up part and leaves east and north as
  // they were. Changing the adjustment changes the total by the same amount.
  for (int c = 0; c < 3; ++c) klib::at1(f.run->snrm.x, f.slot(s, 4 + c)) -= vu * u[static_cast<std::size_t>(c)];
  // Read again because the state has just changed; the line written below must describe the
  // corrected velocity.
  for (int c = 0; c < 3; ++c) v[static_cast<std::size_t>(c)] = f.total(s, 4 + c);
  std::ostringstream line;
  // Seventeen significant digits carry a double through text unchanged; the default six would
  // leave a rounding misfit far above the 1e-12 allowed below.
  line.precision(17);
  // In this mode the numbers come first and the site name last. East is the first column and north
  // the third, both turned from metres to millimetres per year by the factor 1e3.
  line << cmd_test::dot3(e, v) * 1e3 << " 0.1 " << cmd_test::dot3(n, v) * 1e3 << " 0.1 0.0 BBBB\n";
  int count = 0;
  std::vector<int> index;
  iom_run(f, line.str(), 3, 0.0, count, index);
  EXPECT_EQ(1, count);
  // Comparison mode counts the site but hands back no parameter indices, as no solution call
  // follows it.
  EXPECT_TRUE(index.empty());
  for (double t : f.iom.tform) EXPECT_NEAR(0.0, t, 1e-12);
  EXPECT_NE(std::string::npos, f.out.str().find(" tfm: "));
}
