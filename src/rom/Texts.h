#pragma once
// The program's own texts, kept in one place so that every front end and every
// test shows the same letters. Texts with "{}" are fmt format strings.

namespace pendra::text {

// Message box titles.
inline constexpr char kInformationTitle[] = "Information";
inline constexpr char kConfirmTitle[] = "Confirm";

// Game header check and repair.
inline constexpr char kLogoErrorFixed[] = "Logo error fixed.";
inline constexpr char kComplementFixQuestion[] = "Complement check failed, fix it?";

// Game header description for the command line.
inline constexpr char kHeaderTooShort[] = "The file is too short for a game header ({} bytes, {} needed).";
inline constexpr char kHeaderTitle[] = "Title:       {}";
inline constexpr char kHeaderTitleBytes[] = "Title bytes: \"{}\"";
inline constexpr char kHeaderGameCode[] = "Game code:   {}";
inline constexpr char kHeaderMakerCode[] = "Maker code:  {}";
inline constexpr char kHeaderLogoOk[] = "Logo:        OK";
inline constexpr char kHeaderLogoBroken[] = "Logo:        broken";
inline constexpr char kHeaderComplementOk[] = "Complement:  OK (0x{:02X})";
inline constexpr char kHeaderComplementBroken[] = "Complement:  broken (stored 0x{:02X}, computed 0x{:02X})";

// Settings file and port choice.
inline constexpr char kSettingsFileName[] = "pendra.cfg";
inline constexpr char kDefaultMenuFileName[] = "VEZARA4.GBA";
inline constexpr char kPortCaption378[] = "IO_378";
inline constexpr char kPortCaption278[] = "IO_278";
inline constexpr char kPortCaption3BC[] = "IO_3BC";
inline constexpr char kNotValidInteger[] = "'{}' is not a valid integer value";
// File name, the conversion message above, the caption of the port used instead.
inline constexpr char kSettingsBadPortLine[] = "{}: line 1 {}; using port {}.";
inline constexpr char kSettingsUnreadable[] = "{}: the file cannot be read; using the default settings.";

}  // namespace pendra::text
