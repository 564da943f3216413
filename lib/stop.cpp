#include "lib/stop.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "lib/interrupt.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"
#include "lib/write_watch.hpp"

namespace klib {

void stop(std::string_view message, int status) {
  if (status == 0) status = 1;  // an error stop never reports success
  throw Stop{std::string(message), status};
}

void stop_said(std::string_view message) {
  std::cout << message << '\n';
  std::cout.flush();
  throw Stop{std::string(message), 1, true};
}

void normal_stop(std::string_view message) { throw Stop{std::string(message), 0}; }

void usage_stop(std::string_view message) { throw Stop{std::string(message), 1}; }

bool help_asked(std::span<char* const> argv) {
  if (argv.size() < 2 || argv[1] == nullptr) return false;
  const std::string_view a = argv[1];
  return a == "-h" || a == "--help";
}

void usage_stop(std::span<char* const> argv, std::string_view message) {
  throw Stop{std::string(message), help_asked(argv) ? 0 : 1};
}

namespace {

// Standard output watched for the whole run: the progress log of every
// program, and the results of the tools that write them there. The reason
// of the first write that failed is kept (lib/write_watch.hpp).
class WatchedStandardOutput {
 public:
  // A state left bad before the run is no write of the run (rdbuf clears it).
  WatchedStandardOutput() : own_(std::cout.rdbuf()), watch_(own_) { std::cout.rdbuf(&watch_); }
  ~WatchedStandardOutput() {
    // Put back unless the run has put a buffer of its own there.
    if (std::cout.rdbuf() != &watch_) return;
    const std::ios::iostate state = std::cout.rdstate();
    std::cout.rdbuf(own_);
    std::cout.clear(state);
  }
  WatchedStandardOutput(const WatchedStandardOutput&) = delete;
  WatchedStandardOutput& operator=(const WatchedStandardOutput&) = delete;

  // Flushes; why a write failed, or an empty text.
  std::string fault() {
    std::cout.flush();
    if (watch_.error() != 0) return std::strerror(watch_.error());
    if (std::cout.rdbuf() == &watch_ && !std::cout.good()) return "the stream refused a write";
    return {};
  }

 private:
  std::streambuf* own_;
  WriteWatch watch_;
};

}  // namespace

int run_main(const std::function<int()>& body) {
  // A full buffer (standard output redirected to a file or a pipe) would
  // hold the progress lines of a run until it ends.
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  WatchedStandardOutput log;
  int status = 0;
  std::string message;
  bool written = false;
  try {
    status = body();
  } catch (const Stop& s) {
    message = s.message;
    status = s.status;
    written = s.written;
  } catch (const std::exception& e) {
    // A broken internal guard (a programming error, not bad input) still ends
    // the run with a message and a failure status rather than an abort.
    message = std::string(" internal error: ") + e.what();
    status = 2;
  }
  // A write that failed because the run was interrupted (EPIPE with
  // SIGPIPE) ends by the signal, not with the stop it caused.
  end_if_interrupted();
  if (!message.empty() && !written) std::cout << message << '\n';
  // Standard output that refused a write: the run does not end as if it had
  // gone through. Its last lines go to standard error instead.
  if (const std::string why = log.fault(); !why.empty()) {
    if (!message.empty()) std::cerr << message << '\n';
    std::cerr << " error writing standard output: " << why << '\n';
    if (status == 0) status = 1;
  }
  return status;
}

std::string input_error_text(std::string_view file, long line, std::string_view field,
                             std::string_view reason) {
  std::string text =
      " error reading " + std::string(file) + " at line " + std::to_string(line) + ": " + std::string(reason);
  if (!field.empty()) text += ": '" + std::string(field) + "'";
  return text;
}

void input_error(std::string_view file, long line, std::string_view field, std::string_view reason) {
  stop(input_error_text(file, line, field, reason));
}

std::string input_warning_text(std::string_view file, long line, std::string_view field,
                               std::string_view reason) {
  std::string text = input_error_text(file, line, field, reason);
  text.replace(1, 5, "warning");  // " error reading ..." becomes " warning reading ..."
  return text;
}

void table_full(std::string_view table, long long capacity, std::string_view what) {
  stop(" table " + std::string(table) + " is full: it holds at most " + std::to_string(capacity) +
       " " + std::string(what));
}

std::string suicide_text(std::string_view value, std::size_t width) {
  return format_free({"suicide due to .. ", width > 0 ? pad(value, width) : std::string(value)});
}

void suicide(std::string_view value, std::size_t width) { stop(suicide_text(value, width)); }

void suicide(std::string_view value, std::string_view why, std::size_t width) {
  std::string text = suicide_text(value, width);
  if (!why.empty()) text.append("\n ").append(why);
  stop(text);
}

void suicide(std::ostream& out, std::string_view value, std::string_view why, std::string_view closing,
             std::size_t width) {
  out << suicide_text(value, width) << '\n';
  if (!why.empty()) out << ' ' << why << '\n';
  stop(closing);
}

}  // namespace klib
