#include "lib/unmatched.hpp"

#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

std::string unmatched_site_text(std::string_view file, long line, std::string_view name, std::string_view where,
                                std::string_view what) {
  return input_warning_text(file, line, trim_right(name), "the site matches no site of " + std::string(where)) +
         "; the " + std::string(what) + " is passed over";
}

}  // namespace klib
