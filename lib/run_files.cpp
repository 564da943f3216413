#include "lib/run_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "lib/files.hpp"
#include "lib/interrupt.hpp"
#include "lib/ranges.hpp"
#include "lib/stop.hpp"
#include "lib/write_watch.hpp"

namespace klib {

namespace {

namespace fs = std::filesystem;

// The path a name stands for, symbolic links resolved as far as they exist,
// so that "a.out", "./a.out" and "dir/../a.out" compare equal before the file
// exists.
std::string normalised(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
  if (ec) return name;
  return p.string();
}

// Whether two names are one regular file: one device and inode when both
// exist, one normalised path when neither does, and either way names that
// their folder takes for one entry without regard to case (an exFAT volume,
// whose driver may give each spelling an inode of its own). A device or a
// pipe (an output sent to /dev/null, say) is no file to keep and clashes
// with nothing.
bool one_file(const std::string& a, const std::string& wa, const std::string& b, const std::string& wb) {
  struct stat sa {}, sb {};
  const bool ea = ::stat(a.c_str(), &sa) == 0;
  const bool eb = ::stat(b.c_str(), &sb) == 0;
  if (ea && eb) {
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_dev != sb.st_dev) return false;
    return sa.st_ino == sb.st_ino || one_entry_regardless_of_case(wa, wb);
  }
  if (ea || eb) return false;
  return one_entry_regardless_of_case(wa, wb);
}

// The permissions a new output gets: those of the file it replaces, or
// those a newly created file would have.
mode_t output_mode(const struct stat* old) {
  if (old != nullptr) return old->st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Watches the writes of an output stream just opened.
std::unique_ptr<std::streambuf> watch(std::ofstream& s) {
  auto w = std::make_unique<WriteWatch>(s.rdbuf());
  static_cast<std::ostream&>(s).rdbuf(w.get());
  return w;
}

// The stream writes through its own buffer again, its state kept.
void unwatch(std::ofstream& s) {
  const std::ios::iostate state = s.rdstate();
  static_cast<std::ostream&>(s).rdbuf(s.rdbuf());
  s.clear(state);
}

// Why the writes of a stream failed: the first failure's reason, else the
// one the system gave last (err), else the stream's word.
std::string write_fault(const std::unique_ptr<std::streambuf>& w, int err) {
  const int first = w ? static_cast<const WriteWatch&>(*w).error() : 0;
  if (first != 0) return std::strerror(first);
  if (err != 0) return std::strerror(err);
  return "the stream refused a write";
}

// Copies the bytes [begin, end) of `from` to the same offsets of `to`: in the
// kernel where the file system allows it, else through a buffer. Empty when
// done, otherwise why not.
std::string copy_range(int from, int to, off_t begin, off_t end) {
  off_t in = begin, out = begin;
  bool kernel = true;
  std::vector<char> buffer;
  while (in < end) {
    const auto want = static_cast<std::size_t>(end - in);
    if (kernel) {
      const ssize_t n = ::copy_file_range(from, &in, to, &out, want, 0);
      if (n > 0) continue;
      if (n == 0) return "the file ended early";
      if (errno == EINTR) continue;
      if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP) return std::strerror(errno);
      kernel = false;
      buffer.resize(1 << 16);
    }
    const ssize_t n = ::pread(from, buffer.data(), std::min(want, buffer.size()), in);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return "the file ended early";
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), out);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::strerror(errno);
      done += w;
      out += w;
    }
    in += n;
  }
  return {};
}

// Copies the whole file `from` to the file open on `to` (the system's own
// calls: a disk that fills midway is named as such). Empty when done,
// otherwise why not.
std::string copy_whole(const std::string& from, int to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  std::string fault = ::fstat(fd, &st) == 0 ? copy_range(fd, to, 0, st.st_size) : std::strerror(errno);
  ::close(fd);
  return fault;
}

