#pragma once

#include "ScreenSource.h"

#include <QHash>
#include <QImage>

#include <optional>

// Virtual screens for tests: any layout, scale and picture the test sets.
class TestScreenSource : public ScreenSource {
public:
    QList<Screen> screens() const override { return m_screens; }

    // Adds a screen; the first one added is primary unless another is marked.
    Screen& add(const QString& name, const QRectF& flippedFrame, double scale = 1.0, bool primary = false);
    void clear() { m_screens.clear(); }
    QList<Screen>& all() { return m_screens; }

    // The screen's pixels (frame size × scale); screens without one read as mid grey.
    void setPicture(const QString& screenName, const QImage& picture) { m_pictures.insert(screenName, picture); }

    // The listing content() answers: by default every screen and this process. A set
    // listing replaces it; failContent makes content() fail as a refused listing would.
    void setContent(const std::optional<ShareableContent>& listing) { m_content = listing; }
    void setContentFails(bool fails) { m_contentFails = fails; }
    int contentCalls() const { return m_contentCalls; }

    void setGrabFails(bool fails) { m_grabFails = fails; }
    void setCanCapture(bool can) { m_canCapture = can; }
    // What the platform would say about the screen, as a consent-asking one does.
    void setAccessProblem(const AccessProblem& problem) { m_problem = problem; }
    int askedAgain() const { return m_askedAgain; }

    // Every grab asked for: root rectangle in physical pixels and picture size.
    struct GrabRequest {
        QRect rect;
        QSize output;
    };
    const QList<GrabRequest>& grabs() const { return m_grabs; }

    QFuture<ShareableContent> content() override;
    QFuture<QImage> grab(const QRect& rect, const QSize& outputSize) override;
    bool canCaptureScreen() override { return m_canCapture; }
    AccessProblem accessProblem() const override { return m_problem; }
    bool askAgain() override
    {
        ++m_askedAgain;
        return !m_problem.isEmpty();
    }

    // Where a screen's pixels lie in root coordinates.
    QRect physicalRect(const Screen& screen) const;

private:
    QList<Screen> m_screens;
    QHash<QString, QImage> m_pictures;
    std::optional<ShareableContent> m_content;
    bool m_contentFails = false;
    bool m_grabFails = false;
    bool m_canCapture = true;
    AccessProblem m_problem;
    int m_askedAgain = 0;
    int m_contentCalls = 0;
    QList<GrabRequest> m_grabs;
};
