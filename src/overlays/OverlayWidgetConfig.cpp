/*
 * Describes the overlay widgets, moves them to and from JSON, and works out number line labels and
 * picture rectangles. One constant table holds the name, labels, default frame and font scale of
 * each widget kind, and the lookup functions read from it. Loading goes through Reader, which
 * overwrites a field's default only with a value of the right kind and remembers the first
 * failure; the fromJson functions look at that failure once, after the last read, and then return
 * either a whole object or an error. A widget's number line is parsed by its own fromJson, whose
 * error ends the widget's load too.
 */
#include "overlays/OverlayWidgetConfig.h"

#include "foundation/Json.h"
#include "foundation/JsonInteger.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <array>

namespace corvallet {

namespace {

// One widget kind's fixed properties. The text pointers refer to string literals and are turned
// into QString as Latin-1, so the table's texts must stay within that range.
struct KindRow {
    OverlayWidgetKind kind;
    const char* name;
    const char* displayName;
    const char* symbol;
    NormalizedRect frame;
    double fontScale;
};

// The name column is what toJson stores and fromJson looks up, so renaming an entry makes layouts
// saved with the old name fail to load. The row order is also the order allOverlayWidgetKinds
// returns. The array size is written out: a new row needs it raised, and a size larger than the
// number of rows would leave entries with null texts at the end.
constexpr std::array<KindRow, 23> kindRows{{
    {OverlayWidgetKind::showName, "showName", "Show Name", "textformat", {0.011, 0.014, 0.25, 0.064}, 1.12},
    {OverlayWidgetKind::showType, "showType", "Show Type", "tag", {0.013, 0.084, 0.17, 0.042}, 1.0},
    {OverlayWidgetKind::showNumber, "showNumber", "Show Type / Number", "number.circle", {0.013, 0.084, 0.22, 0.046}, 1.0},
    {OverlayWidgetKind::ltc, "ltc", "LTC", "timer", {0.778, 0.015, 0.21, 0.052}, 1.0},
    {OverlayWidgetKind::timecodeSource, "timecodeSource", "Source Pill", "dot.radiowaves.left.and.right", {0.862, 0.108, 0.082, 0.036}, 1.0},
    {OverlayWidgetKind::recordingStatus, "recordingStatus", "REC", "record.circle", {0.435, 0.022, 0.13, 0.06}, 1.0},
    {OverlayWidgetKind::cueNumber, "cueNumber", "Cue Number", "number", {0.017, 0.919, 0.145, 0.055}, 1.65},
    {OverlayWidgetKind::cueLabel, "cueLabel", "Cue Label", "textformat.size", {0.138, 0.917, 0.56, 0.053}, 1.2},
    {OverlayWidgetKind::audioScene, "audioScene", "Audio Scene", "slider.horizontal.3", {0.7, 0.86, 0.26, 0.05}, 1.0},
    {OverlayWidgetKind::cueElapsed, "cueElapsed", "Time Since Cue", "clock", {0.018, 0.867, 0.068, 0.04}, 1.35},
    {OverlayWidgetKind::prevCueDuration, "prevCueDuration", "Prev Cue Duration", "timer.circle", {0.09, 0.867, 0.068, 0.04}, 1.35},
    {OverlayWidgetKind::cueLine, "cueLine", "Main Lighting Cue", "music.note", {0.025, 0.9, 0.58, 0.065}, 1.0},
    {OverlayWidgetKind::secondaryCueLine, "secondaryCueLine", "Secondary Lighting Cue", "light.beacon.max", {0.025, 0.83, 0.42, 0.05}, 1.0},
    {OverlayWidgetKind::customText, "customText", "Custom Text", "text.cursor", {0.025, 0.828, 0.3, 0.058}, 1.0},
    {OverlayWidgetKind::pngImage, "pngImage", "PNG Image", "photo", {0.12, 0.18, 0.24, 0.24}, 1.0},
    {OverlayWidgetKind::wallClock, "wallClock", "Wall Clock", "clock", {0.743, 0.916, 0.255, 0.054}, 1.05},
    {OverlayWidgetKind::numberLine, "numberLine", "Number Line", "ruler", {0.18, 0.8, 0.64, 0.085}, 1.0},
    {OverlayWidgetKind::qlabRunningCues, "qlabRunningCues", "Running Media Cues", "play.rectangle.stack", {0.014, 0.7, 0.26, 0.2}, 1.0},
    {OverlayWidgetKind::showState, "showState", "Show State", "stopwatch", {0.7, 0.14, 0.26, 0.11}, 1.0},
    {OverlayWidgetKind::theatremixCue, "theatremixCue", "TheatreMix Cue", "theatermasks", {0.3, 0.84, 0.18, 0.05}, 1.0},
    {OverlayWidgetKind::cueProgress, "cueProgress", "Cue Progress", "chart.bar.fill", {0.018, 0.812, 0.2, 0.044}, 1.0},
    {OverlayWidgetKind::videoSource, "videoSource", "Secondary Video Feed", "pip", {0.74, 0.06, 0.23, 0.23}, 1.0},
    {OverlayWidgetKind::positionData, "positionData", "Position Data", "move.3d", {0.7, 0.78, 0.28, 0.07}, 1.0},
}};

// Linear search by kind, returning a reference into the constant table, which stays valid for the
// whole run.
const KindRow& rowOf(OverlayWidgetKind kind)
{
    for (const KindRow& row : kindRows) {
        if (row.kind == kind)
            return row;
    }
    // Counting from zero, row 13 is customText, the fallback for a kind without a row. Inserting
    // or removing a row above it changes the fallback unless this index moves along.
    return kindRows[13];
}

Error widgetError(const QString& message)
{
    return makeError(QStringLiteral("OverlayWidgetConfig"), 1, message);
}

// Typed field readers: missing or null leaves the default, a wrong kind fails.
struct Reader {
    // Held by reference, so the JSON object must outlive the Reader; both fromJson functions keep
    // it in a local for this reason.
    const QJsonObject& object;
    // The first failure only. Reads go on after it, and each failing read leaves its own field
    // untouched.
    std::optional<QString> failure;

