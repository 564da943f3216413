/*
 * Settles the first argument before a filter run starts: the usage and help branches leave by
 * throwing Stop, so only a run with a drive file reaches the banner.
 */
#include "lib/start.hpp"

#include "lib/header.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

std::string filter_start(std::span<char* const> argv, std::ostream& out, std::string_view label,
                         std::string_view version, int filler, const std::function<void()>& usage,
                         const std::function<void()>& help) {
  std::string arg;
  if (iclarg(argv, 1, arg) == 0) {
    usage();
    usage_stop();
  }
  // The prefix test also accepts forms such as "-hx".
  if (arg.starts_with("-h") || help_asked(argv)) {
    help();
    normal_stop();
  }
  pline(out, 80, '-', 2);
  wrt_hd(out, 16, label, 6, 1, version, 0, 0.0, filler);
  pline(out, 80, '-', 3);
  return arg;
}

}  // namespace klib
