/*
 * Finds the file the program runs from and replaces it with a new ELF image. The new bytes go to a
 * temporary file in the target's folder, get their permissions and are flushed, and only then does
 * a rename put them in place. A failure before the rename removes the temporary file and leaves
 * the target as it was.
 */
#include "installer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace quill {

namespace {

std::string why(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

bool running_as_appimage() {
  const char* image = std::getenv("APPIMAGE");
  std::error_code ec;
  return image && *image == '/' && fs::is_regular_file(image, ec);
}

fs::path running_executable() {
  if (running_as_appimage()) return std::getenv("APPIMAGE");
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

Status install_executable(std::span<const std::uint8_t> payload, const fs::path& target) {
  static const std::uint8_t kElf[] = {0x7f, 'E', 'L', 'F'};
  if (payload.size() < sizeof kElf || std::memcmp(payload.data(), kElf, sizeof kElf) != 0)
    return fail("invalid updater binary format");
  if (target.empty() || !target.is_absolute()) return fail("cannot install the update: the program's own file is unknown");

  // Replacing a file by rename needs write permission on its folder, not on the file itself, so
  // the folder is what gets checked.
  const fs::path dir = target.parent_path();
  const std::string manual = "; download the new version and replace " + target.string() + " by hand";
  if (::access(dir.c_str(), W_OK) != 0)
    return fail("cannot install the update: the folder " + dir.string() + " of the program is not writable (" +
                why(errno) + ")" + manual);

  struct stat st {};
  // 0755 applies only when the target does not exist yet.
  mode_t mode = 0755;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // For /opt/app this gives /opt/.app.update-XXXXXX. The same folder means the same file system,
  // which rename needs. mkstemp writes the real name into tmpl, which later steps use.
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail("cannot install the update: " + why(errno) + manual);
  // Takes the error by value, because close and unlink may overwrite errno before the text is
  // built.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail("cannot install the update: " + why(err) + manual);
  };
  size_t done = 0;
  while (done < payload.size()) {
    ssize_t n = ::write(fd, payload.data() + done, payload.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file for its owner alone and not executable.
  if (::fchmod(fd, mode) != 0) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  // A failed close does not go through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail("cannot install the update: " + why(err) + manual);
  }
  if (std::rename(tmpl.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return fail("cannot install the update: " + why(err) + manual);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so a failure here does not fail the install.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok_status();
}

}  // namespace quill
