#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class GlassBox;
class Panel;
class ScreenSource;
class WindowSystem;

// The Thai line of the subtitle overlay: bold white text with a soft dark shadow, wrapped
// between words and centred; a new line cross-fades over the old one.
class SubtitleText : public QWidget {
    Q_OBJECT
public:
    explicit SubtitleText(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // Replaces the line, fading the old one out and the new one in over `ms`.
    void crossFadeTo(const QString& text, int ms);
    bool crossFading() const { return m_fade.state() == QAbstractAnimation::Running; }

    void setTextFont(const QFont& f);
    QFont textFont() const { return m_font; }

    // The pixels the line and its shadow cover, in this widget's coordinates.
    QRegion inkRegion();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const QImage& rendered(const QString& text, QImage& cache, QString& cacheKey);

    QString m_text;
    QString m_old;
    QFont m_font;
    QImage m_cache, m_oldCache;
    QString m_cacheKey, m_oldCacheKey;
    double m_progress = 1;
    QVariantAnimation m_fade;
};

// The floating Thai subtitle centred near the bottom of the target screen. Click-through,
// never focused, above full-screen windows. Its font size and background strength
// follow the settings on every show().
class SubtitleWindow : public QObject {
    Q_OBJECT
public:
    // Placed on the target screen of `screens`.
    SubtitleWindow(ScreenSource& screens, WindowSystem& windows, QObject* parent = nullptr);
    ~SubtitleWindow() override;

    Panel* panel() const { return m_panel; }
    GlassBox* box() const { return m_box; }
    SubtitleText* text() const { return m_text; }

    void show(const QString& th);
    // The same, over the game's own line at `line` (global coordinates): when the overlay
    // would overlap it, the glass grows to hide all of it, with a small margin.
    void show(const QString& th, std::optional<QRectF> line);
    void hide();
    // How far the glass reaches past the line it hides.
    static constexpr double coverMargin = 12;

    // The panel frame of the last show(), in flipped global coordinates.
    QRectF frame() const { return m_frame; }
    bool rising() const { return m_rise.state() == QAbstractAnimation::Running; }
    // How many times the rise and the cross-fade have started (each show that plays them).
    int riseCount() const { return m_riseCount; }
    int crossFadeCount() const { return m_crossFadeCount; }

private:
    ScreenSource& m_screens;
    Panel* m_panel;
    GlassBox* m_box;
    SubtitleText* m_text;
    QRectF m_frame;
    QVariantAnimation m_rise;
    double m_riseDuration;
    int m_riseCount = 0;
    int m_crossFadeCount = 0;
};
