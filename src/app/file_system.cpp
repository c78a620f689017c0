// The file-system questions (file_system.h), one #if per operating system.
// POSIX follows a path's symbolic links itself, one lstat and readlink per
// link (at most 40, as the kernel allows), so that a replacement lands beside
// the file a link names and the link survives; Windows asks the handle for
// its final path. Cost: a few system calls per question.
#include "file_system.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace roughpi {

namespace {

// A name no other writer picks: the stem, then 64 random bits. Creation is
// exclusive anyway; the randomness only spares retries.
std::string fresh_name(std::string_view stem) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device device;
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ static_cast<std::uint64_t>(now);
  }();
  std::mt19937_64 mix(seed + counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "%016llx.tmp", static_cast<unsigned long long>(mix()));
  return std::string(stem) + suffix;
}

std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

bool is_separator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

#if defined(_WIN32)
std::string windows_error_text(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                              message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(code) : message;
}

std::string last_error_text() { return windows_error_text(GetLastError()); }

HANDLE as_handle(WriteHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

// Paths on Windows differ by case alone only where the folder says so,
// which is rare: a missing file is told by its lower-cased full path.
std::string full_path_key(const std::string& path) {
  char buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) return "";
  std::string key(buffer, length);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return "p:" + key;
}

std::string file_key(const BY_HANDLE_FILE_INFORMATION& info) {
  return "f:" + std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
         std::to_string(info.nFileIndexLow);
}

bool same_as_standard_stream(const BY_HANDLE_FILE_INFORMATION& info, DWORD which, HANDLE& stream) {
  stream = GetStdHandle(which);
  BY_HANDLE_FILE_INFORMATION other;
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || GetFileType(stream) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(stream, &other)) {
    return false;
  }
  return file_key(other) == file_key(info);
}
#else
std::string file_key(const struct stat& st) {
  return "f:" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The descriptor (1 or 2) whose file is `st`, or -1.
int standard_stream_of(const struct stat& st) {
  for (const int fd : {1, 2}) {
    struct stat stream;
    if (fstat(fd, &stream) == 0 && same_file(stream, st)) return fd;
  }
  return -1;
}

// Follows the symbolic links of the path's last part. Returns 0 and the
// path of the first part that is not a link (it may not exist), or errno.
int follow_links(const std::string& path, std::string& out) {
  std::string at = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      out = at;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      out = at;
      return 0;
    }
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    target.resize(static_cast<std::size_t>(length));
    at = !target.empty() && target[0] == '/' ? target : joined_path(folder_of(at), target);
  }
  return ELOOP;
}
#endif

}  // namespace

