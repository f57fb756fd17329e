#pragma once

#include "model/NoteEvent.h"
#include "model/ShowEvent.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

// The lists of the show events panel, derived from its inputs on every
// render: the main list in stored-time order (events before notes at equal
// times), the cuepoints not recorded in this take, and cuepoint numbers.
class ShowEventsModel {
public:
    using CuepointTime = std::function<std::optional<double>(const NoteEvent&)>;

    struct Row {
        bool isEvent = false;
        qsizetype index = 0;  // into events or markers
        QString id;           // "e-<UUID>" or "m-<UUID>", upper case
        double time = 0;      // the stored videoTimestamp
    };

    ShowEventsModel(const QList<ShowEvent>& events, const QList<NoteEvent>& markers, const CuepointTime& videoTime);

    QList<Row> allRows;
    QList<Row> visibleRows;
    QList<qsizetype> unrecordedCuepoints;  // indexes into markers
    QHash<QUuid, int> cuepointNumbers;

    static QColor eventColor(const std::optional<QString>& name);
    // Spaces and tabs trimmed; the source stands in for an empty title.
    static QString eventTitle(const ShowEvent& event);
    static QString uuidText(const QUuid& id);
};

}  // namespace corvallet
