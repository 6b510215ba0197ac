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

TEST(Progress, ATransferRangeCountsItsBytesToTheLastStep) {
  RecordingUi ui;
  ui.ResetProgress();
  ui.SetProgressRange(3, 0, 4 * 16384);
  std::vector<std::int64_t> done;
  for (int i = 0; i < 5; ++i) {
    ui.StepProgress();
    done.push_back(ui.ProgressBytesDone());
  }
  // The position stops at the maximum a step early; the bytes do not.
  EXPECT_EQ(done, (std::vector<std::int64_t>{16384, 32768, 49152, 65536, 65536}));
  EXPECT_EQ(ui.Progress().Label(), "100%  ");
  ui.SetProgressRange(9, 0);
  ui.StepProgress();
  EXPECT_EQ(ui.ProgressBytesTotal(), 0);
  EXPECT_EQ(ui.ProgressBytesDone(), 0);
  ui.SetProgressRange(-1, 0, 0);  // an empty transfer
  ui.StepProgress();
  EXPECT_EQ(ui.ProgressBytesDone(), 0);
}

}  // namespace
}  // namespace pendra::test
