#pragma once

#include <QWidget>

#include <optional>

namespace corvallet {

class QRCode;

// A QR code of `content` drawn sharp on white in a square of `side` pixels
// with rounded corners (radius 6); for empty content, or content no code can
// hold, the outline of that square with the "qrcode" symbol in its middle.
class QRCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QRCodeView(int side = 130, QWidget* parent = nullptr);

    void setContent(const QString& content);
    QString content() const { return m_content; }
    bool hasCode() const { return m_hasCode; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    QString m_content;
    bool m_hasCode = false;
};

}  // namespace corvallet
