/*
 * Maps finalisation tasks to the texts and symbols of the popup's rows, and to the signature by
 * which the popup decides whether a change is animated. The functions keep no state, and rows and
 * signature both follow the order of the tasks.
 */
#include "ui/live/RecordingFinalizationPopupModel.h"

namespace corvallet {

QString RecordingFinalizationPopupModel::taskTitle(RecordingFinalizationTaskKind kind)
{
    switch (kind) {
    case RecordingFinalizationTaskKind::closeFile:
        return QStringLiteral("Finalising file");
    case RecordingFinalizationTaskKind::writeMetadata:
        return QStringLiteral("Adding metadata");
    case RecordingFinalizationTaskKind::generateWaveform:
        return QStringLiteral("Generating waveform");
    case RecordingFinalizationTaskKind::exportSummary:
        return QStringLiteral("Exporting summary");
    }
    // The switch has no default, so compilers can warn when a new kind lacks a title; a value
    // outside the enum gets an empty one.
    return {};
}

QString RecordingFinalizationPopupModel::statusSymbol(RecordingFinalizationTaskStatus status)
{
    switch (status) {
    case RecordingFinalizationTaskStatus::pending:
        return QStringLiteral("circle");
    case RecordingFinalizationTaskStatus::active:
        // Empty on purpose: the popup draws its spinner for a row without a symbol.
        return {};
    case RecordingFinalizationTaskStatus::complete:
        return QStringLiteral("checkmark.circle.fill");
    case RecordingFinalizationTaskStatus::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case RecordingFinalizationTaskStatus::failed:
        return QStringLiteral("xmark.circle.fill");
    }
    return {};
}

QList<RecordingFinalizationPopupModel::Row> RecordingFinalizationPopupModel::rows(
    const QList<RecordingFinalizationTask>& tasks)
{
    QList<Row> rows;
    rows.reserve(tasks.size());
    for (const RecordingFinalizationTask& task : tasks) {
        Row row;
        row.id = task.id();
        row.title = taskTitle(task.kind);
        row.status = task.status;
        row.symbol = statusSymbol(task.status);
        // An empty detail counts as none, so the row gets no blank second line.
        if (task.detail && !task.detail->isEmpty())
            row.detail = task.detail;
        rows.append(row);
    }
    return rows;
}

// A missing detail and an empty one give the same entry, matching rows, where both look alike, so
// a change between them is not animated.
QStringList RecordingFinalizationPopupModel::signature(const QList<RecordingFinalizationTask>& tasks)
{
    QStringList parts;
    parts.reserve(tasks.size());
    for (const RecordingFinalizationTask& task : tasks)
        parts.append(rawValue(task.kind) + QLatin1Char(':') + rawValue(task.status) + QLatin1Char(':')
                     + task.detail.value_or(QString()));
    return parts;
}

}  // namespace corvallet
