// Outputs put in place when two steps fail at once, on a volume that can
// neither exchange two names nor link a file (exFAT, FAT): the rename that
// puts an output in place fails, and so does the rename that gives a file
// back, or the run is killed between two steps. The faults are injected:
// rename, renameat2, link, unlink, fsync, copy_file_range and pwrite below
// stand in for the C library's own in this test program (a definition in
// the program comes before the library's), pass every call on to the
// system, and fail the calls a test names. Without a test's faults they are
// the system's. They also note what the run asked of the system, in order,
// where a test records it: the sync of each file and folder, the copies'
// writes, the renames.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/run_files.hpp"
#include "lib/stop.hpp"

namespace {

namespace fs = std::filesystem;

// The status of a run ended by Faults::kill_at.
constexpr int kKilled = 77;

// The faults of a test: the volume's (no exchange, no link, unless it has
// both), renames that fail, each named by the file renamed to and its count
// among the renames to that file (1: the first), syncs (fsync) that fail,
// each named by the output whose file is synced ("." the folder) and its
// count among the syncs of that output's files, a call of unlink that
// fails, a signal raised and the step at which the run is killed.
struct Faults {
  struct Fail {
    std::string to;
    int nth;
    int err;
  };
  std::vector<Fail> fails;
  std::vector<Fail> sync_fails;
  std::map<std::string, int> syncs_of;
  bool exchange_and_link = false;  // the volume's own: both work where the system's do
  int signal = 0;  // raised in the run as the first fault is given
  int signal_at = 0;  // raised in the run before this rename of all (1: the first), no fault given
  // The run ends at once (as a kill would) before this step of all (1: the
  // first): a rename, or a write of a copy (at most `piece` bytes each).
  int kill_at = 0;
  std::size_t piece = 1 << 16;
  int steps = 0;
  int renames = 0;
  int fail_unlink = 0;  // this call of unlink fails with EACCES (1: the first)
  int unlinks = 0;
  std::map<std::string, int> renames_to;

  void step() {
    if (++steps == kill_at) std::_Exit(kKilled);
  }

  // -1 with errno set for a rename that is to fail; 0 otherwise.
  int rename_fault(const char* to) {
    step();
    if (++renames == signal_at) ::kill(::getpid(), SIGTERM);
    const std::string name = fs::path(to).filename().string();
    const int nth = ++renames_to[name];
    for (const Fail& f : fails) {
      if (f.to != name || f.nth != nth) continue;
      if (signal != 0) {
        ::kill(::getpid(), signal);
        signal = 0;
      }
      errno = f.err;
      return -1;
    }
    return 0;
  }

  // -1 with errno set for a sync of `name` (the output whose file it is, or
  // ".") that is to fail; 0 otherwise.
  int sync_fault(const std::string& name) {
    const int nth = ++syncs_of[name];
    for (const Fail& f : sync_fails) {
      if (f.to != name || f.nth != nth) continue;
      errno = f.err;
      return -1;
    }
    return 0;
  }
};

Faults* g_faults = nullptr;  // the faults in force in this test program, if any

// The name a file open on `fd` has, within the folder the test runs in: its
// file name, "." for the folder itself.
std::string name_of(int fd) {
  const fs::path link = "/proc/self/fd/" + std::to_string(fd);
  std::error_code ec;
  const fs::path p = fs::read_symlink(link, ec);
  if (ec) return "?";
  return fs::is_directory(p, ec) ? std::string(".") : p.filename().string();
}

// The output a file name belongs to: "a.out" for a.out and its temporary
// names a.out.XXXXXX.
std::string output_of_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.size() - dot == 7 ? name.substr(0, dot) : name;
}

// What the run asked of the system while a test records it: "sync <name>",
// "write <name>" (a write of a copy), "rename <from> <to>", "exchange <from>
// <to>", each done as asked, names as name_of gives them.
std::vector<std::string>* g_calls = nullptr;

