// pendra: the desktop window.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/PortSpec.h"
#include "app/Settings.h"
#include "gui/DialogHost.h"
#include "gui/PendraMain.h"
#include "gui/WindowTexts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("pendra");
  QApplication::setApplicationVersion(PENDRA_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The Pendra window: downloads game images to a flash card in the printer-port writer, uploads it, backs up "
      "and restores its save memory, erases it and shows what is on it.\n\n"
      "Exit statuses: 0 closed normally, 2 wrong usage.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption port("port", QString::fromStdString(pendra::PortSpecHelp()), "SPEC");
  const QCommandLineOption portLog("port-log", "Write every port access to FILE", "FILE");
  parser.addOption(port);
  parser.addOption(portLog);
  if (!parser.parse(QApplication::arguments())) {
    std::fprintf(stderr, "pendra: %s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "pendra: unexpected argument '%s'\n", qPrintable(parser.positionalArguments().front()));
    return 2;
  }

  pendra::gui::StartUp startUp;
  startUp.portSpec = parser.value(port).toStdString();
  startUp.portLog = parser.value(portLog).toStdString();
  pendra::gui::DesktopDialogs dialogs;
  try {
    startUp.settingsFolder = pendra::SettingsFolderPath(pendra::FolderUse::Write);
  } catch (const std::exception& e) {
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
