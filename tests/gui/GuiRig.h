#pragma once
// What the window's tests share: a dialog host that answers from a script
// (working the real dialog widgets), a scratch folder with its own settings,
// temporary folder and virtual card, and sample game images.
#include <QDialog>
#include <QDir>
#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/DialogHost.h"
#include "gui/PendraMain.h"
#include "rom/Header.h"
#include "sim/VirtualCard.h"

namespace pendra::gui::test {

struct Shown {
  std::string kind;  // "message" or "ask"
  BoxIcon icon = BoxIcon::Information;
  std::string title;
  std::string text;
};

class ScriptedDialogs final : public DialogHost {
 public:
  std::vector<Shown> boxes;
  std::deque<Answer> answers;
  // Each works the dialog it is given (clicks, checks) and returns whether
  // it closed with OK.
  std::deque<std::function<bool(QDialog&)>> dialogs;
  std::vector<std::string> dialogTitles;
  // The files each file dialog returns, in order; an empty list cancels.
  std::deque<QStringList> files;
  std::vector<FileRequest> fileRequests;

  bool Run(QDialog& dialog) override {
    dialogTitles.push_back(dialog.windowTitle().toStdString());
    if (dialogs.empty()) throw std::logic_error("unexpected dialog: " + dialog.windowTitle().toStdString());
    auto work = std::move(dialogs.front());
    dialogs.pop_front();
    return work(dialog);
  }
  void Message(QWidget*, BoxIcon icon, const QString& title, const QString& text) override {
    boxes.push_back({"message", icon, title.toStdString(), text.toStdString()});
  }
  Answer Ask(QWidget*, BoxIcon icon, const QString& title, const QString& text, Answer) override {
    boxes.push_back({"ask", icon, title.toStdString(), text.toStdString()});
    if (answers.empty()) throw std::logic_error("unexpected question: " + text.toStdString());
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  QStringList ChooseFiles(QWidget*, const FileRequest& request) override {
    fileRequests.push_back(request);
    if (files.empty()) throw std::logic_error("unexpected file dialog");
    QStringList chosen = files.front();
    files.pop_front();
    return chosen;
  }
  // The texts of the boxes shown, of one kind or all.
  std::vector<std::string> Texts(const std::string& kind = {}) const {
    std::vector<std::string> out;
    for (const Shown& b : boxes)
      if (kind.empty() || b.kind == kind) out.push_back(b.text);
    return out;
  }
};

// A folder of its own for one test, with the settings folder and a private
// temporary folder inside it (XDG_RUNTIME_DIR points there).
struct Scratch {
  explicit Scratch(const std::string& name)
      : root(std::filesystem::temp_directory_path() / ("pendra_window_" + std::to_string(::getpid()) + "_" + name)) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "settings");
    std::filesystem::create_directories(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string SettingsFolder() const { return (root / "settings").string() + "/"; }
  std::string Path(const std::string& name) const { return (root / name).string(); }

  std::filesystem::path root;
};

// Makes a virtual card in `dir`.
inline void MakeCard(const std::filesystem::path& dir, unsigned mbit = 64, std::uint8_t maker = 0x89,
                     std::uint8_t device = 0x17) {
  sim::CardConfig config;
  config.sizeMbit = mbit;
  config.maker = maker;
  config.device = device;
  sim::VirtualCard::Fresh(config).Store(dir);
}

// A game image: varied bytes behind a valid header with this title and codes.
inline std::vector<std::uint8_t> GameImage(const std::string& title, const std::string& codes, std::size_t bytes,
                                           unsigned seed) {
  std::vector<std::uint8_t> image(bytes);
  std::mt19937 rng(seed);
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  auto header = HeaderWords(image);
  FixLogo(header);
  for (std::size_t i = 0; i < hdr::kTitleSize; ++i)
    SetHeaderByte(header, hdr::kTitle + i, i < title.size() ? static_cast<std::uint8_t>(title[i]) : 0);
  for (std::size_t i = 0; i < 6; ++i) SetHeaderByte(header, hdr::kGameCode + i, static_cast<std::uint8_t>(codes[i]));
  FixComplement(header);
  for (std::size_t i = 0; i < kHeaderWords; ++i) {
    image[2 * i] = static_cast<std::uint8_t>(header[i]);
    image[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
  }
  return image;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Presses a dialog's OK button as a user would (its click handler runs).
template <typename Dialog>
std::function<bool(QDialog&)> PressOk(std::function<void(Dialog&)> choose = {}) {
  return [choose](QDialog& d) {
    auto& dialog = dynamic_cast<Dialog&>(d);
    if (choose) choose(dialog);
    dialog.OKBtn->click();
    return dialog.result() == QDialog::Accepted;
  };
}

}  // namespace pendra::gui::test
