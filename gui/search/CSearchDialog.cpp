// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CSearchDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <filesystem>

#include "disk/bad_sector_map.h"
#include "disk/ddrescue_map.h"
#include "disk/partition_search.h"
#include "log/log_texts.h"
#include "search/CImagingDlg.h"
#include "search/CLogical_Drive_Select_Dlg.h"
#include "search/CSmpSel.h"
#include "session/deep_search.h"
#include "support/text.h"
#include "widgets/CPleaseWait.h"
#include "widgets/gui_settings.h"
#include "widgets/gui_texts.h"
#include "widgets/screen_fit.h"

namespace pellorin::gui {

namespace {

using Place = CDriveTreePanel::Place;
// The panel's group numbers tell which catalog list an item's index points into: device disks,
// opened images or logical volumes.
constexpr int kDiskGroup = CDriveTreePanel::kDiskGroup;
constexpr int kImageGroup = CDriveTreePanel::kImageGroup;
constexpr int kVolumeGroup = CDriveTreePanel::kVolumeGroup;

bool isRootKind(const QString& kind) {
    return CDriveTreePanel::isRootKind(kind);
}

QString s(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Each kind of background work has its own runner (listing, scanning, partition search, log
// loading), so each can carry its own finished handler; all four are children of the dialog. A
// missing lister gets a default built on the same opener.
CSearchDialog::CSearchDialog(SearchMode mode, const QString& caption, SearchEnvironment env,
                             QWidget* parent)
    : QDialog(parent), mode_(mode), env_(std::move(env)), session_(env_.opener, env_.errorLog) {
    session_.setMode(mode);
    if (!env_.lister) env_.lister = makeDefaultDriveLister(env_.opener);
    listJob_ = new JobRunner(this);
    scanJob_ = new JobRunner(this);
    partJob_ = new JobRunner(this);
    logJob_ = new JobRunner(this);
    buildUi(caption);
}

// Workers capture pointers into this dialog's session and catalog data, so every job is stopped
// and waited for before the members go away.
CSearchDialog::~CSearchDialog() {
    stopEverything();
}

namespace {
// Work areas at least this tall keep the big caption above the panels.
constexpr int kRoomyScreenHeight = 720;
}  // namespace

void CSearchDialog::message(const QString& text) {
    QMessageBox::information(this, texts::tr(texts::kCaption), text);
}

void CSearchDialog::buildUi(const QString& caption) {
    setWindowTitle(caption);
    setObjectName(caption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(caption);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 6);
    title->setFont(titleFont);
    outer->addWidget(title);
    // The window's own title bar names the search too; on a screen of 600 lines or so its
    // height is given to the panels.
    if (workAreaOf(this).height() < kRoomyScreenHeight) title->hide();

    auto* splitter = new QSplitter(Qt::Horizontal);
    // Page 0: drive selection and scanning; page 1: the result of a Basic or Deep Search.
    pages_ = new QStackedWidget;
    pages_->addWidget(splitter);
    // The result panel shares the session and hooks; logSource is asked later, when a result is
    // saved, to name the medium it came from.
    results_ = new CResultPanel(session_, hooks_);
    results_->logSource = [this] { return currentLogSource(); };
    pages_->addWidget(results_);
    outer->addWidget(pages_, 1);

    // Left: the drive tree and the commands that change it.
    drives_ = new CDriveTreePanel;
    tree_ = drives_->tree();
    splitter->addWidget(drives_);

    // Right: hint, details, range, options, progress.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout_ = rightLayout;
    rightLayout->setContentsMargins(0, 0, 0, 0);
    hint_ = new QLabel(texts::tr(texts::kSelectDriveHint));
    hint_->setWordWrap(true);
    hint_->setFrameShape(QFrame::StyledPanel);
    hint_->setMargin(6);
    rightLayout->addWidget(hint_);
    // What the user chooses before a scan; put aside while one runs, so that on a small
    // screen the progress stands right under the hint.
    selectionParts_ = new QWidget;
    partsLayout_ = new QVBoxLayout(selectionParts_);
    partsLayout_->setContentsMargins(0, 0, 0, 0);
    details_ = new QTreeWidget;
    details_->setColumnCount(2);
    details_->setHeaderLabels({"Property", "Value"});
    details_->setRootIsDecorated(false);
    details_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    partsLayout_->addWidget(details_, 1);

    range_ = new CRangePanel;
    partsLayout_->addWidget(range_);

    options_ = new QWidget;
    optionsForm_ = new QFormLayout(options_);
    optionsForm_->setContentsMargins(0, 0, 0, 0);
    partsLayout_->addWidget(options_);
    rightLayout->addWidget(selectionParts_, 1);

    scan_ = new CScanPanel;
    rightLayout->addWidget(scan_);
    // While a scan runs with nothing below its progress, the spare height goes below it.
    rightLayout->addStretch();
    // On a small screen the right side scrolls instead of pushing Back and Next off it, and
    // only once its panels at their smallest do not fit.
    auto* rightScroll = new FittingScrollArea;
    rightScroll->setWidget(right);
    rightScroll->setFrameShape(QFrame::NoFrame);
    splitter->addWidget(rightScroll);
    splitter->setStretchFactor(1, 1);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton("Back");
    stop_ = new QPushButton("Stop Search");
    start_ = new QPushButton("Next");
    loadLog_ = new QPushButton("Load Log");
    loadLog_->setAccessibleDescription(
        "Load the recovered files and folders from a recovery log saved earlier");
    // With autoDefault off, none of these buttons becomes the dialog's default when it takes
    // focus, so Enter typed in a field does not press Next or Back.
    for (auto* b : {back_, stop_, start_, loadLog_}) b->setAutoDefault(false);
    stop_->setEnabled(false);
    buttons->addWidget(back_);
    buttons->addWidget(loadLog_);
    // Load Log appears only in the two modes whose results are a file tree.
    loadLog_->setVisible(mode_ == SearchMode::Basic || mode_ == SearchMode::Deep);
    buttons->addStretch();
    buttons->addWidget(stop_);
    buttons->addWidget(start_);
    outer->addLayout(buttons);

    noDevice_ = new CNoDevice(this);
    listingWait_ = new CPleaseWait(texts::tr(texts::kLoadingWait), this);
    // Names for screen readers and AT-SPI tools where a control shows no text of its own (the
    // panels name their own controls).
    details_->setAccessibleName("Drive details");
    hint_->setAccessibleName("Hint");
    // Buttons get their visible text as a name, with the '&' mnemonic marker removed, e.g. "&Next"
    // becomes "Next"; names already set are kept.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->accessibleName().isEmpty()) b->setAccessibleName(b->text().remove('&'));

    connect(noDevice_, &CNoDevice::retryNow, this, [this] { startListing(After::Retry); });
    // Exit from the missing-device dialog leaves the search for the main screen with kBackToMain,
    // after every job has been stopped.
    connect(noDevice_, &CNoDevice::exitRequested, this, [this] {
        noDevice_->hide();
        partJob_->stopAndWait();
        stopEverything();
        done(kBackToMain);
    });

    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { onSelectionChanged(item); });
    connect(start_, &QPushButton::clicked, this, &CSearchDialog::onStart);
    connect(loadLog_, &QPushButton::clicked, this, &CSearchDialog::onLoadLog);
    connect(results_, &CResultPanel::savingChanged, this, [this](bool saving) {
        back_->setEnabled(!saving);
        loadLog_->setEnabled(!saving);
    });
    connect(stop_, &QPushButton::clicked, this, &CSearchDialog::onStop);
    connect(pages_, &QStackedWidget::currentChanged, this, [this] { updateStopButton(); });
    connect(back_, &QPushButton::clicked, this, &CSearchDialog::onBack);
    connect(drives_->refreshButton(), &QPushButton::clicked, this, &CSearchDialog::onRefresh);
    connect(drives_->addImageButton(), &QPushButton::clicked, this, &CSearchDialog::onAddImage);
    connect(drives_->createImageButton(), &QPushButton::clicked, this,
            &CSearchDialog::onCreateImage);
    connect(drives_->searchPartitionsButton(), &QPushButton::clicked, this,
            &CSearchDialog::onSearchMorePartitions);
    // The choice is saved even while a job runs, but the drives are only relisted when no listing
    // or scan is running. Ticking shows the explanation and starts the wait indicator;
    // applyCatalog's Logical case stops it.
    connect(drives_->showLogicalBox(), &QCheckBox::toggled, this, [this](bool on) {
        if (env_.settings) env_.settings->setShowLogicalDrives(on);
        if (listJob_->running() || scanJob_->running()) return;
        if (on) {
            CLogical_Drive_Select_Dlg info(this);
            info.exec();
            listingWait_->start(this);
        }
        startListing(After::Logical);
    });
    connect(drives_->showAllDisksBox(), &QCheckBox::toggled, this, [this](bool) {
        if (listJob_->running() || scanJob_->running()) return;
        startListing(After::Logical);
    });
    // Placeholder only: startListing drops every finished connection of this runner before adding
    // its own.
    connect(listJob_, &JobRunner::finished, this, [] {});

    // Scan status, notices and progress go to the scan panel; partition-search status and progress
    // go to the drive panel, so both can show at once.
    connect(scanJob_, &JobRunner::statusChanged, scan_->statusLabel(), &QLabel::setText);
    connect(scanJob_, &JobRunner::noticeRaised, this,
            [this](const QString& text) { message(text); });
    connect(scanJob_, &JobRunner::progressChanged, scan_, &CScanPanel::setProgress);
    connect(scanJob_, &JobRunner::finished, this, &CSearchDialog::onScanFinished);
    connect(partJob_, &JobRunner::statusChanged, drives_, &CDriveTreePanel::setPartitionStatus);
    connect(partJob_, &JobRunner::progressChanged, drives_, &CDriveTreePanel::setPartitionProgress);
    connect(partJob_, &JobRunner::noticeRaised, this,
            [this](const QString& text) { message(text); });
    resize(sizeWithinScreen(this, QSize(980, 640)));
    if (env_.settings) {
        keepWindowSize(this, *env_.settings, "SearchDialog");
        // As the user left it, without the explanation a tick by hand brings.
        QSignalBlocker quiet(drives_->showLogicalBox());
        drives_->showLogicalBox()->setChecked(env_.settings->showLogicalDrives());
    }
}

void CSearchDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shrunk into the screen once, when first shown (the user may resize it afterwards).
    if (!fitted_) {
        fitted_ = true;
        fitWindowToScreen(this, size());
    }
}

// ---- drive listing ----------------------------------------------------------------------

void CSearchDialog::begin() {
    startListing(After::Ready);
}

void CSearchDialog::startListing(After after) {
    // One listing at a time: a second call is dropped together with its After action.
    if (listJob_->running()) return;
    // Taken before the tree is rebuilt, so applyCatalog can find the same drive or partition again
    // afterwards.
    keyBeforeListing_ = keyOf(tree_->currentItem());
    // The worker fills this shared catalog and the finished handler moves it into catalog_.
    // Everything the worker needs is copied here, so it never reads dialog members on its own
    // thread.
    auto result = std::make_shared<DriveCatalog>();
    auto lister = env_.lister;
    const bool logical = drives_->showLogicalBox()->isChecked();
    const bool allDisks = drives_->showAllDisksBox()->isChecked();
    const auto images = env_.images;
    const SearchMode mode = mode_;
    // Only the handler of the latest listing may run, with the After value it was started with.
    disconnect(listJob_, &JobRunner::finished, nullptr, nullptr);
    connect(listJob_, &JobRunner::finished, this,
            [this, result, after](bool) { applyCatalog(std::move(*result), after); });
    // The tree stays disabled until applyCatalog, which keeps it disabled while a partition search
    // still runs.
    tree_->setEnabled(false);
    listJob_->start(
        [lister, result, logical, allDisks, images, mode](JobContext& job) {
            runGuardedStep(job, steps::kListDisks, [&] {
                *result = lister->list({logical, allDisks}, images, mode, job);
            });
        },
        mode_, env_.errorLog.get());
}

// Replaces the whole catalog, so pointers and indexes taken from the old one are stale from here
// on; after decides what gets selected in the rebuilt tree.
void CSearchDialog::applyCatalog(DriveCatalog catalog, After after) {
    catalog_ = std::move(catalog);
    fillTree();
    showNotes();
    tree_->setEnabled(!partJob_->running());
    switch (after) {
        case After::Ready:
            selectFirstItem();
            emit ready();
            // A log asked for before the first listing waits for the catalog, because loadLog
            // builds its options from catalog_.
            if (!pendingLog_.isEmpty()) {
                const QString path = pendingLog_;
                pendingLog_.clear();
                loadLog(path);
            }
            break;
        case After::Logical:
            listingWait_->stop();
            if (!selectImage_.empty()) {
                // A newly added image is what the user wants to search next.
                const std::string path = std::exchange(selectImage_, {});
                if (selectImageItem(path)) break;
            }
            if (!selectKey(keyBeforeListing_)) selectFirstItem();
            break;
        case After::Refresh:
            // A refresh resets the session's counts of basic and deep scans.
            session_.access.basicScanCount = 0;
            session_.access.deepScanCount = 0;
            // No previous selection selects the first item; a previous selection that is found
            // again is already selected by selectKey; one that is gone is remembered, the dialog
            // is disabled and the missing-device dialog is shown over it, enabled on its own.
            if (!keyBeforeListing_.isEmpty() && !selectKey(keyBeforeListing_)) {
                missingKey_ = keyBeforeListing_;
                selectFirstItem();
                setEnabled(false);
                noDevice_->setEnabled(true);
                noDevice_->show();
                noDevice_->raise();
            } else if (keyBeforeListing_.isEmpty()) {
                selectFirstItem();
            }
            break;
        // Only when the remembered drive is back does the search dialog come back to life;
        // otherwise the missing-device dialog stays for the next retry.
        case After::Retry:
            if (selectKey(missingKey_)) {
                missingKey_.clear();
                noDevice_->hide();
                setEnabled(true);
            }
            break;
        case After::Nothing:
            break;
    }
}

// Notes are joined one per line; if any of them mentions "permission", the explanation about
// administrator rights is added once at the end.
void CSearchDialog::showNotes() {
    QString text;
    bool permission = false;
    for (const auto& note : catalog_.notes) {
        text += (text.isEmpty() ? "" : "\n") + s(note);
        if (note.find("permission") != std::string::npos) permission = true;
    }
    if (permission)
        text +=
            "\n\nReading cards and USB drives directly needs administrator rights: when a "
            "search starts, Pellorin asks the system's disk service (UDisks2) for them, and the "
            "desktop asks you to allow it. Joining the \u201cdisk\u201d group (and logging in "
            "again) gives them for good.";
    drives_->setNotes(text);
}

void CSearchDialog::fillTree() {
    // Rebuilding changes the current item many times; blocking keeps onSelectionChanged from
    // running for each one, and callers select explicitly afterwards.
    QSignalBlocker block(tree_);
    // The groups, their order and what goes where are the core's drive tree; the catalog gives
    // each entry its label and place.
    const DriveTreeNode tree =
        buildDriveTree(treeInventory(catalog_), drives_->showLogicalBox()->isChecked());
    // Tree disk indexes count device disks first and images after them: with 2 device disks,
    // diskIndex 3 is images[1].
    const int deviceDisks = int(catalog_.disks.size());
    QTreeWidgetItem* root = drives_->clear();
    auto addDisk = [&](QTreeWidgetItem* parent, int diskIndex) {
        const bool image = diskIndex >= deviceDisks;
        const int index = image ? diskIndex - deviceDisks : diskIndex;
        const CatalogDisk& disk = image ? catalog_.images[index] : catalog_.disks[index];
        auto* item =
            drives_->addDisk(parent, s(disk.label), image ? kImageGroup : kDiskGroup, index);
        // Images get their file path in the tooltip; device disks show only their label.
        item->setToolTip(0, s(disk.label + (disk.isImage ? "\n" + disk.devicePath : "")));
        for (int p = 0; p < int(disk.partitions.size()); ++p) {
            const auto& part = disk.partitions[p];
            drives_->addPartition(item, s(part.label()), part.recognised, p);
        }
        item->setExpanded(true);
    };
    auto addVolume = [&](QTreeWidgetItem* parent, int i) {
        const auto& volume = catalog_.volumes[i];
        QTreeWidgetItem* item = drives_->addVolume(parent, s(volume.label), i);
        item->setToolTip(0, s(volume.label + "\n" + volume.devicePath));
        for (int p = 0; p < int(volume.partitions.size()); ++p)
            drives_->addPartition(item, s(volume.partitions[p].label()), true, p);
        item->setExpanded(true);
    };
    for (const DriveTreeNode& group : tree.children) {
        QTreeWidgetItem* groupItem = drives_->addGroup(root, group.kindText());
        for (const DriveTreeNode& node : group.children) {
            // Nodes whose index lies outside the catalog lists are skipped rather than shown.
            if (node.kind == DriveItemKind::HardDisk && node.diskIndex >= 0 &&
                node.diskIndex < deviceDisks + int(catalog_.images.size()))
                addDisk(groupItem, node.diskIndex);
            else if (node.kind == DriveItemKind::Logical && node.volumeIndex >= 0 &&
                     node.volumeIndex < int(catalog_.volumes.size()))
                addVolume(groupItem, node.volumeIndex);
        }
        groupItem->setExpanded(true);
    }
    root->setExpanded(true);
}

void CSearchDialog::selectFirstItem() {
    QTreeWidgetItem* pick = drives_->firstChoice();
    tree_->setCurrentItem(pick);
    onSelectionChanged(pick);
}

// An image may be listed as a disk in the image group or as a logical volume, so both are compared
// by device path against the file just added.
bool CSearchDialog::selectImageItem(const std::string& path) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const Place place = CDriveTreePanel::placeOf(item);
        const int group = place.group;
        const QString& kind = place.kind;
        const int index = place.index;
        bool match = false;
        if (kind == texts::kKindDisk && group == kImageGroup && index >= 0 &&
            index < int(catalog_.images.size()))
            match = catalog_.images[std::size_t(index)].devicePath == path;
        if (kind == texts::kKindLogical && group == kVolumeGroup && index >= 0 &&
            index < int(catalog_.volumes.size()))
            match = catalog_.volumes[std::size_t(index)].devicePath == path;
        if (!match) continue;
        // The image's first partition when it has a table, else the image itself.
        QTreeWidgetItem* pick = item->childCount() > 0 ? item->child(0) : item;
        tree_->setCurrentItem(pick);
        onSelectionChanged(pick);
        return true;
    }
    return false;
}

