#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The overlay widget kinds, in the order the remote control lists them; a
// kind's name is its case name.
enum class OverlayWidgetKind {
    showName,
    showType,
    showNumber,
    ltc,
    timecodeSource,
    recordingStatus,
    cueNumber,
    cueLabel,
    audioScene,
    cueElapsed,
    prevCueDuration,
    cueLine,
    secondaryCueLine,
    customText,
    pngImage,
    wallClock,
    numberLine,
    qlabRunningCues,
    showState,
    theatremixCue,
    cueProgress,
    videoSource,
    positionData,
};

QString overlayWidgetKindName(OverlayWidgetKind kind);
std::optional<OverlayWidgetKind> overlayWidgetKindFromName(const QString& name);
QList<OverlayWidgetKind> allOverlayWidgetKinds();
// The title in the editor's palette ("Show Name", "Secondary Video Feed").
QString overlayWidgetKindDisplayName(OverlayWidgetKind kind);
// The icon of the kind: one per kind ("cueElapsed" and "wallClock" share one).
QString overlayWidgetKindSymbolName(OverlayWidgetKind kind);
// The font scale a new widget of the kind gets.
double overlayWidgetKindDefaultFontScale(OverlayWidgetKind kind);

// Stored as "left", "center" and "right" ("leading" and "trailing", which
// earlier builds of this program wrote, still read).
enum class TextJustification { leading, center, trailing };
QString textJustificationName(TextJustification justification);
std::optional<TextJustification> textJustificationFromName(const QString& name);

// A rectangle in fractions of the picture.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const NormalizedRect&) const = default;
};

// The default frame of a kind's first widget.
NormalizedRect overlayWidgetKindDefaultFrame(OverlayWidgetKind kind);

// Settings of a number-line widget; every key optional when read.
struct NumberLineConfiguration {
    enum class DisplayMode { centered, sequential };
    enum class Units { feet, meters };
    enum class LabelStyle { numbers, stageSides };

    static constexpr qint64 kMaxMarksPerSide = 8;
    qint64 marksPerSide = 3;  // drawn as 1 … 8
    double spacing = 1.0;
    qint64 step = 2;
    bool showCenter = true;
    DisplayMode displayMode = DisplayMode::centered;
    Units units = Units::feet;
    LabelStyle labelStyle = LabelStyle::numbers;
    bool stageRightOnLeft = true;
    QString centreLabel;
    bool showBackground = true;

    bool operator==(const NumberLineConfiguration&) const = default;

    // Mark texts from left to right.
    QList<QString> labels() const;
    // Every label gets the same slot (no side margins) with stage-side
    // labels, no background or a centre label of its own.
    bool usesFixedLabelSlots() const;
    double labelSlotWidth(const QList<QString>& labels, double fontSize) const;

    QJsonObject toJson() const;
    static Expected<NumberLineConfiguration> fromJson(const QJsonValue& value);
};

// Where a picture-in-picture (videoSource) widget takes its picture from:
// a capture device (pipDeviceID) or an NDI source (pipNDIName). Stored as
// "camera" or "ndi"; other text reads as ndi.
enum class PiPSource { camera, ndi };
QString pipSourceName(PiPSource source);
PiPSource pipSourceFromName(const QString& name);

// One widget of an overlay layout. The member values are those a widget read
// from a layout without the key gets; defaultWidget differs only in the id,
// the frame and the font scale.
struct OverlayWidgetConfig {
    QUuid id;
    OverlayWidgetKind kind = OverlayWidgetKind::customText;
    NormalizedRect frame;
    NumberLineConfiguration numberLine;
    QString customText = QStringLiteral("CUSTOM TEXT");
    std::optional<QByteArray> pngBookmarkData;
    std::optional<QString> pngRelativePath;  // relative to the show folder
    std::optional<QString> pngFilename;
    double pngOpacity = 1.0;
    double fontScale = 1.0;
    QString wallClockFormat = QStringLiteral("dd/MM/yyyy - HH:mm:ss");
    TextJustification textJustification = TextJustification::leading;
    bool isVisible = true;
    int maxCues = 5;
    std::optional<QString> color;
    QString oscId;
    double pipCornerRadius = 0.1;
    bool pipShowBorder = true;
    double pipOpacity = 1.0;
    PiPSource pipSource = PiPSource::ndi;
    QString pipDeviceID;
    QString pipNDIName;
    bool pipFlipH = false;
    bool pipFlipV = false;
    bool pipFill = true;
    double pipZoom = 1.0;
    double pipCropLeft = 0;
    double pipCropRight = 0;
    double pipCropTop = 0;
    double pipCropBottom = 0;
    QString lxTrackKey;
    bool showTrackName = true;
    QString positionTemplate;
    bool positionUnitsFeet = false;
    std::optional<QString> fontFamily;

    bool operator==(const OverlayWidgetConfig&) const = default;

    // A new widget of that kind (new id) with the kind's default frame and font scale.
    static OverlayWidgetConfig defaultWidget(OverlayWidgetKind kind);

    // The picture-in-picture feed key the renderer, the previews and the
    // secondary feeds share: "ndi:" + pipNDIName for an NDI source, else
    // "cam:" + pipDeviceID; none when that name or ID is empty.
    std::optional<QString> pipSourceKey() const;

    // The secondary picture's rectangle inside `rect`: fitted to the source's
    // aspect ratio (width / height of its latest frame) unless it fills.
    QRectF pipContentRect(std::optional<double> sourceAspect, const QRectF& rect) const;
    // The content rectangle less the crops (each 0 … 0.45, at least a tenth kept).
    QRectF pipCropRect(std::optional<double> sourceAspect, const QRectF& rect) const;

    // Field names as keys; absent optionals left out. Reading: "kind" and
    // "frame" are required, a missing or null key takes the field's default
    // (a missing id a fresh one), a present key of the wrong kind fails.
    QJsonObject toJson() const;
    static Expected<OverlayWidgetConfig> fromJson(const QJsonValue& value);
};

}  // namespace corvallet
