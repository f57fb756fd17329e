#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace corvallet {

class AlertCenter;
class NoticeBanner;

// The centre's banners in the main window's column, oldest at the top, 6
// apart inside margins of 12 by 6; empty, it takes no room at all. With
// motion on a new banner moves in from the top as it fades in, a closed one
// slides out to the top while it fades, and the banners that stay glide to
// their new places (0.2 s, eased in and out); with reduced motion banners
// only fade and the others take their places at once. For assistive
// technologies the stack is one group ("Notices") and each banner one
// element holding its icon, texts and buttons.

class NoticeBannerStack : public QWidget {
    Q_OBJECT

public:
    explicit NoticeBannerStack(AlertCenter& center, QWidget* parent = nullptr);

    QList<NoticeBanner*> banners() const;
    // Closed banners still sliding out.
    int leavingCount() const;
    // Where the banner shows: its place in the stack, moved while it glides.
    QPoint drawnPosition(const NoticeBanner* banner) const;

private:
    void rebuild();
    void slideOut(NoticeBanner* banner);
    void glide(NoticeBanner* banner, QPoint from);

    QPointer<AlertCenter> m_center;
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace corvallet
