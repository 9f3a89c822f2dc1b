// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results state of the Basic and Deep Search dialogs: the result view with "Save Data" and
// "Save Log", and the save's whole course (advice, destination, same-medium warning, saving
// dialog, closing message). The dialog around it keeps the drive tree and the jobs.

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "log/log_session.h"
#include "results/CResultView.h"
#include "save/save_selection.h"
#include "widgets/gui_settings.h"

namespace pellorin {
class Session;
}

namespace pellorin::gui {

class CSavingDlg;

// The parts of the save and log courses a test replaces; the defaults ask the user.
struct ResultHooks {
    // The destination folder (after the save advice); empty: cancelled.
    std::function<QString(QWidget*)> pickDestination;
    // Whether the folder lies on the device `source` is read from: the save is refused.
    std::function<bool(const std::string& source, const std::string& folder)> sameDevice;
    // Whether the folder lies on the drive of the image `source`, and the advice then: true
    // to save there all the same.
    std::function<bool(const std::string& source, const std::string& folder)> besideImage;
    std::function<bool(QWidget*, const QString& advice)> saveBesideImage;
    // Opens a file or folder with the desktop's application for it.
    std::function<bool(const QUrl&)> open;
    // The closing message of a save; true when the folder is to be opened.
    std::function<bool(QWidget*, const QString& text)> saved;
    // Called with the saving dialog before it runs (tests press Skip and Stop through it).
    std::function<void(CSavingDlg*)> savingShown;
    // The file to write a log to; empty: cancelled.
    std::function<QString(QWidget*)> pickLogToSave;
    // The file of a log to load; empty: cancelled.
    std::function<QString(QWidget*)> pickLogToLoad;
    // An information message (caption "Message").
    std::function<void(QWidget*, const QString&)> inform;
    // Where saved files are written; unset: the local file system.
    std::shared_ptr<OutputFiles> output;

    // `settings`: where the destination dialog starts and what it remembers; null: nothing.
    static ResultHooks defaults(std::shared_ptr<GuiSettings> settings = nullptr);
};

class CResultPanel : public QWidget {
    Q_OBJECT
  public:
    CResultPanel(Session& session, ResultHooks& hooks, QWidget* parent = nullptr);

    // What a saved log records about the scanned item (the dialog knows its drive tree).
    std::function<LogSourceInfo()> logSource;

    void showResult(const QString& summary);
    void clearResult();

    // "Save Data": the whole course; false when nothing was saved.
    bool saveData();
    // "Save Log"; false when no log was written (cancelled or failed).
    bool saveLog();
    bool logSaved() const { return logSaved_; }
    bool saving() const { return saving_; }
    const std::optional<SaveSummary>& lastSave() const { return lastSave_; }

    CResultView* view() const { return view_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* saveDataButton() const { return saveData_; }
    QPushButton* saveLogButton() const { return saveLog_; }

  signals:
    void savingChanged(bool saving);
    // The wait box of a log being written is shown (true) or gone (false).
    void logSaving(bool shown);

  private:
    Session& session_;
    ResultHooks& hooks_;
    CResultView* view_;
    CValueLabel* summary_;
    QPushButton* saveData_;
    QPushButton* saveLog_;
    bool logSaved_ = false;
    bool saving_ = false;
    std::optional<SaveSummary> lastSave_;
};

}  // namespace pellorin::gui
