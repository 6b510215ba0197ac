#pragma once
// The save memory dialog: battery-backed SRAM (its class, page and size) or
// flash save memory. Made once and kept for the whole run, so every choice,
// the slide switch included, carries over from one use to the next.
#include <QDialog>
#include <QFrame>
#include <cstdint>

#include "card/SaverChoice.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pendra::gui {

// A panel that reports a click on it (the slide switch's track and knob).
class ClickPanel final : public QFrame {
  Q_OBJECT
 public:
  using QFrame::QFrame;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class TSaverselDlg final : public QDialog {
  Q_OBJECT
 public:
  explicit TSaverselDlg(QWidget* parent = nullptr);

  // The result, set by OK.
  bool BatterySaver = true;
  int SaverPage = 0;
  std::uint32_t SaverSize = 65536;
  // The same as the backup and the restore take it.
  SaverSetting Setting() const;

  QLabel* Label1;
  ClickPanel* SWBPanel;
  ClickPanel* SWPanel;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QGroupBox* CLASSGroupBox1;
  QRadioButton* NORMALRadio;
  QRadioButton* SPERadio;
  QGroupBox* NormalGroupbox;
  QRadioButton* NP1Radio;
  QRadioButton* NP2Radio;
  QGroupBox* SPEGroupBox;
  QGroupBox* GroupBox3;
  QRadioButton* SPP1Radio;
  QRadioButton* SPP2Radio;
  QRadioButton* SPP3Radio;
  QRadioButton* SPP4Radio;
  QGroupBox* GroupBox4;
  QRadioButton* SP32kRadio;
  QRadioButton* SP64kRadio;

 public slots:
  void SWBPanelClick();
  void SWPanelClick();
  void NORMALRadioClick();
  void SPERadioClick();
  void OKBtnClick();

 private:
  void UpdateSwitchDisplay();
  void UpdateClassDisplay();
  // What the controls show now.
  SaverChoice Choice() const;
};

}  // namespace pendra::gui