    // Folds JSON null into Undefined, which is also what a missing key gives, so the readers need
    // one test for both cases.
    QJsonValue take(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }
    void fail(const char* key)
    {
        // Keeps an earlier message, so the error names the first bad field in reading order, not
        // the last.
        if (!failure)
            failure = QStringLiteral("\"%1\" has the wrong kind").arg(QLatin1String(key));
    }
    // Pattern of all the overloads: the right kind overwrites `out`, Undefined leaves it alone,
    // anything else is recorded as a failure. The type of the field passed in picks the overload,
    // so changing a field's type also changes which JSON kind is accepted for it.
    void read(const char* key, double& out)
    {
        const QJsonValue v = take(key);
        if (v.isDouble()) out = v.toDouble();
        else if (!v.isUndefined()) fail(key);
    }
    // Serves the integer fields whatever their width; the constraint leaves bool to its own
    // overload, so a JSON number is not taken for a flag.
    template <typename Int>
        requires std::is_integral_v<Int> && (!std::is_same_v<Int, bool>)
    void read(const char* key, Int& out)
    {
        const QJsonValue v = take(key);
        // A whole number outside the field's range is the wrong kind too.
        if (const std::optional<Int> whole = jsonInteger<Int>(v)) out = *whole;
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
    // An empty string still sets the optional, so it stays distinct from a missing or null key,
    // which leaves it unset.
    void read(const char* key, std::optional<QString>& out)
    {
        const QJsonValue v = take(key);
        if (v.isString()) out = v.toString();
        else if (!v.isUndefined()) fail(key);
    }
    // Bytes travel as Base64 text, the counterpart of the toBase64 call in the widget's toJson.
    void read(const char* key, std::optional<QByteArray>& out)
    {
        const QJsonValue v = take(key);
        if (v.isString()) {
            // With AbortOnBase64DecodingErrors a stray character makes the decoding fail; the
            // default mode would skip it and return altered bytes.
            auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) out = *decoded;
            else fail(key);
        } else if (!v.isUndefined()) {
            fail(key);
        }
    }
    // An enumeration stored by its raw text: a text that names no case fails.
    template <typename Enum, typename Parse>
    void readCase(const char* key, Enum& out, Parse parse)
    {
        // `parse` maps the text to an optional case. A value that is not a string and a string
        // without a case give different messages, and the second quotes the text found.
        const QJsonValue v = take(key);
        if (v.isUndefined())
            return;
        if (!v.isString()) {
            fail(key);
            return;
        }
        const std::optional<Enum> parsed = parse(v.toString());
        if (parsed)
            out = *parsed;
        else if (!failure)
            failure = QStringLiteral("\"%1\" names no case: \"%2\"").arg(QLatin1String(key), v.toString());
    }
};

QString numberText(qint64 value)
{
    return QString::number(value);
}

}  // namespace

QString overlayWidgetKindName(OverlayWidgetKind kind)
{
    return QString::fromLatin1(rowOf(kind).name);
}

// Exact, case-sensitive match. Unlike rowOf there is no fallback row, so a misspelt or unknown
// name can be told apart from customText and refused by the widget's fromJson.
std::optional<OverlayWidgetKind> overlayWidgetKindFromName(const QString& name)
{
    for (const KindRow& row : kindRows) {
        if (name == QLatin1String(row.name))
            return row.kind;
    }
    return std::nullopt;
}

QList<OverlayWidgetKind> allOverlayWidgetKinds()
{
    QList<OverlayWidgetKind> kinds;
    for (const KindRow& row : kindRows)
        kinds.append(row.kind);
    return kinds;
}

QString overlayWidgetKindDisplayName(OverlayWidgetKind kind)
{
    return QString::fromLatin1(rowOf(kind).displayName);
}

QString overlayWidgetKindSymbolName(OverlayWidgetKind kind)
{
    return QString::fromLatin1(rowOf(kind).symbol);
}

double overlayWidgetKindDefaultFontScale(OverlayWidgetKind kind)
{
    return rowOf(kind).fontScale;
}

NormalizedRect overlayWidgetKindDefaultFrame(OverlayWidgetKind kind)
{
    return rowOf(kind).frame;
}

// The stored words are "left" and "right" although the cases are called leading and trailing;
// textJustificationFromName accepts both pairs, so "leading" loads and is written back as "left".
QString textJustificationName(TextJustification justification)
{
    switch (justification) {
    case TextJustification::leading: return QStringLiteral("left");
    case TextJustification::center: return QStringLiteral("center");
    case TextJustification::trailing: return QStringLiteral("right");
    }
    // Reached only by a value outside the enumeration; textJustificationFromName would not accept
    // the empty text.
    return {};
}

std::optional<TextJustification> textJustificationFromName(const QString& name)
{
    if (name == QLatin1String("left") || name == QLatin1String("leading")) return TextJustification::leading;
    if (name == QLatin1String("center")) return TextJustification::center;
    if (name == QLatin1String("right") || name == QLatin1String("trailing")) return TextJustification::trailing;
    return std::nullopt;
}

// ---- number line ----

QList<QString> NumberLineConfiguration::labels() const
{
    // The editor offers 1 to 8 marks a side; a layout file saying 1e9 would
    // never finish drawing.
    const qint64 m = std::clamp<qint64>(marksPerSide, 1, kMaxMarksPerSide);
    QList<QString> out;
    if (displayMode == DisplayMode::sequential) {
        // Sequential mode numbers the marks from left to right and looks at neither step, centre
        // label nor showCenter: 3 marks a side give "1" to "7".
        for (qint64 i = 1; i <= 2 * m + 1; ++i)
            out.append(numberText(i));
        return out;
    }
    // A centre text set by the user wins over both defaults, whatever the label style.
    QString centre = centreLabel;
    if (centre.isEmpty())
        centre = labelStyle == LabelStyle::stageSides ? QStringLiteral("CL") : QStringLiteral("0");
    // The two halves grow outward from the centre together: prepending to one and appending to the
    // other mirrors them. With 2 marks a side and a step of 5, numbers give 10, 5, 0, 5, 10; stage
    // sides with stageRightOnLeft give 10R, 5R, CL, 5L, 10L.
    QList<QString> before;
    QList<QString> after;
    for (qint64 k = 1; k <= m; ++k) {
        const QString value = numberText(k * step);
        if (labelStyle == LabelStyle::numbers) {
            before.prepend(value);
            after.append(value);
        } else {
            const QString right = value + QLatin1Char('R');
            const QString left = value + QLatin1Char('L');
            before.prepend(stageRightOnLeft ? right : left);
            after.append(stageRightOnLeft ? left : right);
        }
    }
    // Without the centre the list has 2 * m entries instead of 2 * m + 1, so callers cannot take
    // the middle entry for the centre.
    out = before;
    if (showCenter)
        out.append(centre);
    out.append(after);
    return out;
}

// Stage sides and a custom centre label are also the two cases in which labelSlotWidth can exceed
// its base width; a hidden background turns fixed slots on without affecting that width.
bool NumberLineConfiguration::usesFixedLabelSlots() const
{
    return labelStyle == LabelStyle::stageSides || !showBackground || !centreLabel.isEmpty();
}

// Estimates the width from the character count, without measuring the font. At font size 20 the
// padding is 2 * 8.4 = 16.8 and the base 36.8; a longest label of three characters such as "10R"
// needs 16.8 + 0.62 * 20 * 3 = 54. Below a font size of about 16.7 the padding stays at 14.
double NumberLineConfiguration::labelSlotWidth(const QList<QString>& labels, double fontSize) const
{
    const double padding = 2 * std::max(0.42 * fontSize, 7.0);
    const double base = fontSize + padding;
    if (labelStyle != LabelStyle::stageSides && centreLabel.isEmpty())
        return base;
    // An empty list counts as one character, and one character takes less than the base, so the
    // result is then the base width.
    qsizetype longest = labels.isEmpty() ? 1 : 0;
    for (const QString& label : labels)
        longest = std::max(longest, label.size());
    return std::max(base, padding + 0.62 * fontSize * double(longest));
}

// Each two-case enumeration is written by a plain either-or, so a third case would be stored under
// the second name until it is added here and in fromJson.
QJsonObject NumberLineConfiguration::toJson() const
{
    return QJsonObject{
        {QStringLiteral("marksPerSide"), marksPerSide},
        {QStringLiteral("spacing"), spacing},
        {QStringLiteral("step"), step},
        {QStringLiteral("showCenter"), showCenter},
        {QStringLiteral("displayMode"),
         displayMode == DisplayMode::centered ? QStringLiteral("centered") : QStringLiteral("sequential")},
        {QStringLiteral("units"), units == Units::feet ? QStringLiteral("feet") : QStringLiteral("meters")},
        {QStringLiteral("labelStyle"),
         labelStyle == LabelStyle::numbers ? QStringLiteral("numbers") : QStringLiteral("stageSides")},
        {QStringLiteral("stageRightOnLeft"), stageRightOnLeft},
        {QStringLiteral("centreLabel"), centreLabel},
        {QStringLiteral("showBackground"), showBackground},
    };
}

// Starts from a default-constructed configuration, so an empty object is valid and gives the
// defaults. marksPerSide is kept as stored; labels() limits it when it is used.
Expected<NumberLineConfiguration> NumberLineConfiguration::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return widgetError(QStringLiteral("\"numberLine\" is not an object"));
    const QJsonObject object = value.toObject();
    Reader r{object, std::nullopt};
    NumberLineConfiguration c;
    r.read("marksPerSide", c.marksPerSide);
    r.read("spacing", c.spacing);
    r.read("step", c.step);
    r.read("showCenter", c.showCenter);
    r.readCase("displayMode", c.displayMode, [](const QString& t) -> std::optional<DisplayMode> {
        if (t == QLatin1String("centered")) return DisplayMode::centered;
        if (t == QLatin1String("sequential")) return DisplayMode::sequential;
        return std::nullopt;
    });
    r.readCase("units", c.units, [](const QString& t) -> std::optional<Units> {
        if (t == QLatin1String("feet")) return Units::feet;
        if (t == QLatin1String("meters")) return Units::meters;
        return std::nullopt;
    });
    r.readCase("labelStyle", c.labelStyle, [](const QString& t) -> std::optional<LabelStyle> {
        if (t == QLatin1String("numbers")) return LabelStyle::numbers;
        if (t == QLatin1String("stageSides")) return LabelStyle::stageSides;
        return std::nullopt;
    });
    r.read("stageRightOnLeft", c.stageRightOnLeft);
    r.read("centreLabel", c.centreLabel);
    r.read("showBackground", c.showBackground);
    // One check covers all the reads above. A new field has to be read before it, or its failure
    // would go unnoticed.
    if (r.failure)
        return widgetError(QStringLiteral("numberLine: ") + *r.failure);
    return c;
}

