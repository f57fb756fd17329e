#pragma once

#include "model/SessionFilename.h"
#include "model/SessionType.h"

#include <QFrame>

#include <optional>

class QLabel;

namespace corvallet {

// One selectable session type of the New Recording sheet: the selection
// mark, the type's name, the next file name of the type and, for a take that
// follows on, its take letters. The whole row takes the click.
class SessionTypeRow : public QFrame {
    Q_OBJECT

public:
    explicit SessionTypeRow(SessionType type, QWidget* parent = nullptr);

    SessionType type() const { return m_type; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    const std::optional<SessionFilename>& info() const { return m_info; }
    void setInfo(const std::optional<SessionFilename>& info);

    // What the row shows (for the sheet's tests).
    QString titleText() const;
    // The file name without extension; empty while none is worked out.
    QString filenameText() const;
    // The take letters ("A", "AB"); empty when the take opens its session.
    QString badgeText() const;

    // Room for the file name line in the sheet's width.
    static constexpr int filenameWidth = 360;

signals:
    void clicked(SessionType type);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    SessionType m_type;
    bool m_isSelected = false;
    std::optional<SessionFilename> m_info;
    QLabel* m_mark = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_filename = nullptr;
    QLabel* m_badge = nullptr;
};

}  // namespace corvallet
