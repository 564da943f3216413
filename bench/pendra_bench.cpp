// Timings of pendra's per-site fit and of a whole pendra run.
//
// A synthetic set of 20-year daily east, north, up series (7305 epochs) with
// 39 parameters per site: biases, a velocity and a second velocity window,
// two jumps, exponential and logarithmic decays, annual and semi-annual
// terms, quadratic terms; a few outliers per site. Everything is made at run
// time in a scratch directory and removed afterwards.
//
// BM_FitSite: design rows, solution, rejection and re-solution, statistics and
// the solution block of one site (seconds per iteration = per site); the
// argument is the "color_noise" option (1: the periodogram of each component).
// BM_Periodogram: the periodograms of the three components of one site's
// residual-like series (the noise analysis of option 1), by rotation as
// pendra computes them; BM_PeriodogramReference: the same powers by the
// defining sums, four trigonometric calls per epoch and frequency.
// BM_PendraRun: a whole pendra run (reading, fit, solution file) over
// PENDRA_BENCH_SITES sites (default 20; the full set is 1000), reported per site.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/record.hpp"
#include "tests/tseries/periodogram_reference.hpp"
#include "tseries/driver.hpp"
#include "tseries/noise.hpp"
#include "tseries/pendra.hpp"
#include "tseries/tables.hpp"

