/*
 * Builds a port stack for card commands. WriterLink puts a TSmallPort over the chosen backend and
 * a Session over that port, starts the writer, and after each command saves whatever reached a
 * virtual card and flushes the port log, turning a failure of either into a failed result. Every
 * job body runs through WithWriter. With a held link it calls Start, then the body, then Conclude,
 * and leaves the port open. Otherwise WithWriterSetUp builds a fresh link that Finish closes
 * afterwards. shownCommitFailure_ carries a save error that a card command has already reported,
 * so Conclude does not show it twice.
 */
#include "app/Jobs.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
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
    : WriterLink(MakePort(setup.portSpec, setup.base, setup.portLog), setup, ui) {}

// sim_ and log_ point into the backend chain without owning it; port_ owns the chain from here on.
WriterLink::WriterLink(PortChoice choice, const JobSetup& setup, UserIo& ui)
    : ui_(ui), ports_(PortSet::FromBase(setup.base)), options_(setup.options) {
  sim_ = choice.writer;
  log_ = choice.log;
  port_ = std::make_unique<TSmallPort>(std::move(choice.backend));
  session_ = std::make_unique<Session>(*port_, ports_, ui_, options_);
  // The card commands show a failed save themselves.
  session_->commit = [this] { return shownCommitFailure_ = Commit(); };
}

// The virtual card is persisted before the log is flushed; if persisting throws, its message is
// the reason and the log is not flushed. Returns empty when nothing failed or when neither exists.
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
  // The session goes first because it refers to the port.
  session_.reset();
  port_.reset();
}

bool WriterLink::OpenPort() {
  if (!port_->Open()) {
    const std::string why = port_->ErrorText();
    // With no reason text from the backend, the box shows only kCreateFileFailed.
    ui_.ErrorBox(why.empty() ? text::kCreateFileFailed : fmt::format("{} {}", text::kCreateFileFailed, why),
                 text::kErrorTitle);
    return false;
  }
  // A backend that opened but has something to report (for example a fallback that passed over a
  // choice) says so through Warn rather than an error box.
  if (std::string warning = port_->Backend().Warning(); !warning.empty()) ui_.Warn(warning);
  return true;
}

bool WriterLink::Start() {
  // A port that is already open is reused, so a held link opens its port only when it is closed.
  if (!port_->Opened() && !OpenPort()) return false;
  bus().InitWriter();
  bus().EndCycle();
  return true;
}

JobResult WriterLink::Finish(JobResult result) {
  result = Conclude(result);
  port_->Close();
  if (log_) {
    // A failed log flush fails the result only while it is still ok. A result that has already
    // failed keeps its earlier reason, and this one is not shown.
    if (std::string why = log_->Flush(); !why.empty() && result.ok) {
      ui_.ErrorBox(why, text::kErrorTitle);
      result.ok = false;
    }
  }
  return result;
}

JobResult WriterLink::Conclude(JobResult result) {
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
  // Cleared so that a save failure in the next job is shown again.
  shownCommitFailure_.clear();
  return result;
}

JobResult WithWriterSetUp(const JobSetup& setup, UserIo& ui, std::unique_ptr<WriterLink>& link) {
  try {
    link = std::make_unique<WriterLink>(setup, ui);
  } catch (const std::invalid_argument& e) {
    ui.ErrorBox(e.what(), text::kErrorTitle);
    JobResult bad;
    // Only a malformed setup (std::invalid_argument) sets badSetup; any other exception gives a
    // plain failed result.
    bad.badSetup = true;
    return bad;
  } catch (const std::exception& e) {
    ui.ErrorBox(e.what(), text::kErrorTitle);
    return {};
  }
  // Success also returns an empty result; WithWriter tells the cases apart by whether `link` was
  // filled.
  return {};
}

JobResult ProbeJob(const JobSetup& setup, UserIo& ui) {
  return WithWriter(setup, ui, [](WriterLink& link, JobResult& r) {
    r.sizeMbit = link.bus().ProbeCardSize();
    // ProbeCardSize gives -1 when no card answers, which makes the job fail.
    r.ok = r.sizeMbit >= 0;
  });
}

JobResult ChipJob(const JobSetup& setup, UserIo& ui) {
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    r.chip = IdentifyChip(link.bus(), link.session().options, ui);
    // Leaves identifier mode after reading the codes, so the chip returns to reading data.
    LeaveIdentifierMode(link.bus(), r.chip, link.session().options);
    r.ok = true;
  });
}

namespace {
// Why a file cannot be a game image to download, empty when it can be.
std::string GameFileProblem(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable file through ec instead of throwing.
  const auto size = std::filesystem::file_size(PathFromUtf8(path), ec);
  if (ec) return fmt::format("{}: {}", path, ec.message());
  if (size == 0) return fmt::format("{}: the file is empty; nothing was written to the card.", path);
  if (size < kHeaderBytes) return fmt::format("{}: {}", path, fmt::format(text::kHeaderTooShort, size, kHeaderBytes));
  if (!std::ifstream(PathFromUtf8(path), std::ios::binary)) return fmt::format("{}: {}", path, std::strerror(errno));
  return ImageFitProblem(path, static_cast<std::int64_t>(size), 0, -1);
}
}  // namespace

JobResult WriteJob(const JobSetup& setup, UserIo& ui, const WriteRequest& request) {
  DownloadRequest download{.files = request.files,
                           .menuPath = request.menuPath,
                           .mayAsk = request.mayAsk,
                           .verify = request.verify,
                           .fastRead = request.fastRead};
  // The e-book always goes after the games.
  if (!request.ebook.empty()) download.files.push_back(request.ebook);
  download.ebookOnly = request.files.empty() && !request.ebook.empty();
  // What can be told of the files is told before the card is touched.
  std::vector<std::string> problems;
  for (const std::string& path : download.files)
    if (std::string problem = GameFileProblem(path); !problem.empty()) problems.push_back(problem);
  // The file count includes the e-book, so one game plus an e-book also needs a readable menu
  // program.
  if (download.files.size() >= 2 && !std::ifstream(PathFromUtf8(request.menuPath), std::ios::binary))
    problems.push_back(fmt::format("{}: the menu program cannot be read: {}", request.menuPath, std::strerror(errno)));
  if (download.files.empty()) problems.push_back("nothing to download: no game image and no e-book given");
  if (!problems.empty()) {
    for (const std::string& problem : problems) ui.ErrorBox(problem, text::kErrorTitle);
    // Returns before the port is touched, with started still false.
    return {};
  }
  return WithWriter(setup, ui, [&](WriterLink& link, JobResult& r) {
    const DownloadResult result = Download(link.session(), download);
    r.chip = result.chip;
    r.needsAnswer = result.needsAnswer;
    r.stopped = result.outcome == WriteOutcome::Stopped;
    r.ok = result.outcome == WriteOutcome::Written;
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
