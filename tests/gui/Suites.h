/*
 * Declares one factory per GUI test suite; main.cpp looks them up by name and runs each returned
 * object with Qt Test.
 */
#pragma once
#include <QObject>
#include <memory>

namespace pendra::gui::test {

std::unique_ptr<QObject> MakeStartUpSuite();
std::unique_ptr<QObject> MakeProgressSuite();
std::unique_ptr<QObject> MakeDialogsSuite();
std::unique_ptr<QObject> MakeCommandsSuite();
std::unique_ptr<QObject> MakeScreenshotsSuite();

}  // namespace pendra::gui::test
