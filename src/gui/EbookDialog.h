#pragma once
// The e-book configuration: the user picks an e-book image, and it is copied
// into the program's temporary folder under the name the download takes it by.
#include <QDialog>

#include "session/UserIo.h"

class QLineEdit;
class QPushButton;

namespace pendra::gui {

class DialogHost;

class EbookDialog final : public QDialog {
  Q_OBJECT
 public:
  EbookDialog(DialogHost& host, QWidget* parent = nullptr);
  QLineEdit* EbookPath;
  QPushButton* BrowseBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private slots:
  void BrowseBtnClick();

 private:
  DialogHost& host_;
};

// Shows the dialog; true when an e-book image was chosen and copied into
// place. A copy that fails is told in an error box, and gives false.
bool ShowEbookConfig(DialogHost& host, UserIo& ui, QWidget* parent);

}  // namespace pendra::gui
