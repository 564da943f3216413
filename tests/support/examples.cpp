#include "tests/support/examples.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <fstream>
#include <string_view>

#include "tests/support/program_run.hpp"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// One pattern line of a .gitignore file, in the forms the repository uses:
// "#" comments, a trailing "/" for folders only, a pattern with a "/" before
// its end matched against the path from the .gitignore's folder, any other
// against the name alone; "*", "?" and "[...]" as in fnmatch. A "!" line
// (re-including a file) is not used by the repository and is passed over.
struct Pattern {
  std::string glob;
  bool folders_only = false;
  bool anchored = false;
};

struct IgnoreFile {
  fs::path base;  // the folder of the .gitignore, relative to the source root
  std::vector<Pattern> patterns;
};

std::vector<Pattern> read_patterns(const fs::path& file) {
  std::vector<Pattern> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    Pattern p;
    if (line.back() == '/') {
      p.folders_only = true;
      line.pop_back();
    }
    p.anchored = line.find('/') != std::string::npos;
    if (line[0] == '/') line.erase(0, 1);
    p.glob = line;
    if (!p.glob.empty()) out.push_back(p);
  }
  return out;
}

fs::path source_root() { return fs::weakly_canonical(test_dir() / ".."); }

// The .gitignore files that apply to a path under `folder` (relative to the
// source root): the root's and those of every folder on the way down.
void add_ignore_file(std::vector<IgnoreFile>& files, const fs::path& folder) {
  const fs::path file = source_root() / folder / ".gitignore";
  if (fs::is_regular_file(file)) files.push_back({folder, read_patterns(file)});
}

bool ignored(const std::vector<IgnoreFile>& files, const fs::path& path, bool folder) {
  for (const IgnoreFile& f : files) {
    const std::string rel = path.lexically_relative(f.base).generic_string();
    if (rel.empty() || rel.starts_with("..")) continue;
    const std::string name = path.filename().string();
    for (const Pattern& p : f.patterns) {
      if (p.folders_only && !folder) continue;
      const bool hit = p.anchored ? ::fnmatch(p.glob.c_str(), rel.c_str(), FNM_PATHNAME) == 0
                                  : ::fnmatch(p.glob.c_str(), name.c_str(), 0) == 0;
      if (hit) return true;
    }
  }
  return false;
}

void collect(std::vector<IgnoreFile> files, const fs::path& folder, const fs::path& rel,
             std::vector<fs::path>& out) {
  add_ignore_file(files, folder);
  std::vector<fs::directory_entry> entries;
  for (const auto& e : fs::directory_iterator(source_root() / folder)) entries.push_back(e);
  std::sort(entries.begin(), entries.end());
  for (const auto& e : entries) {
    const fs::path name = e.path().filename();
    if (name == ".gitignore") continue;
    const bool is_folder = e.is_directory();
    if (ignored(files, folder / name, is_folder)) continue;
    if (is_folder) collect(files, folder / name, rel / name, out);
    else if (e.is_regular_file()) out.push_back(rel / name);
  }
}

}  // namespace

fs::path example_dir(const std::string& folder) { return source_root() / "examples" / folder; }

std::vector<fs::path> example_files(const std::string& folder) {
  std::vector<fs::path> out;
  const fs::path start = (fs::path("examples") / folder).lexically_normal();
  if (!fs::is_directory(source_root() / start)) return out;
  // The .gitignore files above the folder; collect adds the folder's own and
  // those below it.
  std::vector<IgnoreFile> files;
  fs::path above;
  add_ignore_file(files, above);
  for (const fs::path& part : start.parent_path()) add_ignore_file(files, above /= part);
  collect(files, start, "", out);
  return out;
}

void copy_example(const std::string& folder, const fs::path& to) {
  const fs::path from = example_dir(folder);
  for (const fs::path& rel : example_files(folder)) {
    if (rel.has_parent_path()) fs::create_directories(to / rel.parent_path());
    fs::copy_file(from / rel, to / rel, fs::copy_options::overwrite_existing);
  }
}

std::string without_run_time(const std::string& text) {
  std::string kept;
  for (const std::string& line : lines_of(text)) {
    if (line.find("unning time") != std::string::npos || line.starts_with("%=SNX") || line.starts_with("* Time:") ||
        line.starts_with("* WENDRY from:"))
      continue;
    kept += line + '\n';
  }
  return kept;
}

}  // namespace testsupport
