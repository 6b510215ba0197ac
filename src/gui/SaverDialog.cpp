/*
 * Lets the user pick the save memory: battery-backed SRAM with a normal or special class, a page
 * and, for the special class, a size, or flash. A slide switch built from two ClickPanels flips
 * BatterySaver at once, and the two Update methods show or hide the group boxes to match the
 * switch and the class radios. OK turns the controls into a SaverChoice, passes it through
 * SettingOf and keeps the page and size. Setting then hands BatterySaver, page and size back
 * together as one SaverSetting.
 */
#include "gui/SaverDialog.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "gui/Controls.h"
#include "gui/DialogHost.h"
#include "gui/WindowTexts.h"

namespace pendra::gui {

// Taken here and not passed on: the knob sits inside the track, and a click
// on it must toggle the switch once, not once for each.
void ClickPanel::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) emit clicked();
}

namespace {
QRadioButton* Radio(QWidget* parent, const char* name, const char* caption, int left, int top, int width) {
  return Place<QRadioButton>(parent, name, QRect(left, top, width, 20), caption);
}
QGroupBox* Group(QWidget* parent, const char* name, const char* caption, QRect at) {
  return Place<QGroupBox>(parent, name, at, caption);
}
// These are the knob's y offsets inside the 28-pixel track. With a 15-pixel knob, 12 puts it at
// the bottom (12 + 15 = 27) and 1 puts it at the top.
constexpr int kKnobLower = 12;  // battery-backed SRAM
constexpr int kKnobUpper = 1;   // flash
}  // namespace

TSaverselDlg::TSaverselDlg(QWidget* parent) : QDialog(parent) {
  SetUpFixedDialog(*this, "SaverselDlg", window_text::kSaverCaption, QSize(358, 214));

  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setGeometry(8, 8, 342, 32);
  bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The caption sits inside the sunken bevel. UpdateSwitchDisplay swaps it between the battery and
  // flash texts.
  Label1 = new QLabel(window_text::kBatterySelected, bevel);
  Label1->setObjectName("Label1");
  Label1->setGeometry(2, 2, 338, 28);
  Label1->setAlignment(Qt::AlignCenter);
  QFont serif("Times New Roman");
  serif.setStyleHint(QFont::Serif);
  serif.setBold(true);
  serif.setPixelSize(16);
  Label1->setFont(serif);

  SWBPanel = new ClickPanel(this);
  SWBPanel->setObjectName("SWBPanel");
  SWBPanel->setGeometry(16, 60, 12, 28);
  SWBPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  SWBPanel->setLineWidth(1);
  // The knob is a child of the track, so its moves in UpdateSwitchDisplay are relative to the
  // track. It starts in the lower position to match BatterySaver's initial true.
  SWPanel = new ClickPanel(SWBPanel);
  SWPanel->setObjectName("SWPanel");
  SWPanel->setGeometry(0, kKnobLower, 11, 15);
  SWPanel->setAutoFillBackground(true);
  SWPanel->setStyleSheet("background-color: black;");

  CLASSGroupBox1 = Group(this, "CLASSGroupBox1", window_text::kClassGroup, QRect(40, 48, 140, 72));
  NORMALRadio = Radio(CLASSGroupBox1, "NORMALRadio", window_text::kNormalClass, 10, 20, 125);
  SPERadio = Radio(CLASSGroupBox1, "SPERadio", window_text::kSpecialClass, 10, 44, 125);
  NORMALRadio->setChecked(true);

  // NormalGroupbox and SPEGroupBox share the same top-left corner. UpdateClassDisplay shows only
  // the one that matches the checked class radio.
  NormalGroupbox = Group(this, "NormalGroupbox", window_text::kNormalClass, QRect(188, 48, 162, 72));
  NP1Radio = Radio(NormalGroupbox, "NP1Radio", window_text::kNormalPage1, 10, 20, 145);
  NP2Radio = Radio(NormalGroupbox, "NP2Radio", window_text::kNormalPage2, 10, 44, 145);
  NP1Radio->setChecked(true);

  SPEGroupBox = Group(this, "SPEGroupBox", window_text::kSpecialClass, QRect(188, 48, 162, 124));
  GroupBox3 = Group(SPEGroupBox, "GroupBox3", window_text::kPageSelect, QRect(6, 18, 78, 100));
  SPP1Radio = Radio(GroupBox3, "SPP1Radio", "PAGE 1", 6, 16, 70);
  SPP2Radio = Radio(GroupBox3, "SPP2Radio", "PAGE 2", 6, 36, 70);
  SPP3Radio = Radio(GroupBox3, "SPP3Radio", "PAGE 3", 6, 56, 70);
  SPP4Radio = Radio(GroupBox3, "SPP4Radio", "PAGE 4", 6, 76, 70);
  SPP1Radio->setChecked(true);
  GroupBox4 = Group(SPEGroupBox, "GroupBox4", window_text::kSizeSelect, QRect(88, 18, 68, 60));
  SP32kRadio = Radio(GroupBox4, "SP32kRadio", window_text::kSize32k, 6, 16, 58);
  SP64kRadio = Radio(GroupBox4, "SP64kRadio", window_text::kSize64k, 6, 36, 58);
  SP32kRadio->setChecked(true);
  // It is hidden at the start because NORMALRadio is checked, so only the normal group shows until
  // the class changes.
  SPEGroupBox->hide();

  const OkCancel buttons = MakeOkCancel(this, QRect(100, 180, 75, 25), QRect(184, 180, 75, 25));
  OKBtn = buttons.ok;
  CancelBtn = buttons.cancel;

  // Both halves of the switch lead to the same toggle, so a click on the track or on the knob
  // flips the setting.
  connect(SWBPanel, &ClickPanel::clicked, this, &TSaverselDlg::SWBPanelClick);
  connect(SWPanel, &ClickPanel::clicked, this, &TSaverselDlg::SWPanelClick);
  connect(NORMALRadio, &QRadioButton::clicked, this, &TSaverselDlg::NORMALRadioClick);
  connect(SPERadio, &QRadioButton::clicked, this, &TSaverselDlg::SPERadioClick);
  connect(OKBtn, &QPushButton::clicked, this, &TSaverselDlg::OKBtnClick);
}

