#pragma once
// The card size dialog of the upload, made afresh for each upload: the
// detected size ("Auto Detect") or one of the five card sizes.
#include <QDialog>
#include <cstdint>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pendra::gui {

class TSelectGAMESIZEDlg final : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectGAMESIZEDlg(QWidget* parent = nullptr);

  // Bytes to read; -1 while no size is known.
  std::int64_t CardSize = -1;

  // What the size probe found, in Mbit (-1: nothing): a size the probe can
  // report is shown beside "Auto Detect", checked, and becomes CardSize.
  void ShowProbe(int sizeMbit);

  QGroupBox* GroupBox1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QRadioButton* RadioButton5;
  QRadioButton* RadioButton6;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 public slots:
  void OKBtnClick();
};

}  // namespace pendra::gui
