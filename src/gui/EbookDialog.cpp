/*
 * Builds the e-book dialog at fixed pixel positions and runs it through a DialogHost, so both the
 * Browse file dialog and the run itself go through a host that tests can answer. OK stays disabled
 * while the path is empty. After OK, the path goes to ConfigureEbook, whose non-empty result is
 * the success that ShowEbookConfig reports.
 */
#include "gui/EbookDialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/Ebook.h"
#include "gui/Controls.h"
#include "gui/DialogHost.h"
#include "gui/WindowTexts.h"

namespace pendra::gui {

EbookDialog::EbookDialog(DialogHost& host, QWidget* parent) : QDialog(parent), host_(host) {
  SetUpFixedDialog(*this, "EbookDialog", window_text::kEbookCaption, QSize(400, 110));
  auto* prompt = new QLabel(window_text::kEbookPrompt, this);
  prompt->setGeometry(8, 8, 384, 34);
  prompt->setWordWrap(true);
  EbookPath = Place<QLineEdit>(this, "EbookPath", QRect(8, 44, 296, 22));
  BrowseBtn = Place<QPushButton>(this, "BrowseBtn", QRect(312, 43, 80, 24), window_text::kEbookBrowse);
  const OkCancel buttons = MakeOkCancel(this, QRect(228, 78, 80, 25), QRect(312, 78, 80, 25));
  OKBtn = buttons.ok;
  CancelBtn = buttons.cancel;
  // Enabled by textChanged once the path is non-empty, so OK can never accept an empty path; a
  // path set by Browse fires the signal too.
  OKBtn->setEnabled(false);
  connect(EbookPath, &QLineEdit::textChanged, this, [this](const QString& path) { OKBtn->setEnabled(!path.isEmpty()); });
  connect(BrowseBtn, &QPushButton::clicked, this, &EbookDialog::BrowseBtnClick);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void EbookDialog::BrowseBtnClick() {
  FileRequest request;
  request.caption = window_text::kEbookCaption;
  request.filter = window_text::kEbookFilter;
  // The current path is offered, so the dialog reopens at the last image chosen.
  request.fileName = EbookPath->text();
  const QStringList chosen = host_.ChooseFiles(this, request);
  if (!chosen.isEmpty()) EbookPath->setText(chosen.front());
}

bool ShowEbookConfig(DialogHost& host, UserIo& ui, QWidget* parent) {
  EbookDialog dialog(host, parent);
  if (!host.Run(dialog)) return false;
  // An empty result from ConfigureEbook counts as failure.
  return !ConfigureEbook(dialog.EbookPath->text().toStdString(), ui).empty();
}

}  // namespace pendra::gui
