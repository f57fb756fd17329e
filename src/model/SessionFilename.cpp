/*
 * Builds the name of the next take, moves it on until it is free in its folder, and reads show,
 * type and run back out of finished names. next and nextCustom load a SessionRecord, let
 * decideNext choose number and letters, and join the cleaned show name, a date or type word and
 * the run text. resolveCollision takes that result; saving the name it returns through
 * SessionRecord::commit or saveCustom lets the following take count on from it. Only nextCustom
 * writes to the defaults, and only when it opens a new session.
 */
#include "model/SessionFilename.h"

#include "foundation/UserDefaults.h"
#include "model/RecordText.h"
#include "model/SessionRecord.h"
#include "model/TakeCompanionFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace corvallet {

namespace {

// One, two and three letters give 26 + 676 + 17,576 = 18,278 suffixes, so the last index is one
// less. SessionRecord::decideNext tests against the same limit and has to change with it.
constexpr qint64 kLastLetterIndex = 18'277;

// Marks count as well, so an accent stored as its own code point stays with its letter in
// showNamePart instead of becoming a dash.
bool isAlphanumericScalar(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The plain local calendar day, without the six-hour shift of showDateText.
QString rehearsalDateText(const QDateTime& now)
{
    return now.toLocalTime().toString(QStringLiteral("dd-MM-yyyy"));
}

// A take's name without its extension, in its folder: what its movie, its
// record, its recovery file and its journal share.
QString takeStemKey(const QString& folder, const QString& stem)
{
    // Absolute and cleaned, so a relative folder or one containing ".." gives the same key as its
    // plain form. resolveCollision fills its set and nameIsTaken looks it up through this one
    // function; keys built differently on either side would no longer match.
    return QDir::cleanPath(QDir(folder).absoluteFilePath(stem));
}

bool nameIsTaken(const QDir& folder, const QString& candidate, bool mp4Container, const QSet<QString>& unrecovered)
{
    // Asked before the disk, because an unrecovered take holds its name even when none of its
    // files exist.
    if (unrecovered.contains(takeStemKey(folder.path(), candidate)))
        return true;
    const QString movie = folder.filePath(candidate + (mp4Container ? QStringLiteral(".mp4") : QStringLiteral(".mov")));
    if (QFileInfo::exists(movie) || QFileInfo::exists(folder.filePath(candidate + QStringLiteral("_cues.json"))))
        return true;
    // A take not yet recovered whose movie never got a byte has only these.
    const QString recovery = TakeCompanionFiles::recoveryPath(movie);
    return QFileInfo::exists(recovery) || QFileInfo::exists(TakeCompanionFiles::journalBesideRecoveryFile(recovery));
}

// A file name holds at most 255 bytes, and a take's companions add up to 37
// to its stem (".<stem>.tindamar-cues-recovery.json.journal"): a stem's
// show and label parts are cut to these, so a long show name still records.
constexpr qsizetype kShowPartBytes = 120;
// The longest rehearsal stem is then 120 + 1 + 40 + 1 bytes plus a run of 19 digits and 3 letters,
// 184 in all; with the 37 of the companions that makes 221, within the 255.
constexpr qsizetype kLabelPartBytes = 40;

// `text`'s first whole characters that fit `bytes` in UTF-8, with no dash or
// underscore left at the cut.
QString partFittedToBytes(const QString& text, qsizetype bytes)
{
    QString kept = fittedToBytes(text, bytes);
    // Text that fits is returned untouched, even if it ends in a dash or underscore. Only a cut is
    // tidied: "AB_CD" cut to 3 bytes is "AB_" and becomes "AB".
    if (kept.size() == text.size())
        return kept;
    qsizetype end = kept.size();
    while (end > 0 && (kept.at(end - 1) == QLatin1Char('-') || kept.at(end - 1) == QLatin1Char('_')))
        --end;
    kept.truncate(end);
    return kept;
}

}  // namespace

QString SessionFilename::runText() const
{
    return QString::number(baseNumber) + (letterIndex ? letterSuffix(*letterIndex) : QString());
}

// Works from the last letter to the first, as in base 26 but without a zero digit, hence the - 1
// after each division. Index 26 gives "A", then 26 / 26 - 1 = 0 gives another "A" in front: "AA".
QString SessionFilename::letterSuffix(qint64 index)
{
    if (index < 0 || index > kLastLetterIndex)
        return QString();
    QString text;
    while (true) {
        text.prepend(QChar(u'A' + static_cast<char16_t>(index % 26)));
        if (index <= 25)
            break;
        index = index / 26 - 1;
    }
    return text;
}

QString SessionFilename::upperShowName(const QString& showName)
{
    QString upper = showName.toUpper();
    upper.replace(QLatin1Char(' '), QLatin1Char('_'));
    QString kept;
    // Goes by code point, not by QChar, so a letter outside the basic plane is tested and kept
    // whole. "Hamlet: The Musical!" ends as "HAMLET_THE_MUSICAL".
    for (char32_t c : upper.toUcs4()) {
        if (c == U'_' || QChar::isLetterOrNumber(c))
            kept.append(QString::fromUcs4(&c, 1));
    }
    return partFittedToBytes(kept, kShowPartBytes);
}

QString SessionFilename::showNamePart(const QString& showName)
{
    QString name = showName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Show");
    QString replaced;
    for (char32_t c : name.toUcs4()) {
        if (isAlphanumericScalar(c) || c == U'-' || c == U'_')
            replaced.append(QString::fromUcs4(&c, 1));
        else
            replaced.append(QLatin1Char('-'));
    }
    replaced.replace(QLatin1Char(' '), QLatin1Char('-'));
    // Runs are collapsed before the edges are trimmed: "Hamlet: The" has become "Hamlet--The" by
    // now, as the colon and the space each left a dash.
    static const QRegularExpression dashes(QStringLiteral("-+"));
    replaced.replace(dashes, QStringLiteral("-"));
    qsizetype begin = 0;
    qsizetype end = replaced.size();
    auto isEdge = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_'); };
    while (begin < end && isEdge(replaced[begin]))
        ++begin;
    while (end > begin && isEdge(replaced[end - 1]))
        --end;
    return partFittedToBytes(replaced.mid(begin, end - begin), kShowPartBytes);
}

// The shift is made on the moment itself, before formatting: 02:30 on 5 March 2024 gives "040324",
// and 06:00 gives "050324".
QString SessionFilename::showDateText(const QDateTime& date)
{
    return date.addSecs(-21'600).toLocalTime().toString(QStringLiteral("ddMMyy"));
}

QString SessionFilename::customLabelWord(const QString& label)
{
    const QString word = capitalizedWords(label);
    return word.isEmpty() ? QStringLiteral("Session") : word;
}

// The default Decision, number 1 without letters, stands when no record is found or the record
// names another show. With show take 2 of "Hamlet" ended 30 minutes ago, the result is
// "Hamlet-<date>-2A"; ended 90 minutes ago, it is run 3, as the show gap is 59 minutes.
SessionFilename SessionFilename::next(const QString& showName, SessionType type, const UserDefaults& defaults,
                                      const QDateTime& now)
{
    SessionFilename name;
    SessionRecord::Decision decision;
    if (type == SessionType::show) {
        const auto record = SessionRecord::loadShow(defaults);
        // The show name must match exactly, case included. Each key holds one record, so a take of
        // another show saved in between makes this show count from 1 again, and resolveCollision
        // then steps past the names already there.
        if (record && record->sessionType == SessionType::show && record->showName == showName)
            decision = SessionRecord::decideNext(*record, now, SessionRecord::kShowGapSeconds);
        name.baseNumber = decision.number;
        name.letterIndex = decision.letterIndex;
        name.showDate = showDateText(now);
        name.filename = showNamePart(showName) + QLatin1Char('-') + name.showDate + QLatin1Char('-') + name.runText();
    } else {
        const auto record = SessionRecord::load(type, defaults);
        if (record && record->sessionType == type && record->showName == showName)
            decision = SessionRecord::decideNext(*record, now, SessionRecord::kSessionGapSeconds);
        name.baseNumber = decision.number;
        name.letterIndex = decision.letterIndex;
        name.showDate = rehearsalDateText(now);
        name.filename = upperShowName(showName) + QLatin1Char('_') + partFittedToBytes(fileWord(type), kLabelPartBytes)
                        + QLatin1Char('_') + name.runText();
    }
    name.rolledOver = decision.rolledOver;
    return name;
}

// Continuing a session only reads the label's record. Opening one replaces that record before the
// take exists, so the chosen number counts as used even if the take is never saved.
SessionFilename SessionFilename::nextCustom(const QString& showName, const QString& label, qint64 number,
                                            bool continueSession, UserDefaults& defaults, const QDateTime& now)
{
    const QString word = customLabelWord(label);
    SessionFilename name;
    name.customLabel = label;
    name.showDate = rehearsalDateText(now);
    if (continueSession) {
        SessionRecord::Decision decision;
        // The record is found by the label's word, so "pick up" and "Pick-Up" both lead to
        // "PickUp" and share one numbering.
        const auto record = SessionRecord::loadCustom(label, defaults);
        if (record && record->showName == showName)
            decision = SessionRecord::decideNext(*record, now, SessionRecord::kSessionGapSeconds);
        name.baseNumber = decision.number;
        name.letterIndex = decision.letterIndex;
        name.rolledOver = decision.rolledOver;
    } else {
        name.baseNumber = number < 2 ? 1 : number;
        SessionRecord record;
        record.sessionType = SessionType::techRehearsal;
        record.baseNumber = name.baseNumber;
        record.showDate = showDateText(now);
        // Stored as closed: after opening 5, a continuing call gives 6. Once saveCustom has put in
        // the real end time, a take within the gap gives 5A instead.
        record.endTime = SessionRecord::distantPast();
        record.showName = showName;
        defaults.set(SessionRecord::customKey(label), record.encoded());
    }
    name.filename = upperShowName(showName) + QLatin1Char('_') + partFittedToBytes(word, kLabelPartBytes) + QLatin1Char('_')
                    + name.runText();
    return name;
}

// Expects a filename that ends in the run text of its own number and letters, as next and
// nextCustom build it, because both are cut off the end by length. If run 3 and 3A are taken, the
// result is 3B, with number, letters and filename changed together; the date and label stay as
// they were.
SessionFilename SessionFilename::resolveCollision(const SessionFilename& name, const QString& folderPath,
                                                  bool mp4Container, const QStringList& unrecovered)
{
    const QDir folder(folderPath);
    QSet<QString> unrecoveredStems;
    for (const QString& take : unrecovered) {
        const QFileInfo info(take);
        // completeBaseName drops only the last extension, so a dot inside the stem survives.
        unrecoveredStems.insert(takeStemKey(info.path(), info.completeBaseName()));
    }
    QString stem = name.filename;
    if (name.letterIndex)
        stem.chop(letterSuffix(*name.letterIndex).size());
    SessionFilename result = name;
    std::optional<qint64> index = name.letterIndex;
    qint64 number = name.baseNumber;
    while (true) {
        const QString candidate = stem + (index ? letterSuffix(*index) : QString());
        if (!nameIsTaken(folder, candidate, mp4Container, unrecoveredStems)) {
            result.filename = candidate;
            result.letterIndex = index;
            result.baseNumber = number;
            return result;
        }
        // A name without letters goes on to index 0, "A".
        const qint64 nextIndex = index ? *index + 1 : 0;
        if (nextIndex <= kLastLetterIndex) {
            index = nextIndex;
            continue;
        }
        // Past ZZZ: the number at the end of the stem moves on.
        const qsizetype digits = QString::number(number).size();
        // The length is that of the old number, so going from 9 to 10 cuts one character and
        // appends two.
        stem.chop(std::min(digits, stem.size()));
        number = number == std::numeric_limits<qint64>::max() ? number : number + 1;
        stem += QString::number(number);
        // The new number is tried bare first: after 3ZZZ comes 4, then 4A.
        index.reset();
        result.rolledOver = true;
    }
}

// The error carries the offset in the pattern as its code and the engine's message as its text.
Expected<QRegularExpression> makeRegularExpression(const QString& pattern,
                                                   QRegularExpression::PatternOptions options)
{
    QRegularExpression expression(pattern, options);
    if (!expression.isValid()) {
        return makeError(QStringLiteral("regex"), static_cast<int>(expression.patternErrorOffset()),
                         expression.errorString());
    }
    return expression;
}

// Splits from the right: the first group is greedy, so a show name may itself contain dashes and
// digits. "Hamlet-The-Musical-050324-2B" gives the show "Hamlet The Musical" and the label "Show
// 2B". Dashes that replaced other characters come back as spaces, so the name is readable but not
// always the one typed.
std::optional<RecordingTitle> parseShowSessionFilename(const QString& filename)
{
    static const Expected<QRegularExpression> pattern =
        makeRegularExpression(QStringLiteral("^(.*)-(\\d{6})-([0-9]+)([A-Z]{0,3})$"));
    if (!pattern)
        return std::nullopt;
    const auto match = pattern->match(filename);
    if (!match.hasMatch())
        return std::nullopt;
    QString show = match.captured(1);
    show.replace(QLatin1Char('_'), QLatin1Char(' '));
    show.replace(QLatin1Char('-'), QLatin1Char(' '));
    if (show.isEmpty())
        show = filename;
    return RecordingTitle{show, SessionType::show,
                          QStringLiteral("Show ") + match.captured(3) + match.captured(4)};
}

// Looks for the first piece between underscores that is a type's word; what stands before it is
// the show and what follows is the run. "HAMLET_THE_MUSICAL_TechRehearsal_3B" gives "HAMLET THE
// MUSICAL" and, unless the type has a custom name, "Tech 3B".
std::optional<RecordingTitle> recordingTitleFromFilename(const QString& filename)
{
    if (auto title = parseShowSessionFilename(filename))
        return title;
    const QStringList pieces = filename.split(QLatin1Char('_'));
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        for (SessionType type : allSessionTypes()) {
            const auto label = customName(type);
            const QString userWord = label ? capitalizedWords(*label) : QString();
            // The built-in word is accepted beside the custom one, so takes named before a type
            // was renamed are still recognised. The comparison heeds case, which keeps a show word
            // "SHOW" from passing for the type word "Show".
            const bool belongs = (!userWord.isEmpty() && pieces[k] == userWord) || pieces[k] == builtInFileWord(type);
            if (!belongs)
                continue;
            QString show = pieces.mid(0, k).join(QLatin1Char(' '));
            // The type word came first, so the whole filename serves as the show name.
            if (show.isEmpty())
                show = filename;
            QString text = shortLabel(type);
            const QString rest = pieces.mid(k + 1).join(QLatin1Char('_'));
            if (!rest.isEmpty())
                text += QLatin1Char(' ') + rest;
            return RecordingTitle{show, type, text};
        }
    }
    return std::nullopt;
}

}  // namespace corvallet
