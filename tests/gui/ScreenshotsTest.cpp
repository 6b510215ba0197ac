// Pictures of the window and its dialogs, for a person to look over: the
// window idle, with a card listed and during a download, and the dialogs.
#include <QDir>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include "GuiRig.h"
#include "Suites.h"
#include "gui/EbookDialog.h"
#include "gui/SaverDialog.h"
#include "gui/SizeDialog.h"

namespace pendra::gui::test {
namespace {

// Saves a PNG of the widget under the PENDRA_SCREENSHOTS folder, creating that folder first;
// returns false if the grab is empty or the file cannot be written.
bool Shoot(QWidget& widget, const QString& name) {
  QDir().mkpath(PENDRA_SCREENSHOTS);
  const QPixmap picture = widget.grab();
  return !picture.isNull() && picture.save(QStringLiteral(PENDRA_SCREENSHOTS "/") + name + ".png");
}

class ScreenshotsSuite : public QObject {
  Q_OBJECT
 private slots:
  void theWindowAndItsDialogs() {
    Scratch scratch("screens");
    MakeCard(scratch.root / "card", 64);
    const std::string folder = scratch.SettingsFolder();
    // The menu image goes into the settings folder under the name the window uses by default.
    WriteFile(folder + "VEZARA4.GBA", GameImage("RAZOZUDI", "MENU01", 0x8000, 1));
    // Two sizeable games (1 MiB and 512 KiB) make the download last long enough to be caught part
    // way.
    WriteFile(scratch.Path("a.gba"), GameImage("ADVENTURE", "AADE01", 0x100000, 2));
    WriteFile(scratch.Path("b.gba"), GameImage("RACING", "ARCE01", 0x80000, 3));
    ScriptedDialogs host;
    TPendraMain window({"sim:" + scratch.Path("card"), folder, ""}, host);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Shoot(window, "main-idle"));

    // The write button's file dialog receives both paths in one answer.
    host.files.push_back({QString::fromStdString(scratch.Path("a.gba")), QString::fromStdString(scratch.Path("b.gba"))});
    bool during = false;
    // Taken once the download is well under way.
    std::function<void()> shootLater = [&] {
      // The lambda re-posts itself with a zero-delay single shot until the bar reaches 20 or the
      // work ends, so it runs only if the download processes events during the click.
      if (window.ProgressBar1->value() >= 20 || !window.Busy()) {
        // The flag stays false if the download had already finished when the picture was taken.
        during = window.Busy() && Shoot(window, "main-downloading");
        return;
      }
      QTimer::singleShot(0, &window, shootLater);
    };
    QTimer::singleShot(0, &window, shootLater);
    window.WriteGBACardButton->click();
    QVERIFY(during);
    // One poll is run by hand so the card's contents are listed before the picture.
    window.Timer1Timer();
    QVERIFY(Shoot(window, "main-card-listed"));

    TSelectGAMESIZEDlg size(&window);
    // With probe 64 the dialog shows a detected size.
    size.ShowProbe(64);
    size.show();
    QVERIFY(Shoot(size, "card-size-dialog"));
    window.SaverDialog().show();
    QVERIFY(Shoot(window.SaverDialog(), "save-memory-dialog"));
    window.SaverDialog().SPERadioClick();
    window.SaverDialog().hide();
    EbookDialog ebook(host, &window);
    ebook.show();
    QVERIFY(Shoot(ebook, "ebook-dialog"));
  }
};

}  // namespace

std::unique_ptr<QObject> MakeScreenshotsSuite() { return std::make_unique<ScreenshotsSuite>(); }

}  // namespace pendra::gui::test

#include "ScreenshotsTest.moc"
