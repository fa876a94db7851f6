#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>

// System-wide key combinations that reach this program whichever window has the focus, a
// full-screen game included. A binding is registered under an id; a press of it is
// reported as pressed(id) on a later turn of the main loop, never inside the window
// system's event dispatch, in the order of the presses. A key held down reports one
// press. Backends: X11 (x11/X11HotKeys), the desktop portal's global shortcuts on Wayland
// sessions (wayland/PortalHotKeys), one that registers nothing for platforms without
// global keys, and a scripted one for tests (test/TestHotKeys).
class HotKeyService : public QObject {
    Q_OBJECT
public:
    struct Binding {
        quint32 id = 0;
        QKeyCombination key;
        bool operator==(const Binding&) const = default;
    };

    // Why a binding is not registered.
    enum class Refusal {
        HeldByOther, // another program has taken the combination
        NotOnKeyboard, // no key of the current keyboard map produces it
        Unsupported, // this platform has no system-wide keys
        Declined, // the desktop did not grant it (its own shortcut service)
    };
    struct Failure {
        quint32 id = 0;
        Refusal why = Refusal::Unsupported;
        bool operator==(const Failure&) const = default;
    };

    ~HotKeyService() override;

    // Replaces every registration with `bindings` and answers which could not be
    // registered. Ids are unique; a combination appears at most once.
    virtual QList<Failure> setBindings(const QList<Binding>& bindings) = 0;

    // The bindings that are not registered right now. A keyboard map change can alter
    // this after setBindings(); failuresChanged() then follows.
    QList<Failure> failures() const { return m_failures; }

Q_SIGNALS:
    void pressed(quint32 id);
    void failuresChanged();

protected:
    // Schedules pressed(id) for a later turn of the main loop.
    void deliver(quint32 id);
    // Records the current failures, announcing a change.
    void setFailures(const QList<Failure>& failures);

private:
    QList<Failure> m_failures;
};

// For platforms without system-wide keys: registers nothing and says so.
class NoHotKeys : public HotKeyService {
    Q_OBJECT
public:
    QList<Failure> setBindings(const QList<Binding>& bindings) override;
};
