#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvallet {

// The project's monitor output. Every field is optional and written only
// when set.
struct ProjectMonitorSettings {
    std::optional<QString> outputUID;
    std::optional<int> outputChannel;  // from 0
    std::optional<double> volume;      // 0 … 2
    std::optional<bool> postDSP;

    bool operator==(const ProjectMonitorSettings&) const = default;

    // Channel clamped to 0 … 1023; volume clamped to 0 … 2, and dropped when
    // not finite.
    ProjectMonitorSettings corrected() const;

    QJsonObject toJson() const;
    static ProjectMonitorSettings readJson(const JsonReader& r);
};

}  // namespace corvallet
