#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

class Panel;
class QWidget;
class ScreenSource;
class WindowSystem;
class WrapLabel;

// One translation to paint: the Thai text and the source block's rectangle, normalized
// to the region (0 to 1, origin at the region's bottom-left corner).
struct ComicItem {
    QString th;
    QRectF box;
};

// Paints translations straight over the text they translate: an opaque white rounded
// label per text block of a watched region (a comic's balloons, a game's captions), its
// font shrunk until the translation fits the block. Click-through, so the reader or game
// underneath stays usable.
class ComicOverlay : public QObject {
    Q_OBJECT
public:
    ComicOverlay(ScreenSource& screens, WindowSystem& windows, QObject* parent = nullptr);
    ~ComicOverlay() override;

    Panel* panel() const { return m_panel; }
    QWidget* root() const { return m_root; }
    QList<WrapLabel*> labels() const;

    // Replaces whatever is painted: region in flipped global coordinates.
    void show(const QRectF& region, const QList<ComicItem>& items);
    void hide();

    // The font size that fits `th` into a block `blockHeight` high when it wraps within
    // `width`: from half the block's height (10 to 26) down one at a time while the text
    // stands more than 10 pixels taller than the block, never below 10. Also gives the
    // text's height at that size.
    static double fitFont(const QString& th, double width, double blockHeight, double* fittingHeight = nullptr);

private:
    ScreenSource& m_screens;
    Panel* m_panel;
    QWidget* m_root;
};
