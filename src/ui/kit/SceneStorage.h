#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class QWidget;

namespace corvallet {

// State that belongs to one window rather than to the whole application:
// each top-level window holds one store of values by key, kept while the
// window lives, so two windows showing the same view keep their own values
// and a view made anew in a window finds what the last one left there.
// Main thread.
class SceneStorage : public QObject {
    Q_OBJECT

public:
    // The store of the window holding `widget` (made on first use).
    static SceneStorage& of(QWidget* widget);

    bool contains(const QString& key) const { return m_values.contains(key); }
    QVariant value(const QString& key, const QVariant& fallback = {}) const { return m_values.value(key, fallback); }
    void setValue(const QString& key, const QVariant& value);

signals:
    void valueChanged(const QString& key);

private:
    explicit SceneStorage(QWidget* window);

    QHash<QString, QVariant> m_values;
};

}  // namespace corvallet
