// Times kord's forward filter on a network made by make_filter_network.py:
// the whole run (start-up, pre-scan, apriori section, filter) and the
// processor time of the filter's steps (the propagation with its noise,
// including bringing current the covariance the filters hold back per site,
// the moves of the touched block, the measurement updates). With --morvel it
// times morvel's job instead (start-up, pre-cleaning, initial state, forward
// filter) with the same steps. Per sub-file it prints the work outside the
// updates in read-modify-write passes over the packed state, and the peak
// memory of the run. A run the program stops ends the bench with the
// program's message and exit status. It then prints a limit model measured
// in the same run on the same machine:
//   - the updates' floating-point work (per sub-file with nobs rows and
//     npar touched parameters: nobs npar^2 for P - W W' on the upper
//     triangle, 2 nobs^2 npar for the two triangular products) at the rate
//     of a single-thread DGEMM of the same shape;
//   - one read-modify-write pass over the packed state per sub-file;
//   - the sub-files' bytes at the rate of a plain std::from_chars pass over
//     their numbers;
// and the whole run's time over the model.
//
//   filter_bench <directory holding kord.drv> [--threads=N]
//   filter_bench <directory holding morvel.drv> --morvel [--threads=N]
//
// --threads=N: the run's kernels on N threads (0: all cores); the model
// stays single-threaded.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/parse_reference.hpp"
#include "kord/driver.hpp"
#include "kord/filter/apriori.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/updt_sln.hpp"
#include "kord/input/getsit.hpp"
#include "kord/input/prescan.hpp"
#include "kord/input/readrv.hpp"
#include "lib/blas.hpp"
#include "lib/cpu_time.hpp"
#include "lib/datum.hpp"
#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "morvel/filter/forward.hpp"
#include "morvel/filter/initial.hpp"
#include "morvel/input/apriori.hpp"
#include "morvel/input/banks.hpp"
#include "morvel/input/params.hpp"
#include "morvel/input/pre_cln.hpp"
#include "morvel/input/qoblist.hpp"
#include "morvel/input/rd_driv.hpp"
#include "morvel/input/sidelists.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double cpu_now() { return klib::processor_seconds(); }

struct Subfile {
  std::string text;
  std::vector<std::string> sites;
  int rows = 0;
};

// The sub-files of the input list, with their sites and observation rows.
std::vector<Subfile> read_subfiles(const std::string& list) {
  std::ifstream in(list);
  std::vector<Subfile> out;
  int nsite = 0, nsub = 0;
  std::string line;
  in >> nsite;
  std::getline(in, line);
  for (int k = 0; k < nsite; ++k) std::getline(in, line);
  in >> nsub;
  std::getline(in, line);
  for (int k = 0; k < nsub && std::getline(in, line); ++k) {
    std::istringstream ls(line);
    std::string name;
    ls >> name;
    std::ifstream f(name, std::ios::binary);
    Subfile s;
    s.text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::istringstream ts(s.text);
    std::string l;
    std::getline(ts, l);  // epoch
    int m = 0;
    std::getline(ts, l);
    std::sscanf(l.c_str(), "%d", &m);
    for (int i = 0; i < m && std::getline(ts, l); ++i) {
      std::istringstream ns(l);
      std::string site;
      ns >> site;
      s.sites.push_back(site);
    }
    s.rows = 3 * m;
    out.push_back(std::move(s));
  }
  return out;
}

// The sub-files read by the library's reader (the filter's path), from
// memory; returns the sum of the covariance diagonals.
double read_with_library(const std::vector<Subfile>& subs) {
  double sum = 0.0;
  for (const auto& s : subs) {
    std::istringstream in(s.text);
    klib::QobsReader qr(in, "sub-file");
    qr.read_epoch();
    qr.read_site_block();
    const klib::QobsTypeLine head = qr.read_type_line();
    const klib::QobsBlock b = qr.read_block(head);
    if (!b.cov.empty()) sum += b.cov.back();
  }
  return sum;
}

