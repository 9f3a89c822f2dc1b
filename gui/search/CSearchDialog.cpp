#include "search/CSearchDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "widgets/gui_texts.h"
#include "log/log_texts.h"
#include "search/CLogical_Drive_Select_Dlg.h"
#include "search/CPleaseWait.h"
#include "search/CSmpSel.h"
#include "session/deep_search.h"
#include "support/text.h"
#include "widgets/screen_fit.h"

namespace pellorin::gui {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;  // 0 disk, 1 image, 2 volume
constexpr int kIndexRole = Qt::UserRole + 2;
constexpr int kPartRole = Qt::UserRole + 3;  // partition index, -1 for the disk itself

enum Group { kDiskGroup = 0, kImageGroup = 1, kVolumeGroup = 2 };

bool isRootKind(const QString& kind) {
    return kind.isEmpty() || kind == texts::kMyComputer || kind == texts::kPhysicalDrives ||
           kind == texts::kLogicalDrives || kind == texts::kDiskImages;
}

// Digits only; anything else (a sign, letters, blanks) makes the field unusable.
std::optional<std::uint64_t> parseSectorField(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

QString s(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CSearchDialog::CSearchDialog(SearchMode mode, const QString& caption, SearchEnvironment env,
                             QWidget* parent)
    : QDialog(parent), mode_(mode), env_(std::move(env)), session_(env_.opener, env_.errorLog) {
    session_.setMode(mode);
    if (!env_.lister) env_.lister = makeDefaultDriveLister();
    listJob_ = new JobRunner(this);
    scanJob_ = new JobRunner(this);
    partJob_ = new JobRunner(this);
    logJob_ = new JobRunner(this);
    buildUi(caption);
}

CSearchDialog::~CSearchDialog() {
    stopEverything();
}

bool CSearchDialog::carves() const {
    return mode_ == SearchMode::Photo || mode_ == SearchMode::Video || mode_ == SearchMode::Raw;
}

void CSearchDialog::message(const QString& text) {
    QMessageBox::information(this, texts::kCaption, text);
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

    auto* splitter = new QSplitter(Qt::Horizontal);
    // Page 0: drive selection and scanning; page 1: the result of a Basic or Deep Search.
    pages_ = new QStackedWidget;
    pages_->addWidget(splitter);
    results_ = new CResultPanel(session_, hooks_);
    results_->logSource = [this] { return currentLogSource(); };
    pages_->addWidget(results_);
    outer->addWidget(pages_, 1);

    // Left: the drive tree and the commands that change it.
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setMinimumWidth(340);
    // Long image names keep their size and number visible; the whole name is in the tool tip
    // and the tree scrolls sideways to it.
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->setAccessibleName("Drives");
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(false);
    leftLayout->addWidget(tree_, 1);
    notes_ = new QLabel;
    notes_->setWordWrap(true);
    notes_->setStyleSheet(
        "QLabel { background: #fff4d6; border: 1px solid #e0c060; padding: 4px; }");
    notes_->hide();
    leftLayout->addWidget(notes_);
    showLogical_ = new QCheckBox("Show Logical Drives");
    leftLayout->addWidget(showLogical_);
    auto* treeButtons = new QHBoxLayout;
    refresh_ = new QPushButton("Refresh List");
    addImage_ = new QPushButton("Add Image\u2026");
    treeButtons->addWidget(refresh_);
    treeButtons->addWidget(addImage_);
    leftLayout->addLayout(treeButtons);
    searchParts_ = new QPushButton(texts::kSearchMorePartitions);
    leftLayout->addWidget(searchParts_);
    partStatus_ = new QLabel(texts::kSearchingPartitions);
    partBar_ = new QProgressBar;
    partBar_->setRange(0, 1000);
    leftLayout->addWidget(partStatus_);
    leftLayout->addWidget(partBar_);
    partStatus_->hide();
    partBar_->hide();
    splitter->addWidget(left);

    // Right: hint, details, range, options, progress.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    hint_ = new QLabel(texts::kSelectDriveHint);
    hint_->setWordWrap(true);
    hint_->setFrameShape(QFrame::StyledPanel);
    hint_->setMargin(6);
    rightLayout->addWidget(hint_);
    details_ = new QTreeWidget;
    details_->setColumnCount(2);
    details_->setHeaderLabels({"Property", "Value"});
    details_->setRootIsDecorated(false);
    details_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    rightLayout->addWidget(details_, 1);

    rangeBox_ = new QGroupBox;
    auto* rangeLayout = new QVBoxLayout(rangeBox_);
    auto* rangeCaption = new QLabel(texts::kRangeCaption);
    rangeCaption->setWordWrap(true);
    rangeLayout->addWidget(rangeCaption);
    slider_ = new CRangeSlider;
    rangeLayout->addWidget(slider_);
    auto* minMax = new QHBoxLayout;
    minLabel_ = new QLabel("Min");
    maxLabel_ = new QLabel("Max");
    minMax->addWidget(minLabel_);
    minMax->addStretch();
    minMax->addWidget(maxLabel_);
    rangeLayout->addLayout(minMax);
    auto* fields = new QHBoxLayout;
    startField_ = new QLineEdit;
    endField_ = new QLineEdit;
    fields->addWidget(new QLabel("Start Sector"));
    fields->addWidget(startField_);
    fields->addWidget(new QLabel("End Sector"));
    fields->addWidget(endField_);
    rangeLayout->addLayout(fields);
    rightLayout->addWidget(rangeBox_);
    rangeBox_->setVisible(usesRange());

    options_ = new QWidget;
    auto* optionsLayout = new QFormLayout(options_);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    if (mode_ == SearchMode::Deep) {
        fsKind_ = new QComboBox;
        // Entries 0..2 are the types; entry 3 is the prompt the list starts on, so that a
        // type is always chosen on purpose: the old file system of a formatted card is often
        // not the one it shows now.
        fsKind_->addItems(
            {"FAT16", "FAT32", "NTFS", "FAT12", "EXFAT", texts::kSelectFsTypeEntry});
        fsKind_->setCurrentIndex(kFsPromptEntry);
        optionsLayout->addRow("File system to search for:", fsKind_);
    }
    if (carves()) {
        auto* row = new QHBoxLayout;
        destField_ = new QLineEdit;
        destField_->setPlaceholderText("Folder on another drive for the recovered files");
        auto* browse = new QPushButton("Browse...");
        row->addWidget(destField_, 1);
        row->addWidget(browse);
        optionsLayout->addRow("Destination Folder:", row);
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString dir =
                QFileDialog::getExistingDirectory(this, "Destination Folder", destField_->text());
            if (!dir.isEmpty()) destField_->setText(dir);
        });
    }
    rightLayout->addWidget(options_);

    progressBox_ = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressBox_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel;
    status_->setWordWrap(true);
    progressLayout->addWidget(status_);
    auto* counts = new QHBoxLayout;
    currentSector_ = new QLabel("0");
    totalLabel_ = new QLabel;
    counts->addWidget(currentSector_);
    counts->addWidget(totalLabel_);
    counts->addStretch();
    progressLayout->addLayout(counts);
    bar_ = new QProgressBar;
    bar_->setRange(0, 1000);
    progressLayout->addWidget(bar_);
    rightLayout->addWidget(progressBox_);
    progressBox_->hide();
    summary_ = new QLabel;
    summary_->setWordWrap(true);
    summary_->hide();
    rightLayout->addWidget(summary_);
    // On a small screen the right side scrolls instead of pushing Back and Next off it.
    auto* rightScroll = new QScrollArea;
    rightScroll->setWidget(right);
    rightScroll->setWidgetResizable(true);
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
    for (auto* b : {back_, stop_, start_, loadLog_}) b->setAutoDefault(false);
    stop_->setEnabled(false);
    buttons->addWidget(back_);
    buttons->addWidget(loadLog_);
    loadLog_->setVisible(mode_ == SearchMode::Basic || mode_ == SearchMode::Deep);
    buttons->addStretch();
    buttons->addWidget(stop_);
    buttons->addWidget(start_);
    outer->addLayout(buttons);

    noDevice_ = new CNoDevice(this);
    listingWait_ = new CPleaseWait(texts::kLoadingWait, this);
    // Names for screen readers and AT-SPI tools where a control shows no text of its own.
    details_->setAccessibleName("Drive details");
    notes_->setAccessibleName("Drive notes");
    hint_->setAccessibleName("Hint");
    slider_->setAccessibleName("Sector range");
    startField_->setAccessibleName("Start Sector");
    endField_->setAccessibleName("End Sector");
    minLabel_->setAccessibleName("Lowest sector");
    maxLabel_->setAccessibleName("Highest sector");
    if (fsKind_) fsKind_->setAccessibleName("File system to search for");
    if (destField_) destField_->setAccessibleName("Destination Folder");
    status_->setAccessibleName("Search status");
    currentSector_->setAccessibleName("Current sector");
    totalLabel_->setAccessibleName("Sectors to scan");
    bar_->setAccessibleName("Search progress");
    partStatus_->setAccessibleName("Partition search status");
    partBar_->setAccessibleName("Partition search progress");
    summary_->setAccessibleName("Search result");
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->accessibleName().isEmpty()) b->setAccessibleName(b->text().remove('&'));

