/*
 * Builds a recording's metadata from a JSON object, tolerating missing or mistyped values. The
 * decode step walks the top-level keys and hands each cue, note and annotation shape to a helper,
 * which in turn reads single values through a small set of converters that fall back to zero,
 * empty text or none instead of failing. Cues and notes end up ordered by video time. The
 * identifiers and display texts are worked out later, on request, from the decoded fields.
 */
#include "RecordingMetadata.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace CorvalletKit {

namespace {

// A JSON number, or a string that is wholly a C-locale floating-point number.
double metaNumber(const QJsonValue& v)
{
    // Whatever can't be read gives 0, so a caller can't tell a bad value from a real zero;
    // metaOptionalNumber exists for fields where absence matters.
    if (v.isDouble())
        return v.toDouble();
    if (v.isString()) {
        const std::string s = v.toString().toStdString();
        if (s.empty())
            return 0;
        double out = 0;
        // from_chars ignores the locale and stops at the first character it can't use, hence the
        // check that it reached the end: "12.5" gives 12.5, but "12.5s" and " 12.5" give 0.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec == std::errc() && end == s.data() + s.size())
            return out;
    }
    return 0;
}

QString metaNumberText(double d)
{
    // Whole numbers print as plain integers, so 5.0 becomes "5". Below 1e15 a double holds each
    // integer exactly and the cast fits qint64; larger, fractional and non-finite values take the
    // shortest form that reads back the same.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString metaText(const QJsonValue& v, const QString& fallback = QString())
{
    // Numbers are accepted as text because a label may be stored as either; booleans, null,
    // arrays, objects and missing keys give the fallback.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return metaNumberText(v.toDouble());
    return fallback;
}

std::optional<QString> metaOptionalText(const QJsonValue& v)
{
    // Same conversions as metaText, but an unusable value stays none, so it can be told from an
    // empty string.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return metaNumberText(v.toDouble());
    return std::nullopt;
}

std::optional<double> metaOptionalNumber(const QJsonValue& v)
{
    // Only a missing or null value is none. One of the wrong kind, such as true or "abc", is
    // present and reads as 0.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return metaNumber(v);
}

QHash<QString, QString> metaTextMap(const QJsonValue& v)
{
    QHash<QString, QString> out;
    if (!v.isObject())
        return out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Entries that aren't strings are dropped; unlike metaText, numbers aren't converted here.
        if (it.value().isString())
            out.insert(it.key(), it.value().toString());
    }
    return out;
}

AnnotationPointDTO metaPoint(const QJsonValue& v)
{
    if (!v.isObject())
        return {};
    const QJsonObject o = v.toObject();
    return {metaNumber(o.value(QLatin1String("x"))), metaNumber(o.value(QLatin1String("y")))};
}

AnnotationRectDTO metaRect(const QJsonValue& v)
{
    if (!v.isObject())
        return {};
    const QJsonObject o = v.toObject();
    const auto either = [&](const char* longKey, const char* shortKey) {
        // The long key wins whenever it is present, even if unreadable: {"width": null, "w": 5}
        // gives a width of 0, not 5.
        return o.contains(QLatin1String(longKey)) ? metaNumber(o.value(QLatin1String(longKey)))
                                                  : metaNumber(o.value(QLatin1String(shortKey)));
    };
    return {metaNumber(o.value(QLatin1String("x"))), metaNumber(o.value(QLatin1String("y"))), either("width", "w"),
            either("height", "h")};
}

QList<AnnotationPointDTO> metaPoints(const QJsonValue& v)
{
    QList<AnnotationPointDTO> out;
    // Every element yields a point, a malformed one a default point, so the count matches the
    // array. A value that isn't an array gives an empty list.
    for (const QJsonValue& e : v.toArray())
        out.append(metaPoint(e));
    return out;
}

// The tagged form (the crew devices' own) or the keyed form the application
// stores ({"line": {"_0": a, "_1": b}}).
std::optional<AnnotationShapeDTO> metaShape(const QJsonValue& v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue type = o.value(QLatin1String("type"));
    QString kind;
    QJsonObject payload;
    // The two forms differ only in where the payload sits and what its keys are called; with those
    // names set here, the code below serves both.
    QString first, second, rectKey, pointsKey;
    if (type.isString()) {
        kind = type.toString();
        payload = o;
        first = QStringLiteral("a");
        second = QStringLiteral("b");
        rectKey = QStringLiteral("rect");
        pointsKey = QStringLiteral("points");
    } else {
        // In the keyed form the first member's key names the kind and its value must be an object;
        // further members are ignored.
        if (o.isEmpty() || !o.begin().value().isObject())
            return std::nullopt;
        kind = o.begin().key();
        payload = o.begin().value().toObject();
        first = rectKey = pointsKey = QStringLiteral("_0");
        second = QStringLiteral("_1");
        // Only the keyed form insists on an array of points; a tagged freehand without one becomes
        // a shape with no points.
        if (kind == QLatin1String("freehand") && !payload.value(pointsKey).isArray())
            return std::nullopt;
    }
    if (kind == QLatin1String("freehand"))
        return AnnotationShapeDTO(AnnotationShapeDTO::Freehand{metaPoints(payload.value(pointsKey))});
    if (kind == QLatin1String("line") || kind == QLatin1String("arrow")) {
        // Presence is all that is checked: an end that exists but isn't an object still gives a
        // line or arrow, with a default point there.
        if (!payload.contains(first) || !payload.contains(second))
            return std::nullopt;
        const AnnotationPointDTO a = metaPoint(payload.value(first));
        const AnnotationPointDTO b = metaPoint(payload.value(second));
        if (kind == QLatin1String("line"))
            return AnnotationShapeDTO(AnnotationShapeDTO::Line{a, b});
        return AnnotationShapeDTO(AnnotationShapeDTO::Arrow{a, b});
    }
    if (kind == QLatin1String("rect") || kind == QLatin1String("ellipse")) {
        if (!payload.contains(rectKey))
            return std::nullopt;
        const AnnotationRectDTO r = metaRect(payload.value(rectKey));
        if (kind == QLatin1String("rect"))
            return AnnotationShapeDTO(AnnotationShapeDTO::Rect{r});
        return AnnotationShapeDTO(AnnotationShapeDTO::Ellipse{r});
    }
    return std::nullopt;
}

RecordingCue metaCue(const QJsonObject& o)
{
    RecordingCue c;
    const double number = metaNumber(o.value(QLatin1String("cueNumber")));
    // Truncates toward zero, 12.7 to 12 and -3.5 to -3. The bound sits just under the qint64
    // limit, since converting a double outside that range is undefined; such values become 0.
    c.cueNumber = std::isfinite(number) && std::abs(number) < 9.2e18 ? qint64(std::trunc(number)) : 0;
    c.cueLabel = metaText(o.value(QLatin1String("cueLabel")));
    c.ltcTimecode = metaText(o.value(QLatin1String("ltcTimecode")));
    c.videoTimestamp = metaNumber(o.value(QLatin1String("videoTimestamp")));
    c.source = metaText(o.value(QLatin1String("source")));
    if (const QJsonValue t = o.value(QLatin1String("cueNumberText")); t.isString()) {
        const QString trimmed = t.toString().trimmed();
        // Blank text leaves the field unset, so displayNumber falls back to the integer cue
        // number.
        if (!trimmed.isEmpty())
            c.cueNumberText = trimmed;
    }
    return c;
}

RecordingNote metaNote(const QJsonObject& o)
{
    RecordingNote n;
    n.noteID = metaOptionalText(o.value(QLatin1String("id")));
    n.videoTimestamp = metaNumber(o.value(QLatin1String("videoTimestamp")));
    n.ltcTimecode = metaText(o.value(QLatin1String("ltcTimecode")));
    n.text = metaText(o.value(QLatin1String("text")));
    // The default applies only when the value is neither text nor a number; an empty string stays
    // empty.
    n.category = metaText(o.value(QLatin1String("category")), QStringLiteral("general"));
    for (const QJsonValue& e : o.value(QLatin1String("extraCategories")).toArray())
        n.extraCategories.append(metaText(e));
    n.author = metaText(o.value(QLatin1String("author")));
    n.authorRole = metaText(o.value(QLatin1String("authorRole")));
    n.lastLXCueLabel = metaOptionalText(o.value(QLatin1String("lastLXCueLabel")));
    n.timeSinceLastLXCue = metaOptionalNumber(o.value(QLatin1String("timeSinceLastLXCue")));
    // Only a JSON true counts; 1 and "true" read as false.
    n.isDone = o.value(QLatin1String("isDone")) == QJsonValue(true);
    n.completedBy = metaOptionalText(o.value(QLatin1String("completedBy")));
    n.completedAt = metaOptionalText(o.value(QLatin1String("completedAt")));
    n.isMarker = o.value(QLatin1String("isMarker")) == QJsonValue(true);
    n.snapshotFilename = metaOptionalText(o.value(QLatin1String("snapshotFilename")));
    for (const QJsonValue& e : o.value(QLatin1String("annotation")).toArray()) {
        // A shape that can't be read is left out alone; the note and its other shapes stay.
        if (auto shape = metaShape(e))
            n.annotation.append(*shape);
    }
    return n;
}

}  // namespace

