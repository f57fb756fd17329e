#pragma once

#include "appstate/TopBanner.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvallet {

// The message strip across the top of the live screen: a warning triangle
// or an information mark, the message wrapped within 720, and a close button;
// red for a failure, else orange.
class LiveTopBannerStrip : public QWidget {
    Q_OBJECT

public:
    explicit LiveTopBannerStrip(QWidget* parent = nullptr);

    void setBanner(const TopBanner& banner);
    const TopBanner& banner() const { return m_banner; }
    // The ground behind the text (without its opacity).
    QColor groundColour() const;
    QString iconName() const;
    QLabel* messageLabel() const { return m_message; }
    QToolButton* closeButton() const { return m_close; }

    static constexpr int kMaxWidth = 720;

signals:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TopBanner m_banner;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    QToolButton* m_close = nullptr;
};

}  // namespace corvallet
