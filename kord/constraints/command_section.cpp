// The command section of the drive file.
#include "kord/constraints/command_section.hpp"

#include <string>
#include <string_view>

#include "kord/constraints/assign.hpp"
#include "kord/constraints/links.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

// Acts in mode 2 only. Each keyword's lines are handed one by one to put_link, wild_link or
// put_assign, which work on the state and chi-square left by the lines before, so the order of
// application matters.
void set_cstr(CmdTables& t, int mode) {
  if (mode != 2) return;
  t.table = CstrTable{};
  const std::string rule(80, '-');
  t.table.header = {"   ", rule,
                    klib::format("(6x,a4,9x,3(a5,5x),8x,a4,8x,a5)", {"type", "site1", "site2", "site3", "chi2", "dchi2"}),
                    rule};
  t.table.closing = {rule, "   "};
  if (t.report)
    for (const auto& l : t.table.header) *t.report << l << '\n';
  // Without a drive file the report still gets a complete, empty table: header, then closing rule.
  if (!t.drive) {
    if (t.report)
      for (const auto& l : t.table.closing) *t.report << l << '\n';
    return;
  }
  struct Key {
    const char* word;
    int kind;  // 1 put_link, 2 wild_link, 3 put_assign
    int code;
  };
  // The array order is the order of application, whatever order the lines have in the drive file.
  static constexpr Key keys[] = {
      {"link_site", 1, 1},    {"link_wild", 2, 1},    {"link_phasec", 2, 3},  {"link_dire", 1, 2},
      {"link_leng", 1, 3},    {"link_gradient", 1, 4}, {"link_episo", 1, 5},  {"link_postsei", 1, 6},
      {"link_rel_epi", 1, 7}, {"link_phas_ctr", 1, 8}, {"assign_cent", 3, 1}, {"assign_rota", 3, 2},
      {"assign_sdir", 3, 3},  {"assign_epi", 3, 4},   {"assign_inner", 3, 5}, {"assign_outer", 3, 6},
      {"assign_model", 3, 7}};
  std::string value;
  for (const Key& key : keys) {
    // The closing rule is printed before the last keyword is read, so assign_model has to stay
    // last or table rows would follow the rule.
    if (std::string_view(key.word) == "assign_model" && t.report)
      for (const auto& l : t.table.closing) *t.report << l << '\n';
    klib::getcmd(*t.drive, "command", value, 2);
    for (int count = 0;; ++count) {
      const int len = klib::getcmd(*t.drive, key.word, value, 3);
      if (len < 0) break;
      t.line = static_cast<long>(t.drive->position());
      // `count` starts at 0, so 1000 lines pass and the 1001st is an input error.
      if (count >= max_cmd_lines)
        klib::input_error(t.drive_name, t.line, key.word,
                          "more than " + std::to_string(max_cmd_lines) + " lines of this keyword");
      klib::strjst(value);
      const std::string text(klib::trim_right(value));
      if (key.kind == 1) put_link(t, text, t.srms.chi2, key.code);
      if (key.kind == 2) wild_link(t, text, key.code);
      if (key.kind == 3) put_assign(t, text, t.srms.chi2, key.code);
    }
  }
}

}  // namespace kord
