/*
 * Turns one OSC address and its arguments into at most one command. parse first turns away
 * addresses that mayAskForCommand rules out, then makes a lower-cased address and two views of the
 * arguments, texts and numbers; a numeric argument appears in both. The address tests run in
 * order, so a special address such as "/mainlist/auto" has to stand before the general form that
 * would swallow it. A recognised address with an unusable value mostly ends in nothing at once,
 * while what no test settles goes on to wordPath. Nothing is kept between calls except constants
 * and one compiled separator pattern.
 */
#include "osc/OSCControlParser.h"

#include "foundation/NumberText.h"
#include "foundation/TextTrim.h"
#include "model/NoteCategory.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvallet::OSCControlParser {

namespace {

using Command = OSCControlCommand;

// Kept in lower case because it is compared with addresses already lower-cased.
constexpr QStringView kRoot = u"/corvallet";

// Booleans are left out on purpose of the list: they give neither a text nor a number, so a T or F
// argument cannot shift the positions of the others.
bool isNumberKind(OSCArgument::Kind k)
{
    return k == OSCArgument::Kind::int32 || k == OSCArgument::Kind::int64 || k == OSCArgument::Kind::float32
           || k == OSCArgument::Kind::float64;
}

// Numbers as their description, strings trimmed; other kinds give none.
QStringList textArguments(const QList<OSCArgument>& arguments)
{
    QStringList texts;
    for (const OSCArgument& a : arguments) {
        if (isNumberKind(a.kind()))
            texts.append(a.description());
        else if (a.kind() == OSCArgument::Kind::string)
            texts.append(a.stringValue().trimmed());
    }
    return texts;
}

// Positions are lost here: the first entry is the first argument with a number, wherever it
// stands. For a string "lx" followed by an int 2, numbers.first() is 2.
QList<double> numberArguments(const QList<OSCArgument>& arguments)
{
    QList<double> numbers;
    for (const OSCArgument& a : arguments) {
        if (a.kind() == OSCArgument::Kind::boolean)
            continue;  // T and F carry no value for any command
        if (const auto n = a.numberValue())
            numbers.append(*n);
    }
    return numbers;
}

// Drops the fraction toward zero, so 2.9 gives 2 and -0.5 gives 0. NaN, infinities and magnitudes
// above 9e18 give nothing; the limit lies below 2^63 (about 9.22e18), because converting a double
// outside the range of qint64 is undefined.
std::optional<qint64> whole(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 9e18)
        return std::nullopt;
    return qint64(std::trunc(value));
}

// Looks at the first number alone: if that one is NaN or too large the result is nothing, even
// when a later one would do.
std::optional<qint64> firstWhole(const QList<double>& numbers)
{
    return numbers.isEmpty() ? std::nullopt : whole(numbers.first());
}

std::optional<qint64> decimalInteger(const QString& text)
{
    return parseInteger(QStringView(text).trimmed());
}

// The address equals the tail under the root or without it.
bool is(const QString& lower, QStringView tail)
{
    // Both "/flag" and "/corvallet/flag" match the tail "/flag"; "/flag/" does not, as the
    // comparison is for the whole address.
    return lower == tail || (lower.startsWith(kRoot) && QStringView(lower).mid(kRoot.size()) == tail);
}

// The rest of the address after the tail (under the root or without it).
std::optional<QString> after(const QString& lower, QStringView tail)
{
    // A plain prefix comparison without regard to word ends: for "/corvallet/monitor/on" the tail
    // "/monitor" leaves "/on", and for "/monitors" it leaves "s". A tail that ends in a slash,
    // such as "/widget/", confines the match to whole words. An empty rest is still a match and
    // differs from nullopt.
    if (lower.startsWith(kRoot) && QStringView(lower).mid(kRoot.size()).startsWith(tail))
        return lower.mid(kRoot.size() + tail.size());
    if (lower.startsWith(tail))
        return lower.mid(tail.size());
    return std::nullopt;
}

