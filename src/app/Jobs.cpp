#include "app/Jobs.h"

#include <fmt/format.h>

#include <exception>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/PortSpec.h"
#include "card/Download.h"
#include "card/Erase.h"
#include "flash/ChipId.h"
#include "link/FileNames.h"
#include "rom/Header.h"
#include "rom/ImageWriter.h"
#include "session/Texts.h"
#include "sim/VirtualWriter.h"

namespace pendra {

WriterLink::WriterLink(const JobSetup& setup, UserIo& ui)
    : ui_(ui), ports_(PortSet::FromBase(setup.base)), options_(setup.options) {
  PortChoice choice = MakePort(setup.portSpec, ports_.Base(), setup.portLog);
  sim_ = choice.writer;
  log_ = choice.log;
  port_ = std::make_unique<TSmallPort>(std::move(choice.backend));
  session_ = std::make_unique<Session>(*port_, ports_, ui_, options_);
  // The card commands show a failed save themselves.
  session_->commit = [this] { return shownCommitFailure_ = Commit(); };
}

std::string WriterLink::Commit() {
  if (sim_) {
    try {
      sim_->Persist();
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  return log_ ? log_->Flush() : std::string();
}

WriterLink::~WriterLink() {
  session_.reset();
  port_.reset();
}

bool WriterLink::Start() {
  if (!port_->Open()) {
    const std::string why = port_->ErrorText();
    ui_.ErrorBox(why.empty() ? text::kCreateFileFailed : fmt::format("{} {}", text::kCreateFileFailed, why),
                 text::kErrorTitle);
    return false;
  }
  if (std::string warning = port_->Backend().Warning(); !warning.empty()) ui_.Warn(warning);
  bus().InitWriter();
  bus().EndCycle();
  return true;
}

JobResult WriterLink::Finish(JobResult result) {
  // Whatever the command did, what reached the card is saved; a command that
  // said it was done is not done when that fails.
  if (std::string why = Commit(); !why.empty()) {
    // Tried again, as the cause may have passed; the same reason is not
    // shown twice.
    if (why != shownCommitFailure_) ui_.ErrorBox(why, text::kErrorTitle);
    result.ok = false;
  }
  if (sim_ && !sim_->Violations().Empty()) {
    result.violationCount = sim_->Violations().Total();
    result.violations = sim_->Violations().Describe();
  }
  port_->Close();
  if (log_) {
    if (std::string why = log_->Flush(); !why.empty() && result.ok) {
      ui_.ErrorBox(why, text::kErrorTitle);
      result.ok = false;
    }
  }
  return result;
}

namespace {

// Runs `body` on a started writer; a port that cannot be set up or opened
// ends the job with the reason in an error box.
template <typename Body>
JobResult WithWriter(const JobSetup& setup, UserIo& ui, Body body) {
  std::unique_ptr<WriterLink> link;
  try {
    link = std::make_unique<WriterLink>(setup, ui);
  } catch (const std::exception& e) {
    ui.ErrorBox(e.what(), text::kErrorTitle);
    return {};
  }
  if (!link->Start()) return link->Finish({});
  JobResult result;
  result.started = true;
  body(*link, result);
  return link->Finish(result);
}

}  // namespace

JobResult ProbeJob(const JobSetup& setup, UserIo& ui) {
  return WithWriter(setup, ui, [](WriterLink& link, JobResult& r) {
    r.sizeMbit = link.bus().ProbeCardSize();
    r.ok = r.sizeMbit >= 0;
  });
}

JobResult ChipJob(const JobSetup& setup, UserIo& ui) {
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    r.chip = IdentifyChip(link.bus(), link.session().options, ui);
    r.ok = true;
  });
}

JobResult WriteJob(const JobSetup& setup, UserIo& ui, const WriteRequest& request) {
  // What can be told of the file is told before the card is touched.
  std::error_code ec;
  const auto size = std::filesystem::file_size(PathFromUtf8(request.path), ec);
  std::string problem;
  if (ec) problem = fmt::format("{}: {}", request.path, ec.message());
  else if (size == 0) problem = fmt::format("{}: the file is empty; nothing was written to the card.", request.path);
  else if (size < kHeaderBytes) problem = fmt::format("{}: {}", request.path, fmt::format(text::kHeaderTooShort, size, kHeaderBytes));
  else if (!std::ifstream(PathFromUtf8(request.path), std::ios::binary)) problem = fmt::format("{}: {}", request.path, std::strerror(errno));
  else problem = ImageFitProblem(request.path, static_cast<std::int64_t>(size), 0, -1);
  if (!problem.empty()) {
    ui.ErrorBox(problem, text::kErrorTitle);
    return {};
  }
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    const DownloadResult download = DownloadImage(
        link.session(), {.path = request.path, .size = static_cast<std::int64_t>(size), .mayAsk = request.mayAsk});
    r.chip = download.chip;
    r.needsAnswer = download.needsAnswer;
    r.stopped = download.outcome == WriteOutcome::Stopped;
    r.ok = download.outcome == WriteOutcome::Written;
  });
}

JobResult EraseJob(const JobSetup& setup, UserIo& ui) {
  return WithWriter(setup, ui, [](WriterLink& link, JobResult& r) {
    const EraseOutcome outcome = EraseCard(link.session());
    r.declined = outcome == EraseOutcome::Declined;
    r.stopped = outcome == EraseOutcome::Stopped;
    r.ok = outcome == EraseOutcome::Erased;
  });
}

}  // namespace pendra