// ---- widget ----

OverlayWidgetConfig OverlayWidgetConfig::defaultWidget(OverlayWidgetKind kind)
{
    // The random id keeps two widgets of the same kind distinct. Fields not set here keep the
    // defaults of the struct.
    OverlayWidgetConfig widget;
    widget.id = QUuid::createUuid();
    widget.kind = kind;
    widget.frame = overlayWidgetKindDefaultFrame(kind);
    widget.fontScale = overlayWidgetKindDefaultFontScale(kind);
    return widget;
}

QString pipSourceName(PiPSource source)
{
    return source == PiPSource::camera ? QStringLiteral("camera") : QStringLiteral("ndi");
}

// Every text but "camera" counts as ndi here. The widget's fromJson does not use this lenient
// form: it has its own parser, which refuses unknown texts.
PiPSource pipSourceFromName(const QString& name)
{
    return name == QLatin1String("camera") ? PiPSource::camera : PiPSource::ndi;
}

// Identifies the chosen feed, or nothing while none is chosen. The prefix keeps an NDI name and a
// device id with the same text apart, and only the field belonging to the current pipSource is
// looked at.
std::optional<QString> OverlayWidgetConfig::pipSourceKey() const
{
    if (pipSource == PiPSource::ndi)
        return pipNDIName.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("ndi:") + pipNDIName);
    return pipDeviceID.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("cam:") + pipDeviceID);
}

