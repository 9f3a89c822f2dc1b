// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/CSavingDlg.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>

#include "save/save_decisions.h"
#include "session/session.h"
#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {

// done is clamped to total, so a counter that runs past its total reads as full: done 12 of 10
// shows "10 / 10".
QString counts(std::uint64_t done, std::uint64_t total) {
    return QString("%1 / %2").arg(std::min(done, total)).arg(total);
}

}  // namespace

// Runs on the save's thread: hands the counters to the dialog (at most every 50 ms, and always
// at the end of a file that finishes the save) and passes Skip presses to the engine.
class CSavingDlg::Watcher : public SaveWatcher {
  public:
    // The raw dialog pointer serves only as the context object of the queued call, and it is
    // wrapped in a QPointer before use.
    explicit Watcher(CSavingDlg* dialog) : dialog_(dialog) {}

    void fileStarted(const SaveCounters& c) override { post(c, false, &CSavingDlg::showCounters); }
    void fileEnded(const SaveCounters& c) override {
        // The throttle is bypassed when saved plus invalid files reach the selection. For example,
        // 9 saved plus 1 invalid of 10 forces the last update through even if it comes within 50
        // ms of the previous one.
        post(c, c.filesSaved + c.invalid >= c.selectedFiles, &CSavingDlg::showCounters);
    }
    // exchange(false) reads the press and clears it in one atomic step. Each Skip press is taken
    // once, and several presses made before the engine asks count as one.
    bool takeSkip() override { return skip.exchange(false); }
    void counting(const SaveCounters& c) override { post(c, false, &CSavingDlg::showCount); }
    // The end of the count is always delivered, since countDone switches the dialog to the save
    // page.
    void counted(const SaveCounters& c) override { post(c, true, &CSavingDlg::countDone); }

    std::atomic<bool> skip{false};

  private:
    // Runs on the save's thread. Updates closer than 50 ms to the last throttled one are dropped
    // unless always is set.
    void post(const SaveCounters& c, bool always, void (CSavingDlg::*show)(const SaveCounters&)) {
        const auto now = std::chrono::steady_clock::now();
        if (!always && now - last_ < std::chrono::milliseconds(50)) return;
        // Only the throttled updates move the clock: the end of the count must not hide the
        // first file, which a question about it may keep on screen.
        if (!always) last_ = now;
        // The QPointer is checked when the queued call runs, so the call does nothing if the
        // dialog has been destroyed in the meantime.
        QPointer<CSavingDlg> dialog = dialog_;
        // The queued call runs in the dialog's thread, so widgets are touched only there. The
        // counters are captured by value because the worker keeps changing its own copy.
        QMetaObject::invokeMethod(
            dialog_,
            [dialog, c, show] {
                if (dialog) (dialog->*show)(c);
            },
            Qt::QueuedConnection);
    }

    CSavingDlg* dialog_;
    std::chrono::steady_clock::time_point last_{};
};

