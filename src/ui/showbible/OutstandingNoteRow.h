#pragma once

#include "cloudnotes/NotesCloudNoteCodec.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// One carried-over note in the show bible's list, drawn by the list's
// delegate: a department dot, the note's text (two lines at most) over its
// department, a still mark and its author, then the open and done buttons.
// The row only draws and tells where its buttons are; the host decides what
// they do.
class OutstandingNoteRow {
public:
    enum class Part { none, open, done };

    // What one row shows; `hasFile` tells whether the note's recording was
    // found on this computer (else the open symbol is a dimmed image).
    struct Content {
        QString mainLine;
        QString department;
        QColor departmentColor;
        bool hasStill = false;
        QString authorLabel;  // empty: no "· " piece
        bool hasFile = false;
    };
    static Content content(const OutstandingBibleNote& item, bool hasFile);

    static int height(const Content& content, int width);
    static void paint(QPainter& painter, const QRect& rect, const Content& content, Part hovered = Part::none);
    static QRect openRect(const QRect& rect);
    static QRect doneRect(const QRect& rect);
    // Which button lies under the point; `open` only while the file is known.
    static Part partAt(const QRect& rect, const Content& content, const QPoint& point);
    static QString openHelp(bool hasFile);
    static QString doneHelp() { return QStringLiteral("Mark done. Removes it from every rehearsal."); }
};

}  // namespace corvallet
