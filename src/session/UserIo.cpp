/*
 * Keeps the progress bar's numbers. ProgressModel clamps the position into its range and builds
 * the percent label. Each UserIo progress call updates the model and its step and byte counters,
 * then hands the model to OnProgress.
 */
#include "session/UserIo.h"

#include <fmt/format.h>

namespace pendra {

void ProgressModel::Reset() {
  min_ = 0;
  max_ = 100;
  pos_ = 0;
  label_ = "0%   ";
}

void ProgressModel::SetRange(std::int32_t maximum, std::int32_t minimum) {
  min_ = minimum;
  // A maximum below the minimum collapses the range onto the minimum.
  max_ = maximum < minimum ? minimum : maximum;
  pos_ = min_;
}

void ProgressModel::SetPosition(std::int32_t position) {
  pos_ = position < min_ ? min_ : (position > max_ ? max_ : position);
}

void ProgressModel::Step() {
  if (pos_ < max_) ++pos_;
  // An empty range (maximum 0) has no percentage; call it complete rather
  // than divide by zero.
  std::int64_t percent = max_ > 0 ? static_cast<std::int64_t>(pos_) * 100 / max_ : 100;
  label_ = fmt::format("{}%  ", percent);
}

void UserIo::ResetProgress() {
  progress_.Reset();
  progressBytes_ = 0;
  progressSteps_ = 0;
  OnProgress(progress_);
}

void UserIo::SetProgressRange(std::int32_t maximum, std::int32_t minimum, std::int64_t bytes) {
  progress_.SetRange(maximum, minimum);
  progressBytes_ = bytes > 0 ? bytes : 0;
  progressSteps_ = 0;
  OnProgress(progress_);
}

void UserIo::StepProgress() {
  progress_.Step();
  ++progressSteps_;
  OnProgress(progress_);
}

std::int64_t UserIo::ProgressBytesDone() const {
  const std::int64_t steps = std::int64_t{progress_.Maximum()} - progress_.Minimum() + 1;
  // Steps past the count are capped, so the bytes done never exceed the total. A range 0 to 9 with
  // 5000 bytes gives 4 * 5000 / 10 = 2000 after four steps.
  return (progressSteps_ < steps ? progressSteps_ : steps) * progressBytes_ / steps;
}

void UserIo::SetProgressPosition(std::int32_t position) {
  progress_.SetPosition(position);
  OnProgress(progress_);
}

}  // namespace pendra
