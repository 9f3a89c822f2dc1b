#include "search/mode_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

#include "session/deep_search.h"
#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {

// The destination folder row of the carving searches; the field it puts in the frame.
QLineEdit* addDestinationRow(QWidget* dialog, QFormLayout* form) {
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit;
    field->setPlaceholderText("Folder on another drive for the recovered files");
    auto* browse = new QPushButton("Browse...");
    row->addWidget(field, 1);
    row->addWidget(browse);
    field->setAccessibleName("Destination Folder");
    form->addRow("Destination Folder:", row);
    QObject::connect(browse, &QPushButton::clicked, dialog, [dialog, field] {
        const QString dir =
            QFileDialog::getExistingDirectory(dialog, "Destination Folder", field->text());
        if (!dir.isEmpty()) field->setText(dir);
    });
    return field;
}

std::optional<QString> checkDestination(const QLineEdit* field) {
    const QString dest = field->text().trimmed();
    if (dest.isEmpty() || !QFileInfo(dest).isDir())
        return QString(
            "Please select the Destination Folder in which the recovered files "
            "are to be saved.");
    return std::nullopt;
}

// Basic and Deep Search: the summary ends with the recovery's ending, and the results are the
// tree to save from.
QString treeScanEnded(CSearchDialog& dialog, const ScanSummary* summary, bool stoppedByUser,
                      QString text, QString& hint, bool& shown) {
    const QString ending =
        QString::asprintf(stoppedByUser ? texts::kRecoveryStopped : texts::kRecoveryCompleted,
                          searchModeName(dialog.mode()));
    text = text.isEmpty() ? ending : text + "\n\n" + ending;
    shown = summary && summary->hasResults;
    hint = shown ? QString(texts::kHintSave).trimmed() : QString(texts::kSelectDriveHint);
    return text;
}

}  // namespace

// ---- Basic Search -----------------------------------------------------------------------

CBasicSearch::CBasicSearch(SearchEnvironment env, QWidget* parent)
    : CSearchDialog(SearchMode::Basic, "Basic Search", std::move(env), parent) {
    rangePanel()->setVisible(false);
}

QString CBasicSearch::scanEnded(bool stoppedByUser, QString text) {
    QString hint;
    bool shown = false;
    text = treeScanEnded(*this, lastSummary(), stoppedByUser, std::move(text), hint, shown);
    setResultsShown(shown);
    setHint(hint);
    return text;
}

bool CBasicSearch::mayLeaveResults() {
    return logSaved() || resultPanel()->logSaved() || askSaveLog();
}

// ---- Deep Search ------------------------------------------------------------------------

CDeepSearch::CDeepSearch(SearchEnvironment env, QWidget* parent)
    : CSearchDialog(SearchMode::Deep, "Deep Search", std::move(env), parent) {
    fsKind_ = new QComboBox;
    // Entries 0..4 are the types; entry 5 is the prompt the list starts on, so that a type is
    // always chosen on purpose: the old file system of a formatted card is often not the one
    // it shows now.
    fsKind_->addItems({"FAT16", "FAT32", "NTFS", "FAT12", "EXFAT", texts::kSelectFsTypeEntry});
    fsKind_->setCurrentIndex(kFsPromptEntry);
    fsKind_->setAccessibleName("File system to search for");
    optionsForm()->addRow("File system to search for:", fsKind_);
}

bool CDeepSearch::readyToStart() {
    if (fsKind_->currentIndex() >= 0 && fsKind_->currentIndex() < kFsPromptEntry) return true;
    message(kSelectFsTypePrompt);
    fsKind_->setFocus();
    return false;
}

void CDeepSearch::fillScanOptions(ScanOptions& options) const {
    options.fsKind = parseFsKind(fsKind_->currentText().toStdString());
}

QString CDeepSearch::scanEnded(bool stoppedByUser, QString text) {
    QString hint;
    bool shown = false;
    text = treeScanEnded(*this, lastSummary(), stoppedByUser, std::move(text), hint, shown);
    setResultsShown(shown);
    setHint(hint);
    return text;
}

bool CDeepSearch::mayLeaveResults() {
    return logSaved() || resultPanel()->logSaved() || askSaveLog();
}

// ---- Photo, Video and Raw Search ----------------------------------------------------------

CRawSearch::CRawSearch(SearchEnvironment env, QWidget* parent)
    : CSearchDialog(SearchMode::Photo, "Photo Search", std::move(env), parent) {
    destField_ = addDestinationRow(this, optionsForm());
}

std::optional<QString> CRawSearch::checkOptions() {
    return checkDestination(destField_);
}

void CRawSearch::fillScanOptions(ScanOptions& options) const {
    options.destinationFolder = destField_->text().trimmed().toStdString();
}

CSigDuplicate::CSigDuplicate(const QString& kind, SearchEnvironment env, QWidget* parent)
    : CSearchDialog(kind == "Video" ? SearchMode::Video : SearchMode::Raw, kind + " Search",
                    std::move(env), parent),
      kind_(kind) {
    destField_ = addDestinationRow(this, optionsForm());
}

std::optional<QString> CSigDuplicate::checkOptions() {
    return checkDestination(destField_);
}

void CSigDuplicate::fillScanOptions(ScanOptions& options) const {
    options.destinationFolder = destField_->text().trimmed().toStdString();
}

// ---- the factory ------------------------------------------------------------------------

CSearchDialog* makeSearchDialog(SearchMode mode, SearchEnvironment env, QWidget* parent) {
    switch (mode) {
        case SearchMode::Basic:
            return new CBasicSearch(std::move(env), parent);
        case SearchMode::Deep:
            return new CDeepSearch(std::move(env), parent);
        case SearchMode::Photo:
            return new CRawSearch(std::move(env), parent);
        case SearchMode::Video:
            return new CSigDuplicate("Video", std::move(env), parent);
        case SearchMode::Raw:
            return new CSigDuplicate("Raw", std::move(env), parent);
        case SearchMode::None:
            break;
    }
    return nullptr;
}

}  // namespace pellorin::gui
