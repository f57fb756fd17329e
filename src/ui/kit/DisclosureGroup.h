#pragma once

#include "Binding.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvallet {

// A titled section that shows its content only while expanded; the header
// (chevron and title) toggles it.
class DisclosureGroup : public QWidget {
    Q_OBJECT

public:
    explicit DisclosureGroup(const QString& title = QString(), QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Takes ownership of `content` (the previous one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    QWidget* header() const { return m_header; }

    bool isExpanded() const { return m_expanded; }
    void bindExpanded(Binding<bool> expanded);

public slots:
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateChevron();

    QWidget* m_header = nullptr;
    QLabel* m_chevron = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    Binding<bool> m_binding;
    bool m_expanded = false;
};

}  // namespace corvallet
