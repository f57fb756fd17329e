#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvallet {

class StatusDot;

// The status line of a timecode source: a dot and a word in the status
// colour, then, while the source is heard, "·" and what it carries and, where
// known, "·" and where it comes from.
class SourceStatusRow : public QWidget {
    Q_OBJECT

public:
    explicit SourceStatusRow(QWidget* parent = nullptr);

    void setStatus(const QString& word, const QColor& color, const QColor& dotColor);
    void setStatus(const QString& word, const QColor& color) { setStatus(word, color, color); }
    // Shown only when given.
    void setTimecode(const std::optional<QString>& timecode);
    void setOrigin(const std::optional<QString>& origin);

    QString word() const;
    QColor color() const;
    // What the row reads, "·" parts included, as shown.
    QString displayedText() const;

private:
    StatusDot* m_dot = nullptr;
    QLabel* m_word = nullptr;
    QLabel* m_timecodeDot = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_originDot = nullptr;
    QLabel* m_origin = nullptr;
    QColor m_color;
};

}  // namespace corvallet
