#pragma once

#include <QString>

namespace corvallet {

// The processing button apart from its pixels: whether finalising still
// runs, its words, its chevron and the cue snapshot count.
struct ProcessingStatusModel {
    bool appFinalizing = false;
    bool recorderFinalizing = false;
    bool hasUnfinishedTasks = false;  // a step pending or active
    bool detailsShown = false;
    int snapshotCount = 0;

    bool running() const { return appFinalizing || recorderFinalizing || hasUnfinishedTasks; }
    QString statusText() const { return running() ? QStringLiteral("Processing") : QStringLiteral("Processed"); }
    QString chevronSymbol() const { return detailsShown ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"); }
    // "· 1 snap", "· 12 snaps"; empty below 1.
    QString snapshotText() const;
    static QString toolTip() { return QStringLiteral("Show recording processing details"); }
};

}  // namespace corvallet
