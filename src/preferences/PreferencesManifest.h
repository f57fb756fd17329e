#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The preferences audit: every tab of the preferences window by title with
// its main settings, a reference value and a note, from a fixed table that
// ships with the application (it reads no current value). The developer
// menu writes it to the Desktop as "Corvallet-preferences-manifest.json".
struct PreferencesManifest {
    struct Setting {
        QString name;
        QString value;
        std::optional<QString> note;
        bool operator==(const Setting&) const = default;
    };
    struct Tab {
        QString name;
        QList<Setting> settings;
    };

    QString appVersion;
    QString generated;
    QList<Tab> tabs;

    static inline const QString fileName = QStringLiteral("Corvallet-preferences-manifest.json");

    // `version` empty gives "?"; `now` is written in UTC to whole seconds.
    static PreferencesManifest build(const QString& version, const QDateTime& now);
    static const QList<Tab>& table();

    // Pretty-printed, keys sorted in every object, no "note" where a setting
    // has none, every "/" in a text written as "\/".
    QByteArray toJson() const;

    // The Desktop folder, or the home folder when there is none.
    static QString outputFolder(const QString& desktop, const QString& home);
    // Writes the file (replacing an earlier one) through a save file, so a
    // failed write leaves the earlier manifest as it was. Any thread.
    static Expected<QString> write(const QByteArray& json, const QString& folder);
};

}  // namespace corvallet
