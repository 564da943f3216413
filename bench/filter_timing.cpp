// Times kord's forward filter on a network made by make_filter_network.py:
// the whole run (start-up, pre-scan, apriori section, filter) and the time
// spent inside the measurement updates, measured with a steady clock.
//
//   filter_bench <directory holding kord.drv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "kord/filter/apriori.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/updt_sln.hpp"
#include "kord/driver.hpp"
#include "kord/input/getsit.hpp"
#include "kord/input/prescan.hpp"
#include "kord/input/readrv.hpp"
#include "lib/datum.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: filter_bench <directory holding kord.drv>\n");
    return 2;
  }
  std::filesystem::current_path(argv[1]);
  double update = 0.0, total = 0.0;
  const int status = klib::run_main([&] {
    const auto t0 = std::chrono::steady_clock::now();
    std::ostringstream sink;
    auto* old = std::cout.rdbuf(sink.rdbuf());  // the run's progress lines
    auto run = std::make_unique<kord::Run>();
    auto& r = *run;
    kord::set_constant(r.clibrary);
    r.files.drive = klib::DriveFile::open("kord.drv");
    if (!r.files.drive) klib::stop("cannot open kord.drv");
    kord::readrv(r);
    r.gtable = klib::geotab(r.scode.frame);
    const double fl = 1.0 / r.gtable.finv;
    r.clibrary.c[4] = 2.0 * fl - fl * fl;
    kord::getsit(kord::site_tables(r), r.files.in_list.s, r.files.in_list.name, r.files.net.s, r.files.net.name);
    kord::pre_cln(r, 1);
    kord::StateTables st = kord::state_tables(r);
    kord::initn(st);
    kord::AprTables apr = kord::apr_tables(r, st, r.aprmx, r.strad);
    kord::set_cstr(apr, 1);
    kord::asn_ini_st(st, 0.0);
    kord::updt_sln(r, 1, &update);
    std::cout.rdbuf(old);
    total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("sites %d, live parameters %d, effective observations %d, chi-square %.3f\n", r.live.n_eff,
                r.live.n_live, r.srms.nobs, r.sltn.chi2);
    return 0;
  });
  if (status != 0) return status;
  std::printf("total %.2f s, inside the updates %.2f s, outside %.2f s (%.1f %%)\n", total, update, total - update,
              100.0 * (total - update) / total);
  return 0;
}
