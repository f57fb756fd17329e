/*
 * Turns a stored watermark choice into a faded picture and its place in a frame.
 * ExportWatermarkSetting goes to and from JSON and yields an ExportWatermark when it is enabled
 * and usable; overlayImage then has markImage draw the mark, scales its premultiplied pixels by
 * the opacity and asks placement for the corner. Placement counts y upwards from the frame's lower
 * edge, and Overlay's raster methods turn that into image rows. A picture file is decoded once to
 * check it and again for each drawing, both times through loadBoundedImage.
 */
#include "export/ExportWatermark.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QJsonValue>
#include <QPainter>

#include <cmath>
#include <vector>

namespace corvallet {

namespace {

// Ties a position to the spelling kept in stored settings (raw) and the text for display (label).
// Changing a raw spelling makes settings saved with the old one unreadable as that position; a
// label can change freely.
struct WatermarkPositionName {
    ExportWatermark::Position position;
    const char* raw;
    const char* label;
};

constexpr WatermarkPositionName kWatermarkPositions[] = {
    {ExportWatermark::Position::topLeft, "topLeft", "Top left"},
    {ExportWatermark::Position::topCenter, "topCenter", "Top centre"},
    {ExportWatermark::Position::topRight, "topRight", "Top right"},
    {ExportWatermark::Position::bottomLeft, "bottomLeft", "Bottom left"},
    {ExportWatermark::Position::bottomCenter, "bottomCenter", "Bottom centre"},
    {ExportWatermark::Position::bottomRight, "bottomRight", "Bottom right"},
    {ExportWatermark::Position::center, "center", "Centre"},
};

// One horizontal and one vertical running-average pass over the alpha of a
// premultiplied ARGB picture: three of them come close to a Gaussian blur.
void watermarkBoxBlurAlpha(QImage& image, int radius)
{
    // A radius below 1 leaves the picture as drawn; otherwise every pixel ends up black with the
    // blurred alpha.
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = qAlpha(row[x]);
    }
    std::vector<int> scratch(alpha.size());
    // The pixel itself and radius neighbours on either side: radius 2 averages 5 pixels.
    const int span = 2 * radius + 1;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            // Pixels beyond the edge count as 0 while the divisor stays span, so alpha thins out
            // at the borders. With radius 1 a row of 0, 90, 0 becomes 30, 30, 30.
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += (x >= 0 && x < w) ? alpha[size_t(y) * w + x] : 0;
            for (int x = 0; x < w; ++x) {
                scratch[size_t(y) * w + x] = sum / span;
                const int out = x - radius;
                const int in = x + radius + 1;
                // Slides the window one pixel on, adding the one that enters and dropping the one
                // that leaves, so the work per pixel does not grow with the radius.
                sum += (in < w ? alpha[size_t(y) * w + in] : 0) - (out >= 0 ? alpha[size_t(y) * w + out] : 0);
            }
        }
        // The columns read scratch and write alpha, so the next pass starts from the result of
        // both directions.
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += (y >= 0 && y < h) ? scratch[size_t(y) * w + x] : 0;
            for (int y = 0; y < h; ++y) {
                alpha[size_t(y) * w + x] = sum / span;
                const int out = y - radius;
                const int in = y + radius + 1;
                sum += (in < h ? scratch[size_t(in) * w + x] : 0) - (out >= 0 ? scratch[size_t(out) * w + x] : 0);
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Black is zero in each colour at any alpha, so these pixels are valid premultiplied
        // values.
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0, alpha[size_t(y) * w + x]);
    }
}

}  // namespace

QString ExportWatermark::rawValue(Position position)
{
    for (const auto& entry : kWatermarkPositions)
        if (entry.position == position)
            return QString::fromLatin1(entry.raw);
    // Reached only by a value outside the table; resolvedPosition falls back to the same place.
    return QStringLiteral("topCenter");
}

std::optional<ExportWatermark::Position> ExportWatermark::positionFromRaw(const QString& raw)
{
    // The match is exact and case-sensitive: "topLeft" is found, "topleft" gives none.
    for (const auto& entry : kWatermarkPositions)
        if (raw == QLatin1String(entry.raw))
            return entry.position;
    return std::nullopt;
}

QString ExportWatermark::label(Position position)
{
    for (const auto& entry : kWatermarkPositions)
        if (entry.position == position)
            return QString::fromLatin1(entry.label);
    return {};
}

QString ExportWatermark::drawnText() const
{
    return content.text.trimmed();
}

QImage ExportWatermark::loadBoundedImage(const QString& path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file. The size limit below is square, so it still
    // holds when the orientation swaps the sides.
    reader.setAutoTransform(true);
    // Asked before decoding, because the limit must be set before read. A picture whose size the
    // reader cannot tell is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Both sides shrink by one factor: 8192 × 4096 is read as 4096 × 2048.
    if (size.width() > kMaxDecodedImageSide || size.height() > kMaxDecodedImageSide)
        reader.setScaledSize(size.scaled(kMaxDecodedImageSide, kMaxDecodedImageSide, Qt::KeepAspectRatio));
    return reader.read();
}

