// Timing of the sub-file reader (QobsReader, the record layer's fixed-column
// reader underneath) against a same-work reference: a plain std::from_chars
// pass over the numbers of the same text.
//
// The text is a type-33 sub-file of 150 sites, 3 rows each, the lower
// triangle of the covariance in rows of five D23.16 fields: argument 0 as
// the filter benchmark's network holds them (bench/make_filter_network.py,
// mostly zeros), argument 1 with every element non-zero and sixteen
// significant digits. It is read from memory; each case reports its rate in
// bytes per second, and the closing lines print the median rates and their
// ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bench/median_reporter.hpp"
#include "bench/parse_reference.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"

namespace {

constexpr int kRepetitions = 7;
constexpr int kSites = 150;

// A sub-file of `sites` sites: coordinates near the Earth's surface, a
// covariance with a diagonal and the east-north terms of each site, or
// (full) every element set.
std::string make_subfile(int sites, bool full) {
  std::ostringstream os;
  klib::write_qobs_epoch(os, 2004.123);
  klib::write_qobs_count_line(os, sites, 0);
  for (int i = 0; i < sites; ++i) os << " S" << 100 + i << "_GPS\n";
  klib::write_qobs_type_line(os, 33, sites, 0);
  for (int i = 0; i < sites; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%d_GPS", 100 + i);
    klib::write_rec(os, "(2x,3(f17.4,1x),1x,a)",
                    {4027893.6019 + 11.7 * i, 307045.8362 - 3.1 * i, 4919475.1503 + 0.37 * i, name});
  }
  const klib::Layout row_layout("(I4,'. ',1200(5(1X,D23.16),:,/,6X))");
  std::vector<klib::Item> items;
  for (int r = 1; r <= 3 * sites; ++r) {
    items.clear();
    items.emplace_back(r);
    for (int c = 1; c <= r; ++c) {
      double v = 0.0;
      if (c == r) v = 2.5e-5 + 1e-9 * r;
      else if (c == r - 1 && (r - 1) % 3 != 0) v = -5.123456789e-6;
      else if (full) v = 1e-7 * std::sin(0.37 * r + 1.3 * c) / (1.0 + std::abs(r - c));
      items.emplace_back(v);
    }
    klib::write_rec(os, row_layout, items);
  }
  return os.str();
}

const std::string& subfile(bool full) {
  static const std::string sparse_text = make_subfile(kSites, false), full_text = make_subfile(kSites, true);
  return full ? full_text : sparse_text;
}

void BM_qobs_read_block(benchmark::State& st) {
  const std::string& text = subfile(st.range(0) != 0);
  double sum = 0.0;
  for (auto _ : st) {
    st.PauseTiming();
    std::istringstream in(text);
    st.ResumeTiming();
    klib::QobsReader qr(in, "sub-file");
    qr.read_epoch();
    qr.read_site_block();
    const klib::QobsTypeLine head = qr.read_type_line();
    const klib::QobsBlock b = qr.read_block(head);
    sum += b.cov.back();
  }
  benchmark::DoNotOptimize(sum);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_from_chars_pass(benchmark::State& st) {
  const std::string& text = subfile(st.range(0) != 0);
  double sum = 0.0;
  for (auto _ : st) sum += kbench::parse_numbers(text);
  benchmark::DoNotOptimize(sum);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_qobs_read_block)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);
BENCHMARK(BM_from_chars_pass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kbench::MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nmedian processor-time rates (MB/s) of the reader and of the from_chars pass over the same text\n");
  for (const int full : {0, 1}) {
    const double bytes = static_cast<double>(subfile(full != 0).size());
    const double ours = kbench::MedianReporter::median(rep.cpu, full ? "BM_qobs_read_block/1" : "BM_qobs_read_block/0");
    const double ref = kbench::MedianReporter::median(rep.cpu, full ? "BM_from_chars_pass/1" : "BM_from_chars_pass/0");
    if (ours <= 0.0 || ref <= 0.0) continue;
    // Times are in milliseconds (the cases' unit).
    std::printf("%-28s %.2f MB: reader %4.0f, from_chars pass %4.0f; reader / reference time %.2f\n",
                full ? "every element set" : "as the filter's network", bytes * 1e-6, bytes * 1e-3 / ours,
                bytes * 1e-3 / ref, ours / ref);
  }
  benchmark::Shutdown();
  return 0;
}