namespace {

namespace fs = std::filesystem;
using tseries::ParEntry;

constexpr int kEpochs = 7305;

std::vector<ParEntry> site_entries() {
  std::vector<ParEntry> p;
  auto add = [&](int code, int sub, double v, double s, double t1, double t2) {
    p.push_back(ParEntry{code, sub, v, s, t1, t2, "        ", v});
  };
  for (int c = 1; c <= 3; ++c) add(c, 1, 0.0, 100.0, 2010.0, 2200.0);
  for (int c = 4; c <= 6; ++c) add(c, 1, 0.0, 100.0, 1900.0, 2200.0);
  for (int c = 4; c <= 6; ++c) add(c, 2, 0.0, 100.0, 2012.0, 2200.0);
  for (int c = 7; c <= 9; ++c) add(c, 1, 0.0, 100.0, 2004.5, 2200.0);
  for (int c = 7; c <= 9; ++c) add(c, 1, 0.0, 100.0, 2015.3, 2200.0);
  for (int c = 10; c <= 12; ++c) add(c, 1, 0.0, 100.0, 2015.3, 0.3);
  for (int c = 13; c <= 15; ++c) add(c, 1, 0.0, 100.0, 2015.3, 0.05);
  for (int c = 16; c <= 27; ++c) add(c, 1, 0.0, 100.0, c <= 21 ? 365.25 : 182.625, 2000.0);
  for (int c = 34; c <= 39; ++c) add(c, 1, 0.0, 100.0, 2000.0, 2200.0);
  return p;
}

double noise(int j, int c) { return 1.5 * std::sin(12.9898 * j + 78.233 * c) * std::cos(0.37 * j); }

// Series value of component c (0..2) at epoch j, millimetres.
double signal(int j, int c, double t) {
  double v = (c + 1) * 3.0 * (t - 2010.0) + (t > 2004.5 ? 5.0 : 0.0) + (t > 2015.3 ? 12.0 * (1 - std::exp(-(t - 2015.3) / 0.3)) : 0.0);
  v += 2.0 * std::sin(2 * M_PI * t) + 0.7 * std::cos(4 * M_PI * t) + noise(j, c);
  if (j % 997 == 500 && c == 0) v += 200.0;  // outliers
  return v;
}

double epoch(int j) { return 2000.0 + (j + 0.5) / 365.25; }

std::unique_ptr<tseries::Run> fit_run(const std::string& out) {
  auto run = std::make_unique<tseries::Run>();
  tseries::history(run->hist);
  tseries::assign_const(run->cst, run->opt);
  run->names = {"SYNT_GPS"};
  run->glbp.nsite = run->glbp.neff = 1;
  run->apr.resize(1);
  run->apr.lat[0] = 40.0;
  run->apr.lon[0] = 250.0;
  run->apr.epoch[0] = 2010.0;
  run->par = {site_entries()};
  run->scode.outlier = {50.0, 50.0, 80.0};
  run->units.output.open(out);
  tseries::RawData& d = run->rawdata;
  for (int j = 0; j < kEpochs; ++j) {
    const double t = epoch(j);
    d.t.push_back(t);
    d.e.push_back(signal(j, 0, t));
    d.n.push_back(signal(j, 1, t));
    d.u.push_back(signal(j, 2, t));
    d.w.push_back({1 / 2.25, 0.0, 1 / 2.56, 0.0, 0.0, 1 / 25.0});
  }
  return run;
}

void BM_FitSite(benchmark::State& state) {
  auto run = fit_run("/dev/null");
  run->opt.color_noise = static_cast<int>(state.range(0));
  const tseries::RawData data = run->rawdata;
  std::ostringstream log;
  for (auto _ : state) {
    state.PauseTiming();
    run->rawdata = data;
    run->par[0] = site_entries();
    std::vector<ParEntry> work = run->par[0];
    auto& c = run->par_cst;
    c[0] = c[1] = c[2] = 2010.0;
    c[8] = data.t.front();
    c[7] = data.t.back();
    c[6] = data.t.back() - data.t.front() + 0.00001;
    log.str("");
    state.ResumeTiming();
    tseries::fit_site(*run, 1, work, 6, kEpochs, log);
    benchmark::DoNotOptimize(log);
  }
  state.counters["epochs"] = kEpochs;
  state.counters["parameters"] = static_cast<double>(site_entries().size());
}
BENCHMARK(BM_FitSite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The epochs and the three components of the synthetic site, less a trend.
struct NoiseInput {
  std::vector<double> t;
  std::array<std::vector<double>, 3> x;
  NoiseInput() {
    for (int j = 0; j < kEpochs; ++j) {
      const double tj = epoch(j);
      t.push_back(tj);
      for (int c = 0; c < 3; ++c) x[static_cast<std::size_t>(c)].push_back(signal(j, c, tj) - (c + 1) * 3.0 * (tj - 2010.0));
    }
  }
};

void BM_Periodogram(benchmark::State& state) {
  const NoiseInput in;
  const std::span<const double> xs[] = {in.x[0], in.x[1], in.x[2]};
  std::ostringstream log;
  double delta = 1.0 / 365.25;
  for (auto _ : state) {
    auto pg = tseries::periodograms(in.t, xs, delta, log);
    benchmark::DoNotOptimize(pg);
  }
  state.counters["frequencies"] = tseries::periodogram(in.t, in.x[0], delta, log).nfreq;
}
BENCHMARK(BM_Periodogram)->Unit(benchmark::kMillisecond);

void BM_PeriodogramReference(benchmark::State& state) {
  const NoiseInput in;
  for (auto _ : state) {
    for (const auto& x : in.x) {
      auto pg = tstest::periodogram_reference(in.t, x, 1.0 / 365.25);
      benchmark::DoNotOptimize(pg);
    }
  }
}
BENCHMARK(BM_PeriodogramReference)->Unit(benchmark::kMillisecond);

// The synthetic set on disk: data type 12 rows (metres), one file per site.
void write_set(const fs::path& dir, int nsites) {
  fs::create_directories(dir / "data");
  std::ofstream drv(dir / "bench.drv");
  drv << " output: bench.out\n apriori: sites.net\n input: data.lst\n sit_list: sites.lst\n"
         " est_param: params.lst\n outlier: 50.0 50.0 80.0\n oneline_netformat: yes\nend\n";
  std::ofstream sites(dir / "sites.lst"), net(dir / "sites.net"), lst(dir / "data.lst"), par(dir / "params.lst");
  sites << nsites << "\n";
  net << "* Datum:  WGS84\n* Format:  V30\n*\n";
  lst << nsites << " 12\n";
  std::ostringstream body;
  int lines = 0;
  for (const ParEntry& e : site_entries()) {
    body << ' ' << e.code << ' ' << e.value << ' ' << e.sigma << ' ' << e.t1 << ' ' << e.t2 << "\n";
    ++lines;
  }
  par << "      1\nall_site " << lines << "\n" << body.str();
  for (int s = 0; s < nsites; ++s) {
    const std::string code = klib::format("(A1,I3.3)", {"S", s % 1000});
    const std::string name = code + "_GPS";
    sites << name << "\n";
    net << klib::format("(1X,A8,1X,A4,7X,A)", {name, code,
                                             "N40  0  0.000000 E250  0  0.000000    100.00000  0.0000  0.0000  0.0000 "
                                             "2010.0000 1900.0000 2500.0000"})
        << "\n";
    lst << "data/" << code << ".ts\n";
    std::ofstream ts(dir / "data" / (code + ".ts"));
    for (int j = 0; j < kEpochs; ++j) {
      const double t = epoch(j);
      ts << klib::format("(F10.4,3F10.5,3F9.5,3F8.4)",
                         {t, signal(j, 0, t) / 1000, signal(j, 1, t) / 1000, signal(j, 2, t) / 1000, 0.0015, 0.0016,
                          0.005, 0.0, 0.0, 0.0})
         << "\n";
    }
  }
}

void BM_PendraRun(benchmark::State& state) {
  const char* env = std::getenv("PENDRA_BENCH_SITES");
  const int nsites = env ? std::max(1, std::atoi(env)) : 20;
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("pendra_bench." + std::to_string(::getpid()));
  write_set(dir, nsites);
  fs::current_path(dir);
  std::ostringstream sink;
  for (auto _ : state) {
    std::streambuf* keep = std::cout.rdbuf(sink.rdbuf());
    std::vector<std::string> args{"pendra", "bench.drv"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    tseries::run_pendra(argv);
    std::cout.rdbuf(keep);
    sink.str("");
  }
  // Solution blocks written.
  int solved = 0;
  std::ifstream out(dir / "bench.out");
  for (std::string l; std::getline(out, l);) solved += l.starts_with("* General statistics for site ") ? 1 : 0;
  fs::current_path(old);
  fs::remove_all(dir);
  state.counters["solved"] = solved;
  state.counters["sites"] = nsites;
  state.counters["s_per_site"] =
      benchmark::Counter(static_cast<double>(nsites) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PendraRun)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
