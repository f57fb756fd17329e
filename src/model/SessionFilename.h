#pragma once

#include "foundation/Expected.h"
#include "model/SessionType.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

class UserDefaults;

// One take's name and its parts. The run text is the number followed by the
// letters of the take within its session (3, 3A, 12AB).
struct SessionFilename {
    QString filename;  // without extension
    qint64 baseNumber = 1;
    std::optional<qint64> letterIndex;  // none for the first take of a session
    QString showDate;
    std::optional<QString> customLabel;
    bool rolledOver = false;  // letters ran past ZZZ and the number moved on

    bool operator==(const SessionFilename&) const = default;

    QString runText() const;

    // 0 → "A", 25 → "Z", 26 → "AA", 18,277 → "ZZZ"; empty outside 0 … 18,277.
    static QString letterSuffix(qint64 index);
    // Upper case, spaces to "_", only letters, numbers and "_" kept.
    static QString upperShowName(const QString& showName);
    // "Hamlet: The Musical!" → "Hamlet-The-Musical"; "Show" for a blank name.
    static QString showNamePart(const QString& showName);
    // "ddMMyy" of the local date six hours earlier, so a show past midnight
    // keeps its day until 06:00.
    static QString showDateText(const QDateTime& date);
    // The label made one capitalised word; "Session" when nothing is left.
    static QString customLabelWord(const QString& label);

    // The next take of a show and type, numbered from the stored records.
    // Nothing is written.
    static SessionFilename next(const QString& showName, SessionType type, const UserDefaults& defaults,
                                const QDateTime& now = QDateTime::currentDateTime());
    // The next take under a custom label. With continueSession clear, the
    // chosen number (1 below 2) opens a session and is recorded at once.
    static SessionFilename nextCustom(const QString& showName, const QString& label, qint64 number,
                                      bool continueSession, UserDefaults& defaults,
                                      const QDateTime& now = QDateTime::currentDateTime());
    // Moves the letters (and past ZZZ the number) on until the name is free
    // in the folder: none of the movie ("<name>.mp4" or "<name>.mov"),
    // "<name>_cues.json", the take's cue recovery file or its journal exists,
    // and no take of `unrecovered` (the movies of the takes not yet finished
    // and recovered, TakeMarks) has the name there, whether or not its movie
    // got a byte. Blocking file work.
    static SessionFilename resolveCollision(const SessionFilename& name, const QString& folder, bool mp4Container,
                                            const QStringList& unrecovered = {});
};

// What a take's file name says about it.
struct RecordingTitle {
    QString showName;
    SessionType type = SessionType::show;
    QString label;  // "Show 2B", "Tech 3B"

    bool operator==(const RecordingTitle&) const = default;
};

// A compiled pattern, or the engine's complaint about an invalid one.
Expected<QRegularExpression> makeRegularExpression(const QString& pattern,
                                                   QRegularExpression::PatternOptions options = {});

// "<show>-<ddMMyy>-<run>" names.
std::optional<RecordingTitle> parseShowSessionFilename(const QString& filename);
// The show form, else "<SHOW>_<TypeWord>_<run>" names; none otherwise.
std::optional<RecordingTitle> recordingTitleFromFilename(const QString& filename);

}  // namespace corvallet
