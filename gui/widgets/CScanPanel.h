// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress of a running scan (status text, current sector of the total, bar) and the summary
// it leaves behind when it ends.

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <cstdint>

#include "widgets/CScanProgressInfo.h"
#include "widgets/CValueLabel.h"

namespace pellorin::gui {

// How a scan ended: it read its whole range, the user stopped it, or its medium stopped
// answering and the user cancelled the search.
enum class ScanEnding { Completed, Stopped, MediumGone };

class CScanPanel : public QWidget {
    Q_OBJECT
  public:
    explicit CScanPanel(QWidget* parent = nullptr);

    // A scan over sectors [start, end) begins: the progress shows, the last summary goes;
    // `countsFiles`: a carving search, whose found files are counted in the details.
    void begin(const QString& status, std::uint64_t start, std::uint64_t end,
               bool countsFiles = false);
    // The engine's progress: `done` is the current sector, `total` the end (0: the range's).
    void setProgress(quint64 done, quint64 total);
    // A job that counts no sectors (loading a recovery log): its status and a bar of `done` of
    // `total` steps.
    void beginSteps(const QString& status);
    void setSteps(quint64 done, quint64 total);
    // The progress goes; the summary stays as it is.
    void hideProgress();
    // The scan ended; one that did not complete keeps its bar where it stood.
    void finish(ScanEnding ending, const QString& summary);
    // Back to the drive selection: neither progress nor summary.
    void reset();

    QLabel* statusLabel() const { return status_; }
    QLabel* currentSectorLabel() const { return currentSector_; }
    QLabel* summaryLabel() const { return summary_; }
    QProgressBar* bar() const { return bar_; }
    // Files found per type, throughput and time left.
    CScanProgressInfo* details() const { return details_; }

  private:
    QWidget* progressBox_ = nullptr;
    CValueLabel* status_ = nullptr;
    CValueLabel* currentSector_ = nullptr;
    CValueLabel* totalLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    CScanProgressInfo* details_ = nullptr;
    CValueLabel* summary_ = nullptr;
    std::uint64_t start_ = 0, end_ = 0;
};

}  // namespace pellorin::gui
