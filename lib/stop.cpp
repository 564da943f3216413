#include "lib/stop.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "lib/interrupt.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace klib {

void stop(std::string_view message, int status) {
  if (status == 0) status = 1;  // an error stop never reports success
  throw Stop{std::string(message), status};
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

int run_main(const std::function<int()>& body) {
  // A full buffer (standard output redirected to a file or a pipe) would
  // hold the progress lines of a run until it ends.
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  try {
    int rc = body();
    std::cout.flush();
    end_if_interrupted();
    return rc;
  } catch (const Stop& s) {
    // A write that failed because the run was interrupted (EPIPE with
    // SIGPIPE) ends by the signal, not with the stop it caused.
    end_if_interrupted();
    if (!s.message.empty()) std::cout << s.message << '\n';
    std::cout.flush();
    return s.status;
  } catch (const std::exception& e) {
    end_if_interrupted();
    // A broken internal guard (a programming error, not bad input) still ends
    // the run with a message and a failure status rather than an abort.
    std::cout << " internal error: " << e.what() << '\n';
    std::cout.flush();
    return 2;
  }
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
