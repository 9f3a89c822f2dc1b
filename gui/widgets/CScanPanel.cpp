// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CScanPanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/gui_texts.h"

namespace pellorin::gui {

// Builds two stacked parts under one layout: the progress box (status, current sector beside the
// total, bar, details) and the summary line below it. Both start hidden until begin() or
// beginSteps() shows the progress.
CScanPanel::CScanPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    progressBox_ = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressBox_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    status_ = new CValueLabel("Search status");
    status_->setWordWrap(true);
    progressLayout->addWidget(status_);
    auto* counts = new QHBoxLayout;
    currentSector_ = new CValueLabel("Current sector");
    currentSector_->setValue("0");
    totalLabel_ = new CValueLabel("Sectors to scan");
    counts->addWidget(currentSector_);
    counts->addWidget(totalLabel_);
    counts->addStretch();
    progressLayout->addLayout(counts);
    bar_ = new QProgressBar;
    // The bar counts in thousandths, so setSteps() and setProgress() scale their ratios to
    // 0..1000.
    bar_->setRange(0, 1000);
    progressLayout->addWidget(bar_);
    details_ = new CScanProgressInfo;
    progressLayout->addWidget(details_);
    layout->addWidget(progressBox_);
    progressBox_->hide();
    summary_ = new CValueLabel("Search result");
    summary_->setWordWrap(true);
    summary_->hide();
    layout->addWidget(summary_);
    bar_->setAccessibleName("Search progress");
}

void CScanPanel::beginSteps(const QString& status) {
    progressBox_->show();
    summary_->hide();
    status_->setValue(status);
    currentSector_->clearValue();
    totalLabel_->clearValue();
    details_->clearValue();
    bar_->setValue(0);
}

void CScanPanel::setSteps(quint64 done, quint64 total) {
    // For example, 3 of 8 steps gives 3 * 1000 / 8 = 375. A total of 0 leaves the bar empty, and
    // the min keeps a count past its total at 1000.
    bar_->setValue(total ? static_cast<int>(std::min<quint64>(1000, done * 1000 / total)) : 0);
}

void CScanPanel::hideProgress() {
    progressBox_->hide();
}

void CScanPanel::begin(const QString& status, std::uint64_t start, std::uint64_t end,
                       bool countsFiles) {
    // The details count in 512-byte sectors.
    details_->start(512, countsFiles);
    start_ = start;
    end_ = end;
    progressBox_->show();
    summary_->hide();
    currentSector_->setValue(QString::number(start));
    // The total shown is the absolute end sector, not the length of the range.
    totalLabel_->setValue(
        texts::trFormat(texts::kSectorsScannedOfTotal, static_cast<unsigned long long>(end)));
    bar_->setValue(0);
    status_->setValue(status);
}

void CScanPanel::setProgress(quint64 done, quint64 total) {
    currentSector_->setValue(QString::number(done));
    // A total of 0 falls back to the end given to begin(). Both differences stop at zero, so a
    // sector before start_ or an end not past it leaves the bar at 0. For example, with start 100,
    // end 300 and done 150: 50 * 1000 / 200 = 250.
    const quint64 end = total ? total : end_;
    const quint64 span = end > start_ ? end - start_ : 0;
    const quint64 along = done > start_ ? done - start_ : 0;
    bar_->setValue(span ? static_cast<int>(std::min<quint64>(1000, along * 1000 / span)) : 0);
    details_->progress(done, end);
}

void CScanPanel::finish(ScanEnding ending, const QString& summary) {
    // The details drop their time-left part before the status changes.
    details_->finish();
    switch (ending) {
        case ScanEnding::Completed:
            status_->setValue(tr("Completed."));
            // Only a completed scan fills the bar; the other endings leave it where it stood.
            bar_->setValue(1000);
            break;
        case ScanEnding::Stopped:
            status_->setValue(tr("Stopped."));
            break;
        case ScanEnding::MediumGone:
            status_->setValue(tr("Cut short: the medium stopped answering."));
            break;
    }
    summary_->setValue(summary);
    summary_->show();
}

void CScanPanel::reset() {
    summary_->clearValue();
    summary_->hide();
    progressBox_->hide();
}

}  // namespace pellorin::gui