QRectF OverlayWidgetConfig::pipContentRect(std::optional<double> sourceAspect, const QRectF& rect) const
{
    // Written as !(x > 0) so that NaN is caught along with zero and negative aspects; all of them
    // use the full rectangle, as does pipFill.
    if (pipFill || !sourceAspect || !(*sourceAspect > 0))
        return rect;
    const double a = *sourceAspect;
    // Fits the picture to the full width first and to the height only if that overflows. In a 400
    // x 300 rectangle an aspect of 2 gives 400 x 200; an aspect of 1 would need a height of 400,
    // so it becomes 300 x 300. The result is centred, which leaves equal bars on both sides.
    double width = rect.width();
    double height = rect.width() / a;
    if (height > rect.height()) {
        height = rect.height();
        width = rect.height() * a;
    }
    return QRectF(rect.center().x() - width / 2, rect.center().y() - height / 2, width, height);
}

QRectF OverlayWidgetConfig::pipCropRect(std::optional<double> sourceAspect, const QRectF& rect) const
{
    // Crops are fractions of the fitted picture, not of the widget's rectangle, so the bars around
    // the picture do not count towards them.
    const QRectF content = pipContentRect(sourceAspect, rect);
    // NaN is replaced first because std::clamp would hand it through. The limit of 0.45 a side
    // means that opposite crops together leave at least a tenth of the picture.
    const auto clampCrop = [](double v) { return std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 0.45); };
    const double left = clampCrop(pipCropLeft);
    const double right = clampCrop(pipCropRight);
    const double top = clampCrop(pipCropTop);
    const double bottom = clampCrop(pipCropBottom);
    // The lower bound only absorbs rounding, since the clamped crops already leave about 0.1. With
    // 0.25 cropped left and right, a 400 wide picture starts 100 further in and is 200 wide.
    const double keptWidth = std::max(1 - left - right, 0.1);
    const double keptHeight = std::max(1 - top - bottom, 0.1);
    return QRectF(content.left() + left * content.width(), content.top() + top * content.height(),
                  keptWidth * content.width(), keptHeight * content.height());
}

