#pragma once

#include "model/SidecarData.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// Which take a crew note was begun in, as the notes page and a crew station
// carry it ("<start>#<id>", the start in the sidecar's form): the take's
// start (whole seconds, as its record keeps it) and the id its record was
// given as it began. Two takes begun in the same second are two takes; a
// take's id stays with its record when the Library renames or moves it.
struct TakeIdentity {
    QDateTime start;
    // None for a take named by its start alone.
    std::optional<QUuid> id;

    static std::optional<TakeIdentity> of(const SidecarData& record);
    static std::optional<TakeIdentity> parse(QStringView text);
    QString text() const;
    // Whether `record` is this take's: begun in the same second, and with
    // the same id when this one names one (a record without one is another
    // take's then).
    bool isTakeOf(const SidecarData& record) const;
    // Begun in the same second as `other`.
    bool sameSecond(const QDateTime& other) const;
};

}  // namespace corvallet
