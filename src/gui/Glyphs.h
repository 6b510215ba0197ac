#pragma once
// The window's pictures, drawn here rather than taken from anywhere: the
// toolbar glyphs and the three status lamps.
#include <QIcon>
#include <QPixmap>

#include "session/UserIo.h"

namespace pendra::gui {

enum class Glyph { Exit, Download, Upload, SaveRestore, SaveBackup, MenuFile, ClearLog, Erase, Ebook };

QIcon GlyphIcon(Glyph glyph);

// 16 × 16: dark green when idle, bright green while the card is read, red
// while it is written.
QPixmap LampPixmap(Lamp lamp);

}  // namespace pendra::gui
