#pragma once

#include "stagedisplay/CrewGuidePage.h"

#include <QWidget>

namespace corvallet {

// The handout as the connection guide sheet previews it: the page drawn at
// 62% into a 379.44 by 491.04 point frame, with a soft shadow below.
class CrewGuidePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double scale = 0.62;

    explicit CrewGuidePreview(QWidget* parent = nullptr);

    void setContent(const CrewGuidePage::Content& content);
    const CrewGuidePage::Content& content() const { return m_content; }
    // Where the page put its parts at the last paint, in page points.
    const CrewGuidePage::Layout& lastLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CrewGuidePage::Content m_content;
    CrewGuidePage::Layout m_layout;
};

}  // namespace corvallet
