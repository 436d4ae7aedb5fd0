// Stand-ins for the home page's tray and connection, recording what the page asks of them.
#pragma once

#include "doro/pages/desktop_home_page.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace shelltest {

// Runs the event loop until `done` holds (a bounded number of turns).
template <class F>
bool eventually(F done) {
    // The condition is tested before each turn, so one that already holds costs no event
    // processing. A turn does not wait for new events, so the limit is 500 turns and not a length
    // of time. `done` is asked once more at the end and should have no side effects.
    for (int i = 0; i < 500 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

using namespace doro;

// Delivers the enter event directly and at once; the real pointer stays where it is.
inline void hover(QWidget* w) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &enter);
}

// The entries keep the order of the calls, so a test can compare a whole sequence. Clearing drops
// the handler whoever set it.
struct FakeTray : HomeTray {
    TrayMenuClickHandler* handler = nullptr;
    QStringList calls;
    void setOnMenuItemClick(TrayMenuClickHandler* h) override { handler = h; }
    TrayMenuClickHandler* menuItemClickHandler() const override { return handler; }
    void clearOnMenuItemClick() override { handler = nullptr; }
    void showTemporaryStatusHeaderState(const QString& s) override { calls << "header:" + s; }
    void clearTemporaryStatusHeaderState() override { calls << "header:clear"; }
    void refreshMenuAfterAction() override { calls << "refreshAfter"; }
    void refreshMenu() override { calls << "refresh"; }
    void login() override { calls << "login"; }
    QCoro::Task<> handleExitApp() override {
        calls << "exit";
        co_return;
    }
};

// Connecting and disconnecting are only recorded: `state` changes when the test assigns it.
struct FakeConnection : HomeConnection {
    QString state = "idle";
    bool selected = true;
    bool accept = true;
    QStringList calls;
    QString displayState() const override { return state; }
    bool hasSelectedNetwork() const override { return selected; }
    QCoro::Task<bool> userConnect() override {
        calls << "connect";
        co_return accept;
    }
    QCoro::Task<> userDisconnect() override {
        calls << "disconnect";
        co_return;
    }
    QCoro::Task<> refreshNetUserData(bool) override {
        calls << "refresh";
        co_return;
    }
    QCoro::Task<> startInitialRestore() override {
        calls << "restore";
        co_return;
    }
};

}  // namespace shelltest
