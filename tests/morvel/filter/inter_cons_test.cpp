// Internal constraints of a job against numpy: the weighted frame fit with
// the weights of the sites' local variances, the final conditioning of the
// state, the screening by variance and by misfit, and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../hand_tables.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/inter_cons.hpp"
#include "morvel/input/sites.hpp"

namespace {

using testsupport::HandParam;

namespace pos {
// numpy (positions): five sites, seven terms, one iteration; the state holds
// the sites' X, Y, Z and one further parameter (element 16). Site 1 carries
// annual and semi-annual terms; epoch 2010.25, reference epoch 2000.
const std::vector<double> x0 = {-2485073.163009, -4673742.6701300004, 3546502.7471639998, -1266643.225716, -4727176.6395370001, 4079013.9346460002, -2309240.611765, -3695557.737671, 4641801.5220579999, -673746.47777, -5487221.4862299999, 3170473.7243860001, 1169253.3540650001, -4363712.4084999999, 4487404.9170000004, 0.123};
// Packed covariance of 16 states, 16 * 17 / 2 = 136 elements column by column of the upper
// triangle, so the diagonal falls on elements 1, 3, 6, 10 and so on. The last 16 elements tie the
// further parameter to the sites.
const std::vector<double> p0 = {2.2976092999999999e-05, -5.3627009999999997e-06, 3.6274450000000003e-05, -4.579918e-06, 5.4278890000000001e-06, 3.0980204000000003e-05, 1.2427308000000001e-05, -9.8314039999999997e-06, -6.8659799999999997e-07, 5.1760030999999997e-05, 2.0401050000000001e-06, -9.1942370000000004e-06, -3.7961080000000002e-06, -1.3172059e-05, 2.5718329999999999e-05, 6.3895880000000003e-06, -8.9028999999999996e-08, -6.6545460000000004e-06, -7.605414e-06, -1.3323699999999999e-07, 5.0669457999999998e-05, 3.1477099999999998e-06, -1.2101807000000001e-05, 4.23949e-06, 1.6705902000000001e-05, -6.7640500000000003e-07, 8.7973900000000004e-07, 3.5257564999999997e-05, -1.5626446999999999e-05, 2.8659829999999999e-06, 6.5535430000000001e-06, -2.0457708000000001e-05, 2.8081229999999998e-06, -7.0496280000000002e-06, -9.5688329999999992e-06, 4.0393509999999999e-05, 1.416587e-06, -6.828341e-06, -6.5686400000000004e-06, -1.753107e-06, 5.8412820000000002e-06, 9.2615669999999993e-06, -1.3117835000000001e-05, 2.0780069999999998e-06, 2.7551100000000001e-05, 1.2935059999999999e-06, -1.0143123000000001e-05, -9.5419620000000005e-06, -3.850759e-06, 3.9961809999999996e-06, 2.3519240000000001e-06, -3.2014660000000001e-06, -3.263009e-06, 5.6664560000000004e-06, 1.6410147999999999e-05, -7.3464529999999996e-06, -4.9355639999999997e-06, -5.0040190000000002e-06, -1.9289270999999999e-05, 1.4923929999999999e-06, 1.4339635999999999e-05, -5.7456749999999998e-06, 1.6570776000000002e-05, 1.9141090000000001e-06, 6.8726059999999998e-06, 4.2006328999999997e-05, 1.915466e-06, 6.7962499999999997e-07, 3.3436000000000001e-06, 1.05768e-07, 1.3365699999999999e-07, 7.6867739999999995e-06, 7.4673870000000001e-06, -2.4832100000000002e-07, 5.7887909999999999e-06, -3.042482e-06, -4.358635e-06, 2.4952535000000001e-05, -3.053988e-06, -8.4793599999999994e-06, -1.229737e-06, 1.4839750000000001e-06, -9.8313879999999993e-06, -9.3721040000000006e-06, 4.9118460000000001e-06, 9.9598810000000007e-06, -4.7921439999999998e-06, -8.61403e-07, -7.0579400000000003e-07, -1.071629e-06, 5.1071274000000002e-05, -1.0164877e-05, -8.8933740000000008e-06, 7.7805689999999999e-06, -3.8329140000000001e-06, -2.3484729999999999e-06, -6.5868969999999997e-06, 1.1742797000000001e-05, 4.51109e-06, -6.7849080000000003e-06, 4.0970999999999998e-07, 4.0465939999999998e-06, -3.7449980000000001e-06, 1.1484098e-05, 2.8759646000000001e-05, -5.0305509999999999e-06, 1.5104286e-05, 2.4446700000000001e-06, -9.9914859999999992e-06, 1.0454351e-05, -1.821742e-06, -2.3344410000000001e-06, -7.2881209999999997e-06, -6.92207e-07, -7.1583429999999998e-06, -1.2815511e-05, 2.9249059999999999e-06, -2.1304642000000001e-05, -1.2380999999999999e-07, 4.1537942000000002e-05, 7.5786160000000002e-06, 7.5889100000000002e-07, 5.5964859999999997e-06, 4.340913e-06, 7.1777349999999998e-06, -1.1488516000000001e-05, 4.8156930000000003e-06, 1.48257e-07, -2.927681e-06, -1.848808e-06, -8.3917529999999996e-06, 4.4213450000000001e-06, -3.2244049999999999e-06, -4.318584e-06, 4.0836019999999998e-06, 2.3842209000000001e-05};
// Apriori velocities, X, Y, Z for each site in turn. From 2000 to 2010.25 they carry the model
// 10.25 years on: X of the second site moves by -0.01021 * 10.25 = -0.1047 m.
const std::vector<double> vel = {0.00068000000000000005, 0.027189999999999999, 0.024490000000000001, -0.01021, -0.00596, -0.01055, 0.011390000000000001, -0.0011199999999999999, 0.01494, -0.036949999999999997, 0.031329999999999997, -0.0019300000000000001, 0.013610000000000001, -0.0027299999999999998, -0.0075799999999999999};
// The seven estimates in term order. Elements 4 to 6 are the translations, as the screening test
// below shows by switching on these terms alone.
const std::vector<double> est = {0.38031741073105962, -0.37979800656572249, 0.36493881324291522, 0.014610070188209978, -0.023257587506159583, 0.015316019555410509, 1.7245549428033051};
const std::vector<double> sig = {0.12455250078974603, 0.078340966862181866, 0.076035970095063007, 0.0026001182812273168, 0.0028839218487653456, 0.0032122553086164768, 0.32604480402189345};
// The fit takes the misfit from 6.0e-4 down to 1.2e-6; dchi is what the call must add to the chi
// it is given.
const double prefit = 0.00059954398347223455, postfit = 1.1997855702461282e-06, dchi = 222.93570472923514;
// The state after conditioning. The further parameter moves as well, from 0.123 to 0.12292,
// although no constraint names it: its correlations with the sites carry the correction over.
const std::vector<double> x1 = {-2485073.1869784016, -4673742.6524160421, 3546502.7548525096, -1266643.2755974268, -4727176.6323367115, 4079013.9371302179, -2309240.6062531709, -3695557.6783640501, 4641801.4909741729, -673746.48217978235, -5487221.4162526047, 3170473.7140358491, 1169253.3497969315, -4363712.3875875035, 4487404.9052773556, 0.12292370869165163};
// Diagonal of the conditioned covariance. It can only shrink against p0: the first element goes
// from 2.298e-05 to 9.858e-06.
const std::vector<double> p1diag = {9.8583200929354553e-06, 1.2525096577204095e-05, 1.264467836889153e-05, 1.8430151369129719e-05, 2.0464528804744513e-05, 2.7791384824092526e-05, 9.3942488580862294e-06, 6.8489653873679798e-06, 8.1579869724961794e-06, 8.2680686138940967e-06, 5.3085982907698698e-06, 7.4141789357073229e-06, 7.6337913676138814e-06, 7.746347900227876e-06, 9.4666741312003053e-06, 1.9119644428990674e-05};
const double p1_16_16 = 1.9119644428990674e-05, p1_1_16 = 3.8913896377095672e-06;
// Model positions at the reference epoch, X, Y, Z for each site. The velocity case uses them too,
// since rotations and scale act on a site through its position.
const std::vector<double> xyz0 = {-2485073.1837457148, -4673742.9049930321, 3546502.4830710362, -1266643.1360426999, -4727176.5387697313, 4079014.0323758745, -2309240.7348642005, -3695557.6838713111, 4641801.3565054536, -673746.11519523081, -5487221.7666520411, 3170473.7353836363, 1169253.1984436896, -4363712.343504265, 4487404.9774084156};
// Nine numbers for each site, row by row, with rows X, Y, Z and columns e, n, u. The seventh of
// each nine is 0 because east has no Z component.
const std::vector<double> rot = {0.88294759285892677, 0.26252516629119133, -0.3892095647956369, -0.46947156278589092, 0.49373802806329009, -0.73199672907708191, 0, 0.82903757255504174, 0.55919290347074679, 0.96592582628906842, 0.166365675342802, -0.19826689127414635, -0.25881904510252091, 0.62088515301484559, -0.73994211169384838, 0, 0.76604444311897824, 0.64278760968653925, 0.84804809615642607, 0.38755841545626157, -0.36140406917257145, -0.52991926423320468, 0.62022311427509247, -0.57836741083280674, 0, 0.68199836006249859, 0.73135370161917057, 0.99254615164132187, 0.060934671702573676, -0.10554194733138716, -0.12186934340514738, 0.49627307582066083, -0.85957018174986644, 0, 0.8660254037844386, 0.49999999999999989, 0.96592582628906842, -0.18301270189221935, 0.18301270189221938, 0.25881904510252079, 0.68301270189221952, -0.68301270189221952, 0, 0.70710678118654768, 0.70710678118654757};
}  // namespace pos
namespace vel {
// numpy (velocities): the same sites with X, Y, Z velocity parameters; the
// residuals are the estimates minus the apriori velocities.
const std::vector<double> x0 = {0.0029529999999999999, 0.024493999999999998, 0.025026, -0.0089870000000000002, -0.0086940000000000003, -0.011076000000000001, 0.009299, -0.0046410000000000002, 0.014975, -0.038789999999999998, 0.025794000000000001, -0.0018929999999999999, 0.013074000000000001, -0.0091179999999999994, -0.0057850000000000002, 0.123};
// The same covariance as in the position case, so the conditioned diagonal p1diag is the same too;
// the state, the residuals and the estimates differ.
const std::vector<double> p0 = {2.2976092999999999e-05, -5.3627009999999997e-06, 3.6274450000000003e-05, -4.579918e-06, 5.4278890000000001e-06, 3.0980204000000003e-05, 1.2427308000000001e-05, -9.8314039999999997e-06, -6.8659799999999997e-07, 5.1760030999999997e-05, 2.0401050000000001e-06, -9.1942370000000004e-06, -3.7961080000000002e-06, -1.3172059e-05, 2.5718329999999999e-05, 6.3895880000000003e-06, -8.9028999999999996e-08, -6.6545460000000004e-06, -7.605414e-06, -1.3323699999999999e-07, 5.0669457999999998e-05, 3.1477099999999998e-06, -1.2101807000000001e-05, 4.23949e-06, 1.6705902000000001e-05, -6.7640500000000003e-07, 8.7973900000000004e-07, 3.5257564999999997e-05, -1.5626446999999999e-05, 2.8659829999999999e-06, 6.5535430000000001e-06, -2.0457708000000001e-05, 2.8081229999999998e-06, -7.0496280000000002e-06, -9.5688329999999992e-06, 4.0393509999999999e-05, 1.416587e-06, -6.828341e-06, -6.5686400000000004e-06, -1.753107e-06, 5.8412820000000002e-06, 9.2615669999999993e-06, -1.3117835000000001e-05, 2.0780069999999998e-06, 2.7551100000000001e-05, 1.2935059999999999e-06, -1.0143123000000001e-05, -9.5419620000000005e-06, -3.850759e-06, 3.9961809999999996e-06, 2.3519240000000001e-06, -3.2014660000000001e-06, -3.263009e-06, 5.6664560000000004e-06, 1.6410147999999999e-05, -7.3464529999999996e-06, -4.9355639999999997e-06, -5.0040190000000002e-06, -1.9289270999999999e-05, 1.4923929999999999e-06, 1.4339635999999999e-05, -5.7456749999999998e-06, 1.6570776000000002e-05, 1.9141090000000001e-06, 6.8726059999999998e-06, 4.2006328999999997e-05, 1.915466e-06, 6.7962499999999997e-07, 3.3436000000000001e-06, 1.05768e-07, 1.3365699999999999e-07, 7.6867739999999995e-06, 7.4673870000000001e-06, -2.4832100000000002e-07, 5.7887909999999999e-06, -3.042482e-06, -4.358635e-06, 2.4952535000000001e-05, -3.053988e-06, -8.4793599999999994e-06, -1.229737e-06, 1.4839750000000001e-06, -9.8313879999999993e-06, -9.3721040000000006e-06, 4.9118460000000001e-06, 9.9598810000000007e-06, -4.7921439999999998e-06, -8.61403e-07, -7.0579400000000003e-07, -1.071629e-06, 5.1071274000000002e-05, -1.0164877e-05, -8.8933740000000008e-06, 7.7805689999999999e-06, -3.8329140000000001e-06, -2.3484729999999999e-06, -6.5868969999999997e-06, 1.1742797000000001e-05, 4.51109e-06, -6.7849080000000003e-06, 4.0970999999999998e-07, 4.0465939999999998e-06, -3.7449980000000001e-06, 1.1484098e-05, 2.8759646000000001e-05, -5.0305509999999999e-06, 1.5104286e-05, 2.4446700000000001e-06, -9.9914859999999992e-06, 1.0454351e-05, -1.821742e-06, -2.3344410000000001e-06, -7.2881209999999997e-06, -6.92207e-07, -7.1583429999999998e-06, -1.2815511e-05, 2.9249059999999999e-06, -2.1304642000000001e-05, -1.2380999999999999e-07, 4.1537942000000002e-05, 7.5786160000000002e-06, 7.5889100000000002e-07, 5.5964859999999997e-06, 4.340913e-06, 7.1777349999999998e-06, -1.1488516000000001e-05, 4.8156930000000003e-06, 1.48257e-07, -2.927681e-06, -1.848808e-06, -8.3917529999999996e-06, 4.4213450000000001e-06, -3.2244049999999999e-06, -4.318584e-06, 4.0836019999999998e-06, 2.3842209000000001e-05};
const std::vector<double> vel = {0.00068000000000000005, 0.027189999999999999, 0.024490000000000001, -0.01021, -0.00596, -0.01055, 0.011390000000000001, -0.0011199999999999999, 0.01494, -0.036949999999999997, 0.031329999999999997, -0.0019300000000000001, 0.013610000000000001, -0.0027299999999999998, -0.0075799999999999999};
// These belong to terms 8 to 14, so the report holds them from est[7] on.
const std::vector<double> est = {0.020369905091677687, -0.1098335228307864, -0.17507441976536769, 0.0056110146703719247, -0.0052570098933392151, 0.0018175284819306747, -0.075486744770431241};
const std::vector<double> sig = {0.12456498531167833, 0.078348819370263084, 0.076043591561755969, 0.0026003789041253137, 0.0028842109187185274, 0.0032125772890793203, 0.32607748512810092};
// The velocity residuals are far smaller than the position ones, so chi grows by only 3.36 here
// against 222.9 for the positions.
const double prefit = 7.3308053732401543e-06, postfit = 1.2000261033525435e-06, dchi = 3.3577605685246099;
const std::vector<double> x1 = {0.001366375176293017, 0.023325821874577185, 0.024320552021863871, -0.013468299175075799, -0.0073230678474726493, -0.0079619893341097651, 0.011698311009183301, 0.0006989378958004366, 0.013857919209837357, -0.03719788438431787, 0.034671674726828403, -0.0017158804623466858, 0.015631066951412267, -0.0049657975746075275, -0.0076082074167392322, 0.12266791159430757};
const std::vector<double> p1diag = {9.8583200929354553e-06, 1.2525096577204095e-05, 1.264467836889153e-05, 1.8430151369129719e-05, 2.0464528804744513e-05, 2.7791384824092526e-05, 9.3942488580862294e-06, 6.8489653873679798e-06, 8.1579869724961794e-06, 8.2680686138940967e-06, 5.3085982907698698e-06, 7.4141789357073229e-06, 7.6337913676138814e-06, 7.746347900227876e-06, 9.4666741312003053e-06, 1.9119644428990674e-05};
const double p1_16_16 = 1.9119644428990674e-05, p1_1_16 = 3.8913896377095672e-06;
const std::vector<double> xyz0 = {-2485073.1837457148, -4673742.9049930321, 3546502.4830710362, -1266643.1360426999, -4727176.5387697313, 4079014.0323758745, -2309240.7348642005, -3695557.6838713111, 4641801.3565054536, -673746.11519523081, -5487221.7666520411, 3170473.7353836363, 1169253.1984436896, -4363712.343504265, 4487404.9774084156};
const std::vector<double> rot = {0.88294759285892677, 0.26252516629119133, -0.3892095647956369, -0.46947156278589092, 0.49373802806329009, -0.73199672907708191, 0, 0.82903757255504174, 0.55919290347074679, 0.96592582628906842, 0.166365675342802, -0.19826689127414635, -0.25881904510252091, 0.62088515301484559, -0.73994211169384838, 0, 0.76604444311897824, 0.64278760968653925, 0.84804809615642607, 0.38755841545626157, -0.36140406917257145, -0.52991926423320468, 0.62022311427509247, -0.57836741083280674, 0, 0.68199836006249859, 0.73135370161917057, 0.99254615164132187, 0.060934671702573676, -0.10554194733138716, -0.12186934340514738, 0.49627307582066083, -0.85957018174986644, 0, 0.8660254037844386, 0.49999999999999989, 0.96592582628906842, -0.18301270189221935, 0.18301270189221938, 0.25881904510252079, 0.68301270189221952, -0.68301270189221952, 0, 0.70710678118654768, 0.70710678118654757};
}  // namespace vel

// Parameter names are built from these eight-character site names, so both the site list and the
// parameter list depend on their spelling.
const char* const names[] = {"SITA_GPS", "SITB_GPS", "SITC_GPS", "SITD_GPS", "SITE_GPS"};
// One value for each site, deliberately not all equal: a fit that mixed up sites, or took the
// column filled with ones instead, would miss the numpy values.
const double h_values[] = {1.0, 2.0, 1.0, 0.8, 1.5};

// A job of five internal-constraint sites, each with an X, Y, Z position
// (mode 1) or velocity (mode 3) parameter triple, and one further parameter.
struct IcJob {
  morvel::Sites sites = testsupport::hand_sites({names[0], names[1], names[2], names[3], names[4]});
  morvel::Abandoned abandoned;
  morvel::Params params;
  morvel::Active active;
  morvel::InterTables inter;
  morvel::InterC ic;
  morvel::Addp addp;
  // Messages of the call go to this stream, while the lines of the fit itself are gathered in
  // rep.lines.
  std::ostringstream out;
  morvel::FrameReport rep;
  int mode;

