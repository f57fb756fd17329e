#pragma once

#include "model/NoteEvent.h"
#include "ui/notes/DepartmentSnapshot.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace corvallet {

// The printable page of a recording's notes: a header with the show, the
// session type and the date, one block per note (department, lighting cue,
// timecode, text, the still with its drawing) and a footer with the time of
// generation, always in the light palette. A painter class: it draws vectors
// into whatever painter it is given (a PDF page in points), never a grabbed
// widget. It reads the stills from their files while it lays out, so it runs
// on a worker; nothing here touches widgets.
class NotesPDFView {
public:
    struct Inputs {
        QList<NoteEvent> notes;
        QString showName;
        QString sessionType;
        std::optional<DepartmentSnapshot> departmentSnapshot;
        // The still's file of a note, none when it has none.
        std::function<std::optional<QString>(const NoteEvent&)> snapshotURL;
        QDateTime generatedAt;
        // The moment of drawing shown in the subtitle, and its locale.
        QDateTime drawnAt = QDateTime::currentDateTime();
        QLocale locale;
    };

    static constexpr double kWidth = 612;
    static constexpr double kMargin = 20;
    static constexpr double kStillWidth = 220;
    static constexpr double kStillHeight = 123.75;
    static QString webAddress() { return QStringLiteral("corvallet.app"); }

    explicit NotesPDFView(Inputs inputs);

    // Reads the stills and lays the page out; call before height()/paint().
    // `cancelled` is asked between notes; true stops early (false returned).
    bool layOut(const std::function<bool()>& cancelled = {});
    // The height the content needs, margins included.
    double contentHeight() const { return m_contentHeight; }
    // Draws the page into `painter` at (0, 0), `height` points tall; the
    // footer sits at the bottom.
    void paint(QPainter& painter, double height) const;

    // The department label and colour the page prints for a note.
    QString departmentLabel(const NoteEvent& note) const;
    QColor departmentColor(const NoteEvent& note) const;
    QString title() const;
    QString subtitle() const;
    QString footerText() const;

private:
    struct Block {
        NoteEvent note;
        QString label;
        QColor colour;
        std::optional<QString> cueNumber;
        std::optional<QString> sinceCue;
        std::optional<QString> timecode;
        QImage still;
        double textHeight = 0;
        double leftHeight = 0;
        double rowHeight = 0;
    };

    double headerHeight() const;
    double footerHeight() const;
    void paintBlock(QPainter& painter, const Block& block, double top) const;
    // The left column's width for these notes' times.
    static double leftWidthFor(const QList<NoteEvent>& notes);

    Inputs m_in;
    QList<Block> m_blocks;
    double m_contentHeight = 0;
    double m_leftWidth = 0;
};

}  // namespace corvallet