// Starts writing the file open on `fd` out to the disk, without waiting for
// it: the syncs of a placement, which come later one after the other, then
// find the data of every file on its way, and a file system that allots the
// space of a file as it writes it out allots all of them in one step (on
// ext4, one commit of its journal for the lot, not one per file). A hint: a
// fault shows in the sync.
void start_write_out(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// The file `name` written out to the disk (its data and its length), so
// that a power cut after it is renamed into place finds it whole. Empty when
// done, otherwise why not: a sync that fails is a write that fails.
std::string written_out(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string fault = ::fsync(fd) == 0 ? std::string() : std::strerror(errno);
  if (::close(fd) != 0 && fault.empty()) fault = std::strerror(errno);
  return fault;
}

// The folder `dir` written out to the disk, so that the names renamed in it
// stay as they are after a power cut. A volume that cannot sync a folder
// (the call refused with EINVAL or ENOTSUP, as some file systems do) and a
// folder the run may write in but not open for reading have nothing to do:
// the files renamed were written out before, so each name holds a whole
// file either way. Empty when done or
// when there is nothing to do, otherwise why not.
std::string folder_written_out(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string fault;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) fault = std::strerror(errno);
  ::close(fd);
  return fault;
}

// The folder of the absolute path `where`.
std::string folder_of(const std::string& where) {
  const std::size_t slash = where.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : where.substr(0, slash);
}

// RENAME_EXCHANGE of renameat2: both names stay, their files change places.
int exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

}  // namespace

std::string output_of(std::string_view key) { return "the output of keyword \"" + std::string(key) + "\""; }
std::string input_of(std::string_view key) { return "the input of keyword \"" + std::string(key) + "\""; }

void require_read(long count, std::string_view program, std::string_view what, std::string_view input,
                  std::string_view how) {
  if (count > 0) return;
  std::string message = " ";
  message.append(program).append(": no ").append(what).append(" read from ").append(input).append(how);
  stop(message);
}

bool warn_none_read(long count, std::string_view program, std::string_view what, std::string_view input,
                    std::string_view result) {
  if (count > 0) return false;
  std::cout << ' ' << program << ": warning: no " << what << " read from " << input << ": " << result << '\n';
  return true;
}

RunFileSet::~RunFileSet() {
  for (Output& o : outputs_) {
    if (!o.spare.empty()) {
      remove_temp_file(o.spare);
      release_temp_slot(o.spare_slot);
    }
    if (o.temp.empty()) continue;
    remove_temp_file(o.temp);
    release_temp_slot(o.slot);
  }
}

void RunFileSet::refuse_input(const Output& o, const Input& in) const {
  stop(" " + o.key + " (" + o.name + ") is the same file as " + in.what + " (" + in.name +
       "): refused, nothing was written");
}

void RunFileSet::input(std::string what, const std::string& name) {
  Input in{std::move(what), name, normalised(name)};
  for (const Output& o : outputs_)
    if (one_file(o.name, o.where, in.name, in.where)) refuse_input(o, in);
  inputs_.push_back(std::move(in));
}

void RunFileSet::output(std::string_view key, const std::string& name) {
  Output o;
  o.key = std::string(key);
  o.name = name;
  o.where = normalised(name);
  for (const Input& in : inputs_)
    if (one_file(o.name, o.where, in.name, in.where)) refuse_input(o, in);
  for (const Output& p : outputs_) {
    if (one_file(p.name, p.where, o.name, o.where)) {
      // Both names where they are two names of the file (two spellings, two links).
      const std::string names = p.where == o.where ? o.name : p.name + " and " + o.name;
      stop(" " + p.key + " and " + o.key + " are one file (" + names + "): refused, nothing was written");
    }
  }
  outputs_.push_back(std::move(o));
}