std::string folder_of(const std::string& path) {
  std::size_t n = path.size();
  while (n > 0 && !is_separator(path[n - 1])) --n;  // drop the last part
  if (n == 0) return ".";
  while (n > 1 && is_separator(path[n - 1])) --n;  // and the separators before it
#if defined(_WIN32)
  if (n == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
#endif
  return path.substr(0, n);
}

std::string name_of(const std::string& path) {
  std::size_t n = path.size();
  while (n > 0 && !is_separator(path[n - 1])) --n;
  return path.substr(n);
}

PathFacts path_facts(const std::string& path) {
  PathFacts facts;
#if defined(_WIN32)
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A console (CON) opens only with an access to it.
    HANDLE device = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                        ? INVALID_HANDLE_VALUE
                        : CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
      const DWORD type = GetFileType(device);
      CloseHandle(device);
      if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts.kind = PathKind::in_place;
        return facts;
      }
    }
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      facts.kind = PathKind::missing;
      facts.final_path = path;
      facts.identity = full_path_key(path);
    } else {
      facts.error = windows_error_text(code);
    }
    return facts;
  }
  const DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    facts.kind = PathKind::in_place;  // NUL, CON, a pipe
    CloseHandle(h);
    return facts;
  }
  facts.identity = file_key(info);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    facts.kind = PathKind::folder;
    CloseHandle(h);
    return facts;
  }
  facts.kind = PathKind::regular;
  facts.final_path = path;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(h, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    if (length > 0 && length < sizeof buffer) facts.final_path.assign(buffer, length);
  }
  HANDLE stream;
  facts.open_stream = same_as_standard_stream(info, STD_OUTPUT_HANDLE, stream) ||
                      same_as_standard_stream(info, STD_ERROR_HANDLE, stream);
  CloseHandle(h);
  return facts;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      facts.error = std::strerror(errno);
      return facts;
    }
    // Missing, or a link to something missing: a file would go where the
    // links lead.
    std::string final_path;
    const int error = follow_links(path, final_path);
    if (error != 0) {
      facts.error = std::strerror(error);
      return facts;
    }
    facts.kind = PathKind::missing;
    facts.final_path = final_path;
    char resolved[PATH_MAX];
    if (realpath(folder_of(final_path).c_str(), resolved) != nullptr) {
      facts.identity = "p:" + joined_path(resolved, name_of(final_path));
    }
    return facts;
  }
  facts.identity = file_key(st);
  if (S_ISDIR(st.st_mode)) {
    facts.kind = PathKind::folder;
    return facts;
  }
  if (!S_ISREG(st.st_mode)) {
    facts.kind = PathKind::in_place;
    return facts;
  }
  facts.kind = PathKind::regular;
  facts.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
  // A link the kernel resolves itself (/proc/self/fd/1 reads as
  // "pipe:[...]" or a deleted file's name) leads nowhere when followed by
  // name: that file is only reachable as it is, so it is written in place.
  std::string final_path;
  struct stat final_st;
  if (follow_links(path, final_path) != 0 || stat(final_path.c_str(), &final_st) != 0 ||
      !same_file(final_st, st)) {
    facts.open_stream = true;
    final_path = path;
  }
  facts.final_path = final_path;
  if (standard_stream_of(st) != -1) facts.open_stream = true;
  return facts;
#endif
}

std::string write_permission_problem(const std::string& path) {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return windows_error_text(ERROR_ACCESS_DENIED);
  }
  return "";
#else
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return "";
  return std::strerror(errno);
#endif
}

std::string create_fresh_file(const std::string& folder, std::string_view stem, std::string& created,
                              WriteHandle& handle) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = joined_path(folder, fresh_name(stem));
#if defined(_WIN32)
    // CREATE_NEW fails on any existing name, a link included. Shared for
    // deleting, so that it can take its target's place while it is open.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      return windows_error_text(code);
    }
    handle.value = reinterpret_cast<std::intptr_t>(h);
#else
    // O_EXCL with O_CREAT fails on any existing name, a dangling link included.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      struct stat st;
      // procfs and the like answer a new name with ENOENT in a folder that exists.
      if (error == ENOENT && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return "it takes no new files";
      }
      return std::strerror(error);
    }
    handle.value = fd;
#endif
    created = path;
    return "";
  }
  return "no fresh name was free after 100 tries";
}

std::string open_in_place(const std::string& path, bool append, WriteHandle& handle) {
#if defined(_WIN32)
  HANDLE h = CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error_text();
  handle.value = reinterpret_cast<std::intptr_t>(h);
#else
  // No O_CREAT: whatever is there is written, nothing is made.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0));
  if (fd < 0) return std::strerror(errno);
  handle.value = fd;
#endif
  return "";
}

bool standard_stream_handle(const std::string& path, WriteHandle& handle) {
#if defined(_WIN32)
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  HANDLE stream = nullptr;
  const bool found = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                     (same_as_standard_stream(info, STD_OUTPUT_HANDLE, stream) ||
                      same_as_standard_stream(info, STD_ERROR_HANDLE, stream));
  CloseHandle(h);
  if (found) handle.value = reinterpret_cast<std::intptr_t>(stream);
  return found;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const int fd = standard_stream_of(st);
  if (fd == -1) return false;
  handle.value = fd;
  return true;
#endif
}

