#pragma once
// How the window and its dialogs make their controls: each at its place,
// under the name its users and the tests know it by.
#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>
#include <utility>

namespace pendra::gui {

// A control made on `parent` at `at`; `args` are its constructor's own, before
// the parent (a caption, say).
template <typename Control, typename... Args>
Control* Place(QWidget* parent, const char* name, const QRect& at, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)..., parent);
  control->setObjectName(name);
  control->setGeometry(at);
  return control;
}

// A dialog of fixed size with a caption and a close box only.
inline void SetUpFixedDialog(QDialog& dialog, const char* name, const QString& caption, QSize size) {
  dialog.setObjectName(name);
  dialog.setWindowTitle(caption);
  dialog.setFixedSize(size);
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
}

}  // namespace pendra::gui
