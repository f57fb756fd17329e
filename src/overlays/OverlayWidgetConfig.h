#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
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

// Settings of a number-line widget. Carried whole through the layout library;
// the overlay renderer reads its fields.
struct NumberLineConfiguration {
    QJsonObject fields;

    bool operator==(const NumberLineConfiguration&) const = default;
};

// Where a picture-in-picture (videoSource) widget takes its picture from:
// a capture device (pipDeviceID) or an NDI source (pipNDIName). Stored as
// "camera" or "ndi"; other text reads as ndi.
enum class PiPSource { camera, ndi };
QString pipSourceName(PiPSource source);
PiPSource pipSourceFromName(const QString& name);

// One widget of an overlay layout.
struct OverlayWidgetConfig {
    QUuid id;
    OverlayWidgetKind kind = OverlayWidgetKind::customText;
    NormalizedRect frame;
    NumberLineConfiguration numberLine;
    QString customText;
    std::optional<QByteArray> pngBookmarkData;
    std::optional<QString> pngRelativePath;
    std::optional<QString> pngFilename;
    double pngOpacity = 1.0;
    double fontScale = 1.0;
    QString wallClockFormat = QStringLiteral("dd/MM/yyyy - HH:mm:ss");
    TextJustification textJustification = TextJustification::leading;
    bool isVisible = true;
    int maxCues = 3;
    std::optional<QString> color;
    QString oscId;
    PiPSource pipSource = PiPSource::ndi;
    QString pipDeviceID;
    QString pipNDIName;
    QString positionTemplate;
    bool positionUnitsFeet = false;
    std::optional<QString> fontFamily;

    bool operator==(const OverlayWidgetConfig&) const = default;

    // A new widget of that kind (new id) with the kind's default frame and settings.
    static OverlayWidgetConfig defaultWidget(OverlayWidgetKind kind);

    // The picture-in-picture feed key the renderer, the previews and the
    // secondary feeds share: "ndi:" + pipNDIName for an NDI source, else
    // "cam:" + pipDeviceID; none when that name or ID is empty.
    std::optional<QString> pipSourceKey() const;

    // Field names as keys; absent optionals left out. Reading: a missing key
    // takes the field's default, a present key of the wrong kind fails.
    QJsonObject toJson() const;
    static Expected<OverlayWidgetConfig> fromJson(const QJsonValue& value);
};

}  // namespace corvallet