// Sets matched once the address belongs to this switch, whatever the result. The caller needs that
// to tell "ours, but asks for nothing", which ends the parse, from "not ours", which lets the
// later tests run.
std::optional<Command> timecodeTrigger(const QString& lower, const QList<OSCArgument>& arguments, bool& matched)
{
    for (const QStringView prefix : {u"/corvallet/tctrigger", u"/tctrigger", u"/corvallet/timecode_trigger",
                                     u"/timecode_trigger"}) {
        // The prefix has to be the whole address or be followed by a slash, so "/tctriggers" is
        // not taken for "/tctrigger".
        if (!(lower == prefix || lower.startsWith(prefix.toString() + QLatin1Char('/'))))
            continue;
        matched = true;
        const QString rest = lower.mid(prefix.size());
        if (rest == u"/on")
            return Command::setTimecodeTrigger(true);
        if (rest == u"/off")
            return Command::setTimecodeTrigger(false);
        if (rest == u"/toggle")
            return Command::setTimecodeTrigger(std::nullopt);
        // With no word in the address the arguments decide; with no usable argument either,
        // switchValue gives nullopt, which is a toggle.
        if (rest.isEmpty())
            return Command::setTimecodeTrigger(switchValue(lower, arguments));
        // An unknown word such as "/tctrigger/foo" ends here with matched set, so it does not
        // reach wordPath.
        return std::nullopt;
    }
    return std::nullopt;
}

// Looks up a prepared note by department and position. The department comes from the address, else
// from the first text; the position comes from the first number, else from the first text that
// reads as an integer.
std::optional<Command> quickNote(const QString& lower, const QList<OSCArgument>& arguments, const QStringList& texts,
                                 const QList<double>& numbers)
{
    QString department;
    // The 11 below is the length of "/quicknote/". Searching for it, rather than comparing the
    // start, serves the address with and without the root.
    const qsizetype at = lower.indexOf(QStringLiteral("/quicknote/"));
    if (at >= 0)
        department = lower.mid(at + 11).trimmed();
    if (department.isEmpty() && !texts.isEmpty())
        department = texts.first();
    if (department.isEmpty())
        return std::nullopt;
    const auto category = noteCategoryFromRawValue(department);
    if (!category)
        return std::nullopt;
    std::optional<qint64> index = firstWhole(numbers);
    if (!index) {
        // All texts are tried, since the first may be the department: for "/quicknote" with the
        // strings "lx" and "2", the first is no integer and the second gives 2.
        for (const QString& t : texts) {
            if ((index = decimalInteger(t)))
                break;
        }
    }
    (void)arguments;
    if (!index)
        return std::nullopt;
    const QStringList list = quickNotesForDepartment(*category, DepartmentTables::quickNotes());
    // Positions count from 1, and 0 is accepted too. The test for an empty list is needed because
    // position 0 passes both range checks when the size is 0, and list.at(0) would then be out of
    // range.
    if (*index < 0 || *index > list.size() || list.isEmpty())
        return std::nullopt;
    // Positions 0 and 1 both give the first entry; with five entries, 5 gives list.at(4).
    const QString item = list.at(*index == 0 ? 0 : qsizetype(*index - 1));
    // The department is handed on as it was received, not as the category it resolved to; one
    // taken from the address is therefore in lower case.
    return Command::recordNote(item, department);
}

// The first text is the note itself and has to be non-empty. The department is optional: the
// address word wins over the second text, and it is not checked against the categories as
// quickNote does.
std::optional<Command> note(const QString& lower, const QStringList& texts)
{
    if (texts.isEmpty() || texts.first().isEmpty())
        return std::nullopt;
    std::optional<QString> department;
    const qsizetype at = lower.indexOf(QStringLiteral("/note/"));
    if (at >= 0) {
        // 6 is the length of "/note/"; everything after it, further slashes included, is the
        // department.
        const QString word = lower.mid(at + 6).trimmed();
        if (!word.isEmpty())
            department = word;
    }
    if (!department && texts.size() > 1 && !texts[1].isEmpty())
        department = texts[1];
    return Command::recordNote(texts.first(), department);
}