std::string write_all(WriteHandle handle, std::string_view data) {
  while (!data.empty()) {
#if defined(_WIN32)
    const DWORD chunk = static_cast<DWORD>(data.size() < (1u << 30) ? data.size() : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle), data.data(), chunk, &written, nullptr)) return last_error_text();
    if (written == 0) return windows_error_text(ERROR_WRITE_FAULT);
#else
    const ssize_t written = write(static_cast<int>(handle.value), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (written == 0) return std::strerror(EIO);
#endif
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return "";
}

std::string flush_to_disk(WriteHandle handle) {
#if defined(_WIN32)
  if (FlushFileBuffers(as_handle(handle))) return "";
  const DWORD code = GetLastError();
  return code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION ? "" : windows_error_text(code);
#else
  if (fsync(static_cast<int>(handle.value)) == 0) return "";
  // EINVAL, EROFS: a file that cannot be synchronized, such as a pipe.
  return errno == EINVAL || errno == EROFS ? "" : std::strerror(errno);
#endif
}

void set_permissions(WriteHandle handle, std::uint32_t permissions) {
#if defined(_WIN32)
  (void)handle;
  (void)permissions;
#else
  (void)fchmod(static_cast<int>(handle.value), static_cast<mode_t>(permissions));
#endif
}

std::string close_file(WriteHandle& handle) {
  if (!handle.open()) return "";
#if defined(_WIN32)
  const bool closed = CloseHandle(as_handle(handle)) != 0;
  handle.value = -1;
  return closed ? "" : last_error_text();
#else
  const int result = close(static_cast<int>(handle.value));
  handle.value = -1;
  // After EINTR the descriptor is closed on Linux; the data were handed over.
  return result == 0 || errno == EINTR ? "" : std::strerror(errno);
#endif
}

std::string replace_file(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return "";
  return last_error_text();
#else
  if (rename(from.c_str(), to.c_str()) == 0) return "";
  return std::strerror(errno);
#endif
}

void sync_folder(const std::string& folder) {
#if defined(_WIN32)
  (void)folder;  // MOVEFILE_WRITE_THROUGH has made the rename durable
#else
  const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
#endif
}

void remove_created_file(const std::string& path) {
#if defined(_WIN32)
  DeleteFileA(path.c_str());
#else
  unlink(path.c_str());
#endif
}

std::string rename_if_absent(const std::string& from, const std::string& to, bool& existed) {
  existed = false;
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return "";
  const DWORD code = GetLastError();
  existed = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  return windows_error_text(code);
#else
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return "";
  }
  if (errno == EEXIST) {
    existed = true;
    return std::strerror(EEXIST);
  }
  // A file system without hard links: checked, then renamed (a second
  // writer in between would be replaced; the lock on the file still stops
  // every later one).
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    existed = true;
    return std::strerror(EEXIST);
  }
  if (rename(from.c_str(), to.c_str()) == 0) return "";
  return std::strerror(errno);
#endif
}

bool is_fresh_name(std::string_view name, std::string_view stem) {
  constexpr std::string_view suffix = ".tmp";
  if (name.size() != stem.size() + 16 + suffix.size() || name.substr(0, stem.size()) != stem ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  for (const char c : name.substr(stem.size(), 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string folder_names(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
#if defined(_WIN32)
  WIN32_FIND_DATAA entry;
  HANDLE h = FindFirstFileA(joined_path(folder, "*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? "" : windows_error_text(code);
  }
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &entry));
  const DWORD code = GetLastError();
  FindClose(h);
  return code == ERROR_NO_MORE_FILES ? "" : windows_error_text(code);
#else
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::strerror(errno);
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  closedir(dir);
  return error == 0 ? "" : std::strerror(error);
#endif
}

namespace {

#if defined(_WIN32)
// The locked byte: far past the end of any file roughpi writes.
constexpr DWORD lock_offset_high = 0x40000000;  // 2^62

bool lock_windows_handle(HANDLE h, bool exclusive, LockProblem& problem) {
  OVERLAPPED where{};
  where.Offset = 0;
  where.OffsetHigh = lock_offset_high;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, 1, 0, &where)) return true;
  const DWORD code = GetLastError();
  // Windows does not say which process holds a lock.
  problem.in_use = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING || code == ERROR_SHARING_VIOLATION;
  problem.holder = 0;
  if (!problem.in_use) problem.error = windows_error_text(code);
  return false;
}
#else
bool lock_descriptor(int fd, bool exclusive, LockProblem& problem) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  while (fcntl(fd, F_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno != EACCES && errno != EAGAIN) {
      problem.error = std::strerror(errno);
      return false;
    }
    problem.in_use = true;
    struct flock holder = lock;
    if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) problem.holder = holder.l_pid;
    return false;
  }
  return true;
}
#endif

}  // namespace

