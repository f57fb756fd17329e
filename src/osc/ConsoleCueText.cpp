/*
 * Turns text received from lighting consoles into cues, numbers and lookup keys. The label-line
 * and page-cue parsers match fixed patterns and build their cue through plainCue, while the Eos
 * parser splits on blanks and fills a struct of its own. A text that doesn't fit gives an empty
 * optional, so callers must test the result before using it. Only the compiled patterns persist
 * between calls.
 */
#include "osc/ConsoleCueText.h"

#include "foundation/NumberText.h"
#include "model/RecordText.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvallet::ConsoleCueText {

namespace {

constexpr double kCueLimit = 1e9;

// The finite test must come first: clamp would pass NaN through unchanged and turn infinity into
// the limit instead of 0.
double limitedCue(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -kCueLimit, kCueLimit);
}

// The number of a label pattern: "," read as ".", above 0 or refused.
std::optional<double> positiveNumber(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto value = parseFiniteDouble(text);
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

// Page 1 is the default; parsePageCueText overwrites it once it has read a page.
LXCue plainCue(double number, const QString& label)
{
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = limitedCue(number);
    cue.label = label;
    return cue;
}

}  // namespace

std::optional<int> readInt(QStringView text)
{
    const auto value = parseInteger(text);
    // The range is checked before the narrowing cast, so 3000000000 gives nothing instead of a
    // wrapped number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

QString listName(QStringView text)
{
    QString name = singleLineLabel(text);
    if (name.size() <= listNameLimit)
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    finder.setPosition(listNameLimit);
    // Position 128 can fall inside a character. With a two-unit emoji at units 127 and 128 counted
    // from 0, the finder steps back to 127, so the name gets shorter and never exceeds the limit.
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    // The finder reports -1 when it has no position, hence the floor of 0.
    name.truncate(std::max<qsizetype>(0, finder.position()));
    return name;
}

LXCue normalized(const LXCue& cue)
{
    return makeLXCue(cue.page, cue.cueNumber, cue.label, cue.ma3SequenceNumber, cue.eosCueList, cue.ma3SequenceName,
                     cue.cueDuration);
}

std::optional<PrefixedCue> parseMA3LabelLine(const QString& line)
{
    // The prefix is all text before the first semicolon. A bracketed part after the number is
    // skipped, so "Main ; 5 [2] - Intro" gives "Main", 5 and "Intro".
    static const QRegularExpression withSequence(
        QStringLiteral("^([^;]+?)\\s*;\\s*(\\d+(?:[.,]\\d+)?)\\s*(?:\\[[^\\]]*\\]\\s*)?(?:[-\u2013\u2014]\\s*)?(.+)$"));
    // The prefix match is lazy, so the first number after a separator is the cue: "Act 2 Scene 3
    // Go" gives prefix "Act", cue 2 and label "Scene 3 Go".
    static const QRegularExpression spaced(
        QStringLiteral("^(.+?)(?:\\s+|\\s*;\\s*)(\\d+(?:[.,]\\d+)?)\\s*(?:\\[[^\\]]*\\]\\s*)?(?:[-\u2013\u2014]\\s*)?(.+)$"));
    static const QRegularExpression bracketed(QStringLiteral("^\\[(\\d+(?:[.,]\\d+)?)\\]\\s*[-\u2013\u2014]?\\s*(.+)$"));

    // The semicolon form has to be tried first. On "Act 2 ; 5 - Intro" it gives prefix "Act 2" and
    // cue 5, whereas the spaced form would take 2 as the cue and keep "; 5 - Intro" as the label.
    for (const QRegularExpression* pattern : {&withSequence, &spaced}) {
        const auto m = pattern->match(line);
        if (!m.hasMatch())
            continue;
        const auto number = positiveNumber(m.captured(2));
        // A zero doesn't end the search. "Main ; 0 Intro" is refused by both patterns and ends
        // below as cue 0 with the whole line as its label.
        if (!number)
            continue;
        return PrefixedCue{m.captured(1).trimmed(), plainCue(*number, m.captured(3).trimmed())};
    }
    // Here the label keeps the brackets: "[12] Blackout" is cue 12 labelled "[12] Blackout".
    // Unlike the forms above, a zero is accepted.
    if (const auto m = bracketed.match(line); m.hasMatch()) {
        QString digits = m.captured(1);
        digits.replace(QLatin1Char(','), QLatin1Char('.'));
        if (const auto number = parseFiniteDouble(digits))
            return PrefixedCue{QString(), plainCue(*number, line.trimmed())};
    }
    const QString text = line.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return PrefixedCue{QString(), plainCue(0, text)};
}

std::optional<LXCue> parsePageCueText(const QString& text)
{
    // The pattern isn't anchored, so the cue may stand anywhere in the text. In "Cue 4/2 Go" the
    // "/2" is matched separately, which keeps it out of both the number 4 and the label "Go".
    static const QRegularExpression pattern(
        QStringLiteral("(?:Page\\s+(\\d+)\\s+)?(?:Cue|cue)\\s+([\\d.]+)(?:[./]([\\d]+))?\\s*(.*)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = parseFiniteDouble(m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2));
    if (!number || *number <= 0)
        return std::nullopt;
    LXCue cue = plainCue(*number, m.captured(4).trimmed());
    // A page that is absent or beyond int falls back to 1, and page 0 is raised to 1.
    cue.page = std::max<qint64>(1, readInt(m.captured(1)).value_or(1));
    return cue;
}

// The whole text must be one of the words, so "go" and "goto 5" give false.
bool isMA3GoWord(const QString& text)
{
    const QString word = text.trimmed().toLower();
    return word == QStringLiteral("go+") || word == QStringLiteral("go-") || word == QStringLiteral("goback")
           || word == QStringLiteral("goto");
}

std::optional<int> sequenceNumberFromAddress(const QString& address)
{
    const QString path = address.startsWith(QLatin1Char('/')) ? address.mid(1) : address;
    const QStringList parts = path.split(QLatin1Char('.'));
    // "/7" has a single part and gives nothing, while "/1.2.3" gives 3. An empty part, as in
    // "1..2", refuses the whole address.
    if (parts.size() < 2)
        return std::nullopt;
    for (const QString& part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        for (QChar c : part) {
            if (!c.isDigit())
                return std::nullopt;
        }
    }
    return readInt(parts.last());
}

// The address wins over the prefix. A prefix counts only when it is a number as a whole, so "Main"
// leads to the fallback.
std::optional<int> resolveMA3SequenceNumber(const QString& address, const QString& prefix, std::optional<int> fallback)
{
    if (const auto n = sequenceNumberFromAddress(address))
        return n;
    if (const auto n = readInt(prefix.trimmed()))
        return n;
    return fallback;
}

// Texts that differ only in their words and numbers share one shape: "Cue 12 Go" and "Page 3
// Intro" both become "a 9 a".
QString textShape(const QString& text)
{
    static const QRegularExpression letters(QStringLiteral("\\p{L}+"));
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString shape = text;
    shape.replace(letters, QStringLiteral("a"));
    shape.replace(digits, QStringLiteral("9"));
    return shape;
}

std::optional<EosActiveCue> parseEosActiveCueText(const QString& text)
{
    // This must look at the untrimmed text, since the trim below would hide the leading blank.
    if (text.startsWith(QLatin1Char(' ')))
        return std::nullopt;
    QStringList words = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return std::nullopt;
    const QString first = words.takeFirst();
    const qsizetype slash = first.indexOf(QLatin1Char('/'));
    // Without a list, a number followed only by a percentage isn't a cue: "5 100%" gives nothing,
    // but "1/5 100%" is read.
    if (slash < 0 && words.size() == 1 && words.first().endsWith(QLatin1Char('%')))
        return std::nullopt;
    EosActiveCue result;
    std::optional<double> cue;
    if (slash >= 0) {
        // An unreadable list isn't a failure; it stays empty and the cue number still decides.
        result.list = readInt(QStringView(first).left(slash));
        cue = parseFiniteDouble(QStringView(first).mid(slash + 1));
    } else {
        cue = parseFiniteDouble(first);
    }
    if (!cue || *cue <= 0)
        return std::nullopt;
    result.cueNumber = *cue;
    // The percentage has to go first so that the duration becomes the last word. "1/5 Opening Look
    // 3.0 100%" loses "100%", then "3.0", and leaves "Opening Look".
    if (!words.isEmpty() && words.last().endsWith(QLatin1Char('%')))
        words.removeLast();
    if (!words.isEmpty()) {
        // Any number in last place counts as the duration, so "1/5 Look 2" has the label "Look"
        // and duration 2.
        if (const auto duration = parseFiniteDouble(words.last())) {
            result.duration = duration;
            words.removeLast();
        }
    }
    result.label = words.join(QLatin1Char(' '));
    return result;
}

QString eosCueKey(int list, double cue)
{
    char buffer[64];
    // to_chars writes no terminating null, so the length comes from the end pointer.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cue);
    QString number = QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
    // Whole numbers gain ".0", so 5 becomes "5.0". The "e" test spares exponent forms, and the "n"
    // test spares both "nan" and "inf".
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')) && !number.contains(QLatin1Char('n')))
        number += QStringLiteral(".0");
    return QString::number(list) + QLatin1Char('/') + number;
}

}  // namespace corvallet::ConsoleCueText
