// Writing a record file whole (record_files.h). The temporary lies beside the
// file, in the same folder, so the rename replaces the file in one step.
#include "app/record_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/shown_argument.h"

namespace roughpi {

namespace {

// The temporary is the path with ".tmp" added, so "out/run.csv" is written as "out/run.csv.tmp" in
// the same folder.
std::string temporary_of(const std::string& path) { return path + ".tmp"; }

std::string cannot_write(const std::string& path, const std::string& why) {
  return "cannot write the record " + shown_argument(path) + ": " + why;
}

}  // namespace

// Refuses a folder, then proves the folder can take a file by creating the temporary and removing
// it again; "" means the later write may go ahead.
std::string check_record_path(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return cannot_write(path, "it is a folder");
  const std::string temporary = temporary_of(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return cannot_write(path, std::strerror(errno));
  std::fclose(file);
  std::remove(temporary.c_str());
  return "";
}

std::string write_record_file(const std::string& path, const std::string& text) {
  const std::string temporary = temporary_of(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return cannot_write(path, std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Each errno is saved at once, since the next call may overwrite it and the message must name
  // the step that failed.
  const int write_error = errno;
  const bool closed = std::fclose(file) == 0;
  const int close_error = errno;
  // On any failure the temporary is removed, so no half-written file is left beside the record.
  if (!written || !closed) {
    std::remove(temporary.c_str());
    return cannot_write(path, std::strerror(!written ? write_error : close_error));
  }
  std::error_code error;
  // The rename puts the finished file over any existing record in one step.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    return cannot_write(path, error.message());
  }
  return "";
}

}  // namespace roughpi
