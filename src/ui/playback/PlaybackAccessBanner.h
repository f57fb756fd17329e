#pragma once

#include "playback/LiveNotesAccessBanner.h"

#include "ui/kit/SurfaceWidget.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace corvallet {

class PlaybackView;

// The "Live notes locked" card at the top centre of the playback screen,
// for a recording whose show's cloud notes the cloud refuses: what is
// missing, and "Sign in" or "Request access" (then the cloud's answer in
// place of the explanation). Its state lives in the banner model; the links
// give the refusal, the account and the two actions.
class PlaybackAccessBanner : public SurfaceWidget {
    Q_OBJECT

public:
    explicit PlaybackAccessBanner(PlaybackView& view, QWidget* parent = nullptr);

    // Whether the banner should show now (and its texts brought up to date).
    bool refresh();
    // Another recording opened: the banner is judged afresh.
    void recordingSwitched();

    const LiveNotesAccessBanner& model() const { return m_model; }
    LiveNotesAccessBanner::Inputs inputs() const;
    QLabel* messageLabel() const { return m_message; }
    QPushButton* actionButton() const { return m_action; }
    QToolButton* closeButton() const { return m_close; }

signals:
    void changed();

private:
    void act();

    PlaybackView& m_view;
    LiveNotesAccessBanner m_model;
    QLabel* m_message = nullptr;
    QPushButton* m_action = nullptr;
    QToolButton* m_close = nullptr;
};

}  // namespace corvallet
