// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A job on a worker thread, seen from a dialog. The worker reports through GuiJobReporter,
// whose signals reach the dialog queued on the GUI thread; questions go through GuiDecisions,
// which shows the dialog on the GUI thread while the worker waits. The runner is the job's
// marker: running() is true from start until the dialog has seen the job end.
// Progress is coalesced (CoalescedDelivery): the dialog sees the latest position a few times a
// second, and always the last one before the job's end.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/decisions.h"
#include "support/error_log.h"
#include "support/job.h"
#include "widgets/coalesced_delivery.h"
#include "widgets/gui_bridge.h"

Q_DECLARE_METATYPE(pellorin::ErrorReport)

namespace pellorin::gui {

class GuiJobReporter : public QObject, public JobReporter {
    Q_OBJECT
  public:
    GuiJobReporter(QWidget* dialog, std::stop_token stop);

    // Any thread; progressChanged follows on the GUI thread with the latest position.
    void progress(std::uint64_t done, std::uint64_t total) override;
    // GUI thread: a position not yet delivered is delivered now (the job has ended).
    void flushProgress();
    void status(const std::string& text) override;
    void notice(const std::string& text) override;
    // Shows the error report on the GUI thread; the failed step returns once it is closed.
    void errorReported(const ErrorReport& report) override;

  signals:
    // On the GUI thread.
    void progressChanged(quint64 done, quint64 total);
    void statusChanged(const QString& text);
    void noticeRaised(const QString& text);

  private:
    QPointer<QWidget> dialog_;
    GuiBridge bridge_;
    std::mutex progressMutex_;
    std::uint64_t latestDone_ = 0;
    std::uint64_t latestTotal_ = 0;
    CoalescedDelivery progressDelivery_;
};

class GuiDecisions : public Decisions {
  public:
    GuiDecisions(QWidget* dialog, std::stop_token stop);

    MediumRemovedAnswer mediumRemoved(const std::string& drivePath) override;
    CollisionAnswer nameCollision(const std::string& existingPath,
                                  const std::string& proposedRename) override;
    LongPathAnswer longPath(const std::string& path) override;
    bool confirm(const Question& question) override;

  private:
    QPointer<QWidget> dialog_;
    GuiBridge bridge_;
};

class JobRunner : public QObject {
    Q_OBJECT
  public:
    explicit JobRunner(QWidget* dialog);
    ~JobRunner() override;

    // Starts `body` on a worker with a fresh stop source. Refused (false) while a job runs.
    bool start(std::function<void(JobContext&)> body, SearchMode mode, const ErrorLog* errorLog);
    bool running() const { return running_; }
    // Cooperative stop: the job ends at its next poll.
    void requestStop();
    bool stopRequested() const { return stop_.stop_requested(); }
    // Stops the job and waits for its thread, which closes its descriptors on the way out.
    void stopAndWait();

    GuiJobReporter* reporter() const { return reporter_.get(); }

  signals:
    void progressChanged(quint64 done, quint64 total);
    void statusChanged(const QString& text);
    void noticeRaised(const QString& text);
    // The job returned; `stopped` when it was asked to stop.
    void finished(bool stopped);

  private:
    QWidget* dialog_;
    std::stop_source stop_;
    std::unique_ptr<GuiJobReporter> reporter_;
    std::unique_ptr<GuiDecisions> decisions_;
    std::jthread thread_;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace pellorin::gui
