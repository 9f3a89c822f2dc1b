#include "search/CSearchDialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/gui_texts.h"
#include "disk/partition_search.h"
#include "log/log_texts.h"
#include "session/deep_search.h"
#include "search/CLogical_Drive_Select_Dlg.h"
#include "search/CPleaseWait.h"
#include "search/CSmpSel.h"
#include "support/text.h"

namespace pellorin::gui {

namespace {

// What an item of the tree stands for: the core tree node's kind and indices.
constexpr int kKindRole = Qt::UserRole;        // DriveItemKind
constexpr int kDiskRole = Qt::UserRole + 1;    // index into the inventory's disks, or -1
constexpr int kVolumeRole = Qt::UserRole + 2;  // index into the inventory's volumes, or -1
constexpr int kPartRole = Qt::UserRole + 3;    // index into that disk's or volume's partitions

DriveItemKind kindOf(const QTreeWidgetItem* item) {
    return item ? static_cast<DriveItemKind>(item->data(0, kKindRole).toInt())
                : DriveItemKind::MyComputer;
}

bool isRootKind(DriveItemKind kind) {
    return kind == DriveItemKind::MyComputer || kind == DriveItemKind::PhysicalDrives ||
           kind == DriveItemKind::LogicalDrives || kind == DriveItemKind::DiskImages;
}

bool isDiskKind(DriveItemKind kind) {
    return kind == DriveItemKind::HardDisk || kind == DriveItemKind::Part ||
           kind == DriveItemKind::Recognised;
}

// The core tree node an item was made from (without its children).
DriveTreeNode nodeOf(const QTreeWidgetItem* item) {
    DriveTreeNode node;
    node.kind = kindOf(item);
    if (!item) return node;
    node.diskIndex = item->data(0, kDiskRole).toInt();
    node.volumeIndex = item->data(0, kVolumeRole).toInt();
    node.partitionIndex = item->data(0, kPartRole).toInt();
    return node;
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
    outer->addWidget(splitter, 1);

    // Left: the drive tree and the commands that change it.
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setMinimumWidth(340);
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
    partStatus_ = new QLabel(kSearchingPartitionsText);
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
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton("Back");
    stop_ = new QPushButton("Stop Search");
    start_ = new QPushButton("Next");
    for (auto* b : {back_, stop_, start_}) b->setAutoDefault(false);
    stop_->setEnabled(false);
    buttons->addWidget(back_);
    buttons->addStretch();
    buttons->addWidget(stop_);
    buttons->addWidget(start_);
    outer->addLayout(buttons);

    noDevice_ = new CNoDevice(this);
    listingWait_ = new CPleaseWait(texts::kLoadingWait, this);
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
        partStatus_->setText(QString(kSearchingPartitionsText) + "  " + text);
    });
    connect(partJob_, &JobRunner::progressChanged, this, [this](quint64 done, quint64 total) {
        partBar_->setValue(total ? static_cast<int>(std::min<quint64>(1000, done * 1000 / total))
                                 : 0);
    });
    connect(partJob_, &JobRunner::noticeRaised, this,
            [this](const QString& text) { message(text); });
    resize(980, 640);
}

// ---- drive listing ----------------------------------------------------------------------

void CSearchDialog::begin() {
    startListing(After::Ready);
}

void CSearchDialog::startListing(After after) {
    if (listJob_->running()) return;
    keyBeforeListing_ = keyOf(tree_->currentItem());
    auto result = std::make_shared<DriveInventory>();
    auto lister = env_.lister;
    const bool logical = showLogical_->isChecked();
    const auto images = env_.images;
    const SearchMode mode = mode_;
    disconnect(listJob_, &JobRunner::finished, nullptr, nullptr);
    connect(listJob_, &JobRunner::finished, this,
            [this, result, after](bool) { applyInventory(std::move(*result), after); });
    tree_->setEnabled(false);
    listJob_->start(
        [lister, result, logical, images, mode](JobContext& job) {
            runGuardedStep(job, steps::kListDisks,
                           [&] { *result = lister->list(logical, images, mode, job); });
        },
        mode_, env_.errorLog.get());
}

