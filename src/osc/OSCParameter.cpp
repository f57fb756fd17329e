/*
 * Describes the values a user fills in for an OSC command and checks what was typed. An
 * OSCParameter holds one of three kinds, a whole number, a choice or free text, and passes label()
 * and validate() on to the one it holds. A validate() result is the message to show, so an empty
 * optional means the answer is accepted. Checking changes nothing: the answer itself is not
 * trimmed or converted for the caller.
 */
#include "osc/OSCParameter.h"

#include "foundation/NumberText.h"
#include "foundation/TextTrim.h"
#include "foundation/TextFormat.h"

#include <QRegularExpression>

namespace corvallet {

// Splits a camel-case name at its capitals: "cueNumber" becomes "cue number" before firstUpper()
// sees it.
QString OSCIntegerArgument::displayLabel() const
{
    QString out;
    for (const QChar c : name) {
        if (c.isUpper()) {
            out += QLatin1Char(' ');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    return firstUpper(out);
}

// Spaces and tabs around the number are ignored. Nothing comes back both for text that is no
// integer and for a number out of bounds, so callers cannot tell the two apart.
std::optional<qint64> OSCIntegerArgument::parse(const QString& answer) const
{
    const auto value = parseInteger(trimSpacesAndTabs(answer));
    if (!value)
        return std::nullopt;
    // Both ends of a range are allowed: with 1 to 10, 10 passes and 11 does not. Without a range
    // any number from 0 up passes.
    if (range ? (*value < range->first || *value > range->second) : *value < 0)
        return std::nullopt;
    return value;
}

QString OSCChoice::argumentTitle(const QString& component)
{
    if (component == u"layout")
        return QStringLiteral("View");
    if (component == u"source")
        return QStringLiteral("Source");
    return firstUpper(component);
}

// True when no option is empty or holds a space; an empty list therefore counts as a word list.
bool OSCChoice::isWordList(const QStringList& options)
{
    for (const QString& o : options) {
        if (o.isEmpty() || o.contains(QLatin1Char(' ')))
            return false;
    }
    return true;
}

// Only the label shown differs; validation compares against the option itself. Matching is
// case-sensitive, and options not named here go through firstUpper().
QString OSCChoice::optionLabel(const QString& option)
{
    if (option == u"full")
        return QStringLiteral("Full");
    if (option == u"side")
        return QStringLiteral("Side by side");
    if (option == u"pip")
        return QStringLiteral("Picture in picture");
    if (option == u"next")
        return QStringLiteral("Next (cycle)");
    if (option == u"corvalletlive")
        return QStringLiteral("Stage Display");
    if (option == u"gui")
        return QStringLiteral("GUI mirror");
    return firstUpper(option);
}

// The placeholder word decides first and the address only when the word is none of those known, so
// "presetId" gives a preset ID even under an address with "/message".
OSCTextArgument OSCTextArgument::forWord(const QString& word, const QString& address)
{
    if (word == u"#RRGGBB")
        return {QStringLiteral("Colour"), QStringLiteral("A colour like #FF8800, or none to reset."),
                QStringLiteral("#FF8800"), QStringLiteral("^(#[0-9A-Fa-f]{6}|none)$")};
    // The hour may have one digit: "7:05" and "23:59" match, "24:00" does not.
    if (word == u"HH:MM")
        return {QStringLiteral("Curtain time"), QStringLiteral("A time like 19:30."), QStringLiteral("19:30"),
                QStringLiteral("^([01]?[0-9]|2[0-3]):[0-5][0-9]$")};
    if (word == u"presetId")
        return {QStringLiteral("Preset ID"), QStringLiteral("The id of the message preset."), QStringLiteral("preset1"),
                std::nullopt};
    if (word == u"dept")
        return {QStringLiteral("Department"), QStringLiteral("As the department is named in the project."), QString(),
                std::nullopt};
    if (address.contains(QStringLiteral("/message")))
        return {QStringLiteral("Message"), QStringLiteral("What to send."), QStringLiteral("Doors open in 5 minutes"),
                std::nullopt};
    return {QStringLiteral("Note text"), QStringLiteral("What to send."), QStringLiteral("Check the spot on the singer"),
            std::nullopt};
}

std::optional<QString> OSCTextArgument::validate(const QString& answer, bool forMacroLine) const
{
    const QString trimmed = trimSpacesAndTabs(answer);
    if (trimmed.isEmpty())
        return QStringLiteral("Type something.");
    // The comma is refused only for a macro line; the double quote is refused either way.
    if (forMacroLine) {
        if (trimmed.contains(QLatin1Char(',')) || trimmed.contains(QLatin1Char('"')))
            return QStringLiteral("A macro line can't hold a comma or a double quote.");
    } else if (trimmed.contains(QLatin1Char('"'))) {
        return QStringLiteral("A double quote can't be used here.");
    }
    if (pattern) {
        const QRegularExpression expression(*pattern);
        // match() searches anywhere in the text, so a pattern must bring its own ^ and $ to cover
        // the whole answer. A pattern that does not compile is skipped and the answer accepted.
        // The hint doubles as the error message.
        if (expression.isValid() && !expression.match(trimmed).hasMatch())
            return hint;
    }
    return std::nullopt;
}

QString OSCParameter::label() const
{
    if (const auto* i = std::get_if<OSCIntegerArgument>(&kind))
        return i->displayLabel();
    if (const auto* c = std::get_if<OSCChoice>(&kind))
        return c->title;
    // Relies on the two tests above having ruled out the other kinds; std::get throws if the
    // variant holds anything but text.
    return std::get<OSCTextArgument>(kind).label;
}

std::optional<QString> OSCParameter::validate(const QString& answer, bool forMacroLine) const
{
    // The answer must equal an option exactly, with no trimming, unlike numbers and text.
    if (const auto* c = std::get_if<OSCChoice>(&kind))
        return c->options.contains(answer) ? std::nullopt : std::optional<QString>(QStringLiteral("Choose one."));
    if (const auto* i = std::get_if<OSCIntegerArgument>(&kind)) {
        if (i->parse(answer))
            return std::nullopt;
        if (i->range)
            return QStringLiteral("Enter a whole number from ") + QString::number(i->range->first)
                   + QStringLiteral(" to ") + QString::number(i->range->second) + QLatin1Char('.');
        return QStringLiteral("Enter a whole number.");
    }
    return std::get<OSCTextArgument>(kind).validate(answer, forMacroLine);
}

}  // namespace corvallet
