#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// Who wrote something and in which role, as screens, reports and servers
// show it, plus the placeholder show name of the new-show wizard.

struct AuthorRosterEntry {
    QString email;
    std::optional<QString> name;
};

// The first candidate that is not blank and is not an e-mail address
// (trimmed); "Operator" when none is.
QString operatorDisplayName(const std::optional<QString>& first, const std::optional<QString>& second,
                            const std::optional<QString>& third);
// "Sam (Sound Designer)", "Sam", or the role alone without a name.
QString formatAuthorAndRole(const std::optional<QString>& name, const std::optional<QString>& role);
// A plain name as it is; for an e-mail address the roster's name for it, else
// its local part made words ("jo.ann-smith@…" → "Jo Ann Smith").
QString authorDisplayName(const std::optional<QString>& author, const QList<AuthorRosterEntry>& roster);
// The role choices of the notes page; a role not in the list selects "Other".
QString roleOptionsHTML(const std::optional<QString>& selectedRole);
const QStringList& crewRoles();
// "The Velvet Curtain": one of the adjective × noun combinations at random.
QString suggestedShowName();

}  // namespace corvallet
