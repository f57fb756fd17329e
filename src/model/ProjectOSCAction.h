#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace corvallet {

// Application events that fire project OSC actions. Stored by raw value.
enum class ProjectOSCEvent {
    switchToPlayback,
    switchToLive,
    playbackStart,
    playbackStop,
    recordStart,
    recordStop,
};

const QList<ProjectOSCEvent>& allProjectOSCEvents();
QString rawValue(ProjectOSCEvent event);
std::optional<ProjectOSCEvent> projectOSCEventFromRawValue(QStringView text);
QString title(ProjectOSCEvent event);

// One argument of an action, sent as an int, a float or a string.
struct ProjectOSCArg {
    enum class Kind { intValue, floatValue, stringValue };

    QUuid id;
    Kind kind = Kind::stringValue;
    QString text;

    bool operator==(const ProjectOSCArg&) const = default;

    static QString rawValue(Kind kind);  // "int", "float", "string"
    static std::optional<Kind> kindFromRawValue(QStringView text);

    QJsonObject toJson() const;
    static ProjectOSCArg readJson(const JsonReader& r);
};

// An OSC message the project sends on an application event; carried by the
// project document under "oscEventActions".
struct ProjectOSCAction {
    QUuid id;
    ProjectOSCEvent event = ProjectOSCEvent::playbackStart;
    bool enabled = true;
    QString label;
    std::optional<QString> host;  // none or blank: the default target
    std::optional<std::uint16_t> port;
    QString address = QStringLiteral("/");
    QList<ProjectOSCArg> args;
    std::optional<int> delayMs;

    bool operator==(const ProjectOSCAction&) const = default;

    // Placeholder text still to replace: an argument holding both "<" and
    // ">", or an address holding "<".
    bool hasPlaceholder() const;

    QJsonObject toJson() const;
    // Lenient about missing keys, strict about types; an event that does not
    // read loads the action switched off.
    static ProjectOSCAction readJson(const JsonReader& r);
};

}  // namespace corvallet