// The key is the group number and device path, plus the item's label for a partition, e.g.
// "<group>|/dev/sdb|<label>"; group items are keyed by their kind. A partition whose label changes
// between listings is therefore not found again.
QString CSearchDialog::keyOf(QTreeWidgetItem* item) const {
    if (!item) return {};
    const Place place = CDriveTreePanel::placeOf(item);
    if (isRootKind(place.kind)) return place.kind;
    const int group = place.group;
    const int index = place.index;
    const int part = place.part;
    std::string path;
    if (group == kDiskGroup && index < int(catalog_.disks.size()))
        path = catalog_.disks[index].devicePath;
    if (group == kImageGroup && index < int(catalog_.images.size()))
        path = catalog_.images[index].devicePath;
    if (group == kVolumeGroup && index < int(catalog_.volumes.size()))
        path = catalog_.volumes[index].devicePath;
    QString key = QString::number(group) + "|" + s(path);
    if (part >= 0) key += "|" + item->text(0);
    return key;
}

// Linear over every item; an empty key never matches, so a dialog that had nothing selected does
// not jump anywhere.
bool CSearchDialog::selectKey(const QString& key) {
    if (key.isEmpty()) return false;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if (keyOf(*it) == key) {
            tree_->setCurrentItem(*it);
            onSelectionChanged(*it);
            return true;
        }
    }
    return false;
}