QStringList ExportWatermark::logoFileExtensions()
{
    QStringList extensions;
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    for (const char* name : {"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif"}) {
        if (readable.contains(QByteArray(name)))
            extensions.append(QString::fromLatin1(name));
    }
    return extensions;
}

bool ExportWatermark::isUsable() const
{
    if (content.kind == Content::Kind::text)
        return !drawnText().isEmpty();
    // Decodes the whole picture, within the size limit, just to see that it can be read.
    return !loadBoundedImage(content.imagePath).isNull();
}

double ExportWatermark::effectiveFraction() const
{
    // The negated test also catches NaN. 0.01 and NaN give 0.05, 1.7 gives 1.0.
    if (!(widthFraction >= 0.05))
        return 0.05;
    return std::min(widthFraction, 1.0);
}

double ExportWatermark::effectiveAlpha() const
{
    // Bounded like the fraction, so a mark set to opacity 0 is still drawn at 0.05.
    if (!(opacity >= 0.05))
        return 0.05;
    return std::min(opacity, 1.0);
}

std::optional<QImage> ExportWatermark::markImage(int frameWidth, int frameHeight) const
{
    const double f = effectiveFraction();
    if (content.kind == Content::Kind::image) {
        const QImage picture = loadBoundedImage(content.imagePath);
        if (picture.isNull() || picture.width() <= 0)
            return std::nullopt;
        // For a picture the fraction is one of the frame's width, and the height follows the
        // picture's proportions: 0.2 of 1920 is 384, and a 1000 × 500 picture becomes 384 × 192.
        const int targetWidth = std::max(8, int(double(frameWidth) * f));
        const int targetHeight =
            std::max(1, int(double(targetWidth) * double(picture.height()) / double(picture.width())));
        QImage mark(targetWidth, targetHeight, QImage::Format_ARGB32_Premultiplied);
        if (mark.isNull())
            return std::nullopt;
        mark.fill(Qt::transparent);
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, targetWidth, targetHeight), picture);
        painter.end();
        return mark;
    }
    const QString text = drawnText();
    if (text.isEmpty())
        return std::nullopt;
    // For text the fraction scales the font against the frame's height instead; the width follows
    // from the text. At 0.2 the font is 5% of the height, so 1080 rows give 54 pixels and a
    // fraction of 0.4 gives 108.
    const double s = std::max(double(frameHeight) * 0.05 * (f / 0.2), 10.0);
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(s))));
    font.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // The padding leaves room for the shadow. With s = 54 it is 16.2 pixels, while three blur
    // passes of radius 4 reach 12 and the shadow lies 2.7 lower, 14.7 in all.
    const double p = s * 0.3;
    const int width = int(std::ceil(metrics.horizontalAdvance(text) + 2 * p));
    const int height = int(std::ceil(metrics.height() + 2 * p));
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return std::nullopt;
    QImage mark(width, height, QImage::Format_ARGB32_Premultiplied);
    if (mark.isNull())
        return std::nullopt;
    mark.fill(Qt::transparent);
    // The shadow: black at 0.75, blurred by s × 0.15 and s × 0.05 below the text.
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // This scope ends the painter before the blur works on the pixels directly.
        QPainter painter(&shadow);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText takes the baseline, hence the ascent on top of the padding.
        painter.drawText(QPointF(p, p + s * 0.05 + metrics.ascent()), text);
    }
    // The box radius is half the blur's measure: s = 54 gives 4.05, rounded to 4.
    watermarkBoxBlurAlpha(shadow, int(std::lround(s * 0.15 / 2.0)));
    QPainter painter(&mark);
    // Holds for the shadow alone. It goes back to 1 before the text, which stays fully white until
    // overlayImage fades the whole mark.
    painter.setOpacity(0.75);
    painter.drawImage(0, 0, shadow);
    painter.setOpacity(1.0);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(p, p + metrics.ascent()), text);
    painter.end();
    return mark;
}

std::pair<double, double> ExportWatermark::placement(Position position, double W, double H, double w, double h)
{
    // The margin is 3% of the width on both axes, so a corner mark keeps equal distances. A 384 ×
    // 192 mark at the top right of 1920 × 1080 lands at x = 1478.4, y = 830.4.
    const double g = W * 0.03;
    switch (position) {
    case Position::topLeft:
        return {g, H - h - g};
    case Position::topCenter:
        return {(W - w) * 0.5, H - h - g};
    case Position::topRight:
        return {W - w - g, H - h - g};
    case Position::bottomLeft:
        return {g, g};
    case Position::bottomCenter:
        return {(W - w) * 0.5, g};
    case Position::bottomRight:
        return {W - w - g, g};
    case Position::center:
        return {(W - w) * 0.5, (H - h) * 0.5};
    }
    return {g, g};
}

int ExportWatermark::Overlay::rasterLeft() const
{
    return int(std::lround(x));
}

