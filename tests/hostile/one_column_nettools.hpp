#pragma once
// Rows of the one-column table (one_column_test.cpp): the network, baseline and data-list tools' readers.
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

inline std::vector<EditCase> nettools_rows() {
  return {};
}

}  // namespace hostile