    connect(noDevice_, &CNoDevice::retryNow, this, [this] { startListing(After::Retry); });
    connect(noDevice_, &CNoDevice::exitRequested, this, [this] {
        noDevice_->hide();
        partJob_->stopAndWait();
        stopEverything();
        done(kBackToMain);
    });

    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { onSelectionChanged(item); });
    connect(slider_, &CRangeSlider::rangeChanged, this, [this](int) { copyEdgesToFields(); });
    connect(start_, &QPushButton::clicked, this, &CSearchDialog::onStart);
    connect(loadLog_, &QPushButton::clicked, this, &CSearchDialog::onLoadLog);
    connect(results_, &CResultPanel::savingChanged, this, [this](bool saving) {
        back_->setEnabled(!saving);
        loadLog_->setEnabled(!saving);
    });
    connect(stop_, &QPushButton::clicked, this, &CSearchDialog::onStop);
    connect(back_, &QPushButton::clicked, this, &CSearchDialog::onBack);
    connect(refresh_, &QPushButton::clicked, this, &CSearchDialog::onRefresh);
    connect(addImage_, &QPushButton::clicked, this, &CSearchDialog::onAddImage);
    connect(searchParts_, &QPushButton::clicked, this, &CSearchDialog::onSearchMorePartitions);
    connect(showLogical_, &QCheckBox::toggled, this, [this](bool on) {
        if (listJob_->running() || scanJob_->running()) return;
        if (on) {
            CLogical_Drive_Select_Dlg info(this);
            info.exec();
            listingWait_->start(this);
        }
        startListing(After::Logical);
    });
    connect(listJob_, &JobRunner::finished, this, [] {});

    connect(scanJob_, &JobRunner::statusChanged, status_, &QLabel::setText);
    connect(scanJob_, &JobRunner::noticeRaised, this,
            [this](const QString& text) { message(text); });
    connect(scanJob_, &JobRunner::progressChanged, this, [this](quint64 done, quint64 total) {
        currentSector_->setText(QString::number(done));
        const quint64 end = total ? total : scanEnd_;
        const quint64 span = end > scanStart_ ? end - scanStart_ : 0;
        const quint64 along = done > scanStart_ ? done - scanStart_ : 0;
        bar_->setValue(span ? static_cast<int>(std::min<quint64>(1000, along * 1000 / span)) : 0);
    });
    connect(scanJob_, &JobRunner::finished, this, &CSearchDialog::onScanFinished);
    connect(partJob_, &JobRunner::statusChanged, this, [this](const QString& text) {
        partStatus_->setText(QString(texts::kSearchingPartitions) + "  " + text);
    });
    connect(partJob_, &JobRunner::progressChanged, this, [this](quint64 done, quint64 total) {
        partBar_->setValue(total ? static_cast<int>(std::min<quint64>(1000, done * 1000 / total))
                                 : 0);
    });
    connect(partJob_, &JobRunner::noticeRaised, this,
            [this](const QString& text) { message(text); });
    resize(sizeWithinScreen(this, QSize(980, 640)));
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
    if (listJob_->running()) return;
    keyBeforeListing_ = keyOf(tree_->currentItem());
    auto result = std::make_shared<DriveCatalog>();
    auto lister = env_.lister;
    const bool logical = showLogical_->isChecked();
    const auto images = env_.images;
    const SearchMode mode = mode_;
    disconnect(listJob_, &JobRunner::finished, nullptr, nullptr);
    connect(listJob_, &JobRunner::finished, this,
            [this, result, after](bool) { applyCatalog(std::move(*result), after); });
    tree_->setEnabled(false);
    listJob_->start(
        [lister, result, logical, images, mode](JobContext& job) {
            runGuardedStep(job, steps::kListDisks,
                           [&] { *result = lister->list(logical, images, mode, job); });
        },
        mode_, env_.errorLog.get());
}