// Single-thread DGEMM rate (flop/s) on a product of the updates' shape.
double dgemm_rate(int n, int k) {
  std::vector<double> a(static_cast<size_t>(n) * k, 0.5), c(static_cast<size_t>(n) * n, 0.0);
  const double one = 1.0, minus = -1.0;
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    const double t0 = cpu_now();
    dgemm_("N", "T", &n, &n, &k, &minus, a.data(), &n, a.data(), &n, &one, c.data(), &n, 1, 1);
    best = std::min(best, cpu_now() - t0);
  }
  return 2.0 * n * n * static_cast<double>(k) / best;
}

// Time of one read-modify-write pass over a packed state of order n.
double stream_pass(int n) {
  std::vector<double> p(static_cast<size_t>(n) * (n + 1) / 2, 1.0);
  double best = 1e300;
  for (int rep = 0; rep < 7; ++rep) {
    const double t0 = cpu_now();
    double* d = p.data();
    const size_t len = p.size();
    for (size_t e = 0; e < len; ++e) d[e] = 0.5 * d[e] + 1e-3;
    best = std::min(best, cpu_now() - t0);
  }
  if (p[0] == 42.0) std::printf(" ");
  return best;
}

// What one timed run of a filter found.
struct FilterRun {
  double total = 0.0, cpu_total = 0.0;  // seconds, wall (steady) and processor
  double inside = 0.0;                  // seconds in the measured steps
  double propagation = 0.0, moves = 0.0, update = 0.0;  // processor seconds of the filter's steps
  double gather = 0.0;                  // of the updates' seconds, the gather of G
  int nlive = 0;                        // parameters of the state
  double peak_mb = 0.0;                 // the process's peak resident memory after the run
};

