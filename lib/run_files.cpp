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
// exist, one normalised path when neither does. A device or a pipe (an
// output sent to /dev/null, say) is no file to keep and clashes with nothing.
bool one_file(const std::string& a, const std::string& wa, const std::string& b, const std::string& wb) {
  struct stat sa {}, sb {};
  const bool ea = ::stat(a.c_str(), &sa) == 0;
  const bool eb = ::stat(b.c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode);
  if (ea || eb) return false;
  return wa == wb;
}

// The permissions a new output gets: those of the file it replaces, or
// those a newly created file would have.
mode_t output_mode(const struct stat* old) {
  if (old != nullptr) return old->st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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
      stop(" " + p.key + " and " + o.key + " are one file (" + o.name + "): refused, nothing was written");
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
  ::close(fd);
  o->temp = slot.name;
  o->slot = slot.index;
  if ((mode & std::ios::app) && exists) {
    // Appending continues the file as it stands.
    std::error_code ec;
    fs::copy_file(target, o->temp, fs::copy_options::overwrite_existing, ec);
    if (ec) return ec.message();
  }
  errno = 0;
  s.open(o->temp, mode);
  if (!s.is_open()) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  name_output(s, name);
  o->s = &s;
  return {};
}

void RunFileSet::close_output(Output& o) {
  if (o.s == nullptr) return;
  std::ofstream& s = *o.s;
  o.s = nullptr;
  if (!s.is_open()) return;
  s.flush();
  const bool bad = !s.good();
  s.close();
  if (bad || s.fail()) stop(" error writing " + o.name);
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

void RunFileSet::rename_into_place(Output& o) {
  if (o.temp.empty()) return;
  if (std::rename(o.temp.c_str(), o.where.c_str()) != 0) {
    stop(" cannot put " + o.name + " in place: " + std::strerror(errno));
  }
  release_temp_slot(o.slot);
  o.temp.clear();
  o.slot = -1;
  o.placed = -1;
}

// The output as its stream holds it now (flushed) goes into place through a
// second temporary name; the stream goes on writing the first.
void RunFileSet::copy_into_place(Output& o) {
  struct stat st {};
  if (::stat(o.temp.c_str(), &st) != 0) stop(" cannot put " + o.name + " in place: " + std::strerror(errno));
  const TempSlot slot = take_temp_slot(o.where + ".XXXXXX");
  const int fd = ::mkstemp(slot.name);
  if (fd < 0) {
    const int err = errno;
    release_temp_slot(slot.index);
    stop(" cannot put " + o.name + " in place: " + std::strerror(err));
  }
  ::fchmod(fd, st.st_mode & 07777);
  struct stat made {};
  ::fstat(fd, &made);
  ::close(fd);
  const std::string copy = slot.name;
  std::error_code ec;
  fs::copy_file(o.temp, copy, fs::copy_options::overwrite_existing, ec);
  std::string fault = ec ? ec.message() : std::string();
  if (fault.empty() && std::rename(copy.c_str(), o.where.c_str()) != 0) fault = std::strerror(errno);
  if (!fault.empty()) remove_temp_file(copy);
  release_temp_slot(slot.index);
  if (!fault.empty()) stop(" cannot put " + o.name + " in place: " + fault);
  o.placed_dev = made.st_dev;
  o.placed_ino = made.st_ino;
  o.placed = st.st_size;
}

namespace {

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

}  // namespace

// The bytes the stream added (flushed) since the last part, appended to the
// file in place. False when there is nothing to add them to: no part put
// the output there yet, or the file there is no longer the one left there
// (removed, replaced, or changed in length), so that a whole copy goes
// there instead. A failure cuts the file back to what it held and stops.
bool RunFileSet::append_into_place(Output& o) {
  if (o.placed < 0) return false;
  // Never waits on the open (a pipe put there meanwhile is no file to add
  // to): the lock of file creation is held here.
  const int to = ::open(o.where.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (to < 0) return false;
  struct stat st {}, sf {};
  const bool same = ::fstat(to, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == o.placed_dev &&
                    st.st_ino == o.placed_ino && st.st_size == o.placed;
  const int from = same ? ::open(o.temp.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (from < 0 || ::fstat(from, &sf) != 0 || sf.st_size < o.placed) {
    if (from >= 0) ::close(from);
    ::close(to);
    return false;
  }
  std::string fault = copy_range(from, to, o.placed, sf.st_size);
  ::close(from);
  if (!fault.empty() && ::ftruncate(to, o.placed) != 0) fault += ", and it could not be cut back to the last part";
  if (::close(to) != 0 && fault.empty()) fault = std::strerror(errno);
  if (!fault.empty()) stop(" cannot put " + o.name + " in place: " + fault);
  o.placed = sf.st_size;
  return true;
}

void RunFileSet::commit() {
  for (Output& o : outputs_) close_output(o);
  check_inputs();
  // Every output goes into place, or none once a signal is seen.
  const FileCreation creating;
  for (Output& o : outputs_) rename_into_place(o);
}

void RunFileSet::put_in_place() {
  check_inputs();
  // The job's outputs go into place together, or none once a signal is seen.
  const FileCreation creating;
  for (Output& o : outputs_) {
    if (o.s != nullptr && o.s->is_open()) {
      if (o.temp.empty()) continue;
      o.s->flush();
      if (!o.s->good()) stop(" error writing " + o.name);
      if (!append_into_place(o)) copy_into_place(o);
    } else {
      close_output(o);
      rename_into_place(o);
    }
  }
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
