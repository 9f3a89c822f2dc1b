// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/carve_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "carve/carve_naming.h"
#include "carve/type_choice.h"
#include "platform/same_device.h"
#include "save/destination_check.h"
#include "widgets/gui_texts.h"

namespace pellorin::gui {

// Builds the carve choices shown before a Photo, Video or Raw search, and the panel that shows
// found files while the search runs. CCarveOptions creates the widgets and loads the type list on
// demand through lister_. Its validate checks the type selection and the destination, and fill
// copies every choice into ScanOptions. CCarvePanel owns a GuiCarveListener, and onClosed feeds
// each batch from it to the progress info and to either the thumbnails (Photo) or the found-file
// list. start empties the views and finish flushes the files still pending.
CCarveOptions::CCarveOptions(CarveKind kind, CarveTypeLister types,
                             std::function<std::string()> source, QWidget* parent)
    : QWidget(parent), kind_(kind), lister_(std::move(types)), source_(std::move(source)) {
    setObjectName("CCarveOptions");
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    dest_ = new QLineEdit;
    dest_->setPlaceholderText(tr("Folder on another drive for the recovered files"));
    dest_->setAccessibleName("Destination Folder");
    browse_ = new QPushButton(tr("Browse..."));
    browse_->setAccessibleName("Browse");
    row->addWidget(dest_, 1);
    row->addWidget(browse_);
    layout->addRow(tr("Destination Folder:"), row);
    thorough_ = new QCheckBox(tr(kThoroughBoxText));
    thorough_->setChecked(true);
    thorough_->setAccessibleName(kThoroughBoxText);

    naming_ = new QComboBox;
    naming_->setAccessibleName("Names of recovered files");
    // Long entries must not widen the column into a horizontal scroll bar.
    naming_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The minimum is 24 characters. With the policy above, the combo keeps that width whatever its
    // entries' length.
    naming_->setMinimumContentsLength(24);
    // Each entry carries its CarveNaming value as int item data, which fill casts back. The order
    // of the addItem calls sets the list order.
    naming_->addItem(
        tr("Numbered by type (%1)").arg(QString::fromStdString(firstNumberedName(kind_))),
        int(CarveNaming::Default));
    naming_->addItem(tr("From the file system, where it still knows them"),
                     int(CarveNaming::Medium));
    // Only Photo gets the Exif entry, so the combo holds three entries for Photo and two for the
    // other kinds.
    if (kind_ == CarveKind::Photo)
        naming_->addItem(tr("By date taken and camera (2024-05-01_12-30-15_Canon-EOS-R6.jpg)"),
                         int(CarveNaming::Exif));
    naming_->setToolTip(
        tr("A file that starts where a deleted or live entry of the file system starts "
           "takes that entry's name and folder. Other files keep numbered names."));
    layout->addRow(tr("File names:"), naming_);

    // The choices few people need stay folded away until asked for.
    more_ = new QToolButton;
    more_->setText(tr("More options"));
    more_->setAccessibleName("More options");
    more_->setCheckable(true);
    more_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more_->setArrowType(Qt::RightArrow);
    more_->setAutoRaise(true);
    // The Thorough box and "More options" share a line, so that the type list below keeps its
    // place on a 600-pixel screen.
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(thorough_);
    boxes->addStretch(1);
    boxes->addWidget(more_);
    layout->addRow(boxes);
    // The rarer check boxes sit in moreBox_, indented 18 pixels and hidden until the toggle opens
    // it.
    moreBox_ = new QWidget;
    auto* moreLayout = new QVBoxLayout(moreBox_);
    moreLayout->setContentsMargins(18, 0, 0, 0);
    wholeSectors_ = new QCheckBox(tr(kWholeSectorsBoxText));
    wholeSectors_->setAccessibleName(kWholeSectorsBoxText);
    wholeSectors_->setToolTip(tr(
        "Normally a file ends where its own structure says it ends. With this box checked "
        "every file runs on to the next file's header or its size limit, as older carvers did."));
    moreLayout->addWidget(wholeSectors_);
    freeSpaceOnly_ = new QCheckBox(tr(kFreeSpaceOnlyBoxText));
    freeSpaceOnly_->setAccessibleName(kFreeSpaceOnlyBoxText);
    freeSpaceOnly_->setToolTip(
        tr("Files the drive still shows are not recovered a second time: only the clusters its "
           "file system marks as free are searched."));
    moreLayout->addWidget(freeSpaceOnly_);
    // fragments_ exists only for Photo and stays null otherwise. fill treats the null box as
    // unchecked.
    if (kind_ == CarveKind::Photo) {
        fragments_ = new QCheckBox(tr(kFragmentSearchBoxText));
        fragments_->setChecked(true);
        fragments_->setAccessibleName(kFragmentSearchBoxText);
        fragments_->setToolTip(
            tr("When a photo's data breaks off, the search looks for the cluster where it goes on "
               "and writes the photo whole."));
        moreLayout->addWidget(fragments_);
    }
    moreBox_->hide();
    layout->addRow(moreBox_);
    // The arrow follows the toggle state: right when folded, down when open.
    connect(more_, &QToolButton::toggled, this, [this](bool open) {
        more_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        moreBox_->setVisible(open);
    });
    // Photo has no type list, so types_ and typeProblem_ stay null. loadTypes, validate and fill
    // all test for that.
    if (kind_ != CarveKind::Photo) {
        types_ = new CTypeChoice;
        layout->addRow(types_);
        typeProblem_ = new QLabel;
        typeProblem_->setWordWrap(true);
        typeProblem_->hide();
        layout->addRow(typeProblem_);
    }
    connect(browse_, &QPushButton::clicked, this, &CCarveOptions::browse);
}

void CCarveOptions::loadTypes() {
    // Returns at once when there is no list, when rows are already loaded, or when no lister was
    // given. A failed read leaves no rows, so the next call asks the lister again.
    if (!types_ || types_->hasRows() || !lister_) return;
    auto rows = lister_(kind_);
    // On error the lister's message is shown in place of the list and no rows are set.
    if (!rows) {
        typeProblem_->setText(QString::fromStdString(rows.error().message));
        typeProblem_->show();
        return;
    }
    typeProblem_->hide();
    types_->setRows(*rows);
}

// Returns the first problem found, in this order: no type checked, then a destination whose state
// is neither Ready nor Missing, then a destination on the source device. It returns nullopt when
// none applies.
std::optional<QString> CCarveOptions::validate() const {
    // Without a list (no lister in this build) the engine searches every type.
    if (types_ && types_->hasRows() && checkedTypeCount(types_->rows()) == 0)
        return QString(kNoTypeChecked);
    // A typed, pasted or remembered folder is held to the same rules as a browsed one.
    const std::string folder = dest_->text().trimmed().toStdString();
    // An empty destination passes this check.
    if (folder.empty()) return std::nullopt;
    const DestinationCheck check = checkDestinationFolder(folder);
    if (check.state != DestinationState::Ready && check.state != DestinationState::Missing)
        return QString::fromStdString(destinationProblemText(check, folder));
    // Without a source callback, the same-device test gets an empty source string.
    const std::string source = source_ ? source_() : std::string();
    // The same-device test runs only when that hook is set.
    if (destHooks_.sameDevice && destHooks_.sameDevice(source, folder))
        return QString::fromStdString(destinationOnSourceRefusal(folder, source));
    return std::nullopt;
}

// Types are copied only when a list was loaded. Otherwise options.types keeps whatever value it
// had.
void CCarveOptions::fill(ScanOptions& options) const {
    options.destinationFolder = dest_->text().trimmed().toStdString();
    options.thorough = thorough_->isChecked();
    options.wholeSectors = wholeSectors_->isChecked();
    // Reverses the int(CarveNaming) stored as item data in the constructor.
    options.naming = static_cast<CarveNaming>(naming_->currentData().toInt());
    options.freeSpaceOnly = freeSpaceOnly_->isChecked();
    options.fragmentSearch = fragments_ && fragments_->isChecked();
    if (types_ && types_->hasRows()) options.types = types_->rows();
}

// Starts the picker from the trimmed field text and the current source. An empty result leaves the
// field as it was, and a picked folder is written back with native separators.
void CCarveOptions::browse() {
    const QString folder = browseCarveDestination(this, dest_->text().trimmed(),
                                                  source_ ? source_() : std::string(), destHooks_);
    if (!folder.isEmpty()) dest_->setText(QDir::toNativeSeparators(folder));
}

CCarvePanel::CCarvePanel(CarveKind kind, CScanProgressInfo* progress, QWidget* parent)
    : QWidget(parent), kind_(kind), progress_(progress), listener_(new GuiCarveListener(this)) {
    setObjectName("CCarvePanel");
    // inform is a public member that defaults to an information box, so it can be replaced.
    inform = [this](const QString& text) { QMessageBox::information(this, texts::kCaption, text); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (kind_ == CarveKind::Photo) {
        thumbs_ = new CThumbsListCtrl;
        thumbs_->setMinimumHeight(170);
        layout->addWidget(thumbs_, 1);
        // The sentence stands under the panel for good.
        auto* note = new QLabel(kClearingPreviewText);
        note->setWordWrap(true);
        layout->addWidget(note);
        // Both views report clearing notices and missing files through signals of the same shape,
        // so the panel wires them alike.
        connect(thumbs_, &CThumbsListCtrl::cleared, this, &CCarvePanel::showClearing);
        connect(thumbs_, &CThumbsListCtrl::missingFile, this,
                [this](const QString&) { inform(tr("Does not exist.")); });
    } else {
        list_ = new CFoundFileList;
        list_->setMinimumHeight(150);
        layout->addWidget(list_, 1);
        connect(list_, &CFoundFileList::cleared, this, &CCarvePanel::showClearing);
        connect(list_, &CFoundFileList::missingFile, this,
                [this](const QString&) { inform(tr("Does not exist.")); });
    }
    // clearing_ serves both kinds and starts hidden. showClearing shows it for three seconds.
    clearing_ = new QLabel;
    clearing_->setWordWrap(true);
    clearing_->hide();
    layout->addWidget(clearing_);
    auto* row = new QHBoxLayout;
    openFolder_ = new QPushButton(tr("Open Containing Folder"));
    // With autoDefault off, Enter in the surrounding dialog does not press this button when it has
    // focus.
    openFolder_->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(openFolder_);
    layout->addLayout(row);
    connect(openFolder_, &QPushButton::clicked, this, &CCarvePanel::openContainingFolder);
    // The listener is a child of this panel, so its batches reach onClosed on the panel's thread.
    connect(listener_, &GuiCarveListener::closed, this, &CCarvePanel::onClosed);
}

// The opener is kept for openContainingFolder and also passed to whichever view exists.
void CCarvePanel::setOpener(UrlOpener opener) {
    opener_ = opener;
    if (thumbs_) thumbs_->setOpener(opener);
    if (list_) list_->setOpener(opener);
}

// Remembers the destination for openContainingFolder, hides any old clearing notice and empties
// the view. For Photo it also sets the thumbnail loader to yield while the search runs.
void CCarvePanel::start(const QString& destination) {
    destination_ = destination;
    clearing_->hide();
    if (thumbs_) {
        thumbs_->startOver();
        thumbs_->loader().setYielding(true);
    }
    if (list_) list_->startOver();
}

void CCarvePanel::finish() {
    // Flushing first shows the files still pending in the listener before the thumbnail loader
    // stops yielding.
    listener_->flush();
    if (thumbs_) thumbs_->loader().setYielding(false);
}

void CCarvePanel::openContainingFolder() {
    // The folder is kCarveRootFolder inside the destination, with a trailing slash. For
    // destination /mnt/out this gives /mnt/out/ followed by that name and a slash.
    const QString folder =
        QDir(QDir::fromNativeSeparators(destination_)).filePath(kCarveRootFolder) + "/";
    // Before any start the destination is empty. That case, and a folder not yet created, both get
    // the "Does not exist." message.
    if (destination_.isEmpty() || !QFileInfo(folder).isDir()) {
        inform(tr("Does not exist."));
        return;
    }
    // Without an opener nothing happens. An opener that fails leads to the kNoFileManager message
    // with the folder filled in.
    if (opener_ && !opener_(QUrl::fromLocalFile(folder)))
        inform(texts::trFormat(texts::kNoFileManager, folder.toUtf8().constData()));
}

void CCarvePanel::onClosed(const QList<ClosedFile>& files) {
    // Progress gets the extensions of a whole batch in one call.
    if (progress_) {
        QStringList extensions;
        extensions.reserve(files.size());
        for (const ClosedFile& file : files) extensions << file.extension;
        progress_->filesFound(extensions);
    }
    // Photo batches go to the thumbnails in one call and return, so the loop below serves only the
    // list.
    if (thumbs_) {
        QList<CThumbsListCtrl::Entry> entries;
        entries.reserve(files.size());
        for (const ClosedFile& file : files) entries.push_back({file.path, file.name, file.note});
        thumbs_->addThumbnails(entries);
        return;
    }
    for (const ClosedFile& file : files) {
        FoundFileRow row;
        row.name = file.name;
        // The type column shows the extension upper-cased, so jpg becomes JPG.
        row.type = file.extension.toUpper();
        row.bytes = file.bytes;
        row.startSector = file.startSector;
        row.path = file.path;
        row.note = file.note;
        list_->addFile(std::move(row));
    }
}

// The shown text is the title and the message joined by one space. A new notice replaces the
// previous text.
void CCarvePanel::showClearing(const QString& title, const QString& text) {
    // The search goes on while the notice shows: clearing costs it no time.
    clearing_->setText(title + " " + text);
    clearing_->show();
    // Tying the timer to clearing_ drops it if the label is destroyed first.
    QTimer::singleShot(3000, clearing_, &QLabel::hide);
}

}  // namespace pellorin::gui
