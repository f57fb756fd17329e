#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

#include <optional>

class QPainter;

namespace corvallet {

// The one QR code helper of the application. A QR code of some text's UTF-8 bytes at error correction level M, made by
// libqrencode: the square of modules, drawn sharp (no smoothing) on white
// with a quiet zone of two modules on every side.
class QRCode {
public:
    // None for empty text or text too long for any QR version.
    static std::optional<QRCode> encode(const QString& text);

    // Modules across, without the quiet zone.
    int width() const { return m_width; }
    bool isDark(int x, int y) const { return m_modules.at(y * m_width + x); }
    static constexpr int quietModules = 2;

    // Fills `target` (a square) with the code, the quiet zone included.
    void paint(QPainter& painter, const QRectF& target) const;
    // Fit mode: the code as a `side` by `side` picture.
    QImage toImage(int side) const;
    // Scale mode: every module (quiet zone included) `moduleSize` pixels
    // across, so the picture is as large as the code needs.
    static constexpr int defaultModuleSize = 10;
    QImage toScaledImage(int moduleSize = defaultModuleSize) const;
    // The picture of some text's code in either mode; none when the text
    // makes no code.
    static std::optional<QImage> makeQRImage(const QString& text);
    static std::optional<QImage> makeQRImage(const QString& text, int side);

private:
    int m_width = 0;
    QVector<bool> m_modules;
};

}  // namespace corvallet