// Unlike selectKey, this does not call onSelectionChanged itself; the currentItemChanged
// connection does it, since the tree's signals are not blocked here.
bool CSearchDialog::selectItemByLabel(const QString& label) {
    QTreeWidgetItem* item = drives_->findLabel(label);
    if (item) tree_->setCurrentItem(item);
    return item != nullptr;
}

QString CSearchDialog::currentKind() const {
    return drives_->currentKind();
}

// Returns a pointer into catalog_, valid only until the next applyCatalog. Partitions and
// recognised entries resolve to their disk; items in the volume group never count as disks.
CatalogDisk* CSearchDialog::selectedDisk(bool* isImage, int* index) {
    auto* item = tree_->currentItem();
    if (!item) return nullptr;
    const Place place = CDriveTreePanel::placeOf(item);
    const QString& kind = place.kind;
    if (kind != texts::kKindDisk && kind != texts::kKindPartition && kind != texts::kKindRecognised)
        return nullptr;
    const int group = place.group;
    if (group == kVolumeGroup) return nullptr;
    const int i = place.index;
    auto& list = group == kImageGroup ? catalog_.images : catalog_.disks;
    if (i < 0 || i >= int(list.size())) return nullptr;
    if (isImage) *isImage = group == kImageGroup;
    if (index) *index = i;
    return &list[i];
}