int ExportWatermark::Overlay::rasterTop(int frameHeight) const
{
    // Flips the axis: y = 830.4 with a 192-row mark in 1080 rows gives 57.6, so row 58.
    return int(std::lround(double(frameHeight) - y - double(image.height())));
}

std::optional<ExportWatermark::Overlay> ExportWatermark::overlayImage(int frameWidth, int frameHeight) const
{
    if (frameWidth <= 0 || frameHeight <= 0)
        return std::nullopt;
    std::optional<QImage> mark = markImage(frameWidth, frameHeight);
    if (!mark)
        return std::nullopt;
    // Fading multiplies every premultiplied component, so colours stay as
    // they are and only the alpha changes.
    const double a = effectiveAlpha();
    QImage faded = mark->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < faded.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(faded.scanLine(y));
        for (int x = 0; x < faded.width(); ++x) {
            const QRgb c = row[x];
            // All four components get the same factor and rounding, so no colour can exceed its
            // alpha, as the premultiplied format requires. At 0.4 opaque white becomes 102 in
            // each.
            row[x] = qRgba(int(std::lround(qRed(c) * a)), int(std::lround(qGreen(c) * a)),
                           int(std::lround(qBlue(c) * a)), int(std::lround(qAlpha(c) * a)));
        }
    }
    const auto [x, y] = placement(position, frameWidth, frameHeight, faded.width(), faded.height());
    return Overlay{faded, x, y};
}

// ---- Setting ----

QJsonObject ExportWatermarkSetting::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("enabled"), enabled);
    object.insert(QStringLiteral("isImage"), isImage);
    object.insert(QStringLiteral("text"), text);
    // Base64 carries the raw bytes unchanged through a JSON string. Without a picture the key is
    // left out, which fromJson reads back as none.
    if (imageBookmark)
        object.insert(QStringLiteral("imageBookmark"), QString::fromLatin1(imageBookmark->toBase64()));
    if (imageName)
        object.insert(QStringLiteral("imageName"), *imageName);
    object.insert(QStringLiteral("position"), position);
    object.insert(QStringLiteral("opacity"), opacity);
    object.insert(QStringLiteral("size"), size);
    return object;
}

std::optional<ExportWatermarkSetting> ExportWatermarkSetting::fromJson(const QJsonObject& object)
{
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    const QJsonValue isImage = object.value(QLatin1String("isImage"));
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue position = object.value(QLatin1String("position"));
    const QJsonValue opacity = object.value(QLatin1String("opacity"));
    const QJsonValue size = object.value(QLatin1String("size"));
    // Only the types are checked. Opacity and size outside their range are accepted here and
    // bounded when the mark is drawn.
    if (!enabled.isBool() || !isImage.isBool() || !text.isString() || !position.isString() || !opacity.isDouble()
        || !size.isDouble())
        return std::nullopt;
    ExportWatermarkSetting setting;
    setting.enabled = enabled.toBool();
    setting.isImage = isImage.toBool();
    setting.text = text.toString();
    // Kept as written, even when the name is unknown. The fallback is chosen in resolvedPosition,
    // so loading and saving does not change the stored spelling.
    setting.position = position.toString();
    setting.opacity = opacity.toDouble();
    setting.size = size.toDouble();
    const QJsonValue bookmark = object.value(QLatin1String("imageBookmark"));
    if (bookmark.isString()) {
        // Strict decoding: one bad character rejects the whole setting instead of yielding a
        // shortened path.
        const auto decoded = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        setting.imageBookmark = *decoded;
    } else if (!bookmark.isUndefined() && !bookmark.isNull()) {
        // A missing key or a null means no picture; any other type makes the setting invalid. The
        // name below follows the same rule.
        return std::nullopt;
    }
    const QJsonValue name = object.value(QLatin1String("imageName"));
    if (name.isString())
        setting.imageName = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return std::nullopt;
    return setting;
}

std::optional<QString> ExportWatermarkSetting::resolvedImagePath() const
{
    if (!imageBookmark || imageBookmark->isEmpty())
        return std::nullopt;
    const QString path = QString::fromUtf8(*imageBookmark);
    // A folder at that path, or a file that has since gone, counts as no picture.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

ExportWatermark::Position ExportWatermarkSetting::resolvedPosition() const
{
    return ExportWatermark::positionFromRaw(position).value_or(ExportWatermark::Position::topCenter);
}

std::optional<ExportWatermark> ExportWatermarkSetting::watermark() const
{
    if (!enabled)
        return std::nullopt;
    ExportWatermark mark;
    if (isImage) {
        const std::optional<QString> path = resolvedImagePath();
        if (!path)
            return std::nullopt;
        mark.content = ExportWatermark::Content::ofImage(*path);
    } else {
        mark.content = ExportWatermark::Content::ofText(text);
    }
    mark.position = resolvedPosition();
    mark.opacity = opacity;
    // The size is passed on unbounded, as is the opacity; the effective methods apply the limits.
    mark.widthFraction = size;
    // Blank text and undecodable pictures end here, so a caller gets either a usable mark or none.
    if (!mark.isUsable())
        return std::nullopt;
    return mark;
}

}  // namespace corvallet
