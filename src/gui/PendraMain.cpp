/*
 * Builds and drives the main window. BuildControls lays out every control at fixed pixel
 * positions, and the constructor makes the port and the WriterLink. FormCreate then loads the
 * settings, moves the port to the saved base, opens it and starts the two-second card poll. Each
 * command runs inside a Command guard: it refuses to start while another command runs or after the
 * port is released, and otherwise stops the poll and disables the controls. When the command ends,
 * the guard restores them, or closes the window if a close was asked for meanwhile. Before each
 * job the hidden option switches are copied into the link's Options.
 */
#include "gui/PendraMain.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <exception>
#include <stdexcept>

#include "app/InfoJobs.h"
#include "app/ReadJobs.h"
#include "app/SaveJobs.h"
#include "gui/Controls.h"
#include "gui/DialogHost.h"
#include "gui/EbookDialog.h"
#include "gui/Glyphs.h"
#include "gui/SaverDialog.h"
#include "gui/SizeDialog.h"
#include "gui/WindowTexts.h"
#include "gui/WindowUi.h"
#include "link/FileNames.h"
#include "session/Texts.h"

namespace pendra::gui {

namespace {

// Interval of Timer1, the card poll; no poll runs while a command holds the port.
constexpr int kPollIntervalMs = 2000;

// Every glyph button is 23 × 22 and auto-raised, so it looks flat until hovered; the exit button
// is widened afterwards to fit its text.
QToolButton* ToolButton(QToolBar* bar, const char* name, Glyph glyph, const char* hint) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setIcon(GlyphIcon(glyph));
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFixedSize(23, 22);
  bar->addWidget(button);
  return button;
}

// A thin groove between groups of buttons, as the flat toolbars of the
// writer's users have them.
void Separator(QToolBar* bar) {
  auto* line = new QFrame(bar);
  line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
  line->setFixedSize(8, 22);
  bar->addWidget(line);
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption, QRect at) {
  return Place<QRadioButton>(parent, name, at, caption);
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, QRect at) {
  return Place<QLabel>(parent, name, at, caption);
}

// These switches are made hidden and never placed. Only their checked state matters, which
// SyncOptions copies into the link's Options.
QCheckBox* Switch(QWidget* parent, const char* name, const char* caption, const char* hint, bool on) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  c->setToolTip(hint);
  c->setChecked(on);
  c->hide();
  return c;
}

// The folder of a chosen file, with its trailing separator, as the settings
// keep folders.
std::string FolderOf(const QString& path) {
  return WithTrailingSeparator(QFileInfo(path).absolutePath().toStdString());
}

}  // namespace

TPendraMain::TPendraMain(const StartUp& startUp, DialogHost& host) : host_(host) {
  // A malformed spec is the caller's mistake and ends here; a port that
  // cannot be had (a virtual card in use elsewhere) is told like a port that
  // does not open, and the window goes on without it.
  JobSetup setup;
  setup.portSpec = startUp.portSpec;
  setup.portLog = startUp.portLog;
  PortChoice choice;
  std::string unavailable;
  try {
    choice = MakePort(startUp.portSpec, setup.base, startUp.portLog);
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::exception& e) {
    unavailable = e.what();
    choice = PortChoice{};
    choice.backend = MakeUnavailablePort(unavailable);
  }
  // Only the folder is recorded here; FormCreate loads the settings from it.
  settings.SettingsFolder = startUp.settingsFolder;
  // The order matters: WindowUi needs the built controls, the link needs the WindowUi, and
  // FormCreate uses all three.
  BuildControls();
  ui_ = std::make_unique<WindowUi>(*this, host_);
  link_ = std::make_unique<WriterLink>(std::move(choice), setup, *ui_);
  FormCreate();
  // The save memory dialog lives as long as the window, so its choices carry
  // over from one use to the next.
  saverDlg_ = std::make_unique<TSaverselDlg>(this);
}

TPendraMain::~TPendraMain() {
  // link_ is null only after FormClose has already run from closeEvent, so the settings are saved
  // and the e-book file deleted only once.
  if (link_) FormClose();
}

UserIo& TPendraMain::Ui() { return *ui_; }