void CSearchDialog::applyCatalog(DriveCatalog catalog, After after) {
    catalog_ = std::move(catalog);
    fillTree();
    showNotes();
    tree_->setEnabled(!partJob_->running());
    switch (after) {
        case After::Ready:
            selectFirstItem();
            emit ready();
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
            session_.access.basicScanCount = 0;
            session_.access.deepScanCount = 0;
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

void CSearchDialog::showNotes() {
    QString text;
    bool permission = false;
    for (const auto& note : catalog_.notes) {
        text += (text.isEmpty() ? "" : "\n") + s(note);
        if (note.find("permission") != std::string::npos) permission = true;
    }
    if (permission)
        text +=
            "\n\nReading cards and USB drives directly needs administrator rights: start "
            "Pellorin as administrator (for example: pkexec pellorin-gui), or join the "
            "\u201cdisk\u201d group and log in again.";
    notes_->setText(text);
    notes_->setVisible(!text.isEmpty());
}

void CSearchDialog::fillTree() {
    QSignalBlocker block(tree_);
    tree_->clear();
    // Shown as the Linux desktops name it; the kind text stays the one the dialog compares.
    auto* root = new QTreeWidgetItem(tree_, {texts::kComputerLabel});
    root->setData(0, kKindRole, texts::kMyComputer);
    auto addGroup = [&](const char* name) {
        auto* item = new QTreeWidgetItem(root, {name});
        item->setData(0, kKindRole, name);
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        return item;
    };
    auto addDisk = [&](QTreeWidgetItem* parent, const CatalogDisk& disk, int group, int index) {
        auto* item = new QTreeWidgetItem(parent, {s(disk.label)});
        item->setToolTip(0, s(disk.label + (disk.isImage ? "\n" + disk.devicePath : "")));
        item->setData(0, kKindRole, texts::kKindDisk);
        item->setData(0, kGroupRole, group);
        item->setData(0, kIndexRole, index);
        item->setData(0, kPartRole, -1);
        item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
        for (int p = 0; p < int(disk.partitions.size()); ++p) {
            const auto& part = disk.partitions[p];
            auto* child = new QTreeWidgetItem(item, {s(part.label())});
            child->setData(0, kKindRole,
                           part.recognised ? texts::kKindRecognised : texts::kKindPartition);
            child->setData(0, kGroupRole, group);
            child->setData(0, kIndexRole, index);
            child->setData(0, kPartRole, p);
        }
        item->setExpanded(true);
    };
    auto* physical = addGroup(texts::kPhysicalDrives);
    for (int i = 0; i < int(catalog_.disks.size()); ++i)
        addDisk(physical, catalog_.disks[i], kDiskGroup, i);
    physical->setExpanded(true);
    auto addVolume = [&](QTreeWidgetItem* parent, int i) {
        auto* item = new QTreeWidgetItem(parent, {s(catalog_.volumes[i].label)});
        item->setToolTip(0, s(catalog_.volumes[i].label + "\n" + catalog_.volumes[i].devicePath));
        item->setData(0, kKindRole, texts::kKindLogical);
        item->setData(0, kGroupRole, kVolumeGroup);
        item->setData(0, kIndexRole, i);
        item->setData(0, kPartRole, -1);
        item->setIcon(0, style()->standardIcon(QStyle::SP_DriveFDIcon));
    };
    if (showLogical_->isChecked()) {
        auto* logical = addGroup(texts::kLogicalDrives);
        for (int i = 0; i < int(catalog_.volumes.size()); ++i)
            if (!catalog_.volumes[i].isImage) addVolume(logical, i);
        logical->setExpanded(true);
    }
    auto* images = addGroup(texts::kDiskImages);
    for (int i = 0; i < int(catalog_.images.size()); ++i)
        addDisk(images, catalog_.images[i], kImageGroup, i);
    for (int i = 0; i < int(catalog_.volumes.size()); ++i)
        if (catalog_.volumes[i].isImage) addVolume(images, i);
    images->setExpanded(true);
    root->setExpanded(true);
}

void CSearchDialog::selectFirstItem() {
    // The first partition of the first disk is where most recoveries start; else the first disk.
    QTreeWidgetItem* pick = nullptr;
    QTreeWidgetItem* firstDisk = nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const QString kind = (*it)->data(0, kKindRole).toString();
        if (kind == texts::kKindPartition && !pick) pick = *it;
        if (kind == texts::kKindDisk && !firstDisk) firstDisk = *it;
    }
    if (!pick) pick = firstDisk;
    if (!pick && tree_->topLevelItemCount() > 0) pick = tree_->topLevelItem(0);
    tree_->setCurrentItem(pick);
    onSelectionChanged(pick);
}

bool CSearchDialog::selectImageItem(const std::string& path) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const int group = item->data(0, kGroupRole).toInt();
        const QString kind = item->data(0, kKindRole).toString();
        const int index = item->data(0, kIndexRole).toInt();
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

QString CSearchDialog::keyOf(QTreeWidgetItem* item) const {
    if (!item) return {};
    const QString kind = item->data(0, kKindRole).toString();
    if (isRootKind(kind)) return kind;
    const int group = item->data(0, kGroupRole).toInt();
    const int index = item->data(0, kIndexRole).toInt();
    const int part = item->data(0, kPartRole).toInt();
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

bool CSearchDialog::selectItemByLabel(const QString& label) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->text(0) == label) {
            tree_->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

QString CSearchDialog::currentKind() const {
    auto* item = tree_->currentItem();
    return item ? item->data(0, kKindRole).toString() : QString();
}

CatalogDisk* CSearchDialog::selectedDisk(bool* isImage, int* index) {
    auto* item = tree_->currentItem();
    if (!item) return nullptr;
    const QString kind = item->data(0, kKindRole).toString();
    if (kind != texts::kKindDisk && kind != texts::kKindPartition && kind != texts::kKindRecognised)
        return nullptr;
    const int group = item->data(0, kGroupRole).toInt();
    const int i = item->data(0, kIndexRole).toInt();
    auto& list = group == kImageGroup ? catalog_.images : catalog_.disks;
    if (i < 0 || i >= int(list.size())) return nullptr;
    if (isImage) *isImage = group == kImageGroup;
    if (index) *index = i;
    return &list[i];
}

void CSearchDialog::onSelectionChanged(QTreeWidgetItem* item) {
    session_.selection = CurrentSelection{};
    if (!item) {
        showDetails({});
        return;
    }
    const QString kind = item->data(0, kKindRole).toString();
    if (isRootKind(kind)) {
        showDetails({});
        setRangeFor(0, 0);
        return;
    }
    if (kind == texts::kKindLogical) {
        const int i = item->data(0, kIndexRole).toInt();
        if (i < 0 || i >= int(catalog_.volumes.size())) return;
        const auto& volume = catalog_.volumes[i];
        session_.selection.drivePath = volume.devicePath;
        session_.selection.fsKind = parseFsKind(volume.fsText);
        session_.selection.range = {0, volume.endSector};
        session_.selection.totalSectors = volume.endSector;
        // Always the selected volume's panel: an earlier scan must not leave another drive's.
        showDetails(volume.details);
        setRangeFor(0, volume.endSector);
        return;
    }
    int index = 0;
    CatalogDisk* disk = selectedDisk(nullptr, &index);
    if (!disk) return;
    session_.selection.drivePath = disk->devicePath;
    session_.selection.diskNumber = disk->diskNumber;
    session_.selection.totalSectors = disk->totalSectors;
    const int part = item->data(0, kPartRole).toInt();
    if (part >= 0 && part < int(disk->partitions.size())) {
        const auto& p = disk->partitions[part];
        session_.selection.fsKind = p.fsKind;
        // A partition never reaches past the end of its disk, whatever its table claims.
        const std::uint64_t end =
            disk->totalSectors ? std::min(p.endSector, disk->totalSectors) : p.endSector;
        session_.selection.range = {p.startSector, end};
        showDetails(partitionDetails(*disk, p, mode_));
        setRangeFor(p.startSector, end);
    } else {
        session_.selection.range = {0, disk->totalSectors};
        showDetails(disk->details);
        setRangeFor(0, disk->totalSectors);
    }
}

void CSearchDialog::showDetails(const DetailLines& lines) {
    details_->clear();
    for (const auto& [label, value] : lines) new QTreeWidgetItem(details_, {s(label), s(value)});
}

void CSearchDialog::setRangeFor(std::uint64_t start, std::uint64_t end) {
    slider_->setRange(double(start), double(end));
    slider_->setEdges(double(start), double(end));
    minLabel_->setText("Min: " + QString::number(start));
    maxLabel_->setText("Max: " + QString::number(end));
    copyEdgesToFields();
}

void CSearchDialog::copyEdgesToFields() {
    startField_->setText(QString::number(static_cast<qulonglong>(slider_->model().left())));
    endField_->setText(QString::number(static_cast<qulonglong>(slider_->model().right())));
}

// ---- commands ---------------------------------------------------------------------------

void CSearchDialog::onRefresh() {
    if (scanJob_->running()) {
        message(texts::kRefreshRefused);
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
        message(texts::kRefreshRefused);
        return;
    }
    if (listJob_->running() || partJob_->running()) return;
    const QString file =
        QFileDialog::getOpenFileName(this, "Add Disk Image", QString(),
                                     "Disk images (*.img *.dd *.raw *.bin *.iso);;All files (*)");
    if (file.isEmpty()) return;
    const std::string path = file.toStdString();
    if (std::find(env_.images.begin(), env_.images.end(), path) == env_.images.end())
        env_.images.push_back(path);
    emit imageAdded(file);  // the main screen keeps it for the other modes
    selectImage_ = path;
    startListing(After::Logical);
}

std::optional<QString> CSearchDialog::validateStart() {
    if (isRootKind(currentKind()) || session_.selection.drivePath.empty())
        return QString(texts::kNothingSelected);
    if (usesRange()) {
        const bool startRequired = mode_ == SearchMode::Video || mode_ == SearchMode::Raw;
        const auto start = parseSectorField(startField_->text());
        const auto end = parseSectorField(endField_->text());
        if (!start && startRequired && startField_->text().trimmed().isEmpty())
            return QString(texts::kEnterStartSector);
        if (!start || !end || *end <= *start) return QString(texts::kBadRange);
        // The typed values are used, but never past the end of the selected drive or
        // partition: reading beyond it would only produce failed reads.
        const std::uint64_t limit = session_.selection.range.end;
        const std::uint64_t floor = session_.selection.range.start;
        if (*start < floor || *start >= limit) return QString(texts::kBadRange);
        session_.selection.range = {*start, std::min(*end, limit)};
    }
    if (carves()) {
        const QString dest = destField_->text().trimmed();
        if (dest.isEmpty() || !QFileInfo(dest).isDir())
            return QString(
                "Please select the Destination Folder in which the recovered files "
                "are to be saved.");
    }
    auto source = session_.opener().open(session_.selection.drivePath);
    if (!source) {
        if (source.error().kind == ErrorKind::PermissionDenied)
            return QString::asprintf(texts::kNoPermission, session_.selection.drivePath.c_str());
        return QString(texts::kDriveNotAvailable);
    }
    return std::nullopt;
}

void CSearchDialog::onStart() {
    if (scanJob_->running() || listJob_->running() || partJob_->running()) return;
    if (auto refusal = validateStart()) {
        message(*refusal);
        return;
    }
    if (fsKind_ && (fsKind_->currentIndex() < 0 || fsKind_->currentIndex() >= kFsPromptEntry)) {
        message(kSelectFsTypePrompt);
        fsKind_->setFocus();
        return;
    }
    const ScanEngine& engine = env_.engines.scanFor(mode_);
    if (!engine) {
        message(QString::asprintf(texts::kEngineNotAvailable, searchModeName(mode_)));
        return;
    }
    ScanOptions options;
    if (fsKind_) options.fsKind = parseFsKind(fsKind_->currentText().toStdString());
    if (destField_) options.destinationFolder = destField_->text().trimmed().toStdString();
    session_.access.rangeLimitBytes = session_.selection.range.end * 512ull;
    scanStart_ = session_.selection.range.start;
    loadedSource_.reset();
    if (QTreeWidgetItem* item = tree_->currentItem()) {
        const int group = item->data(0, kGroupRole).toInt();
        scanPick_.group = group == kImageGroup    ? CatalogPick::Group::Image
                          : group == kVolumeGroup ? CatalogPick::Group::Volume
                                                  : CatalogPick::Group::Disk;
        scanPick_.index = item->data(0, kIndexRole).toInt();
        scanPick_.partition = item->data(0, kPartRole).toInt();
        scanPick_.caption = item->text(0).toStdString();
    }
    scanEnd_ = session_.selection.range.end;
    stoppedByUser_ = false;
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
    scanJob_->start([run, session, options,
                     summary](JobContext& job) { *summary = run(*session, job, options); },
                    mode_, env_.errorLog.get());
}

void CSearchDialog::setScanning(bool scanning) {
    tree_->setEnabled(!scanning);
    start_->setEnabled(!scanning);
    stop_->setEnabled(scanning);
    showLogical_->setEnabled(!scanning);
    searchParts_->setEnabled(!scanning);
    addImage_->setEnabled(!scanning);
    rangeBox_->setEnabled(!scanning);
    options_->setEnabled(!scanning);
    if (scanning) {
        progressBox_->show();
        summary_->hide();
        currentSector_->setText(QString::number(scanStart_));
        totalLabel_->setText(QString::asprintf(texts::kSectorsScannedOfTotal,
                                               static_cast<unsigned long long>(scanEnd_)));
        bar_->setValue(0);
        status_->setText(QString(searchModeName(mode_)) + " in progress...");
        hint_->setText(texts::kHintStopSearch);
    }
}

void CSearchDialog::onStop() {
    if (!scanJob_->running()) return;
    const auto answer = QMessageBox::question(this, texts::kCaption, texts::kStopQuestion,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes || !scanJob_->running()) return;
    stoppedByUser_ = true;
    stop_->setEnabled(false);
    scanJob_->requestStop();
}

void CSearchDialog::onScanFinished(bool stopped) {
    setScanning(false);
    ++finishedScans_;
    // The scan counters of the bound check are raised by the engines when a scan finishes.
    const bool byUser = stopped && stoppedByUser_;
    QString text = lastSummary_ ? s(lastSummary_->text) : QString();
    if (mode_ == SearchMode::Basic || mode_ == SearchMode::Deep) {
        const char* name = mode_ == SearchMode::Basic ? "Basic Search" : "Deep Search";
        const QString ending =
            QString::asprintf(byUser ? texts::kRecoveryStopped : texts::kRecoveryCompleted, name);
        text = text.isEmpty() ? ending : text + "\n\n" + ending;
        resultsShown_ = lastSummary_ && lastSummary_->hasResults;
        if (resultsShown_) {
            hint_->setText(QString(texts::kHintSave).trimmed());
            status_->setText(byUser ? "Stopped." : "Completed.");
            if (!byUser) currentSector_->setText(QString::number(scanEnd_));
            summary_->setText(text);
            logSaved_ = false;
            showResults(text + QString(texts::kHintSave));
            return;
        }
        hint_->setText(texts::kSelectDriveHint);
    } else {
        if (byUser && text.isEmpty()) text = "The search was stopped.";
        resultsShown_ = true;
        hint_->setText(texts::kHintSaved);
    }
    status_->setText(byUser ? "Stopped." : "Completed.");
    bar_->setValue(byUser ? bar_->value() : 1000);
    // A completed scan has read its whole range, whatever unit its last phase counted in.
    if (!byUser) currentSector_->setText(QString::number(scanEnd_));
    summary_->setText(text);
    summary_->show();
    logSaved_ = false;
}

bool CSearchDialog::askSaveLog() {
    const auto answer = QMessageBox::question(
        this, texts::kCaption, texts::kSaveLogQuestion,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::No) return true;
    // Yes: stay when no log was written; the question comes again and No always leaves.
    if (!results_->saveLog()) return false;
    logSaved_ = true;
    return true;
}

void CSearchDialog::returnToDriveSelection() {
    resultsShown_ = false;
    results_->clearResult();
    pages_->setCurrentIndex(0);
    start_->setVisible(true);
    session_.tree.clear();
    lastSummary_.reset();
    summary_->clear();
    summary_->hide();
    progressBox_->hide();
    session_.stores.clearAll();
    session_.nodes.clear();
    hint_->setText(texts::kSelectDriveHint);
    onSelectionChanged(tree_->currentItem());
}

void CSearchDialog::onBack() {
    if (scanJob_->running()) {
        message(texts::kBackRefused);
        return;
    }
    if (resultsShown_) {
        if (results_->saving()) return;
        const bool logModes = mode_ == SearchMode::Basic || mode_ == SearchMode::Deep;
        if (logModes && !logSaved_ && !results_->logSaved() && !askSaveLog()) return;
        returnToDriveSelection();
        return;
    }
    stopEverything();
    done(kBackToMain);
}

void CSearchDialog::reject() {
    close();
}

void CSearchDialog::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    const bool busy =
        scanJob_->running() || partJob_->running() || listJob_->running() || logJob_->running();
    const bool logModes = mode_ == SearchMode::Basic || mode_ == SearchMode::Deep;
    if (logModes && finishedScans_ > 0 && !busy && !logSaved_ && !results_->logSaved() &&
        resultsShown_ && !results_->saving()) {
        if (!askSaveLog()) {
            event->ignore();
            return;
        }
    }
    const auto answer = QMessageBox::question(this, texts::kCaption, texts::kExitQuestion,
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

void CSearchDialog::stopEverything() {
    logJob_->stopAndWait();
    scanJob_->stopAndWait();
    partJob_->stopAndWait();
    listJob_->stopAndWait();
}

// ---- Search More Partitions ---------------------------------------------------------------

void CSearchDialog::setPartitionSearching(bool searching) {
    searchParts_->setText(searching ? texts::kStopSearchingPartitions
                                    : texts::kSearchMorePartitions);
    partStatus_->setText(texts::kSearchingPartitions);
    partStatus_->setVisible(searching);
    partBar_->setVisible(searching);
    partBar_->setValue(0);
    tree_->setEnabled(!searching);
    start_->setEnabled(!searching);
    refresh_->setEnabled(!searching);
    addImage_->setEnabled(!searching);
}

void CSearchDialog::onSearchMorePartitions() {
    if (partJob_->running()) {
        const auto answer =
            QMessageBox::question(this, texts::kCaption, texts::kStopPartitionQuestion,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes || !partJob_->running()) return;
        // Partitions found so far stay listed; the engine closes the disk on its way out.
        disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
        partJob_->stopAndWait();
        setPartitionSearching(false);
        return;
    }
    if (listJob_->running() || scanJob_->running()) return;
    if (currentKind() != texts::kKindDisk) {
        message(texts::kSelectPhysicalDisk);
        for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
            if ((*it)->data(0, kKindRole).toString() == texts::kKindDisk) {
                tree_->setCurrentItem(*it);
                break;
            }
        }
        return;
    }
    bool image = false;
    int index = 0;
    CatalogDisk* disk = selectedDisk(&image, &index);
    if (!disk) return;
    if (!disk->hasCapacity || disk->totalSectors == 0) {
        message(QString::asprintf(texts::kNoPhysicalStorage, disk->diskNumber));
        return;
    }
    CSmpSel choice(this);
    if (choice.exec() != QDialog::Accepted || choice.chosenMode() == 0) return;
    if (!env_.engines.partitionSearch) {
        message("Search More Partitions is not available yet in this version of Pellorin.");
        return;
    }
    partitionsFound_ = 0;
    const CatalogDisk snapshot = *disk;
    const int searchMode = choice.chosenMode();
    auto engine = env_.engines.partitionSearch;
    QPointer<CSearchDialog> self(this);
    disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
    connect(partJob_, &JobRunner::finished, this, [this, snapshot](bool) {
        setPartitionSearching(false);
        const int n = partitionsFound_;
        message(n > 0 ? QString::asprintf(texts::kFoundMorePartitions, n, "Disk", "Disk",
                                          snapshot.diskNumber)
                      : QString::asprintf(texts::kNoMorePartitions, "Disk", "Disk",
                                          snapshot.diskNumber));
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

void CSearchDialog::addFoundPartition(int diskIndex, bool image, CatalogPartition part) {
    auto& list = image ? catalog_.images : catalog_.disks;
    if (diskIndex < 0 || diskIndex >= int(list.size())) return;
    auto& disk = list[diskIndex];
    constexpr std::size_t kMaxPartitions = 26;
    if (disk.partitions.size() >= kMaxPartitions) return;
    for (const auto& p : disk.partitions)
        if (p.startSector == part.startSector && p.endSector == part.endSector &&
            p.fsKind == part.fsKind)
            return;
    part.number = int(disk.partitions.size()) + 1;
    disk.partitions.push_back(part);
    disk.entry.partitions.push_back(toPartitionEntry(part));  // a second search knows it
    ++partitionsFound_;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (item->data(0, kKindRole).toString() == texts::kKindDisk &&
            item->data(0, kGroupRole).toInt() == (image ? kImageGroup : kDiskGroup) &&
            item->data(0, kIndexRole).toInt() == diskIndex) {
            auto* child = new QTreeWidgetItem(item, {s(part.label())});
            child->setData(0, kKindRole,
                           part.recognised ? texts::kKindRecognised : texts::kKindPartition);
            child->setData(0, kGroupRole, image ? kImageGroup : kDiskGroup);
            child->setData(0, kIndexRole, diskIndex);
            child->setData(0, kPartRole, int(disk.partitions.size()) - 1);
            item->setExpanded(true);
            break;
        }
    }
}

// ---- results and recovery logs -----------------------------------------------------------

void CSearchDialog::showResults(const QString& summary) {
    resultsShown_ = true;
    start_->setVisible(false);
    progressBox_->hide();
    pages_->setCurrentIndex(1);
    results_->showResult(summary);
    results_->view()->treeView()->setFocus();
}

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
    if (resultsShown_) {
        message(QString::fromUtf8(logtext::kLoadWrongStage.data(),
                                  qsizetype(logtext::kLoadWrongStage.size())));
        return;
    }
    const QString path = hooks_.pickLogToLoad(this);
    if (!path.isEmpty()) loadLog(path);
}

void CSearchDialog::loadLog(const QString& path) {
    if (logJob_->running() || scanJob_->running() || listJob_->running()) return;
    auto result = std::make_shared<LogLoadResult>();
    LogLoadOptions options = attachedMediaOf(catalog_, mode_);
    Session* session = &session_;
    const std::string file = path.toStdString();
    disconnect(logJob_, nullptr, this, nullptr);
    connect(logJob_, &JobRunner::finished, this,
            [this, result, path](bool) { onLogLoaded(result, path); });
    connect(logJob_, &JobRunner::progressChanged, this, [this](quint64 done, quint64 total) {
        bar_->setValue(total ? static_cast<int>(std::min<quint64>(1000, done * 1000 / total)) : 0);
    });
    progressBox_->show();
    summary_->hide();
    status_->setText(
        QString::fromUtf8(logtext::kLoadingTree.data(), qsizetype(logtext::kLoadingTree.size())));
    currentSector_->clear();
    totalLabel_->clear();
    bar_->setValue(0);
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
    progressBox_->hide();
    switch (result->outcome) {
        case LogLoadOutcome::Loaded: {
            ++finishedScans_;
            logSaved_ = true;  // the result is on disk already
            // Saving the loaded result again names the medium as the log did.
            const RecoveryLog& log = result->log;
            LogSourceInfo again;
            again.sourceKind = log.header.sourceKind;
            again.caption = log.header.caption;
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
            showResults(text + QString(texts::kHintSave));
            return;
        }
        case LogLoadOutcome::SwitchMode:
            emit switchModeForLog(result->mode == 2 ? SearchMode::Deep : SearchMode::Basic, path);
            return;
        case LogLoadOutcome::Declined:
            return;
        default:
            if (!result->message.empty())
                hooks_.inform(this, QString::fromStdString(result->message));
            return;
    }
}

}  // namespace pellorin::gui
