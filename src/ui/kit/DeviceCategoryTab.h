#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

// A settings page grouping several kinds of device: a strip of text tabs
// across the top (one per key, in order), an optional view at the strip's
// right end, and below it the content of the selected key, filling the rest.
// The selected key is kept by the caller (get and set given) or by the tab
// itself (starting at the first key). A stored key that is not one of the
// tabs shows the first tab, without rewriting what is stored. The content of
// a key is made when its tab is selected and kept while it stays selected.
class DeviceCategoryTab : public QWidget {
    Q_OBJECT

public:
    struct Selection {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };
    using Title = std::function<QString(const QString& key)>;
    using Content = std::function<QWidget*(const QString& key, QWidget* parent)>;

    DeviceCategoryTab(QStringList tabs, Title title, Content content, QWidget* trailing = nullptr,
                      Selection selection = {}, QWidget* parent = nullptr);

    const QStringList& tabs() const { return m_tabs; }
    // New keys (the strip is made again; the content follows the resolved key).
    void setTabs(const QStringList& tabs);
    // The key shown: the stored one when it is a tab, else the first tab (or "").
    QString resolvedKey() const;
    QString storedKey() const;
    void select(const QString& key);
    // Titles and the strip drawn again, the content made again when the resolved key changed.
    void refresh();

    QPushButton* tabButton(const QString& key) const;
    QStringList tabTitles() const;
    QWidget* content() const { return m_content; }
    QString contentKey() const { return m_contentKey; }

private:
    void rebuildStrip();
    void showContent();

    QStringList m_tabs;
    Title m_title;
    Content m_makeContent;
    QWidget* m_trailing = nullptr;
    Selection m_selection;
    QString m_own;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QList<QPushButton*> m_buttons;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    QString m_contentKey;
    bool m_hasContent = false;
};

}  // namespace corvallet