// Builds two stacked pages, count then save, and points the request's watcher at this dialog's
// Watcher so that engine reports reach this dialog.
CSavingDlg::CSavingDlg(Session& session, SaveRequest request, QWidget* parent)
    : QDialog(parent), session_(session), request_(std::move(request)) {
    setWindowTitle(tr("Saving Files..."));
    setObjectName("CSavingDlg");
    job_ = new JobRunner(this);
    watcher_ = std::make_unique<Watcher>(this);
    // request_ carries a raw pointer into watcher_; the copy made in start() carries the same
    // pointer to the worker.
    request_.watcher = watcher_.get();

    auto* layout = new QVBoxLayout(this);
    // First the count of what was chosen (a large selection takes a while: every folder's
    // directory is read), then the save.
    pages_ = new QStackedWidget;
    layout->addWidget(pages_);
    auto* countPage = new QWidget;
    auto* countLayout = new QVBoxLayout(countPage);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->addWidget(new QLabel(tr("Calculating Total Number of Files, Please Wait ...")));
    auto* countForm = new QFormLayout;
    countedFiles_ = new CValueLabel("Total files");
    countedFiles_->setValue("0");
    countedFolders_ = new CValueLabel("Total folders");
    countedFolders_->setValue("0");
    countForm->addRow(tr("Total Files : "), countedFiles_);
    countForm->addRow(tr("Total Folders : "), countedFolders_);
    countLayout->addLayout(countForm);
    auto* countBar = new QProgressBar;
    countBar->setRange(0, 0);  // how much is left to count is not known until it is counted
    countBar->setAccessibleName("Counting");
    countLayout->addWidget(countBar);
    countLayout->addStretch(1);
    pages_->addWidget(countPage);
    auto* savePage = new QWidget;
    auto* saveLayout = new QVBoxLayout(savePage);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(savePage);
    auto* form = new QFormLayout;
    auto label = [](const QString& accessible) {
        auto* l = new CValueLabel(accessible);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    fileName_ = label("File name");
    filePath_ = label("File path");
    filePath_->setWordWrap(true);
    current_ = label("Recovered current file");
    current_->setValue(tr("0 / 0 Bytes"));
    files_ = label("Total files recovered");
    files_->setValue("0 / 0");
    folders_ = label("Total folders recovered");
    folders_->setValue("0 / 0");
    invalid_ = label("Invalid entries");
    invalid_->setValue("0");
    form->addRow(tr("File Name :"), fileName_);
    form->addRow(tr("File Path  :"), filePath_);
    form->addRow(tr(" Recovered Current File : "), current_);
    form->addRow(tr("Total Files Recovered : "), files_);
    form->addRow(tr("Total Folders Recovered : "), folders_);
    form->addRow(tr("Invalid (not saved) Entries : "), invalid_);
    saveLayout->addLayout(form);
    totals_ = label("Selected data");
    totals_->setWordWrap(true);
    saveLayout->addWidget(totals_);
    fileBar_ = new QProgressBar;
    fileBar_->setAccessibleName("Files saved");
    folderBar_ = new QProgressBar;
    folderBar_->setAccessibleName("Folders saved");
    for (auto* bar : {fileBar_, folderBar_}) {
        // A range of 0..1 makes the bars start empty, whereas 0..0 would show a busy indicator.
        bar->setRange(0, 1);
        bar->setValue(0);
        saveLayout->addWidget(bar);
    }
    auto* hint = new QLabel(texts::tr(texts::kHintStopSaving));
    hint->setWordWrap(true);
    saveLayout->addWidget(hint);
    auto* row = new QHBoxLayout;
    row->addStretch();
    skip_ = new QPushButton(tr("Skip"));
    stop_ = new QPushButton(tr("Stop"));
    for (auto* b : {skip_, stop_}) {
        // Without this, Enter would press Skip or Stop as the default button.
        b->setAutoDefault(false);
        b->setAccessibleName(b->text());
        row->addWidget(b);
    }
    skip_->setEnabled(false);  // nothing is being saved while counting
    skip_->setAccessibleDescription(tr("Leave the file being saved and go on with the next"));
    stop_->setAccessibleDescription(tr("Stop saving"));
    layout->addLayout(row);
    setMinimumWidth(520);

    // Skip only sets the flag; the engine reads and clears it through takeSkip.
    connect(skip_, &QPushButton::clicked, this, [this] { watcher_->skip = true; });
    connect(stop_, &QPushButton::clicked, this, &CSavingDlg::onStop);
    // progressChanged reports total bytes written. Subtracting where the current file started
    // gives that file's share: with a start of 4096 and done at 5000, it shows 904. A value below
    // the start shows 0, and the share is clamped to fileSize_.
    connect(job_, &JobRunner::progressChanged, this, [this](quint64 done, quint64) {
        const quint64 now = done > fileStartBytes_ ? done - fileStartBytes_ : 0;
        current_->setValue(tr("%1 / %2 Bytes").arg(std::min(now, fileSize_)).arg(fileSize_));
    });
    connect(job_, &JobRunner::noticeRaised, this, [this](const QString& text) {
        // The destination-full message is shown only once per save; every other message is
        // collected into notices_ for the owner to read.
        if (text == kDestinationFull) {
            if (fullShown_) return;
            fullShown_ = true;
            QMessageBox::information(this, texts::tr(texts::kCaption), text);
            return;
        }
        notices_ << text;
    });
}

// Stopping the worker in the body matters because members such as watcher_ and request_ are
// destroyed only after the body returns, and the worker still uses them through the request.
CSavingDlg::~CSavingDlg() {
    job_->stopAndWait();
}

// exec() shows the dialog, so the save starts here on the first show; started_ keeps a later show
// from starting it again.
void CSavingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) start();
}

