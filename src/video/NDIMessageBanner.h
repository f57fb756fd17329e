#pragma once

#include <QImage>
#include <QString>

#include <mutex>

namespace corvallet {

class VideoFrame;

// The operator's stage message drawn as a banner along the bottom of a BGRA
// picture, as the stage displays show it. For a W x H picture: margin
// d = 0.03 W; a bold font from 0.09 H, shrunk by 0.9 until the text wrapped
// to W - 4d is at most 0.28 H tall or the font is at most 0.03 H; a banner
// W - 2d wide and min(0.4 H, text height + 0.9 x font size) tall, corner
// radius 0.45 x font size, filled with the colour at alpha 0.94, white text
// centred in it, placed d from the left and bottom edges.
//
// The drawn banner is kept for its size, colour and text, so a standing
// message costs one image draw per frame. Any thread; drawing text needs the
// application's font database (a QGuiApplication): without one the banner
// is drawn without its text.
class NDIMessageBanner {
public:
    // Six hexadecimal digits with an optional "#"; anything else is the
    // stage displays' red (1, 0.27, 0.27).
    static QColor bannerColor(const QString& colorHex);

    // Draws into `picture` (BGRA) in place; other formats are left alone.
    void draw(const QString& text, const QString& colorHex, VideoFrame& picture);

    // The cache key of the banner last drawn ("<width>x<height>|<colour>|<text>").
    QString cachedKey() const;

private:
    QImage render(const QString& text, const QString& colorHex, int width, int height) const;

    mutable std::mutex m_lock;
    QString m_key;
    QImage m_banner;
    int m_bannerX = 0;
    int m_bannerY = 0;
};

}  // namespace corvallet
