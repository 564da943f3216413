#pragma once
// A site name read from a file that matches no site of the file it is looked
// up in: the warning line that names it, the file and the line it stands on.
#include <string>
#include <string_view>

namespace klib {

// " warning reading <file> at line <n>: the site matches no site of
// <where>: '<name>'; the <what> is passed over"
// (the name with its trailing blanks cut). `where` names the file searched
// ("sites.net"); `what` is what the run passes over for it ("line",
// "record"). From a terminal (line 0) the text is the same with line 0.
std::string unmatched_site_text(std::string_view file, long line, std::string_view name, std::string_view where,
                                std::string_view what = "line");

}  // namespace klib
