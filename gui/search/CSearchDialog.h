// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame every search dialog shares: the drive tree panel and the details, the range panel,
// the scan panel, Start/Stop/Back, and the jobs behind them on worker threads. What differs
// between the modes (range, options, what a finished scan leaves) is the mode dialogs' part
// (mode_dialogs.h).

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/CResultPanel.h"
#include "search/CNoDevice.h"
#include "search/drive_catalog.h"
#include "search/engine_hooks.h"
#include "search/log_glue.h"
#include "session/session.h"
#include "widgets/CDriveTreePanel.h"
#include "widgets/CPleaseWait.h"
#include "widgets/CRangePanel.h"
#include "widgets/CScanPanel.h"
#include "widgets/gui_job.h"

namespace pellorin::gui {

// What the frame needs from the program around it.
struct SearchEnvironment {
    std::shared_ptr<DriveLister> lister;
    EngineHooks engines;
    std::shared_ptr<ErrorLog> errorLog;
    std::shared_ptr<SourceOpener> opener;  // the sources the scans open; null: files and devices
    std::vector<std::string> images;       // disk images listed under "Disk Images"
    // What is remembered between runs (window size, "Show Logical Drives", the destination);
    // null: nothing is read or kept.
    std::shared_ptr<GuiSettings> settings;
};

class CSearchDialog : public QDialog {
    Q_OBJECT
  public:
    // done() codes: back to the main screen, or leave the program.
    static constexpr int kBackToMain = 1;
    static constexpr int kExitProgram = 2;
    // Deep Search's type list: FAT16, FAT32, NTFS, FAT12, EXFAT, then the prompt.
    static constexpr int kFsPromptEntry = 5;

    CSearchDialog(SearchMode mode, const QString& caption, SearchEnvironment env,
                  QWidget* parent = nullptr);
    ~CSearchDialog() override;

    // Lists the drives on a worker; `ready` follows once the tree is built and an item selected.
    void begin();

    SearchMode mode() const { return mode_; }
    Session& session() { return session_; }
    const std::vector<std::string>& images() const { return env_.images; }
    const std::shared_ptr<GuiSettings>& settings() const { return env_.settings; }

    // The markers of the running jobs.
    bool listingRunning() const { return listJob_->running(); }
    bool scanRunning() const { return scanJob_->running(); }
    bool partitionSearchRunning() const { return partJob_->running(); }
    int finishedScans() const { return finishedScans_; }
    bool resultsShown() const { return resultsShown_; }

    // The kind text of the selected tree item ("Hard Disk", "Part", ...), empty when none.
    QString currentKind() const;
    bool selectItemByLabel(const QString& label);

    // Validates selection and range; the message box text when Start must be refused.
    std::optional<QString> validateStart();

    // Widgets, for the screenshot tour and the tests.
    QTreeWidget* driveTree() const { return drives_->tree(); }
    QTreeWidget* detailsPanel() const { return details_; }
    CRangeSlider* rangeSlider() const { return range_->slider(); }
    QLineEdit* startField() const { return range_->startField(); }
    QLineEdit* endField() const { return range_->endField(); }
    QLineEdit* destinationField() const { return destField_; }
    QComboBox* fsKindChoice() const { return fsKind_; }
    QCheckBox* showLogicalBox() const { return drives_->showLogicalBox(); }
    QCheckBox* showAllDisksBox() const { return drives_->showAllDisksBox(); }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* refreshButton() const { return drives_->refreshButton(); }
    QPushButton* searchPartitionsButton() const { return drives_->searchPartitionsButton(); }
    CDriveTreePanel* drivePanel() const { return drives_; }
    QLabel* statusLabel() const { return scan_->statusLabel(); }
    QLabel* currentSectorLabel() const { return scan_->currentSectorLabel(); }
    QLabel* summaryLabel() const { return scan_->summaryLabel(); }
    QLabel* notesLabel() const { return drives_->notesLabel(); }
    QProgressBar* scanBar() const { return scan_->bar(); }
    // Files found per type, throughput and time left.
    CScanProgressInfo* progressDetails() const { return scan_->details(); }
    CNoDevice* noDeviceDialog() const { return noDevice_; }
    // The results state (Basic and Deep Search): the result view, Save Data, Save Log.
    CResultPanel* resultPanel() const { return results_; }
    QPushButton* loadLogButton() const { return loadLog_; }
    bool logLoadRunning() const { return logJob_->running(); }
    // What the result and log courses ask through; tests replace parts of it.
    ResultHooks& hooks() { return hooks_; }
    // Loads a recovery log into this dialog (from "Load Log", or the command line once the
    // drive tree is listed).
    void loadLog(const QString& path);
    // A log named on the command line: loaded as soon as the drives are listed.
    void setPendingLog(const QString& path) { pendingLog_ = path; }

  signals:
    void ready();
    // A log saved in the other mode, which the user agreed to open there.
    void switchModeForLog(pellorin::SearchMode mode, const QString& path);
    // The user added a disk image; the other modes list it too.
    void imageAdded(const QString& path);
    // A scan ended and its outcome is shown.
    void scanFinished();

  public slots:
    void onStart();
    void onStop();
    void onBack();
    void onRefresh();
    void onSearchMorePartitions();
    void onAddImage();
    void onCreateImage();
    // Lists `path` under "Disk Images" (kept by the main screen for the other modes) and
    // selects it once the listing shows it.
    void addImage(const std::string& path);
    // A device was attached: the no-device dialog, if shown, retries by itself.
    void deviceArrived();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape behaves like the close box

