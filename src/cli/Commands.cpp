/*
 * Registers each subcommand of the command line on a CLI11 app, with its options and a callback
 * that runs the command. Every callback runs its body inside Run, so an exception becomes a
 * message and an exit code stored in Globals. The body's own return value becomes the exit code
 * when nothing is thrown. Jobs take their port setup from SetupOf and report through a TerminalUi.
 * Some options answer the ui's questions ahead of time by filling its answers map, so a job can
 * run with no terminal to ask.
 */
#include "cli/Commands.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "app/Ebook.h"
#include "app/Jobs.h"
#include "cli/CommandSupport.h"
#include "cli/Output.h"
#include "cli/TerminalUi.h"
#include "link/FileNames.h"
#include "rom/GameFile.h"
#include "rom/Header.h"
#include "rom/OutputFile.h"
#include "session/Texts.h"
#include "sim/FlashChips.h"
#include "sim/VirtualCard.h"

namespace pendra::cli {

namespace {

// The menu program when none is named: the settings' own.
std::string DefaultMenuPath() { return CommandLineSettings().MenuFilePath; }

void RegisterSimCreate(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("sim-create", "Create a virtual card in a directory");
  // Option values live in shared_ptrs captured by value. CLI11 writes them during parsing, and the
  // callback runs after this function has returned.
  auto dir = std::make_shared<std::string>();
  auto chip = std::make_shared<std::string>("89:17");
  auto size = std::make_shared<unsigned>(128);
  auto save = std::make_shared<std::string>("sram");
  auto fault = std::make_shared<std::string>("none");
  auto faultAddress = std::make_shared<std::string>("0");
  auto fill = std::make_shared<std::string>("erased");
  auto absent = std::make_shared<bool>(false);
  auto unavailable = std::make_shared<bool>(false);
  cmd->add_option("DIR", *dir, "Directory of the card")->required();
  cmd->add_option("--chip", *chip, "Flash chip codes MAKER:DEVICE in hex")->capture_default_str();
  // CLI11 rejects any size outside the five listed before the callback runs.
  cmd->add_option("--size", *size, "Card size in Mbit")->check(CLI::IsMember({16, 32, 64, 128, 256}))->capture_default_str();
  cmd->add_option("--save", *save, "Save memory")->check(CLI::IsMember({"sram", "flash"}))->capture_default_str();
  cmd->add_option("--fault", *fault, "Chip fault: none, never-ready, keeps-toggling, erase-fails")->capture_default_str();
  // This option captures no default string. When it is not given, ParseFaultAddress still receives
  // "0".
  cmd->add_option("--fault-address", *faultAddress, "Word address in the block that erase-fails hits");
  cmd->add_option("--fill", *fill, "Initial flash contents: erased, or pattern (varied test data)")
      ->check(CLI::IsMember({"erased", "pattern"}))->capture_default_str();
  cmd->add_flag("--absent", *absent, "The slot is empty");
  cmd->add_flag("--unavailable", *unavailable, "The writer's port answers nothing");
  cmd->callback([=, &g] {
    Run(g, [&] {
      sim::CardConfig c;
      sim::ParseChipCodes(*chip, c.maker, c.device);
      c.sizeMbit = *size;
      c.save = *save == "flash" ? sim::SaveKind::Flash : sim::SaveKind::Sram;
      // --unavailable outranks --absent: with both flags given, the card is Unavailable.
      c.state = *unavailable ? sim::CardState::Unavailable : *absent ? sim::CardState::Absent : sim::CardState::Inserted;
      c.fault = sim::ParseFault(*fault);
      c.faultAddress = sim::ParseFaultAddress(*faultAddress);
      auto card = sim::VirtualCard::Fresh(c);
      if (*fill == "pattern") {
        // Seeding with the size makes the pattern repeatable: the same --size always gives the
        // same flash contents.
        std::mt19937 rng(c.sizeMbit);
        // Each flash word keeps the low 16 bits of one generator output.
        for (auto& w : card.flash) w = static_cast<std::uint16_t>(rng());
      }
      card.Store(PathFromUtf8(*dir));
      std::cout << fmt::format("Created a virtual card in {}: chip {:02X}:{:02X} ({}), {} Mbit, {} save memory{}\n",
                               *dir, c.maker, c.device, sim::FlashModelName(c.maker, c.device), c.sizeMbit, *save,
                               c.state == sim::CardState::Inserted ? "" : ", not answering");
      return 0;
    });
  });
}

// A game image of one's own for trying the program: varied bytes behind a
// valid header with the given title (a menu program is any image whose title
// carries the menu's name).
void RegisterMakeImage(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("make-image", "Make a sample game image with a valid header, for trying things out");
  auto out = std::make_shared<std::string>();
  auto title = std::make_shared<std::string>("SAMPLE");
  auto size = std::make_shared<unsigned>(0x10000);
  cmd->add_option("OUT", *out, "The image file to write")->required();
  cmd->add_option("--title", *title, "Up to 12 characters")->capture_default_str();
  // The range runs from one header's 192 bytes up to 32u << 20, that is 33554432 bytes.
  cmd->add_option("--size", *size, "Bytes, at least a header's 192")->check(CLI::Range(192u, 32u << 20))->capture_default_str();
  cmd->callback([=, &g] {
    Run(g, [&] {
      // The title length is checked in the body, so its error leaves through Run as wrong usage
      // with exit status 2.
      if (title->size() > hdr::kTitleSize) throw std::invalid_argument(fmt::format("--title: '{}' is longer than 12 characters", *title));
      std::vector<std::uint8_t> image(*size);
      // The generator is seeded from the title's hash, so in a given build the same title gives
      // the same body bytes.
      std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(*title)));
      for (auto& b : image) b = static_cast<std::uint8_t>(rng());
      // The header is cut from the random bytes and then made valid. The logo comes first, then
      // the title, and the complement is fixed after both are in place.
      auto header = HeaderWords(image);
      FixLogo(header);
      for (std::size_t i = 0; i < hdr::kTitleSize; ++i)
        SetHeaderByte(header, hdr::kTitle + i, i < title->size() ? static_cast<std::uint8_t>((*title)[i]) : 0);
      FixComplement(header);
      // The header words are stored back little-endian: word i's low byte goes at 2i and its high
      // byte at 2i+1.
      for (std::size_t i = 0; i < kHeaderWords; ++i) {
        image[2 * i] = static_cast<std::uint8_t>(header[i]);
        image[2 * i + 1] = static_cast<std::uint8_t>(header[i] >> 8);
      }
      OutputFile file(*out);
      // OUT is written through OutputFile. If the write or the commit fails, the file's error is
      // thrown, which Run turns into exit status 1.
      if (!file.Write(image.data(), image.size()) || !file.Commit()) throw std::runtime_error(file.Error());
      std::cout << fmt::format("Made {}: {} bytes, title {}\n", *out, image.size(), *title);
      return kExitOk;
    });
  });
}