void TSaverselDlg::SWBPanelClick() {
  BatterySaver = !BatterySaver;
  UpdateSwitchDisplay();
}

void TSaverselDlg::SWPanelClick() {
  BatterySaver = !BatterySaver;
  UpdateSwitchDisplay();
}

void TSaverselDlg::NORMALRadioClick() { UpdateClassDisplay(); }
void TSaverselDlg::SPERadioClick() { UpdateClassDisplay(); }

// Battery mode runs UpdateClassDisplay instead of just showing a box. That way the group that
// comes back is whichever class radio was still checked before the switch went to flash.
void TSaverselDlg::UpdateSwitchDisplay() {
  if (BatterySaver) {
    Label1->setText(window_text::kBatterySelected);
    SWPanel->move(SWPanel->x(), kKnobLower);
    CLASSGroupBox1->show();
    UpdateClassDisplay();
  } else {
    Label1->setText(window_text::kFlashSelected);
    SWPanel->move(SWPanel->x(), kKnobUpper);
    // In flash mode all three groups are hidden, since class, page and size only apply to SRAM.
    // The radios keep their checks for the next switch back.
    CLASSGroupBox1->hide();
    NormalGroupbox->hide();
    SPEGroupBox->hide();
  }
}

void TSaverselDlg::UpdateClassDisplay() {
  NormalGroupbox->setVisible(NORMALRadio->isChecked());
  SPEGroupBox->setVisible(SPERadio->isChecked());
}

// Reads the radios as they stand, whatever the switch says. Only flash is taken from BatterySaver.
SaverChoice TSaverselDlg::Choice() const {
  SaverChoice choice;
  choice.flash = !BatterySaver;
  if (SPERadio->isChecked()) {
    choice.saverClass = SaverClass::Special;
    // Tests from page 4 downward. With SPP3Radio checked this yields 3, and with none checked it
    // falls through to 1.
    choice.page = SPP4Radio->isChecked() ? 4 : SPP3Radio->isChecked() ? 3 : SPP2Radio->isChecked() ? 2 : 1;
    choice.size = SP64kRadio->isChecked() ? 65536 : 32768;
  } else {
    // For the normal class only the page is set here. saverClass and size keep whatever
    // SaverChoice starts with.
    choice.page = NP2Radio->isChecked() ? 2 : 1;
  }
  return choice;
}

// BatterySaver is not set here, because each click on the switch has already changed it. Only the
// page and size come from SettingOf's result, and accept closes the dialog as accepted.
void TSaverselDlg::OKBtnClick() {
  const SaverSetting setting = SettingOf(Choice());
  SaverPage = setting.page;
  SaverSize = setting.size;
  accept();
}

SaverSetting TSaverselDlg::Setting() const {
  // SaverPage stays 0 until the first OK. It is narrowed to one byte for the setting.
  return SaverSetting{BatterySaver, static_cast<std::uint8_t>(SaverPage), SaverSize};
}

}  // namespace pendra::gui