void TPendraMain::BuildControls() {
  setObjectName("PendraMain");
  setWindowTitle(window_text::kCaption);
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  // MS Sans Serif 8 pt is 11 pixels high on the screens it was made for; in
  // pixels the layout keeps its proportions whatever the screen's DPI.
  font.setPixelSize(11);
  setFont(font);
  // The window cannot be resized, and every control below is placed in pixels for this 451 × 317
  // area.
  setFixedSize(451, 317);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setGeometry(0, 0, 451, 25);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setMovable(false);
  // No margins or spacing, so the buttons sit edge to edge inside the 25-pixel bar.
  ToolBar1->layout()->setContentsMargins(0, 1, 0, 0);
  ToolBar1->layout()->setSpacing(0);
  ExitProgButton = ToolButton(ToolBar1, "ExitProgButton", Glyph::Exit, window_text::kExitHint);
  ExitProgButton->setText(window_text::kExitCaption);
  ExitProgButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ExitProgButton->setFixedSize(73, 22);
  Separator(ToolBar1);
  WriteGBACardButton = ToolButton(ToolBar1, "WriteGBACardButton", Glyph::Download, window_text::kDownloadHint);
  ReadGBACardButton = ToolButton(ToolBar1, "ReadGBACardButton", Glyph::Upload, window_text::kUploadHint);
  Separator(ToolBar1);
  WriteSaverButton = ToolButton(ToolBar1, "WriteSaverButton", Glyph::SaveRestore, window_text::kSaveRestoreHint);
  ReadSaverButton = ToolButton(ToolBar1, "ReadSaverButton", Glyph::SaveBackup, window_text::kSaveBackupHint);
  Separator(ToolBar1);
  MultiHeaderButton = ToolButton(ToolBar1, "MultiHeaderButton", Glyph::MenuFile, window_text::kMenuFileHint);
  SpeedButton1 = ToolButton(ToolBar1, "SpeedButton1", Glyph::ClearLog, window_text::kClearLogHint);
  Separator(ToolBar1);
  SpeedButton2 = ToolButton(ToolBar1, "SpeedButton2", Glyph::Erase, window_text::kEraseHint);
  Separator(ToolBar1);
  EBookButton = ToolButton(ToolBar1, "EBookButton", Glyph::Ebook, window_text::kEbookHint);
  // Shows the menu file's name; ShowMenuFileName fills it in.
  auto* bootPanel = new QWidget(ToolBar1);
  bootPanel->setObjectName("Panel1");
  bootPanel->setFixedSize(151, 22);
  Label9 = Label(bootPanel, "Label9", window_text::kBootLabel, QRect(6, 4, 30, 14));
  bootFilename = Label(bootPanel, "bootFilename", "", QRect(36, 4, 113, 14));
  ToolBar1->addWidget(bootPanel);

  PersentLabel = Label(this, "PersentLabel", "", QRect(4, 35, 28, 13));
  ProgressBar1 = Place<QProgressBar>(this, "ProgressBar1", QRect(3, 48, 25, 265));
  ProgressBar1->setOrientation(Qt::Vertical);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);

  GroupBox1 = Place<QGroupBox>(this, "GroupBox1", QRect(32, 32, 265, 49), window_text::kPortGroup);
  RadioButton1 = Radio(GroupBox1, "RadioButton1", text::kPortCaption378, QRect(12, 20, 76, 20));
  RadioButton2 = Radio(GroupBox1, "RadioButton2", text::kPortCaption278, QRect(96, 20, 76, 20));
  RadioButton3 = Radio(GroupBox1, "RadioButton3", text::kPortCaption3BC, QRect(180, 20, 76, 20));
  // A starting choice only; FormCreate checks the saved port instead.
  RadioButton1->setChecked(true);

  GroupBox2 = Place<QGroupBox>(this, "GroupBox2", QRect(312, 32, 129, 57));
  rdoEbook = Radio(GroupBox2, "rdoEbook", window_text::kModeEbook, QRect(8, 3, 118, 17));
  rdoGame = Radio(GroupBox2, "rdoGame", window_text::kModeGame, QRect(8, 20, 118, 17));
  rdoGameAndEbook = Radio(GroupBox2, "rdoGameAndEbook", window_text::kModeGameAndEbook, QRect(8, 37, 118, 17));
  // Game only is the default, and it is the one mode that WriteGBACardButtonClick lets through
  // without an e-book.
  rdoGame->setChecked(true);

  Label4 = Label(this, "Label4", window_text::kChipGroupLabel, QRect(40, 94, 104, 16));
  Edit1 = Place<QLineEdit>(this, "Edit1", QRect(144, 91, 305, 20));
  Edit1->setReadOnly(true);
  Edit1->setStyleSheet("QLineEdit { background-color: silver; color: maroon; }");

  // The status labels sit where the log pane covers them: made first, they
  // stay under it.
  QFont large = font;
  large.setPixelSize(20);
  Label2 = Label(this, "Label2", text::kCardNameLabel, QRect(40, 150, 400, 24));
  Label2->setFont(large);
  Label3 = Label(this, "Label3", text::kCardInfoLabel, QRect(40, 174, 400, 24));
  Label3->setFont(large);
  Memo1 = Place<QPlainTextEdit>(this, "Memo1", QRect(32, 120, 417, 89));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Long log lines are not wrapped; they scroll sideways instead.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* frame = Place<QFrame>(this, "Bevel1", QRect(32, 212, 417, 101));
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  ListView1 = Place<QTreeWidget>(this, "ListView1", QRect(34, 215, 353, 97));
  ListView1->setColumnCount(2);
  ListView1->setHeaderLabels({text::kListNameColumn, text::kListInfoColumn});
  ListView1->setColumnWidth(0, 130);
  ListView1->setColumnWidth(1, 200);
  ListView1->setRootIsDecorated(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The verification toggle. autoFillBackground makes the palette's Window colour, set by
  // ShowVerifyPanel, show on the panel.
  Panel2 = Place<ClickPanel>(this, "Panel2", QRect(400, 224, 17, 17));
  Panel2->setFrameStyle(QFrame::NoFrame);
  Panel2->setAutoFillBackground(true);
  Image1 = Label(this, "Image1", "", QRect(426, 224, 16, 16));
  // The lamp starts idle.
  Image1->setPixmap(LampPixmap(Lamp::Idle));
  Label1 = Label(this, "Label1", text::kCardSizeCaption, QRect(392, 256, 56, 13));
  SizeLabel = Label(this, "SizeLabel", text::kSizeUnknown, QRect(392, 272, 56, 13));
  SizeLabel->setStyleSheet("color: maroon;");
  Label10 = Label(this, "Label10", window_text::kAddressBlank, QRect(392, 296, 56, 13));

  CheckBox1 = Switch(this, "CheckBox1", window_text::kShortWe, window_text::kShortWeHint, true);
  VifyWrite = Switch(this, "VifyWrite", window_text::kVerify, window_text::kVerifyHint, false);
  An_erase = Switch(this, "An_erase", window_text::kAutoErase, window_text::kAutoEraseHint, true);
  FixCheckBox = Switch(this, "FixCheckBox", window_text::kFix, "", true);
  MitCheckBox = Switch(this, "MitCheckBox", window_text::kForceChip, "", false);
  // Run once VifyWrite exists, to colour Panel2 for its starting state, which is off.
  ShowVerifyPanel();
  // The chip choice is hidden as well. SyncOptions reads its radio buttons, and Intel is checked
  // by default.
  RadioGroup1 = new QGroupBox(window_text::kChipGroup, this);
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->hide();
  Radiointel = Radio(RadioGroup1, "Radiointel", window_text::kChipIntel, QRect(8, 16, 90, 17));
  Radiotoshi = Radio(RadioGroup1, "Radiotoshi", window_text::kChipToshiba, QRect(8, 34, 90, 17));
  Radiomit = Radio(RadioGroup1, "Radiomit", window_text::kChipMitsubishi, QRect(8, 52, 90, 17));
  Radiointel->setChecked(true);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kPollIntervalMs);

  connect(ExitProgButton, &QToolButton::clicked, this, &TPendraMain::ExitProgButtonClick);
  connect(WriteGBACardButton, &QToolButton::clicked, this, &TPendraMain::WriteGBACardButtonClick);
  connect(ReadGBACardButton, &QToolButton::clicked, this, &TPendraMain::ReadGBACardButtonClick);
  connect(WriteSaverButton, &QToolButton::clicked, this, &TPendraMain::WriteSaverButtonClick);
  connect(ReadSaverButton, &QToolButton::clicked, this, &TPendraMain::ReadSaverButtonClick);
  connect(MultiHeaderButton, &QToolButton::clicked, this, &TPendraMain::MultiHeaderButtonClick);
  connect(SpeedButton1, &QToolButton::clicked, this, &TPendraMain::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TPendraMain::SpeedButton2Click);
  connect(EBookButton, &QToolButton::clicked, this, &TPendraMain::EBookButtonClick);
  connect(Panel2, &ClickPanel::clicked, this, &TPendraMain::Panel2Click);
  connect(RadioButton1, &QRadioButton::clicked, this, &TPendraMain::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TPendraMain::RadioButton2Click);
  connect(RadioButton3, &QRadioButton::clicked, this, &TPendraMain::RadioButton3Click);
  connect(Timer1, &QTimer::timeout, this, &TPendraMain::Timer1Timer);

  // Centred on the primary screen's free area; with no screen, the window stays where the system
  // puts it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TPendraMain::FormCreate() {
  // The settings come before the port here: on Linux a port is bound to its
  // base, so it is opened where the settings put it, and a port that does not
  // open is told for that base (not for 0x378 when the writer is on 0x278).
  PortSet& ports = link_->ports();
  settings = LoadSettings(settings.SettingsFolder, ports, *ui_);
  // The saved port is shown, then the port object is moved to the base the settings chose, before
  // the port is opened.
  SelectPortButton(settings.SelectedPort);
  link_->port().SetBase(ports.Base());
  // Its failure is told, and the window opens all the same; accesses then
  // read nothing until a command opens the port again.
  link_->OpenPort();
  // Marks the next poll as the first for this writer; MovePort marks it again after a port change.
  FirstPoll = true;
  ShowMenuFileName();
  Timer1->start();
  // Polls at once, so the first listing does not wait two seconds.
  Timer1Timer();
  // Each run starts with no e-book configured, since FormClose deletes the copied image.
  EbookConfigured = false;
}

