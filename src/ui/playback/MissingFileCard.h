#pragma once

#include "ui/kit/SurfaceWidget.h"

#include <optional>

class QLabel;
class QPushButton;

namespace corvallet {

// "Playback File Missing": laid over the dimmed picture while the recording's
// file is gone, with the three ways out (find it again, keep only the
// recording's metadata, close it).
class MissingFileCard : public SurfaceWidget {
    Q_OBJECT

public:
    explicit MissingFileCard(QWidget* parent = nullptr);

    // None: the stand-in text; an empty message stays empty.
    void setMessage(const std::optional<QString>& message);
    QString messageText() const;

    QPushButton* locateButton() const { return m_locate; }
    QPushButton* keepButton() const { return m_keep; }
    QPushButton* removeButton() const { return m_remove; }

signals:
    void locateRequested();
    void keepMetadataOnlyRequested();
    void removeRequested();

private:
    QLabel* m_message = nullptr;
    QPushButton* m_locate = nullptr;
    QPushButton* m_keep = nullptr;
    QPushButton* m_remove = nullptr;
};

}  // namespace corvallet
