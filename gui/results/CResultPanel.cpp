// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/CResultPanel.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "disk/bad_sector_map.h"
#include "log/log_texts.h"
#include "platform/same_device.h"
#include "results/CSavingDlg.h"
#include "results/carve_destination.h"
#include "save/listing.h"
#include "save/save_decisions.h"
#include "session/session.h"
#include "widgets/CPleaseWait.h"
#include "widgets/gui_job.h"
#include "widgets/gui_texts.h"
#include "widgets/save_dialogs.h"

namespace pellorin::gui {

namespace {

// The explicit length lets a view that is not zero-terminated convert correctly; the bytes are
// read as UTF-8.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The closing text of a save: the core's outcome line, and when not everything chosen was
// saved, its counts, the reasons and what the save raised on the way; what the medium could not
// give (sectors written as zeros, files that hold them) in either case.
QString closingText(const SaveSummary& summary, const MediumState& medium,
                    const QStringList& notices) {
    // The outcome line always comes first, whatever else follows.
    QStringList lines{qs(saveOutcomeLine(summary, true))};
    // Only an incomplete save adds detail: a blank line, the summary lines, then at most ten
    // notices; with 14 notices, ten are listed and "... and 4 more" closes them.
    if (!summary.complete()) {
        lines << QString();
        for (const std::string& line : saveSummaryLines(summary)) lines << qs(line);
        for (int i = 0; i < notices.size() && i < 10; ++i) lines << notices[i];
        if (notices.size() > 10) lines << QString("... and %1 more").arg(notices.size() - 10);
    }
    // The medium's own lines are added in either case, at most ten of them, behind a blank line
    // only when there are any.
    const auto mediumLines = mediumSummaryLines(medium, summary.counters.damagedFiles, 10);
    if (!mediumLines.empty()) lines << QString();
    for (const std::string& line : mediumLines) lines << qs(line);
    return lines.join('\n');
}

}  // namespace

// Each default hook wraps a real dialog or desktop call; the lambdas hold their own copy of the
// settings pointer, which may be null.
ResultHooks ResultHooks::defaults(std::shared_ptr<GuiSettings> settings) {
    ResultHooks h;
    h.pickDestination = [settings](QWidget* parent) -> QString {
        // The advice is shown once per save, before the first folder dialog, not again when a
        // folder is refused.
        CSaveMsg advice(parent);
        advice.exec();
        for (;;) {
            const QString folder = QFileDialog::getExistingDirectory(
                parent, "Select destination folder.",
                settings ? settings->lastDestination() : QString());
            // An empty result from the folder dialog is taken as Cancel and ends the loop with an
            // empty string.
            if (folder.isEmpty()) return {};
            // Only a folder that ChooseDestination accepts is remembered and returned; a refused
            // one gives a message and the folder dialog opens again.
            if (ChooseDestination(folder.toStdString())) {
                if (settings) settings->setLastDestination(folder);
                return folder;
            }
            QMessageBox::information(parent, texts::tr(texts::kCaption), kInvalidDestination);
        }
    };
    h.sameDevice = [](const std::string& source, const std::string& folder) {
        return destinationOnSource(source, folder);
    };
    h.besideImage = [](const std::string& source, const std::string& folder) {
        return destinationBesideImage(source, folder);
    };
    h.saveBesideImage = [](QWidget* parent, const QString& advice) {
        return QMessageBox::question(
                   parent, texts::tr(texts::kCaption), advice + "\n\n" + kUseFolderQuestion,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    h.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The closing box shows the text; its answer tells the caller whether to open the destination
    // folder.
    h.saved = [](QWidget* parent, const QString& text) {
        Open_Export_Folder box(text, parent);
        box.exec();
        return box.openFolder();
    };
    h.pickLogToSave = [](QWidget* parent) {
        QString file = QFileDialog::getSaveFileName(parent, "Save Recovery Log", QString(),
                                                    "RMX Files (*.RMX)");
        // The extension is added only when the name has none: "log" becomes "log.RMX", while
        // "log.txt" is kept as typed.
        if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) file += ".RMX";
        return file;
    };
    h.pickLogToLoad = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, "Load Recovery Log", QString(),
                                            "RMX Files (*.RMX *.rmx);;All files (*)");
    };
    h.inform = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, texts::tr(texts::kCaption), text);
    };
    return h;
}

// The session and the hooks are held by reference, so both must outlive the panel.
CResultPanel::CResultPanel(Session& session, ResultHooks& hooks, QWidget* parent)
    : QWidget(parent), session_(session), hooks_(hooks) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    summary_ = new CValueLabel("Search result");
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    view_ = new CResultView(session_, this);
    // hooks_ is read at each call, so a hook set after construction is used; with no open hook the
    // view's opener reports failure.
    view_->setOpener([this](const QUrl& url) { return hooks_.open && hooks_.open(url); });
    layout->addWidget(view_, 1);
    auto* row = new QHBoxLayout;
    saveLog_ = new QPushButton("Save Log");
    saveLog_->setAccessibleName("Save Log");
    saveLog_->setAccessibleDescription(
        "Save the index of the recovered files and folders to load it later without scanning");
    saveData_ = new QPushButton("Save Data");
    saveData_->setAccessibleName("Save Data");
    saveData_->setAccessibleDescription("Save the checked files and folders");
    // With auto-default off, Enter in the surrounding dialog does not press either button.
    for (auto* b : {saveLog_, saveData_}) b->setAutoDefault(false);
    row->addWidget(saveLog_);
    row->addStretch();
    row->addWidget(saveData_);
    layout->addLayout(row);
    connect(saveData_, &QPushButton::clicked, this, [this] { saveData(); });
    connect(saveLog_, &QPushButton::clicked, this, [this] { saveLog(); });
}

