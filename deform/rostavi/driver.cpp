// rostavi's run: arguments, files, the order of reading, fitting and writing.
#include <fstream>
#include <iostream>

#include "deform/rostavi/rostavi.hpp"
#include "lib/files.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace rostavi {

namespace {

// Reached from run when help is asked for or the input, output or plate file name is blank; a
// blank net file name does not lead here.
void usage(std::span<char* const> argv) {
  klib::write_free(std::cout, {" Runstring: rostavi <infile> <outfile>", " <netfile> <plate file> <format>"});
  klib::write_free(std::cout, {"  format: 1=KORD/TARMO format (map file)"});
  klib::write_free(std::cout, {"          2=KORD map format (full C map file)"});
  klib::write_free(std::cout, {"          3=stacov format"});
  klib::usage_stop(argv);
}

// An empty text from open_input means the file opened; any other text is the reason, and it goes
// into the stop message with the file name.
void open_in(std::ifstream& is, const std::string& name) {
  const std::string why = klib::open_input(is, name);
  if (!why.empty()) klib::stop("Open file error in ROSTAVI \n " + name + ": " + why);
}

// The line written in place of a pole that no site determines.
void write_undefined(std::ostream& out, const std::string& plate, const char* what) {
  klib::write_rec(out, "(4X,'plate ',A,' has no site: ',A,' is undefined')", {std::string(klib::trim_right(plate)), what});
}

// One method's section: each plate's pole and residuals, then the relative
// pole of every pair. A plate none of whose listed sites has a velocity has
// no pole; its poles are reported as undefined.
void write_section(std::ostream& out, const FitData& d, const Plates& plates, const Solution& s) {
  klib::write_rec(out, "(' absolute pole, unit: degree, nanoradian/year',      ', degree/million years')", {});
  for (int k = 0; k < plates.nplates(); ++k) {
    klib::write_rec(out, "(1X,A6,2X,A3,5X,A5,I5)", {"Plate:", plates.name[k], "site:", plates.count[k]});
    // The count holds only the listed sites found among the velocities. At zero the fit still
    // yields numbers, because fit_plate raises the empty diagonal terms by normal_floor, but no
    // data stand behind them.
    if (plates.count[k] == 0)
      write_undefined(out, plates.name[k], "its pole");
    else
      output_pole(out, d, s, k);
  }
  // A single plate forms no pair, so the heading below would stand over nothing.
  if (plates.nplates() <= 1) return;
  klib::write_rec(out, "(' relative pole, unit: degree, nanoradian/year',      ', degree/million years')", {});
  // Starting j at i + 1 takes each pair once, the later plate relative to the earlier: three
  // plates give (0,1), (0,2) and (1,2).
  for (int i = 0; i < plates.nplates(); ++i)
    for (int j = i + 1; j < plates.nplates(); ++j) {
      klib::write_rec(out, "(' Plate ',a3,' relative to plate ',a3)", {plates.name[j], plates.name[i]});
      // When both plates lack sites, only plate i is named.
      if (plates.count[i] == 0 || plates.count[j] == 0)
        write_undefined(out, plates.name[plates.count[i] == 0 ? i : j], "the relative pole");
      else
        relative_pole(out, s, i, j);
    }
}

}  // namespace

void run(std::span<char* const> argv) {
  std::string in_name, out_name, net_name, plate_name;
  klib::iclarg(argv, 1, in_name);
  klib::iclarg(argv, 2, out_name);
  const bool use_net = klib::iclarg(argv, 3, net_name) > 2;
  klib::iclarg(argv, 4, plate_name);
  if (klib::help_asked(argv) || klib::nblen(in_name) == 0 || klib::nblen(out_name) == 0 ||
      klib::nblen(plate_name) == 0)
    usage(argv);
  const int format = klib::option_argument(argv, 5, 1, 3, 1);
  std::string extra;
  // The argument's text is not looked at. Even when asked for, the robust fit runs only if there
  // are more equations than unknowns: 3 sites on 2 plates give 2 x 3 = 6 against 3 x 2 = 6, so it
  // is left out.
  const bool robust = klib::iclarg(argv, 6, extra) > 0;

  std::ifstream vin, net, plin;
  open_in(vin, in_name);
  if (use_net) open_in(net, net_name);
  open_in(plin, plate_name);
  // The pointers compare which variable is meant, not the text, so only an unused net name escapes
  // the check.
  for (const std::string* input : {&in_name, &net_name, &plate_name})
    if (input != &net_name || use_net) klib::refuse_overwrite("rostavi", *input, out_name);
  // Written under a temporary name: a run that stops leaves the previous
  // file as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (!files.open(out, "the output", out_name).empty()) klib::stop("Open file error in ROSTAVI \n " + out_name);

  Sites sites;
  // The net sites must be in the table before the velocities are read: take_site looks each row's
  // name up there and swaps the match to the front, so entry i of sites and of vel are the same
  // site. Without a net file the rows themselves add the sites, at height 0.
  if (use_net) {
    if (format == 3)
      rd_gd(net, net_name, sites);
    else
      getsit(net, net_name, sites);
    net.close();
  }

  Velocities vel;
  if (format == 1)
    rd_modef1(vin, in_name, use_net, sites, vel, std::cout);
  else if (format == 2)
    rd_modef2(vin, in_name, use_net, sites, vel, std::cout);
  else
    klib::stop(" Not finished yet!");
  // Rows skipped for an unmatched or repeated name are not in vel.n.
  if (vel.n <= 1)
    klib::stop(" rostavi: " + std::to_string(vel.n) + " velocity sites in " + in_name + ": at least 2 are needed");

  Plates plates;
  std::ostream* const report[] = {&out};
  read_plates(plin, plate_name, sites, vel, plates, report);
  if (plates.nplates() == 0) klib::stop(" rostavi: no plate in " + plate_name);
  if (plates.nlisted() < 2)
    klib::stop(" rostavi: " + std::to_string(plates.nlisted()) + " sites of " + plate_name +
               " found among the velocities: at least 2 are needed");

  klib::write_free(std::cout, {" Total sites = ", plates.nlisted(), "  total plates = ", plates.nplates()});
  klib::write_rec(out, "(2x,a11,1x,a)", {"input file:", in_name});
  klib::write_rec(out, "(2x,a13,1x,a)", {"network file:", net_name});
  klib::write_rec(out, "(2x,a11,1x,a)", {"plate file:", plate_name});
  klib::write_rec(out, "(2x,a14,i4,a17,i3)",
                  {"Total sites = ", plates.nlisted(), "  total plates = ", plates.nplates()});

  // Sites that no plate lists drop out here. For each pair of listed sites gather picks the
  // matching covariance terms: site index 4 has its east row at 2 x 4 + 1 = 9 and its north row at
  // 10.
  const FitData d = gather(sites, vel, plates);
  Solution ls, rob;
  bool have_robust = false;
  // False means a Cholesky factorization failed, of the velocity covariance or of the normal
  // matrix. On success the chi2 summary lines are already in the output, ahead of the sections
  // below.
  if (!fit_plate(d, robust, out, std::cout, ls, rob, have_robust)) klib::stop(" Error at fit_plate");

  klib::write_rec(out, "(/,' ====== Method: least squares ======')", {});
  write_section(out, d, plates, ls);
  if (have_robust) {
    klib::write_rec(out, "(/,' ====== Method: robust fit ======')", {});
    write_section(out, d, plates, rob);
  }
  files.close(out);
  files.commit();
}

}  // namespace rostavi
