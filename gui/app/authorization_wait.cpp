// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/authorization_wait.h"

#ifdef PELLORIN_WITH_UDISKS2
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {

// Most answers come at once (polkit needs no password, or keeps an earlier one for a while);
// a dialog flashing up for them would only puzzle.
constexpr int kQuietWaitMs = 400;
constexpr int kPollMs = 25;

}  // namespace

void waitForAuthorization(desktop::PendingAuthorization& pending) {
    if (pending.finished()) return;
    // The answer comes in on the call's own thread; this one looks for it between events.
    QTimer poll;
    poll.setInterval(kPollMs);
    poll.start();
    {
        // Painting goes on; clicks wait, so nothing is started twice meanwhile.
        QEventLoop quiet;
        QObject::connect(&poll, &QTimer::timeout, &quiet, [&] {
            if (pending.finished()) quiet.quit();
        });
        QTimer::singleShot(kQuietWaitMs, &quiet, &QEventLoop::quit);
        quiet.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (pending.finished()) return;
    QMessageBox box(QMessageBox::Information, texts::tr(texts::kCaption),
                    QCoreApplication::translate(
                        "pellorin::gui::AuthorizationWait",
                        "Waiting for permission to read the drive. Your desktop may ask for "
                        "your password."),
                    QMessageBox::Cancel, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (pending.finished()) box.accept();
    });
    box.exec();  // ends with the answer, Cancel, or the program quitting
}

}  // namespace pellorin::gui
#endif
