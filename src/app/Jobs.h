#pragma once
// The commands as jobs: each opens the chosen port, starts the writer, runs
// one card command and closes the port again, and talks to the user only
// through the user-interface contract. The command line and the window are
// front ends over these same jobs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/PortSpec.h"
#include "flash/ChipTable.h"
#include "link/PortSet.h"
#include "link/SmallPort.h"
#include "session/Options.h"
#include "session/Session.h"
#include "session/UserIo.h"

namespace pendra {

class LoggingBackend;
class WriterLink;
namespace sim {
class VirtualWriter;
}

// What a front end knows before a job starts.
struct JobSetup {
  std::string portSpec;  // see MakePort; empty: the platform's default port
  std::uint16_t base = 0x378;
  std::string portLog;   // a file that takes every port access; empty: none
  Options options;
  // A link the front end keeps for its whole run (the window, whose port
  // stays open from start-up to close). The job then runs on it and leaves it
  // open; the fields above are the link's own business then.
  WriterLink* held = nullptr;
};

struct JobResult {
  bool ok = false;        // the command did what was asked
  bool started = false;   // the port opened and the writer was started
  bool needsAnswer = false;  // refused: a question would have to be asked and nobody can answer
  bool declined = false;     // the user answered no to the command's question
  bool stopped = false;      // the user asked to stop; the chip was put back to reading data
  bool badSetup = false;     // the setup itself is wrong (a malformed port spec)
  int sizeMbit = -1;      // probe: the card's size, -1 when no card answers
  ChipCodes chip;         // the chip codes the command read
  // What the virtual writer saw the program do wrong; empty on real ports.
  // Any violation is a fault of the program, whatever the command's result.
  std::size_t violationCount = 0;
  std::string violations;
};

// The port, the bus and the session over it, for one job.
class WriterLink {
 public:
  // Throws std::invalid_argument for a malformed port spec and
  // std::runtime_error when the port cannot be set up (a virtual card that
  // cannot be loaded).
  WriterLink(const JobSetup& setup, UserIo& ui);
  // Over a port the front end made itself (see MakePort).
  WriterLink(PortChoice choice, const JobSetup& setup, UserIo& ui);
  ~WriterLink();
  WriterLink(const WriterLink&) = delete;
  WriterLink& operator=(const WriterLink&) = delete;

  // Starts the writer, as every job does before its first card access,
  // opening the port first when it is closed (on a link kept between jobs it
  // may have been freed since); says why not with an error box.
  bool Start();
  // Closes the port and fills in what the virtual writer saw.
  JobResult Finish(JobResult result);

  // For a link that is kept open between jobs. OpenPort opens the port and
  // says why it could not in an error box. Conclude is what Finish does short
  // of closing the port.
  bool OpenPort();
  JobResult Conclude(JobResult result);

  Session& session() { return *session_; }
  CartBus& bus() { return session_->bus; }
  TSmallPort& port() { return *port_; }
  // The registers every bus access goes to; a front end that offers a port
  // choice changes them (and moves the port with TSmallPort::SetBase).
  PortSet& ports() { return ports_; }
  // The hidden switches, read by the commands at the moment of use.
  Options& options() { return options_; }
  // The virtual writer when the port is one, else null.
  sim::VirtualWriter* writer() { return sim_; }

 private:
  std::string Commit();

  UserIo& ui_;
  PortSet ports_;
  Options options_;
  sim::VirtualWriter* sim_ = nullptr;
  LoggingBackend* log_ = nullptr;
  std::unique_ptr<TSmallPort> port_;
  std::unique_ptr<Session> session_;
  std::string shownCommitFailure_;  // why the card command's own save failed
};

// Sets up the port for a job; on failure `link` stays empty and the result
// (with the reason shown in an error box) is the job's.
JobResult WithWriterSetUp(const JobSetup& setup, UserIo& ui, std::unique_ptr<WriterLink>& link);

// Runs `body(link, result)` on a started writer and closes it again; a port
// that cannot be set up or opened ends the job with the reason in an error
// box. This is the frame of every job that reaches the card.
template <typename Body>
JobResult WithWriter(const JobSetup& setup, UserIo& ui, Body body) {
  if (WriterLink* held = setup.held) {
    if (!held->Start()) return held->Conclude({});
    JobResult result;
    result.started = true;
    body(*held, result);
    return held->Conclude(result);
  }
  std::unique_ptr<WriterLink> link;
  if (JobResult failed = WithWriterSetUp(setup, ui, link); !link) return failed;
  if (!link->Start()) return link->Finish({});
  JobResult result;
  result.started = true;
  body(*link, result);
  return link->Finish(result);
}

// Starts the writer and measures the card.
JobResult ProbeJob(const JobSetup& setup, UserIo& ui);
// Identifies the card's chip; the chip line goes to the user interface.
JobResult ChipJob(const JobSetup& setup, UserIo& ui);

struct WriteRequest {
  // The game images in the user's order: one goes to the card's start, two
  // to four behind the menu program.
  std::vector<std::string> files;
  // The e-book image ("DEDAZUZI.GBA" in the temporary folder): downloaded
  // alone when there are no files, else after the games.
  std::string ebook;
  std::string menuPath;  // the menu program, for two or more images
  // False when nobody can answer a question: an image whose header check
  // would ask is then refused before anything is written.
  bool mayAsk = true;
  // Read everything written back and compare it (see DownloadRequest).
  bool verify = false;
  bool fastRead = false;
};
// The download command.
JobResult WriteJob(const JobSetup& setup, UserIo& ui, const WriteRequest& request);
// Erases the card, after asking.
JobResult EraseJob(const JobSetup& setup, UserIo& ui);

}  // namespace pendra