// Optional fields are left out while unset, and fromJson leaves a missing key unset, so the
// difference between unset and empty survives saving and loading.
QJsonObject OverlayWidgetConfig::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("kind"), overlayWidgetKindName(kind));
    o.insert(QStringLiteral("frame"), QJsonObject{{QStringLiteral("x"), frame.x},
                                                  {QStringLiteral("y"), frame.y},
                                                  {QStringLiteral("width"), frame.width},
                                                  {QStringLiteral("height"), frame.height}});
    o.insert(QStringLiteral("numberLine"), numberLine.toJson());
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
    o.insert(QStringLiteral("pipCornerRadius"), pipCornerRadius);
    o.insert(QStringLiteral("pipShowBorder"), pipShowBorder);
    o.insert(QStringLiteral("pipOpacity"), pipOpacity);
    o.insert(QStringLiteral("pipSource"), pipSourceName(pipSource));
    o.insert(QStringLiteral("pipDeviceID"), pipDeviceID);
    o.insert(QStringLiteral("pipNDIName"), pipNDIName);
    o.insert(QStringLiteral("pipFlipH"), pipFlipH);
    o.insert(QStringLiteral("pipFlipV"), pipFlipV);
    o.insert(QStringLiteral("pipFill"), pipFill);
    o.insert(QStringLiteral("pipZoom"), pipZoom);
    o.insert(QStringLiteral("pipCropLeft"), pipCropLeft);
    o.insert(QStringLiteral("pipCropRight"), pipCropRight);
    o.insert(QStringLiteral("pipCropTop"), pipCropTop);
    o.insert(QStringLiteral("pipCropBottom"), pipCropBottom);
    o.insert(QStringLiteral("positionTemplate"), positionTemplate);
    o.insert(QStringLiteral("positionUnitsFeet"), positionUnitsFeet);
    o.insert(QStringLiteral("lxTrackKey"), lxTrackKey);
    o.insert(QStringLiteral("showTrackName"), showTrackName);
    if (fontFamily)
        o.insert(QStringLiteral("fontFamily"), *fontFamily);
    return o;
}