void TPendraMain::FormClose() {
  Timer1->stop();
  // Releasing the port first gives it back to the system (and saves a
  // virtual card) whatever happens to the settings.
  link_.reset();
  // Saved after the port is released, so a failure while saving cannot keep the port held.
  SaveSettings(settings);
  try {
    std::error_code ignored;
    // The error_code overload of remove does not throw, and a file that is not there is no error.
    std::filesystem::remove(PathFromUtf8(TemporaryFolderPath() + text::kEbookFileName), ignored);
  } catch (const std::exception&) {
    // No temporary folder: then there is no e-book image in it either.
  }
}

void TPendraMain::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The running command holds the port; the window closes once it ends.
    closePending_ = true;
    ui_->AddLogLine(window_text::kCloseWhenDone);
    event->ignore();
    return;
  }
  // A second close after FormClose finds link_ null and neither saves nor deletes again.
  if (link_) FormClose();
  event->accept();
}

void TPendraMain::keyPressEvent(QKeyEvent* event) {
  // Escape during a command only sets stopRequested_, and the log line is added once however often
  // Escape is pressed. The next Command's constructor clears the flag. Other keys, and Escape
  // while idle, go to the base handler.
  if (event->key() == Qt::Key_Escape && busy_) {
    if (!stopRequested_) ui_->AddLogLine(window_text::kStopping);
    stopRequested_ = true;
    return;
  }
  QWidget::keyPressEvent(event);
}

