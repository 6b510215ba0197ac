/*
 * Asks for the size of the card: one of five fixed sizes, or the size a probe of the card found.
 * ShowProbe puts a recognised probed size into CardSize and checks Auto Detect. OK writes a fixed
 * size over CardSize only when one of the five size buttons is checked, so otherwise the probe's
 * value survives as the result.
 */
#include "gui/SizeDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "gui/Controls.h"
#include "gui/DialogHost.h"
#include "gui/WindowTexts.h"
#include "card/ReadBack.h"
#include "link/Bus.h"
#include "session/Texts.h"

namespace pendra::gui {

namespace {
// The size buttons share their left edge, width and height inside the group box; only the top
// differs.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, int top) {
  return Place<QRadioButton>(parent, name, QRect(16, top, 110, 20), caption);
}
}  // namespace

TSelectGAMESIZEDlg::TSelectGAMESIZEDlg(QWidget* parent) : QDialog(parent) {
  SetUpFixedDialog(*this, "SelectGAMESIZEDlg", window_text::kSizeCaption, QSize(273, 237));
  GroupBox1 = Place<QGroupBox>(this, "GroupBox1", QRect(8, 8, 257, 185), window_text::kSizeGroup);
  RadioButton1 = Radio(GroupBox1, "RadioButton1", "16 MB", 20);
  RadioButton2 = Radio(GroupBox1, "RadioButton2", "32 MB", 42);
  RadioButton3 = Radio(GroupBox1, "RadioButton3", "64 MB", 64);
  RadioButton4 = Radio(GroupBox1, "RadioButton4", "128 MB", 86);
  RadioButton5 = Radio(GroupBox1, "RadioButton5", "256 MB", 108);
  RadioButton6 = Radio(GroupBox1, "RadioButton6", window_text::kAutoDetect, 130);
  // Label1 sits beside Auto Detect, and ShowProbe rewrites it with the detected size or the
  // unknown-size text.
  Label1 = Place<QLabel>(GroupBox1, "Label1", QRect(136, 130, 100, 20), window_text::kDetectedPlaceholder);
  Label1->setStyleSheet("color: red;");
  Label2 = Place<QLabel>(GroupBox1, "Label2", QRect(16, 152, 230, 30), text::kBlankCardCannotAutoDetect);
  Label2->setWordWrap(true);
  Label2->setStyleSheet("color: blue;");
  const OkCancel buttons = MakeOkCancel(this, QRect(56, 202, 75, 25), QRect(142, 202, 75, 25));
  OKBtn = buttons.ok;
  CancelBtn = buttons.cancel;
  connect(OKBtn, &QPushButton::clicked, this, &TSelectGAMESIZEDlg::OKBtnClick);
}

// A size that IsDetectedCardSize rejects only changes the label. CardSize and the checked button
// stay as they were.
void TSelectGAMESIZEDlg::ShowProbe(int sizeMbit) {
  if (IsDetectedCardSize(sizeMbit)) {
    Label1->setText(QString::number(sizeMbit) + window_text::kDetectedMb);
    RadioButton6->setChecked(true);
    CardSize = std::int64_t{sizeMbit} * kBytesPerMbit;
  } else {
    Label1->setText(text::kSizeUnknown);
  }
}

void TSelectGAMESIZEDlg::OKBtnClick() {
  // "Auto Detect", or nothing checked, keeps what the probe found.
  const std::pair<QRadioButton*, std::int64_t> sizes[] = {
      {RadioButton1, 0x200000}, {RadioButton2, 0x400000}, {RadioButton3, 0x800000},
      {RadioButton4, 0x1000000}, {RadioButton5, 0x2000000}};
  // "16 MB" maps to 0x200000 bytes (2,097,152), and each following button doubles that, up to
  // 0x2000000 for "256 MB". Radio buttons in one group box exclude one another, so at most one
  // entry assigns.
  for (const auto& [button, bytes] : sizes)
    if (button->isChecked()) CardSize = bytes;
  accept();
}

}  // namespace pendra::gui
