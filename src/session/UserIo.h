#pragma once
#include <cstdint>
#include <string>

namespace pendra {

enum class Lamp { Idle, Read, Write };
enum class BoxIcon { Information, Warning, Error, Question };
enum class Answer { Yes, No };

// The progress bar's arithmetic, kept out of the front ends so that the
// window, the command line and the tests all show the same numbers.
class ProgressModel {
 public:
  void Reset();
  void SetRange(std::int32_t maximum, std::int32_t minimum);
  void Step();
  void SetPosition(std::int32_t position);
  std::int32_t Minimum() const { return min_; }
  std::int32_t Maximum() const { return max_; }
  std::int32_t Position() const { return pos_; }
  const std::string& Label() const { return label_; }

 private:
  std::int32_t min_ = 0, max_ = 100, pos_ = 0;
  std::string label_;
};

// Every conversation a command has with the user goes through here. The
// public calls keep the shared state (progress, lamp, address display) and
// hand the result to the front end's hooks.
class UserIo {
 public:
  virtual ~UserIo() = default;

  void AddLogLine(const std::string& text) { OnLogLine(text); }
  void ClearLog() { OnClearLog(); }

  void ResetProgress();
  // `bytes`: how much data the whole range stands for when it is stepped once
  // per unit from minimum to maximum (a transfer of blocks), so that a front
  // end can show amounts and a rate; 0 when the steps are no amounts.
  void SetProgressRange(std::int32_t maximum, std::int32_t minimum, std::int64_t bytes = 0);
  void StepProgress();
  // The amounts behind the progress: the range's bytes and those of the steps
  // taken since the range was set. The position cannot tell the last step
  // from the one before it, since it stops at the maximum.
  std::int64_t ProgressBytesTotal() const { return progressBytes_; }
  std::int64_t ProgressBytesDone() const;
  // The erase polls wrap the bar round; they need to put the position back.
  void SetProgressPosition(std::int32_t position);
  const ProgressModel& Progress() const { return progress_; }

  void ShowIdleLamp() { SetLamp(Lamp::Idle); }
  void ShowReadLamp() { SetLamp(Lamp::Read); }
  void ShowWriteLamp() { SetLamp(Lamp::Write); }
  Lamp CurrentLamp() const { return lamp_; }

  // The address display beside the lamp ("Label10").
  void SetAddressLabel(const std::string& text) {
    addressLabel_ = text;
    OnAddressLabel(text);
  }
  const std::string& AddressLabel() const { return addressLabel_; }

  // The main window's chip line ("Edit1").
  void SetChipLine(const std::string& text) {
    chipLine_ = text;
    OnChipLine(text);
  }
  const std::string& ChipLine() const { return chipLine_; }

  // Something the user should know that is neither a log line nor a
  // question, such as a port that opened with a caveat.
  void Warn(const std::string& text) { OnWarning(text); }

  // Whether the user asked the running command to stop (a stop button, or
  // Ctrl-C on a terminal). Commands look at it only at safe points: between
  // words or blocks, never inside a chip's command sequence.
  virtual bool StopRequested() { return false; }

  // Lets a front end repaint; called where the window would be redrawn.
  virtual void Repaint() {}

  virtual void InfoBox(const std::string& text, const std::string& title) = 0;
  virtual void ErrorBox(const std::string& text, const std::string& title) = 0;
  virtual Answer Ask(const std::string& text, const std::string& title, BoxIcon icon, Answer defaultAnswer) = 0;

 protected:
  virtual void OnLogLine(const std::string& text) = 0;
  virtual void OnClearLog() {}
  virtual void OnWarning(const std::string& text) { OnLogLine(text); }
  virtual void OnProgress(const ProgressModel& progress) {}
  virtual void OnLamp(Lamp lamp) {}
  virtual void OnAddressLabel(const std::string& text) {}
  virtual void OnChipLine(const std::string& text) {}

 private:
  void SetLamp(Lamp lamp) {
    lamp_ = lamp;
    OnLamp(lamp);
  }

  ProgressModel progress_;
  std::int64_t progressBytes_ = 0;
  std::int64_t progressSteps_ = 0;
  Lamp lamp_ = Lamp::Idle;
  std::string addressLabel_ = std::string(14, ' ');
  std::string chipLine_;
};

}  // namespace pendra
