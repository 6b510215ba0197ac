#pragma once
#include <string>

#include "session/UserIo.h"

namespace pendra {

// What the e-book configuration hands the download: the chosen e-book image,
// copied whole into the program's temporary folder under the name the
// download looks for ("DEDAZUZI.GBA"). Returns that path; empty, after an
// error box with the reason, when the copy could not be made.
std::string ConfigureEbook(const std::string& source, UserIo& ui);

}  // namespace pendra