// The last line of a text that is not blank.
std::string last_line(const std::string& text) {
  std::size_t end = text.find_last_not_of(" \n");
  if (end == std::string::npos) return {};
  const std::size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// Runs body (one filter's run, filling the parameter count and the time
// inside) with the run's progress lines sunk, and times it.
template <class Body>
FilterRun timed_run(int threads, Body body) {
  FilterRun fr;
  const int status = klib::run_main([&] {
    if (threads >= 0) klib::blas_threads(threads);
    const auto t0 = Clock::now();
    const double c0 = cpu_now();
    std::ostringstream sink;
    auto* old = std::cout.rdbuf(sink.rdbuf());
    try {
      body(fr);
    } catch (...) {
      // The run stopped: standard output back before the sink goes, then the
      // program's own stop. Where the stop carries no text, its message is
      // the last line the run wrote.
      std::cout.rdbuf(old);
      try {
        throw;
      } catch (const klib::Stop& s) {
        if (s.message.empty()) std::cout << last_line(sink.str()) << '\n';
      } catch (...) {
      }
      throw;
    }
    std::cout.rdbuf(old);
    fr.total = seconds_since(t0);
    fr.cpu_total = cpu_now() - c0;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    fr.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    return 0;
  });
  if (status != 0) std::exit(status);
  return fr;
}

// morvel's jobs on morvel.drv in the working directory: start-up as the
// program's, then per job the pre-cleaning pass, the initial state, the
// apriori update and the forward filter.
void run_morvel_jobs(FilterRun& fr) {
  auto run = std::make_unique<morvel::Run>();
  morvel::Run& r = *run;
  morvel::set_constant(r.clibrary, r.glbp, r.categ);
  r.files.drive = klib::DriveFile::open("morvel.drv");
  if (!r.files.drive) klib::stop("cannot open morvel.drv");
  morvel::rd_driv(r);
  morvel::get_qobfil_list(r.files.qob_list, r.names.qob_list, r.glbp, r.categ, r.banks.qob);
  const morvel::ParamContext ctx{r.banks.sites, r.glbp(morvel::gp::sites), r.banks.satellites,
                                 r.glbp(morvel::gp::sats)};
  morvel::get_param_list(r.files.param_list, r.names.param_list, ctx, r.glbp, r.categ, r.categ_s, r.erp, r.banks);
  morvel::ini_par_pert(r.categ, r.banks.params);
  if (r.iomod(morvel::io::pert) > 0)
    morvel::get_par_pert(r.files.pert, r.names.pert_list, r.banks.params, r.glbp(morvel::gp::params), r.categ);
  for (int w : {morvel::gp::infl1, morvel::gp::infl_table, morvel::gp::infl_names, morvel::gp::ic_terms,
                morvel::gp::ic_sites, morvel::gp::constraints, morvel::gp::constr_ints, morvel::gp::offsets})
    r.glbp(w) = 0;
  morvel::asn_par_index(3, r.glbp, r.categ, r.banks);
  morvel::asn_par_index(4, r.glbp, r.categ, r.banks);
  morvel::ForwardTimes times;
  morvel::ForwardOptions opt;
  opt.times = &times;
  double chi = 0.0;
  int neff = 0;
  for (int i = 1, n = 0; i <= r.glbp(morvel::gp::files); i += n) {
    n = morvel::pre_cln(r, i, std::cout);
    const morvel::InitialTables it = morvel::initial_tables(r);
    morvel::initn(it, chi);
    morvel::update_coor_apr(morvel::apriori_tables(r), nullptr, {}, r.scode(4), 1);
    morvel::load_ini_st(it, r.scode(4));
    morvel::forward_filt(r, i, n, std::cout, {}, opt);
    fr.inside += times.propagation + times.moves + times.update;
    fr.propagation += times.propagation;
    fr.moves += times.moves;
    fr.update += times.update;
    fr.gather += times.gather;
    std::printf("job from file %d, %d files: propagation %.2f s, moves %.2f s, updates %.2f s\n", i, n,
                times.propagation, times.moves, times.update);
    chi += r.srms.chi2;
    neff += r.categ(morvel::cat::effective);
    fr.nlive = std::max(fr.nlive, r.glbp(morvel::gp::active));
  }
  std::printf("sites %d, active parameters %d, effective observations %d, chi-square %.10g\n",
              r.glbp(morvel::gp::sites), fr.nlive, neff, chi);
  // The last job's state and covariance to the bit, to tell whether a
  // change kept the results.
  std::uint64_t h = 1469598103934665603ULL;
  for (const std::vector<double>* v : {&r.banks.active.x, &r.banks.active.cov})
    for (const double d : *v) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      h = (h ^ bits) * 1099511628211ULL;
    }
  std::printf("state and covariance digest %016llx\n", static_cast<unsigned long long>(h));
}