QString shortestDecimalWithFraction(double value)
{
    // Keeps a whole number recognisable as a decimal: 12 gives "12.0", while 12.5 and exponent
    // forms such as "1e+20" stay as they are. Both id methods build on this text, so changing it
    // changes their results.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString RecordingCue::id() const
{
    // Cue 7 at 12 seconds gives "7-12.0". Cues with the same number and the same timestamp share
    // an id.
    return QString::number(cueNumber) + QLatin1Char('-') + shortestDecimalWithFraction(videoTimestamp);
}

QString RecordingCue::displayNumber() const
{
    return cueNumberText.value_or(QString::number(cueNumber));
}

QString RecordingNote::id() const
{
    // A stored id is used as it is, even when empty. Otherwise the id is derived from time, author
    // and text, so editing any of these changes it.
    if (noteID)
        return *noteID;
    // The first 32 user-perceived characters, never half a character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Starts at the full length, so a text of fewer than 32 characters is kept whole. The finder's
    // position counts UTF-16 units, as left() does.
    qsizetype cut = text.size();
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == 32) {
            cut = finder.position();
            break;
        }
    }
    return shortestDecimalWithFraction(videoTimestamp) + QLatin1Char('-') + author + QLatin1Char('-') + text.left(cut);
}

QString CueMetadataError::description() const
{
    if (kind == Kind::unreadable)
        return QStringLiteral("Couldn't read this recording: ") + reason;
    return QStringLiteral("No Corvallet cue metadata found in this file.");
}

