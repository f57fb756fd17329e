#pragma once

#include "audio/AudioDevice.h"
#include "recording/SourceAvailabilityManager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <set>

namespace corvallet {

// What the source warning bar shows and does, apart from its pixels: the
// rows (missing sources the operator has not hidden, in the watcher's order),
// the reassign menu of a row's slot built from what is connected now, and the
// one reassign operation a chosen item means.
class SourceWarningRows {
public:
    using Missing = SourceAvailabilityManager::MissingSource;
    using Slot = SourceAvailabilityManager::Slot;

    // The connected sources at the moment a menu opens.
    struct Catalog {
        struct Camera {
            QString uniqueID;
            QString name;
        };
        QList<Camera> cameras;
        QStringList ndiSources;
        QList<AudioDevice> audioDevices;
    };

    struct MenuItem {
        enum class Kind { section, note, camera, ndi, audioInput };
        Kind kind = Kind::section;
        QString title;
        QString key;  // camera unique identifier, NDI name or audio device uid
        bool operator==(const MenuItem&) const = default;
    };

    static QList<Missing> visibleRows(const QList<Missing>& missing, const std::set<QString>& dismissed);
    static QList<MenuItem> menu(const Slot& slot, const Catalog& catalog);
    // Runs the reassign `item` means for `slot`; false (and nothing done)
    // for a combination the menu never offers.
    static bool apply(SourceAvailabilityManager& manager, const Slot& slot, const MenuItem& item);
    // “Name” not connected, retrying…
    static QString detailText(const QString& expectedName);
    static QString hideToolTip();
};

}  // namespace corvallet
