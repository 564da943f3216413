#pragma once
// A run for the tests of morvel's quasi-observation readers: the listed
// sites, reference epoch 2000, one group; files read from text.
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/qobs.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace testsupport {

// One call of morvel's reader on the run's tables: the file `name` read
// from `is` as `type`; index: its place in the qob list (0: none); ahead:
// covariance rows read ahead for the reader, or none.
inline morvel::QobRead read_qob(morvel::Run& run, std::istream& is, const std::string& name, int type, int pass,
                                double r_fac = 1.0, int index = 0, const klib::QobsRowsAhead* ahead = nullptr) {
  klib::QobsReader qr(is, name);
  qr.use_rows_ahead(ahead);
  morvel::ReaderTables t = morvel::reader_tables(run);
  morvel::QobCall call;
  call.pass = pass;
  call.r_fac = r_fac;
  call.index = index;
  morvel::QobRead out;
  morvel::rd_qobs(t, qr, type, call, out);
  return out;
}

struct QobReader {
  std::unique_ptr<morvel::Run> run = std::make_unique<morvel::Run>();
  explicit QobReader(const std::vector<std::string>& sites) {
    run->banks.sites = hand_sites(sites);
    run->glbp(morvel::gp::sites) = static_cast<int>(sites.size());
    run->scode(1) = 2000.0;
    run->optnbank(morvel::opt::group) = 1;
  }
  // index: the file's place in the qob list (0: none).
  morvel::QobRead read(int type, const std::string& text, int pass, double r_fac = 1.0, int index = 0) {
    std::istringstream is(text);
    return read_qob(*run, is, "test.qob", type, pass, r_fac, index);
  }
};

}  // namespace testsupport
