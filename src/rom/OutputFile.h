#pragma once
// A result file (an upload, a save backup) written under a temporary name in
// its target folder and renamed over the target only once it is complete: a
// failed or stopped transfer never destroys an existing file and never leaves
// a truncated one under the chosen name.
#include <cstddef>
#include <cstdio>
#include <string>

namespace pendra {

class OutputFile {
 public:
  // Creates the temporary beside `path`; Error() says why when it could not.
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Ok() const { return error_.empty(); }
  // The first failure, naming the file and giving the system's reason.
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

  bool Write(const void* data, std::size_t bytes);
  // Flushes the data to the disk and renames the temporary onto the target.
  bool Commit();

 private:
  void Fail(const char* what);

  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  std::string error_;
  bool committed_ = false;
};

}  // namespace pendra
