#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvallet {

class AlertCenter;
class NoticeBanner;

// The centre's banners in the main window's column, oldest at the top, 6
// apart inside margins of 12 by 6; empty, it takes no room at all.
class NoticeBannerStack : public QWidget {
    Q_OBJECT

public:
    explicit NoticeBannerStack(AlertCenter& center, QWidget* parent = nullptr);

    QList<NoticeBanner*> banners() const;

private:
    void rebuild();

    QPointer<AlertCenter> m_center;
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace corvallet