// Needs kind and frame; the other keys may be missing. The id, kind, frame and number line are
// checked on the spot and return at once, so their errors come before those gathered by the
// Reader.
Expected<OverlayWidgetConfig> OverlayWidgetConfig::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return widgetError(QStringLiteral("widget is not an object"));
    const QJsonObject object = value.toObject();
    Reader r{object, std::nullopt};
    OverlayWidgetConfig w;

    // A widget stored without an id gets a new one on every load; nothing that
    // keys by widget id may keep entries of widgets no longer in the layout.
    const QJsonValue id = r.take("id");
    // A stored id must parse to a non-null UUID: fromString returns the null UUID for text it
    // cannot read, and a null id is refused just the same.
    if (id.isUndefined())
        w.id = QUuid::createUuid();
    else if (!id.isString() || QUuid::fromString(id.toString()).isNull())
        return widgetError(QStringLiteral("\"id\" is not a UUID"));
    else
        w.id = QUuid::fromString(id.toString());

    const QJsonValue kindValue = r.take("kind");
    if (!kindValue.isString())
        return widgetError(QStringLiteral("\"kind\" missing or not text"));
    // An unknown kind fails the whole widget rather than turning into the table's fallback row.
    const auto kind = overlayWidgetKindFromName(kindValue.toString());
    if (!kind)
        return widgetError(QStringLiteral("unknown widget kind \"%1\"").arg(kindValue.toString()));
    w.kind = *kind;

    const QJsonValue frame = r.take("frame");
    if (!frame.isObject())
        return widgetError(QStringLiteral("\"frame\" missing or not an object"));
    const QJsonObject f = frame.toObject();
    // All four numbers must be present; unlike the optional fields, a null here is an error
    // because the values are not read through take.
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!f.value(QLatin1String(key)).isDouble())
            return widgetError(QStringLiteral("frame: \"%1\" missing or not a number").arg(QLatin1String(key)));
    }
    w.frame = {f.value(QStringLiteral("x")).toDouble(), f.value(QStringLiteral("y")).toDouble(),
               f.value(QStringLiteral("width")).toDouble(), f.value(QStringLiteral("height")).toDouble()};

    const QJsonValue numberLine = r.take("numberLine");
    // A missing or null number line keeps the defaults, while an object with one bad field fails
    // the widget.
    if (!numberLine.isUndefined()) {
        auto parsed = NumberLineConfiguration::fromJson(numberLine);
        if (!parsed)
            return parsed.error();
        w.numberLine = *parsed;
    }

    r.read("customText", w.customText);
    r.read("pngBookmarkData", w.pngBookmarkData);
    r.read("pngRelativePath", w.pngRelativePath);
    r.read("pngFilename", w.pngFilename);
    r.read("pngOpacity", w.pngOpacity);
    // A stored widget without a font scale gets the struct's default, not its kind's value from
    // the table, which only defaultWidget applies.
    r.read("fontScale", w.fontScale);
    r.read("wallClockFormat", w.wallClockFormat);
    r.readCase("textJustification", w.textJustification, textJustificationFromName);
    r.read("isVisible", w.isVisible);
    r.read("maxCues", w.maxCues);
    r.read("color", w.color);
    r.read("oscId", w.oscId);
    r.read("pipCornerRadius", w.pipCornerRadius);
    r.read("pipShowBorder", w.pipShowBorder);
    r.read("pipOpacity", w.pipOpacity);
    // Stricter than pipSourceFromName: a text other than the two names is a failure. A new source
    // needs a case here as well as in pipSourceName.
    r.readCase("pipSource", w.pipSource, [](const QString& t) -> std::optional<PiPSource> {
        if (t == QLatin1String("camera")) return PiPSource::camera;
        if (t == QLatin1String("ndi")) return PiPSource::ndi;
        return std::nullopt;
    });
    r.read("pipDeviceID", w.pipDeviceID);
    r.read("pipNDIName", w.pipNDIName);
    r.read("pipFlipH", w.pipFlipH);
    r.read("pipFlipV", w.pipFlipV);
    r.read("pipFill", w.pipFill);
    r.read("pipZoom", w.pipZoom);
    r.read("pipCropLeft", w.pipCropLeft);
    r.read("pipCropRight", w.pipCropRight);
    r.read("pipCropTop", w.pipCropTop);
    r.read("pipCropBottom", w.pipCropBottom);
    r.read("lxTrackKey", w.lxTrackKey);
    r.read("showTrackName", w.showTrackName);
    r.read("positionTemplate", w.positionTemplate);
    r.read("positionUnitsFeet", w.positionUnitsFeet);
    r.read("fontFamily", w.fontFamily);
    // The partly filled widget is dropped on failure, so callers never receive a mix of stored
    // values and defaults caused by a bad field.
    if (r.failure)
        return widgetError(*r.failure);
    return w;
}

}  // namespace corvallet