// A closed window (its port released) takes no command either.
TPendraMain::Command::Command(TPendraMain& window) : window_(window), taken_(!window.busy_ && window.link_) {
  // A refused guard changes nothing and its destructor does nothing; callers test the guard before
  // acting.
  if (!taken_) return;
  window_.busy_ = true;
  window_.stopRequested_ = false;
  // Stopped so that no poll reaches the card during the command; Timer1Timer also checks busy_.
  window_.Timer1->stop();
  window_.EnableCommands(false);
}

TPendraMain::Command::~Command() {
  if (!taken_) return;
  window_.EnableCommands(true);
  window_.busy_ = false;
  // busy_ is already cleared, so the close() below reaches FormClose through closeEvent, and the
  // poll is not restarted.
  if (window_.closePending_) {
    window_.closePending_ = false;
    window_.close();
    return;
  }
  window_.Timer1->start();
}

void TPendraMain::EnableCommands(bool enabled) {
  // Only the toolbar, both radio groups and the verify panel are disabled; the log and the listing
  // stay usable.
  for (QWidget* w : std::initializer_list<QWidget*>{ToolBar1, GroupBox1, GroupBox2, Panel2}) w->setEnabled(enabled);
}

void TPendraMain::SyncOptions() {
  Options& o = link_->options();
  o.shortWe = CheckBox1->isChecked();
  o.verifyWrite = VifyWrite->isChecked();
  o.toshibaAutoErase = An_erase->isChecked();
  o.toshibaChipErase = FixCheckBox->isChecked();
  o.forceChip = MitCheckBox->isChecked();
  // Toshiba is taken over Mitsubishi, and Intel when neither is checked.
  o.chipChoice = Radiotoshi->isChecked() ? ChipChoice::Toshiba
                 : Radiomit->isChecked() ? ChipChoice::Mitsubishi
                                         : ChipChoice::Intel;
}

