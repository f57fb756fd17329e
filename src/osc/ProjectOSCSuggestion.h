#pragma once

#include "model/ProjectOSCAction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvallet {

enum class ProjectOSCConfidence { documented, check };
// "Documented", "Check on your console" (also the display text).
QString rawValue(ProjectOSCConfidence confidence);

// A ready-made project OSC action for a console or media server, from the
// fixed catalogue compiled into the program.
struct ProjectOSCSuggestion {
    QString id;
    QString product;
    QString title;
    ProjectOSCConfidence confidence = ProjectOSCConfidence::documented;
    QString source;
    QString help;
    bool isTemplate = false;
    std::optional<QString> host;
    std::optional<std::uint16_t> port;
    QString address;
    QList<ProjectOSCArg> args;

    bool operator==(const ProjectOSCSuggestion&) const = default;

    // The 22 entries, built once (argument ids are fresh once per run).
    static const QList<ProjectOSCSuggestion>& all();
    // "grandMA3", "ETC Eos", "disguise", "QLab", "Companion", in menu order.
    static const QStringList& products();
    // Exact product match, in catalogue order.
    static QList<ProjectOSCSuggestion> suggestions(const QString& product);
    // A new enabled action on recordStart with this entry's target, address
    // and arguments (which keep their ids).
    static ProjectOSCAction makeAction(const ProjectOSCSuggestion& suggestion);

    // The menu label: the title, with "  (check on your console)" for
    // entries to check.
    QString menuTitle() const;
    // "<confidence>. <help> Source: <source>."
    QString hint() const;
};

}  // namespace corvallet