bool open_locked(const std::string& path, bool exclusive, WriteHandle& handle, LockProblem& problem) {
  problem = LockProblem();
  handle = WriteHandle();
#if defined(_WIN32)
  HANDLE h = CreateFileA(path.c_str(), exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    problem.error = last_error_text();
    return false;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    problem.error = "it is not a regular file";
    return false;
  }
  if (!lock_windows_handle(h, exclusive, problem)) {
    CloseHandle(h);
    return false;
  }
  handle.value = reinterpret_cast<std::intptr_t>(h);
  return true;
#else
  // O_NONBLOCK: a FIFO put in the file's place does not stop the open.
  const int fd = open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    problem.error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    problem.error = "it is not a regular file";
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!lock_descriptor(fd, exclusive, problem)) {
    close(fd);
    return false;
  }
  handle.value = fd;
  return true;
#endif
}

bool lock_handle(WriteHandle handle, LockProblem& problem) {
  problem = LockProblem();
#if defined(_WIN32)
  return lock_windows_handle(as_handle(handle), true, problem);
#else
  return lock_descriptor(static_cast<int>(handle.value), true, problem);
#endif
}

bool names_open_file(const std::string& path, WriteHandle handle) {
#if defined(_WIN32)
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(as_handle(handle), &info)) return false;
  const PathFacts facts = path_facts(path);
  return facts.kind == PathKind::regular && facts.identity == file_key(info);
#else
  struct stat open_st, path_st;
  return fstat(static_cast<int>(handle.value), &open_st) == 0 && stat(path.c_str(), &path_st) == 0 &&
         same_file(open_st, path_st);
#endif
}

std::int64_t link_count(WriteHandle handle) {
#if defined(_WIN32)
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(as_handle(handle), &info)) return -1;
  return static_cast<std::int64_t>(info.nNumberOfLinks);
#else
  struct stat st;
  if (fstat(static_cast<int>(handle.value), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_nlink);
#endif
}

double seconds_since_modified(WriteHandle handle) {
#if defined(_WIN32)
  FILETIME written, now;
  if (!GetFileTime(as_handle(handle), nullptr, nullptr, &written)) return -1;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(now) - ticks(written)) / 1e7;  // 100 ns ticks
#else
  struct stat st;
  if (fstat(static_cast<int>(handle.value), &st) != 0) return -1;
  return std::difftime(std::time(nullptr), st.st_mtime);
#endif
}

std::string read_open_file(WriteHandle handle, std::size_t limit, std::string& text) {
  text.clear();
  char buffer[1 << 16];
#if defined(_WIN32)
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(as_handle(handle), start, nullptr, FILE_BEGIN)) return last_error_text();
  while (text.size() <= limit) {
    DWORD got = 0;
    if (!ReadFile(as_handle(handle), buffer, sizeof buffer, &got, nullptr)) return last_error_text();
    if (got == 0) break;
    text.append(buffer, got);
  }
#else
  const int fd = static_cast<int>(handle.value);
  while (text.size() <= limit) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
#endif
  if (text.size() > limit + 1) text.resize(limit + 1);
  return "";
}

}  // namespace roughpi