void CSearchDialog::onSelectionChanged(QTreeWidgetItem* item) {
    // Cleared first, so every early return leaves an empty drive path and validateStart refuses
    // with "nothing selected".
    session_.selection = CurrentSelection{};
    if (!item) {
        showDetails({});
        return;
    }
    const Place place = CDriveTreePanel::placeOf(item);
    if (isRootKind(place.kind)) {
        showDetails({});
        range_->setRangeFor(0, 0);
        return;
    }
    if (place.group == kVolumeGroup && place.part >= 0) {
        // A file system found inside a logical drive: read through the volume, in its sectors.
        const int i = place.index;
        if (i < 0 || i >= int(catalog_.volumes.size())) return;
        const auto& volume = catalog_.volumes[i];
        if (place.part >= int(volume.partitions.size())) return;
        const auto& p = volume.partitions[place.part];
        // Clamped to the volume when its size is known: a file system claiming to end at 2,000,000
        // inside a 1,500,000-sector volume is read up to 1,500,000.
        const std::uint64_t end =
            volume.endSector ? std::min(p.endSector, volume.endSector) : p.endSector;
        session_.selection.drivePath = volume.devicePath;
        session_.selection.fsKind = p.fsKind;
        session_.selection.range = {p.startSector, end};
        session_.selection.totalSectors = volume.endSector;
        DetailLines lines = volume.details;
        // The found file system is listed first, above the volume's own properties.
        lines.insert(lines.begin(), {"Found File System :", p.label()});
        showDetails(lines);
        range_->setRangeFor(p.startSector, end);
        return;
    }
    // A whole logical drive covers all of its sectors, from 0 to its end.
    if (place.kind == texts::kKindLogical) {
        const int i = place.index;
        if (i < 0 || i >= int(catalog_.volumes.size())) return;
        const auto& volume = catalog_.volumes[i];
        session_.selection.drivePath = volume.devicePath;
        session_.selection.fsKind = parseFsKind(volume.fsText);
        session_.selection.range = {0, volume.endSector};
        session_.selection.totalSectors = volume.endSector;
        // Always the selected volume's panel: an earlier scan must not leave another drive's.
        showDetails(volume.details);
        range_->setRangeFor(0, volume.endSector);
        return;
    }
    int index = 0;
    CatalogDisk* disk = selectedDisk(nullptr, &index);
    if (!disk) return;
    session_.selection.drivePath = disk->devicePath;
    session_.selection.diskNumber = disk->diskNumber;
    session_.selection.totalSectors = disk->totalSectors;
    const int part = place.part;
    if (part >= 0 && part < int(disk->partitions.size())) {
        const auto& p = disk->partitions[part];
        session_.selection.fsKind = p.fsKind;
        // A partition never reaches past the end of its disk, whatever its table claims.
        const std::uint64_t end =
            disk->totalSectors ? std::min(p.endSector, disk->totalSectors) : p.endSector;
        // E.g. a table entry ending at 1,200,000 on a 1,000,000-sector disk gives the range end
        // 1,000,000; a disk size of 0 means unknown, and the table's end is kept.
        session_.selection.range = {p.startSector, end};
        showDetails(partitionDetails(*disk, p, mode_));
        range_->setRangeFor(p.startSector, end);
    } else {
        session_.selection.range = {0, disk->totalSectors};
        showDetails(disk->details);
        range_->setRangeFor(0, disk->totalSectors);
    }
}

void CSearchDialog::showDetails(const DetailLines& lines) {
    details_->clear();
    for (const auto& [label, value] : lines) new QTreeWidgetItem(details_, {s(label), s(value)});
    // Set by letOptionsGrow: the list is capped at its header, frame and rows, so the options
    // below receive the remaining height.
    if (detailsFitRows_) {
        int height = details_->header()->sizeHint().height() + 2 * details_->frameWidth();
        for (int row = 0; row < details_->topLevelItemCount(); ++row)
            height += details_->sizeHintForRow(row);
        details_->setMaximumHeight(height);
    }
}

// ---- commands ---------------------------------------------------------------------------

void CSearchDialog::onRefresh() {
    // Refused with a message during a scan; silently ignored while a listing or partition search
    // is still running.
    if (scanJob_->running()) {
        message(texts::tr(texts::kRefreshRefused));
        return;
    }
    if (listJob_->running() || partJob_->running()) return;
    startListing(After::Refresh);
}

void CSearchDialog::deviceArrived() {
    noDevice_->deviceArrived();
}

void CSearchDialog::onAddImage() {
    if (scanJob_->running()) {
        message(texts::tr(texts::kRefreshRefused));
        return;
    }
    if (listJob_->running() || partJob_->running()) return;
    const QString file = QFileDialog::getOpenFileName(
        this, "Add Disk Image", QString(),
        "Disk images (*.img *.dd *.raw *.bin *.iso *.E01 *.e01 *.001);;All files (*)");
    if (file.isEmpty()) return;
    addImage(file.toStdString());
}

