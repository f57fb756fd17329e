#pragma once

#include "library/TimecodeIndex.h"
#include "ui/recordings/LibraryRow.h"

#include <optional>

namespace corvallet {

// One take under a section of the timecode tab: its title, date and
// timecode range, pills for timecode drop-outs ("3 runs") and notes, its
// coverage of the section ("Full section" within 2 s of a named section's
// length, else "9:58 of 10:00"; the coverage alone for unnamed groups), and
// an export button shown while the pointer is over it. A click opens the
// take at the start of the section.
class TimecodeTakeRow {
public:
    struct Inputs {
        const TimecodeTake* take = nullptr;
        QString sectionID;
        std::optional<double> sectionDuration;  // named sections only
        bool isLoaded = false;
        int indent = 0;
        int sectionIndex = -1;
        int takeIndex = -1;
    };
    static LibraryRow row(const Inputs& inputs);
    // The take's path as its row key holds it; the loaded take is matched
    // by the same text.
    static QString takePath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.toString(); }

    static QString exportHelp()
    {
        return QStringLiteral("Export this take's section as a clip: programme left, timecode right, 5 s either side.");
    }
    static QString openHelp() { return QStringLiteral("Open this take at the start of the section."); }
};

}  // namespace corvallet
