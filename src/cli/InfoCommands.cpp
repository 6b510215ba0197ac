// info: the card in the writer as the main window shows it after one poll.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "app/InfoJobs.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/TerminalUi.h"
#include "session/Texts.h"

namespace pendra::cli {

namespace {

// Gives each CardContent its status word for the JSON output. The trailing return covers a value
// outside the four named enumerators.
const char* StatusName(CardContent content) {
  switch (content) {
    case CardContent::NoCard: return "no-card";
    case CardContent::NoGame: return "no-game";
    case CardContent::Game: return "game";
    case CardContent::MultiGame: return "multi-game";
  }
  return "unknown";
}

void PrintListing(const CardListing& listing) {
  // The status labels change only when there is no card or no game.
  if (listing.nameLabel) std::cout << *listing.nameLabel << '\n';
  if (listing.infoLabel) std::cout << *listing.infoLabel << '\n';
  if (!listing.rows.empty()) {
    // The column heads and rows share the same 12-character name column, so the codes line up. Row
    // texts pass through Printable because titles are raw card bytes.
    std::cout << fmt::format("{:<12}  {}\n", text::kListNameColumn, text::kListInfoColumn);
    for (const CardRow& row : listing.rows)
      std::cout << fmt::format("{:<12}  {}\n", Printable(row.title), Printable(row.codes));
  }
  // The size and chip lines are printed in every case, even when there are no rows.
  std::cout << text::kCardSizeCaption << ' ' << listing.sizeText << '\n';
  std::cout << "Chip: " << listing.chipLine << '\n';
}

nlohmann::json ListingJson(const CardListing& listing) {
  nlohmann::json games = nlohmann::json::array();
  for (const CardRow& row : listing.rows) {
    games.push_back({{"title", JsonText(row.title)},
                     {"codes", JsonText(row.codes)},
                     {"gameCode", JsonText(row.gameCode)},
                     {"makerCode", JsonText(row.makerCode)},
                     {"slot", row.slot >= 0 ? nlohmann::json(row.slot) : nlohmann::json(nullptr)}});
  }
  nlohmann::json labels = nullptr;
  // The labels go into the JSON only as a pair; if either one is missing, statusLabels is null.
  if (listing.nameLabel && listing.infoLabel) labels = {*listing.nameLabel, *listing.infoLabel};
  return {{"status", StatusName(listing.content)},
          {"statusLabels", labels},
          {"games", games},
          {"size",
           {{"mbit", listing.sizeMbit >= 0 ? nlohmann::json(listing.sizeMbit) : nlohmann::json(nullptr)},
            {"text", listing.sizeText}}},
          {"chip", {{"maker", listing.chip.maker}, {"device", listing.chip.device}, {"line", listing.chipLine}}}};
}

void RegisterInfo(CLI::App& app, Globals& g) {
  auto* cmd = app.add_subcommand("info", "Poll the card once: is one inserted, its games, its size and chip");
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json, "Print the result as a JSON object");
  cmd->callback([=, &g] {
    Run(g, [&] {
      TerminalUi ui;
      CardListing listing;
      const JobResult r = CardPollJob(SetupOf(g), ui, listing);
      // The listing is printed only when the poll succeeded. ExitStatus reports the outcome either
      // way.
      if (r.ok) {
        if (*json) PrintJson(ListingJson(listing));
        else PrintListing(listing);
      }
      return ExitStatus(r, ui);
    });
  });
}

}  // namespace

void RegisterInfoCommands(CLI::App& app, Globals& g) { RegisterInfo(app, g); }

}  // namespace pendra::cli
