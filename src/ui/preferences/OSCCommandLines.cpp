/*
 * Turns a catalogue entry and a list of answers into the texts that get copied, and picks the
 * answers a form begins with. Answers arrive as a list in which a parameter's id is its index, and
 * an id outside the list counts as unanswered. The quick row text goes through copyText() and
 * ma3ExampleArguments(); texts with the user's values take their address from filledAddress() and
 * the rest from answeredArguments(). Building a line does not validate anything, so messages() has
 * to be consulted before.
 */
#include "ui/preferences/OSCCommandLines.h"

#include "foundation/TextTrim.h"

#include <QRegularExpression>

namespace corvallet {

namespace {

struct Answered {
    qint64 id = 0;
    QChar type;
};

// The parameters that become OSC arguments and have an answer, in order.
QList<Answered> answeredArguments(const OSCCommandEntry& entry, const QStringList& answers)
{
    // The range check on the id is what lets oscLine() and ma3Line() index `answers` without
    // checking again. An empty answer still counts as answered.
    QList<Answered> result;
    for (const OSCParameter& p : OSCCommandEntry::parameters(entry)) {
        if (p.slot.place == OSCParameter::Slot::Place::argument && p.id >= 0 && p.id < answers.size())
            result.append(Answered{p.id, p.slot.type});
    }
    return result;
}

// Decides whether a remembered answer may be offered again. The final std::get relies on text
// being the one kind left after integer and choice; a further kind would throw there until it gets
// its own branch.
bool isAcceptable(const OSCParameter& parameter, const QString& answer)
{
    if (const auto* i = std::get_if<OSCIntegerArgument>(&parameter.kind))
        return i->parse(answer).has_value();
    if (const auto* c = std::get_if<OSCChoice>(&parameter.kind))
        return c->options.contains(answer);
    const auto& text = std::get<OSCTextArgument>(parameter.kind);
    // A double quote is refused because both line formats use it as a delimiter, so one inside a
    // value would end the quoted text early.
    const QString trimmed = trimSpacesAndTabs(answer);
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('"')))
        return false;
    if (text.pattern) {
        // A pattern that does not compile is ignored rather than rejecting each answer. The match
        // is not anchored here, so a pattern meant to cover the whole answer must carry its own
        // anchors.
        const QRegularExpression expression(*text.pattern);
        if (expression.isValid() && !expression.match(trimmed).hasMatch())
            return false;
    }
    return true;
}

}  // namespace

QStringList OSCCommandLines::groups(const QList<OSCCommandEntry>& catalogue)
{
    QStringList result;
    for (const OSCCommandEntry& entry : catalogue) {
        if (!result.contains(entry.group))
            result.append(entry.group);
    }
    return result;
}

bool OSCCommandLines::matches(const OSCCommandEntry& entry, const QString& search)
{
    if (search.isEmpty())
        return true;
    const QString needle = search.toLower();
    return entry.address.toLower().contains(needle) || entry.args.toLower().contains(needle)
           || entry.summary.toLower().contains(needle) || entry.group.toLower().contains(needle);
}

QString OSCCommandLines::copyText(const OSCCommandEntry& entry, const QString& copyFormat, qint64 ma3Line)
{
    if (!isMacroFormat(copyFormat))
        return entry.address;
    // A choice placeholder becomes its first option; plain placeholders stay.
    static const QRegularExpression choice(QStringLiteral("<([^<>|]+)\\|[^<>]*>"));
    // For example "/go/<up|down>/<n>" becomes "/go/up/<n>".
    QString address = entry.address;
    if (choice.isValid())
        address.replace(choice, QStringLiteral("\\1"));
    return QStringLiteral("SendOSC ") + QString::number(ma3Line) + QStringLiteral(" \"") + address + QLatin1Char(',')
           + ma3ExampleArguments(entry.args) + QLatin1Char('"');
}

// Reads the note as type letters joined by "|", a space, then a name. "i" gives "i,1", "f|i level"
// gives "i,2", "f level" gives "f,1.0", and a lone "s" gives "s,text". An empty result leaves the
// macro line ending in the comma that copyText() puts after the address.
QString OSCCommandLines::ma3ExampleArguments(const QString& note)
{
    const QString trimmed = trimSpacesAndTabs(note);
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('(')) || trimmed.startsWith(QLatin1Char('['))
        || trimmed.contains(QLatin1String("optional")) || trimmed.contains(QLatin1String("default")))
        return {};
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    const QString typePart = space < 0 ? trimmed : trimmed.left(space);
    const QString rest = space < 0 ? QString() : trimmed.mid(space + 1);
    const QString name = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    const QStringList letters = typePart.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (letters.isEmpty())
        return {};
    // An integer wins wherever it stands among the letters; otherwise the first letter decides.
    const QString letter = letters.contains(QStringLiteral("i")) ? QStringLiteral("i") : letters.first();
    if (letter == u"i")
        return letters.size() == 1 ? QStringLiteral("i,1") : QStringLiteral("i,2");
    if (letter == u"f")
        return QStringLiteral("f,1.0");
    if (letter == u"s") {
        const QString value = trimCharacters(name, u",[]()\"");
        return QStringLiteral("s,") + (value.isEmpty() ? QStringLiteral("text") : value);
    }
    return {};
}

