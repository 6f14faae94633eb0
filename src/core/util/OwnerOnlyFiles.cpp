/*
 * Creates or tightens files and folders so that only their owner can reach them. It uses POSIX
 * calls where the mode must be set at creation, and std::filesystem to check and remove group and
 * other permissions afterwards.
 */
#include "util/OwnerOnlyFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qm {

namespace fs = std::filesystem;

namespace {
constexpr auto kGroupAndOthers = fs::perms::group_all | fs::perms::others_all;
}  // namespace

void makeOwnerOnlyFolder(const fs::path& folder) {
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
  // mkdir applies 0700 minus the umask; EEXIST falls through to the checks below for a folder that
  // is already there.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw fs::filesystem_error("cannot create folder", folder, std::error_code(errno, std::generic_category()));
  }
  const auto status = fs::status(folder);
  if (!fs::is_directory(status)) {
    throw fs::filesystem_error("not a folder", folder, std::make_error_code(std::errc::not_a_directory));
  }
  if ((status.permissions() & kGroupAndOthers) != fs::perms::none) {
    fs::permissions(folder, kGroupAndOthers, fs::perm_options::remove);
  }
}

void restrictToOwner(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  // symlink_status does not follow links, so a symlink, a missing path or a non-regular file is
  // left untouched.
  if (ec || !fs::is_regular_file(status)) return;
  if ((status.permissions() & kGroupAndOthers) == fs::perms::none) return;
  fs::permissions(file, kGroupAndOthers, fs::perm_options::remove);
}

int openOwnerOnlyForAppend(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  // Only a regular file is ours to tighten (never a terminal or /dev/null named as the target).
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return fd;
}

}  // namespace qm
