#include "overlays/OverlayWidgetConfig.h"

#include <QJsonArray>

#include <array>
#include <utility>

namespace corvallet {

namespace {

constexpr std::array<std::pair<OverlayWidgetKind, const char*>, 23> kindNames{{
    {OverlayWidgetKind::showName, "showName"},
    {OverlayWidgetKind::showType, "showType"},
    {OverlayWidgetKind::showNumber, "showNumber"},
    {OverlayWidgetKind::ltc, "ltc"},
    {OverlayWidgetKind::timecodeSource, "timecodeSource"},
    {OverlayWidgetKind::recordingStatus, "recordingStatus"},
    {OverlayWidgetKind::cueNumber, "cueNumber"},
    {OverlayWidgetKind::cueLabel, "cueLabel"},
    {OverlayWidgetKind::audioScene, "audioScene"},
    {OverlayWidgetKind::cueElapsed, "cueElapsed"},
    {OverlayWidgetKind::prevCueDuration, "prevCueDuration"},
    {OverlayWidgetKind::cueLine, "cueLine"},
    {OverlayWidgetKind::secondaryCueLine, "secondaryCueLine"},
    {OverlayWidgetKind::customText, "customText"},
    {OverlayWidgetKind::pngImage, "pngImage"},
    {OverlayWidgetKind::wallClock, "wallClock"},
    {OverlayWidgetKind::numberLine, "numberLine"},
    {OverlayWidgetKind::qlabRunningCues, "qlabRunningCues"},
    {OverlayWidgetKind::showState, "showState"},
    {OverlayWidgetKind::theatremixCue, "theatremixCue"},
    {OverlayWidgetKind::cueProgress, "cueProgress"},
    {OverlayWidgetKind::videoSource, "videoSource"},
    {OverlayWidgetKind::positionData, "positionData"},
}};

Error widgetError(const QString& message)
{
    return makeError(QStringLiteral("OverlayWidgetConfig"), 1, message);
}

// Default frame of each kind: a layout where the first widget of every kind
// lands in its own place on a 16:9 picture.
NormalizedRect defaultFrame(OverlayWidgetKind kind)
{
    switch (kind) {
    case OverlayWidgetKind::showName: return {0.02, 0.02, 0.30, 0.05};
    case OverlayWidgetKind::showType: return {0.02, 0.08, 0.20, 0.04};
    case OverlayWidgetKind::showNumber: return {0.23, 0.08, 0.09, 0.04};
    case OverlayWidgetKind::ltc: return {0.70, 0.02, 0.28, 0.07};
    case OverlayWidgetKind::timecodeSource: return {0.70, 0.10, 0.12, 0.035};
    case OverlayWidgetKind::recordingStatus: return {0.84, 0.10, 0.14, 0.035};
    case OverlayWidgetKind::cueNumber: return {0.02, 0.84, 0.14, 0.06};
    case OverlayWidgetKind::cueLabel: return {0.17, 0.84, 0.40, 0.06};
    case OverlayWidgetKind::audioScene: return {0.58, 0.84, 0.20, 0.05};
    case OverlayWidgetKind::cueElapsed: return {0.80, 0.84, 0.18, 0.05};
    case OverlayWidgetKind::prevCueDuration: return {0.80, 0.78, 0.18, 0.05};
    case OverlayWidgetKind::cueLine: return {0.02, 0.91, 0.60, 0.05};
    case OverlayWidgetKind::secondaryCueLine: return {0.02, 0.72, 0.60, 0.05};
    case OverlayWidgetKind::customText: return {0.35, 0.02, 0.30, 0.05};
    case OverlayWidgetKind::pngImage: return {0.40, 0.40, 0.20, 0.20};
    case OverlayWidgetKind::wallClock: return {0.70, 0.15, 0.28, 0.045};
    case OverlayWidgetKind::numberLine: return {0.10, 0.60, 0.80, 0.08};
    case OverlayWidgetKind::qlabRunningCues: return {0.02, 0.40, 0.35, 0.20};
    case OverlayWidgetKind::showState: return {0.35, 0.08, 0.30, 0.05};
    case OverlayWidgetKind::theatremixCue: return {0.58, 0.78, 0.20, 0.05};
    case OverlayWidgetKind::cueProgress: return {0.02, 0.965, 0.96, 0.02};
    case OverlayWidgetKind::videoSource: return {0.84, 0.15, 0.14, 0.035};
    case OverlayWidgetKind::positionData: return {0.63, 0.40, 0.35, 0.20};
    }
    return {0.4, 0.4, 0.2, 0.1};
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Typed field readers: missing or null leaves the default, a wrong kind fails.
struct Reader {
    const QJsonObject& object;
    std::optional<QString> failure;

    QJsonValue take(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }
    void fail(const char* key)
    {
        if (!failure)
            failure = QStringLiteral("\"%1\" has the wrong kind").arg(QLatin1String(key));
    }
    void read(const char* key, double& out)
    {
        const QJsonValue v = take(key);
        if (v.isDouble()) out = v.toDouble();
        else if (!v.isUndefined()) fail(key);
    }
    void read(const char* key, int& out)
    {
        const QJsonValue v = take(key);
        if (v.isDouble() && v.toDouble() == double(qint64(v.toDouble()))) out = int(v.toDouble());
        else if (!v.isUndefined()) fail(key);
    }
    void read(const char* key, bool& out)
    {
        const QJsonValue v = take(key);
        if (v.isBool()) out = v.toBool();
        else if (!v.isUndefined()) fail(key);
    }
    void read(const char* key, QString& out)
    {
        const QJsonValue v = take(key);
        if (v.isString()) out = v.toString();
        else if (!v.isUndefined()) fail(key);
    }
    void read(const char* key, std::optional<QString>& out)
    {
        const QJsonValue v = take(key);
        if (v.isString()) out = v.toString();
        else if (!v.isUndefined()) fail(key);
    }
    void read(const char* key, std::optional<QByteArray>& out)
    {
        const QJsonValue v = take(key);
        if (v.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) out = *decoded;
            else fail(key);
        } else if (!v.isUndefined()) {
            fail(key);
        }
    }
};

}  // namespace

QString overlayWidgetKindName(OverlayWidgetKind kind)
{
    for (const auto& [k, name] : kindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<OverlayWidgetKind> overlayWidgetKindFromName(const QString& name)
{
    for (const auto& [k, text] : kindNames) {
        if (name == QLatin1String(text))
            return k;
    }
    return std::nullopt;
}

QList<OverlayWidgetKind> allOverlayWidgetKinds()
{
    QList<OverlayWidgetKind> kinds;
    for (const auto& entry : kindNames)
        kinds.append(entry.first);
    return kinds;
}

QString textJustificationName(TextJustification justification)
{
    switch (justification) {
    case TextJustification::leading: return QStringLiteral("leading");
    case TextJustification::center: return QStringLiteral("center");
    case TextJustification::trailing: return QStringLiteral("trailing");
    }
    return {};
}

std::optional<TextJustification> textJustificationFromName(const QString& name)
{
    if (name == QLatin1String("leading")) return TextJustification::leading;
    if (name == QLatin1String("center")) return TextJustification::center;
    if (name == QLatin1String("trailing")) return TextJustification::trailing;
    return std::nullopt;
}

OverlayWidgetConfig OverlayWidgetConfig::defaultWidget(OverlayWidgetKind kind)
{
    OverlayWidgetConfig widget;
    widget.id = QUuid::createUuid();
    widget.kind = kind;
    widget.frame = defaultFrame(kind);
    if (kind == OverlayWidgetKind::customText)
        widget.customText = QStringLiteral("CUSTOM TEXT");
    if (kind == OverlayWidgetKind::ltc || kind == OverlayWidgetKind::wallClock
        || kind == OverlayWidgetKind::recordingStatus || kind == OverlayWidgetKind::timecodeSource
        || kind == OverlayWidgetKind::videoSource || kind == OverlayWidgetKind::cueElapsed
        || kind == OverlayWidgetKind::prevCueDuration)
        widget.textJustification = TextJustification::trailing;
    if (kind == OverlayWidgetKind::positionData)
        widget.positionTemplate = QStringLiteral("{name}: {x}, {y}");
    return widget;
}

QString pipSourceName(PiPSource source)
{
    return source == PiPSource::camera ? QStringLiteral("camera") : QStringLiteral("ndi");
}

PiPSource pipSourceFromName(const QString& name)
{
    return name == QLatin1String("camera") ? PiPSource::camera : PiPSource::ndi;
}

std::optional<QString> OverlayWidgetConfig::pipSourceKey() const
{
    if (pipSource == PiPSource::ndi)
        return pipNDIName.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("ndi:") + pipNDIName);
    return pipDeviceID.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("cam:") + pipDeviceID);
}

QJsonObject OverlayWidgetConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("kind"), overlayWidgetKindName(kind));
    o.insert(QStringLiteral("frame"), QJsonObject{{QStringLiteral("x"), frame.x},
                                                  {QStringLiteral("y"), frame.y},
                                                  {QStringLiteral("width"), frame.width},
                                                  {QStringLiteral("height"), frame.height}});
    o.insert(QStringLiteral("numberLine"), numberLine.fields);
    o.insert(QStringLiteral("customText"), customText);
    if (pngBookmarkData)
        o.insert(QStringLiteral("pngBookmarkData"), QString::fromLatin1(pngBookmarkData->toBase64()));
    if (pngRelativePath)
        o.insert(QStringLiteral("pngRelativePath"), *pngRelativePath);
    if (pngFilename)
        o.insert(QStringLiteral("pngFilename"), *pngFilename);
    o.insert(QStringLiteral("pngOpacity"), pngOpacity);
    o.insert(QStringLiteral("fontScale"), fontScale);
    o.insert(QStringLiteral("wallClockFormat"), wallClockFormat);
    o.insert(QStringLiteral("textJustification"), textJustificationName(textJustification));
    o.insert(QStringLiteral("isVisible"), isVisible);
    o.insert(QStringLiteral("maxCues"), maxCues);
    if (color)
        o.insert(QStringLiteral("color"), *color);
    o.insert(QStringLiteral("oscId"), oscId);
    o.insert(QStringLiteral("pipSource"), pipSourceName(pipSource));
    o.insert(QStringLiteral("pipDeviceID"), pipDeviceID);
    o.insert(QStringLiteral("pipNDIName"), pipNDIName);
    o.insert(QStringLiteral("positionTemplate"), positionTemplate);
    o.insert(QStringLiteral("positionUnitsFeet"), positionUnitsFeet);
    if (fontFamily)
        o.insert(QStringLiteral("fontFamily"), *fontFamily);
    return o;
}