QString OSCCommandLines::filledAddress(const OSCCommandEntry& entry, const QStringList& answers)
{
    static const QRegularExpression placeholder(QStringLiteral("<[^<>]+>"));
    if (!placeholder.isValid())
        return entry.address;
    // Placeholders carry no id, so the k-th placeholder in the text is paired with the k-th
    // address parameter. Both must therefore come in the same order.
    QList<qint64> addressParameters;
    for (const OSCParameter& p : OSCCommandEntry::parameters(entry)) {
        if (p.slot.place == OSCParameter::Slot::Place::address)
            addressParameters.append(p.id);
    }
    QString result;
    qsizetype copied = 0;
    qsizetype k = 0;
    // Matching runs over the original address, not the growing result, so an answer that itself
    // contains "<x>" is not replaced again.
    auto it = placeholder.globalMatch(entry.address);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += entry.address.mid(copied, match.capturedStart() - copied);
        const bool answered = k < addressParameters.size() && addressParameters[k] >= 0
                              && addressParameters[k] < answers.size();
        result += answered ? trimSpacesAndTabs(answers[addressParameters[k]]) : match.captured();
        copied = match.capturedEnd();
        // Advances for an unanswered placeholder too, which stays as written, so that later ones
        // keep their own parameter.
        ++k;
    }
    result += entry.address.mid(copied);
    return result;
}

QString OSCCommandLines::oscLine(const OSCCommandEntry& entry, const QStringList& answers)
{
    QString line = filledAddress(entry, answers);
    const QList<Answered> arguments = answeredArguments(entry, answers);
    // The value joins the path here: "/cue" with the answer 5 gives "/cue/5". In the ordinary form
    // below, the answers 5 and "A B" give /cue 5 "A B".
    if (entry.addressTakesValue && arguments.size() == 1)
        return line + QLatin1Char('/') + trimSpacesAndTabs(answers[arguments.first().id]);
    for (const Answered& p : arguments) {
        const QString value = trimSpacesAndTabs(answers[p.id]);
        line += QLatin1Char(' ');
        line += value.contains(QLatin1Char(' ')) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
    }
    return line;
}

QString OSCCommandLines::ma3Line(const OSCCommandEntry& entry, qint64 lineNumber, const QStringList& answers)
{
    QString tags;
    QStringList values;
    for (const Answered& p : answeredArguments(entry, answers)) {
        tags += p.type;
        values.append(trimSpacesAndTabs(answers[p.id]));
    }
    QString line = QStringLiteral("SendOSC ") + QString::number(lineNumber) + QStringLiteral(" \"")
                   + filledAddress(entry, answers) + QLatin1Char(',') + tags;
    if (!values.isEmpty())
        line += QLatin1Char(',') + values.join(QLatin1Char(','));
    return line + QLatin1Char('"');
}

QList<std::optional<QString>> OSCCommandLines::messages(const QList<OSCParameter>& parameters,
                                                        const QStringList& answers, bool forMacroLine)
{
    // The result follows the order of `parameters`, while each answer is looked up by the
    // parameter's id.
    QList<std::optional<QString>> result;
    result.reserve(parameters.size());
    for (const OSCParameter& p : parameters) {
        if (p.id >= 0 && p.id < answers.size())
            result.append(p.validate(answers[p.id], forMacroLine));
        else
            result.append(QStringLiteral("Type something."));
    }
    return result;
}

QString OSCCommandLines::defaultAnswer(const OSCParameter& parameter)
{
    if (const auto* i = std::get_if<OSCIntegerArgument>(&parameter.kind))
        return QString::number(i->fallback);
    // value(0) yields an empty string when a choice has no options, where first() would be
    // invalid.
    if (const auto* c = std::get_if<OSCChoice>(&parameter.kind))
        return c->options.value(0);
    return std::get<OSCTextArgument>(parameter.kind).example;
}

QStringList OSCCommandLines::startingAnswers(const QList<OSCParameter>& parameters, const QStringList& remembered)
{
    // With a different count, no remembered answer can be tied to a parameter, so all of them fall
    // back to defaults. The list is filled by position but read by id elsewhere, so ids must run
    // 0, 1, 2 in list order.
    const bool fits = remembered.size() == parameters.size();
    QStringList answers;
    answers.reserve(parameters.size());
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        if (fits && isAcceptable(parameters[i], remembered[i]))
            answers.append(remembered[i]);
        else
            answers.append(defaultAnswer(parameters[i]));
    }
    return answers;
}

}  // namespace corvallet
