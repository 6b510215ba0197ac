// The card size dialog and the save memory dialog: what OK makes of each
// choice.
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "GuiRig.h"
#include "Suites.h"
#include "gui/SaverDialog.h"
#include "gui/SizeDialog.h"
#include "gui/WindowTexts.h"

namespace pendra::gui::test {
namespace {

class DialogsSuite : public QObject {
  Q_OBJECT
 private slots:
  void theCardSizeDialogTakesTheDetectedOrTheChosenSize_data() {
    QTest::addColumn<int>("probe");
    QTest::addColumn<int>("checked");  // 0: none, 1-6: RadioButton1-6
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("cardSize");
    // Each expected CardSize is the size in MB times 131072, e.g. 128 gives 16777216 and 512 gives
    // 0x4000000; -1 means no size was taken.
    QTest::newRow("detected 128") << 128 << 0 << "128 MB" << qint64{16777216};
    QTest::newRow("detected 512") << 512 << 0 << "512 MB" << qint64{0x4000000};
    // With a failed probe (-1) the label reads the unknown text and only a size button picked by
    // hand gives a size: 32 × 131072 = 4194304.
    QTest::newRow("unknown, 32 MB chosen") << -1 << 2 << "Unknow" << qint64{4194304};
    QTest::newRow("unknown, nothing chosen") << -1 << 0 << "Unknow" << qint64{-1};
    // Auto Detect with nothing detected leaves CardSize at -1, just as no choice does.
    QTest::newRow("unknown, Auto Detect") << -1 << 6 << "Unknow" << qint64{-1};
    QTest::newRow("64 detected, 16 MB chosen") << 64 << 1 << "64 MB" << qint64{2097152};
    // A button picked by hand wins over the detected size: probe 16 with RadioButton5 gives 256 ×
    // 131072 = 0x2000000, and the row above gives 16 MB over a detected 64.
    QTest::newRow("256 MB") << 16 << 5 << "16 MB" << qint64{0x2000000};
  }
  void theCardSizeDialogTakesTheDetectedOrTheChosenSize() {
    QFETCH(int, probe);
    QFETCH(int, checked);
    QFETCH(QString, shown);
    QFETCH(qint64, cardSize);
    // A new dialog holds CardSize -1 until OK sets it.
    TSelectGAMESIZEDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("SELECT PROGRAM SIZE"));
    QCOMPARE(dialog.size(), QSize(273, 237));
    QCOMPARE(dialog.CardSize, qint64{-1});
    dialog.ShowProbe(probe);
    QCOMPARE(dialog.Label1->text(), shown);
    // A positive probe pre-checks Auto Detect (RadioButton6), so OK with no other click takes the
    // probed size.
    QCOMPARE(dialog.RadioButton6->isChecked(), probe > 0);
    QRadioButton* buttons[] = {dialog.RadioButton1, dialog.RadioButton2, dialog.RadioButton3,
                               dialog.RadioButton4, dialog.RadioButton5, dialog.RadioButton6};
    // The checked column is 1-based; 0 leaves the buttons as ShowProbe set them.
    if (checked) buttons[checked - 1]->click();
    dialog.OKBtn->click();
    QCOMPARE(dialog.result(), int{QDialog::Accepted});
    QCOMPARE(dialog.CardSize, cardSize);
  }

  void theSaveMemoryDialogsOkTable_data() {
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("special");
    QTest::addColumn<int>("page");  // as the dialog numbers them
    QTest::addColumn<bool>("size64k");
    QTest::addColumn<bool>("battery");
    QTest::addColumn<int>("saverPage");
    QTest::addColumn<int>("saverSize");
    // An untouched dialog gives battery, the first normal page (SaverPage 0) and 65536 bytes.
    QTest::newRow("untouched") << false << false << 1 << false << true << 0 << 65536;
    // Flash clears the battery flag and gives page 0 and 65536, even though special page 4 was
    // picked first.
    QTest::newRow("flash") << true << true << 4 << false << false << 0 << 65536;
    QTest::newRow("normal page 2") << false << false << 2 << false << true << 2 << 65536;
    // Special pages 1-4 are stored as page minus one (4 becomes 3, 2 becomes 1, 1 becomes 0),
    // while normal page 2 is stored as 2; only the special class can give 32768.
    QTest::newRow("special page 4, 32K") << false << true << 4 << false << true << 3 << 32768;
    QTest::newRow("special page 2, 64K") << false << true << 2 << true << true << 1 << 65536;
    QTest::newRow("special page 1, 32K") << false << true << 1 << false << true << 0 << 32768;
  }
  void theSaveMemoryDialogsOkTable() {
    QFETCH(bool, flash);
    QFETCH(bool, special);
    QFETCH(int, page);
    QFETCH(bool, size64k);
    QFETCH(bool, battery);
    QFETCH(int, saverPage);
    QFETCH(int, saverSize);
    TSaverselDlg dialog;
    // The dialog is shown so that isVisible reports the group boxes' real state, as Qt reports
    // hidden for widgets whose window is not shown.
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("SAVER SELECT"));
    QCOMPARE(dialog.size(), QSize(358, 214));
    if (special) {
      QTest::mouseClick(dialog.SPERadio, Qt::LeftButton);
      QVERIFY(dialog.SPEGroupBox->isVisible());
      QVERIFY(!dialog.NormalGroupbox->isVisible());
      QRadioButton* pages[] = {dialog.SPP1Radio, dialog.SPP2Radio, dialog.SPP3Radio, dialog.SPP4Radio};
      pages[page - 1]->click();
      (size64k ? dialog.SP64kRadio : dialog.SP32kRadio)->click();
    } else if (page == 2) {
      // Normal page 1 is the default, so only page 2 needs a click.
      dialog.NP2Radio->click();
    }
    if (flash) {
      QTest::mouseClick(dialog.SWPanel, Qt::LeftButton);
      QCOMPARE(dialog.Label1->text(), QStringLiteral(" FLASH MEMORY SAVER SELECTED "));
      // On flash the switch panel moves up to y 1; on battery it sits at 12.
      QCOMPARE(dialog.SWPanel->y(), 1);
      QVERIFY(!dialog.CLASSGroupBox1->isVisible());
      QVERIFY(!dialog.NormalGroupbox->isVisible());
      QVERIFY(!dialog.SPEGroupBox->isVisible());
    }
    dialog.OKBtn->click();
    QCOMPARE(dialog.BatterySaver, battery);
    QCOMPARE(dialog.SaverPage, saverPage);
    QCOMPARE(int(dialog.SaverSize), saverSize);
  }

