#pragma once
// Runs a built program of the suite in a fresh scratch directory on fixture
// files and compares what it prints and writes with expected files.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Directory of the built programs (build/bin) and of the test sources (tests/).
std::filesystem::path bin_dir();
std::filesystem::path test_dir();

struct RunResult {
  int status = -1;       // exit status
  std::string out;       // standard output
  std::string err;       // standard error
};

class ProgramRun {
 public:
  // A fresh, empty scratch directory; removed when the object goes away.
  ProgramRun();
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Copies a fixture (path relative to tests/, or absolute) into the scratch
  // directory, under its own name or `as`.
  void copy_in(const std::filesystem::path& fixture, const std::string& as = {});
  // Writes a file of the given text into the scratch directory.
  void write_file(const std::string& name, const std::string& text);
  std::string read_file(const std::string& name) const;

  // Runs a program of build/bin in the scratch directory with the arguments;
  // `input` goes to its standard input.
  RunResult run(const std::string& program, const std::vector<std::string>& args = {},
                const std::string& input = {});
  // As run, but standard output is a pipe that the test reads to its end (an
  // output the program is given as /dev/stdout is then that pipe), and the
  // program reads no standard input.
  RunResult run_on_pipe(const std::string& program, const std::vector<std::string>& args = {});

 private:
  std::filesystem::path dir_;
};

// Starts a program of build/bin on one argument in `dir`, in a process group
// of its own, with the environment changed by `env` ("NAME=value" each, the
// rest inherited); its standard output and error go to dir/<program>.log.
// With `as_user` >= 0 it runs as that user and group (a test run as root
// that needs file permissions to hold). Returns its process id (-1: not
// started); the caller waits for it (wait_within).
pid_t start_program(const std::filesystem::path& dir, const std::string& program, const std::string& arg,
                    const std::vector<std::string>& env = {}, int as_user = -1);

// Waits at most `limit` for the started process `pid` to end and returns its
// wait status; nullopt when it has not ended by then, in which case its
// process group is killed (SIGKILL) and reaped, so that a test never hangs.
std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds limit);

// Compares two texts line by line. Empty string when they agree, otherwise a
// description of the first differing line (its number, expected and actual).
std::string first_difference(const std::string& expected, const std::string& actual);

// How far a number of a text may stray from the expected one:
// |actual - expected| <= rel * max(|actual|, |expected|) + abs.
struct NumberTolerance {
  double rel = 1e-9;
  double abs = 0.0;
};

// As first_difference, but the numbers of a line (with e, E, d or D
// exponents; not the digits of a word like R001_GPS) need only agree within
// `tol`; the text around them, spacing included, must be the same. For
// computed values, whose last digits depend on the order of the sums (the
// BLAS kernel, the optimiser).
std::string first_difference(const std::string& expected, const std::string& actual,
                             const NumberTolerance& tol);

// Text of a file (throws std::runtime_error when it cannot be read).
std::string slurp(const std::filesystem::path& file);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace testsupport

// EXPECT that `actual` equals the expected text, showing the first difference.
#define EXPECT_SAME_TEXT(expected, actual)                                     \
  do {                                                                         \
    std::string kord_diff_ = ::testsupport::first_difference((expected), (actual)); \
    EXPECT_TRUE(kord_diff_.empty()) << kord_diff_;                             \
  } while (0)

// EXPECT that `actual` equals the expected text, its numbers within `tol`
// (a testsupport::NumberTolerance), showing the first difference.
#define EXPECT_SAME_TEXT_WITHIN(expected, actual, tol)                          \
  do {                                                                         \
    std::string kord_diff_ = ::testsupport::first_difference((expected), (actual), (tol)); \
    EXPECT_TRUE(kord_diff_.empty()) << kord_diff_;                             \
  } while (0)
