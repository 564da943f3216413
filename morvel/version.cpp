/*
 * Gives morvel's version text as one fixed string.
 */
#include "morvel/version.hpp"

namespace morvel {

std::string history() { return "v2.10 06/18/2009"; }

}  // namespace morvel
