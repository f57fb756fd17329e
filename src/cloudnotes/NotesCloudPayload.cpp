/*
 * Assembles the JSON state that is pushed to the cloud and computes signatures that tell whether
 * it has changed. build() reads the app state, cues and project, puts a fallback wherever one is
 * missing, and then merges in what the optional providers supply. The order of its steps matters,
 * because the show state entries may only fill keys that are still free at that point.
 * notesSignature() condenses the note list, and materialSignature() combines it with the remaining
 * payload after taking out the values that move with time.
 */
#include "cloudnotes/NotesCloudPayload.h"

#include "cloudnotes/NotesCloudNoteCodec.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/NoteCategory.h"
#include "model/SessionType.h"
#include "model/TimecodeSection.h"
#include "project/ProjectManager.h"

#include <QCryptographicHash>
#include <QHash>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {

QString payloadLtcStatusText(LTCStatus status)
{
    return ltcStatusText(status);
}

QString payloadBuiltInSessionName(SessionType type)
{
    switch (type) {
    case SessionType::offVenueRehearsal: return QStringLiteral("Off Venue Rehearsal");
    case SessionType::techRehearsal: return QStringLiteral("Tech Rehearsal");
    case SessionType::dressRehearsal: return QStringLiteral("Dress Rehearsal");
    case SessionType::show: return QStringLiteral("Show");
    }
    // Reached only by a value outside the cases above; the payload then carries an empty session
    // type.
    return QString();
}

// Trimmed of white space at both ends, line ends kept.
QString payloadTrimSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Reads a missing key and a wrong type as an empty string, so the signature cannot tell them from
// an empty text.
QString payloadNoteText(const QJsonObject& note, const char* key)
{
    const QJsonValue value = note.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

}  // namespace