  // The tables are filled in step: the parameter list first, then the active list, site values,
  // terms and constraint entries, which refer to parameters and sites by 1-based number. The state
  // and its covariance are left empty; each test must set them before it calls inter_cons.
  IcJob(int m, const std::vector<double>& xyz0, const std::vector<double>& rot, const std::vector<double>& v) : mode(m) {
    std::vector<HandParam> list;
    // Position types run from 1 to 3 and velocity types from 7 to 9, in X, Y, Z order.
    const int t0 = m == 1 ? 1 : 7;
    for (const char* s : names)
      for (int c = 0; c < 3; ++c)
        list.push_back({std::string(s) + (m == 1 ? "_coor__" : "_velo__") + "xyz"[c], t0 + c});
    // Parameter 16 belongs to no site. It is there to show that conditioning reaches states
    // outside the constraint.
    list.push_back({"NETWORK__trans_x", 19});
    params = testsupport::hand_params(list);
    // Each parameter is active and has its own number as its state number, so state and list
    // positions agree until a test inserts or appends parameters.
    for (int p = 1; p <= 16; ++p) {
      active.param.push_back(p);
      active.index.push_back(p);
    }
    for (int s = 1; s <= 5; ++s)
      for (int c = 1; c <= 3; ++c) {
        // Sites and components count from 1 in site_value but from 0 in the flat vectors: site 2,
        // component 3 is element 3 * 1 + 3 - 1 = 5.
        morvel::site_value(sites.xyz, sites.room, c, s) = xyz0[static_cast<std::size_t>(3 * (s - 1) + c - 1)];
        morvel::site_value(sites.vel_xyz, sites.room, c, s) = v[static_cast<std::size_t>(3 * (s - 1) + c - 1)];
        // In the velocity job the apriori value of each parameter must agree with the site's model
        // velocity, because the expected residuals are estimates minus apriori velocities.
        if (m == 3) params.apr[static_cast<std::size_t>(3 * (s - 1) + c - 1)] = v[static_cast<std::size_t>(3 * (s - 1) + c - 1)];
      }
    sites.jac.assign(rot.begin(), rot.end());
    for (int term = 1; term <= 7; ++term) {
      // Terms 1 to 7 belong to the position frame and 8 to 14 to the velocity frame. The flags
      // count from 0, so term 8 is flag[7].
      inter.terms.push_back(term + (m == 1 ? 0 : 7));
      addp.flag[static_cast<std::size_t>(term - 1 + (m == 1 ? 0 : 7))] = 1;
    }
    for (int s = 1; s <= 5; ++s) {
      inter.sites.push_back(s);
      // Each site owns 14 consecutive values: twelve seasonal ones, zero by default, then two set
      // to 1. Site s, counted from 0, therefore starts at 14 * s.
      for (int k = 1; k <= 14; ++k) inter.values.push_back(k <= 12 ? 0.0 : 1.0);
      // The uneven values go into the column of the mode under test and ones into the other, so
      // that reading the wrong column changes the fit.
      ic.value13.push_back(m == 1 ? h_values[s - 1] : 1.0);
      ic.value14.push_back(m == 3 ? h_values[s - 1] : 1.0);
      // The entries still in use. Screening shortens this list, and n_eff has to stay equal to its
      // length.
      ic.eff.push_back(s);
    }
    ic.n_eff = 5;
    ic.iterations = 1;
    if (m == 1) {
      // Only the first site gets seasonal values, all twelve different, so that a swapped pair
      // would show in its residuals.
      const double sea[] = {1, 2, 3, 4, 5, 6, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
      for (int k = 0; k < 12; ++k) inter.values[static_cast<std::size_t>(k)] = sea[k];
    }
  }
  // The result refers to this job's tables, so inter_cons changes the state, the covariance and
  // the list of entries in the job itself, and the job must outlive it.
  morvel::InterTablesRef tables() {
    // The count of site parameters leaves out the one network parameter: 16 - 1 = 15 for the job
    // as built.
    const morvel::SiteQuery q{sites, 5, abandoned, 0, params, static_cast<int>(params.name.size()) - 1, active, 2000.0};
    return {q, inter, ic, addp, active, 0, 0, 206264806.24709636, out};
  }
};

TEST(InterCons, WeightedFrameFitAndConditioningMatchNumpy) {
  struct Case {
    int mode;
    const std::vector<double> *x0, *p0, *vel, *est, *sig, *x1, *p1diag;
    double prefit, postfit, dchi;
  } cases[] = {
      {1, &pos::x0, &pos::p0, &pos::vel, &pos::est, &pos::sig, &pos::x1, &pos::p1diag, pos::prefit, pos::postfit, pos::dchi},
      {3, &vel::x0, &vel::p0, &vel::vel, &vel::est, &vel::sig, &vel::x1, &vel::p1diag, vel::prefit, vel::postfit, vel::dchi},
  };
  for (const auto& c : cases) {
    // Both modes take positions and rotations from the position data; only the velocities come
    // from the case.
    IcJob job(c.mode, pos::xyz0, pos::rot, *c.vel);
    job.active.x = *c.x0;
    job.active.cov = *c.p0;
    // A start other than zero shows that the call adds its increment to chi and does not overwrite
    // it: the position case must end near 5 + 222.94 = 227.94.
    double chi = 5.0;
    morvel::inter_cons(job.tables(), c.mode, 2010.25, job.rep, chi);
    // The report has 14 places, seven for each frame; the velocity results start at element 7.
    const int off = c.mode == 1 ? 0 : 7;
    for (int k = 0; k < 7; ++k) {
      // The tolerance is absolute for small estimates and relative for large ones, since the terms
      // differ in size from about 0.005 to 1.7.
      EXPECT_NEAR(job.rep.est[static_cast<std::size_t>(off + k)], (*c.est)[static_cast<std::size_t>(k)], 1e-8 * (1 + std::abs((*c.est)[static_cast<std::size_t>(k)]))) << c.mode << " " << k;
      EXPECT_NEAR(job.rep.sig[static_cast<std::size_t>(off + k)], (*c.sig)[static_cast<std::size_t>(k)], 1e-7 * (*c.sig)[static_cast<std::size_t>(k)]) << c.mode << " " << k;
      EXPECT_EQ(job.rep.est[static_cast<std::size_t>(7 - off + k)], 0.0);  // the other frame's elements untouched
    }
    EXPECT_NEAR(job.rep.prefit, c.prefit, 1e-9 * c.prefit);
    // Looser than the prefit check: what is left after the fit is a small difference of large
    // positions, where their rounding counts for more.
    EXPECT_NEAR(job.rep.postfit, c.postfit, 1e-6 * c.postfit);
    // Five sites with three components each.
    EXPECT_EQ(job.rep.n_comp, 15);
    EXPECT_NEAR(chi, 5.0 + c.dchi, 1e-7 * c.dchi);
    // Near 5e6 m neighbouring doubles lie about 9.3e-10 m apart, so 2e-8 allows some twenty such
    // steps; velocities need no such room.
    const double xtol = c.mode == 1 ? 2e-8 : 1e-12;  // positions carry 6e6 m
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(job.active.x[i], (*c.x1)[i], xtol) << c.mode << " " << i;
    for (int i = 1; i <= 16; ++i)
      EXPECT_NEAR(job.active.cov[klib::packed_index(i, i)], (*c.p1diag)[static_cast<std::size_t>(i - 1)], 1e-15) << c.mode << " " << i;
    ASSERT_GE(job.rep.lines.size(), 5u);
    EXPECT_EQ(job.rep.lines[0], "  === iteration:  1     station:   5 ===");
    // The chi increment is reported last, after the lines of the iterations.
    EXPECT_EQ(job.rep.lines.back().substr(0, 20), "   chi increment    ");
    EXPECT_EQ(job.rep.site_value, std::vector<double>(5, 1.0));
  }
  // Variance of the further parameter, which was 2.384e-05 before conditioning.
  EXPECT_NEAR(pos::p1_16_16, pos::p1diag[15], 1e-20);
}

// The first site's velocity in two pieces, the later one (from 2005.2)
// listed before each member of the earlier one, as a sort by name may put
// it: the fit takes the earliest piece, so the batch values of the single
// triple hold, and the later piece, uncorrelated, is left as it was.
TEST(InterCons, VelocityPiecesUseTheEarliest) {
  IcJob job(3, pos::xyz0, pos::rot, vel::vel);
  // The state and covariance have to be in place before the split, because the split inserts three
  // states into them and renumbers the old ones.
  job.active.x = vel::x0;
  job.active.cov = vel::p0;
  const testsupport::SplitTriple sp =
      testsupport::split_triple(job.params, job.active, 1, 2005.2, 2020.0, {0.05, -0.04, 0.03}, 1e-4);
  double chi = 5.0;
  morvel::inter_cons(job.tables(), 3, 2010.25, job.rep, chi);
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_NEAR(job.rep.est[7 + k], vel::est[k], 1e-8 * (1 + std::abs(vel::est[k]))) << k;
    EXPECT_NEAR(job.rep.sig[7 + k], vel::sig[k], 1e-7 * vel::sig[k]) << k;
  }
  EXPECT_NEAR(job.rep.prefit, vel::prefit, 1e-9 * vel::prefit);
  EXPECT_NEAR(chi, 5.0 + vel::dchi, 1e-7 * vel::dchi);
  for (int i = 1; i <= 16; ++i) {
    // sp.state gives the new number of each of the 16 old states, indexed from 1, so the stored
    // results can be compared element by element.
    const int k = sp.state[static_cast<std::size_t>(i)];
    EXPECT_NEAR(job.active.x[static_cast<std::size_t>(k - 1)], vel::x1[static_cast<std::size_t>(i - 1)], 1e-12) << i;
    EXPECT_NEAR(job.active.cov[klib::packed_index(k, k)], vel::p1diag[static_cast<std::size_t>(i - 1)], 1e-15) << i;
  }
  const double late[3] = {0.05, -0.04, 0.03};
  for (int c = 0; c < 3; ++c) {
    const int k = sp.late[static_cast<std::size_t>(c)];
    // Exact equality is right here: a state without correlation to the constrained ones gets no
    // correction at all, neither in value nor in variance.
    EXPECT_EQ(job.active.x[static_cast<std::size_t>(k - 1)], late[c]) << c;
    EXPECT_EQ(job.active.cov[klib::packed_index(k, k)], 1e-4) << c;
  }
}

// A state built to the screening: sites with an isotropic horizontal sigma
// of 3 mm and a chosen vertical sigma along the geocentric direction, the
// estimates the model positions moved by a translation, one site moved more.
struct ScreenJob : IcJob {
  // Zero velocities, and the zero seasonal values set below, make the model equal to the reference
  // positions at any epoch, so the residuals are just the translation and the shift put in here.
  // vsig holds one vertical sigma in metres for each site; moved is a 1-based site number, or 0
  // for none.
  ScreenJob(const std::vector<double>& vsig, int moved, double shift) : IcJob(1, pos::xyz0, pos::rot, std::vector<double>(15, 0.0)) {
    active.x.assign(16, 0.0);
    active.cov.assign(klib::packed_size(16), 0.0);
    // Clears the first site's seasonal values, and with them the two ones of each site, which the
    // loop below puts back.
    inter.values.assign(inter.values.size(), 0.0);
    for (int s = 0; s < 5; ++s) {
      for (int k = 12; k < 14; ++k) inter.values[static_cast<std::size_t>(14 * s + k)] = 1.0;
      ic.value13[static_cast<std::size_t>(s)] = 1.0;
      double len = 0.0;
      for (int c = 0; c < 3; ++c) len += pos::xyz0[static_cast<std::size_t>(3 * s + c)] * pos::xyz0[static_cast<std::size_t>(3 * s + c)];
      // The unit vector towards the site from the Earth's centre serves as its vertical.
      len = std::sqrt(len);
      for (int a = 0; a < 3; ++a) {
        const double ua = pos::xyz0[static_cast<std::size_t>(3 * s + a)] / len;
        active.x[static_cast<std::size_t>(3 * s + a)] = pos::xyz0[static_cast<std::size_t>(3 * s + a)] + (a == 0 ? 0.01 : a == 1 ? -0.02 : 0.03);
        for (int b = a; b < 3; ++b) {
          const double ub = pos::xyz0[static_cast<std::size_t>(3 * s + b)] / len;
          // The block is 9e-6 I + (v^2 - 9e-6) u u', which has variance v^2 along u and 9e-6
          // across it. With v = 0.023 that is 5.29e-4 along u, and with v = 0.003 the second part
          // vanishes. Only b >= a is written, as the packed triangle holds each pair once.
          active.cov[klib::packed_index(3 * s + a + 1, 3 * s + b + 1)] =
              (a == b ? 9e-6 : 0.0) + (vsig[static_cast<std::size_t>(s)] * vsig[static_cast<std::size_t>(s)] - 9e-6) * ua * ub;
        }
      }
    }
    // The further parameter has a variance of its own but no correlation, so it plays no part in
    // the screening.
    active.cov[klib::packed_index(16, 16)] = 1.0;
    // Shift the moved site towards its east.
    if (moved > 0)
      for (int a = 0; a < 3; ++a)
        active.x[static_cast<std::size_t>(3 * (moved - 1) + a)] += shift * pos::rot[static_cast<std::size_t>(9 * (moved - 1) + 3 * a)];
    // Translations alone, so the expected estimates are the 0.01, -0.02 and 0.03 m put into the
    // state above.
    inter.terms = {4, 5, 6};
    // The seven flags set by the base job must go first, or rotations and scale would remain
    // switched on.
    addp.flag = {};
    for (int k = 3; k < 6; ++k) addp.flag[static_cast<std::size_t>(k)] = 1;
  }
};

TEST(InterCons, ScreeningByVarianceAndMisfit) {
  // The limit is the median plus 3 x 0.005, here 0.003 + 0.015 = 0.018. The sigma of 0.023 lies
  // above it and 0.0179 just below.
  const std::string vert = "  vertical min/max/median sigma:      0.00300   0.02300   0.00300   0.00500    5";
  const std::string removed = "  Remove site (vertical big sigma)   SITE_GPS   0.02300   0.00300   0.00500";
  struct Case {
    const char* what;
    // option is a set of bits: 1 keeps sites whose vertical sigma is too big, 2 switches the
    // horizontal screening off. Misfits are judged only from the second iteration, so iterations
    // decides whether the moved site can be removed.
    int option, iterations, moved;
    std::vector<double> vsig;
    std::vector<int> left;          // internal-constraint entries left
    std::vector<std::string> has;   // stored lines expected among the lines
    std::vector<std::string> hasnt;
  } cases[] = {
      {"vertical sigma above the median by more than 3 x 0.005", 0, 1, 0, {0.003, 0.003, 0.003, 0.003, 0.023}, {1, 2, 3, 4}, {vert, removed}, {}},
      {"option bit 1 keeps it, the line stays", 1, 1, 0, {0.003, 0.003, 0.003, 0.003, 0.023}, {1, 2, 3, 4, 5}, {vert}, {removed}},
      {"just within 3 x 0.005", 0, 1, 0, {0.003, 0.003, 0.003, 0.003, 0.0179}, {1, 2, 3, 4, 5}, {}, {removed}},
      {"misfit removal from iteration 2 (horizontal screening off)", 2, 3, 2, {0.003, 0.003, 0.003, 0.003, 0.003}, {1, 3, 4, 5},
       {"  Remove site (big horizontal postfit residuals)   SITB_GPS"}, {}},
      {"one iteration: no misfit screening", 2, 1, 2, {0.003, 0.003, 0.003, 0.003, 0.003}, {1, 2, 3, 4, 5}, {}, {"postfit residuals"}},
  };
  for (const auto& c : cases) {
    // Each case needs a new job, because screening changes the list of entries. The shift of 0.05
    // m has no effect where moved is 0.
    ScreenJob job(c.vsig, c.moved, 0.05);
    job.ic.option = c.option;
    job.ic.iterations = c.iterations;
    job.ic.b = 2.0;
    double chi = 0.0;
    // The epoch equals the reference epoch, so no motion enters the model.
    morvel::inter_cons(job.tables(), 1, 2000.0, job.rep, chi);
    // The list is closed up after a removal and keeps its order: without site 2 it reads 1, 3, 4,
    // 5.
    EXPECT_EQ(job.ic.eff, c.left) << c.what;
    EXPECT_EQ(job.ic.n_eff, static_cast<int>(c.left.size())) << c.what;
    std::string all;
    for (const auto& l : job.rep.lines) all += l + "\n";
    for (const auto& s : c.has) EXPECT_NE(all.find(s), std::string::npos) << c.what << "\n" << s << "\n" << all;
    for (const auto& s : c.hasnt) EXPECT_EQ(all.find(s), std::string::npos) << c.what << "\n" << all;
    // In an exact fit the residual sum can round to just below zero, and a root taken of it would
    // give a sigma that is not a number.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(job.rep.sig[static_cast<std::size_t>(k)])) << c.what;
    // Left out is the case where the moved site stays in the fit: it pulls the translation away
    // from the values put in, so these checks do not hold for it.
    if (c.moved == 0 || c.left.size() == 4u) {
      // What was fitted last is a pure translation: t = T, an exact fit
      // without a negative variance.
      EXPECT_NEAR(job.rep.est[0], 0.01, 1e-9) << c.what;
      EXPECT_NEAR(job.rep.est[1], -0.02, 1e-9) << c.what;
      EXPECT_NEAR(job.rep.est[2], 0.03, 1e-9) << c.what;
      EXPECT_LT(job.rep.postfit, 1e-16) << c.what;
      EXPECT_LT(job.rep.sig[0], 1e-6) << c.what;
    }
  }
}

TEST(InterCons, TooFewSitesStopsAndObsoleteMode) {
  // Three sites on one line cannot fix seven terms.
  IcJob job(1, pos::xyz0, pos::rot, std::vector<double>(15, 0.0));
  // Site s lies at s * (1, 2, 3) * 1e6 + 1e5 in each component, all on one line. Nine components
  // would be enough in number for seven terms, but a turn about that line moves none of the sites,
  // so one combination of terms stays undetermined and the matrix cannot be inverted.
  for (int s = 1; s <= 3; ++s)
    for (int c = 1; c <= 3; ++c)
      morvel::site_value(job.sites.xyz, job.sites.room, c, s) = 1.0e6 * s * (c == 1 ? 1.0 : c == 2 ? 2.0 : 3.0) + 1.0e5;
  job.active.x.assign(16, 0.0);
  job.active.cov.assign(klib::packed_size(16), 0.0);
  for (int i = 1; i <= 16; ++i) job.active.cov[klib::packed_index(i, i)] = 1e-5;
  job.ic.eff = {1, 2, 3};
  job.ic.n_eff = 3;
  double chi = 0.0;
  // Caught by hand rather than with EXPECT_THROW, because the text of the stop is checked as well.
  try {
    morvel::inter_cons(job.tables(), 1, 2000.0, job.rep, chi);
    FAIL() << "no stop\n" << job.out.str();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.message.find("stop at get_trsmtx2, irow="), std::string::npos) << s.message;
  }
  // Fewer than 3 sites: the state stays.
  job.ic.eff = {1, 2};
  job.ic.n_eff = 2;
  // Copied after the stopped call, so that the comparison concerns the two-site call alone.
  const auto x = job.active.x;
  morvel::inter_cons(job.tables(), 1, 2000.0, job.rep, chi);
  EXPECT_EQ(job.active.x, x);
  EXPECT_NE(job.out.str().find(" sites are not enough for internal constraint."), std::string::npos);
  // Emptied so that the next check can compare the whole output, not just search it.
  job.out.str("");
  // Two sites are still set, yet the notice about the mode is all that is written: an obsolete
  // mode is turned away before the sites are counted.
  morvel::inter_cons(job.tables(), 2, 2000.0, job.rep, chi);
  EXPECT_EQ(job.out.str(), "  imode=2 is no longer used for ii_choice=3\n");
}

}  // namespace

