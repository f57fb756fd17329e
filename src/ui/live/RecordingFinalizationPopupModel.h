#pragma once

#include "appstate/RecordingFinalizationTask.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// What the finalisation popup shows of the steps of finishing a take, one
// row per task in list order; its widget draws these rows. Pure.
class RecordingFinalizationPopupModel {
public:
    struct Row {
        QString id;     // the kind's name: the row's identity
        QString title;  // "Finalising file", ...
        RecordingFinalizationTaskStatus status = RecordingFinalizationTaskStatus::pending;
        // The icon's symbol; empty for the activity indicator of an active step.
        QString symbol;
        std::optional<QString> detail;

        bool operator==(const Row&) const = default;
    };

    static constexpr auto title = "Recording Finalisation";
    static constexpr auto closeTooltip = "Hide processing details";

    static QString taskTitle(RecordingFinalizationTaskKind kind);
    static QString statusSymbol(RecordingFinalizationTaskStatus status);
    static QList<Row> rows(const QList<RecordingFinalizationTask>& tasks);

    // "kind:status:detail" per task: a change of any of them is a change of
    // what the popup shows (the screen animates on it).
    static QStringList signature(const QList<RecordingFinalizationTask>& tasks);

    // The popup is on screen while asked for and there is something to show.
    static bool isShown(bool detailsRequested, const QList<RecordingFinalizationTask>& tasks)
    {
        return detailsRequested && !tasks.isEmpty();
    }
};

}  // namespace corvallet