// The medium note joins the summary after a blank line, or stands alone when the summary is empty;
// an empty text hides the label.
void CResultPanel::showResult(const QString& summary) {
    QString text = summary;
    // A medium that ends before its file system: said once, the files it cuts are marked.
    if (auto reader = session_.openSelected()) {
        ListContext ctx{session_, *reader};
        const std::string note = mediumShorterNote(ctx);
        if (!note.empty()) text += (text.isEmpty() ? "" : "\n\n") + qs(note);
    }
    summary_->setValue(text);
    summary_->setVisible(!text.isEmpty());
    // A new result has no log written for it yet and no save outcome.
    logSaved_ = false;
    lastSave_.reset();
    view_->showResult();
}

void CResultPanel::clearResult() {
    summary_->clearValue();
    view_->clearResult();
    lastSave_.reset();
}

bool CResultPanel::saveData() {
    // exec() below runs a nested event loop, so a second click could arrive while a save is still
    // running; this flag turns it away.
    if (saving_) return false;
    const ResultSelection chosen = view_->selection();
    if (chosen.empty()) {
        hooks_.inform(this, kNothingSelected);
        return false;
    }
    const QString folder = hooks_.pickDestination(this);
    if (folder.isEmpty()) return false;
    const std::string& source = session_.selection.drivePath;
    // Each destination check runs only when its hook is set; a test that leaves sameDevice unset
    // skips the refusal.
    if (hooks_.sameDevice && hooks_.sameDevice(source, folder.toStdString())) {
        // Every file written there may land on the sectors of a lost one: never saved there.
        hooks_.inform(this, qs(destinationOnSourceRefusal(folder.toStdString(), source)));
        return false;
    }
    // The advice question is asked only when besideImage says yes; declining it ends the save
    // before anything is written.
    if (hooks_.besideImage && hooks_.besideImage(source, folder.toStdString()) &&
        !hooks_.saveBesideImage(this,
                                qs(destinationBesideImageAdvice(folder.toStdString(), source))))
        return false;

    SaveRequest request;
    request.destination = folder.toStdString();
    request.folders = chosen.folders;
    request.files = chosen.files;
    request.ownFilesOf = chosen.ownFilesOf;
    // A null pointer here means the files go to the local file system.
    request.output = hooks_.output.get();
    // savingChanged is emitted on both sides of the dialog's run, so listeners can block actions
    // for exactly that span.
    saving_ = true;
    emit savingChanged(true);
    CSavingDlg dialog(session_, std::move(request), this);
    if (hooks_.savingShown) hooks_.savingShown(&dialog);
    dialog.exec();
    saving_ = false;
    emit savingChanged(false);
    lastSave_ = dialog.outcome();
    // No outcome means the save failed as a whole; the dialog's failure text is the only message.
    if (!lastSave_) {
        hooks_.inform(this, dialog.failure());
        return false;
    }
    // Stopped before anything was written: back to the choosing, with nothing to tell.
    if (lastSave_->stoppedWhileCounting) return false;
    // open is tried only when the user asked for the folder in the closing box; if no application
    // opens it, that is reported.
    if (hooks_.saved(this, closingText(*lastSave_, session_.medium, dialog.notices())) &&
        !hooks_.open(QUrl::fromLocalFile(folder)))
        hooks_.inform(this, texts::trFormat(texts::kNoFileManager, folder.toUtf8().constData()));
    // A save that wrote some files but not all still counts as saved here.
    return lastSave_->counters.filesSaved > 0;
}

bool CResultPanel::saveLog() {
    // The refusal text decides alone: when it is non-empty, no file dialog is shown.
    const std::string refusal = saveLogRefusal(!session_.tree.empty(), false);
    if (!refusal.empty()) {
        hooks_.inform(this, QString::fromStdString(refusal));
        return false;
    }
    const QString file = hooks_.pickLogToSave(this);
    if (file.isEmpty()) return false;
    // Without a logSource callback, a default LogSourceInfo is written.
    const LogSourceInfo source = logSource ? logSource() : LogSourceInfo{};
    // A large result takes a while to write: the worker writes it while the wait box runs and
    // the dialog takes no clicks.
    const SearchState* session = &session_;
    const std::string path = file.toStdString();
    // Shared ownership lets the worker write the error while this function reads it after the loop
    // ends.
    auto failure = std::make_shared<std::optional<std::string>>();
    JobRunner job(this);
    QEventLoop written;
    // The connection is made before the job starts, so a job that ends at once still quits the
    // loop.
    connect(&job, &JobRunner::finished, &written, &QEventLoop::quit);
    CPleaseWait wait(qs(logtext::kSaveWait), this);
    QWidget* dialog = window();
    // The whole window is disabled, not just the panel, so no other control of the dialog can
    // start work while the log is written.
    dialog->setEnabled(false);
    wait.start(dialog);
    emit logSaving(true);
    job.start(
        [session, source, path, failure](JobContext&) {
            if (Status st = saveRecoveryLog(*session, source, path); !st)
                *failure = st.error().message;
        },
        session_.mode(), nullptr);
    written.exec();
    wait.stop();
    dialog->setEnabled(true);
    emit logSaving(false);
    // The message names the chosen file and gives the core's error text.
    if (failure->has_value()) {
        hooks_.inform(this, "The recovery log could not be saved to " + file + ":\n" +
                                QString::fromStdString(**failure));
        return false;
    }
    // logSaved_ is set only after a successful write; a failed or cancelled save leaves it as it
    // was.
    logSaved_ = true;
    hooks_.inform(this, qs(logtext::kSaved));
    return true;
}

}  // namespace pellorin::gui
