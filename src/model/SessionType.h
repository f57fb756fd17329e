#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvallet {

class UserDefaults;

// The kind of session a take belongs to. Stored and exchanged by its raw value
// ("Off Venue Rehearsal", "Tech Rehearsal", "Dress Rehearsal", "Show").
enum class SessionType {
    offVenueRehearsal,
    techRehearsal,
    dressRehearsal,
    show,
};

const QList<SessionType>& allSessionTypes();
QString rawValue(SessionType type);
// Exact, case-sensitive match of a raw value; none for any other text (the
// project manager then uses techRehearsal).
std::optional<SessionType> sessionTypeFromRawValue(QStringView text);

// Words that do not follow the user's names: the per-type storage keys use
// the built-in file word.
QString builtInFileWord(SessionType type);   // "TechRehearsal"
QString builtInShortLabel(SessionType type);  // "Tech"

// The user's label of the type (trimmed), none when there is none or it is
// blank. Safe from any thread.
std::optional<QString> customName(SessionType type);
// The user's label, else the raw value.
QString displayName(SessionType type);
// The word used in new file names: the user's label made one word, else the
// built-in file word.
QString fileWord(SessionType type);
// The user's label, else the short label ("Tech").
QString shortLabel(SessionType type);

// Pieces of a text split at every character that is neither a letter nor a
// number, empty pieces dropped.
QStringList wordsOfLabel(QStringView text);
// Words capitalised (first character upper case, the rest lower case) and
// joined without separator.
QString capitalizedWords(QStringView text);

// Whether the already trimmed and lower-cased text names the type: its user
// label, raw value, short word or compact word, also with spaces removed from
// the text.
bool matchesName(SessionType type, const QString& trimmedLowerText);
// Free text from a user, a schedule file or a remote command.
std::optional<SessionType> sessionTypeFromName(QStringView text);
// "1" … "4" choose by number; other text by name.
std::optional<SessionType> sessionTypeFromNumberOrName(QStringView text);

// The built-in behaviour a custom label was given, stored under
// "corvallet.customType.behaviour.<label word>".
std::optional<SessionType> customTypeBehaviour(const QString& label, const UserDefaults& defaults);
void setCustomTypeBehaviour(SessionType type, const QString& label, UserDefaults& defaults);

}  // namespace corvallet
