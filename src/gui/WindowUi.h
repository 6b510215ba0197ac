#pragma once
// The user-interface contract as the main window keeps it: log lines in its
// log pane, progress on its bar and percentage label, the lamp, the address
// and chip lines, and boxes through the dialog host.
#include "session/UserIo.h"

namespace pendra::gui {

class DialogHost;
class TPendraMain;

class WindowUi final : public UserIo {
 public:
  WindowUi(TPendraMain& window, DialogHost& host) : window_(window), host_(host) {}

  void InfoBox(const std::string& text, const std::string& title) override;
  void ErrorBox(const std::string& text, const std::string& title) override;
  Answer Ask(const std::string& text, const std::string& title, BoxIcon icon, Answer defaultAnswer) override;
  void Repaint() override;
  bool StopRequested() override;

 protected:
  void OnLogLine(const std::string& text) override;
  void OnClearLog() override;
  void OnProgress(const ProgressModel& progress) override;
  void OnLamp(Lamp lamp) override;
  void OnAddressLabel(const std::string& text) override;
  void OnChipLine(const std::string& text) override;

 private:
  TPendraMain& window_;
  DialogHost& host_;
};

}  // namespace pendra::gui
