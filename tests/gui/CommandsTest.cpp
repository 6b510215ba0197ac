// Every toolbar command through the window on a virtual card, with the
// dialogs answered by the test.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "GuiRig.h"
#include "Suites.h"
#include "app/Settings.h"
#include "gui/EbookDialog.h"
#include "gui/SaverDialog.h"
#include "gui/SizeDialog.h"
#include "gui/WindowTexts.h"
#include "session/Texts.h"
#include "sim/VirtualWriter.h"

namespace pendra::gui::test {
namespace {

// Converts a std::string for Qt comparisons.
QString Q(const std::string& s) { return QString::fromStdString(s); }

bool Logged(const TPendraMain& window, const QString& line) {
  // Matches whole lines of the log memo, not substrings.
  return window.Memo1->toPlainText().split('\n').contains(line);
}

// A virtual card, a menu program beside the settings and two games.
struct CardRig {
  explicit CardRig(const std::string& name) : scratch(name) {
    MakeCard(scratch.root / "card", 64);
    menu = GameImage("RAZOZUDI", "MENU01", 0x8000, 1);
    first = GameImage("FIRST GAME", "AFGE01", 0x40000, 2);
    second = GameImage("SECOND", "ASCE01", 0x20000, 3);
    WriteFile(scratch.SettingsFolder() + "VEZARA4.GBA", menu);
    WriteFile(scratch.Path("first.gba"), first);
    WriteFile(scratch.Path("second.gba"), second);
  }
  // Points the window at the card folder with a sim: prefix, uses the scratch settings folder and
  // passes an empty third field.
  StartUp Start() { return {"sim:" + scratch.Path("card"), scratch.SettingsFolder(), ""}; }
  QStringList Games() { return {Q(scratch.Path("first.gba")), Q(scratch.Path("second.gba"))}; }