JobSetup TPendraMain::Setup() {
  // Every job gets options copied just now and the held link; the other fields of JobSetup keep
  // their defaults.
  SyncOptions();
  JobSetup setup;
  setup.held = link_.get();
  return setup;
}

std::string TPendraMain::ChooseFile(const FileRequest& request, std::string& folder) {
  const QStringList chosen = host_.ChooseFiles(this, request);
  // A cancelled dialog returns empty and leaves folder as it was. Otherwise folder becomes the
  // first file's directory, with its trailing separator.
  if (chosen.isEmpty()) return {};
  folder = FolderOf(chosen.front());
  return chosen.front().toStdString();
}

void TPendraMain::Check(const JobResult& result) {
  // A box appears only when the count exceeds the one last shown, so the same violations are not
  // reported twice. Example: with 2 shown, a result of 3 shows a box and records 3; a later result
  // of 3 shows nothing.
  if (result.violationCount <= violationsShown_) return;
  violationsShown_ = result.violationCount;
  ui_->ErrorBox(fmt::format(window_text::kViolations, result.violationCount, result.violations), text::kErrorTitle);
}

// ---- The card poll ----

void TPendraMain::Timer1Timer() {
  if (busy_ || !link_) return;
  // Stopped during the poll, so the two-second interval counts from the end of this poll.
  Timer1->stop();
  SyncOptions();
  CardListing listing;
  const JobResult result = PollHeldCard(*link_, FirstPoll, listing);
  ShowListing(listing);
  Check(result);
  Timer1->start();
}

void TPendraMain::ShowListing(const CardListing& listing) {
  // Rows are rebuilt on every poll, which clears any selection.
  ListView1->clear();
  for (const CardRow& row : listing.rows) {
    auto* item = new QTreeWidgetItem(ListView1);
    item->setText(0, QString::fromStdString(row.title));
    item->setText(1, QString::fromStdString(row.codes));
  }
  // The labels change only when the listing brings text for them; the size text is always
  // replaced.
  if (listing.nameLabel) Label2->setText(QString::fromStdString(*listing.nameLabel));
  if (listing.infoLabel) Label3->setText(QString::fromStdString(*listing.infoLabel));
  SizeLabel->setText(QString::fromStdString(listing.sizeText));
}

// ---- The port choice ----

void TPendraMain::SelectPortButton(PortButton button) {
  RadioButton1->setChecked(button == PortButton::Io378);
  RadioButton2->setChecked(button == PortButton::Io278);
  RadioButton3->setChecked(button == PortButton::Io3BC);
}

void TPendraMain::MovePort(PortButton button) {
  // ApplyPortButton changes the port set's base. The port object then follows it, and a base it
  // cannot take is shown in an error box while the window keeps running.
  ApplyPortButton(button, link_->ports());
  // The writer on another port has not been started yet.
  FirstPoll = true;
  if (!link_->port().SetBase(link_->ports().Base()))
    ui_->ErrorBox(link_->port().ErrorText(), text::kErrorTitle);
}

