/*
 * Reads a host's state document into one flat value and splits cue labels into number and name.
 * Bytes pass a size check and a parse, then the root object goes to fromJson(), which hands nested
 * cue fires and notes to their own readers. Only the byte step can report failure; past it, bad
 * members fall back to defaults. Nothing is kept between calls apart from the constant separator
 * table.
 */
#include "ServerState.h"

#include "CrewJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace CorvalletKit {

namespace {

QHash<QString, QString> serverStateTextMap(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject())
        return {};
    QHash<QString, QString> out;
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One bad entry also drops those already gathered: {"a": "x", "b": 3} gives an empty map,
        // not one with "a" alone.
        if (!it.value().isString())
            return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

QHash<QString, QStringList> serverStateListMap(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject())
        return {};
    QHash<QString, QStringList> out;
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isArray())
            return {};
        QStringList texts;
        for (const QJsonValue& text : it.value().toArray()) {
            // A single element that is not a string empties the map for all keys, not just its
            // own.
            if (!text.isString())
                return {};
            texts.append(text.toString());
        }
        out.insert(it.key(), texts);
    }
    return out;
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Narrower than QString::trimmed(): line breaks and other white space stay.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    // For "\t12 " begin stops at 1 and end at 3, giving "12". In an all-blank text begin has
    // already reached end, so this loop does not run and the result is empty.
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

ServerState ServerState::fromJson(const QJsonObject& o)
{
    using namespace CrewJson;
    ServerState s;
    s.showName = text(o, "showName");
    s.showCode = text(o, "showCode");
    s.nextShowNumber = text(o, "nextShowNumber");
    s.sessionName = text(o, "sessionName");
    s.showNumberLabel = text(o, "showNumberLabel");
    // Passes the member's own initial value as the fallback, so the placeholder is spelled only in
    // the struct.
    s.ltc = text(o, "ltc", s.ltc);
    s.ltcStatus = text(o, "ltcStatus");
    // This fallback repeats the struct's initial value; change both together, or a state without
    // "fps" would differ from a fresh one.
    s.fps = number(o, "fps", 25);
    s.lightingCue = text(o, "lightingCue");
    s.mediaCue = text(o, "mediaCue");
    s.currentSection = text(o, "currentSection");
    s.lightingCueChangedAt = optionalNumber(o, "lightingCueChangedAt");
    s.ltcSampledAtEpoch = optionalNumber(o, "ltcSampledAtEpoch");
    s.recordingStartedAtEpoch = optionalNumber(o, "recordingStartedAtEpoch");
    s.showStatePhase = text(o, "showStatePhase");
    s.showStateLabel = text(o, "showStateLabel");
    s.showStateStartedAt = number(o, "showStateStartedAt");
    s.showStatePlannedDuration = number(o, "showStatePlannedDuration");
    s.showStateFrozenSeconds = number(o, "showStateFrozenSeconds");
    s.showStateCurtainAt = number(o, "showStateCurtainAt");
    s.showStateActProgress = number(o, "showStateActProgress");
    s.operatorMessage = text(o, "operatorMessage");
    s.operatorMessageColor = text(o, "operatorMessageColor");
    s.operatorMessageFlashes = flag(o, "operatorMessageFlashes");
    s.isDemo = flag(o, "isDemo");
    s.macOffline = flag(o, "macOffline");
    s.stale = flag(o, "stale");
    s.stagePort = integer(o.value(QLatin1String("stagePort"))).value_or(8080);
    s.isRecording = flag(o, "isRecording");
    s.takeId = text(o, "takeId");
    s.recordTimeSeconds = number(o, "recordTimeSeconds");
    s.allowRecord = flag(o, "allowRecord");
    s.cueFires = CrewJson::wholeList<CueFire>(o, "cueFires", [](const QJsonValue& v) -> std::optional<CueFire> {
        if (!v.isObject())
            return std::nullopt;
        return CueFire::fromJson(v.toObject());
    });
    s.deptColors = serverStateTextMap(o, "deptColors");
    s.deptLabels = serverStateTextMap(o, "deptLabels");
    s.deptIcons = serverStateTextMap(o, "deptIcons");
    s.quickNotes = serverStateListMap(o, "quickNotes");
    // Takes a bare name or an object with "name"; an element of another type empties the list.
    s.presence = CrewJson::wholeList<PresenceEntry>(o, "presence", [](const QJsonValue& v) -> std::optional<PresenceEntry> {
        if (v.isString())
            return PresenceEntry{v.toString()};
        if (v.isObject())
            return PresenceEntry{text(v.toObject(), "name")};
        return std::nullopt;
    });
    s.notes = CrewJson::wholeList<RemoteNote>(o, "notes", [](const QJsonValue& v) -> std::optional<RemoteNote> {
        if (!v.isObject())
            return std::nullopt;
        return RemoteNote::fromJson(v.toObject());
    });
    return s;
}

std::optional<ServerState> ServerState::fromJsonBytes(const QByteArray& bytes, qsizetype maxBytes)
{
    // Comes before the parse, so an oversized body is never built into a tree; one of exactly
    // maxBytes still passes.
    if (bytes.size() > maxBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

LightingCueParts lightingCueParts(const QString& label)
{
    // Order decides, not position: "1 - A — B" splits at the em dash into "1 - A" and "B". The
    // blanks belong to the separator, so "12-3" stays whole.
    static const QString separators[] = {QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 "), QStringLiteral(" - ")};
    for (const QString& separator : separators) {
        if (!label.contains(separator))
            continue;
        // Only the first occurrence divides; the rest is joined back, so "12 — Act 1 — Go" gives
        // "12" and "Act 1 — Go".
        QStringList pieces = label.split(separator);
        const QString number = pieces.takeFirst();
        return {trimSpacesAndTabs(number), trimSpacesAndTabs(pieces.join(separator))};
    }
    // Without a separator the whole label counts as the number: "Blackout" gives the number
    // "Blackout" and an empty name.
    return {trimSpacesAndTabs(label), QString()};
}

}  // namespace CorvalletKit
