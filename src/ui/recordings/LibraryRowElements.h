#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvallet {

// The small painted elements that every library row shares. Each paints one
// element into the rectangle it is given; the row delegate places them.

// A row's card: a rounded rectangle (11-point corners), tinted while the row
// is the loaded recording, lighter while the pointer is over it.
class LibraryRowBackground {
public:
    static void paint(QPainter& p, const QRect& card, bool isLoaded, bool hovering);
};

// The placeholder tile of a row without a still (46 by 32): a diagonal
// gradient, "play.fill" for the loaded recording, else "film.fill".
class LibraryFilmTile {
public:
    static constexpr int kWidth = 46;
    static constexpr int kHeight = 32;
    static void paint(QPainter& p, const QRect& tile, bool isLoaded);
};

// The trailing mark of a row (16 points wide): the loaded recording's
// waveform, else a chevron while the pointer is over the row, else nothing.
class LibraryPlayChevron {
public:
    static constexpr int kWidth = 16;
    static void paint(QPainter& p, const QRectF& mark, bool isLoaded, bool hovering);
};

// The speech-bubble symbol after a take's title; its help is the note as typed.
class TakeNoteBadge {
public:
    static constexpr int kSize = 10;
    static QString symbol() { return QStringLiteral("quote.bubble.fill"); }
    static QString help(const QString& note) { return note; }
    static void paint(QPainter& p, const QRectF& badge);
};

// The note symbol after a session's title; its help is the note as typed.
class SessionNoteBadge {
public:
    static constexpr int kSize = 10;
    static QString symbol() { return QStringLiteral("note.text"); }
    static QString help(const QString& note) { return note; }
    static void paint(QPainter& p, const QRectF& badge);
};

}  // namespace corvallet