// A path is added to the image list only once; relisting with the Logical action then selects the
// new image.
void CSearchDialog::addImage(const std::string& path) {
    if (std::find(env_.images.begin(), env_.images.end(), path) == env_.images.end())
        env_.images.push_back(path);
    emit imageAdded(QString::fromStdString(path));  // the main screen keeps it for the other modes
    selectImage_ = path;
    startListing(After::Logical);
}

void CSearchDialog::onCreateImage() {
    if (scanJob_->running()) {
        message(texts::tr(texts::kRefreshRefused));
        return;
    }
    if (listJob_->running() || partJob_->running()) return;
    if (isRootKind(currentKind()) || session_.selection.drivePath.empty()) {
        message(texts::tr(texts::kNothingSelected));
        return;
    }
    const CurrentSelection& sel = session_.selection;
    CImagingDlg dialog(sel.drivePath, session_.opener(), this);
    // A partition is imaged on its own; a whole disk (or image) whole.
    if (sel.range.start > 0 || (sel.totalSectors > 0 && sel.range.end < sel.totalSectors))
        dialog.setRange(sel.range.start, sel.range.sectorCount());
    std::string made;
    // The connection writes into a local that outlives exec(); once the imaging dialog closes, the
    // new image is added and selected like one added by hand.
    connect(&dialog, &CImagingDlg::imageReady, this,
            [&made](const QString& path) { made = path.toStdString(); });
    dialog.exec();
    if (!made.empty()) addImage(made);
}

// Checks go cheapest first: a selection, the typed range, the mode's options, and last an actual
// open of the drive, which tells "no permission" from "not available".
std::optional<QString> CSearchDialog::validateStart() {
    if (isRootKind(currentKind()) || session_.selection.drivePath.empty())
        return QString(texts::tr(texts::kNothingSelected));
    if (auto refusal = takeRange()) return refusal;
    if (auto refusal = checkOptions()) return refusal;
    // The opened source serves only as a test; the scan opens the drive again itself.
    auto source = session_.opener().open(session_.selection.drivePath);
    if (!source) {
        if (source.error().kind == ErrorKind::PermissionDenied)
            return texts::trFormat(texts::kNoPermission, session_.selection.drivePath.c_str());
        return QString(texts::tr(texts::kDriveNotAvailable));
    }
    return std::nullopt;
}

// Narrows session_.selection.range in place, so the range of a second call is limited by the first
// one's result until onSelectionChanged rebuilds it. E.g. selection 2048..206848, typed
// 4096..300000, gives 4096..206848; a typed start of 1000 or 206848 is refused.
std::optional<QString> CSearchDialog::takeTypedRange(bool startRequired) {
    const auto start = range_->startSector();
    const auto end = range_->endSector();
    if (!start && startRequired && range_->startFieldEmpty())
        return QString(texts::tr(texts::kEnterStartSector));
    if (!start || !end || *end <= *start) return QString(texts::tr(texts::kBadRange));
    // The typed values are used, but never past the end of the selected drive or
    // partition: reading beyond it would only produce failed reads.
    const std::uint64_t limit = session_.selection.range.end;
    const std::uint64_t floor = session_.selection.range.start;
    if (*start < floor || *start >= limit) return QString(texts::tr(texts::kBadRange));
    session_.selection.range = {*start, std::min(*end, limit)};
    return std::nullopt;
}

void CSearchDialog::onStart() {
    // Starting is ignored while any job but log loading runs.
    if (scanJob_->running() || listJob_->running() || partJob_->running()) return;
    if (auto refusal = validateStart()) {
        message(*refusal);
        return;
    }
    if (!readyToStart()) return;
    const ScanEngine& engine = env_.engines.scanFor(mode_);
    if (!engine) {
        message(texts::trFormat(texts::kEngineNotAvailable, searchModeName(mode_)));
        return;
    }
    ScanOptions options;
    fillScanOptions(options);
    // Range end in 512-byte sectors converted to bytes: an end of 206848 gives 105,906,176.
    session_.access.rangeLimitBytes = session_.selection.range.end * 512ull;
    // An image with a ddrescue map beside it (one made by "Create Disk Image..." or by
    // ddrescue): its unread areas are not read and the files in them are named as damaged.
    session_.medium.knownUnreadable.clear();
    if (const auto map = mapfileBeside(session_.selection.drivePath)) {
        std::error_code ec;
        // If the image's size cannot be read, 0 is passed as its size. A map that cannot be taken
        // is reported, but the scan still starts.
        const auto size = std::filesystem::file_size(session_.selection.drivePath, ec);
        if (Status taken = takeDdrescueMap(*map, ec ? 0 : size, session_.medium); !taken)
            message(QString::fromStdString(taken.error().message));
    }
    // Start, end and pick record what this scan covered, and loadedSource_ is cleared, so a later
    // save names the scanned medium and not an earlier loaded log's.
    scanStart_ = session_.selection.range.start;
    loadedSource_.reset();
    if (QTreeWidgetItem* item = tree_->currentItem()) {
        const Place place = CDriveTreePanel::placeOf(item);
        scanPick_.group = place.group == kImageGroup    ? CatalogPick::Group::Image
                          : place.group == kVolumeGroup ? CatalogPick::Group::Volume
                                                        : CatalogPick::Group::Disk;
        scanPick_.index = place.index;
        scanPick_.partition = place.part;
        scanPick_.caption = item->text(0).toStdString();
    }
    scanEnd_ = session_.selection.range.end;
    stoppedByUser_ = false;
    // A fresh summary per scan, written by the worker through its copy and read by onScanFinished
    // only after the job has finished.
    lastSummary_ = std::make_shared<ScanSummary>();
    auto summary = lastSummary_;
    Session* session = &session_;
    ScanEngine run = engine;
    // The scan rebuilds the session's tree on its worker: the result view lets go of it first.
    results_->clearResult();
    pages_->setCurrentIndex(0);
    start_->setVisible(true);
    resultsShown_ = false;
    setScanning(true);
    const bool carving =
        mode_ == SearchMode::Photo || mode_ == SearchMode::Video || mode_ == SearchMode::Raw;
    scan_->begin(QString(searchModeName(mode_)) + " in progress...", session_.selection.range.start,
                 session_.selection.range.end, carving);
    hint_->setText(texts::tr(texts::kHintStopSearch));
    setSelectionPartsVisible(false);
    scanStarting();
    // The worker holds a raw pointer to session_; stopEverything in the destructor waits for it,
    // so it never outlives the session.
    scanJob_->start([run, session, options,
                     summary](JobContext& job) { *summary = run(*session, job, options); },
                    mode_, env_.errorLog.get());
}

