#include "gui/WindowUi.h"

#include <QCoreApplication>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "gui/DialogHost.h"
#include "gui/Glyphs.h"
#include "gui/PendraMain.h"

namespace pendra::gui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void WindowUi::InfoBox(const std::string& text, const std::string& title) {
  host_.Message(&window_, BoxIcon::Information, Q(title), Q(text));
}

void WindowUi::ErrorBox(const std::string& text, const std::string& title) {
  host_.Message(&window_, BoxIcon::Error, Q(title), Q(text));
}

Answer WindowUi::Ask(const std::string& text, const std::string& title, BoxIcon icon, Answer defaultAnswer) {
  return host_.Ask(&window_, icon, Q(title), Q(text), defaultAnswer);
}

void WindowUi::Repaint() { window_.repaint(); }

bool WindowUi::StopRequested() { return window_.StopRequested(); }

void WindowUi::OnLogLine(const std::string& text) {
  window_.Memo1->appendPlainText(Q(text));
  window_.repaint();
}

void WindowUi::OnClearLog() {
  window_.Memo1->clear();
  window_.repaint();
}

// Every progress call lets the window's pending events through, so it stays
// painted and the bar moves during a long command; the commands' frame
// keeps a second command, a poll and the close out meanwhile.
void WindowUi::OnProgress(const ProgressModel& progress) {
  QProgressBar* bar = window_.ProgressBar1;
  // An empty range would turn Qt's bar into a busy indicator.
  bar->setRange(progress.Minimum(), std::max(progress.Maximum(), progress.Minimum() + 1));
  bar->setValue(progress.Position());
  window_.PersentLabel->setText(Q(progress.Label()));
  window_.repaint();
  QCoreApplication::processEvents();
}

void WindowUi::OnLamp(Lamp lamp) {
  window_.Image1->setPixmap(LampPixmap(lamp));
  window_.Image1->repaint();
}

void WindowUi::OnAddressLabel(const std::string& text) { window_.Label10->setText(Q(text)); }

void WindowUi::OnChipLine(const std::string& text) { window_.Edit1->setText(Q(text)); }

}  // namespace pendra::gui