  // The desktop's file dialog as the commands prepare it: filter, folder,
  // offered name, one or several files, open or save.
  void theDesktopFileDialogIsSetUpAsAsked() {
    Scratch scratch("filedialog");
    const QString folder = QString::fromStdString(scratch.root.string());
    DesktopDialogs desktop;
    struct Seen {
      QStringList filters;
      QFileDialog::FileMode mode = QFileDialog::AnyFile;
      QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
      QString directory;
    } seen;
    QString answer;  // what the user picks; empty: cancel
    // The timer plays the user: ChooseFiles runs the file dialog modally, so timeouts fire while
    // it is open and find it as the active modal widget.
    QTimer user;
    user.setInterval(10);
    connect(&user, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // What the dialog was set up with is recorded before it is closed.
      seen = {dialog->nameFilters(), dialog->fileMode(), dialog->acceptMode(), dialog->directory().absolutePath()};
      if (answer.isEmpty()) {
        dialog->reject();
      } else {
        dialog->selectFile(answer);
        static_cast<QDialog*>(dialog)->accept();  // as its Open/Save button does
      }
    });
    user.start();

    FileRequest open;
    open.folder = folder;
    open.filter = window_text::kOpenFilter;
    open.multiple = true;
    // With no answer the dialog is rejected and an empty list comes back; the multiple flag shows
    // as ExistingFiles mode.
    QVERIFY(desktop.ChooseFiles(nullptr, open).isEmpty());
    // The filter goes in letter for letter; Qt's dialog shows runs of blanks as one.
    QCOMPARE(QtFilter(window_text::kOpenFilter),
             QStringLiteral("GBA,SAV,BIN,  file format (*.gba *.bin *.sav);;ALL file (*.*)"));
    // The ";;" separator splits the filter into two entries.
    QCOMPARE(seen.filters, (QStringList{"GBA,SAV,BIN, file format (*.gba *.bin *.sav)", "ALL file (*.*)"}));
    QCOMPARE(seen.mode, QFileDialog::ExistingFiles);
    QCOMPARE(seen.directory, folder);

    FileRequest save;
    save.save = true;
    save.folder = folder;
    save.fileName = window_text::kUploadFileName;
    save.filter = window_text::kSaveFilter;
    answer = folder + "/card.gba";
    // In save mode the one selected path comes back as the list's only entry.
    QCOMPARE(desktop.ChooseFiles(nullptr, save), QStringList{answer});
    QCOMPARE(seen.accept, QFileDialog::AcceptSave);
    QCOMPARE(seen.filters.front(), QStringLiteral("GBA,BIN,SAV file format (*.gba *.bin *.sav)"));
    user.stop();
  }

  // The dialog is kept for the run: the switch stays as it was left, even
  // by Cancel, while the page and size change only with OK.
  void theSwitchCarriesOverAndCancelKeepsTheResult() {
    TSaverselDlg dialog;
    dialog.show();
    QCOMPARE(dialog.Label1->text(), QStringLiteral("BATTERY BACKUP SAVER SELECTED"));
    // Battery is the starting state, with the switch panel at y 12.
    QCOMPARE(dialog.SWPanel->y(), 12);
    QTest::mouseClick(dialog.SPERadio, Qt::LeftButton);
    dialog.SPP3Radio->click();
    dialog.OKBtn->click();
    // Special page 3 is stored as 2 once OK is pressed.
    QCOMPARE(dialog.SaverPage, 2);
    dialog.show();
    // A click on SWBPanel flips the switch to flash, as the checks after Cancel show.
    QTest::mouseClick(dialog.SWBPanel, Qt::LeftButton, {}, QPoint(6, 3));
    dialog.SPP4Radio->click();
    dialog.CancelBtn->click();
    // Cancel keeps the switch where it was left but drops the page 4 choice, so SaverPage stays 2.
    QVERIFY(!dialog.BatterySaver);
    QCOMPARE(dialog.SaverPage, 2);
    dialog.show();
    QCOMPARE(dialog.Label1->text(), QStringLiteral(" FLASH MEMORY SAVER SELECTED "));
    // Back to SRAM: the class the user left is shown again.
    QTest::mouseClick(dialog.SWPanel, Qt::LeftButton);
    // Switching back restores battery and shows the special class group the user left selected.
    QVERIFY(dialog.BatterySaver);
    QVERIFY(dialog.CLASSGroupBox1->isVisible());
    QVERIFY(dialog.SPEGroupBox->isVisible());
    QCOMPARE(dialog.SWPanel->y(), 12);
  }
};

}  // namespace

std::unique_ptr<QObject> MakeDialogsSuite() { return std::make_unique<DialogsSuite>(); }

}  // namespace pendra::gui::test

#include "DialogsTest.moc"