void CSearchDialog::updateStopButton() {
    // Stop Search stays in view on the drive page and during a scan; on the result page it shows
    // only while scanning.
    stop_->setVisible(scanning_ || pages_->currentIndex() == 0);
}

void CSearchDialog::setScanning(bool scanning) {
    scanning_ = scanning;
    updateStopButton();
    tree_->setEnabled(!scanning);
    start_->setEnabled(!scanning);
    stop_->setEnabled(scanning);
    drives_->showLogicalBox()->setEnabled(!scanning);
    drives_->showAllDisksBox()->setEnabled(!scanning);
    drives_->searchPartitionsButton()->setEnabled(!scanning);
    drives_->addImageButton()->setEnabled(!scanning);
    // Imaging beside a search would read the card twice at once.
    drives_->createImageButton()->setEnabled(!scanning);
    range_->setEnabled(!scanning);
    options_->setEnabled(!scanning);
}

void CSearchDialog::onStop() {
    if (!scanJob_->running()) return;
    const auto answer =
        QMessageBox::question(this, texts::tr(texts::kCaption), texts::tr(texts::kStopQuestion),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Checked again after the question, since the scan may have ended while the box was open.
    if (answer != QMessageBox::Yes || !scanJob_->running()) return;
    stoppedByUser_ = true;
    // Disabled at once, so the stop cannot be asked for twice; setScanning resets it when the scan
    // ends.
    stop_->setEnabled(false);
    scanJob_->requestStop();
}

void CSearchDialog::onScanFinished(bool stopped) {
    setScanning(false);
    // A tree search's result has a page of its own; the choices come back behind it. A
    // carving search shows its files where the choices were until Back.
    if (keepsResultTree()) setSelectionPartsVisible(true);
    ++finishedScans_;
    // The scan counters of the bound check are raised by the engines when a scan finishes.
    const bool byUser = stopped && stoppedByUser_;
    // "Cancel Searching" for a medium gone away stops the job too, but is no completed scan.
    const bool gone = !byUser && session_.medium.gone;
    const ScanEnding ending = byUser ? ScanEnding::Stopped
                              : gone ? ScanEnding::MediumGone
                                     : ScanEnding::Completed;
    QString summary = lastSummary_ ? s(lastSummary_->text) : QString();
    auto addLine = [&summary](const std::string& line) {
        summary += (summary.isEmpty() ? "" : "\n") + s(line);
    };
    if (gone) addLine(searchCutShortText(session_.medium.goneAt));
    // Sectors the medium would not give are counted by the core and said as the CLI says them.
    // Damaged carved files are named as the command line names them: the first ones here,
    // every one in the search's report.
    const std::vector<std::string> damaged =
        lastSummary_ ? lastSummary_->damagedFiles : std::vector<std::string>{};
    for (const std::string& line : mediumSummaryLines(session_.medium, damaged, 5, 5))
        addLine(line);
    const QString text = scanEnded(ending, summary);
    // A cut-short scan got as far as the sector the medium did not give, also when unattended
    // retries let it run on to the range end without reading.
    if (gone) scan_->setProgress(session_.medium.goneAt.load(), scanEnd_);
    scan_->finish(ending, text);
    // A completed scan has read its whole range, whatever unit its last phase counted in.
    if (ending == ScanEnding::Completed)
        scan_->currentSectorLabel()->setText(QString::number(scanEnd_));
    // Any new result starts out unsaved.
    logSaved_ = false;
    // In this class scanEnded sets resultsShown_, so any mode that keeps a result tree moves to
    // the result page here.
    if (resultsShown_ && keepsResultTree())
        showResults(text + QString(texts::tr(texts::kHintSave)));
    emit scanFinished();
}

// The stopped text is used only when the scan produced no summary of its own.
QString CSearchDialog::scanEnded(ScanEnding ending, QString text) {
    // Carved files are already in the destination folder when the scan ends.
    if (ending == ScanEnding::Stopped && text.isEmpty()) text = "The search was stopped.";
    resultsShown_ = true;
    hint_->setText(texts::tr(texts::kHintSaved));
    return text;
}

// Returns whether leaving may go on: Cancel never, No always, Yes only once the log has been
// written.
bool CSearchDialog::askSaveLog() {
    const auto answer = QMessageBox::question(
        this, texts::tr(texts::kCaption), texts::tr(texts::kSaveLogQuestion),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::No) return true;
    // Yes: stay when no log was written; the question comes again and No always leaves.
    if (!results_->saveLog()) return false;
    logSaved_ = true;
    return true;
}

// The result view lets go of the session tree before it is cleared. Re-applying the current item
// restores the drive's full range and details, which a typed range may have narrowed.
void CSearchDialog::returnToDriveSelection() {
    resultsShown_ = false;
    results_->clearResult();
    pages_->setCurrentIndex(0);
    start_->setVisible(true);
    session_.tree.clear();
    lastSummary_.reset();
    scan_->reset();
    session_.stores.clearAll();
    session_.nodes.clear();
    hint_->setText(texts::tr(texts::kSelectDriveHint));
    resultsLeft();
    onSelectionChanged(tree_->currentItem());
}

void CSearchDialog::letOptionsGrow() {
    // The property list keeps to its rows and the options (a type list) take the rest; the
    // window starts taller unless the user has sized it before.
    detailsFitRows_ = true;
    partsLayout_->setStretchFactor(details_, 0);
    partsLayout_->setStretchFactor(options_, 1);
    if (!env_.settings || !env_.settings->windowSizeFor("SearchDialog", workAreaOf(this)).isValid())
        resize(sizeWithinScreen(this, QSize(980, 720)));
}

// Goes after the scan panel and its stretch, so widgets added here sit at the bottom of the right
// side.
void CSearchDialog::addUnderScan(QWidget* widget, int stretch) {
    rightLayout_->addWidget(widget, stretch);
}

void CSearchDialog::setSelectionPartsVisible(bool visible) {
    selectionParts_->setVisible(visible);
}

void CSearchDialog::onBack() {
    if (scanJob_->running()) {
        message(texts::tr(texts::kBackRefused));
        return;
    }
    if (resultsShown_) {
        // Leaving results is blocked while they are being saved or when mayLeaveResults says no.
        if (results_->saving() || !mayLeaveResults()) return;
        returnToDriveSelection();
        return;
    }
    stopEverything();
    done(kBackToMain);
}

// Escape and the window's close both go through closeEvent and its questions.
void CSearchDialog::reject() {
    close();
}

void CSearchDialog::closeEvent(QCloseEvent* event) {
    // Once an exit has been confirmed, any further close is accepted without asking again.
    if (exiting_) {
        event->accept();
        return;
    }
    const bool busy =
        scanJob_->running() || partJob_->running() || listJob_->running() || logJob_->running();
    // With a result on screen and no job running, leaving it is checked first; the exit question
    // follows only if that allows it.
    if (finishedScans_ > 0 && !busy && resultsShown_ && !results_->saving()) {
        if (!mayLeaveResults()) {
            event->ignore();
            return;
        }
    }
    const auto answer =
        QMessageBox::question(this, texts::tr(texts::kCaption), texts::tr(texts::kExitQuestion),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    event->ignore();  // done() below ends the dialog with the exit code
    exiting_ = true;
    stopEverything();
    done(kExitProgram);
}

// Each call waits for its worker, so once this returns no background job is still using the
// session or the catalog.
void CSearchDialog::stopEverything() {
    logJob_->stopAndWait();
    scanJob_->stopAndWait();
    partJob_->stopAndWait();
    listJob_->stopAndWait();
}

// ---- Search More Partitions ---------------------------------------------------------------

void CSearchDialog::setPartitionSearching(bool searching) {
    drives_->setPartitionSearching(searching);
    tree_->setEnabled(!searching);
    start_->setEnabled(!searching);
    drives_->refreshButton()->setEnabled(!searching);
    drives_->addImageButton()->setEnabled(!searching);
}

void CSearchDialog::onSearchMorePartitions() {
    // A second press during a search offers to stop it. The finished handler is removed first, so
    // a stop chosen here reports nothing and the partitions already found stay listed.
    if (partJob_->running()) {
        const auto answer = QMessageBox::question(
            this, texts::tr(texts::kCaption), texts::tr(texts::kStopPartitionQuestion),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes || !partJob_->running()) return;
        // Partitions found so far stay listed; the engine closes the disk on its way out.
        disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
        partJob_->stopAndWait();
        setPartitionSearching(false);
        return;
    }
    if (listJob_->running() || scanJob_->running()) return;
    // In modes that search inside volumes, a selected logical drive goes to the volume search.
    if (searchesInsideVolumes() && currentKind() == texts::kKindLogical) {
        searchInsideVolume(CDriveTreePanel::placeOf(tree_->currentItem()).index);
        return;
    }
    if (currentKind() != texts::kKindDisk) {
        message(texts::tr(texts::kSelectPhysicalDisk));
        if (QTreeWidgetItem* first = drives_->firstDisk()) tree_->setCurrentItem(first);
        return;
    }
    bool image = false;
    int index = 0;
    CatalogDisk* disk = selectedDisk(&image, &index);
    if (!disk) return;
    // A disk without a known capacity, or one of zero sectors, cannot be searched.
    if (!disk->hasCapacity || disk->totalSectors == 0) {
        message(texts::trFormat(texts::kNoPhysicalStorage, disk->diskNumber));
        return;
    }
    CSmpSel choice(this);
    // A refused dialog or a chosen mode of 0 ends here with nothing started.
    if (choice.exec() != QDialog::Accepted || choice.chosenMode() == 0) return;
    if (!env_.engines.partitionSearch) {
        message("Search More Partitions is not available yet in this version of Pellorin.");
        return;
    }
    partitionsFound_ = 0;
    // The worker reads its own copy of the disk while the catalog stays with the GUI. Found
    // partitions are queued back to the GUI thread, and the QPointer drops them if the dialog is
    // gone by then; refresh and add-image stay refused meanwhile, so index and image still name
    // the same disk.
    const CatalogDisk snapshot = *disk;
    const int searchMode = choice.chosenMode();
    auto engine = env_.engines.partitionSearch;
    QPointer<CSearchDialog> self(this);
    disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
    connect(partJob_, &JobRunner::finished, this, [this, snapshot](bool) {
        setPartitionSearching(false);
        // The core's words: a device by its number, an image by its file.
        DiskEntry named = snapshot.entry;
        named.diskNumber = snapshot.diskNumber;
        named.isImage = snapshot.isImage;
        // An image with no name of its own is named by its file, e.g. "/data/card.img" becomes
        // "card.img".
        if (named.imageName.empty())
            named.imageName = std::filesystem::path(snapshot.devicePath).filename().string();
        message(s(partitionSearchMessage(partitionsFound_, named)));
    });
    setPartitionSearching(true);
    partJob_->start(
        [engine, snapshot, searchMode, self, index, image](JobContext& job) {
            engine(snapshot, searchMode, job, [&](CatalogPartition part) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, index, image, part] {
                        if (self) self->addFoundPartition(index, image, part);
                    },
                    Qt::QueuedConnection);
            });
        },
        mode_, env_.errorLog.get());
}

