// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/CScanProgressInfo.h"

namespace pellorin::gui {

// Rates are measured over a 20-second window on the given clock.
CScanProgressInfo::CScanProgressInfo(QWidget* parent, RateEstimator::Now now)
    : CValueLabel("Progress details", parent), rate_(std::chrono::seconds(20), std::move(now)) {
    setObjectName("CScanProgressInfo");
    setWordWrap(true);
}

void CScanProgressInfo::start(std::uint64_t unitBytes, bool countsFiles) {
    countsFiles_ = countsFiles;
    // Everything from the previous scan is cleared before the first refresh, so no old counts or
    // rates show.
    rate_.reset();
    tally_.clear();
    unitBytes_ = unitBytes;
    done_ = total_ = 0;
    running_ = true;
    refresh();
}

void CScanProgressInfo::progress(std::uint64_t done, std::uint64_t total) {
    // A pass that starts again at the range start (the Thorough pass) restarts the window.
    rate_.sample(done);
    done_ = done;
    total_ = total;
    refresh();
}

void CScanProgressInfo::filesFound(const QStringList& extensions) {
    for (const QString& extension : extensions) tally_.add(extension.toStdString());
    // An empty list changes nothing, so the text is not rebuilt.
    if (!extensions.isEmpty()) refresh();
}

void CScanProgressInfo::finish() {
    running_ = false;
    refresh();
}

// Builds the line from up to three parts joined by a middle dot: the found files (or "0 so far"
// for a carving search), then, only while running, the throughput once a rate exists and the time
// left.
void CScanProgressInfo::refresh() {
    QStringList parts;
    if (tally_.total() > 0)
        parts << tr("Found %1 file%2: %3")
                     .arg(tally_.total())
                     .arg(tally_.total() == 1 ? "" : "s")
                     .arg(QString::fromStdString(tally_.text()));
    else if (countsFiles_)
        parts << tr("Found 0 files so far");
    if (running_) {
        const double rate = rate_.rate();
        if (rate > 0) parts << QString::fromStdString(formatThroughput(rate, unitBytes_));
        const auto left = rate_.secondsLeft(total_);
        // An empty estimate shows as "estimating" until the window has enough samples.
        parts << (left ? tr("%1 left").arg(QString::fromStdString(formatDuration(*left)))
                       : tr("time left: estimating..."));
    }
    setValue(parts.join(QStringLiteral("   \u00b7   ")));
}

}  // namespace pellorin::gui
