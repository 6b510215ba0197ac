/*
 * Paints the toolbar glyphs and status lamps by hand onto transparent, antialiased 16 × 16
 * pixmaps, with every coordinate given inside that square. Private helpers draw the shared parts:
 * a card outline, an arrow with a head, and a chip with legs. Draw combines these for each glyph.
 * Red arrows point down into a card or chip, and green ones point up away from it.
 */
#include "gui/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace pendra::gui {

namespace {

// Side length of every pixmap here; all drawing coordinates assume it.
constexpr int kSize = 16;

// A card: the cartridge's outline with its label area.
void Card(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(120, 120, 135));
  p.drawRoundedRect(r, 1.5, 1.5);
  p.setBrush(QColor(230, 230, 210));
  // The label covers the upper half, inset by 2 px. For the 10 × 7 card at (3, 8), it runs from x
  // 5 to 11 and from y 10 to 11.5.
  p.drawRect(r.adjusted(2, 2, -2, -r.height() / 2));
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor color) {
  p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  const QPointF d = to - from;
  // Normalises the shaft direction to length 1. The max with 1 keeps a zero-length arrow from
  // dividing by zero.
  const QPointF unit = d / std::max(1.0, std::hypot(d.x(), d.y()));
  const QPointF side(-unit.y(), unit.x());
  p.setBrush(color);
  p.setPen(Qt::NoPen);
  // A triangle whose tip lies 1.5 px beyond `to` and whose 6 px base sits 3 px back, so it covers
  // the round cap of the shaft.
  p.drawPolygon(QPolygonF({to + unit * 1.5, to - unit * 3 + side * 3, to - unit * 3 - side * 3}));
}

// A save chip: a small black package with legs.
void Chip(QPainter& p, QRectF r) {
  p.setPen(QPen(QColor(160, 160, 160), 1));
  for (int i = 0; i < 3; ++i) {
    // Three legs: left, middle and right, 2 px in from the edges. For the 8-wide chip at x 4 they
    // sit at x 6, 8 and 10, each reaching 2 px past the top and bottom.
    const qreal x = r.left() + 2 + i * (r.width() - 4) / 2;
    p.drawLine(QPointF(x, r.top() - 2), QPointF(x, r.bottom() + 2));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  // The body is painted after the legs and hides their middles, so only their ends show.
  p.drawRect(r);
}

// A glyph value that no case names leaves the pixmap transparent.
void Draw(QPainter& p, Glyph glyph) {
  const QColor blue(20, 70, 190), green(20, 140, 40), red(200, 30, 30);
  switch (glyph) {
    case Glyph::Exit:
      p.setPen(QPen(QColor(90, 60, 30), 1));
      p.setBrush(QColor(170, 120, 60));
      p.drawRect(QRectF(2, 1.5, 7, 13));
      Arrow(p, QPointF(7, 8), QPointF(14, 8), red);
      break;
    case Glyph::Download:
      Card(p, QRectF(3, 8, 10, 7));
      Arrow(p, QPointF(8, 0.5), QPointF(8, 6), red);
      break;
    case Glyph::Upload:
      Card(p, QRectF(3, 8, 10, 7));
      Arrow(p, QPointF(8, 6.5), QPointF(8, 1), green);
      break;
    case Glyph::SaveRestore:
      Chip(p, QRectF(4, 10, 8, 4));
      Arrow(p, QPointF(8, 0.5), QPointF(8, 6.5), red);
      break;
    case Glyph::SaveBackup:
      Chip(p, QRectF(4, 10, 8, 4));
      Arrow(p, QPointF(8, 7.5), QPointF(8, 1), green);
      break;
    case Glyph::MenuFile:
      p.setPen(QPen(QColor(60, 60, 60), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 1.5, 11, 13));
      p.setPen(QPen(blue, 1.5));
      for (int row = 0; row < 4; ++row) p.drawLine(QPointF(4.5, 4 + row * 3), QPointF(11.5, 4 + row * 3));
      break;
    case Glyph::ClearLog:
      p.setPen(QPen(QColor(60, 60, 60), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 1.5, 10, 12));
      p.setPen(QPen(QColor(150, 150, 150), 1));
      for (int row = 0; row < 3; ++row) p.drawLine(QPointF(3.5, 4.5 + row * 3), QPointF(9.5, 4.5 + row * 3));
      // A thick pink stroke across the lower right corner of the page.
      p.setPen(QPen(QColor(200, 90, 140), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9, 14), QPointF(14, 9));
      break;
    case Glyph::Erase:
      Card(p, QRectF(3, 3, 10, 12));
      p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap));
      // A red cross over the whole square, drawn on top of the card.
      p.drawLine(QPointF(2, 2), QPointF(14, 14));
      p.drawLine(QPointF(14, 2), QPointF(2, 14));
      break;
    case Glyph::Ebook: {
      p.setPen(QPen(QColor(40, 40, 90), 1));
      p.setBrush(QColor(70, 110, 200));
      p.drawRect(QRectF(2.5, 2.5, 5.5, 11));
      p.drawRect(QRectF(8, 2.5, 5.5, 11));
      p.setPen(QPen(Qt::white, 1));
      for (int row = 0; row < 3; ++row) {
        p.drawLine(QPointF(3.5, 5 + row * 2.5), QPointF(7, 5 + row * 2.5));
        p.drawLine(QPointF(9, 5 + row * 2.5), QPointF(12.5, 5 + row * 2.5));
      }
      break;
    }
  }
}

}  // namespace

QIcon GlyphIcon(Glyph glyph) {
  QPixmap pixmap(kSize, kSize);
  // Filled transparent first, so the parts left unpainted show the toolbar behind.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Draw(p, glyph);
  // Painting is finished before the pixmap is copied into the icon.
  p.end();
  QIcon icon(pixmap);
  return icon;
}

QPixmap LampPixmap(Lamp lamp) {
  QColor core;
  switch (lamp) {
    case Lamp::Idle: core = QColor(0, 96, 0); break;
    case Lamp::Read: core = QColor(0, 255, 0); break;
    case Lamp::Write: core = QColor(255, 0, 0); break;
  }
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The highlight is centred up and to the left of the lamp's centre (8, 8), 60 % lighter there,
  // and fades to the plain colour 8 px away.
  QRadialGradient shine(QPointF(6, 6), 8);
  shine.setColorAt(0, core.lighter(160));
  shine.setColorAt(1, core);
  p.setPen(QPen(QColor(20, 20, 20), 1));
  p.setBrush(shine);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return pixmap;
}

}  // namespace pendra::gui
