#pragma once
// What the converters share: the output type chosen by "in_opt", compressed
// inputs expanded into a private temporary copy, and the site-list look-ups.
#include <optional>
#include <string>
#include <string_view>

#include "convert/talvex/tables.hpp"
#include "lib/files.hpp"

namespace talvex {

// 34 for "uvw"/"UVW", 35 for "xyzuvw"/"XYZUVW", else 33.
int opt_type(std::string_view in_opt);

// An input opened for reading: a compressed file is expanded first ("zcat",
// standard output only) into a temporary file named after `stem`, removed
// when the object goes away. `path()` is the file to read.
class ExpandedInput {
 public:
  // False when the file cannot be expanded; the reason is in `fault`.
  // `always` expands the file whatever its name.
  bool open(const std::string& name, std::string_view stem, std::string& fault, bool always = false);
  const std::string& path() const { return path_; }
  bool expanded() const { return temp_.has_value(); }

 private:
  std::optional<klib::TempFile> temp_;
  std::string path_;
};

// Position (from 1) of the rename entry whose old name's first `len`
// characters equal name's, 0 when none.
int rename_entry(const SitOpt& sitopt, int len, std::string_view name);

// True when name's first `len` characters equal those of a drop-site entry.
bool dropped(const SitOpt& sitopt, int len, std::string_view name);

}  // namespace talvex