QJsonObject NotesCloudPayload::build(const Sources& sources, double nowEpoch) const
{
    // Each of the three may be null. Most keys are written regardless, with an empty, false or
    // default value, so a reader finds them even before a project is open.
    const AppState* state = sources.appState.data();
    const CueManager* cues = sources.cueManager.data();
    const ProjectManager* project = sources.projectManager.data();
    QJsonObject payload;

    payload.insert(QStringLiteral("showName"), state ? state->showName() : QString());
    payload.insert(QStringLiteral("sessionName"), state ? state->sessionTypeLabel() : QString());
    payload.insert(QStringLiteral("sessionType"), state ? payloadBuiltInSessionName(state->sessionType()) : QString());
    QString numberLabel;
    if (state) {
        // Without recording info, or with a base number of 0 or less, the label stays empty.
        // Number 12 gives "12", followed by the letter suffix if the recording has one.
        if (const std::optional<SessionFilename> info = state->currentRecordingInfo(); info && info->baseNumber > 0) {
            numberLabel = QString::number(info->baseNumber);
            if (info->letterIndex)
                numberLabel += SessionFilename::letterSuffix(*info->letterIndex);
        }
    }
    payload.insert(QStringLiteral("showNumberLabel"), numberLabel);
    QString ltc = QStringLiteral("--:--:--:--");
    if (state) {
        // state is a pointer to const and timecodeClock() is not called through it directly, hence
        // the cast; only the current timecode is read. An empty one keeps the dashes.
        const QString current = const_cast<AppState*>(state)->timecodeClock().currentLTC();
        if (!current.isEmpty())
            ltc = current;
    }
    payload.insert(QStringLiteral("ltc"), ltc);
    payload.insert(QStringLiteral("ltcStatus"), payloadLtcStatusText(state ? state->ltcStatus() : LTCStatus::noSignal));
    payload.insert(QStringLiteral("fps"), state ? state->detectedFps().value_or(25.0) : 25.0);
    // Differs with each build as time passes, which is why materialSignature() removes it along
    // with the timecode.
    payload.insert(QStringLiteral("ltcSampledAtEpoch"), nowEpoch);
    payload.insert(QStringLiteral("lightingCue"),
                   state && state->lightingCue() ? state->lightingCue()->displayText() : QString());
    QString media;
    if (state && state->mediaCue())
        media = state->mediaCue()->qDisplayText();
    // Covers both the lack of a media cue and a cue whose display text is empty.
    if (media.isEmpty())
        media = mediaCueFallback().value_or(QString());
    payload.insert(QStringLiteral("mediaCue"), media);
    const std::optional<QDateTime> cueChanged = state ? state->lightingCueUpdatedAt() : std::nullopt;
    // 0.0 stands for no known change time, so the key is present either way.
    payload.insert(QStringLiteral("lightingCueChangedAt"),
                   cueChanged ? double(cueChanged->toMSecsSinceEpoch()) / 1000.0 : 0.0);
    payload.insert(QStringLiteral("isRecording"), state && state->isRecording());
    payload.insert(QStringLiteral("isFinalizing"), state && state->isFinalizingRecording());
    payload.insert(QStringLiteral("snapshotsEnabled"), sources.snapshotsShared);

    payload.insert(QStringLiteral("deptColors"), departmentColorsForCloud());
    payload.insert(QStringLiteral("deptLabels"), departmentLabelsForCloud());
    payload.insert(QStringLiteral("deptIcons"), departmentIconsForCloud());
    QJsonObject quick;
    const QMap<QString, QStringList> quickNotes = DepartmentTables::quickNotes();
    // Departments without quick notes are left out rather than sent with an empty list.
    for (auto it = quickNotes.cbegin(); it != quickNotes.cend(); ++it)
        if (!it.value().isEmpty())
            quick.insert(it.key(), QJsonArray::fromStringList(it.value()));
    payload.insert(QStringLiteral("quickNotes"), quick);

    QJsonArray notes;
    if (cues) {
        // If live notes are stashed, they are sent in place of the manager's current list.
        const QList<NoteEvent>& list = cues->stashedLiveNotes() ? *cues->stashedLiveNotes() : cues->notes();
        // Keeps the last kMaxNotes entries: a list three longer than the cap starts at index 3.
        // For a shorter list the difference is negative and is raised to 0, which needs the signed
        // type.
        const qsizetype first = std::max<qsizetype>(0, list.size() - kMaxNotes);
        for (qsizetype i = first; i < list.size(); ++i)
            notes.append(NotesCloudNoteCodec::cloudNoteObject(list[i], sources.snapshotsShared));
    }
    payload.insert(QStringLiteral("notes"), notes);

    QJsonArray fires;
    if (state) {
        // While a take runs, only the fires from one second before its start.
        const double threshold = state->isRecording() && sources.recordingStartedAtEpoch
            ? *sources.recordingStartedAtEpoch - 1.0
            : -std::numeric_limits<double>::infinity();
        QList<QJsonObject> kept;
        for (const LightingCueFire& fire : state->sessionLightingCueFires()) {
            const double epoch = double(fire.firedAt.toMSecsSinceEpoch()) / 1000.0;
            // With a take started at 1000.0 the threshold is 999.0: a fire at 998.9 is dropped and
            // one at 999.0 stays. Outside a take, or without a known start, the threshold is minus
            // infinity and nothing is dropped.
            if (epoch < threshold)
                continue;
            QJsonObject object;
            object.insert(QStringLiteral("cue"), QStringLiteral("LX ") + QString::asprintf("%g", fire.cueNumber));
            // The %g format drops trailing zeros, so cue 12.0 reads "LX 12" and 12.5 reads "LX
            // 12.5".
            object.insert(QStringLiteral("epoch"), epoch);
            kept.append(object);
        }
        // The cap applies after the filter, so fires from before the take do not use up places.
        // The last kMaxCueFires are kept in their order.
        for (qsizetype i = std::max<qsizetype>(0, kept.size() - kMaxCueFires); i < kept.size(); ++i)
            fires.append(kept[i]);
    }
    payload.insert(QStringLiteral("cueFires"), fires);

    // Left out when there is no start time, instead of sending 0 as lightingCueChangedAt does.
    if (sources.recordingStartedAtEpoch)
        payload.insert(QStringLiteral("recordingStartedAtEpoch"), *sources.recordingStartedAtEpoch);
    if (m_showStateProvider) {
        const QVariantMap entries = m_showStateProvider();
        // A provider entry never replaces a key already written. The keys inserted further down do
        // replace the provider's, so moving this block changes which value wins.
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (!payload.contains(it.key()))
                payload.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    const QString stagePin = payloadTrimSpaces(m_stagePinProvider ? m_stagePinProvider() : QString());
    // The hash is taken from the trimmed PIN in UTF-8, written as lower-case hex, so spaces around
    // the PIN do not change it. Without a PIN there is no hash key, while "stagePin" itself is
    // still written as an empty string.
    if (!stagePin.isEmpty())
        payload.insert(QStringLiteral("messagePinHash"),
                       QString::fromLatin1(QCryptographicHash::hash(stagePin.toUtf8(), QCryptographicHash::Sha256).toHex()));
    payload.insert(QStringLiteral("stagePin"), stagePin);
    payload.insert(QStringLiteral("lanPin"), payloadTrimSpaces(m_lanPinProvider ? m_lanPinProvider() : QString()));
    payload.insert(QStringLiteral("stageMessagesToMobile"), project ? project->stageMessagesToMobile() : true);
    if (state && project) {
        // A timecode that does not parse, a time outside every section or a section without a name
        // leaves "currentSection" unwritten.
        if (const std::optional<double> second = parseTimecodeComponents(ltc)) {
            if (const std::optional<TimecodeSection> section =
                    TimecodeSection::sectionContaining(project->timecodeSections(), *second);
                section && !section->name.isEmpty())
                payload.insert(QStringLiteral("currentSection"), section->name);
        }
    }
    payload.insert(QStringLiteral("macOffline"), false);
    payload.insert(QStringLiteral("writerId"), sources.writerId);
    return payload;
}

// Covers the number and order of the notes and, for each, its id, text, department, count of
// annotation shapes and snapshot flag. A change to another field, such as the author, does not
// show in it. A payload whose notes are missing or malformed has no signature.
std::optional<quint64> NotesCloudPayload::notesSignature(const QJsonObject& payload)
{
    const QJsonValue value = payload.value(QLatin1String("notes"));
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray notes = value.toArray();
    for (const QJsonValue& note : notes)
        if (!note.isObject())
            return std::nullopt;
    size_t hash = ::qHash(qint64(notes.size()));
    for (const QJsonValue& entry : notes) {
        const QJsonObject note = entry.toObject();
        // The running hash is passed in as the seed, so each note's result depends on those before
        // it and swapping two notes changes the outcome.
        hash = qHashMulti(hash, payloadNoteText(note, "id"), payloadNoteText(note, "text"),
                          payloadNoteText(note, "department"));
        const QJsonValue annotation = note.value(QLatin1String("annotation"));
        hash = qHashMulti(hash, qint64(annotation.isArray() ? annotation.toArray().size() : 0),
                          note.value(QLatin1String("hasSnapshot")).toBool(false));
    }
    return quint64(hash);
}

std::optional<quint64> NotesCloudPayload::materialSignature(const QJsonObject& payload)
{
    // Works on a copy, so the caller's payload keeps the removed keys. Two payloads that differ
    // only in their timecode and sampling time get the same signature; the notes are taken out
    // because their own signature is mixed in below.
    QJsonObject material = payload;
    for (const char* key : {"ltc", "ltcSampledAtEpoch", "serverNowMs", "showStateActProgress",
                            "showStateFrozenSeconds", "notes"})
        material.remove(QLatin1String(key));
    // QJsonObject keeps its keys sorted, so equal payloads serialise equally.
    const QByteArray bytes = QJsonDocument(material).toJson(QJsonDocument::Compact);
    size_t hash = ::qHash(bytes);
    const std::optional<quint64> notes = notesSignature(payload);
    // Whether there is a notes signature is hashed too, so malformed notes are told apart from a
    // signature that happens to be 0.
    hash = qHashMulti(hash, notes.has_value(), notes.value_or(0));
    return quint64(hash);
}

namespace {

// An empty table gives an empty object, so the department keys are present in the payload even
// then.
QJsonObject payloadTableObject(const QMap<QString, QString>& table)
{
    QJsonObject object;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

}  // namespace

// The same tables a new recording keeps as its department snapshot.
QJsonObject NotesCloudPayload::departmentColorsForCloud()
{
    // The table is asked for at each build and not cached here, so a changed colour is in the next
    // payload and alters its material signature. The same holds for labels and icons.
    return payloadTableObject(departmentColorTable());
}

QJsonObject NotesCloudPayload::departmentLabelsForCloud()
{
    return payloadTableObject(departmentLabelTable());
}

QJsonObject NotesCloudPayload::departmentIconsForCloud()
{
    return payloadTableObject(departmentIconTable());
}

}  // namespace corvallet
