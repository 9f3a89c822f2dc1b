#pragma once
// The frame every search dialog shares: the drive tree and its details, the sector range,
// Start/Stop/Back, "Refresh List", "Show Logical Drives", "Search More Partitions", and the
// jobs behind them on worker threads. The mode dialogs add their own options.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/CResultPanel.h"
#include "results/log_glue.h"
#include "search/CNoDevice.h"
#include "search/CPleaseWait.h"
#include "search/CRangeSlider.h"
#include "search/drive_catalog.h"
#include "search/engine_hooks.h"
#include "search/gui_job.h"
#include "session/session.h"

namespace pellorin::gui {

// What the frame needs from the program around it.
struct SearchEnvironment {
    std::shared_ptr<DriveLister> lister;
    EngineHooks engines;
    std::shared_ptr<ErrorLog> errorLog;
    std::shared_ptr<SourceOpener> opener;  // the sources the scans open; null: files and devices
    std::vector<std::string> images;       // disk images listed under "Disk Images"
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
    QTreeWidget* driveTree() const { return tree_; }
    QTreeWidget* detailsPanel() const { return details_; }
    CRangeSlider* rangeSlider() const { return slider_; }
    QLineEdit* startField() const { return startField_; }
    QLineEdit* endField() const { return endField_; }
    QLineEdit* destinationField() const { return destField_; }
    QComboBox* fsKindChoice() const { return fsKind_; }
    QCheckBox* showLogicalBox() const { return showLogical_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* searchPartitionsButton() const { return searchParts_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* currentSectorLabel() const { return currentSector_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* notesLabel() const { return notes_; }
    QProgressBar* scanBar() const { return bar_; }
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

  public slots:
    void onStart();
    void onStop();
    void onBack();
    void onRefresh();
    void onSearchMorePartitions();
    void onAddImage();
    // A device was attached: the no-device dialog, if shown, retries by itself.
    void deviceArrived();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape behaves like the close box

    // Options of the mode dialogs, added under the range selector.
    QWidget* optionsArea() const { return options_; }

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
    void setRangeFor(std::uint64_t start, std::uint64_t end);
    void copyEdgesToFields();
    void onScanFinished(bool stopped);
    void setScanning(bool scanning);
    void setPartitionSearching(bool searching);
    void addFoundPartition(int diskIndex, bool image, CatalogPartition part);
    bool askSaveLog();  // false: stay (Cancel, or the log could not be written)
    void returnToDriveSelection();
    void stopEverything();
    bool usesRange() const { return mode_ != SearchMode::Basic; }
    bool carves() const;
    CatalogDisk* selectedDisk(bool* isImage = nullptr, int* index = nullptr);
    void message(const QString& text);
    void showResults(const QString& summary);
    void onLoadLog();
    void onLogLoaded(std::shared_ptr<LogLoadResult> result, const QString& path);
    LogSourceInfo currentLogSource() const;

    SearchMode mode_;
    SearchEnvironment env_;
    Session session_;
    DriveCatalog catalog_;
    std::shared_ptr<ScanSummary> lastSummary_;

    QTreeWidget* tree_ = nullptr;
    QTreeWidget* details_ = nullptr;
    QCheckBox* showLogical_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* addImage_ = nullptr;
    QPushButton* searchParts_ = nullptr;
    QLabel* partStatus_ = nullptr;
    QProgressBar* partBar_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* rangeBox_ = nullptr;
    CRangeSlider* slider_ = nullptr;
    QLabel* minLabel_ = nullptr;
    QLabel* maxLabel_ = nullptr;
    QLineEdit* startField_ = nullptr;
    QLineEdit* endField_ = nullptr;
    QWidget* options_ = nullptr;
    QComboBox* fsKind_ = nullptr;
    QLineEdit* destField_ = nullptr;
    QWidget* progressBox_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* currentSector_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* start_ = nullptr;
    CNoDevice* noDevice_ = nullptr;
    CPleaseWait* listingWait_ = nullptr;

    JobRunner* listJob_ = nullptr;
    JobRunner* scanJob_ = nullptr;
    JobRunner* partJob_ = nullptr;
    JobRunner* logJob_ = nullptr;

    ResultHooks hooks_ = ResultHooks::defaults();
    QStackedWidget* pages_ = nullptr;
    CResultPanel* results_ = nullptr;
    QPushButton* loadLog_ = nullptr;
    QString pendingLog_;
    bool fitted_ = false;
    std::string selectImage_;  // selected once the listing shows it
    CatalogPick scanPick_;
    std::optional<LogSourceInfo> loadedSource_;  // what a loaded log named  // the drive tree item
                                                 // the shown result came from

    QString missingKey_;        // the selection the no-device dialog waits for
    QString keyBeforeListing_;  // reselected after a listing
    int finishedScans_ = 0;
    bool resultsShown_ = false;
    bool logSaved_ = false;
    bool stoppedByUser_ = false;
    bool exiting_ = false;
    std::uint64_t scanStart_ = 0, scanEnd_ = 0;
    int partitionsFound_ = 0;
};

}  // namespace pellorin::gui
