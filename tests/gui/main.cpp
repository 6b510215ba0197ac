// Runs the window's test suites: all of them, or the one named first.
#include <QApplication>
#include <QTest>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Suites.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::map<std::string, std::function<std::unique_ptr<QObject>()>> suites = {
      {"StartUp", [] { return pendra::gui::test::MakeStartUpSuite(); }},
      {"Progress", [] { return pendra::gui::test::MakeProgressSuite(); }},
      {"Dialogs", [] { return pendra::gui::test::MakeDialogsSuite(); }},
      {"Commands", [] { return pendra::gui::test::MakeCommandsSuite(); }},
      {"Screenshots", [] { return pendra::gui::test::MakeScreenshotsSuite(); }},
  };
  int failed = 0;
  if (argc > 1 && suites.count(argv[1])) {
    // The rest of the arguments go to Qt Test (a test function's name, -v2, ...).
    std::unique_ptr<QObject> suite = suites.at(argv[1])();
    argv[1] = argv[0];
    return QTest::qExec(suite.get(), argc - 1, argv + 1);
  }
  for (const auto& [name, make] : suites) {
    std::unique_ptr<QObject> suite = make();
    failed += QTest::qExec(suite.get(), argc, argv);
  }
  return failed;
}