std::string RunFileSet::open(std::ofstream& s, std::string_view key, const std::string& name,
                             std::ios::openmode mode) {
  // The output noted under this key and name and not yet opened, or a new one.
  Output* o = nullptr;
  const std::string where = normalised(name);
  for (Output& p : outputs_) {
    if (p.key == key && p.where == where && p.s == nullptr && p.temp.empty()) o = &p;
  }
  if (o == nullptr) {
    output(key, name);
    o = &outputs_.back();
  }
  mode |= std::ios::out;

  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe: nothing to keep, written in place.
    errno = 0;
    s.open(name, mode);
    if (!s.is_open()) return errno != 0 ? std::strerror(errno) : "cannot be opened";
    name_output(s, name);
    o->s = &s;
    o->watch = watch(s);
    return {};
  }
  // The output goes to its normalised path: absolute, so that the run may
  // change its working directory before it completes, and with symbolic
  // links resolved, so that a link to a file keeps pointing to the file,
  // which is replaced.
  const std::string& target = o->where;
  const FileCreation creating;
  const TempSlot slot = take_temp_slot(target + ".XXXXXX");
  const int fd = ::mkstemp(slot.name);
  if (fd < 0) {
    const int err = errno;
    release_temp_slot(slot.index);
    return std::strerror(err);
  }
  ::fchmod(fd, output_mode(exists ? &st : nullptr));
  // Appending continues the file as it stands.
  const std::string fault = (mode & std::ios::app) && exists ? copy_whole(target, fd) : std::string();
  ::close(fd);
  o->temp = slot.name;
  o->slot = slot.index;
  if (!fault.empty()) return fault;
  errno = 0;
  s.open(o->temp, mode);
  if (!s.is_open()) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  name_output(s, name);
  o->s = &s;
  o->watch = watch(s);
  return {};
}

