/*
 * Provides file helpers on POSIX systems. ReadFile reads a whole file. MakeDirs creates missing
 * directories, parents first. WriteFileAtomic writes to a mkstemp file beside the target, syncs it
 * to disk and renames it over the target. Error messages end with the lowercased strerror text.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quoll {
namespace fs = std::filesystem;

namespace {

std::string reason(int err) {
  std::string s = std::strerror(err);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Result<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + path.string() + " : " + reason(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  // A directory opens as a stream on Linux and reads as nothing.
  std::error_code ec;
  // A directory can open as a stream and read as nothing, so it is rejected here rather than
  // returned as an empty file.
  if (in.bad() || fs::is_directory(path, ec)) return Error("cannot read " + path.string());
  return ss.str();
}

Status MakeDirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return Ok();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return Ok();
  // Parents are created first. The parent != dir test stops the recursion at the root, whose
  // parent is itself.
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto err = MakeDirs(parent, mode)) return err;
  }
  // EEXIST counts as success, so a directory made at the same moment by another process is not an
  // error.
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return Error("cannot create the directory " + dir.string() + " : " + reason(errno));
  }
  return Ok();
}

Status WriteFileAtomic(const fs::path& path, std::string_view data, unsigned mode,
                       unsigned dir_mode) {
  fs::path dir = path.parent_path();
  if (auto err = MakeDirs(dir, dir_mode)) return err;
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  // The temporary file sits in the target's directory so that rename stays on one filesystem. "."
  // is used when the path has no parent.
  std::string tmpl = ((dir.empty() ? fs::path(".") : dir) / name).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return Error("cannot write " + path.string() + " : " + reason(errno));
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Error("cannot write " + path.string() + " : " + reason(err));
  };
  // fchmod sets the exact mode regardless of the umask that mkstemp's 0600 would otherwise keep.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errno);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write is retried, and a short write advances p so that the rest is written
      // next.
      if (errno == EINTR) continue;
      return fail(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Syncing before the rename means the name never points at data that is not yet on disk.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Error("cannot write " + path.string() + " : " + reason(err));
  }
  // rename replaces an existing target in one step. On failure the temporary file is removed and
  // the target is untouched.
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return Error("cannot write " + path.string() + " : " + reason(err));
  }
  return Ok();
}

}  // namespace quoll