void CSearchDialog::applyInventory(DriveInventory inventory, After after) {
    inventory_ = std::move(inventory);
    fillTree();
    showNotes();
    tree_->setEnabled(!partJob_->running());
    switch (after) {
        case After::Ready:
            selectFirstItem();
            emit ready();
            break;
        case After::Logical:
            listingWait_->stop();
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
    for (const auto& note : inventory_.notes) {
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
    addTreeNode(nullptr, buildDriveTree(inventory_, showLogical_->isChecked()));
}

void CSearchDialog::addTreeNode(QTreeWidgetItem* parent, const DriveTreeNode& node) {
    auto* item = parent ? new QTreeWidgetItem(parent, {s(node.label)})
                        : new QTreeWidgetItem(tree_, {s(node.label)});
    item->setData(0, kKindRole, static_cast<int>(node.kind));
    item->setData(0, kDiskRole, node.diskIndex);
    item->setData(0, kVolumeRole, node.volumeIndex);
    item->setData(0, kPartRole, node.partitionIndex);
    switch (node.kind) {
        case DriveItemKind::PhysicalDrives:
        case DriveItemKind::LogicalDrives:
        case DriveItemKind::DiskImages:
            item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
            break;
        case DriveItemKind::HardDisk:
            item->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
            break;
        case DriveItemKind::Logical:
            item->setIcon(0, style()->standardIcon(QStyle::SP_DriveFDIcon));
            break;
        default:
            break;
    }
    for (const DriveTreeNode& child : node.children) addTreeNode(item, child);
    item->setExpanded(true);
}

void CSearchDialog::selectFirstItem() {
    // The first partition of the first disk is where most recoveries start; else the first disk.
    QTreeWidgetItem* pick = nullptr;
    QTreeWidgetItem* firstDisk = nullptr;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        const DriveItemKind kind = kindOf(*it);
        if (kind == DriveItemKind::Part && !pick) pick = *it;
        if (kind == DriveItemKind::HardDisk && !firstDisk) firstDisk = *it;
    }
    if (!pick) pick = firstDisk;
    if (!pick && tree_->topLevelItemCount() > 0) pick = tree_->topLevelItem(0);
    tree_->setCurrentItem(pick);
    onSelectionChanged(pick);
}

QString CSearchDialog::keyOf(QTreeWidgetItem* item) const {
    if (!item) return {};
    const DriveTreeNode node = nodeOf(item);
    if (isRootKind(node.kind)) return item->text(0);
    std::string path;
    if (node.diskIndex >= 0 && node.diskIndex < int(inventory_.disks.size()))
        path = inventory_.disks[node.diskIndex].devicePath;
    else if (node.volumeIndex >= 0 && node.volumeIndex < int(inventory_.volumes.size()))
        path = inventory_.volumes[node.volumeIndex].devicePath;
    QString key = QString::number(static_cast<int>(node.kind)) + "|" + s(path);
    if (node.partitionIndex >= 0) key += "|" + item->text(0);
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
    return item ? QString(driveItemKindText(kindOf(item))) : QString();
}

DiskEntry* CSearchDialog::selectedDisk(int* index) {
    const DriveTreeNode node = nodeOf(tree_->currentItem());
    if (!tree_->currentItem() || !isDiskKind(node.kind)) return nullptr;
    if (node.diskIndex < 0 || node.diskIndex >= int(inventory_.disks.size())) return nullptr;
    if (index) *index = node.diskIndex;
    return &inventory_.disks[node.diskIndex];
}

void CSearchDialog::onSelectionChanged(QTreeWidgetItem* item) {
    session_.selection = CurrentSelection{};
    if (!item) {
        showDetails({});
        return;
    }
    const DriveTreeNode node = nodeOf(item);
    if (isRootKind(node.kind)) {
        showDetails({});
        setRangeFor(0, 0);
        return;
    }
    if (node.volumeIndex >= 0) {
        if (node.volumeIndex >= int(inventory_.volumes.size())) return;
        const VolumeEntry& volume = inventory_.volumes[node.volumeIndex];
        session_.selection.drivePath = volume.devicePath;
        std::uint64_t start = 0, end = volume.endSector;
        if (node.partitionIndex >= 0 && node.partitionIndex < int(volume.partitions.size())) {
            // A partition found inside the volume is read through the volume.
            const PartitionEntry& p = volume.partitions[node.partitionIndex];
            session_.selection.fsKind = p.fsKind;
            start = std::min(p.startSector, volume.endSector);
            end = std::min(p.startSector + p.sectorCount(), volume.endSector);
        } else {
            session_.selection.fsKind = parseFsKind(volume.fileSystem);
        }
        session_.selection.range = {start, end};
        session_.selection.totalSectors = volume.endSector;
        // Basic and Deep show the volume panel only until their first scan.
        if (carves() || finishedScans_ == 0) showDetails(volumeDetails(volume));
        setRangeFor(start, end);
        return;
    }
    DiskEntry* disk = selectedDisk();
    if (!disk) return;
    session_.selection.drivePath = disk->devicePath;
    session_.selection.diskNumber = disk->diskNumber;
    session_.selection.totalSectors = disk->totalSectors;
    if (node.partitionIndex >= 0 && node.partitionIndex < int(disk->partitions.size())) {
        const PartitionEntry& p = disk->partitions[node.partitionIndex];
        session_.selection.fsKind = p.fsKind;
        // A partition never reaches past the end of its disk, whatever its table claims.
        const std::uint64_t partEnd = p.startSector + p.sectorCount();
        const std::uint64_t end =
            disk->totalSectors ? std::min(partEnd, disk->totalSectors) : partEnd;
        session_.selection.range = {p.startSector, end};
        showDetails(partitionDetails(*disk, p));
        setRangeFor(p.startSector, end);
    } else {
        session_.selection.range = {0, disk->totalSectors};
        showDetails(diskDetails(*disk));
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
    startListing(After::Logical);
}

std::optional<QString> CSearchDialog::validateStart() {
    if (!tree_->currentItem() || isRootKind(kindOf(tree_->currentItem())) ||
        session_.selection.drivePath.empty())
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
    scanEnd_ = session_.selection.range.end;
    stoppedByUser_ = false;
    lastSummary_ = std::make_shared<ScanSummary>();
    auto summary = lastSummary_;
    Session* session = &session_;
    ScanEngine run = engine;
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
        if (resultsShown_)
            hint_->setText(QString(texts::kHintSave).trimmed());
        else
            hint_->setText(texts::kSelectDriveHint);
    } else {
        if (byUser && text.isEmpty()) text = "The search was stopped.";
        resultsShown_ = true;
        hint_->setText(texts::kHintSaved);
    }
    status_->setText(byUser ? "Stopped." : "Completed.");
    bar_->setValue(byUser ? bar_->value() : 1000);
    summary_->setText(text);
    summary_->show();
    logSaved_ = false;
}

bool CSearchDialog::askSaveLog() {
    const auto answer = QMessageBox::question(
        this, texts::kCaption, s(std::string(logtext::kSaveQuestion)),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::No) return true;
    if (!env_.engines.saveLog) {
        message("Saving the recovery log is not available yet in this version of Pellorin.");
        return false;
    }
    const QString file =
        QFileDialog::getSaveFileName(this, "Save Recovery Log", QString(), "Recovery log (*.RMX)");
    if (file.isEmpty()) return false;
    if (!env_.engines.saveLog(session_, file.toStdString())) {
        message("The recovery log could not be saved to " + file + ".");
        return false;
    }
    logSaved_ = true;
    return true;
}

void CSearchDialog::returnToDriveSelection() {
    resultsShown_ = false;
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
        const bool logModes = mode_ == SearchMode::Basic || mode_ == SearchMode::Deep;
        if (logModes && !logSaved_ && !askSaveLog()) return;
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
    const bool busy = scanJob_->running() || partJob_->running() || listJob_->running();
    const bool logModes = mode_ == SearchMode::Basic || mode_ == SearchMode::Deep;
    if (logModes && finishedScans_ > 0 && !busy && !logSaved_ && resultsShown_) {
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
    scanJob_->stopAndWait();
    partJob_->stopAndWait();
    listJob_->stopAndWait();
}

// ---- Search More Partitions ---------------------------------------------------------------

void CSearchDialog::setPartitionSearching(bool searching) {
    searchParts_->setText(searching ? texts::kStopSearchingPartitions
                                    : texts::kSearchMorePartitions);
    partStatus_->setText(kSearchingPartitionsText);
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
            QMessageBox::question(this, texts::kCaption, kStopSearchingPartitionsQuestion,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes || !partJob_->running()) return;
        // Partitions found so far stay listed; the engine closes the disk on its way out.
        disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
        partJob_->stopAndWait();
        setPartitionSearching(false);
        return;
    }
    if (listJob_->running() || scanJob_->running()) return;
    const DriveTreeNode selected = nodeOf(tree_->currentItem());
    if (auto refusal = partitionSearchRefusal(selected, inventory_)) {
        message(s(*refusal));
        if (selected.kind != DriveItemKind::HardDisk) {
            for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
                if (kindOf(*it) == DriveItemKind::HardDisk) {
                    tree_->setCurrentItem(*it);
                    break;
                }
            }
        }
        return;
    }
    int index = 0;
    DiskEntry* disk = selectedDisk(&index);
    if (!disk) return;
    CSmpSel choice(this);
    if (choice.exec() != QDialog::Accepted || choice.chosenMode() == 0) return;
    if (!env_.engines.partitionSearch) {
        message("Search More Partitions is not available yet in this version of Pellorin.");
        return;
    }
    partitionsFound_ = 0;
    const DiskEntry snapshot = *disk;
    const int searchMode = choice.chosenMode();
    auto engine = env_.engines.partitionSearch;
    QPointer<CSearchDialog> self(this);
    disconnect(partJob_, &JobRunner::finished, nullptr, nullptr);
    connect(partJob_, &JobRunner::finished, this, [this, snapshot](bool) {
        setPartitionSearching(false);
        const int n = partitionsFound_;
        message(s(partitionSearchMessage(n, snapshot.diskNumber)));
    });
    setPartitionSearching(true);
    partJob_->start(
        [engine, snapshot, searchMode, self, index](JobContext& job) {
            engine(snapshot, searchMode, job, [&](PartitionEntry part) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, index, part] {
                        if (self) self->addFoundPartition(index, part);
                    },
                    Qt::QueuedConnection);
            });
        },
        mode_, env_.errorLog.get());
}

void CSearchDialog::addFoundPartition(int diskIndex, PartitionEntry part) {
    if (diskIndex < 0 || diskIndex >= int(inventory_.disks.size())) return;
    DiskEntry& disk = inventory_.disks[diskIndex];
    if (disk.partitions.size() >= static_cast<std::size_t>(kMaxDiskPartitions)) return;
    for (const auto& p : disk.partitions)
        if (p.startSector == part.startSector && p.sectorCount() == part.sectorCount() &&
            p.fsKind == part.fsKind)
            return;
    part.number = disk.nextPartitionNumber();
    disk.partitions.push_back(part);  // a second search knows it
    ++partitionsFound_;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const DriveTreeNode node = nodeOf(item);
        if (node.kind == DriveItemKind::HardDisk && node.diskIndex == diskIndex) {
            DriveTreeNode child;
            child.kind = part.origin == PartitionOrigin::Search ? DriveItemKind::Recognised
                                                                : DriveItemKind::Part;
            child.label = part.label();
            child.diskIndex = diskIndex;
            child.partitionIndex = int(disk.partitions.size()) - 1;
            addTreeNode(item, child);
            break;
        }
    }
}

}  // namespace pellorin::gui
