#pragma once
// The version of morvel: in its header lines and in its SINEX files.
#include <string>

namespace morvel {

// Version text (16 characters).
std::string history();

}  // namespace morvel
