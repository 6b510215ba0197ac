#pragma once
// The main window: the toolbar's commands, the port and download-mode
// choices, the log, the progress bar, the status lamp and the live view of
// the card. Every command runs as one of the core's jobs on the port the
// window keeps open from start-up to close; the window adds no card logic.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Jobs.h"
#include "app/Settings.h"
#include "card/CardPoll.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace pendra::gui {

class ClickPanel;
class DialogHost;
struct FileRequest;
class TSaverselDlg;
class WindowUi;

struct StartUp {
  std::string portSpec;        // as the command line takes it; empty: the platform's default
  std::string settingsFolder;  // where the settings file is kept
  std::string portLog;         // a file that takes every port access; empty: none
};

class TPendraMain final : public QWidget {
  Q_OBJECT
 public:
  // Builds the window and runs its start-up: the port opened (an error box
  // when it cannot be), the settings read, the first card poll. A malformed
  // port spec throws std::invalid_argument before anything is shown.
  TPendraMain(const StartUp& startUp, DialogHost& host);
  ~TPendraMain() override;

  // The controls, by the names their users and the tests know them by.
  QToolBar* ToolBar1;
  QToolButton* ExitProgButton;
  QToolButton* WriteGBACardButton;
  QToolButton* ReadGBACardButton;
  QToolButton* WriteSaverButton;
  QToolButton* ReadSaverButton;
  QToolButton* MultiHeaderButton;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QToolButton* EBookButton;
  QLabel* Label9;
  QLabel* bootFilename;
  QGroupBox* GroupBox1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QGroupBox* GroupBox2;
  QRadioButton* rdoEbook;
  QRadioButton* rdoGame;
  QRadioButton* rdoGameAndEbook;
  QLabel* Label4;
  QLineEdit* Edit1;
  QLabel* Label2;
  QLabel* Label3;
  QPlainTextEdit* Memo1;
  QTreeWidget* ListView1;
  QLabel* Image1;
  ClickPanel* Panel2;
  QLabel* Label1;
  QLabel* SizeLabel;
  QLabel* Label10;
  QProgressBar* ProgressBar1;
  QLabel* PersentLabel;
  // The hidden switches: never shown, fixed at their start-up states but for
  // "V", which Panel2 toggles.
  QCheckBox* CheckBox1;
  QCheckBox* VifyWrite;
  QCheckBox* An_erase;
  QCheckBox* FixCheckBox;
  QCheckBox* MitCheckBox;
  QGroupBox* RadioGroup1;
  QRadioButton* Radiointel;
  QRadioButton* Radiotoshi;
  QRadioButton* Radiomit;
  QTimer* Timer1;

  // The state the window keeps between commands.
  bool FirstPoll = true;
  bool EbookConfigured = false;
  Settings settings;  // PortIndex, MenuFilePath, OpenFolder, SaveFolder, SettingsFolder
  std::string LastDownloadName;

  TSaverselDlg& SaverDialog() { return *saverDlg_; }
  WriterLink& Link() { return *link_; }
  UserIo& Ui();
  // A command is running: no other command, poll or close starts now.
  bool Busy() const { return busy_; }
  // The user asked the running command to stop.
  bool StopRequested() const { return stopRequested_; }

 public slots:
  void ExitProgButtonClick();
  void WriteGBACardButtonClick();
  void ReadGBACardButtonClick();
  void WriteSaverButtonClick();
  void ReadSaverButtonClick();
  void MultiHeaderButtonClick();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void EBookButtonClick();
  void Panel2Click();
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  void Timer1Timer();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Esc during a command asks it to stop at its next safe point.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class WindowUi;
  void BuildControls();
  void FormCreate();
  void FormClose();
  // The frame of every command, held while it runs: empty when another
  // command is running already. Its end gives the controls, the timer (and a
  // close asked for meanwhile) back.
  class Command {
   public:
    explicit Command(TPendraMain& window);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    explicit operator bool() const { return taken_; }

   private:
    TPendraMain& window_;
    bool taken_;
  };
  void EnableCommands(bool enabled);
  // The hidden switches into the options the commands read.
  void SyncOptions();
  JobSetup Setup();
  // Shows a file dialog for one file; the chosen file's folder goes into
  // `folder`. Empty when cancelled.
  std::string ChooseFile(const FileRequest& request, std::string& folder);
  void ShowVerifyPanel();
  // What a job's result says beyond its own messages: violations of the
  // virtual writer, in an error box.
  void Check(const JobResult& result);
  void SelectPortButton(PortButton button);
  void MovePort(PortButton button);
  void ShowListing(const CardListing& listing);
  void ShowMenuFileName();

  DialogHost& host_;
  std::unique_ptr<WindowUi> ui_;
  std::unique_ptr<WriterLink> link_;
  std::unique_ptr<TSaverselDlg> saverDlg_;
  std::string openDialogFolder_;  // where the file-open dialog was last left
  bool busy_ = false;
  bool closePending_ = false;
  bool stopRequested_ = false;
  std::size_t violationsShown_ = 0;
};

}  // namespace pendra::gui
