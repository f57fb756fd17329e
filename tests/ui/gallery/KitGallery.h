#pragma once

#include <QWidget>

namespace corvallet::gallery {

// A window that shows every kit component in its states, for people to look
// at and for a test to grab. `symbolNamesFile` lists the symbol names to show
// (one a line, "#" comments); empty shows the kit's own table.
class KitGallery : public QWidget {
    Q_OBJECT

public:
    explicit KitGallery(const QString& symbolNamesFile = QString(), QWidget* parent = nullptr);

    // The names read from the list (or the table).
    QStringList symbolNames() const { return m_symbols; }
    // The scrolled page with every section (grab this for a full picture).
    QWidget* page() const { return m_page; }
    // Renders the whole page, laid out at its natural height.
    QImage renderPage();

private:
    QWidget* paletteSection();
    QWidget* typographySection();
    QWidget* symbolSection();
    QWidget* surfaceSection();
    QWidget* controlSection();
    QWidget* overlaySection();
    QWidget* dialogSection();
    QWidget* videoSection();
    QWidget* motionSection();

    QStringList m_symbols;
    QWidget* m_page = nullptr;
};

// A labelled sheet of symbols at `pixelSize`, for checking the mapping by eye.
QImage renderSymbolSheet(const QStringList& names, int pixelSize = 32);

// Reads symbol names from a list file (one a line, "#" starts a comment).
QStringList readSymbolNames(const QString& path);

}  // namespace corvallet::gallery
