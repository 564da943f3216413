#pragma once
// Where the reference pages of the suite are: docs/ of the source tree, and
// the folder `cmake --install` copies them into (share/doc/kord under the
// install prefix).
#include <string>
#include <string_view>

namespace klib {

// The installed docs folder: share/doc/kord beside the bin/ folder of the
// running program when it is there (an installed program, whatever prefix
// it was installed under), else under the prefix the build was configured
// with.
std::string installed_doc_dir();

// A page of docs/ named both ways, for the help texts:
//   "docs/<page> of the KORD source (installed: <installed_doc_dir>/<page>)"
std::string doc_page(std::string_view page);

}  // namespace klib
