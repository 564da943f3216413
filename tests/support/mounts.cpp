/*
 * Mounts a tmpfs of limited size or an exFAT volume for a test and takes it down in the
 * destructor. The tmpfs needs one mount call, while the exFAT volume goes from image file through
 * formatting and a loop device to a FUSE mount. A command that fails there ends the constructor
 * with a reason and mounted_ false; the destructor reads mounted_ and loop_ to undo just the steps
 * that were reached, last one first.
 */
#include "tests/support/mounts.hpp"

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/exec.hpp"

namespace testsupport {

namespace fs = std::filesystem;

SmallFileSystem::SmallFileSystem(const fs::path& dir, std::size_t bytes, std::size_t inodes) : dir_(dir) {
  fs::create_directories(dir);
  std::string size = "size=" + std::to_string(bytes);
  // With 65536 bytes and 8 inodes the options read "size=65536,nr_inodes=8"; 0 leaves the inode
  // option out.
  if (inodes > 0) size += ",nr_inodes=" + std::to_string(inodes);
  mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

namespace {

// Runs a command of the system quietly (found in the system's folders where
// the PATH leaves them out); its standard output into `out` when given.
bool quietly(std::vector<std::string> argv, const fs::path& log, std::string* out = nullptr) {
  for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
    if (fs::exists(folder + argv[0])) {
      argv[0] = folder + argv[0];
      break;
    }
  }
  klib::Redirect r;
  r.kind = klib::Redirect::Kind::out;
  r.file = log.string();
  r.err_file = log.string() + ".err";
  const bool ok = klib::run_command(argv, r) == 0;
  // Only the first line is taken, without its line end, and it must be read before the log is
  // removed.
  if (out != nullptr) {
    std::ifstream is(log);
    std::getline(is, *out);
  }
  fs::remove(log);
  fs::remove(log.string() + ".err");
  return ok;
}

}  // namespace

ExfatFileSystem::ExfatFileSystem(const fs::path& dir, std::size_t bytes)
    : dir_(dir), image_(dir.string() + ".img") {
  const fs::path log = dir.string() + ".log";
  if (::geteuid() != 0) {
    why_not_ = "an exFAT volume is mounted only by a test run as root";
    return;
  }
  if (!fs::exists("/dev/fuse")) {
    why_not_ = "no /dev/fuse here: no exFAT volume can be mounted";
    return;
  }
  fs::create_directories(dir);
  {
    // Opening the stream creates the file, since resize_file needs an existing one.
    std::ofstream img(image_, std::ios::binary);
  }
  fs::resize_file(image_, bytes);
  if (!quietly({"mkfs.exfat", image_.string()}, log)) {
    why_not_ = "mkfs.exfat (exfatprogs) is not installed or failed";
    return;
  }
  if (!quietly({"losetup", "-f", "--show", image_.string()}, log, &loop_) || loop_.empty()) {
    why_not_ = "no loop device could be set up for an exFAT image";
    // The destructor detaches whatever loop_ names, so a failed set-up must leave it empty.
    loop_.clear();
    return;
  }
  if (!quietly({"mount.exfat-fuse", loop_, dir.string()}, log)) {
    why_not_ = "mount.exfat-fuse (exfat-fuse) is not installed or failed";
    return;
  }
  mounted_ = true;
}

ExfatFileSystem::~ExfatFileSystem() {
  const fs::path log = dir_.string() + ".log";
  if (mounted_ && ::umount2(dir_.c_str(), 0) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
  // A device still held by the exiting file system is let go when it closes.
  if (!loop_.empty()) quietly({"losetup", "-d", loop_}, log);
  // With an error code the removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove(image_, ec);
}

}  // namespace testsupport
