#include "gui/SizeDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "gui/DialogHost.h"
#include "gui/WindowTexts.h"
#include "link/Bus.h"
#include "session/Texts.h"

namespace pendra::gui {

namespace {
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, int top) {
  auto* r = new QRadioButton(caption, parent);
  r->setObjectName(name);
  r->setGeometry(16, top, 110, 20);
  return r;
}
// The sizes the probe can report; one more than the dialog offers to choose.
bool Detectable(int mbit) {
  return mbit == 16 || mbit == 32 || mbit == 64 || mbit == 128 || mbit == 256 || mbit == 512;
}
}  // namespace

TSelectGAMESIZEDlg::TSelectGAMESIZEDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("SelectGAMESIZEDlg");
  setWindowTitle(window_text::kSizeCaption);
  setFixedSize(273, 237);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  GroupBox1 = new QGroupBox(window_text::kSizeGroup, this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 8, 257, 185);
  RadioButton1 = Radio(GroupBox1, "RadioButton1", "16 MB", 20);
  RadioButton2 = Radio(GroupBox1, "RadioButton2", "32 MB", 42);
  RadioButton3 = Radio(GroupBox1, "RadioButton3", "64 MB", 64);
  RadioButton4 = Radio(GroupBox1, "RadioButton4", "128 MB", 86);
  RadioButton5 = Radio(GroupBox1, "RadioButton5", "256 MB", 108);
  RadioButton6 = Radio(GroupBox1, "RadioButton6", window_text::kAutoDetect, 130);
  Label1 = new QLabel(window_text::kDetectedPlaceholder, GroupBox1);
  Label1->setObjectName("Label1");
  Label1->setGeometry(136, 130, 100, 20);
  Label1->setStyleSheet("color: red;");
  Label2 = new QLabel(text::kBlankCardCannotAutoDetect, GroupBox1);
  Label2->setObjectName("Label2");
  Label2->setGeometry(16, 152, 230, 30);
  Label2->setWordWrap(true);
  Label2->setStyleSheet("color: blue;");
  const OkCancel buttons = MakeOkCancel(this, QRect(56, 202, 75, 25), QRect(142, 202, 75, 25));
  OKBtn = buttons.ok;
  CancelBtn = buttons.cancel;
  connect(OKBtn, &QPushButton::clicked, this, &TSelectGAMESIZEDlg::OKBtnClick);
}

void TSelectGAMESIZEDlg::ShowProbe(int sizeMbit) {
  if (Detectable(sizeMbit)) {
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
  for (const auto& [button, bytes] : sizes)
    if (button->isChecked()) CardSize = bytes;
  accept();
}

}  // namespace pendra::gui
