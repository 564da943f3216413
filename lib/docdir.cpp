/*
 * Finds the installed documentation folder from the path of the running program, read through
 * Linux's /proc/self/exe, and builds the page references of the help texts on it.
 */
#include "lib/docdir.hpp"

#include <filesystem>
#include <system_error>

#ifndef KORD_DOC_DIR
#define KORD_DOC_DIR "/usr/local/share/doc/kord"
#endif

namespace klib {

std::string installed_doc_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link is no error; the configured path then serves.
  if (!ec) {
    const fs::path beside = exe.parent_path().parent_path() / "share" / "doc" / "kord";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  return KORD_DOC_DIR;
}

std::string doc_page(std::string_view page) {
  return "docs/" + std::string(page) + " of the KORD source (installed: " + installed_doc_dir() + "/" +
         std::string(page) + ")";
}

}  // namespace klib
