// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Create Disk Image...": copies the selected disk or partition into an image file with its
// ddrescue map, on a worker, showing what was rescued, what could not be read and what is
// left, the phase, the rate and a strip of the map. Stop saves the map; starting again with
// the same file continues. When the run ends, the image is offered to the search dialog.

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

#include "imaging/imaging_session.h"
#include "io/sector_source.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace pellorin::gui {

class CMapStrip;
class CValueLabel;
class JobRunner;

class CImagingDlg : public QDialog {
    Q_OBJECT
  public:
    CImagingDlg(std::string source, SourceOpener& opener, QWidget* parent = nullptr);
    ~CImagingDlg() override;

    QLineEdit* destinationEdit() const { return destination_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* closeButton() const { return close_; }
    CMapStrip* mapStrip() const { return strip_; }
    CValueLabel* resultLabel() const { return result_; }
    bool running() const;
    // Images only sectors [first, first + count) of the source (a partition).
    void setRange(std::uint64_t first, std::uint64_t count) {
        firstSector_ = first;
        sectorCount_ = count;
    }
    // The outcome of the last run (Complete before any run).
    ImagingEnd lastEnd() const { return lastEnd_; }

  signals:
    // A run ended (stopped or not) and left an image to search, with its map beside it.
    void imageReady(const QString& imagePath);

  protected:
    void reject() override;

  private:
    void onStart();
    void onFinished();
    void showProgress();

    std::string source_;
    SourceOpener& opener_;
    QLineEdit* destination_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;
    CValueLabel* rescued_ = nullptr;
    CValueLabel* unreadable_ = nullptr;
    CValueLabel* pending_ = nullptr;
    CValueLabel* position_ = nullptr;
    CValueLabel* rate_ = nullptr;
    CValueLabel* result_ = nullptr;
    CMapStrip* strip_ = nullptr;
    JobRunner* job_ = nullptr;
    QTimer timer_;
    std::unique_ptr<PreparedImaging> prepared_;
    std::unique_ptr<Imager> imager_;
    ImagingOutcome outcome_;
    ImagingEnd lastEnd_ = ImagingEnd::Complete;
    QString image_;
    std::uint64_t firstSector_ = 0;
    std::uint64_t sectorCount_ = 0;
};

}  // namespace pellorin::gui