void RunFileSet::close_output(Output& o) {
  if (o.s == nullptr) return;
  std::ofstream& s = *o.s;
  o.s = nullptr;
  const std::unique_ptr<std::streambuf> w = std::move(o.watch);
  const int first = static_cast<const WriteWatch&>(*w).error();
  if (!s.is_open()) {
    // Closed by the program itself: its last flush has happened, and a write
    // that failed shows in the stream's state or was seen by the watch.
    const bool bad = !s.good() || first != 0;
    unwatch(s);
    if (bad) stop(" error writing " + o.name + ": " + write_fault(w, 0));
  } else {
    s.flush();
    const bool bad = !s.good() || first != 0;
    unwatch(s);
    errno = 0;
    s.close();
    const int err = errno;
    if (bad || s.fail()) stop(" error writing " + o.name + ": " + write_fault(w, err));
  }
  // The file to be renamed into place starts on its way to the disk; the
  // placement waits for it (an output written in place has no such file).
  if (o.temp.empty()) return;
  if (const int fd = ::open(o.temp.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    start_write_out(fd);
    ::close(fd);
  }
}

void RunFileSet::flush_output(Output& o) {
  errno = 0;
  o.s->flush();
  if (!o.s->good()) stop(" error writing " + o.name + ": " + write_fault(o.watch, errno));
}

void RunFileSet::close(std::ofstream& s) {
  for (Output& o : outputs_)
    if (o.s == &s) close_output(o);
}

void RunFileSet::check_inputs() const {
  for (const Output& o : outputs_)
    for (const Input& in : inputs_)
      if (one_file(o.name, o.where, in.name, in.where)) refuse_input(o, in);
}

// What one placement has changed in place, so that a failure can give it
// back: the outputs renamed into place, with where the files they replaced
// went. Used under the lock of file creation.
class RunFileSet::Placement {
 public:
  // An output that stays open goes into place as a file of its own that
  // holds the stream's text as it stands, renamed over the output's name
  // like a file written whole: the file in place is never written to, so
  // that the name holds a whole text at every moment, even when the run is
  // killed. That file is the output's spare (the file its name held before
  // the last part, kept beside it) with the bytes added since appended to
  // it, or where there is none, a whole copy. The file the name holds, when
  // it is the one the last part left there, becomes the spare in its turn:
  // each part copies what the last two parts added, never the whole text
  // again. An output whose file in place is as the last part left it and to
  // which nothing was added since does not move. The file renamed into
  // place takes the permissions of the file it replaces.
  void add_open(Output& o) {
    struct stat st {}, at {};
    if (::stat(o.temp.c_str(), &st) != 0) fail(o, std::strerror(errno));
    const bool there = ::stat(o.where.c_str(), &at) == 0 && S_ISREG(at.st_mode);
    // The file the last part left there, of the length it left.
    const bool ours = there && o.placed >= 0 && at.st_dev == o.placed_dev && at.st_ino == o.placed_ino &&
                      at.st_size == o.placed;
    if (ours && st.st_size == o.placed) return;
    const mode_t mode = (there ? at.st_mode : st.st_mode) & 07777;
    Rename* r = update_spare(o, st.st_size, mode);
    if (r == nullptr) r = &stage_copy(o, st.st_size, mode);
    r->keeps_previous = ours;
  }
  // An output written whole under its temporary name.
  void add_whole(Output& o) {
    drop_spare(o);
    renames_.push_back(staged(o, o.temp, o.slot, false));
  }

  // The output's spare, if any, removed.
  static void drop_spare(Output& o) {
    if (o.spare.empty()) return;
    remove_temp_file(o.spare);
    release_temp_slot(o.spare_slot);
    o.spare.clear();
    o.spare_slot = -1;
  }

  // Every staged file written out to the disk, before any is renamed into
  // place: the data of each is on its way already (start_write_out), so the
  // syncs one after the other mostly wait once. A sync that fails is a write
  // that fails: nothing has moved yet; the stop names the output, as a write
  // of its own file that fails (" error writing <name>: <reason>") or, for
  // the copy of an output that stays open, as the copy does.
  void write_out() {
    for (const Rename& r : renames_) {
      const std::string fault = written_out(r.staged);
      if (fault.empty()) continue;
      if (r.copy) fail(*r.o, fault);
      give_back_and_stop(" error writing " + r.o->name + ": " + fault);
    }
  }

  // Every staged file renamed into place, in order. The file each replaces
  // changes places with it (an exchange), so that a failure can give it
  // back; a file system without the exchange keeps it, linked or copied,
  // under a second name (keep_and_rename).
  void rename_all() {
    for (Rename& r : renames_) {
      const std::string& target = r.o->where;
      // Only a regular file changes places: whatever else stands there (a
      // directory, say) is refused by the rename as before.
      struct stat st {};
      const bool file = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      if (file && exchange(r.staged, target) == 0) {
        r.done = Done::exchanged;
        continue;
      }
      int err = file ? errno : ENOENT;
      if (err == ENOENT) {
        if (std::rename(r.staged.c_str(), target.c_str()) == 0) {
          r.done = Done::fresh;
          continue;
        }
        err = errno;
      } else if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        const std::string fault = keep_and_rename(r);
        if (!fault.empty()) fail(*r.o, fault);
        continue;
      }
      fail(*r.o, std::strerror(err));
    }
  }

  // Every folder an output was renamed in written out to the disk, so that
  // a run that ends leaves its outputs there after a power cut. A folder
  // that cannot be is a write that fails: what the placement changed is
  // given back, and the stop names the first output renamed in it.
  void sync_folders() {
    std::vector<std::string> done;
    for (const Rename& r : renames_) {
      if (r.done == Done::none) continue;
      const std::string dir = folder_of(r.o->where);
      if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
      done.push_back(dir);
      const std::string fault = folder_written_out(dir);
      if (!fault.empty()) fail(*r.o, "cannot write its folder to the disk: " + fault);
    }
  }

  // Everything is in place: the replaced files go (an open output keeps the
  // one the last part had left in place, as its spare), and the outputs
  // note what they left in place.
  void finish() {
    for (Rename& r : renames_) {
      Output& o = *r.o;
      // The file the output's name held is under the staged name after an
      // exchange, under its second name when kept, and nowhere when the name
      // held none; the staged name is the output's own otherwise.
      std::string replaced;
      int replaced_slot = -1;
      if (r.done == Done::exchanged) {
        replaced = r.staged;
        replaced_slot = r.slot;
      } else {
        release_temp_slot(r.slot);
        if (r.done == Done::kept) {
          replaced = r.kept;
          replaced_slot = r.kept_slot;
        }
      }
      if (r.keeps_previous && !replaced.empty()) {
        o.spare = replaced;
        o.spare_slot = replaced_slot;
      } else if (!replaced.empty()) {
        remove_temp_file(replaced);
        release_temp_slot(replaced_slot);
      }
      if (r.copy) {
        o.placed_dev = r.dev;
        o.placed_ino = r.ino;
        o.placed = r.size;
      } else {
        o.temp.clear();
        o.slot = -1;
        o.placed = -1;
      }
    }
  }

  // Gives back every change made in place, removes the staged copies and
  // stops the run: " cannot put <name> in place: <why>". A file that cannot
  // be given back (its directory made read-only meanwhile) is named, and so
  // is the name its previous text is left under, which is not removed:
  //   "; <name> could not be given back: <why>; its previous text is in <name>.XXXXXX"
  // each with the reason of its own step. That message is written at once,
  // under the lock of file creation: a signal that came meanwhile ends the
  // run as soon as the lock goes, and the message must be out by then.
  [[noreturn]] void fail(const Output& o, const std::string& why) {
    give_back_and_stop(" cannot put " + o.name + " in place: " + why);
  }

  // fail() with the message's beginning given.
  [[noreturn]] void give_back_and_stop(const std::string& what) {
    std::string& left = left_;
    for (auto r = renames_.rbegin(); r != renames_.rend(); ++r) {
      const std::string& target = r->o->where;
      switch (r->done) {
        case Done::none: break;
        case Done::exchanged:
          // The previous file is under the staged name until exchanged back.
          if (exchange(r->staged, target) != 0) keep_previous(*r, r->staged, errno, left);
          break;
        case Done::fresh:
          if (std::rename(target.c_str(), r->staged.c_str()) != 0)
            left += "; " + r->o->name + " could not be given back: " + std::strerror(errno);
          break;
        case Done::kept:
          // The previous file is under its second name: renamed back over
          // the new one in one step, so that the output's name never stands
          // for no file. Where that fails, the name keeps the new file.
          if (std::rename(r->kept.c_str(), target.c_str()) != 0) keep_previous(*r, r->kept, errno, left);
          // Either way the output's own temporary file is gone (renamed into
          // place): a later part writes it anew.
          if (!r->copy && !r->o->temp.empty()) {
            release_temp_slot(r->o->slot);
            r->o->temp.clear();
            r->o->slot = -1;
          }
          break;
      }
      r->done = Done::none;
    }
    for (const Rename& r : renames_) {
      if (r.kept_slot >= 0) {
        if (r.previous != r.kept) remove_temp_file(r.kept);
        release_temp_slot(r.kept_slot);
      }
      if (!r.copy) continue;
      if (r.previous != r.staged) remove_temp_file(r.staged);
      release_temp_slot(r.slot);
    }
    renames_.clear();
    const std::string message = what + left;
    if (!left.empty()) stop_said(message);
    stop(message);
  }

 private:
  enum class Done { none, exchanged, fresh, kept };
  struct Rename {
    Output* o = nullptr;
    std::string previous;  // where the replaced file stays when it cannot be given back
    std::string staged;  // the name renamed into place
    int slot = -1;       // its slot in the interrupt registry
    bool copy = false;   // a file of an open output (else the output's own temporary file)
    bool keeps_previous = false;  // the replaced file, the one the last part left, is kept as the spare
    Done done = Done::none;
    std::string kept;    // Done::kept: the second name of the replaced file (a link or a copy)
    int kept_slot = -1;
    dev_t dev = 0;       // a file of an open output: the file it is, and its length
    ino_t ino = 0;
    off_t size = 0;
  };
  // The replaced file cannot go back to its name: it stays where it is,
  // named in the message, and is no longer the run's to remove.
  static void keep_previous(Rename& r, const std::string& where, int err, std::string& left) {
    left += "; " + r.o->name + " could not be given back: " + std::strerror(err) + "; its previous text is in " +
            where;
    r.previous = where;
    if (!r.copy && where == r.o->temp) {
      release_temp_slot(r.o->slot);
      r.o->temp.clear();
      r.o->slot = -1;
    }
  }
  static Rename staged(Output& o, std::string name, int slot, bool copy) {
    Rename r;
    r.o = &o;
    r.staged = std::move(name);
    r.slot = slot;
    r.copy = copy;
    return r;
  }

  // The output's spare, an earlier text of the stream's file, brought up to
  // its first `length` bytes, given the permissions `mode` and staged to be
  // renamed into place. Null where there is none, or it is not such a text
  // (it is then removed).
  Rename* update_spare(Output& o, off_t length, mode_t mode) {
    if (o.spare.empty()) return nullptr;
    renames_.push_back(staged(o, o.spare, o.spare_slot, true));
    o.spare.clear();
    o.spare_slot = -1;
    Rename& r = renames_.back();
    const int to = ::open(r.staged.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (to < 0 || ::fstat(to, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > length) {
      if (to >= 0) ::close(to);
      remove_temp_file(r.staged);
      release_temp_slot(r.slot);
      renames_.pop_back();
      return nullptr;
    }
    ::fchmod(to, mode);  // a volume without modes keeps its own
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    r.size = length;
    const int from = ::open(o.temp.c_str(), O_RDONLY | O_CLOEXEC);
    std::string fault = from >= 0 ? copy_range(from, to, st.st_size, length) : std::strerror(errno);
    if (from >= 0) ::close(from);
    if (fault.empty()) start_write_out(to);
    if (::close(to) != 0 && fault.empty()) fault = std::strerror(errno);
    if (!fault.empty()) fail(o, fault);
    return &r;
  }

  // The output as its stream holds it now (its first `length` bytes), copied
  // whole under a second temporary name beside it with the permissions
  // `mode`, to be renamed into place; the stream goes on writing the first.
  Rename& stage_copy(Output& o, off_t length, mode_t mode) {
    const TempSlot slot = take_temp_slot(o.where + ".XXXXXX");
    const int fd = ::mkstemp(slot.name);
    if (fd < 0) {
      const int err = errno;
      release_temp_slot(slot.index);
      fail(o, std::strerror(err));
    }
    ::fchmod(fd, mode);
    struct stat made {};
    ::fstat(fd, &made);
    renames_.push_back(staged(o, slot.name, slot.index, true));
    Rename& r = renames_.back();
    r.dev = made.st_dev;
    r.ino = made.st_ino;
    r.size = length;
    const int from = ::open(o.temp.c_str(), O_RDONLY | O_CLOEXEC);
    std::string fault = from >= 0 ? copy_range(from, fd, 0, length) : std::strerror(errno);
    if (from >= 0) ::close(from);
    if (fault.empty()) start_write_out(fd);
    if (::close(fd) != 0 && fault.empty()) fault = std::strerror(errno);
    if (!fault.empty()) fail(o, fault);
    return r;
  }

  // Where files cannot change places (exFAT, FAT): the file in place gets a
  // second name beside it, then the staged one is renamed over the output's
  // name in one step, so that the name always holds a whole file, the
  // previous text or the new. The second name is a hard link where the
  // volume has them; elsewhere it is a copy of the file, written out to the
  // volume before the rename (as the staged file was). A failure later in the
  // placement renames it back over the output. Empty when done, otherwise
  // the step that failed and why; nothing is then changed in place.
  static std::string keep_and_rename(Rename& r) {
    const std::string& target = r.o->where;
    const TempSlot slot = take_temp_slot(target + ".XXXXXX");
    const int fd = ::mkstemp(slot.name);
    if (fd < 0) {
      const int err = errno;
      release_temp_slot(slot.index);
      return std::string("cannot make a second name for the file it replaces: ") + std::strerror(err);
    }
    ::close(fd);
    // The unique name made, it is taken by the link instead.
    if (::unlink(slot.name) != 0) {
      const int err = errno;
      remove_temp_file(slot.name);
      release_temp_slot(slot.index);
      return std::string("cannot remove the placeholder of a second name for the file it replaces: ") +
             std::strerror(err);
    }
    const bool linked = ::link(target.c_str(), slot.name) == 0;
    std::string fault;
    if (!linked) fault = copy_previous(target, slot.name);
    if (fault.empty() && std::rename(r.staged.c_str(), target.c_str()) != 0) fault = std::strerror(errno);
    if (!fault.empty()) {
      // Nothing moved into place: the second name goes.
      remove_temp_file(slot.name);
      release_temp_slot(slot.index);
      return fault;
    }
    r.kept = slot.name;
    r.kept_slot = slot.index;
    r.done = Done::kept;
    return {};
  }

  // The file `target` copied whole to the new file `copy` (its name taken
  // in the registry), with its permissions, and written out to the volume:
  // every write checked. Empty when done, otherwise the step and why.
  static std::string copy_previous(const std::string& target, const std::string& copy) {
    const std::string step = "cannot copy the file it replaces: ";
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return step + std::strerror(errno);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) return step + std::strerror(errno);
    ::fchmod(fd, st.st_mode & 07777);  // the creation mask aside; a volume without modes keeps its own
    std::string fault = copy_whole(target, fd);
    if (fault.empty() && ::fsync(fd) != 0) fault = std::strerror(errno);
    if (::close(fd) != 0 && fault.empty()) fault = std::strerror(errno);
    return fault.empty() ? fault : step + fault;
  }

  std::vector<Rename> renames_;
  std::string left_;  // the files that could not be given back, for the message
};

void RunFileSet::commit() {
  for (Output& o : outputs_) close_output(o);
  check_inputs();
  // Every output goes into place, or none; none once a signal is seen.
  const FileCreation creating;
  Placement p;
  for (Output& o : outputs_)
    if (!o.temp.empty()) p.add_whole(o);
  p.write_out();
  p.rename_all();
  p.sync_folders();
  p.finish();
}

void RunFileSet::put_in_place() {
  check_inputs();
  // Every stream written out first, outside the lock (a pipe's reader may
  // make a flush wait): a write that fails stops the part before anything
  // moves.
  for (Output& o : outputs_) {
    if (o.s != nullptr && o.s->is_open()) {
      flush_output(o);
    } else {
      close_output(o);
    }
  }
  // The part's outputs go into place together, or none; none once a signal
  // is seen.
  const FileCreation creating;
  Placement p;
  for (Output& o : outputs_) {
    if (o.temp.empty()) continue;
    if (o.s != nullptr)
      p.add_open(o);
    else
      p.add_whole(o);
  }
  p.write_out();
  p.rename_all();
  p.sync_folders();
  p.finish();
}

std::string RunFileSet::check_writable(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
  const FileCreation creating;
  const TempSlot slot = take_temp_slot(normalised(name) + ".XXXXXX");
  const int fd = ::mkstemp(slot.name);
  const int err = errno;
  if (fd >= 0) {
    ::close(fd);
    remove_temp_file(slot.name);
  }
  release_temp_slot(slot.index);
  return fd >= 0 ? std::string() : std::strerror(err);
}

std::string RunFileSet::writing_name(const std::string& name) const {
  const std::string where = normalised(name);
  for (const Output& o : outputs_)
    if (o.where == where && !o.temp.empty()) return o.temp;
  return name;
}

}  // namespace klib
