// pendra: the desktop window.
#include <CLI/CLI.hpp>

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/PortSpec.h"
#include "app/Settings.h"
#include "gui/DialogHost.h"
#include "gui/PendraMain.h"

int main(int argc, char** argv) {
  // The arguments are read before the window system is reached, so --help
  // and a wrong option answer without a display.
  CLI::App cli("The Pendra window: downloads game images to a flash card in the printer-port writer, uploads it, "
               "backs up and restores its save memory, erases it and shows what is on it.",
               "pendra");
  cli.allow_windows_style_options(false);
  cli.footer("Exit statuses: 0 closed normally, 2 wrong usage (the message names it).");
  cli.set_version_flag("--version", PENDRA_VERSION);
  pendra::gui::StartUp startUp;
  cli.add_option("--port", startUp.portSpec, pendra::PortSpecHelp());
  cli.add_option("--port-log", startUp.portLog, "Write every port access to FILE");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }
  // A malformed port spec is wrong usage too. Making the port opens nothing
  // yet; a port that cannot be had is the window's to tell.
  try {
    pendra::MakePort(startUp.portSpec, 0x378);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "pendra: --port: %s\n", e.what());
    return 2;
  } catch (const std::exception&) {
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("pendra");
  pendra::gui::DesktopDialogs dialogs;
  try {
    startUp.settingsFolder = pendra::SettingsFolderPath(pendra::FolderUse::Write);
  } catch (const std::exception&) {
    // No home folder: the settings are kept where the program was started.
    startUp.settingsFolder = QDir::currentPath().toStdString();
  }
  try {
    pendra::gui::TPendraMain window(startUp, dialogs);
    window.show();
    return QApplication::exec();
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "pendra: %s\n", e.what());
    return 2;
  }
}