void TPendraMain::RadioButton1Click() {
  // Port changes are refused while a command holds the port.
  if (!busy_) MovePort(PortButton::Io378);
}
void TPendraMain::RadioButton2Click() {
  if (!busy_) MovePort(PortButton::Io278);
}
void TPendraMain::RadioButton3Click() {
  if (!busy_) MovePort(PortButton::Io3BC);
}

// ---- The toolbar ----

void TPendraMain::ExitProgButtonClick() { close(); }

void TPendraMain::SpeedButton1Click() { ui_->ClearLog(); }

void TPendraMain::Panel2Click() {
  if (busy_) return;
  // Flips verification, then recolours the panel to match.
  VifyWrite->setChecked(!VifyWrite->isChecked());
  ShowVerifyPanel();
}

// Blue while verification is on, the button face while it is off.
void TPendraMain::ShowVerifyPanel() {
  QPalette palette = Panel2->palette();
  palette.setColor(QPalette::Window, VifyWrite->isChecked() ? QColor(0, 0, 255)
                                                            : QApplication::palette().color(QPalette::Button));
  Panel2->setPalette(palette);
}

void TPendraMain::ShowMenuFileName() {
  // Only the file name part of the saved menu path is shown.
  bootFilename->setText(QString::fromStdString(FileNamePart(settings.MenuFilePath)));
}

void TPendraMain::MultiHeaderButtonClick() {
  // Runs as a Command, so no poll touches the card while the dialog is open.
  Command command(*this);
  if (!command) return;
  FileRequest request;
  request.folder = QString::fromStdString(openDialogFolder_);
  request.fileName = QString::fromStdString(settings.MenuFilePath);
  request.filter = window_text::kOpenFilter;
  // A cancelled dialog leaves the menu file unchanged. A chosen file is saved to the settings at
  // once, not only at exit.
  if (std::string chosen = ChooseFile(request, openDialogFolder_); !chosen.empty()) {
    settings.MenuFilePath = chosen;
    SaveSettings(settings);
  }
  ShowMenuFileName();
}

void TPendraMain::EBookButtonClick() {
  {
    // The Command ends with this block, before the download below, because WriteGBACardButtonClick
    // takes its own Command, which a guard still held would refuse.
    Command command(*this);
    if (!command) return;
    EbookConfigured = ShowEbookConfig(host_, *ui_, this);
  }
  // In the two e-book modes, a successful configuration goes straight on to the download; in game
  // mode it only prepares the image.
  if (EbookConfigured && !rdoGame->isChecked()) WriteGBACardButtonClick();
}

void TPendraMain::WriteGBACardButtonClick() {
  // Refused at once while busy, before the e-book route below can run.
  if (busy_) return;
  // The e-book modes need an e-book first: without one, configuring it is
  // all this click does (and that starts the download when it succeeds).
  if (!rdoGame->isChecked() && !EbookConfigured) {
    EBookButtonClick();
    return;
  }
  Command command(*this);
  if (!command) return;
  WriteRequest request;
  request.menuPath = settings.MenuFilePath;
  std::string ebook;
  if (EbookConfigured) {
    try {
      // The e-book path is resolved before any dialog; a temporary folder that cannot be found
      // ends the command with an error box.
      ebook = TemporaryFolderPath() + text::kEbookFileName;
    } catch (const std::exception& e) {
      ui_->ErrorBox(e.what(), text::kErrorTitle);
      return;
    }
  }
  QString chosen;  // the file whose folder and name the dialog offers next time
  // E-book only: no file dialog opens, and the e-book image is the only item written.
  if (rdoEbook->isChecked()) {
    request.ebook = ebook;
    chosen = QString::fromStdString(ebook);
  } else {
    FileRequest dialog;
    dialog.filter = window_text::kOpenFilter;
    dialog.multiple = true;
    // With an e-book configured, the dialog opens wherever the system likes and offers no name.
    if (!EbookConfigured) {
      dialog.folder = QString::fromStdString(settings.OpenFolder);
      dialog.fileName = QString::fromStdString(LastDownloadName);
    }
    const QStringList files = host_.ChooseFiles(this, dialog);
    if (files.isEmpty()) return;
    for (const QString& f : files) request.files.push_back(f.toStdString());
    if (rdoGameAndEbook->isChecked()) request.ebook = ebook;
    chosen = files.front();
    openDialogFolder_ = FolderOf(chosen);
  }
  // In e-book mode this records the temporary image, so the next file dialog offers that folder
  // and name.
  settings.OpenFolder = FolderOf(chosen);
  LastDownloadName = QFileInfo(chosen).fileName().toStdString();
  // "V" checks a single file as the writer's own check does; a set of files
  // is read back whole, each file where it went.
  const std::size_t count = request.files.size() + (request.ebook.empty() ? 0 : 1);
  // Example: one file plus an e-book gives a count of 2, so VifyWrite decides; a single file alone
  // is never verified this way.
  request.verify = VifyWrite->isChecked() && count >= 2;
  Check(WriteJob(Setup(), *ui_, request));
}

