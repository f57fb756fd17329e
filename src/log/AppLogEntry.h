#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace corvallet {

// One line of the application log as the diagnostics screen lists it.
struct AppLogEntry {
    QUuid id;
    QDateTime date;  // the moment log() was called
    QString level;   // "INFO", "WARN" or "ERROR"
    QString category;
    QString message;

    bool operator==(const AppLogEntry&) const = default;

    // "HH:mm:ss.SSS [LEVEL] category: message" in local time, no line feed.
    QString displayLine() const;
    // The file form: "yyyy-MM-dd HH:mm:ss.SSS [LEVEL] category: message\n".
    QString fileLine() const;
};

size_t qHash(const AppLogEntry& entry, size_t seed = 0) noexcept;

}  // namespace corvallet

Q_DECLARE_METATYPE(corvallet::AppLogEntry)
