#include <gtest/gtest.h>

#include "RecordingUi.h"

namespace pendra::test {
namespace {

TEST(Progress, LabelsFollowThePositionAndStayInRange) {
  RecordingUi ui;
  ui.ResetProgress();
  EXPECT_EQ(ui.Progress().Label(), "0%   ");
  ui.SetProgressRange(3, 0);
  std::vector<std::string> labels;
  for (int i = 0; i < 4; ++i) {
    ui.StepProgress();
    labels.push_back(ui.Progress().Label());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"33%  ", "66%  ", "100%  ", "100%  "}));
  EXPECT_EQ(ui.Progress().Position(), 3);
  // An empty range has no percentage; stepping it must not fail.
  ui.SetProgressRange(0, 0);
  ui.StepProgress();
  EXPECT_EQ(ui.Progress().Position(), 0);
  EXPECT_EQ(ui.Progress().Label(), "100%  ");
  ui.SetProgressRange(-1, 0);
  ui.StepProgress();
  EXPECT_EQ(ui.Progress().Position(), 0);
}

}  // namespace
}  // namespace pendra::test