namespace {
// The file dialog of a command that writes a file from the card.
FileRequest SaveRequest(const std::string& folder, const char* fileName) {
  // Save dialogs open in the given folder and offer a fixed name.
  FileRequest request;
  request.save = true;
  request.filter = window_text::kSaveFilter;
  request.folder = QString::fromStdString(folder);
  request.fileName = fileName;
  return request;
}
}  // namespace

void TPendraMain::ReadGBACardButtonClick() {
  Command command(*this);
  if (!command) return;
  TSelectGAMESIZEDlg sizeDialog(this);
  const JobSetup setup = Setup();
  // The card is probed before the size dialog so that the dialog can show the detected size; the
  // probe's violations are reported even if the user then cancels.
  const JobResult probe = ProbeJob(setup, *ui_);
  Check(probe);
  sizeDialog.ShowProbe(probe.sizeMbit);
  if (!host_.Run(sizeDialog)) return;
  // A negative CardSize is refused with an error box before any file is chosen.
  if (sizeDialog.CardSize < 0) {
    ui_->ErrorBox(text::kCardSizeUnknown, text::kSelectCardSizeTitle);
    return;
  }
  UploadRequest request;
  request.path = ChooseFile(SaveRequest(settings.SaveFolder, window_text::kUploadFileName), settings.SaveFolder);
  if (request.path.empty()) return;
  // A size the dialog offers is read as chosen; the one size the probe can
  // report beyond them is left to the probe again.
  const int mbit = static_cast<int>(sizeDialog.CardSize / kBytesPerMbit);
  // Example: a CardSize of 32 × kBytesPerMbit gives 32, which is read as chosen when
  // IsCardSizeChoice accepts it; any other value asks for detection again.
  request.sizeMbit = IsCardSizeChoice(mbit) ? mbit : kDetectCardSize;
  // The probe and the upload share one setup, and so the same options.
  Check(UploadJob(setup, *ui_, request));
}

void TPendraMain::ReadSaverButtonClick() {
  Command command(*this);
  // The save memory dialog runs first and keeps its choice between uses. Cancelling it, or the
  // file dialog after it, ends the command with nothing read.
  if (!command || !host_.Run(*saverDlg_)) return;
  const std::string path =
      ChooseFile(SaveRequest(settings.SaveFolder, window_text::kSaveFileName), settings.SaveFolder);
  if (!path.empty()) Check(SaveBackupJob(Setup(), *ui_, saverDlg_->Setting(), path));
}

void TPendraMain::WriteSaverButtonClick() {
  Command command(*this);
  if (!command || !host_.Run(*saverDlg_)) return;
  FileRequest dialog;
  dialog.filter = window_text::kOpenFilter;
  dialog.folder = QString::fromStdString(settings.OpenFolder);
  dialog.fileName = window_text::kSaveFileName;
  const std::string path = ChooseFile(dialog, settings.OpenFolder);
  if (path.empty()) return;
  // The chosen folder also becomes the one that the menu file dialog opens in next.
  openDialogFolder_ = settings.OpenFolder;
  Check(SaveRestoreJob(Setup(), *ui_, saverDlg_->Setting(), path));
}

void TPendraMain::SpeedButton2Click() {
  Command command(*this);
  // Runs the erase job under the guard; a click while a command runs does nothing.
  if (command) Check(EraseJob(Setup(), *ui_));
}

}  // namespace pendra::gui