void CSearchDialog::searchInsideVolume(int volumeIndex) {
    if (volumeIndex < 0 || volumeIndex >= int(catalog_.volumes.size())) return;
    const CatalogVolume snapshot = catalog_.volumes[volumeIndex];
    // A volume of unknown size gets the message for "0 found" straight away, without a search.
    if (snapshot.endSector == 0) {
        message(s(partitionSearchMessage(0, "Volume", snapshot.entry.volume)));
        return;
    }
    CSmpSel choice(this);
    if (choice.exec() != QDialog::Accepted || choice.chosenMode() == 0) return;
    if (!env_.engines.volumePartitionSearch) {
        message("Search More Partitions is not available yet in this version of Pellorin.");
        return;
    }
    partitionsFound_ = 0;
    auto engine = env_.engines.volumePartitionSearch;
    QPointer<CSearchDialog> self(this);
    disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
    connect(partJob_, &JobRunner::finished, this, [this, snapshot](bool) {
        setPartitionSearching(false);
        message(s(partitionSearchMessage(partitionsFound_, "Volume", snapshot.entry.volume)));
    });
    setPartitionSearching(true);
    // Inside a volume every sector is tested, whichever mode was chosen: its file systems
    // need not start at cylinder boundaries.
    partJob_->start(
        [engine, snapshot, self, volumeIndex](JobContext& job) {
            engine(snapshot, job, [&](CatalogPartition part) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, volumeIndex, part] {
                        if (self) self->addFoundVolumePartition(volumeIndex, part);
                    },
                    Qt::QueuedConnection);
            });
        },
        mode_, env_.errorLog.get());
}

