#pragma once

#include "model/CueSource.h"
#include "model/NoteCategory.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace corvallet {

struct LibraryRecording;

// The comparison views' one palette and their ways of writing durations and
// dates, the cue source badges and the department colours.
class CompareFormat {
public:
    static QColor sideAColor();  // the accent blue
    static QColor sideBColor();  // amber 0.96, 0.65, 0.14
    static QColor green();       // 0.2, 0.65, 0.3: shorter, better
    static QColor red();         // 0.85, 0.25, 0.2: longer, worse

    // "m:ss" below an hour, "h:mm:ss" from an hour on, hours unlimited; the
    // seconds rounded half away from zero, below zero or NaN read as 0.
    static QString durationText(double seconds);
    // "ddd d MMM" in the user's locale and time zone ("Tue 4 Mar"); "—" without a date.
    static QString dateText(const std::optional<QDateTime>& date);
    // A take's name as the library's rows name it (from its own file name);
    // its run label ("T3", "—") when it has no file name.
    static QString takeName(const LibraryRecording& recording);

    struct Badge {
        QString text;
        QColor color;
    };
    static Badge sourceBadge(CueSource source);

    // Blanks trimmed, one "#" dropped, exactly six hexadecimal digits; none else.
    static std::optional<QColor> hexColor(const QString& text);
    // The recordings' own colour for the department when it reads, else the
    // comparison palette's, else the secondary colour.
    static QColor departmentColor(NoteCategory category, const QMap<QString, QString>& colours);
    static std::optional<QColor> paletteDepartmentColor(const QString& rawValue);

    // Side B minus side A: below −1 s green, above 1 s red, else secondary.
    static constexpr double kDeltaBand = 1.0;
    static QColor deltaColor(double difference);
};

}  // namespace corvallet
