// A number one column off its field, in every reader of a file a user
// brings: read by its columns it would lose a sign or a digit, or be glued
// onto the number of the field it slipped into, and the run would go on with
// a wrong value. Each row is a program's example with one line moved by a
// column (the line as written, the line one column off); the run stops,
// naming the file, the line and the columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/hostile/one_column_converters.hpp"
#include "tests/hostile/one_column_fields.hpp"
#include "tests/hostile/one_column_nettools.hpp"
#include "tests/hostile/one_column_series.hpp"
#include "tests/support/program_run.hpp"

namespace {

class OneColumnOff : public ::testing::TestWithParam<hostile::EditCase> {};

TEST_P(OneColumnOff, StopsNamingFileLineAndColumns) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

std::vector<hostile::EditCase> every_row() {
  std::vector<hostile::EditCase> rows;
  for (auto part : {hostile::field_rows(), hostile::nettools_rows(), hostile::series_rows(),
                    hostile::converter_rows()})
    rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Readers, OneColumnOff, ::testing::ValuesIn(every_row()), hostile::case_name);

// What cannot belong to a number (punctuation, a tab) in a column a layout
// keeps blank passes, as the layout passes the column over: the file reads
// as it does without it, the same outputs (but for the character itself
// where an output copies the line's text) and the same standard output
// (which holds the row's parts).
class PunctuationInBlankColumn : public ::testing::TestWithParam<hostile::EditCase> {};

TEST_P(PunctuationInBlankColumn, ReadsAsWithoutIt) {
  const hostile::EditCase& c = GetParam();
  testsupport::ProgramRun plain, edited;
  hostile::prepare(plain, c.example, c.written, {});
  hostile::prepare(edited, c.example, c.written, c.edit);
  const testsupport::RunResult a = plain.run(c.program, c.args);
  const testsupport::RunResult b = edited.run(c.program, c.args);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_EQ(hostile::without_run_time(b.out), hostile::without_run_time(a.out));
  for (const std::string& part : c.expect) EXPECT_NE(b.out.find(part), std::string::npos) << part << "\n" << b.out;
  auto before = hostile::files_below(plain.dir()), after = hostile::files_below(edited.dir());
  before.erase(c.edit.file);
  after.erase(c.edit.file);
  if (!c.echoed.file.empty()) {
    std::string& text = before.at(c.echoed.file);
    const std::size_t at = text.find(c.echoed.from);
    ASSERT_NE(at, std::string::npos) << c.echoed.file << " holds no '" << c.echoed.from << "'";
    text.replace(at, c.echoed.from.size(), c.echoed.to);
  }
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, text] : before) {
    ASSERT_TRUE(after.contains(name)) << name;
    EXPECT_EQ(hostile::without_run_time(after.at(name)), hostile::without_run_time(text)) << name;
  }
}

std::vector<hostile::EditCase> punctuation_rows() {
  std::vector<hostile::EditCase> rows = hostile::series_punctuation_rows();
  for (const auto& r : hostile::nettools_punctuation_rows()) rows.push_back(r);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Readers, PunctuationInBlankColumn, ::testing::ValuesIn(punctuation_rows()),
                         hostile::case_name);

}  // namespace
