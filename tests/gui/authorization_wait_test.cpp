// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's wait for polkit's answer: a quick answer shows nothing, a slow one a
// message that closes by itself when the answer comes, and whose Cancel gives the request up.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <thread>

#include "app/authorization_wait.h"

using namespace pellorin;
using namespace pellorin::gui;

namespace {

// The waiting message while it is up, else null.
QMessageBox* waitingMessage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

Result<int> refused() {
    return makeError(ErrorKind::PermissionDenied, "refused");
}

}  // namespace

class AuthorizationWaitTest : public QObject {
    Q_OBJECT
  private slots:
    void aQuickAnswerShowsNoMessage() {
        auto call = desktop::PendingAuthorization::byHand();
        bool sawMessage = false;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] { sawMessage |= waitingMessage() != nullptr; });
        look.start(10);
        QTimer::singleShot(50, this, [&] { call.answer(refused()); });
        waitForAuthorization(call.pending);
        QVERIFY(call.pending.finished());
        QVERIFY(!sawMessage);
    }

    void aSlowAnswerClosesTheMessageItself() {
        auto call = desktop::PendingAuthorization::byHand();
        bool sawMessage = false;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] { sawMessage |= waitingMessage() != nullptr; });
        look.start(10);
        // From another thread, as the bus call's own thread answers.
        QTimer::singleShot(900, this, [&] { std::thread([&] { call.answer(refused()); }).join(); });
        waitForAuthorization(call.pending);
        QVERIFY(call.pending.finished());
        QVERIFY(sawMessage);
        QTRY_VERIFY(waitingMessage() == nullptr);
    }

    void cancelGivesTheRequestUp() {
        auto call = desktop::PendingAuthorization::byHand();
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            if (QMessageBox* box = waitingMessage()) box->button(QMessageBox::Cancel)->click();
        });
        look.start(50);
        QElapsedTimer took;
        took.start();
        waitForAuthorization(call.pending);  // no answer ever comes
        QVERIFY(!call.pending.finished());
        QVERIFY(took.elapsed() < 10000);
        call.answer(refused());  // a late answer harms nothing
    }
};

QTEST_MAIN(AuthorizationWaitTest)
#include "authorization_wait_test.moc"