Expected<OverlayWidgetConfig> OverlayWidgetConfig::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return widgetError(QStringLiteral("widget is not an object"));
    const QJsonObject object = value.toObject();
    Reader r{object, std::nullopt};
    OverlayWidgetConfig w;

    QString idText;
    r.read("id", idText);
    QString kindText;
    r.read("kind", kindText);
    if (r.failure)
        return widgetError(*r.failure);
    w.id = QUuid::fromString(idText);
    if (w.id.isNull())
        return widgetError(QStringLiteral("\"id\" missing or not a UUID"));
    const auto kind = overlayWidgetKindFromName(kindText);
    if (!kind)
        return widgetError(QStringLiteral("unknown widget kind \"%1\"").arg(kindText));
    w.kind = *kind;

    const QJsonValue frame = r.take("frame");
    if (frame.isObject()) {
        const QJsonObject f = frame.toObject();
        Reader fr{f, std::nullopt};
        fr.read("x", w.frame.x);
        fr.read("y", w.frame.y);
        fr.read("width", w.frame.width);
        fr.read("height", w.frame.height);
        if (fr.failure)
            return widgetError(QStringLiteral("frame: ") + *fr.failure);
    } else if (!frame.isUndefined()) {
        return widgetError(QStringLiteral("\"frame\" is not an object"));
    }
    const QJsonValue numberLine = r.take("numberLine");
    if (numberLine.isObject())
        w.numberLine.fields = numberLine.toObject();
    else if (!numberLine.isUndefined())
        return widgetError(QStringLiteral("\"numberLine\" is not an object"));

    r.read("customText", w.customText);
    r.read("pngBookmarkData", w.pngBookmarkData);
    r.read("pngRelativePath", w.pngRelativePath);
    r.read("pngFilename", w.pngFilename);
    r.read("pngOpacity", w.pngOpacity);
    r.read("fontScale", w.fontScale);
    r.read("wallClockFormat", w.wallClockFormat);
    QString justification;
    r.read("textJustification", justification);
    if (!justification.isEmpty()) {
        const auto j = textJustificationFromName(justification);
        if (!j)
            return widgetError(QStringLiteral("unknown text justification \"%1\"").arg(justification));
        w.textJustification = *j;
    }
    r.read("isVisible", w.isVisible);
    r.read("maxCues", w.maxCues);
    r.read("color", w.color);
    r.read("oscId", w.oscId);
    QString pipSource;
    r.read("pipSource", pipSource);
    w.pipSource = pipSourceFromName(pipSource.isEmpty() ? QStringLiteral("ndi") : pipSource);
    r.read("pipDeviceID", w.pipDeviceID);
    r.read("pipNDIName", w.pipNDIName);
    r.read("positionTemplate", w.positionTemplate);
    r.read("positionUnitsFeet", w.positionUnitsFeet);
    r.read("fontFamily", w.fontFamily);
    if (r.failure)
        return widgetError(*r.failure);
    return w;
}

}  // namespace corvallet
