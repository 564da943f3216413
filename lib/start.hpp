// The start of a drive-file filter run, shared by kord and morvel.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace klib {

// Returns the first command-line argument (the drive file). Without one the
// usage is printed and the run stops as a failure; an argument starting with
// "-h", or "--help", prints the help and stops normally. Otherwise the
// banner is written: a rule, the version line under `label` (wrt_hd with
// `filler`), a rule.
std::string filter_start(std::span<char* const> argv, std::ostream& out, std::string_view label,
                         std::string_view version, int filler, const std::function<void()>& usage,
                         const std::function<void()>& help);

}  // namespace klib
