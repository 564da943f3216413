// An output on a pipe (the output file /dev/stdout, standard output piped to
// another program) holds what a file would: every record, an exit status of
// 0 and no word of an empty output. The stream position on a pipe is -1, so
// a run that judged "nothing written" from it took every such run for empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

struct Case {
  std::string program;
  std::vector<std::pair<std::string, std::string>> files;  // written after the example's files
  std::vector<std::string> file_args;                      // the run on a file
  std::string file;                                        // the file it writes
  std::vector<std::string> pipe_args;                      // the run on /dev/stdout
  std::string empty_word;                                  // what a run that wrote nothing says
};

// The example's own files, not the outputs that runs of the example left
// beside them: the file a run writes is there only when the run wrote it.
void copy_example(ProgramRun& run, const std::string& folder) { testsupport::copy_example(folder, run.dir()); }

const std::string galdrin_drive =
    " infile: galdrin.lst\n in_style: 1\n out_file: OUT\n start: 2003 1 1 0 0\n final: 2003 12 31 18 0\n"
    " out_type: geocenter\nend\n";

std::string galdrin_to(const std::string& out) {
  std::string d = galdrin_drive;
  d.replace(d.find("OUT"), 3, out);
  return d;
}

const std::string talvex_drive = " in_list: LIST\n in_style: kord\n in_opt: xyzuvw\n rename: rename_kord.lst\n"
                                 " decons: decon_kord.lst\nend\n";

std::string talvex_on(const std::string& list) {
  std::string d = talvex_drive;
  d.replace(d.find("LIST"), 4, list);
  return d;
}

// Whether the lines of `expected` (the clock line of a header aside) come in
// `actual` in their order, other lines (the run's progress) between them.
std::string missing_line(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> got = testsupport::lines_of(actual);
  std::size_t at = 0;
  for (const std::string& line : testsupport::lines_of(expected)) {
    if (line.find("running time:") != std::string::npos) continue;
    while (at < got.size() && got[at] != line) ++at;
    if (at == got.size()) return line;
    ++at;
  }
  return {};
}

TEST(PipeOutput, EveryRecordReachesThePipeAndTheRunEndsWell) {
  const std::vector<Case> cases = {
      {"galdrin", {{"f.drv", galdrin_to("f.coe")}, {"p.drv", galdrin_to("/dev/stdout")}}, {"f.drv"}, "f.coe",
       {"p.drv"}, "no record written"},
      {"pellin", {}, {"net.apr", "pellin.lst", "f.map", "2", "1", "2005.0"}, "f.map",
       {"net.apr", "pellin.lst", "/dev/stdout", "2", "1", "2005.0"}, "no position"},
      {"talvex", {{"f.lst", "1\nsample35.qob f.qob\n"}, {"p.lst", "1\nsample35.qob /dev/stdout\n"},
                  {"f.drv", talvex_on("f.lst")}, {"p.drv", talvex_on("p.lst")}},
       {"f.drv"}, "f.qob", {"p.drv"}, "left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProgramRun run;
    copy_example(run, c.program);
    for (const auto& [name, text] : c.files) run.write_file(name, text);
    const auto on_file = run.run(c.program, c.file_args);
    ASSERT_EQ(on_file.status, 0) << on_file.out;
    const std::string records = run.read_file(c.file);
    ASSERT_GE(testsupport::lines_of(records).size(), 2u);

    const auto on_pipe = run.run_on_pipe(c.program, c.pipe_args);
    EXPECT_EQ(on_pipe.status, 0) << on_pipe.out;
    EXPECT_EQ(on_pipe.out.find(c.empty_word), std::string::npos) << on_pipe.out;
    const std::string missing = missing_line(records, on_pipe.out);
    EXPECT_TRUE(missing.empty()) << "not on the pipe: " << missing << "\n" << on_pipe.out;
  }
}

}  // namespace
