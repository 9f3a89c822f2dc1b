// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The saving dialog: runs the core's save of what the check marks chose on a worker, and shows
// first the count of the selection, then the file being saved, the counts and two bars, with
// Skip and Stop. Questions of the save
// (name collisions, long paths) come through the job's decisions on the GUI thread.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "save/save_selection.h"
#include "widgets/CValueLabel.h"
#include "widgets/gui_job.h"

namespace pellorin {
class Session;
}

namespace pellorin::gui {

class CSavingDlg : public QDialog {
    Q_OBJECT
  public:
    CSavingDlg(Session& session, SaveRequest request, QWidget* parent = nullptr);
    ~CSavingDlg() override;

    // Starts the save on its worker (exec() starts it too).
    void start();
    bool running() const { return job_->running(); }
    // After the dialog closed: what the save did, or why it did not run.
    const std::optional<SaveSummary>& outcome() const { return outcome_; }
    const QString& failure() const { return failure_; }
    // Messages the save raised on the way ("Cannot create ...", "Not saved: ...").
    const QStringList& notices() const { return notices_; }

    // Stop without the question, for the owner that is closing.
    void stopNow();
    // Answers "Do you want to stop saving?" with this instead of asking (tests).
    std::optional<bool> stopAnswer;

    // The selection is being counted (nothing is written yet); Stop then ends the save
    // without asking.
    bool countingNow() const { return pages_->currentIndex() == 0; }
    QLabel* countedFilesLabel() const { return countedFiles_; }

    QPushButton* skipButton() const { return skip_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* fileNameLabel() const { return fileName_; }
    QLabel* filesLabel() const { return files_; }
    QLabel* foldersLabel() const { return folders_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // the close box asks as Stop does

  private:
    class Watcher;
    void onStop();
    void showCounters(const SaveCounters& c);
    void showCount(const SaveCounters& c);
    void countDone(const SaveCounters& c);
    void onFinished();

    Session& session_;
    SaveRequest request_;
    JobRunner* job_;
    std::unique_ptr<Watcher> watcher_;
    std::optional<SaveSummary> outcome_;
    QString failure_;
    QStringList notices_;
    bool started_ = false;
    bool fullShown_ = false;
    quint64 fileStartBytes_ = 0;
    quint64 fileSize_ = 0;

    QStackedWidget* pages_;
    CValueLabel* countedFiles_;
    CValueLabel* countedFolders_;
    CValueLabel* fileName_;
    CValueLabel* filePath_;
    CValueLabel* current_;
    CValueLabel* files_;
    CValueLabel* folders_;
    CValueLabel* invalid_;
    CValueLabel* totals_;
    QProgressBar* fileBar_;
    QProgressBar* folderBar_;
    QPushButton* skip_;
    QPushButton* stop_;
};

}  // namespace pellorin::gui
