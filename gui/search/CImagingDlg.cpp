// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CImagingDlg.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "disk/format_size.h"
#include "support/rate_estimator.h"
#include "widgets/CMapStrip.h"
#include "widgets/CValueLabel.h"
#include "widgets/gui_job.h"

namespace pellorin::gui {

namespace {

// The size text is trimmed of surrounding whitespace before it goes into labels.
QString sizeText(std::uint64_t bytes) {
    return QString::fromStdString(FormatSize(bytes)).trimmed();
}

// A size followed by its share of the whole, with one decimal, for example "… (37.5%)".
QString share(const ImagingProgress& p, std::uint64_t bytes) {
    return QStringLiteral("%1 (%2%)").arg(sizeText(bytes)).arg(p.percentOf(bytes), 0, 'f', 1);
}

}  // namespace

// The JobRunner is a child of the dialog and runs Imager::run on its own thread. The 250 ms timer
// polls the imager's snapshot into the labels and strip while a run lasts.
CImagingDlg::CImagingDlg(std::string source, SourceOpener& opener, QWidget* parent)
    : QDialog(parent), source_(std::move(source)), opener_(opener) {
    setWindowTitle(tr("Create Disk Image"));
    setAccessibleName(tr("Create Disk Image"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Copies %1 into an image file once, reading around its bad areas, with a GNU "
           "ddrescue map of what could be read. Every search can then run from the image "
           "instead of the card. Start again with the same file to continue.")
            .arg(QString::fromStdString(source_)));
    intro->setWordWrap(true);
    intro->setAccessibleName(tr("About imaging"));
    layout->addWidget(intro);

    auto* dest = new QHBoxLayout;
    auto* destLabel = new QLabel(tr("Image &file:"));
    destination_ = new QLineEdit;
    destination_->setAccessibleName(tr("Image file"));
    destLabel->setBuddy(destination_);
    browse_ = new QPushButton(tr("&Browse\u2026"));
    browse_->setAccessibleName(tr("Browse for the image file"));
    dest->addWidget(destLabel);
    dest->addWidget(destination_, 1);
    dest->addWidget(browse_);
    layout->addLayout(dest);

    auto* form = new QFormLayout;
    rescued_ = new CValueLabel(tr("Rescued"));
    unreadable_ = new CValueLabel(tr("Unreadable"));
    pending_ = new CValueLabel(tr("Still to try"));
    position_ = new CValueLabel(tr("Position and phase"));
    rate_ = new CValueLabel(tr("Read rate and time left"));
    form->addRow(tr("Rescued:"), rescued_);
    form->addRow(tr("Unreadable:"), unreadable_);
    form->addRow(tr("Still to try:"), pending_);
    form->addRow(tr("Position:"), position_);
    form->addRow(tr("Rate:"), rate_);
    layout->addLayout(form);
    strip_ = new CMapStrip;
    layout->addWidget(strip_);
    result_ = new CValueLabel(tr("Imaging result"));
    result_->setWordWrap(true);
    layout->addWidget(result_);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(tr("&Start"));
    start_->setAccessibleName(tr("Start imaging"));
    stop_ = new QPushButton(tr("S&top"));
    stop_->setAccessibleName(tr("Stop imaging"));
    stop_->setEnabled(false);
    close_ = new QPushButton(tr("&Close"));
    close_->setAccessibleName(tr("Close"));
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    job_ = new JobRunner(this);
    connect(browse_, &QPushButton::clicked, this, [this] {
        // Overwrite is not confirmed, because choosing an existing image file is how a run is
        // continued.
        const QString file = QFileDialog::getSaveFileName(
            this, tr("Image File"), destination_->text(), tr("Disk images (*.img);;All files (*)"),
            nullptr, QFileDialog::DontConfirmOverwrite);
        if (!file.isEmpty()) destination_->setText(file);
    });
    connect(start_, &QPushButton::clicked, this, &CImagingDlg::onStart);
    // Stop only asks the run to end; the controls come back in onFinished.
    connect(stop_, &QPushButton::clicked, this, [this] { job_->requestStop(); });
    connect(close_, &QPushButton::clicked, this, &CImagingDlg::reject);
    connect(job_, &JobRunner::finished, this, &CImagingDlg::onFinished);
    connect(&timer_, &QTimer::timeout, this, &CImagingDlg::showProgress);
    timer_.setInterval(250);
    resize(560, sizeHint().height());
}

// Waits for the worker, which holds raw pointers to imager_ and outcome_, so that it never
// outlives them.
CImagingDlg::~CImagingDlg() {
    job_->stopAndWait();
}

bool CImagingDlg::running() const {
    return job_->running();
}

// While a run lasts, Close and Escape only request a stop and the dialog stays open. Once
// onFinished has run, Close closes it.
void CImagingDlg::reject() {
    // Leaving stops the run; the map is saved on the way out.
    if (job_->running()) {
        job_->requestStop();
        return;
    }
    QDialog::reject();
}

void CImagingDlg::onStart() {
    // A second Start during a run is ignored.
    if (job_->running()) return;
    const QString file = destination_->text().trimmed();
    if (file.isEmpty()) {
        result_->setValue(tr("Choose the image file first."));
        return;
    }
    // The rules (not on the source's device, room for the image, a map of this medium) are
    // the core's; the dialog shows its refusal as it is.
    auto prepared =
        prepareImaging({source_, file.toStdString(), {}, firstSector_, sectorCount_}, opener_);
    if (!prepared) {
        result_->setValue(QString::fromStdString(prepared.error().message));
        QMessageBox::information(this, tr("Message"),
                                 QString::fromStdString(prepared.error().message));
        return;
    }
    // The Imager is given *source and *output, which are owned by prepared_, so prepared_ must
    // stay alive until the run ends. The map is moved into the Imager.
    prepared_ = std::make_unique<PreparedImaging>(std::move(prepared.value()));
    image_ = file;
    imager_ = std::make_unique<Imager>(*prepared_->source, *prepared_->output,
                                       std::move(prepared_->map), prepared_->comments);
    result_->setValue(prepared_->resumed ? tr("Continuing from the map beside the image.")
                                         : tr("Imaging\u2026"));
    // The lambda captures raw pointers rather than the unique_ptrs. They stay valid because
    // onFinished resets the owners only after the job has finished, and the destructor waits for
    // it.
    Imager* imager = imager_.get();
    ImagingOutcome* outcome = &outcome_;
    job_->start([imager, outcome](JobContext& job) { *outcome = imager->run(job); },
                SearchMode::None, nullptr);
    // The destination stays fixed while the image is written; onFinished enables these controls
    // again.
    start_->setEnabled(false);
    destination_->setEnabled(false);
    browse_->setEnabled(false);
    stop_->setEnabled(true);
    timer_.start();
}

void CImagingDlg::showProgress() {
    // Does nothing between runs, since onFinished resets imager_.
    if (!imager_) return;
    const ImagingProgress p = imager_->snapshot();
    rescued_->setValue(share(p, p.rescued));
    unreadable_->setValue(share(p, p.unreadable));
    pending_->setValue(share(p, p.pending));
    // Shows the position in hex, such as 0x1f400, then the phase name.
    position_->setValue(QStringLiteral("0x%1, %2")
                            .arg(p.position, 0, 16)
                            .arg(QString::fromLatin1(imagingPhaseName(p.phase))));
    // When no time-left estimate exists, "?" is shown.
    rate_->setValue(p.phase == ImagingPhase::Finished
                        ? tr("done")
                        : QStringLiteral("%1, %2 left")
                              .arg(QString::fromStdString(formatThroughput(p.bytesPerSecond, 1)))
                              .arg(QString::fromStdString(
                                  p.secondsLeft ? formatDuration(*p.secondsLeft) : "?")));
    strip_->setStrip(p.strip,
                     tr("Rescued %1, unreadable %2, still to try %3")
                         .arg(share(p, p.rescued), share(p, p.unreadable), share(p, p.pending)));
}

void CImagingDlg::onFinished() {
    // The timer is stopped and one last snapshot is shown before imager_ is reset. After the
    // reset, showProgress would return without drawing, and the final numbers would never be
    // shown.
    timer_.stop();
    showProgress();
    lastEnd_ = outcome_.end;
    result_->setValue(QString::fromStdString(outcome_.message));
    stop_->setEnabled(false);
    start_->setEnabled(true);
    destination_->setEnabled(true);
    browse_->setEnabled(true);
    // imageReady is emitted only when the last snapshot shows rescued bytes, so an empty image is
    // never offered.
    const bool anything = outcome_.last.rescued > 0;
    imager_.reset();
    prepared_.reset();
    if (anything) emit imageReady(image_);
}

}  // namespace pellorin::gui