void RegisterProbe(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("probe", "Start the writer and find the card's size");
  cmd->callback([&g] {
    Run(g, [&] {
      TerminalUi ui;
      const JobResult r = ProbeJob(SetupOf(g), ui);
      // A probe that did not start prints nothing here; ExitStatus alone reports it.
      if (r.ok) {
        std::cout << fmt::format("Card size: {} Mbit\n", r.sizeMbit);
      } else if (r.started) {
        // The probe tells a card from an empty slot by its data, so a blank
        // card cannot be told from none.
        std::cout << "No card answers.\n";
        std::cerr << "(an empty slot, a writer without power, or an erased card)\n";
      }
      return ExitStatus(r, ui);
    });
  });
}

void RegisterChip(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("chip", "Identify the card's flash chip");
  cmd->callback([&g] {
    Run(g, [&] {
      TerminalUi ui;
      const JobResult r = ChipJob(SetupOf(g), ui);
      // The chip line is taken from the ui the job reported through, not from the result.
      if (r.ok) std::cout << ui.ChipLine() << '\n';
      return ExitStatus(r, ui);
    });
  });
}

// The save type both ways of telling give: the flash save signature, and the
// names the save libraries leave in the image. With no card to look at, the
// libraries are held against the writer's cards in general.
std::vector<std::string> SaveLines(const GameFileFacts& facts) {
  // The first line rests on the flash signature alone. Then comes one line per library hit, and
  // then one warning per hit that does not fit, so all warnings follow all hit lines.
  std::vector<std::string> lines;
  lines.push_back(facts.flashSignature ? text::kHeaderSaveFlash : text::kHeaderSaveBattery);
  // With no hits, a single no-library line takes the place of the hit lines.
  if (facts.libraries.empty()) lines.push_back(text::kHeaderNoSaveLibrary);
  for (const SaveLibraryHit& hit : facts.libraries)
    lines.push_back(fmt::format(text::kHeaderSaveLibrary, Printable(hit.text), SaveLibraryOf(hit.kind).memory));
  for (const SaveLibraryHit& hit : facts.libraries)
    if (std::string problem = SaveFitProblem(hit.kind); !problem.empty())
      lines.push_back(fmt::format(text::kHeaderSaveWarning, problem));
  return lines;
}