void CSavingDlg::start() {
    if (started_) return;
    started_ = true;
    // The worker receives a session pointer, a copy of the request and the shared result, so it
    // never reads the dialog's own members.
    Session* session = &session_;
    const SaveRequest request = request_;
    // The result is shared by the worker and the finished handler. Its preset error stands only if
    // the worker never assigns a value, and it then becomes failure_.
    auto result =
        std::make_shared<Result<SaveSummary>>(makeError(ErrorKind::Io, "The save did not run."));
    // Whether the save succeeded or not, the handler fills exactly one of outcome_ or failure_ and
    // then closes the dialog through onFinished.
    connect(job_, &JobRunner::finished, this, [this, result](bool) {
        if (*result)
            outcome_ = result->value();
        else
            failure_ = QString::fromStdString(result->error().message);
        onFinished();
    });
    job_->start([session, request,
                 result](JobContext& job) { *result = saveSelection(*session, request, job); },
                session_.mode(), nullptr);
}

void CSavingDlg::showCounters(const SaveCounters& c) {
    const QFileInfo file(QString::fromStdString(c.currentFile));
    fileName_->setValue(file.fileName());
    filePath_->setValue(file.path());
    // Records the total byte count at which the current file began, clamped so it cannot wrap:
    // 10000 written with 3000 of the current file gives 7000. The progressChanged handler
    // subtracts this value.
    fileStartBytes_ = c.bytesWritten - std::min(c.bytesWritten, c.currentFileBytes);
    fileSize_ = c.currentFileSize;
    current_->setValue(tr("%1 / %2 Bytes").arg(c.currentFileBytes).arg(c.currentFileSize));
    files_->setValue(counts(c.filesSaved, c.selectedFiles));
    folders_->setValue(counts(c.foldersMade, c.selectedFolders));
    invalid_->setValue(QString::number(c.invalid));
    totals_->setValue(tr("( Total selected recovered data to be saved : %1 Files, %2 Folders )")
                          .arg(c.selectedFiles)
                          .arg(c.selectedFolders));
    // For example, a total of 250000 with 125000 done gives a range of 0..1000 and a value of 500.
    // A total of 0 gives a range of 0..1 and a value of 0, so the bar never turns into a busy
    // indicator.
    auto bar = [](QProgressBar* b, std::uint64_t done, std::uint64_t total) {
        // Bars count in int: large totals are scaled to a thousand steps.
        const int max = total > 1000 ? 1000 : static_cast<int>(std::max<std::uint64_t>(total, 1));
        b->setRange(0, max);
        b->setValue(total ? static_cast<int>(std::min(done, total) * max /
                                             std::max<std::uint64_t>(total, 1))
                          : 0);
    };
    bar(fileBar_, c.filesSaved, c.selectedFiles);
    bar(folderBar_, c.foldersMade, c.selectedFolders);
}

// Count updates are applied only while the count page is current; late ones arriving after the
// switch are ignored.
void CSavingDlg::showCount(const SaveCounters& c) {
    if (!countingNow()) return;
    countedFiles_->setValue(QString::number(c.selectedFiles));
    countedFolders_->setValue(QString::number(c.selectedFolders));
}

// The order matters: showCount must run while page 0 is still current, or countingNow() would make
// it skip the final count.
void CSavingDlg::countDone(const SaveCounters& c) {
    showCount(c);
    pages_->setCurrentIndex(1);
    skip_->setEnabled(true);
    showCounters(c);
}

void CSavingDlg::onStop() {
    if (!job_->running()) return;
    // Nothing is written yet while counting: Stop ends it without the question.
    if (countingNow()) {
        job_->requestStop();
        return;
    }
    // stopAnswer, when set, replaces the question.
    const bool yes = stopAnswer ? *stopAnswer
                                : QMessageBox::question(this, texts::tr(texts::kCaption),
                                                        tr("Do you want to stop saving?"),
                                                        QMessageBox::Yes | QMessageBox::No,
                                                        QMessageBox::No) == QMessageBox::Yes;
    // Running is checked again because the save may have finished while the question was open.
    if (yes && job_->running()) job_->requestStop();
}

void CSavingDlg::stopNow() {
    job_->stopAndWait();
}

// The close box and Esc do not close a running save; they go through Stop, and the dialog closes
// later when the job finishes.
void CSavingDlg::reject() {
    if (job_->running()) {
        onStop();
        return;
    }
    QDialog::reject();
}

// The dialog is accepted even when the save failed; the owner tells the cases apart through
// outcome() and failure().
void CSavingDlg::onFinished() {
    if (outcome_) showCounters(outcome_->counters);
    accept();
}

}  // namespace pellorin::gui
