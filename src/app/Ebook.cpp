/*
 * Copies a chosen e-book image into the program's temporary folder as a single file that appears
 * only when the copy is complete, and returns its path. Any failure (no temporary folder, an
 * unreadable source or a failed commit) is shown in an error box and yields an empty path.
 */
#include "app/Ebook.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "app/Settings.h"
#include "link/FileNames.h"
#include "rom/OutputFile.h"
#include "session/Texts.h"

namespace pendra {

std::string ConfigureEbook(const std::string& source, UserIo& ui) {
  std::string folder;
  try {
    folder = TemporaryFolderPath();
  } catch (const std::exception& e) {
    ui.ErrorBox(e.what(), text::kErrorTitle);
    return {};
  }
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // The deleter closes the source on every return path below, including the early error returns.
  std::unique_ptr<std::FILE, Closer> in(OpenFile(source, "rb"));
  if (!in) {
    ui.ErrorBox(fmt::format("{}: {}", source, std::strerror(errno)), text::kErrorTitle);
    return {};
  }
  // Written whole or not at all, so a download never takes half an e-book.
  OutputFile out(folder + text::kEbookFileName);
  char buffer[1 << 16];
  std::size_t got;
  while (out.Ok() && (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) out.Write(buffer, got);
  // errno still holds the reason fread failed, since nothing since has changed it.
  if (std::ferror(in.get())) {
    ui.ErrorBox(fmt::format("{}: {}", source, std::strerror(errno)), text::kErrorTitle);
    return {};
  }
  if (!out.Commit()) {
    ui.ErrorBox(out.Error(), text::kErrorTitle);
    return {};
  }
  return out.Path();
}

}  // namespace pendra
