#include "tests/support/program_run.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "lib/exec.hpp"

namespace fs = std::filesystem;

namespace testsupport {

fs::path bin_dir() { return fs::path(KORD_BIN_DIR); }
fs::path test_dir() { return fs::path(KORD_TEST_DIR); }

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
std::atomic<int> counter{0};
}

ProgramRun::ProgramRun() {
  fs::path base = fs::temp_directory_path() /
                  ("kord-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(base);
  fs::create_directories(base / "work");
  dir_ = base / "work";
}

ProgramRun::~ProgramRun() {
  std::error_code ec;
  fs::remove_all(dir_.parent_path(), ec);
}

void ProgramRun::copy_in(const fs::path& fixture, const std::string& as) {
  fs::path src = fixture.is_absolute() ? fixture : test_dir() / fixture;
  fs::path dst = dir_ / (as.empty() ? src.filename().string() : as);
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
}

void ProgramRun::write_file(const std::string& name, const std::string& text) {
  std::ofstream out(dir_ / name, std::ios::binary);
  out << text;
}

std::string ProgramRun::read_file(const std::string& name) const { return slurp(dir_ / name); }

RunResult ProgramRun::run(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input) {
  fs::path side = dir_.parent_path();
  {
    std::ofstream in(side / "stdin", std::ios::binary);
    in << input;
  }
  klib::Redirect r;
  r.kind = klib::Redirect::Kind::out;
  r.file = (side / "stdout").string();
  r.err_file = (side / "stderr").string();
  r.in_file = (side / "stdin").string();
  std::vector<std::string> argv{(bin_dir() / program).string()};
  argv.insert(argv.end(), args.begin(), args.end());

  fs::path old = fs::current_path();
  fs::current_path(dir_);
  RunResult res;
  res.status = klib::run_command(argv, r);
  fs::current_path(old);
  res.out = slurp(side / "stdout");
  res.err = slurp(side / "stderr");
  return res;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (long n = 1;; ++n) {
    bool he = static_cast<bool>(std::getline(e, le));
    bool ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) return {};
    if (he != ha || le != la) {
      std::ostringstream msg;
      msg << "first difference at line " << n << "\n  expected: "
          << (he ? "\"" + le + "\"" : "<end of text>") << "\n  actual:   "
          << (ha ? "\"" + la + "\"" : "<end of text>");
      return msg.str();
    }
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) out.push_back(l);
  return out;
}

}  // namespace testsupport
