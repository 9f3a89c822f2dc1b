// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line under a scan's progress bar that answers "how long?": the files found so far per
// type (carving searches), the throughput and the time left, measured over a moving window
// (RateEstimator, as the command line's progress line).

#include <QLabel>

#include "carve/found_tally.h"
#include "support/rate_estimator.h"
#include "widgets/CValueLabel.h"

namespace pellorin::gui {

class CScanProgressInfo : public CValueLabel {
    Q_OBJECT
  public:
    // `now`: the clock (tests pass a fake one).
    explicit CScanProgressInfo(
        QWidget* parent = nullptr,
        RateEstimator::Now now = [] { return RateEstimator::Clock::now(); });

    // A new scan counting units of `unitBytes` bytes (sectors: 512) begins; `countsFiles`: a
    // carving search, whose found files are counted.
    void start(std::uint64_t unitBytes = 512, bool countsFiles = false);
    // `done` of `total` units so far.
    void progress(std::uint64_t done, std::uint64_t total);
    // More carved files, one extension each.
    void filesFound(const QStringList& extensions);
    // The scan ended: the counts stay, the time left goes.
    void finish();

    const FoundTally& found() const { return tally_; }

  private:
    void refresh();

    RateEstimator rate_;
    FoundTally tally_;
    std::uint64_t unitBytes_ = 512;
    std::uint64_t done_ = 0, total_ = 0;
    bool running_ = false;
    bool countsFiles_ = false;
};

}  // namespace pellorin::gui