// Produces the JSON form of describe from the same header words and scan facts. Every header text
// passes through JsonText, so raw bytes keep the document valid UTF-8.
nlohmann::json DescribeJson(const std::string& file, std::span<const std::uint8_t> head, const GameFileFacts& facts) {
  const auto words = HeaderWords(head);
  const std::string title = GetHeaderName(words), info = GetHeaderInfo(words);
  // The header text fields are zero-padded, so the trimmed form stops at the first zero byte. With
  // no zero byte, find returns npos and substr keeps the whole string.
  auto upToZero = [](const std::string& s) { return s.substr(0, s.find('\0')); };
  nlohmann::json libraries = nlohmann::json::array();
  nlohmann::json warnings = nlohmann::json::array();
  for (const SaveLibraryHit& hit : facts.libraries) {
    const SaveLibraryInfo& library = SaveLibraryOf(hit.kind);
    const std::string problem = SaveFitProblem(hit.kind);
    libraries.push_back({{"library", library.name},
                         {"text", JsonText(hit.text)},
                         {"offset", hit.offset},
                         {"memory", library.memory},
                         {"bytes", library.bytes > 0 ? nlohmann::json(library.bytes) : nlohmann::json(nullptr)},
                         {"fitsCard", problem.empty()}});
    if (!problem.empty()) warnings.push_back(problem);
  }
  // The stored complement byte is set beside a fresh computation, and "ok" is true only when the
  // two match.
  const std::uint8_t stored = HeaderByte(words, hdr::kComplement), computed = ComputeComplement(words);
  return {{"file", file},
          {"size", facts.size},
          {"title", JsonText(upToZero(title))},
          {"titleBytes", JsonText(title)},
          {"gameCode", JsonText(upToZero(info.substr(0, hdr::kGameCodeSize)))},
          {"makerCode", JsonText(upToZero(info.substr(hdr::kGameCodeSize)))},
          {"logoOk", CheckLogo(words)},
          {"complement", {{"stored", stored}, {"computed", computed}, {"ok", stored == computed}}},
          {"flashSignature", facts.flashSignature},
          {"signatureSaveType", facts.flashSignature ? text::kSaveTypeFlash : text::kSaveTypeBattery},
          {"saveLibraries", libraries},
          {"warnings", warnings}};
}

void RegisterDescribe(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("describe", "Show a game image file's header and save type");
  auto file = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("FILE", *file, "Game image")->required();
  cmd->add_flag("--json", *json, "Print the description as a JSON object");
  cmd->callback([=, &g] {
    Run(g, [&] {
      std::error_code ec;
      // A directory is refused by name before any stream is opened on it.
      if (std::filesystem::is_directory(PathFromUtf8(*file), ec))
        throw std::runtime_error(fmt::format("{}: is a directory, not a game image", *file));
      std::ifstream in(PathFromUtf8(*file), std::ios::binary);
      if (!in) throw std::runtime_error(fmt::format("{}: {}", *file, std::strerror(errno)));
      std::vector<std::uint8_t> bytes(kHeaderBytes);
      // At most one header's bytes are read. A short file sets only eof and fail, not bad, so it
      // reaches the resize. There gcount shrinks the vector to the bytes actually read.
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (in.bad()) throw std::runtime_error(fmt::format("{}: cannot be read", *file));
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      // A file too short for a header is no game image.
      if (bytes.size() < kHeaderBytes) {
        // For a short buffer, the first line DescribeHeader gives is the reason. That line is the
        // whole output, text or JSON, and the status is 1.
        const std::string why = DescribeHeader(bytes).front();
        if (*json) PrintJson({{"file", *file}, {"error", why}});
        else std::cout << why << '\n';
        return kExitFailed;
      }
      // The full scan reads the file again by path for the signature and the library names. A
      // failed scan throws its error, which gives exit status 1.
      const GameFileScan scan = ScanGameFile(*file, true);
      if (!scan.facts) throw std::runtime_error(scan.error);
      if (*json) {
        PrintJson(DescribeJson(*file, bytes, *scan.facts));
      } else {
        for (const auto& line : DescribeHeader(bytes)) std::cout << line << '\n';
        for (const auto& line : SaveLines(*scan.facts)) std::cout << line << '\n';
      }
      return kExitOk;
    });
  });
}

