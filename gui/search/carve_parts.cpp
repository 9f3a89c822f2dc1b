#include "search/carve_parts.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "carve/type_choice.h"
#include "widgets/gui_texts.h"

namespace pellorin::gui {

CCarveOptions::CCarveOptions(CarveKind kind, CarveTypeLister types,
                             std::function<std::string()> source, QWidget* parent)
    : QWidget(parent), kind_(kind), lister_(std::move(types)), source_(std::move(source)) {
    setObjectName("CCarveOptions");
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    dest_ = new QLineEdit;
    dest_->setPlaceholderText("Folder on another drive for the recovered files");
    dest_->setAccessibleName("Destination Folder");
    browse_ = new QPushButton("Browse...");
    browse_->setAccessibleName("Browse");
    row->addWidget(dest_, 1);
    row->addWidget(browse_);
    layout->addRow("Destination Folder:", row);
    thorough_ = new QCheckBox(kThoroughBoxText);
    thorough_->setChecked(true);
    layout->addRow(thorough_);
    wholeSectors_ = new QCheckBox(kWholeSectorsBoxText);
    wholeSectors_->setToolTip(
        "Normally a file ends where its own structure says it ends. With this box checked "
        "every file runs on to the next file's header or its size limit, as older carvers did.");
    layout->addRow(wholeSectors_);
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
    if (!types_ || types_->hasRows() || !lister_) return;
    auto rows = lister_(kind_);
    if (!rows) {
        typeProblem_->setText(QString::fromStdString(rows.error().message));
        typeProblem_->show();
        return;
    }
    typeProblem_->hide();
    types_->setRows(*rows);
}

std::optional<QString> CCarveOptions::validate() const {
    // Without a list (no lister in this build) the engine searches every type.
    if (types_ && types_->hasRows() && checkedTypeCount(types_->rows()) == 0)
        return QString(kNoTypeChecked);
    return std::nullopt;
}

void CCarveOptions::fill(ScanOptions& options) const {
    options.destinationFolder = dest_->text().trimmed().toStdString();
    options.thorough = thorough_->isChecked();
    options.wholeSectors = wholeSectors_->isChecked();
    if (types_ && types_->hasRows()) options.types = types_->rows();
}

void CCarveOptions::browse() {
    const QString folder = browseCarveDestination(this, dest_->text().trimmed(),
                                                  source_ ? source_() : std::string(), destHooks_);
    if (!folder.isEmpty()) dest_->setText(QDir::toNativeSeparators(folder));
}

CCarvePanel::CCarvePanel(CarveKind kind, CScanProgressInfo* progress, QWidget* parent)
    : QWidget(parent), kind_(kind), progress_(progress), listener_(new GuiCarveListener(this)) {
    setObjectName("CCarvePanel");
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
        connect(thumbs_, &CThumbsListCtrl::cleared, this, &CCarvePanel::showClearing);
        connect(thumbs_, &CThumbsListCtrl::missingFile, this,
                [this](const QString&) { inform("Does not exist."); });
    } else {
        list_ = new CFoundFileList;
        list_->setMinimumHeight(150);
        layout->addWidget(list_, 1);
        connect(list_, &CFoundFileList::cleared, this, &CCarvePanel::showClearing);
        connect(list_, &CFoundFileList::missingFile, this,
                [this](const QString&) { inform("Does not exist."); });
    }
    clearing_ = new QLabel;
    clearing_->setWordWrap(true);
    clearing_->hide();
    layout->addWidget(clearing_);
    auto* row = new QHBoxLayout;
    openFolder_ = new QPushButton("Open Containing Folder");
    openFolder_->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(openFolder_);
    layout->addLayout(row);
    connect(openFolder_, &QPushButton::clicked, this, &CCarvePanel::openContainingFolder);
    connect(listener_, &GuiCarveListener::closed, this, &CCarvePanel::onClosed);
}

void CCarvePanel::setOpener(UrlOpener opener) {
    opener_ = opener;
    if (thumbs_) thumbs_->setOpener(opener);
    if (list_) list_->setOpener(opener);
}

void CCarvePanel::start(const QString& destination) {
    destination_ = destination;
    clearing_->hide();
    if (thumbs_) thumbs_->startOver();
    if (list_) list_->startOver();
}

void CCarvePanel::openContainingFolder() {
    const QString folder =
        QDir(QDir::fromNativeSeparators(destination_)).filePath(kCarveRootFolder) + "/";
    if (destination_.isEmpty() || !QFileInfo(folder).isDir()) {
        inform("Does not exist.");
        return;
    }
    if (opener_) opener_(QUrl::fromLocalFile(folder));
}

void CCarvePanel::onClosed(const ClosedFile& file) {
    if (progress_) progress_->fileFound(file.extension);
    if (thumbs_) {
        thumbs_->addThumbnail(file.path, file.name);
        return;
    }
    FoundFileRow row;
    row.name = file.name;
    row.type = file.extension.toUpper();
    row.bytes = file.bytes;
    row.startSector = file.startSector;
    row.path = file.path;
    list_->addFile(std::move(row));
}

void CCarvePanel::showClearing(const QString& title, const QString& text) {
    // The search goes on while the notice shows: clearing costs it no time.
    clearing_->setText(title + " " + text);
    clearing_->show();
    QTimer::singleShot(3000, clearing_, &QLabel::hide);
}

}  // namespace pellorin::gui
