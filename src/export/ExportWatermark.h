#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The mark one export burns into its picture: a line of text or a picture
// file, placed in one of seven places, faded and sized in proportion to the
// frame. Carried by value for one export; the picture file is not copied.
struct ExportWatermark {
    enum class Position { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight, center };

    struct Content {
        enum class Kind { text, image };
        Kind kind = Kind::text;
        QString text;       // text
        QString imagePath;  // image
        static Content ofText(QString text) { return {Kind::text, std::move(text), {}}; }
        static Content ofImage(QString path) { return {Kind::image, {}, std::move(path)}; }
        bool operator==(const Content&) const = default;
    };

    // A picture larger than this in either direction is not decoded at full
    // size: it is read scaled down to fit, so a hostile file cannot fill the
    // memory of an export.
    static constexpr int kMaxDecodedImageSide = 4096;

    Content content;
    Position position = Position::topCenter;
    double opacity = 0.4;
    double widthFraction = 0.2;

    bool operator==(const ExportWatermark&) const = default;

    static QString rawValue(Position position);
    static std::optional<Position> positionFromRaw(const QString& raw);
    static QString label(Position position);

    // The text without its surrounding blanks and line breaks.
    QString drawnText() const;
    // Text that is not blank, or a picture file that decodes.
    bool isUsable() const;

    double effectiveFraction() const;
    double effectiveAlpha() const;

    // The mark as a premultiplied ARGB picture for a frame of that size, not
    // yet faded; none when it cannot be drawn.
    std::optional<QImage> markImage(int frameWidth, int frameHeight) const;

    // The faded mark and where its lower-left corner lies in the frame, in
    // frame pixels with y growing upwards.
    struct Overlay {
        QImage image;
        double x = 0;
        double y = 0;
        // The top-left corner in raster rows (y growing downwards).
        int rasterLeft() const;
        int rasterTop(int frameHeight) const;
    };
    std::optional<Overlay> overlayImage(int frameWidth, int frameHeight) const;

    // The translation of a w × h mark on a W × H frame (lower-left origin).
    static std::pair<double, double> placement(Position position, double W, double H, double w, double h);

    // Reads a picture no larger than kMaxDecodedImageSide on either side.
    static QImage loadBoundedImage(const QString& path);
    // The file name extensions a logo is offered in: of PNG, JPEG, TIFF and
    // HEIF, those this system's image readers decode (lower case).
    static QStringList logoFileExtensions();
};

// The watermark choice as the show remembers it (the project document's
// "exportWatermark" object).
struct ExportWatermarkSetting {
    bool enabled = false;
    bool isImage = false;
    QString text;
    // On this system the reference to the chosen picture is its path as
    // UTF-8 bytes (there are no security-scoped bookmarks to resolve).
    std::optional<QByteArray> imageBookmark;
    std::optional<QString> imageName;
    QString position = QStringLiteral("topCenter");
    double opacity = 0.4;
    double size = 0.2;

    bool operator==(const ExportWatermarkSetting&) const = default;

    QJsonObject toJson() const;
    // None when a required key is missing or has the wrong type.
    static std::optional<ExportWatermarkSetting> fromJson(const QJsonObject& object);

    // The picture the bookmark names, when it still exists.
    std::optional<QString> resolvedImagePath() const;
    ExportWatermark::Position resolvedPosition() const;
    // The mark for one export, or none when it is switched off or unusable.
    std::optional<ExportWatermark> watermark() const;
};

}  // namespace corvallet
