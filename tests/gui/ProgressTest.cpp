// The progress bar's percentage label and the verification toggle beside
// the lamp.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "GuiRig.h"
#include "Suites.h"
#include "gui/SaverDialog.h"

namespace pendra::gui::test {
namespace {

class ProgressSuite : public QObject {
  Q_OBJECT
 private slots:
  void theLabelFollowsThePositionAndStopsAtTheMaximum() {
    Scratch scratch("progress");
    MakeCard(scratch.root / "card");
    ScriptedDialogs host;
    TPendraMain window({"sim:" + scratch.Path("card"), scratch.SettingsFolder(), ""}, host);
    UserIo& ui = window.Ui();
    // The label starts at 0% before any range is set.
    ui.ResetProgress();
    QCOMPARE(window.PersentLabel->text(), QStringLiteral("0%   "));
    // A range with maximum 3; setting it does not move the label.
    ui.SetProgressRange(3, 0);
    QCOMPARE(window.PersentLabel->text(), QStringLiteral("0%   "));
    // Each step adds one, and the label is position × 100 / 3 truncated (1 gives 33, 2 gives 66);
    // the fourth step stays at position 3 and 100%.
    const char* labels[] = {"33%  ", "66%  ", "100%  ", "100%  "};
    const int positions[] = {1, 2, 3, 3};
    for (int i = 0; i < 4; ++i) {
      ui.StepProgress();
      QCOMPARE(window.PersentLabel->text(), QString(labels[i]));
      QCOMPARE(window.ProgressBar1->value(), positions[i]);
    }
    // An empty range steps without dividing by its maximum.
    ui.SetProgressRange(0, 0);
    ui.StepProgress();
    QCOMPARE(window.PersentLabel->text(), QStringLiteral("100%  "));
  }

  void thePanelBesideTheLampTogglesVerification() {
    Scratch scratch("panel");
    MakeCard(scratch.root / "card");
    ScriptedDialogs host;
    TPendraMain window({"sim:" + scratch.Path("card"), scratch.SettingsFolder(), ""}, host);
    window.show();
    // The panel's face colour is taken before the first click, so the second click can be checked
    // against it.
    const QColor face = window.Panel2->palette().color(QPalette::Window);
    QTest::mouseClick(window.Panel2, Qt::LeftButton);
    QVERIFY(window.VifyWrite->isChecked());
    // The checked state shows as a pure blue panel.
    QCOMPARE(window.Panel2->palette().color(QPalette::Window), QColor(0, 0, 255));
    QTest::mouseClick(window.Panel2, Qt::LeftButton);
    QVERIFY(!window.VifyWrite->isChecked());
    QCOMPARE(window.Panel2->palette().color(QPalette::Window), face);
  }
};

}  // namespace

std::unique_ptr<QObject> MakeProgressSuite() { return std::make_unique<ProgressSuite>(); }

}  // namespace pendra::gui::test

#include "ProgressTest.moc"
