#pragma once

#include "ui/kit/SurfaceWidget.h"

#include <optional>

class QLabel;

namespace corvallet {

// The cards shown while a recording opens: the opening card in the main area
// until the player has the file, and the preparing card over the picture
// while the file's metadata is read.
class PlaybackLoadingCard : public SurfaceWidget {
    Q_OBJECT

public:
    enum class Kind { opening, preparing };

    explicit PlaybackLoadingCard(Kind kind, QWidget* parent = nullptr);

    // The file's name, or none for the card's stand-in text.
    void setFileName(const std::optional<QString>& name);
    QString titleText() const;
    QString fileNameText() const;

private:
    Kind m_kind;
    QLabel* m_title = nullptr;
    QLabel* m_name = nullptr;
};

}  // namespace corvallet