  Scratch scratch;
  std::vector<std::uint8_t> menu, first, second;
};

bool Holds(const std::vector<std::uint8_t>& data, std::size_t at, const std::vector<std::uint8_t>& part) {
  // Checks the size first, so a part running past the end gives false instead of reading out of
  // range.
  return data.size() >= at + part.size() && std::equal(part.begin(), part.end(), data.begin() + at);
}

std::vector<std::uint8_t> Pattern(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> out(bytes);
  std::mt19937 rng(seed);
  // A fixed seed gives the same bytes on every run.
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

class CommandsSuite : public QObject {
  Q_OBJECT
 private slots:
  void everyCommandRunsOnAVirtualCard() {
    CardRig rig("every");
    ScriptedDialogs host;
    TPendraMain window(rig.Start(), host);
    sim::VirtualWriter& writer = *window.Link().writer();
    const std::string folder = rig.scratch.SettingsFolder();

    // A two-game download behind the menu.
    host.files.push_back(rig.Games());
    window.WriteGBACardButton->click();
    // A single multi-select open request, starting in the settings folder with the open filter.
    QCOMPARE(host.fileRequests.size(), std::size_t{1});
    QVERIFY(host.fileRequests[0].multiple);
    QCOMPARE(host.fileRequests[0].filter, QString(window_text::kOpenFilter));
    QCOMPARE(host.fileRequests[0].folder, Q(folder));
    QVERIFY2(Logged(window, Q("Download Menu File: " + folder + "VEZARA4.GBA")), qPrintable(window.Memo1->toPlainText() + QString::fromStdString(host.Texts().empty() ? "" : host.Texts().back())));
    QVERIFY(Logged(window, "DOWNLOAD FILE: " + rig.Games()[1] + " size : 131072bytes."));
    QVERIFY2(Logged(window, Q(text::kDownloadCompleted)), qPrintable(window.Memo1->toPlainText()));
    // After the download, the open folder becomes the games' folder with a trailing separator, and
    // the poll timer is running again.
    QCOMPARE(Q(window.settings.OpenFolder), Q(WithTrailingSeparator(rig.scratch.root.string())));
    QCOMPARE(Q(window.LastDownloadName), QStringLiteral("first.gba"));
    QVERIFY(window.Timer1->isActive());

    // The next poll lists both games, also after a change of port: the
    // virtual writer follows it.
    for (QRadioButton* port : {window.RadioButton1, window.RadioButton3}) {
      port->click();
      window.Timer1Timer();
      QCOMPARE(window.ListView1->topLevelItemCount(), 2);
      QCOMPARE(window.ListView1->topLevelItem(0)->text(0), QStringLiteral("FIRST GAME"));
      QCOMPARE(window.ListView1->topLevelItem(0)->text(1), QStringLiteral("AFGE01"));
      QCOMPARE(window.ListView1->topLevelItem(1)->text(0), QStringLiteral("SECOND"));
      QCOMPARE(window.SizeLabel->text(), QStringLiteral("64MB"));
      QVERIFY(window.Edit1->text().contains(QString(text::kChipIntelJ3)));
    }
    window.RadioButton1->click();

    // An upload of the detected size.
    host.dialogs.push_back(PressOk<TSelectGAMESIZEDlg>());
    host.files.push_back({Q(rig.scratch.Path("card.gba"))});
    window.ReadGBACardButton->click();
    QCOMPARE(host.dialogTitles.back(), std::string("SELECT PROGRAM SIZE"));
    QVERIFY(host.fileRequests.back().save);
    QCOMPARE(host.fileRequests.back().fileName, QStringLiteral("tt.bin"));
    QCOMPARE(host.fileRequests.back().folder, Q(folder));
    const auto upload = ReadFile(rig.scratch.Path("card.gba"));
    // The detected size is 8 << 20 = 8388608 bytes, matching the logged line.
    QCOMPARE(upload.size(), std::size_t{8 << 20});
    QVERIFY(Holds(upload, 0, rig.menu));
    QVERIFY(Holds(upload, 0x8000, rig.first));
    // The second game starts at 0x408000, which is 0x400000 past the first at 0x8000, not right
    // after the first's 0x40000 bytes.
    QVERIFY(Holds(upload, 0x408000, rig.second));
    QVERIFY(Logged(window, QStringLiteral("Upload Program size : 8388608 to ") + Q(rig.scratch.Path("card.gba"))));
    QVERIFY(Logged(window, Q(text::kUploadComplete)));

    // Save memory: a restore, then a backup of what it wrote.
    const auto save = Pattern(65536, 7);
    WriteFile(rig.scratch.Path("in.sav"), save);
    host.dialogs.push_back(PressOk<TSaverselDlg>());
    host.files.push_back({Q(rig.scratch.Path("in.sav"))});
    window.WriteSaverButton->click();
    // The restore must copy all 65536 random bytes into the card's save memory.
    QVERIFY(std::equal(save.begin(), save.end(), writer.Card().save.begin()));
    host.dialogs.push_back(PressOk<TSaverselDlg>());
    host.files.push_back({Q(rig.scratch.Path("out.sav"))});
    window.ReadSaverButton->click();
    QCOMPARE(host.fileRequests.back().fileName, QStringLiteral("*.sav"));
    QVERIFY(ReadFile(rig.scratch.Path("out.sav")) == save);
    // An existing backup is replaced only after yes.
    host.dialogs.push_back(PressOk<TSaverselDlg>());
    host.files.push_back({Q(rig.scratch.Path("in.sav"))});
    host.answers.push_back(Answer::No);
    // Flipping a byte means any backup actually written would differ from in.sav, so an unchanged
    // file proves the No was honoured.
    writer.Card().save[0] ^= 0xFF;
    window.ReadSaverButton->click();
    QCOMPARE(Q(host.boxes.back().text), QStringLiteral("Do you really want to overwrite it in.sav?"));
    QVERIFY(ReadFile(rig.scratch.Path("in.sav")) == save);

    // The erase, after its question.
    host.answers.push_back(Answer::Yes);
    window.SpeedButton2->click();
    // The second-to-last box is the erase question, and the last is its completion message.
    QCOMPARE(Q(host.boxes.end()[-2].text), Q(text::kEraseQuestion));
    QCOMPARE(Q(host.boxes.back().text), Q(text::kEraseComplete));
    window.Timer1Timer();
    QCOMPARE(window.ListView1->topLevelItemCount(), 0);
    QCOMPARE(window.Label2->text(), Q(text::kNoGameDetected));

    QVERIFY2(writer.Violations().Empty(), writer.Violations().Describe().c_str());
    // No error along the way, nor a violation box.
    QCOMPARE(host.Texts("message"), std::vector<std::string>{text::kEraseComplete});
  }

  void aCommandAskedForDuringADownloadDoesNotStart() {
    CardRig rig("apart");
    ScriptedDialogs host;
    TPendraMain window(rig.Start(), host);
    // Removing the settings file lets its return prove that the deferred close saved the settings.
    std::filesystem::remove(rig.scratch.SettingsFolder() + "pendra.cfg");
    host.files.push_back(rig.Games());
    bool ran = false, toolbarOff = false, timerHeld = false;
    // Runs from inside the download's event processing. Every command entry point, the poll and a
    // close request arrive while the download is busy.
    QTimer::singleShot(0, &window, [&] {
      ran = true;
      toolbarOff = !window.ReadGBACardButton->isEnabled() && !window.RadioButton2->isEnabled();
      timerHeld = !window.Timer1->isActive();
      window.ReadGBACardButton->click();
      window.ReadGBACardButtonClick();
      window.SpeedButton2Click();
      window.ReadSaverButtonClick();
      window.MultiHeaderButtonClick();
      window.Timer1Timer();
      window.close();
    });
    window.WriteGBACardButton->click();
    QVERIFY(ran);
    QVERIFY(toolbarOff);
    QVERIFY(timerHeld);
    QVERIFY(host.dialogTitles.empty());
    // None of the commands asked during the download may open a dialog, a file request beyond the
    // first, or a box.
    QCOMPARE(host.fileRequests.size(), std::size_t{1});
    QVERIFY(host.boxes.empty());
    QVERIFY(Logged(window, Q(text::kDownloadCompleted)));
    QVERIFY(Logged(window, Q(window_text::kCloseWhenDone)));
    // The close asked for went ahead once the download ended.
    QVERIFY(std::filesystem::exists(rig.scratch.SettingsFolder() + "pendra.cfg"));
    // The close took effect after the download, so the timer was not restarted.
    QVERIFY(!window.Timer1->isActive());
  }

  // Esc stops a download between blocks, with the chip left reading data.
  void escapeStopsARunningDownload() {
    CardRig rig("stop");
    ScriptedDialogs host;
    TPendraMain window(rig.Start(), host);
    window.show();
    host.files.push_back(rig.Games());
    // The Esc key arrives once the download is processing events, between blocks.
    QTimer::singleShot(0, &window, [&] { QTest::keyClick(window.Memo1, Qt::Key_Escape); });
    window.WriteGBACardButton->click();
    QVERIFY2(Logged(window, Q(text::kDownloadStopped)), qPrintable(window.Memo1->toPlainText()));
    QVERIFY(Logged(window, Q(window_text::kStopping)));
    QVERIFY(!Logged(window, Q(text::kDownloadCompleted)));
    QVERIFY(!window.Busy());
    // After the stop the window is idle and polling again.
    QVERIFY(window.Timer1->isActive());
    // The next command runs to its end: the stop was for the one before.
    host.files.push_back(rig.Games());
    window.WriteGBACardButton->click();
    // A second download completes, so the stop request does not linger into the next command.
    QVERIFY(Logged(window, Q(text::kDownloadCompleted)));
    sim::VirtualWriter& writer = *window.Link().writer();
    QVERIFY2(writer.Violations().Empty(), writer.Violations().Describe().c_str());
  }

  void theEbookIsConfiguredAndDownloadedAndRemovedAtClose() {
    CardRig rig("ebook");
    ScriptedDialogs host;
    const auto book = GameImage("EBOOK", "EBOK01", 0x10000, 9);
    WriteFile(rig.scratch.Path("book.gba"), book);
    auto pick = [&](QDialog& d) {
      auto& dialog = dynamic_cast<EbookDialog&>(d);
      dialog.EbookPath->setText(Q(rig.scratch.Path("book.gba")));
      dialog.OKBtn->click();
      return dialog.result() == QDialog::Accepted;
    };
    std::string copy;
    {
      TPendraMain window(rig.Start(), host);
      // The configured e-book is copied under the temporary folder, and the test checks the copy
      // is gone once the window is destroyed.
      copy = TemporaryFolderPath() + "DEDAZUZI.GBA";
      // "Game only": the e-book is kept for later, nothing is downloaded.
      host.dialogs.push_back(pick);
      window.EBookButton->click();
      QVERIFY(window.EbookConfigured);
      QVERIFY(ReadFile(copy) == book);
      QVERIFY(!window.Memo1->toPlainText().contains("DOWNLOAD"));
      // "EBook only" downloads it at once, without a file dialog.
      window.rdoEbook->click();
      window.WriteGBACardButton->click();
      QVERIFY(host.fileRequests.empty());
      QVERIFY(Logged(window, QStringLiteral("DOWNLOAD FILE: DEDAZUZI size : 65536bytes.")));
      QVERIFY(Logged(window, Q(text::kDownloadCompleted)));
      // Downloading the e-book moves the open folder to the temporary folder that holds the copy.
      QCOMPARE(Q(window.settings.OpenFolder), Q(TemporaryFolderPath()));
      sim::VirtualWriter& writer = *window.Link().writer();
      for (std::size_t i = 0; i < book.size(); i += 2)
        QCOMPARE(writer.Card().flash[i / 2], std::uint16_t(book[i] | book[i + 1] << 8));
      QVERIFY2(writer.Violations().Empty(), writer.Violations().Describe().c_str());
      window.close();
    }
    QVERIFY(!std::filesystem::exists(copy));
  }

  // "Game and ebook" with no e-book yet: the click configures it, and the
  // download then starts with the games chosen and the e-book behind them.
  void gamesAndEbookAskForTheEbookFirst() {
    CardRig rig("gamebook");
    ScriptedDialogs host;
    const auto book = GameImage("EBOOK", "EBOK01", 0x10000, 9);
    WriteFile(rig.scratch.Path("book.gba"), book);
    TPendraMain window(rig.Start(), host);
    window.rdoGameAndEbook->click();
    host.dialogs.push_back([&](QDialog& d) {
      auto& dialog = dynamic_cast<EbookDialog&>(d);
      dialog.EbookPath->setText(Q(rig.scratch.Path("book.gba")));
      dialog.OKBtn->click();
      return dialog.result() == QDialog::Accepted;
    });
    host.files.push_back({Q(rig.scratch.Path("first.gba"))});
    window.WriteGBACardButton->click();
    QCOMPARE(host.dialogTitles, std::vector<std::string>{window_text::kEbookCaption});
    // The e-book being configured, the dialog starts nowhere in particular.
    QCOMPARE(host.fileRequests.size(), std::size_t{1});
    // An empty folder: the request was not pointed at any folder.
    QCOMPARE(host.fileRequests[0].folder, QString());
    QVERIFY(Logged(window, QStringLiteral("DOWNLOAD FILE: DEDAZUZI size : 65536bytes.")));
    QVERIFY2(Logged(window, Q(text::kDownloadCompleted)), qPrintable(window.Memo1->toPlainText()));
    const auto& flash = window.Link().writer()->Card().flash;
    // Word 0x204000 is byte 0x408000, the same second slot the upload test finds. Word 0x50 holds
    // header bytes 0xA0 and 0xA1.
    const std::uint32_t slot1 = 0x204000;
    QCOMPARE(flash[slot1 + 0x50], std::uint16_t(book[0xA0] | book[0xA1] << 8));
    // Word 0x4000 is byte 0x8000, where the first game sits behind the menu.
    QCOMPARE(flash[0x4000 + 0x50], std::uint16_t(rig.first[0xA0] | rig.first[0xA1] << 8));
  }

  void aMenuFileChosenIsShownAndSavedAtOnce() {
    CardRig rig("menu");
    ScriptedDialogs host;
    TPendraMain window(rig.Start(), host);
    const std::string folder = rig.scratch.SettingsFolder();
    const QString other = Q(rig.scratch.Path("mymenu.gba"));
    host.files.push_back({other});
    window.MultiHeaderButton->click();
    // The request offers the settings folder's VEZARA4.GBA as its file name.
    QCOMPARE(host.fileRequests.back().fileName, Q(folder + "VEZARA4.GBA"));
    QCOMPARE(window.bootFilename->text(), QStringLiteral("mymenu.gba"));
    QCOMPARE(Q(window.settings.MenuFilePath), other);
    // The new path is written to pendra.cfg at once, followed by CR LF.
    QVERIFY(ReadText(folder + "pendra.cfg").find(rig.scratch.Path("mymenu.gba") + "\r\n") != std::string::npos);
    // Cancelled, the menu file stays.
    host.files.push_back({});
    window.MultiHeaderButton->click();
    QCOMPARE(Q(window.settings.MenuFilePath), other);
    QCOMPARE(window.bootFilename->text(), QStringLiteral("mymenu.gba"));
  }

  void cancellingTheDialogsChangesNothing() {
    CardRig rig("cancel");
    ScriptedDialogs host;
    TPendraMain window(rig.Start(), host);
    host.files.push_back({});
    window.WriteGBACardButton->click();
    // A dialog handler that returns false cancels the size dialog.
    host.dialogs.push_back([](QDialog& d) { return false; });
    window.ReadGBACardButton->click();
    // The probe cannot size a blank card, and nothing was chosen.
    host.dialogs.push_back(PressOk<TSelectGAMESIZEDlg>());
    window.ReadGBACardButton->click();
    // On a blank card the probe finds no size, so OK brings up the unknown-size box instead of a
    // save request.
    QCOMPARE(Q(host.boxes.back().text), Q(text::kCardSizeUnknown));
    QCOMPARE(Q(host.boxes.back().title), Q(text::kSelectCardSizeTitle));
    host.answers.push_back(Answer::No);
    window.SpeedButton2->click();
    QCOMPARE(window.Memo1->toPlainText(), QString());
    QVERIFY(window.Timer1->isActive());
    QVERIFY(!window.Busy());
    // Every word is still 0xFFFF, so none of the cancelled commands wrote to the card.
    QVERIFY(std::all_of(window.Link().writer()->Card().flash.begin(), window.Link().writer()->Card().flash.end(),
                        [](std::uint16_t w) { return w == 0xFFFF; }));
  }
};

}  // namespace

// Gives the runner a fresh suite object to execute.
std::unique_ptr<QObject> MakeCommandsSuite() { return std::make_unique<CommandsSuite>(); }

}  // namespace pendra::gui::test

#include "CommandsTest.moc"