// Uses matched as timecodeTrigger does. The layout word comes from the address, or from the first
// text when the address has none.
std::optional<Command> timeWarpLayout(const QString& lower, const QStringList& texts, bool& matched)
{
    for (const QStringView prefix : {u"/corvallet/timewarp/layout", u"/timewarp/layout"}) {
        if (!(lower == prefix || lower.startsWith(prefix.toString() + QLatin1Char('/'))))
            continue;
        matched = true;
        QString word = lower.mid(prefix.size());
        // Surrounding slashes go first, so that "/timewarp/layout/" counts as having no word and
        // falls back to the text.
        while (word.startsWith(QLatin1Char('/')))
            word.remove(0, 1);
        while (word.endsWith(QLatin1Char('/')))
            word.chop(1);
        if (word.isEmpty())
            word = texts.isEmpty() ? QString() : texts.first();
        // Spelling variants are folded into one form before comparing: "Side-By-Side",
        // "side_by_side" and "side by side" all become "sidebyside". The words compared below
        // therefore must contain no space, underscore or hyphen.
        word = trimSpacesAndTabs(word).toLower();
        word.remove(QLatin1Char(' '));
        word.remove(QLatin1Char('_'));
        word.remove(QLatin1Char('-'));
        if (word == u"full" || word == u"fullscreen" || word == u"cover")
            return Command::setTimeWarpLayout(TimeWarpLayout::full);
        if (word == u"side" || word == u"sidebyside" || word == u"split")
            return Command::setTimeWarpLayout(TimeWarpLayout::side);
        if (word == u"pip" || word == u"corner" || word == u"pictureinpicture")
            return Command::setTimeWarpLayout(TimeWarpLayout::corner);
        if (word == u"next" || word == u"cycle" || word == u"toggle")
            return Command::setTimeWarpLayout(std::nullopt);
        return std::nullopt;
    }
    return std::nullopt;
}

// Accepts 0 to 255, or a word for any stream, passed as nullopt.
std::optional<Command> artNetStream(const QStringList& texts, const QList<double>& numbers)
{
    // When there is a text it decides alone: one that is empty, no integer or out of range gives
    // nothing, without a second try from numbers. A numeric argument comes this way too, through
    // its description.
    if (!texts.isEmpty()) {
        const QString t = trimSpacesAndTabs(texts.first()).toLower();
        if (t == u"any" || t == u"all" || t == u"auto")
            return Command::setArtNetStream(std::nullopt);
        if (t.isEmpty())
            return std::nullopt;
        const auto n = parseInteger(t);
        if (!n || *n < 0 || *n > 255)
            return std::nullopt;
        return Command::setArtNetStream(int(*n));
    }
    const auto n = firstWhole(numbers);
    if (!n || *n < 0 || *n > 255)
        return std::nullopt;
    return Command::setArtNetStream(int(*n));
}

// Takes hour and minute either as one "19:30" text or as two numbers, 19 and 30. No range is
// checked here; the values go to the command as read.
std::optional<Command> showStart(const QList<OSCArgument>& arguments, const QStringList& texts,
                                 const QList<double>& numbers)
{
    (void)arguments;
    if (!texts.isEmpty()) {
        const QStringList parts = texts.first().split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // Exactly two non-empty parts are needed. "19:30:00" has three and ":30" has one, so both
        // fall through to the numbers.
        if (parts.size() == 2) {
            const auto h = decimalInteger(parts[0]);
            const auto m = decimalInteger(parts[1]);
            if (h && m)
                return Command::setShowStart(*h, *m);
        }
    }
    QList<qint64> wholes;
    // Numbers that whole refuses are skipped rather than ending the search, so the first two
    // usable ones count.
    for (const double n : numbers) {
        if (const auto w = whole(n))
            wholes.append(*w);
    }
    if (wholes.size() >= 2)
        return Command::setShowStart(wholes[0], wholes[1]);
    return std::nullopt;
}

// First words after which wordPath reads the remaining words as a command. They have to be lower
// case, as isRootWord compares exactly with lower-cased words.
constexpr QStringView kRootWords[] = {u"corvallet", u"lumboshow", u"transport", u"control"};

bool isRootWord(const QString& word)
{
    return std::find(std::begin(kRootWords), std::end(kRootWords), word) != std::end(kRootWords);
}

// The beginnings of the named addresses parse reads (lower-cased, the root
// "/corvallet" included), each compared as the start of the address.
constexpr QStringView kNamedBeginnings[] = {
    u"/corvallet", u"/monitor", u"/arm",      u"/tctrigger", u"/timecode", u"/ndi",      u"/message",
    u"/quicknote", u"/note",    u"/session",  u"/mainlist",  u"/timewarp", u"/flag",     u"/mask",
    u"/blocked",   u"/showstart", u"/nextshow", u"/showstate", u"/widget"};

