// Standard output carrying a run's results: a write that fails there stops the
// run with the system's reason, a write that goes through does not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "lib/stop.hpp"
#include "lib/write_watch.hpp"

namespace {

// Writes `lines` lines of results on standard output sent to `device`, then
// ends the output: the message of the stop, or nothing when it went through.
std::optional<std::string> write_results_to(const char* device, int lines) {
  std::cout.flush();
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(device, O_WRONLY);
  if (saved < 0 || fd < 0) return "cannot redirect standard output to " + std::string(device);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  std::optional<std::string> message;
  {
    klib::StandardOutput results;
    for (int i = 0; i < lines; ++i) std::cout << " a line of results " << i << '\n';
    try {
      results.close();
    } catch (const klib::Stop& s) {
      message = s.message;
    }
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::clearerr(stdout);
  std::cout.clear();
  return message;
}

TEST(StandardOutput, AFailedWriteStopsWithTheReason) {
  // A few lines (held in a buffer until the end) and many (written on the way).
  for (const int lines : {2, 5000}) {
    EXPECT_EQ(write_results_to("/dev/full", lines), " error writing standard output: No space left on device")
        << lines;
    EXPECT_EQ(write_results_to("/dev/null", lines), std::nullopt) << lines;
  }
}

}  // namespace
