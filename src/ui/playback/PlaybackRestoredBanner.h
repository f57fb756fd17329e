#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace corvallet {

// The notice under the main column's top bar that the cues on screen did not
// come from the recording itself: an orange symbol, a title and a detail
// line on an orange card. No buttons; it cannot be dismissed. The backup
// banner ("backupRestoredBanner") and the sidecar banner
// ("sidecarRestoredBanner") differ only in symbol and texts.
class PlaybackRestoredBanner : public QWidget {
    Q_OBJECT

public:
    enum class Kind { backup, sidecar };

    explicit PlaybackRestoredBanner(Kind kind, QWidget* parent = nullptr);

    static QString title(Kind kind);
    // The detail line: for a backup its summary followed by the sentence
    // that the recording had none; for a sidecar the notice unchanged.
    static QString detail(Kind kind, const QString& text);

    // Shown with `text` (the backup's summary or the sidecar notice); none
    // hides the banner.
    void setNotice(const std::optional<QString>& text);

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* iconLabel() const { return m_icon; }

private:
    Kind m_kind;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

}  // namespace corvallet
