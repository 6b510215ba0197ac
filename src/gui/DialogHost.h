#pragma once
// Where the window's modal conversations happen: its two dialogs, message
// boxes and the file dialogs. The program shows them on the desktop; the
// window's tests answer them (working the real dialog widgets) without a
// person in front of the screen.
#include <QString>
#include <QStringList>

#include "session/UserIo.h"

class QDialog;
class QPushButton;
class QRect;
class QWidget;

namespace pendra::gui {

// A file dialog as the window prepares it.
struct FileRequest {
  QString caption;
  QString folder;    // where it opens; empty: wherever the system likes
  QString fileName;  // the name it offers; may be a full path or a pattern
  QString filter;    // "name|patterns|name|patterns", the first one chosen
  bool save = false;
  bool multiple = false;  // more than one file may be chosen
};

// Turns "name|*.a;*.b|name|*.*" into Qt's "name (*.a *.b);;name (*.*)".
QString QtFilter(const QString& filter);

// The OK (the default button) and Cancel buttons of the window's dialogs,
// by those names; Cancel closes the dialog with Cancel, and what OK does is
// the dialog's own to connect.
struct OkCancel {
  QPushButton* ok;
  QPushButton* cancel;
};
OkCancel MakeOkCancel(QDialog* dialog, const QRect& ok, const QRect& cancel);

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Shows the dialog modally; true when it closed with OK.
  virtual bool Run(QDialog& dialog) = 0;
  // A box with an OK button only.
  virtual void Message(QWidget* parent, BoxIcon icon, const QString& title, const QString& text) = 0;
  virtual Answer Ask(QWidget* parent, BoxIcon icon, const QString& title, const QString& text,
                     Answer defaultAnswer) = 0;
  // The chosen files, full paths in the order the dialog gives them; empty
  // when the dialog was cancelled.
  virtual QStringList ChooseFiles(QWidget* parent, const FileRequest& request) = 0;
};

// The desktop's own dialogs.
class DesktopDialogs final : public DialogHost {
 public:
  bool Run(QDialog& dialog) override;
  void Message(QWidget* parent, BoxIcon icon, const QString& title, const QString& text) override;
  Answer Ask(QWidget* parent, BoxIcon icon, const QString& title, const QString& text, Answer defaultAnswer) override;
  QStringList ChooseFiles(QWidget* parent, const FileRequest& request) override;
};

}  // namespace pendra::gui
