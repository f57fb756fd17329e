#pragma once

#include <QWidget>

class QLabel;

namespace corvallet {

// A plain empty state: a large symbol, a title and a centred description
// (lines at most 320 points wide), centred in all the space it is given.
class ContentUnavailableViewCompat : public QWidget {
    Q_OBJECT

public:
    ContentUnavailableViewCompat(const QString& title, const QString& systemImage, const QString& description,
                                 QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

}  // namespace corvallet
