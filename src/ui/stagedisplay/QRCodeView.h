#pragma once

#include "platform/qr/QRCode.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace corvallet {

// A QR code of `content` drawn sharp on white in a square of `side` pixels
// with rounded corners (radius 6); for empty content, or content no code can
// hold, the outline of that square with the "qrcode" symbol in its middle.
// The text is encoded once per change and the picture made once per change
// and screen scale, not on every paint.
class QRCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QRCodeView(int side = 130, QWidget* parent = nullptr);

    void setContent(const QString& content);
    QString content() const { return m_content; }
    bool hasCode() const { return m_hasCode; }
    // The code's picture as painted (device pixels); null without a code.
    QImage codeImage() const;
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    QString m_content;
    bool m_hasCode = false;
    std::optional<QRCode> m_code;
    mutable QImage m_image;
};

}  // namespace corvallet