// kord's run on kord.drv in the working directory.
void run_kord(FilterRun& fr) {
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
  kord::StateTables st = kord::state_tables(r, std::cout);
  kord::initn(st);
  kord::AprTables apr = kord::apr_tables(r, st, r.aprmx, r.strad);
  kord::set_cstr(apr, 1);
  kord::asn_ini_st(st, 0.0);
  kord::FilterTimes times;
  kord::updt_sln(r, 1, std::cout, &times);
  fr.inside = times.update;
  fr.propagation = times.propagation;
  fr.moves = times.moves;
  fr.update = times.update;
  fr.gather = times.gather;
  fr.nlive = r.live.n_live;
  std::printf("sites %d, live parameters %d, effective observations %d, chi-square %.3f\n", r.live.n_eff,
              r.live.n_live, r.srms.nobs, r.sltn.chi2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: filter_bench <directory holding kord.drv or morvel.drv> [--morvel] [--threads=N]\n");
    return 2;
  }
  int threads = -1;
  bool morvel_mode = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) threads = std::atoi(argv[i] + 10);
    if (std::strcmp(argv[i], "--morvel") == 0) morvel_mode = true;
  }
  std::filesystem::current_path(argv[1]);
  const FilterRun fr = morvel_mode ? timed_run(threads, run_morvel_jobs) : timed_run(threads, run_kord);
  const double total = fr.total, cpu_total = fr.cpu_total;
  const int nlive = fr.nlive;
  // The steps are timed by the processor clock of every thread: their share
  // is of the processor time, which on several threads exceeds the wall time.
  std::printf("threads %d; total %.2f s (processor %.2f s), processor time inside the %s %.2f s, "
              "outside %.2f s (%.1f %%)\n",
              klib::blas::threads(), total, cpu_total, morvel_mode ? "propagation and the updates" : "updates",
              fr.inside, cpu_total - fr.inside, 100.0 * (cpu_total - fr.inside) / cpu_total);

  // The limit model, on one thread, timed by the processor clock.
  klib::blas_threads(1);
  const std::vector<Subfile> subs = read_subfiles("sites.lst");
  double flops = 0.0, bytes = 0.0;
  int maxrows = 1;
  std::set<std::string> touched;
  for (const auto& s : subs) {
    touched.insert(s.sites.begin(), s.sites.end());
    const double npar = std::min<double>(6.0 * static_cast<double>(touched.size()), nlive);
    const double nobs = s.rows;
    flops += nobs * npar * npar + 2.0 * nobs * nobs * npar;
    bytes += static_cast<double>(s.text.size());
    maxrows = std::max(maxrows, s.rows);
  }
  const double rate = dgemm_rate(std::max(nlive, 64), std::max(maxrows / 2, 16));
  const double pass = stream_pass(nlive);
  double c0 = cpu_now();
  double sum = 0.0;
  for (const auto& s : subs) sum += kbench::parse_numbers(s.text);
  const double parse = cpu_now() - c0;
  c0 = cpu_now();
  sum += read_with_library(subs);
  const double ours = cpu_now() - c0;
  const double t_flops = flops / rate, t_pass = pass * static_cast<double>(subs.size());
  // The work outside the measurement updates (the propagation with its
  // noise and the moves of the touched block) per sub-file, in passes over P;
  // then with the updates' gather of G (on several threads the gather's
  // time holds S and the inverse factor, which run beside it).
  const double nsub = static_cast<double>(std::max<std::size_t>(subs.size(), 1));
  const double outside = (fr.propagation + fr.moves) / nsub, gather = fr.gather / nsub;
  std::printf("per sub-file (processor time): propagation %.2f ms, moves %.2f ms, updates %.2f ms; "
              "outside the updates %.2f ms = %.2f passes over P\n",
              1e3 * fr.propagation / nsub, 1e3 * fr.moves / nsub, 1e3 * fr.update / nsub, 1e3 * outside,
              outside / pass);
  std::printf("with the gather of G (%.2f ms, inside the updates): %.2f ms = %.2f passes over P\n", 1e3 * gather,
              1e3 * (outside + gather), (outside + gather) / pass);
  std::printf("peak memory %.0f MB; the packed state %.0f MB\n", fr.peak_mb,
              8.0 * static_cast<double>(nlive) * (nlive + 1) / 2 * 1e-6);
  const double model = t_flops + t_pass + parse;
  std::printf("limit model: updates %.1f Gflop at %.1f Gflop/s (single-thread DGEMM) = %.2f s; "
              "%zu passes over P at %.2f ms = %.2f s; %.0f MB of sub-files at %.0f MB/s (from_chars) = %.2f s%s\n",
              flops * 1e-9, rate * 1e-9, t_flops, subs.size(), pass * 1e3, t_pass, bytes * 1e-6,
              bytes * 1e-6 / parse, parse, sum == 42.0 ? " " : "");
  std::printf("the library's sub-file reader: %.0f MB/s (%.2f s)\n", bytes * 1e-6 / ours, ours);
  std::printf("model %.2f s; whole run / model %.2f (processor time %.2f)\n", model, total / model,
              cpu_total / model);
  return 0;
}