void RegisterWrite(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand(
      "write", "Download game images: one to the card's start, two to four behind the menu program");
  auto files = std::make_shared<std::vector<std::string>>();
  auto ebook = std::make_shared<std::string>();
  auto menu = std::make_shared<std::string>();
  auto fix = std::make_shared<std::string>();
  auto noVerify = std::make_shared<bool>(false);
  auto fastRead = std::make_shared<bool>(false);
  // FILE takes any number of images, none included, which is allowed only with --ebook.
  cmd->add_option("FILE", *files, "Game images, in the order of their slots");
  cmd->add_flag("--no-verify", *noVerify, "Do not read back and compare what was written");
  cmd->add_flag("--fast-read", *fastRead, "Read back a run of words per address set (about half the port accesses)");
  cmd->add_option("--ebook", *ebook, "An e-book image: alone, or after the games");
  cmd->add_option("--menu", *menu, "The menu program for two or more images (default: the settings' menu file)");
  cmd->add_option("--fix-complement", *fix, "Answer to the header complement question")
      ->check(CLI::IsMember({"yes", "no"}));
  cmd->callback([=, &g] {
    Run(g, [&] {
      // A CLI::ValidationError passes through Run untouched, so CLI11's own handling reports it.
      if (files->empty() && ebook->empty()) throw CLI::ValidationError("write", "give a game image FILE, or --ebook FILE");
      TerminalUi ui;
      // A preset answer lets the complement question be answered without a terminal.
      if (!fix->empty()) ui.answers[text::kComplementFixQuestion] = *fix == "yes" ? Answer::Yes : Answer::No;
      WriteRequest request{.files = *files,
                           .menuPath = *menu,
                           .mayAsk = !fix->empty() || ui.Interactive(),
                           .verify = !*noVerify,
                           .fastRead = *fastRead};
      // As the window's e-book configuration does: the image goes to the
      // temporary folder under the name the download takes it by.
      if (!ebook->empty() && (request.ebook = ConfigureEbook(*ebook, ui)).empty()) return kExitFailed;
      // An empty --menu falls back to the settings' menu file, which is read only at this point.
      if (request.menuPath.empty()) request.menuPath = DefaultMenuPath();
      const JobResult r = WriteJob(SetupOf(g), ui, request);
      // This check comes before ExitStatus, so a missing complement answer is always reported as
      // this message with status 1.
      if (r.needsAnswer)
        throw std::runtime_error(
            "the image's header complement is wrong and there is no terminal to ask whether to fix it: "
            "answer with --fix-complement yes or --fix-complement no");
      return ExitStatus(r, ui);
    });
  });
}

void RegisterErase(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("erase", "Erase the card");
  auto yes = std::make_shared<bool>(false);
  cmd->add_flag("--yes", *yes, "Do not ask for confirmation");
  cmd->callback([=, &g] {
    Run(g, [&] {
      TerminalUi ui;
      // Either the command's --yes or the global one presets the erase answer. Without one, a run
      // with no terminal is refused before the job starts.
      if (*yes || g.yes) ui.answers[text::kEraseQuestion] = Answer::Yes;
      else if (!ui.Interactive())
        throw std::runtime_error("erasing needs a confirmation: run it on a terminal or give --yes");
      const JobResult r = EraseJob(SetupOf(g), ui);
      // A declined erase gets its note here, and ExitStatus still reports the job's own result.
      if (r.declined) std::cerr << "pendra-cli: not erased: the question was answered no\n";
      return ExitStatus(r, ui);
    });
  });
}

}  // namespace

// CLI11 lists subcommands in the order they are added, so this order is the order shown in the
// help.
void RegisterCommands(CLI::App& app, Globals& g) {
  RegisterSimCreate(app, g);
  RegisterMakeImage(app, g);
  RegisterProbe(app, g);
  RegisterChip(app, g);
  RegisterDescribe(app, g);
  RegisterWrite(app, g);
  RegisterErase(app, g);
  RegisterSaveCommands(app, g);
  RegisterInfoCommands(app, g);
  RegisterReadCommands(app, g);
}

}  // namespace pendra::cli
