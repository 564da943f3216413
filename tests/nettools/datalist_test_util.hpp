#pragma once
// Helpers of the data-list tool tests.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace nettest {

// Names of the files in a directory, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A sub-file with an epoch line tagged "year" and the given site names.
inline std::string subfile(const std::string& epoch_line, const std::vector<std::string>& sites) {
  std::string t = epoch_line + "\n" + std::to_string(sites.size()) + "    0                    {network site number\n";
  for (const auto& s : sites) t += s + "\n";
  t += "   33    0    0               {obs. type, number\n";
  return t;
}

inline std::string year_subfile(const std::string& year, const std::vector<std::string>& sites) {
  return subfile("year:     " + year, sites);
}

}  // namespace nettest