    // Options of the mode dialogs, added under the range selector.
    QFormLayout* optionsForm() const { return optionsForm_; }
    CRangePanel* rangePanel() const { return range_; }
    void message(const QString& text);
    void setHint(const QString& text) { hint_->setText(text); }
    void setResultsShown(bool shown) { resultsShown_ = shown; }
    const ScanSummary* lastSummary() const { return lastSummary_.get(); }
    bool logSaved() const { return logSaved_; }
    bool askSaveLog();  // false: stay (Cancel, or the log could not be written)

    // What the mode dialogs decide. The range the scan covers: by default the typed range,
    // limited to the selected drive or partition; nullopt when accepted, else the refusal.
    virtual std::optional<QString> takeRange() { return takeTypedRange(false); }
    std::optional<QString> takeTypedRange(bool startRequired);
    // The mode's own options checked before the source is opened; the refusal text if any.
    virtual std::optional<QString> checkOptions() { return std::nullopt; }
    // Last word before the scan starts (false: stay, the dialog has told the user why).
    virtual bool readyToStart() { return true; }
    virtual void fillScanOptions(ScanOptions&) const {}
    // Basic and Deep Search leave a result tree to save from; the carving searches leave files.
    virtual bool keepsResultTree() const { return false; }
    // A finished scan's summary text, hint and results; `text` is the engine's summary.
    virtual QString scanEnded(ScanEnding ending, QString text);
    // Whether the results may be left behind (Back, close); may ask to save a recovery log.
    virtual bool mayLeaveResults() { return true; }
    // The scan has just started (after the options were taken).
    virtual void scanStarting() {}
    // Back from the results to the drive selection.
    virtual void resultsLeft() {}

    CScanPanel* scanPanel() const { return scan_; }
    const SearchEnvironment& environment() const { return env_; }
    // A widget under the scan's progress (the carving searches' thumbnails or file list).
    void addUnderScan(QWidget* widget, int stretch = 1);
    // For options that can use the height (a type list, folded options): the property list
    // stops growing and the window starts taller.
    void letOptionsGrow();
    // The drive details, range and options; hidden, they give their room to the widgets
    // under the scan.
    void setSelectionPartsVisible(bool visible);
    // Whether "Search More Partitions" also searches inside a selected logical drive.
    virtual bool searchesInsideVolumes() const { return false; }

  private:
    enum class After { Nothing, Ready, Refresh, Retry, Logical };

    void buildUi(const QString& caption);
    void startListing(After after);
    void applyCatalog(DriveCatalog catalog, After after);
    void fillTree();
    void showNotes();
    void selectFirstItem();
    bool selectKey(const QString& key);
    QString keyOf(QTreeWidgetItem* item) const;
    bool selectImageItem(const std::string& path);
    void onSelectionChanged(QTreeWidgetItem* item);
    void showDetails(const DetailLines& lines);
    void onScanFinished(bool stopped);
    void setScanning(bool scanning);
    // Stop Search is shown on the drive page, and on the result page only while a search runs.
    void updateStopButton();
    void setPartitionSearching(bool searching);
    void addFoundPartition(int diskIndex, bool image, CatalogPartition part);
    // The search inside the selected logical drive, and each file system it finds.
    void searchInsideVolume(int volumeIndex);
    void addFoundVolumePartition(int volumeIndex, CatalogPartition part);
    void returnToDriveSelection();
    void stopEverything();
    CatalogDisk* selectedDisk(bool* isImage = nullptr, int* index = nullptr);
    void showResults(const QString& summary);
    void onLoadLog();
    void onLogLoaded(std::shared_ptr<LogLoadResult> result, const QString& path);
    LogSourceInfo currentLogSource() const;

    SearchMode mode_;
    SearchEnvironment env_;
    Session session_;
    DriveCatalog catalog_;
    std::shared_ptr<ScanSummary> lastSummary_;

  protected:
    // Set by the mode dialogs that have them.
    QComboBox* fsKind_ = nullptr;
    QLineEdit* destField_ = nullptr;

  private:
    CDriveTreePanel* drives_ = nullptr;
    QTreeWidget* tree_ = nullptr;  // drives_->tree()
    QTreeWidget* details_ = nullptr;
    QLabel* hint_ = nullptr;
    CRangePanel* range_ = nullptr;
    QWidget* options_ = nullptr;
    QFormLayout* optionsForm_ = nullptr;
    bool detailsFitRows_ = false;
    QVBoxLayout* rightLayout_ = nullptr;
    QWidget* selectionParts_ = nullptr;  // details, range and options
    QVBoxLayout* partsLayout_ = nullptr;
    CScanPanel* scan_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool scanning_ = false;
    QPushButton* start_ = nullptr;
    CNoDevice* noDevice_ = nullptr;
    CPleaseWait* listingWait_ = nullptr;

    JobRunner* listJob_ = nullptr;
    JobRunner* scanJob_ = nullptr;
    JobRunner* partJob_ = nullptr;
    JobRunner* logJob_ = nullptr;

    ResultHooks hooks_ = ResultHooks::defaults(env_.settings);
    QStackedWidget* pages_ = nullptr;
    CResultPanel* results_ = nullptr;
    QPushButton* loadLog_ = nullptr;
    QString pendingLog_;
    bool fitted_ = false;
    std::string selectImage_;  // selected once the listing shows it
    CatalogPick scanPick_;
    // What a loaded log named (the drive tree item the shown result came from otherwise).
    std::optional<LogSourceInfo> loadedSource_;
    std::uint64_t scanStart_ = 0, scanEnd_ = 0;  // the range of the last scan

    QString missingKey_;        // the selection the no-device dialog waits for
    QString keyBeforeListing_;  // reselected after a listing
    int finishedScans_ = 0;
    bool resultsShown_ = false;
    bool logSaved_ = false;
    bool stoppedByUser_ = false;
    bool exiting_ = false;
    int partitionsFound_ = 0;
};

}  // namespace pellorin::gui
