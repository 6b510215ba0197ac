// Start-up and close: the port that does not open, the settings file, the
// port it selects.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "GuiRig.h"
#include "Suites.h"
#include "gui/WindowTexts.h"
#include "session/Texts.h"

namespace pendra::gui::test {
namespace {

// Lets std::string texts be compared as QString in QCOMPARE.
QString Q(const std::string& s) { return QString::fromStdString(s); }

class StartUpSuite : public QObject {
  Q_OBJECT
 private slots:
  // The desktop's own message box, answered by the test as a user would.
  void aPortThatDoesNotOpenIsToldOnceAndTheWindowStillOpens() {
    Scratch scratch("noport");
    DesktopDialogs desktop;
    QStringList seen;
    QTimer answerer;
    answerer.setInterval(10);
    // Every 10 ms, any modal message box is recorded as title and text joined by "|" and closed
    // with OK, so the error box raised during start-up does not block the test.
    connect(&answerer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen << box->windowTitle() + "|" + box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    answerer.start();
    // A ppdev path that does not exist makes the port fail to open.
    TPendraMain window({"ppdev:" + scratch.Path("no-such-parport"), scratch.SettingsFolder(), ""}, desktop);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Later polls over the closed port say nothing.
    window.Timer1Timer();
    QTest::qWait(50);
    answerer.stop();

    // Only one box appears, even though the poll ran again after start-up.
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen[0].startsWith(QStringLiteral("Error|CreateFile Faile !")), qPrintable(seen[0]));
    // The poll timer keeps running at 2 seconds despite the failed port.
    QVERIFY(window.Timer1->isActive());
    QCOMPARE(window.Timer1->interval(), 2000);
    // The settings file is written even when the port fails, and the default menu name is shown.
    QVERIFY(std::filesystem::exists(scratch.SettingsFolder() + "pendra.cfg"));
    QCOMPARE(window.bootFilename->text(), QStringLiteral("VEZARA4.GBA"));
    QVERIFY(window.RadioButton1->isChecked());
    // The poll read nothing but zeros: no logo there.
    QCOMPARE(window.Label2->text(), Q(text::kNoGameDetected));
    QCOMPARE(window.SizeLabel->text(), Q(text::kSizeUnknown));
  }

  void aFirstStartWritesTheSettingsFileAndClosingWritesItBack() {
    Scratch scratch("first");
    MakeCard(scratch.root / "card");
    ScriptedDialogs host;
    const std::string folder = scratch.SettingsFolder();
    // Four CRLF lines: port index 0, the menu file in the settings folder, then the settings
    // folder twice.
    const std::string expected = "0\r\n" + folder + "VEZARA4.GBA\r\n" + folder + "\r\n" + folder + "\r\n";
    {
      TPendraMain window({"sim:" + scratch.Path("card"), folder, ""}, host);
      // The constructor writes the file on a first start.
      QCOMPARE(Q(ReadText(folder + "pendra.cfg")), Q(expected));
      QVERIFY(window.RadioButton1->isChecked());
      QCOMPARE(window.Link().ports().Base(), std::uint16_t{0x378});
      QCOMPARE(Q(window.settings.MenuFilePath), Q(folder + "VEZARA4.GBA"));
      // The file is removed so that the file read after the block can only be the one written on
      // close.
      std::filesystem::remove(folder + "pendra.cfg");
      window.close();
    }
    QCOMPARE(Q(ReadText(folder + "pendra.cfg")), Q(expected));
    // Starting and closing on a working card show no box.
    QVERIFY(host.boxes.empty());
  }

  void thePortIndexSelectsItsButtonAndIsWrittenBackUnchanged_data() {
    QTest::addColumn<QString>("line1");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("writtenBack");
    // Index 1 and 2 pick buttons 2 and 3 with bases 0x278 and 0x3BC; any other value picks button
    // 1 and 0x378.
    QTest::newRow("1") << "1" << 2 << 0x278 << "1";
    QTest::newRow("2") << "2" << 3 << 0x3BC << "2";
    QTest::newRow("3") << "3" << 1 << 0x378 << "3";
    QTest::newRow("7") << "7" << 1 << 0x378 << "7";
    // The index is kept as a 16-bit unsigned value: -1 comes back as 65535, and 70000 as 70000 −
    // 65536 = 4464.
    QTest::newRow("-1") << "-1" << 1 << 0x378 << "65535";
    QTest::newRow("70000") << "70000" << 1 << 0x378 << "4464";
  }
  void thePortIndexSelectsItsButtonAndIsWrittenBackUnchanged() {
    QFETCH(QString, line1);
    QFETCH(int, button);
    QFETCH(int, base);
    QFETCH(QString, writtenBack);
    Scratch scratch("index");
    MakeCard(scratch.root / "card");
    const std::string folder = scratch.SettingsFolder();
    const std::string rest = "C:\\other\\menu.gba\r\n/games/\r\n/saves/\r\n";
    // The immediately invoked lambda turns the settings text into bytes for WriteFile.
    WriteFile(folder + "pendra.cfg", [&] {
      const std::string text = line1.toStdString() + "\r\n" + rest;
      return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    ScriptedDialogs host;
    {
      TPendraMain window({"sim:" + scratch.Path("card"), folder, ""}, host);
      QRadioButton* buttons[] = {window.RadioButton1, window.RadioButton2, window.RadioButton3};
      // Exactly the expected button is checked and the other two are not.
      for (int i = 0; i < 3; ++i) QCOMPARE(buttons[i]->isChecked(), i + 1 == button);
      QCOMPARE(int{window.Link().ports().Base()}, base);
      // The writer answered the first poll there.
      QVERIFY2(window.Edit1->text().startsWith(Q(text::kChipIntelJ3)), qPrintable(window.Edit1->text()));
      // Only the file name of line 2 is kept, looked for in the settings folder.
      QCOMPARE(Q(window.settings.MenuFilePath), Q(folder + "menu.gba"));
      QCOMPARE(window.bootFilename->text(), QStringLiteral("menu.gba"));
      // A port picked in the window is for this run only.
      window.RadioButton2->click();
      QCOMPARE(window.Link().ports().Base(), std::uint16_t{0x278});
      window.close();
    }
    QCOMPARE(Q(ReadText(folder + "pendra.cfg")),
             writtenBack + "\r\n" + Q(folder + "menu.gba\r\n/games/\r\n/saves/\r\n"));
  }
};

}  // namespace

std::unique_ptr<QObject> MakeStartUpSuite() { return std::make_unique<StartUpSuite>(); }

}  // namespace pendra::gui::test

#include "StartUpTest.moc"