void note(const std::string& call) {
  if (g_calls != nullptr) g_calls->push_back(call);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_faults != nullptr && g_faults->rename_fault(to) != 0) return -1;
  const int done = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
  if (done == 0) note("rename " + fs::path(from).filename().string() + " " + fs::path(to).filename().string());
  return done;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) noexcept {
  if (g_faults != nullptr && (flags & RENAME_EXCHANGE) != 0 && g_faults->exchange_and_link) {
    if (g_faults->rename_fault(to) != 0) return -1;
  } else if (g_faults != nullptr && (flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  const int done = static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
  if (done == 0)
    note(std::string((flags & RENAME_EXCHANGE) != 0 ? "exchange " : "rename ") + fs::path(from).filename().string() +
         " " + fs::path(to).filename().string());
  return done;
}

extern "C" int fsync(int fd) noexcept {
  const std::string name = g_faults != nullptr || g_calls != nullptr ? name_of(fd) : std::string();
  if (g_faults != nullptr && g_faults->sync_fault(output_of_name(name)) != 0) return -1;
  const int done = static_cast<int>(::syscall(SYS_fsync, fd));
  if (done == 0) note("sync " + name);
  return done;
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (g_faults != nullptr && !g_faults->exchange_and_link) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int unlink(const char* name) noexcept {
  if (g_faults != nullptr && ++g_faults->unlinks == g_faults->fail_unlink) {
    errno = EACCES;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, name, 0));
}

extern "C" ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, std::size_t n,
                                   unsigned int flags) {
  if (g_faults != nullptr) {
    g_faults->step();
    n = std::min(n, g_faults->piece);
  }
  const ssize_t done = ::syscall(SYS_copy_file_range, in, in_at, out, out_at, n, flags);
  if (done > 0 && g_calls != nullptr) note("write " + name_of(out));
  return done;
}

extern "C" ssize_t pwrite(int fd, const void* data, std::size_t n, off_t at) {
  if (g_faults != nullptr) {
    g_faults->step();
    n = std::min(n, g_faults->piece);
  }
  const ssize_t done = ::syscall(SYS_pwrite64, fd, data, n, at);
  if (done > 0 && g_calls != nullptr) note("write " + name_of(fd));
  return done;
}

namespace {

// A scratch folder. A death test's child (a new process of this program)
// takes its parent's, named in the environment.
struct Folder {
  fs::path old = fs::current_path();
  fs::path dir;
  Folder() {
    const char* given = std::getenv("KORD_PLACEMENT_FOLDER");
    dir = given != nullptr ? fs::path(given)
                           : fs::temp_directory_path() / ("kord_placement_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~Folder() {
    fs::current_path(old);
    if (std::getenv("KORD_PLACEMENT_FOLDER") == nullptr) fs::remove_all(dir);
  }
};

std::string text(const fs::path& name) {
  std::ifstream is(name);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = text(e.path());
  return files;
}

const char* const kOutputs[] = {"a.out", "s.out", "z.out"};

void write_previous() {
  for (const char* o : kOutputs) std::ofstream(o) << "previous " << o << '\n';
}

// The faults in force from its making to its end.
struct InForce {
  explicit InForce(Faults& f) { g_faults = &f; }
  ~InForce() { g_faults = nullptr; }
  InForce(const InForce&) = delete;
  InForce& operator=(const InForce&) = delete;
};

// A run of three outputs that puts them in place under the faults given.
void run_three(Faults& faults) {
  std::ofstream a, s, z;  // outlive the set
  klib::RunFileSet set;
  std::ofstream* streams[] = {&a, &s, &z};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(set.open(*streams[k], klib::output_of(kOutputs[k]), kOutputs[k]), "");
    *streams[k] << "new " << kOutputs[k] << '\n';
  }
  const InForce in_force(faults);
  set.commit();
}

// What part k of a run adds to the output `o` that grows: lines enough that
// a copy of them takes several writes of the faults' pieces.
std::string part_text(const std::string& o, int k) {
  std::string t;
  for (int line = 1; line <= 4; ++line) t += o + " part " + std::to_string(k) + ", line " + std::to_string(line) + "\n";
  return t;
}

// a.out as a run of parts leaves it after part k (4: the end of the run).
std::string grown_a(int k) {
  std::string t;
  for (int p = 1; p <= std::min(k, 3); ++p) t += part_text("a.out", p);
  return k > 3 ? t + "the end\n" : t;
}

// A run of three parts: a.out grows by each part, s.out by the first only,
// z.out is written anew by each. The outputs go into place after each part,
// under the faults given from the second part on, and at the end.
void run_parts(Faults& faults) {
  std::ofstream a, s, z;  // outlive the set
  klib::RunFileSet set;
  ASSERT_EQ(set.open(a, klib::output_of("a.out"), "a.out"), "");
  ASSERT_EQ(set.open(s, klib::output_of("s.out"), "s.out"), "");
  std::optional<InForce> in_force;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(set.open(z, klib::output_of("z.out"), "z.out"), "");
    a << part_text("a.out", k);
    if (k == 1) s << part_text("s.out", 1);
    z << "z.out of part " << k << '\n';
    set.close(z);
    if (k == 2) in_force.emplace(faults);
    set.put_in_place();
  }
  a << "the end\n";
  set.commit();
}

// The texts each output of such a run may hold: its previous text, or the
// one of a step that went into place.
std::set<std::string> texts_of_three(const std::string& o) { return {"previous " + o + "\n", "new " + o + "\n"}; }
std::set<std::string> texts_of_parts(const std::string& o) {
  std::set<std::string> t = {"previous " + o + "\n"};
  for (int k = 1; k <= 4; ++k) {
    if (o == "a.out") t.insert(grown_a(k));
    if (o == "s.out") t.insert(part_text("s.out", 1));
    if (o == "z.out" && k <= 3) t.insert("z.out of part " + std::to_string(k) + "\n");
  }
  return t;
}

struct TwoFaults {
  const char* what;
  void (*run)(Faults&);
  std::vector<Faults::Fail> fails;
  std::string message;  // the stop, up to the name of the previous text
  const char* kept_in;  // the output whose previous text is left under a second name (none: the whole stop)
  std::string kept;  // that text
  std::map<std::string, std::string> after;  // the outputs then
};

const TwoFaults kRows[] = {
    {"the last output is not renamed into place, nor the first given back",
     run_three,
     {{"z.out", 1, EIO}, {"a.out", 2, EACCES}},
     " cannot put z.out in place: Input/output error; a.out could not be given back: Permission denied; "
     "its previous text is in ",
     "a.out",
     "previous a.out\n",
     {{"a.out", "new a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}}},
    // The file it replaces was only copied: nothing is to be given back,
    // and the name keeps its previous text.
    {"the last output is not renamed into place, and would not be renamed back",
     run_three,
     {{"z.out", 1, EIO}, {"z.out", 2, EACCES}},
     " cannot put z.out in place: Input/output error",
     nullptr,
     "",
     {{"a.out", "previous a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}}},
    // An output that grows is renamed into place like the others, and given
    // back so; one to which the part added nothing (s.out) stays as it was
    // and is not named.
    {"a part's last output is not renamed into place, nor the grown output given back",
     run_parts,
     {{"z.out", 1, EIO}, {"a.out", 2, EACCES}},
     " cannot put z.out in place: Input/output error; a.out could not be given back: Permission denied; "
     "its previous text is in ",
     "a.out",
     grown_a(1),
     {{"a.out", grown_a(2)}, {"s.out", part_text("s.out", 1)}, {"z.out", "z.out of part 1\n"}}},
};

// What the folder holds after such a run: the outputs as the row says, the
// previous text of one under the name the message gives, and nothing else
// (besides `also`).
void expect_after(const TwoFaults& row, const fs::path& dir, const std::string& message,
                  const std::set<std::string>& also = {}) {
  if (row.kept_in == nullptr) {
    EXPECT_EQ(message, row.message);
    std::map<std::string, std::string> found = files_in(dir);
    for (const std::string& a : also) found.erase(a);
    EXPECT_EQ(found, row.after);
    return;
  }
  ASSERT_EQ(message.substr(0, row.message.size()), row.message) << message;
  const fs::path left = message.substr(row.message.size());
  EXPECT_EQ(left.parent_path(), fs::canonical(dir));
  EXPECT_TRUE(std::regex_match(left.filename().string(), std::regex(std::string(row.kept_in) + "\\.\\w{6}")))
      << left;
  std::map<std::string, std::string> expected = row.after;
  expected[left.filename().string()] = row.kept;
  std::map<std::string, std::string> found = files_in(dir);
  for (const std::string& a : also) found.erase(a);
  EXPECT_EQ(found, expected);
}

// Each output given back in one rename of its second name over it: where
// that rename fails the output keeps its new text (its name never stands
// for no file), and the message gives each failed step's own reason and
// the name the previous text is left under.
TEST(PlacementFaults, TwoRenamesFailOnAVolumeWithoutExchangeOrLinks) {
  for (const TwoFaults& row : kRows) {
    SCOPED_TRACE(row.what);
    const Folder folder;
    write_previous();
    Faults faults;
    faults.fails = row.fails;
    std::string message = "(no stop)";
    try {
      row.run(faults);
    } catch (const klib::Stop& s) {
      message = s.message;
    }
    expect_after(row, folder.dir, message);
  }
}

// The file an output replaces gets a second name beside it before anything
// else happens to that output: a copy written out to the volume, on a name
// first made unique and then freed. Where a step fails (the copy beside the
// second output cannot be written out; the name made for it cannot be
// freed), the outputs already in place are given back and the stop names
// that step and its reason.
TEST(PlacementFaults, ASecondNameThatCannotBeMadeGivesEverythingBack) {
  struct Case {
    const char* what;
    std::vector<Faults::Fail> sync_fails;
    int fail_unlink;
    const char* message;
  };
  const Case cases[] = {
      {"the copy is not written out", {{"s.out", 2, EIO}}, 0,  // s.out's new file, then its copy
       " cannot put s.out in place: cannot copy the file it replaces: Input/output error"},
      {"the name made is not freed", {}, 2,  // a.out's, then s.out's
       " cannot put s.out in place: cannot remove the placeholder of a second name for the file it replaces: "
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Folder folder;
    write_previous();
    Faults faults;
    faults.sync_fails = c.sync_fails;
    faults.fail_unlink = c.fail_unlink;
    std::string message = "(no stop)";
    try {
      run_three(faults);
    } catch (const klib::Stop& s) {
      message = s.message;
    }
    EXPECT_EQ(message, c.message);
    const std::map<std::string, std::string> previous = {
        {"a.out", "previous a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}};
    EXPECT_EQ(files_in(folder.dir), previous);
  }
}

// The calls recorded from its making to its end.
struct Recording {
  std::vector<std::string> calls;
  Recording() { g_calls = &calls; }
  ~Recording() { g_calls = nullptr; }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

std::vector<std::string> words_of(const std::string& call) {
  std::istringstream is(call);
  std::vector<std::string> w;
  for (std::string x; is >> x;) w.push_back(x);
  return w;
}

bool is_output(const std::string& name) { return std::find(std::begin(kOutputs), std::end(kOutputs), name) != std::end(kOutputs); }

// The calls with each temporary name given as "<output>~<k>": the output's
// k-th temporary name in the order the calls name them.
std::vector<std::string> with_short_names(const std::vector<std::string>& calls) {
  std::map<std::string, std::string> short_name;
  std::map<std::string, int> count;
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    std::string line;
    for (const std::string& w : words_of(call)) {
      std::string name = w;
      const std::string o = output_of_name(w);
      if (o != w && is_output(o)) {
        if (!short_name.contains(w)) short_name[w] = o + "~" + std::to_string(++count[o]);
        name = short_name[w];
      }
      line += (line.empty() ? "" : " ") + name;
    }
    out.push_back(line);
  }
  return out;
}

// Every file renamed (or exchanged) onto an output's name was synced after
// its last write and before that rename, and every such rename is followed
// by a sync of the folder before the end of the run and before any file
// that goes into place later is written or synced (a placement's renames
// and the folder's sync come after all of its new files are on the disk).
void expect_synced_in_order(const std::vector<std::string>& calls) {
  std::set<std::string> placed;  // the files renamed onto an output's name
  for (const std::string& call : calls) {
    const std::vector<std::string> w = words_of(call);
    if ((w[0] == "rename" || w[0] == "exchange") && is_output(w[2])) placed.insert(w[1]);
  }
  const auto touches_placed = [&](const std::string& call) {
    const std::vector<std::string> w = words_of(call);
    return (w[0] == "write" || w[0] == "sync") && placed.contains(w[1]);
  };
  for (std::size_t j = 0; j < calls.size(); ++j) {
    const std::vector<std::string> w = words_of(calls[j]);
    if ((w[0] != "rename" && w[0] != "exchange") || !is_output(w[2])) continue;
    std::string last = "(none)";
    for (std::size_t i = 0; i < j; ++i) {
      const std::vector<std::string> v = words_of(calls[i]);
      if ((v[0] == "sync" || v[0] == "write") && v[1] == w[1]) last = v[0];
    }
    EXPECT_EQ(last, "sync") << calls[j] << " (call " << j + 1 << "): the last call on the file before it";
    std::size_t k = j + 1;
    while (k < calls.size() && calls[k] != "sync ." && !touches_placed(calls[k])) ++k;
    EXPECT_TRUE(k < calls.size() && calls[k] == "sync .")
        << calls[j] << " (call " << j + 1 << "): no sync of the folder follows, but "
        << (k < calls.size() ? calls[k] : std::string("the end"));
  }
}

// Each file that replaces an output goes to the disk (fsync) before it is
// renamed over the output's name, and the folder after the renames, before
// the run goes on: the outputs of a run put in place at its end and those
// of a run of parts, on a volume that exchanges two names and on one
// without exchange or links (where the file replaced is copied beside it
// and that copy written out first).
TEST(PlacementFaults, EachNewFileIsOnTheDiskBeforeItReplacesTheOld) {
  struct Case {
    const char* what;
    void (*run)(Faults&);
    bool exchange_and_link;
    std::vector<std::string> calls;  // the calls in order, where given
  };
  const Case cases[] = {
      {"three outputs, exchange",
       run_three,
       true,
       {"sync a.out~1", "sync s.out~1", "sync z.out~1", "exchange a.out~1 a.out", "exchange s.out~1 s.out",
        "exchange z.out~1 z.out", "sync ."}},
      {"three outputs, neither exchange nor links",
       run_three,
       false,
       {"sync a.out~1", "sync s.out~1", "sync z.out~1", "write a.out~2", "sync a.out~2", "rename a.out~1 a.out",
        "write s.out~2", "sync s.out~2", "rename s.out~1 s.out", "write z.out~2", "sync z.out~2",
        "rename z.out~1 z.out", "sync ."}},
      {"outputs grow by parts, exchange and links", run_parts, true, {}},
      {"outputs grow by parts, neither exchange nor links", run_parts, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Folder folder;
    write_previous();
    Faults faults;
    faults.exchange_and_link = c.exchange_and_link;
    std::vector<std::string> calls;
    {
      const Recording recording;
      c.run(faults);
      calls = recording.calls;
    }
    const std::vector<std::string> named = with_short_names(calls);
    if (!c.calls.empty()) {
      EXPECT_EQ(named, c.calls);
    }
    expect_synced_in_order(named);
    // Three parts and the end each renamed something into place.
    EXPECT_EQ(std::count(named.begin(), named.end(), "sync ."), c.run == run_parts ? 4 : 1);
    const std::map<std::string, std::string> after =
        c.run == run_three
            ? std::map<std::string, std::string>{{"a.out", "new a.out\n"}, {"s.out", "new s.out\n"}, {"z.out", "new z.out\n"}}
            : std::map<std::string, std::string>{
                  {"a.out", grown_a(4)}, {"s.out", part_text("s.out", 1)}, {"z.out", "z.out of part 3\n"}};
    EXPECT_EQ(files_in(folder.dir), after);
  }
}

// A sync that fails is a write that fails: the new file's (at its close,
// before anything moves: " error writing <name>: <reason>", whatever the
// reason), a copy's or a spare's in a run of parts (" cannot put <name> in
// place: <reason>"), the folder's after the renames (the outputs given back).
// Each stops the run (a non-zero status) with every output as the run, or
// its last part, left it and no file behind. A volume that cannot sync a
// folder at all (EINVAL, ENOTSUP) is no fault: the run ends normally.
TEST(PlacementFaults, ASyncThatFailsStopsTheRun) {
  const std::map<std::string, std::string> previous = {
      {"a.out", "previous a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}};
  const std::map<std::string, std::string> fresh = {
      {"a.out", "new a.out\n"}, {"s.out", "new s.out\n"}, {"z.out", "new z.out\n"}};
  const std::map<std::string, std::string> part_1 = {
      {"a.out", grown_a(1)}, {"s.out", part_text("s.out", 1)}, {"z.out", "z.out of part 1\n"}};
  const std::map<std::string, std::string> part_2 = {
      {"a.out", grown_a(2)}, {"s.out", part_text("s.out", 1)}, {"z.out", "z.out of part 2\n"}};
  const std::string folder_fault = " cannot put a.out in place: cannot write its folder to the disk: ";
  struct Case {
    const char* what;
    void (*run)(Faults&);  // run_parts: the faults from the second part on
    Faults::Fail sync_fail;
    std::string message;  // empty: no stop
    const std::map<std::string, std::string>& after;
  };
  const Case cases[] = {
      {"a new file", run_three, {"s.out", 1, EIO}, " error writing s.out: Input/output error", previous},
      {"a new file, the call refused", run_three, {"a.out", 1, EINVAL}, " error writing a.out: Invalid argument",
       previous},
      {"the folder", run_three, {".", 1, EIO}, folder_fault + "Input/output error", previous},
      {"the folder, on a volume that cannot sync one (EINVAL)", run_three, {".", 1, EINVAL}, "", fresh},
      {"the folder, on a volume that cannot sync one (ENOTSUP)", run_three, {".", 1, ENOTSUP}, "", fresh},
      {"a part's copy of a grown output", run_parts, {"a.out", 1, EIO}, " cannot put a.out in place: Input/output error",
       part_1},
      {"a part's spare brought up to date", run_parts, {"a.out", 2, EIO},
       " cannot put a.out in place: Input/output error", part_2},
      {"a part's folder", run_parts, {".", 1, EIO}, folder_fault + "Input/output error", part_1},
      {"the last part's folder", run_parts, {".", 2, EIO}, folder_fault + "Input/output error", part_2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Folder folder;
    write_previous();
    Faults faults;
    faults.exchange_and_link = true;
    faults.sync_fails = {c.sync_fail};
    std::string message;
    int status = 0;
    try {
      c.run(faults);
    } catch (const klib::Stop& s) {
      message = s.message;
      status = s.status;
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(status != 0, !c.message.empty());
    EXPECT_EQ(files_in(folder.dir), c.after);
  }
}

// A run killed (SIGKILL, a power cut) before each step of a placement in
// turn (each rename, each write of a copy), in one that puts every output in
// place, one whose last output fails so that the others are given back, and
// a run of parts whose outputs grow, on a volume without exchange or links
// and on one with both: every output's name holds a whole file, its previous
// text or the one of a step that went into place.
TEST(PlacementFaults, AKillAtEachStepLeavesEveryOutputWhole) {
  struct Case {
    const char* what;
    void (*run)(Faults&);
    std::set<std::string> (*texts)(const std::string&);
    bool exchange_and_link;
    std::vector<Faults::Fail> fails;
  };
  const Case cases[] = {
      {"every output goes into place", run_three, texts_of_three, false, {}},
      {"the last output fails, the others are given back", run_three, texts_of_three, false, {{"z.out", 1, EIO}}},
      {"outputs grow by parts, no exchange or links", run_parts, texts_of_parts, false, {}},
      {"outputs grow by parts, exchange and links", run_parts, texts_of_parts, true, {}},
  };
  for (const Case& c : cases) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.what) + ": killed before step " + std::to_string(k));
      ASSERT_LT(k, 400);
      const Folder folder;
      write_previous();
      std::fflush(stdout);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        Faults faults;
        faults.fails = c.fails;
        faults.exchange_and_link = c.exchange_and_link;
        faults.kill_at = k;
        faults.piece = 64;
        try {
          c.run(faults);
        } catch (const klib::Stop&) {
        }
        std::_Exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      for (const std::string o : kOutputs) {
        const std::string t = fs::is_regular_file(o) ? text(o) : "(no file)";
        EXPECT_TRUE(c.texts(o).contains(t)) << o << " holds " << t;
      }
      if (WEXITSTATUS(status) != kKilled) break;  // past the last step
    }
  }
}

// A signal (SIGTERM) that comes while the outputs are put in place waits
// for the placement to end, then ends the run by the signal (status 143 in
// a shell) and removes every temporary file. Where the placement succeeds
// the outputs hold the new texts (those of the part that was being put in
// place, in a run of parts); where it fails, they stand as the message
// says, and the message, which names the file the previous text is left
// under, is written before the run ends.
struct SignalCase {
  const char* name;
  const TwoFaults* failing;  // the faults and the outcome, where the placement fails
  void (*run)(Faults&);      // otherwise the run, the signal coming before its rename `signal_at`
  int signal_at;
  std::map<std::string, std::string> after;
};

class PlacementFaultsDeathTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(PlacementFaultsDeathTest, ASignalEndsTheRunWhenTheOutputsStand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the clean-up of a signal runs on a thread of its own
  const SignalCase& c = GetParam();
  const Folder folder;
  ::setenv("KORD_PLACEMENT_FOLDER", folder.dir.c_str(), 1);
  write_previous();
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);  // the run's standard output where the death test reads
        Faults faults;
        if (c.failing != nullptr) {
          faults.fails = c.failing->fails;
          faults.signal = SIGTERM;
        } else {
          faults.signal_at = c.signal_at;
        }
        std::_Exit(klib::run_main([&] {
          (c.failing != nullptr ? c.failing->run : c.run)(faults);
          return 0;
        }));
      },
      ::testing::KilledBySignal(SIGTERM),
      c.failing != nullptr ? "cannot put z.out in place: .*its previous text is in " : "");
  ::unsetenv("KORD_PLACEMENT_FOLDER");
  if (c.failing == nullptr) {
    EXPECT_EQ(files_in(folder.dir), c.after);
    return;
  }
  // The message, as the other test gives it, names the file left.
  std::string message;
  for (const auto& [name, body] : files_in(folder.dir)) {
    if (name.starts_with("a.out.")) message = c.failing->message + (fs::canonical(folder.dir) / name).string();
  }
  expect_after(*c.failing, folder.dir, message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementFaultsDeathTest,
    ::testing::Values(
        SignalCase{"a_file_is_not_given_back", &kRows[0], nullptr, 0, {}},
        SignalCase{"at_the_end_of_the_run",
                   nullptr,
                   run_three,
                   2,
                   {{"a.out", "new a.out\n"}, {"s.out", "new s.out\n"}, {"z.out", "new z.out\n"}}},
        SignalCase{"after_a_part",
                   nullptr,
                   run_parts,
                   1,
                   {{"a.out", grown_a(2)}, {"s.out", part_text("s.out", 1)}, {"z.out", "z.out of part 2\n"}}}),
    [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

}  // namespace