// Whether an address can ask for a command at all: one that begins as a
// named address does, whose first word is a root word, or that has one word
// or none (what wordPath reads). A console's own addresses, most of what a
// cue input hears, are told apart here without being lower-cased, split or
// copied. An address with other than ASCII letters is always read in full
// (its lower-case form is Unicode's).
bool mayAskForCommand(QStringView address)
{
    // Unicode lower-casing can turn another character into an ASCII letter: the Kelvin sign
    // becomes "k". The ASCII shortcuts below could then miss an address that parse would
    // recognise.
    for (const QChar c : address)
        if (c.unicode() >= 0x80)
            return true;
    // Only the beginnings (and below, the root words) whose first letter is
    // the address's are compared whole: a console's address is told apart
    // by a letter or two.
    const auto folded = [](QChar c) { return c.toLower().unicode(); };
    // Index 1 is the letter after the leading slash. An address too short to have one gets 0,
    // which equals no initial in the table.
    const char16_t initial = address.size() > 1 ? folded(address[1]) : 0;
    for (const QStringView beginning : kNamedBeginnings)
        if (beginning[1] == initial && address.startsWith(beginning, Qt::CaseInsensitive))
            return true;
    QStringView first;
    int words = 0;
    // Stops at the second word, as only "one or none" against "more" matters, and the tokens are
    // views into the address.
    for (const QStringView word : address.tokenize(u'/', Qt::SkipEmptyParts)) {
        if (words++ == 0)
            first = word;
        else
            break;
    }
    if (words <= 1)
        return true;
    // Empty parts are skipped above, so first has at least one character here and first[0] is
    // valid.
    for (const QStringView root : kRootWords)
        if (root[0] == folded(first[0]) && first.compare(root, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reads "/transport/play" as the word "play" and a lone "/play" likewise. An address of several
// words that does not begin with a root word supplies no words of its own.
std::optional<Command> wordPath(const QString& address, const QList<OSCArgument>& arguments)
{
    QStringList parts = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.toLower();
    const bool rooted = !parts.isEmpty() && isRootWord(parts.first());
    QStringList words;
    if (rooted)
        words = parts.mid(1);
    else if (parts.size() == 1)
        words = parts;
    if (const auto c = Command::fromWords(words, arguments))
        return c;
    // Only a rooted address or a bare "/" may take its words from string arguments; otherwise an
    // unrelated address could set off a command through its text.
    if (!rooted && address != u"/")
        return std::nullopt;
    // Static, so the pattern is compiled once and not for each message.
    static const QRegularExpression separators(QStringLiteral("[ ,]"));
    // Each string is tried in turn as a full set of words: "next,show" becomes "next" and "show".
    // The first that gives a command wins.
    for (const OSCArgument& a : arguments) {
        if (a.kind() != OSCArgument::Kind::string)
            continue;
        const QStringList argumentWords = a.stringValue().toLower().split(separators, Qt::SkipEmptyParts);
        if (const auto c = Command::fromWords(argumentWords, arguments))
            return c;
    }
    return std::nullopt;
}
}  // namespace

bool addressMayAskForCommand(QStringView address)
{
    return mayAskForCommand(address);
}

// The end of the address outranks the arguments, so "/arm/off" with a 1 is still off. The address
// has to be lower case already, since the endings are compared exactly.
std::optional<bool> switchValue(const QString& lowerAddress, const QList<OSCArgument>& arguments)
{
    if (lowerAddress.endsWith(QStringLiteral("/on")))
        return true;
    if (lowerAddress.endsWith(QStringLiteral("/off")))
        return false;
    // Returns before the arguments are read; a console that sends a 1 or 0 along with "/toggle"
    // still gets a toggle.
    if (lowerAddress.endsWith(QStringLiteral("/toggle")))
        return std::nullopt;
    const QStringList texts = textArguments(arguments);
    if (!texts.isEmpty()) {
        // Only the first text is looked at, and the description of a numeric argument counts as
        // one.
        const QString t = texts.first().toLower();
        if (t == u"on" || t == u"1" || t == u"true" || t == u"yes")
            return true;
        if (t == u"off" || t == u"0" || t == u"false" || t == u"no")
            return false;
    }
    // Reached also when the first text is not a known word: "fader" followed by 0.5 gives true,
    // followed by 0 gives false.
    const QList<double> numbers = numberArguments(arguments);
    if (!numbers.isEmpty())
        return numbers.first() != 0;
    // A lone T or F ends here as a toggle, as neither list holds booleans.
    return std::nullopt;
}

std::optional<OSCControlCommand> parse(const QString& address, const QList<OSCArgument>& arguments)
{
    // An address added to the tests below also needs its beginning in kNamedBeginnings; without it
    // this check would turn the address away before its test is reached.
    if (!mayAskForCommand(address))
        return std::nullopt;
    const QString lower = address.toLower();
    const QStringList texts = textArguments(arguments);
    const QList<double> numbers = numberArguments(arguments);
    // Treats an empty first text like a missing one, without looking at the texts after it.
    const auto firstText = [&]() -> std::optional<QString> {
        if (texts.isEmpty() || texts.first().isEmpty())
            return std::nullopt;
        return texts.first();
    };
    const auto beginsWith = [&](QStringView tail) { return after(lower, tail).has_value(); };

    // These two accept anything that starts with the tail; switchValue then looks for the ending,
    // so "/monitor/on" and "/monitor" with a 1 both switch it on.
    if (beginsWith(u"/monitor"))
        return Command::setMonitorOnly(switchValue(lower, arguments));
    if (beginsWith(u"/arm"))
        return Command::setOutputsArmed(switchValue(lower, arguments));
    bool matched = false;
    // Tests matched and not c: an address that was recognised but asks for nothing must return
    // here too.
    if (auto c = timecodeTrigger(lower, arguments, matched); matched)
        return c;
    if (is(lower, u"/ndi/source")) {
        QString text;
        if (!texts.isEmpty())
            text = texts.first();
        else if (const auto n = firstWhole(numbers))
            text = QString::number(*n);
        else
            return std::nullopt;
        if (const auto source = ndiOutputSourceFromText(text))
            return Command::setNDISource(*source);
        return std::nullopt;
    }
    if (is(lower, u"/message/clear"))
        return Command::make(Command::Case::clearLiveMessage);
    if (is(lower, u"/message/set")) {
        const auto text = firstText();
        if (!text)
            return std::nullopt;
        std::optional<QString> color;
        if (texts.size() > 1)
            color = texts[1];
        return Command::setLiveMessage(*text, color,
                                       numbers.isEmpty() ? std::nullopt : std::optional<double>(numbers.first()));
    }
    // Both addresses need an id and differ only in the command made from it, which the ending
    // selects.
    if (is(lower, u"/message/preset") || is(lower, u"/message/toggle")) {
        const auto id = firstText();
        if (!id)
            return std::nullopt;
        return lower.endsWith(QStringLiteral("/preset")) ? Command::setLiveMessagePreset(*id)
                                                          : Command::toggleLiveMessagePreset(*id);
    }
    if (is(lower, u"/quicknote") || beginsWith(u"/quicknote/"))
        return quickNote(lower, arguments, texts, numbers);
    if (is(lower, u"/note") || beginsWith(u"/note/"))
        return note(lower, texts);
    if (is(lower, u"/session/type")) {
        if (!texts.isEmpty())
            return texts.first().isEmpty() ? std::nullopt : std::optional(Command::setSessionType(texts.first()));
        if (const auto n = firstWhole(numbers))
            return Command::setSessionType(QString::number(*n));
        return std::nullopt;
    }
    if (is(lower, u"/session/number")) {
        // The number is preferred and the text is the fallback; 2.9 gives session 2, while 0 and
        // negatives are refused.
        std::optional<qint64> n = firstWhole(numbers);
        if (!n && !texts.isEmpty())
            n = decimalInteger(texts.first());
        if (!n || *n <= 0)
            return std::nullopt;
        return Command::setSessionNumber(*n);
    }
    if (is(lower, u"/session/new"))
        return Command::make(Command::Case::startNewSession);
    // Has to come before the "/mainlist/" reading below, which would take "auto" for the name of a
    // list.
    if (is(lower, u"/mainlist/auto"))
        return Command::setMainList(std::nullopt);
    // The name is read from the address only when there are no arguments. It must be a single
    // word, so "/mainlist/a/b" gives nothing, and it is in lower case.
    if (arguments.isEmpty()) {
        if (const auto rest = after(lower, u"/mainlist/")) {
            if (rest->isEmpty() || rest->contains(QLatin1Char('/')))
                return std::nullopt;
            return Command::setMainList(*rest);
        }
    }
    if (is(lower, u"/mainlist")) {
        QString text;
        if (!texts.isEmpty()) {
            if (texts.first().isEmpty())
                return std::nullopt;
            text = texts.first();
        } else if (const auto n = firstWhole(numbers)) {
            text = QString::number(*n);
        } else {
            return std::nullopt;
        }
        // The trimmed lower-case key serves only to spot the reset words; the command gets the
        // text with its own capitals.
        const QString key = trimSpacesAndTabs(text).toLower();
        if (key == u"auto" || key == u"clear" || key == u"none")
            return Command::setMainList(std::nullopt);
        return Command::setMainList(text);
    }
    // matched is still false at this point, since a true value would have returned after
    // timecodeTrigger.
    if (auto c = timeWarpLayout(lower, texts, matched); matched)
        return c;
    // Has to precede the numeric reading below, where "any" would fail as an integer and give
    // nothing.
    if (is(lower, u"/timecode/artnet/stream/any"))
        return Command::setArtNetStream(std::nullopt);
    if (arguments.isEmpty()) {
        if (const auto rest = after(lower, u"/timecode/artnet/stream/")) {
            const auto n = parseInteger(*rest);
            if (!n || *n < 0 || *n > 255)
                return std::nullopt;
            return Command::setArtNetStream(int(*n));
        }
    }
    if (is(lower, u"/timecode/artnet/stream"))
        return artNetStream(texts, numbers);
    // The text is optional: with none, the flag is dropped without one.
    if (is(lower, u"/flag"))
        return Command::dropFlag(firstText());
    if (is(lower, u"/mask/on") || is(lower, u"/blocked/on"))
        return Command::setLiveOutputMasked(true);
    if (is(lower, u"/mask/off") || is(lower, u"/blocked/off"))
        return Command::setLiveOutputMasked(false);
    if (is(lower, u"/mask/toggle") || is(lower, u"/blocked/toggle"))
        return Command::make(Command::Case::toggleLiveOutputMask);
    if (is(lower, u"/showstart"))
        return showStart(arguments, texts, numbers);
    if (is(lower, u"/nextshow"))
        return Command::make(Command::Case::nextShow);
    if (const auto rest = after(lower, u"/showstate/")) {
        // A missing, unusable, zero or negative number becomes 1, so act and interval get at least
        // 1: "/showstate/act" with 3 gives act 3, with -2 act 1.
        const qint64 n = std::max<qint64>(1, firstWhole(numbers).value_or(1));
        if (*rest == u"preshow")
            return Command::make(Command::Case::setShowPhasePreshow);
        if (*rest == u"act")
            return Command::setShowPhaseAct(n);
        // The second number is passed on as a double, fraction included, and is left out when only
        // one was sent.
        if (*rest == u"interval")
            return Command::setShowPhaseInterval(n, numbers.size() >= 2 ? std::optional(numbers[1]) : std::nullopt);
        if (*rest == u"finished")
            return Command::make(Command::Case::setShowPhaseFinished);
        if (*rest == u"reset")
            return Command::make(Command::Case::setShowPhaseReset);
    }
    // Takes the id and the action from the first two words after "/widget/"; words beyond them are
    // ignored. The id is in lower case because it is cut from the lower-cased address.
    if (const auto rest = after(lower, u"/widget/")) {
        const QStringList parts = rest->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() >= 2) {
            const QString& id = parts[0];
            const QString& action = parts[1];
            if (action == u"show" || action == u"on" || action == u"enable")
                return Command::setWidgetVisible(id, true);
            if (action == u"hide" || action == u"off" || action == u"disable")
                return Command::setWidgetVisible(id, false);
            if (action == u"toggle")
                return Command::toggleWidgetVisible(id);
            if (action == u"color" && !texts.isEmpty()) {
                const QString value = trimSpacesAndTabs(texts.first()).toLower();
                // These words remove the colour, which nullopt stands for, and must be told apart
                // before a "#" is put in front.
                if (value == u"none" || value == u"clear" || value == u"reset")
                    return Command::setWidgetColor(id, std::nullopt);
                const QString& given = texts.first();
                // "ff0000" and "#ff0000" both arrive as "#ff0000"; the rest of the text is not
                // checked here.
                return Command::setWidgetColor(id, given.startsWith(QLatin1Char('#')) ? given
                                                                                       : QLatin1Char('#') + given);
            }
        }
    }
    // Also reached by an unknown show state or widget action. wordPath gets the address as it
    // came, since it lower-cases each word itself.
    return wordPath(address, arguments);
}
}  // namespace corvallet::OSCControlParser