namespace {

// An episodic jump of the site in the model: with a velocity term switched
// on, a listed jump (not active: its apriori value) that starts after the
// reference epoch and is in force at the epoch is added to the model, one
// that ended between them is taken off, any other is left out. Moving the
// site's estimate by the same amount gives the fit without the jump.
TEST(InterCons, EpisodicJumpsInTheModel) {
  struct Case {
    // Start and end of the jump, and the amount the estimate must move to cancel it. Seen from
    // 2000 and 2010.25, the four windows are begun and still open, open at first and then ended,
    // not yet begun, and over before the reference epoch.
    double e1, e2, shift;
  } cases[] = {{2005.0, 2020.0, 0.05}, {1999.0, 2005.0, -0.05}, {2011.0, 2020.0, 0.0}, {1990.0, 1995.0, 0.0}};
  for (const auto& c : cases) {
    IcJob job(1, pos::xyz0, pos::rot, pos::vel);
    job.active.x = pos::x0;
    // Element 0 is X of SITA_GPS, the coordinate that the x jump acts on. If the model takes the
    // jump as described, its change and this one cancel and the residuals are unchanged.
    job.active.x[0] += c.shift;
    job.active.cov = pos::p0;
    // This flag is term 8, in the velocity half. The list of terms is left alone, so the fit still
    // solves for the same seven position terms.
    job.addp.flag[7] = 1;  // an upper-case term switched on
    auto& pr = job.params;
    // The parameter columns run in parallel, so the jump must be appended to each of them, or its
    // number would point to different parameters in different columns.
    pr.name.push_back("SITA_GPS_jump__x");
    pr.type.push_back(27);
    pr.status.push_back(1);
    pr.group.push_back(0);
    pr.t1.push_back(c.e1);
    pr.t2.push_back(c.e2);
    pr.apr.push_back(0.05);
    pr.sig.push_back(0.0);
    // Index 0 marks the jump as not active: it has no state, and the model can use only its
    // apriori value of 0.05.
    job.active.index.push_back(0);
    // Taken after the jump is appended, since tables() counts the parameters when it is called.
    morvel::InterTablesRef t = job.tables();
    // 1-based place of the jump, right after the 16 parameters of the base job.
    t.first_jump = 17;
    t.n_jump = 1;
    double chi = 5.0;
    morvel::inter_cons(t, 1, 2010.25, job.rep, chi);
    for (int k = 0; k < 7; ++k)
      EXPECT_NEAR(job.rep.est[static_cast<std::size_t>(k)], pos::est[static_cast<std::size_t>(k)], 1e-8 * (1 + std::abs(pos::est[static_cast<std::size_t>(k)])))
          << c.e1 << " " << k;
    // An equal chi increment shows that the residuals agree as a whole, beyond what the seven
    // fitted terms can absorb.
    EXPECT_NEAR(chi, 5.0 + pos::dchi, 1e-7 * pos::dchi) << c.e1;
  }
}

}  // namespace