RecordingMetadata RecordingMetadata::decode(const QJsonObject& o)
{
    // There is no failure result: an empty object gives metadata with empty lists and default
    // fields.
    RecordingMetadata m;
    for (const QJsonValue& e : o.value(QLatin1String("cues")).toArray()) {
        if (e.isObject())
            m.cues.append(metaCue(e.toObject()));
    }
    for (const QJsonValue& e : o.value(QLatin1String("notes")).toArray()) {
        if (e.isObject())
            m.notes.append(metaNote(e.toObject()));
    }
    // Stable sorting keeps cues with equal timestamps in the order they had in the array; the
    // notes below are treated alike.
    std::stable_sort(m.cues.begin(), m.cues.end(),
                     [](const RecordingCue& a, const RecordingCue& b) { return a.videoTimestamp < b.videoTimestamp; });
    std::stable_sort(m.notes.begin(), m.notes.end(),
                     [](const RecordingNote& a, const RecordingNote& b) { return a.videoTimestamp < b.videoTimestamp; });
    // Segments keep the order of the array; they aren't sorted by start time.
    for (const QJsonValue& e : o.value(QLatin1String("timecodeSegments")).toArray()) {
        if (!e.isObject())
            continue;
        const QJsonObject s = e.toObject();
        m.timecodeSegments.append({metaNumber(s.value(QLatin1String("startTime"))),
                                   metaNumber(s.value(QLatin1String("duration"))),
                                   metaText(s.value(QLatin1String("startLTC"))),
                                   metaText(s.value(QLatin1String("endLTC")))});
    }
    m.showName = metaText(o.value(QLatin1String("showName")));
    m.sessionType = metaText(o.value(QLatin1String("sessionType")));
    m.sessionNumber = metaOptionalText(o.value(QLatin1String("sessionNumber")));
    m.frameRate = metaOptionalNumber(o.value(QLatin1String("frameRate")));
    m.recordingDate = metaOptionalText(o.value(QLatin1String("recordingDate")));
    m.operatorName = metaOptionalText(o.value(QLatin1String("operatorName")));
    m.showCode = metaOptionalText(o.value(QLatin1String("showCode")));
    // An unreadable bin becomes 0 instead of being skipped, so later bins keep their positions.
    for (const QJsonValue& e : o.value(QLatin1String("waveformBins")).toArray())
        m.waveformBins.append(metaNumber(e));
    m.departmentLabels = metaTextMap(o.value(QLatin1String("departmentLabels")));
    m.departmentColors = metaTextMap(o.value(QLatin1String("departmentColors")));
    m.departmentIcons = metaTextMap(o.value(QLatin1String("departmentIcons")));
    return m;
}

}  // namespace CorvalletKit
