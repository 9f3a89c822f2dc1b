// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/gui_job.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "widgets/CErrorReportDlg.h"
#include "widgets/CMediaRemoved.h"
#include "widgets/gui_texts.h"
#include "widgets/save_dialogs.h"

namespace pellorin::gui {

// The delivery callback copies the latest pair under progressMutex_ and emits outside the lock, so
// a slot that takes a long time never blocks the worker's next progress() call.
GuiJobReporter::GuiJobReporter(QWidget* dialog, std::stop_token stop)
    : dialog_(dialog), bridge_(dialog, std::move(stop)), progressDelivery_(this, [this] {
          std::uint64_t done = 0, total = 0;
          {
              std::lock_guard lock(progressMutex_);
              done = latestDone_;
              total = latestTotal_;
          }
          emit progressChanged(done, total);
      }) {}

// Only the newest pair is kept. For example, progress(10, 100) followed by progress(20, 100)
// before a delivery runs gives one progressChanged(20, 100). post() is called after the lock is
// released.
void GuiJobReporter::progress(std::uint64_t done, std::uint64_t total) {
    {
        std::lock_guard lock(progressMutex_);
        latestDone_ = done;
        latestTotal_ = total;
    }
    progressDelivery_.post();
}

void GuiJobReporter::flushProgress() {
    // JobRunner's finish step calls this before it clears running_ and emits finished, so the last
    // position reaches the dialog before the job's end does.
    progressDelivery_.flush();
}

void GuiJobReporter::status(const std::string& text) {
    // Emitted on the worker thread. JobRunner connects this signal and noticeRaised queued, so
    // their slots run on the GUI thread.
    emit statusChanged(QString::fromStdString(text));
}
void GuiJobReporter::notice(const std::string& text) {
    emit noticeRaised(QString::fromStdString(text));
}

void GuiJobReporter::errorReported(const ErrorReport& report) {
    // The dialog is copied as a QPointer into the lambda, which runs on another thread later and
    // sees null if the dialog was destroyed in the meantime.
    QPointer<QWidget> dialog = dialog_;
    bridge_.ask<bool>(
        [dialog, report] {
            // A report box that throws while it is built or shown falls back to a plain message
            // box with the exception's text or a generic one. Either way the worker is released
            // once the box is closed. The bool result is discarded.
            try {
                CErrorReportDlg box(report, dialog);
                box.exec();
            } catch (const std::exception& e) {
                QMessageBox::information(dialog, texts::tr(texts::kCaption), e.what());
            } catch (...) {
                QMessageBox::information(
                    dialog, texts::tr(texts::kCaption),
                    QCoreApplication::translate("pellorin::gui::GuiJobReporter", "Problem occur."));
            }
            return true;
        },
        false);
}

// Each question copies its arguments by value into a lambda that the bridge runs on the GUI thread
// while the worker waits for its return value. The last argument to ask is the answer used in its
// place.
GuiDecisions::GuiDecisions(QWidget* dialog, std::stop_token stop)
    : dialog_(dialog), bridge_(dialog, std::move(stop)) {}

MediumRemovedAnswer GuiDecisions::mediumRemoved(const std::string&) {
    QPointer<QWidget> dialog = dialog_;
    return bridge_.ask<MediumRemovedAnswer>(
        [dialog] {
            // The dialog is brought to the front only while it still exists, so the removed-medium
            // question is not hidden behind other windows.
            if (dialog) {
                dialog->raise();
                dialog->activateWindow();
            }
            CMediaRemoved box(dialog);
            box.exec();
            return box.answer();
        },
        MediumRemovedAnswer{});
}

CollisionAnswer GuiDecisions::nameCollision(const std::string& existingPath,
                                            const std::string& proposedRename) {
    QPointer<QWidget> dialog = dialog_;
    return bridge_.ask<CollisionAnswer>(
        [dialog, existingPath, proposedRename] {
            CReplace box(QString::fromStdString(existingPath),
                         QString::fromStdString(proposedRename), dialog);
            box.exec();
            return box.answer();
        },
        CollisionAnswer{CollisionChoice::Cancel, false});
}

LongPathAnswer GuiDecisions::longPath(const std::string& path) {
    QPointer<QWidget> dialog = dialog_;
    return bridge_.ask<LongPathAnswer>(
        [dialog, path] {
            CDest_Path_Too_Long box(QString::fromStdString(path), dialog);
            box.exec();
            return box.answer();
        },
        LongPathAnswer{});
}

bool GuiDecisions::confirm(const Question& question) {
    QPointer<QWidget> dialog = dialog_;
    return bridge_.ask<bool>(
        [dialog, text = question.text] {
            // No is the default button, so Enter declines; only an explicit Yes returns true.
            return QMessageBox::question(
                       dialog, texts::tr(texts::kCaption), QString::fromStdString(text),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        },
        false);
}

JobRunner::JobRunner(QWidget* dialog) : QObject(dialog), dialog_(dialog) {
    // Registered with Qt's meta-type system so an ErrorReport can be carried by queued signals and
    // calls.
    qRegisterMetaType<pellorin::ErrorReport>();
}

JobRunner::~JobRunner() {
    *alive_ = false;
    stopAndWait();
}

bool JobRunner::start(std::function<void(JobContext&)> body, SearchMode mode,
                      const ErrorLog* errorLog) {
    // running_ stays true until the queued finish step runs, so a start between the worker's
    // return and that step is also refused.
    if (running_) return false;
    // Any earlier worker is joined before the reporter and decisions it may still reference are
    // replaced below.
    if (thread_.joinable()) thread_.join();
    // A stop request cannot be withdrawn, so each job gets a new source.
    stop_ = std::stop_source{};
    reporter_ = std::make_unique<GuiJobReporter>(dialog_, stop_.get_token());
    decisions_ = std::make_unique<GuiDecisions>(dialog_, stop_.get_token());
    connect(reporter_.get(), &GuiJobReporter::progressChanged, this, &JobRunner::progressChanged);
    connect(reporter_.get(), &GuiJobReporter::statusChanged, this, &JobRunner::statusChanged,
            Qt::QueuedConnection);
    connect(reporter_.get(), &GuiJobReporter::noticeRaised, this, &JobRunner::noticeRaised,
            Qt::QueuedConnection);
    running_ = true;
    // A copy of the shared flag is captured, so the worker and its queued finish step can tell
    // whether the runner still exists.
    auto alive = alive_;
    thread_ = std::jthread([this, body = std::move(body), mode, errorLog, alive] {
        JobContext job(*reporter_, *decisions_, stop_, mode, errorLog);
        try {
            body(job);
        } catch (const std::exception& e) {
            // An exception escaping body would end the program from a thread. Here it becomes a
            // failure report under fixed identifiers, and the normal finish step still follows.
            job.reportFailure({"1F", "R", "Run search job"}, e.what());
        } catch (...) {
            job.reportFailure({"1F", "R", "Run search job"}, "unknown failure");
        }
        // This is read once the body has returned, so finished(stopped) tells whether a stop was
        // requested during the job.
        const bool stopped = job.stopRequested();
        QMetaObject::invokeMethod(
            this,
            [this, stopped, alive] {
                // Nothing happens if the runner was destroyed, or if stopAndWait already cleared
                // running_; finished is never emitted after stopAndWait.
                if (!*alive || !running_) return;
                // This runs on the runner's thread; join waits out the last steps of the worker
                // after it posted this call.
                if (thread_.joinable()) thread_.join();
                reporter_->flushProgress();
                running_ = false;
                emit finished(stopped);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void JobRunner::requestStop() {
    stop_.request_stop();
}

void JobRunner::stopAndWait() {
    // running_ is cleared without emitting finished. The worker's queued finish step then sees
    // running_ false and returns.
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

}  // namespace pellorin::gui