// Drops a partition once the volume's list is full or when one with the same start, end and file
// system is already there; otherwise numbers it after the last one, e.g. the fourth with 3 already
// listed.
void CSearchDialog::addFoundVolumePartition(int volumeIndex, CatalogPartition part) {
    if (volumeIndex < 0 || volumeIndex >= int(catalog_.volumes.size())) return;
    auto& volume = catalog_.volumes[volumeIndex];
    if (int(volume.partitions.size()) >= kMaxDiskPartitions) return;
    for (const auto& p : volume.partitions)
        if (p.startSector == part.startSector && p.endSector == part.endSector &&
            p.fsKind == part.fsKind)
            return;
    part.number = int(volume.partitions.size()) + 1;
    volume.partitions.push_back(part);
    // Also kept in the volume's entry, so a later search on this volume knows it.
    volume.entry.partitions.push_back(toPartitionEntry(part));
    ++partitionsFound_;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const Place place = CDriveTreePanel::placeOf(*it);
        if (place.kind != texts::kKindLogical || place.group != kVolumeGroup ||
            place.index != volumeIndex)
            continue;
        // Added under the tree item for this volume only; the tree row index matches the new
        // entry's position in the list.
        drives_->addPartition(*it, s(part.label()), true, int(volume.partitions.size()) - 1);
        (*it)->setExpanded(true);
        break;
    }
}

void CSearchDialog::addFoundPartition(int diskIndex, bool image, CatalogPartition part) {
    auto& list = image ? catalog_.images : catalog_.disks;
    if (diskIndex < 0 || diskIndex >= int(list.size())) return;
    auto& disk = list[diskIndex];
    constexpr std::size_t kMaxPartitions = 26;
    // The same rules as for volumes, with a cap of its own; the disk's tree item is found by group
    // and index.
    if (disk.partitions.size() >= kMaxPartitions) return;
    for (const auto& p : disk.partitions)
        if (p.startSector == part.startSector && p.endSector == part.endSector &&
            p.fsKind == part.fsKind)
            return;
    part.number = int(disk.partitions.size()) + 1;
    disk.partitions.push_back(part);
    disk.entry.partitions.push_back(toPartitionEntry(part));  // a second search knows it
    ++partitionsFound_;
    if (QTreeWidgetItem* item = drives_->findDisk(image ? kImageGroup : kDiskGroup, diskIndex)) {
        drives_->addPartition(item, s(part.label()), part.recognised,
                              int(disk.partitions.size()) - 1);
        item->setExpanded(true);
    }
}

// ---- results and recovery logs -----------------------------------------------------------

void CSearchDialog::showResults(const QString& summary) {
    // Switches to the result page and hides Next and the scan progress; focus goes to the result
    // tree, so the keyboard works there at once.
    resultsShown_ = true;
    start_->setVisible(false);
    scan_->hideProgress();
    pages_->setCurrentIndex(1);
    results_->showResult(summary);
    results_->view()->treeView()->setFocus();
}

// A loaded log names the medium as its header did; otherwise the catalog entry picked at scan
// start names it.
LogSourceInfo CSearchDialog::currentLogSource() const {
    if (loadedSource_) return *loadedSource_;
    return logSourceOf(catalog_, scanPick_);
}

void CSearchDialog::onLoadLog() {
    if (logJob_->running()) return;
    if (scanJob_->running()) {
        message(QString::fromUtf8(logtext::kLoadWhileScanning.data(),
                                  qsizetype(logtext::kLoadWhileScanning.size())));
        return;
    }
    // Loading a log is refused while a result is on screen.
    if (resultsShown_) {
        message(QString::fromUtf8(logtext::kLoadWrongStage.data(),
                                  qsizetype(logtext::kLoadWrongStage.size())));
        return;
    }
    const QString path = hooks_.pickLogToLoad(this);
    if (!path.isEmpty()) loadLog(path);
}

void CSearchDialog::loadLog(const QString& path) {
    // Silently ignored while any other job that rebuilds the session or the catalog is running.
    if (logJob_->running() || scanJob_->running() || listJob_->running()) return;
    auto result = std::make_shared<LogLoadResult>();
    LogLoadOptions options = attachedMediaOf(catalog_, mode_);
    Session* session = &session_;
    const std::string file = path.toStdString();
    // Only the newest load's path and result reach onLogLoaded.
    disconnect(logJob_, nullptr, this, nullptr);
    connect(logJob_, &JobRunner::finished, this,
            [this, result, path](bool) { onLogLoaded(result, path); });
    connect(logJob_, &JobRunner::progressChanged, scan_, &CScanPanel::setSteps);
    scan_->beginSteps(
        QString::fromUtf8(logtext::kLoadingTree.data(), qsizetype(logtext::kLoadingTree.size())));
    tree_->setEnabled(false);
    start_->setEnabled(false);
    loadLog_->setEnabled(false);
    results_->clearResult();
    logJob_->start(
        [session, file, options, result](JobContext& job) {
            *result = loadRecoveryLog(file, *session, options, job);
        },
        mode_, env_.errorLog.get());
}

void CSearchDialog::onLogLoaded(std::shared_ptr<LogLoadResult> result, const QString& path) {
    tree_->setEnabled(!partJob_->running());
    start_->setEnabled(true);
    loadLog_->setEnabled(true);
    scan_->hideProgress();
    switch (result->outcome) {
        case LogLoadOutcome::Loaded: {
            // A loaded log counts as a finished scan, so closing the window asks before leaving
            // its result.
            ++finishedScans_;
            logSaved_ = true;  // the result is on disk already
            // Saving the loaded result again names the medium as the log did.
            const RecoveryLog& log = result->log;
            LogSourceInfo again;
            again.sourceKind = log.header.sourceKind;
            again.caption = log.header.caption;
            // Only a physical medium counts as a whole disk; a logical one is named by volume
            // identity and size, any other by disk identity and number.
            again.wholeDiskPicked = log.medium.form == LogMediumForm::Physical;
            if (log.medium.form == LogMediumForm::Logical) {
                again.volumeName = log.medium.identity;
                again.volumeSectors = log.medium.sectorCount;
            } else {
                again.diskIdentity = log.medium.identity;
                again.diskNumber = log.medium.diskNumber;
            }
            loadedSource_ = again;
            const QString text = QString::fromStdString(result->message);
            hooks_.inform(this, text);
            showResults(text + QString(texts::tr(texts::kHintSave)));
            return;
        }
        case LogLoadOutcome::SwitchMode:
            // A log from the other mode asks the owner to reopen in it: a mode value of 2 asks for
            // Deep, any other for Basic.
            emit switchModeForLog(result->mode == 2 ? SearchMode::Deep : SearchMode::Basic, path);
            return;
        case LogLoadOutcome::Declined:
            return;
        // Other outcomes only show the loader's message, and only when it has one.
        default:
            if (!result->message.empty())
                hooks_.inform(this, QString::fromStdString(result->message));
            return;
    }
}

}  // namespace pellorin::gui
