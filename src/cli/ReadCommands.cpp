// The commands that read the card back: read (the upload) and verify.
#include <fmt/format.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/ReadJobs.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TerminalUi.h"
#include "rom/FileDigest.h"
#include "session/Texts.h"

namespace pendra::cli {

namespace {

// Shared by read and verify, so both commands spell and explain the option the same way.
void AddFastReadFlag(CLI::App* cmd, bool& fast) {
  cmd->add_flag("--fast-read", fast,
                "Read runs of words under one address (about 14 port accesses a word instead of 32); the "
                "result is the same");
}

void RegisterRead(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("read", "Read the card into a file (the upload)");
  // CLI11 binds options to this storage by reference, and the callback copies these pointers, so
  // the values outlive RegisterRead.
  auto out = std::make_shared<std::string>();
  auto size = std::make_shared<std::string>("auto");
  auto fast = std::make_shared<bool>(false);
  auto yes = std::make_shared<bool>(false);
  cmd->add_option("OUT", *out, "File to write the card's contents to")->required();
  cmd->add_option("--size", *size,
                  "Card size in Mbit, or auto for the size the card measures (a blank card cannot be measured)")
      ->check(CLI::IsMember({"auto", "16", "32", "64", "128", "256"}))
      ->capture_default_str();
  AddFastReadFlag(cmd, *fast);
  cmd->add_flag("--yes", *yes, "Replace an existing OUT without asking");
  cmd->callback([=, &g] {
    Run(g, [&] {
      TerminalUi ui;
      // Either --yes, the command's own or the global one, answers the overwrite question before
      // the job can ask it.
      if (*yes || g.yes) ui.answers[text::kOverwriteQuestion] = Answer::Yes;
      // "auto" becomes kDetectCardSize; any other value has passed IsMember, so std::stoi sees
      // only 16, 32, 64, 128 or 256.
      const bool detect = *size == "auto";
      const UploadRequest request{.path = *out,
                                  .sizeMbit = detect ? kDetectCardSize : std::stoi(*size),
                                  .mode = *fast ? ReadMode::Fast : ReadMode::PerWord};
      const JobResult r = UploadJob(SetupOf(g), ui, request);
      // Ends the bar's line so the digests below start on a line of their own.
      ui.FinishProgress();
      if (r.ok) {
        // The digests are computed from the file as written, not from the data read off the card.
        const FileDigests digests = DigestFile(*out);
        std::cout << fmt::format("CRC-32: {}\nSHA-1: {}\n", digests.crc32, digests.sha1) << std::flush;
      } else if (r.started && detect && r.sizeMbit < 0 && !r.declined && !r.stopped) {
        std::cerr << fmt::format("pendra-cli: {} Give the card's size with --size 16|32|64|128|256.\n",
                                 text::kBlankCardCannotAutoDetect);
      } else if (r.declined && ui.Unanswered().empty()) {
        std::cerr << fmt::format("pendra-cli: not read: {} was kept\n", *out);
      }
      return ExitStatus(r, ui);
    });
  });
}

void RegisterVerify(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("verify", "Compare the card with an image file, from word 0, in whole 16 KiB blocks");
  auto file = std::make_shared<std::string>();
  auto fast = std::make_shared<bool>(false);
  cmd->add_option("FILE", *file, "Image file")->required();
  AddFastReadFlag(cmd, *fast);
  cmd->callback([=, &g] {
    Run(g, [&] {
      TerminalUi ui;
      const JobResult r =
          VerifyJob(SetupOf(g), ui, {.path = *file, .mode = *fast ? ReadMode::Fast : ReadMode::PerWord});
      ui.FinishProgress();
      return ExitStatus(r, ui);
    });
  });
}

}  // namespace

void RegisterReadCommands(CLI::App& app, Globals& g) {
  RegisterRead(app, g);
  RegisterVerify(app, g);
}

}  // namespace pendra::cli
