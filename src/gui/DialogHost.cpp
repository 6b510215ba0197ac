/*
 * Implements the desktop side of the window's modal conversations. It holds the filter conversion
 * and the OK/Cancel pair that the dialogs share, and DesktopDialogs, which runs every dialog,
 * message box and file dialog with exec(). DesktopDialogs turns each outcome into the program's
 * own values: a bool, an Answer or a list of paths. Message boxes map BoxIcon onto Qt's icons, and
 * a file dialog is set up entirely from its FileRequest before it is shown.
 */
#include "gui/DialogHost.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "gui/WindowTexts.h"

namespace pendra::gui {

// Parts come in name/patterns pairs, and the loop drops an unpaired last part. Example:
// "Images|*.gba;*.bin|All|*.*" gives "Images (*.gba *.bin);;All (*.*)". An empty filter splits
// into one part and so gives an empty string.
QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns);
  }
  return out.join(QStringLiteral(";;"));
}

OkCancel MakeOkCancel(QDialog* dialog, const QRect& ok, const QRect& cancel) {
  auto* okButton = new QPushButton(window_text::kOk, dialog);
  okButton->setObjectName("OKBtn");
  okButton->setGeometry(ok);
  okButton->setDefault(true);
  auto* cancelButton = new QPushButton(window_text::kCancel, dialog);
  cancelButton->setObjectName("CancelBtn");
  cancelButton->setGeometry(cancel);
  // Cancel rejects the dialog, so exec() returns Rejected and Run reports false.
  QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
  return {okButton, cancelButton};
}

bool DesktopDialogs::Run(QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

namespace {
QMessageBox::Icon IconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
  }
  // Reached only for a value that none of the cases name.
  return QMessageBox::NoIcon;
}
}  // namespace

void DesktopDialogs::Message(QWidget* parent, BoxIcon icon, const QString& title, const QString& text) {
  QMessageBox box(IconOf(icon), title, text, QMessageBox::Ok, parent);
  box.exec();
}

Answer DesktopDialogs::Ask(QWidget* parent, BoxIcon icon, const QString& title, const QString& text,
                           Answer defaultAnswer) {
  QMessageBox box(IconOf(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // Enter picks the default button, and any close other than Yes, Escape included, counts as No.
  box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QStringList DesktopDialogs::ChooseFiles(QWidget* parent, const FileRequest& request) {
  QFileDialog dialog(parent, request.caption, request.folder, QtFilter(request.filter));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Save requests accept any name; open requests accept only existing files, one or several as
  // request.multiple says.
  dialog.setFileMode(request.save ? QFileDialog::AnyFile
                                  : (request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
  // The window asks before replacing a file itself, in its own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // An absolute name is split so that the dialog opens in its folder, which overrides
  // request.folder, with only the file name selected. A relative name or pattern is selected as
  // given.
  if (!request.fileName.isEmpty()) {
    const QFileInfo offered(request.fileName);
    if (offered.isAbsolute()) {
      dialog.setDirectory(offered.absolutePath());
      dialog.selectFile(offered.fileName());
    } else {
      dialog.selectFile(request.fileName);
    }
  }
  // A cancelled dialog gives an empty list, which callers take as no choice.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace pendra::gui
