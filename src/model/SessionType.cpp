/*
 * Translates session types to and from their texts: the raw value for storage, the word for file
 * names and keys, the short label for titles, and names the user has chosen. The built-in texts
 * come from one table; a custom name, where set, goes before them in file names and labels but
 * never in stored values. Labels are split into words and joined again here, which also gives
 * custom labels their keys. Typed input is read as a number from 1 to 4 or matched against the
 * names of each type.
 */
#include "model/SessionType.h"

#include "foundation/NumberText.h"
#include "foundation/UserDefaults.h"
#include "model/ModelSettingsKeys.h"
#include "model/SessionFilename.h"
#include "model/SessionTypeNames.h"

#include <array>

namespace corvallet {

namespace {

// raw and fileWord also live in stored data: raw inside records and behaviour settings, fileWord
// in the keys of records and in file names. Changing either text cuts off what was saved under the
// old one.
struct TypeRow {
    SessionType type;
    const char* raw;
    const char* fileWord;
    const char* shortLabel;
};

// Rows must follow the numeric order of the enum, because typeRowOf uses the type's value as the
// index.
constexpr std::array<TypeRow, 4> kTypeRows{{
    {SessionType::offVenueRehearsal, "Off Venue Rehearsal", "OffVenueRehearsal", "Off Venue"},
    {SessionType::techRehearsal, "Tech Rehearsal", "TechRehearsal", "Tech"},
    {SessionType::dressRehearsal, "Dress Rehearsal", "DressRehearsal", "Dress"},
    {SessionType::show, "Show", "Show", "Show"},
}};

const TypeRow& typeRowOf(SessionType type)
{
    return kTypeRows[static_cast<size_t>(type)];
}

// Letters, marks and numbers in the Unicode sense.
bool isLetterOrNumber(char32_t c)
{
    // With marks included, a letter followed by a separate accent stays in one word.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

}  // namespace

// The order has meaning: position plus one is the number accepted by sessionTypeFromNumberOrName,
// and earlier types win when a name fits several.
const QList<SessionType>& allSessionTypes()
{
    static const QList<SessionType> all{SessionType::offVenueRehearsal, SessionType::techRehearsal,
                                        SessionType::dressRehearsal, SessionType::show};
    return all;
}

QString rawValue(SessionType type)
{
    return QString::fromLatin1(typeRowOf(type).raw);
}

// Exact and case-sensitive, for stored values; typed text goes through sessionTypeFromName.
std::optional<SessionType> sessionTypeFromRawValue(QStringView text)
{
    for (const auto& row : kTypeRows) {
        if (text == QLatin1String(row.raw))
            return row.type;
    }
    return std::nullopt;
}

QString builtInFileWord(SessionType type)
{
    return QString::fromLatin1(typeRowOf(type).fileWord);
}

QString builtInShortLabel(SessionType type)
{
    return QString::fromLatin1(typeRowOf(type).shortLabel);
}

std::optional<QString> customName(SessionType type)
{
    return SessionTypeNames::customName(type);
}

QString displayName(SessionType type)
{
    return customName(type).value_or(rawValue(type));
}

// A custom name such as "sitz probe" gives "SitzProbe". One made of punctuation alone leaves no
// word, and the built-in one is used so that the file name keeps its type part.
QString fileWord(SessionType type)
{
    if (auto name = customName(type)) {
        const QString word = capitalizedWords(*name);
        if (!word.isEmpty())
            return word;
    }
    return builtInFileWord(type);
}

QString shortLabel(SessionType type)
{
    return customName(type).value_or(builtInShortLabel(type));
}

// Any character that is not a letter, mark or number ends a word, and repeated separators add no
// empty ones: "Act 1: run-through" gives Act, 1, run, through.
QStringList wordsOfLabel(QStringView text)
{
    QStringList words;
    QString current;
    const QList<uint> scalars = text.toUcs4();
    for (uint scalar : scalars) {
        if (isLetterOrNumber(scalar)) {
            const char32_t c = scalar;
            current.append(QString::fromUcs4(&c, 1));
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    // The last word has no separator after it to complete it.
    if (!current.isEmpty())
        words.append(current);
    return words;
}

// The rest of each word is lowered, so "FOH run" becomes "FohRun". Labels that differ only in
// case, spacing or punctuation between the same words therefore end up equal.
QString capitalizedWords(QStringView text)
{
    QString joined;
    for (const QString& word : wordsOfLabel(text)) {
        const QList<uint> scalars = word.toUcs4();
        if (scalars.isEmpty())
            continue;
        const char32_t first = scalars.first();
        joined += QString::fromUcs4(&first, 1).toUpper();
        // A first character outside the basic plane takes up two QChars, and both must be skipped.
        joined += word.mid(QChar::requiresSurrogates(first) ? 2 : 1).toLower();
    }
    return joined;
}

// Expects text already trimmed and in lower case, as sessionTypeFromName prepares it, since the
// candidates are lowered too.
bool matchesName(SessionType type, const QString& trimmedLowerText)
{
    QStringList candidates;
    if (auto label = customName(type))
        candidates.append(label->toLower());
    candidates.append(rawValue(type).toLower());
    candidates.append(builtInShortLabel(type).toLower());
    candidates.append(builtInFileWord(type).toLower());
    if (candidates.contains(trimmedLowerText))
        return true;
    // The second try reaches the file word despite odd spacing: "tech  rehearsal" with two spaces
    // becomes "techrehearsal".
    QString withoutSpaces = trimmedLowerText;
    withoutSpaces.remove(QLatin1Char(' '));
    return candidates.contains(withoutSpaces);
}

std::optional<SessionType> sessionTypeFromName(QStringView text)
{
    const QString wanted = text.trimmed().toString().toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    for (SessionType type : allSessionTypes()) {
        if (matchesName(type, wanted))
            return type;
    }
    return std::nullopt;
}

// Text that parses as a number is never tried as a name: "3" is the dress rehearsal, and "7" gives
// none even if a type has been named so.
std::optional<SessionType> sessionTypeFromNumberOrName(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (auto number = parseInteger(trimmed)) {
        if (*number >= 1 && *number <= 4)
            return allSessionTypes().at(static_cast<qsizetype>(*number - 1));
        return std::nullopt;
    }
    return sessionTypeFromName(trimmed);
}

// None means that nothing is stored for the label's word or that the stored text is no known raw
// value.
std::optional<SessionType> customTypeBehaviour(const QString& label, const UserDefaults& defaults)
{
    const auto stored = defaults.stringValue(QString::fromLatin1(ModelSettingsKeys::customTypeBehaviourPrefix)
                                             + SessionFilename::customLabelWord(label));
    if (!stored)
        return std::nullopt;
    return sessionTypeFromRawValue(*stored);
}

// Stores the raw value, the form customTypeBehaviour reads back, under a key built in the same
// way. Labels with the same word share the setting.
void setCustomTypeBehaviour(SessionType type, const QString& label, UserDefaults& defaults)
{
    defaults.set(QString::fromLatin1(ModelSettingsKeys::customTypeBehaviourPrefix) + SessionFilename::customLabelWord(label),
                 rawValue(type));
}

}  // namespace corvallet
