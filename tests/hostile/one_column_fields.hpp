#pragma once
// Rows of the one-column table (one_column_test.cpp): Fields that hold two numbers, or end in a bare sign or exponent letter.
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

inline std::vector<EditCase> field_rows() {
  return {};
}

}  // namespace hostile
