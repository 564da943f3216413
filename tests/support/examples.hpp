#pragma once
// The bundled examples as the repository holds them. scripts/run-example.sh
// and the README's commands run the programs in examples/<folder>, and the
// runs write their outputs there, beside their inputs; a test takes only the
// example's own files, so that it sees the same files on a fresh checkout and
// after those runs. The outputs of those runs are what the .gitignore files
// (the repository's and those of examples/ and below) list.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// examples/<folder> of the source tree.
std::filesystem::path example_dir(const std::string& folder);

// The example's own files, relative to examples/<folder>, in name order:
// every regular file of the folder and of its sub-folders but those a
// .gitignore lists.
std::vector<std::filesystem::path> example_files(const std::string& folder);

// Copies the example's own files into `to`, sub-folders included, replacing
// files of the same name.
void copy_example(const std::string& folder, const std::filesystem::path& to);

// The text of an output without what differs from run to run: the time of
// the run in a report header, the creation time on a SINEX header line, in a
// net file's header and in wendry's header line.
std::string without_run_time(const std::string& text);

}  // namespace testsupport
