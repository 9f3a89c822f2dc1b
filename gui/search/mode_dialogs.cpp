// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/mode_dialogs.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

#include "results/carve_destination.h"
#include "save/destination_check.h"
#include "save/save_decisions.h"
#include "session/deep_search.h"
#include "widgets/accessible_choices.h"
#include "widgets/gui_texts.h"

namespace pellorin::gui {

namespace {

// A folder typed in is remembered as one picked is, once a search starts with it.
std::optional<QString> checkDestination(const QLineEdit* field,
                                        const std::shared_ptr<GuiSettings>& settings) {
    const QString dest = field->text().trimmed();
    if (dest.isEmpty() || !QFileInfo(dest).isDir())
        return QString(
            "Please select the Destination Folder in which the recovered files "
            "are to be saved.");
    if (settings) settings->setLastDestination(dest);
    return std::nullopt;
}

}  // namespace

// ---- Basic and Deep Search --------------------------------------------------------------

// The summary ends with the recovery's ending, and the results are the tree to save from.
QString CTreeSearch::scanEnded(ScanEnding ending, QString text) {
    const QString last = texts::trFormat(
        ending == ScanEnding::Completed ? texts::kRecoveryCompleted : texts::kRecoveryStopped,
        searchModeName(mode()));
    text = text.isEmpty() ? last : text + "\n\n" + last;
    const bool shown = lastSummary() && lastSummary()->hasResults;
    setResultsShown(shown);
    setHint(shown ? QString(texts::tr(texts::kHintSave)).trimmed()
                  : QString(texts::tr(texts::kSelectDriveHint)));
    return text;
}

bool CTreeSearch::mayLeaveResults() {
    return logSaved() || resultPanel()->logSaved() || askSaveLog();
}

// ---- Basic Search -----------------------------------------------------------------------

CBasicSearch::CBasicSearch(SearchEnvironment env, QWidget* parent)
    : CTreeSearch(SearchMode::Basic, "Basic Search", std::move(env), parent) {
    rangePanel()->setVisible(false);
}

// ---- Deep Search ------------------------------------------------------------------------

CDeepSearch::CDeepSearch(SearchEnvironment env, QWidget* parent)
    : CTreeSearch(SearchMode::Deep, "Deep Search", std::move(env), parent) {
    fsKind_ = new QComboBox;
    // Entries 0..4 are the types; entry 5 is the prompt the list starts on, so that a type is
    // always chosen on purpose: the old file system of a formatted card is often not the one
    // it shows now.
    fsKind_->addItems(
        {"FAT16", "FAT32", "NTFS", "FAT12", "exFAT", texts::tr(texts::kSelectFsTypeEntry)});
    fsKind_->setCurrentIndex(kFsPromptEntry);
    fsKind_->setAccessibleName("File system to search for");
    exposeChoices(fsKind_);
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

// ---- Photo, Video and Raw Search ----------------------------------------------------------

CCarveSearch::CCarveSearch(SearchMode mode, CarveKind kind, const QString& caption,
                           SearchEnvironment env, QWidget* parent)
    : CSearchDialog(mode, caption, std::move(env), parent) {
    carveOptions_ = new CCarveOptions(kind, environment().engines.carveTypes,
                                      [this] { return session().selection.drivePath; });
    optionsForm()->addRow(carveOptions_);
    letOptionsGrow();
    destField_ = carveOptions_->destinationField();
    // It starts at the folder chosen last time.
    if (const auto remembered = settings()) destField_->setText(remembered->lastDestination());
    carveOptions_->loadTypes();
    carvePanel_ = new CCarvePanel(kind, scanPanel()->details());
    carvePanel_->hide();
    addUnderScan(carvePanel_, 1);
}

std::optional<QString> CCarveSearch::checkOptions() {
    // The folder's own problems (a file, no permission, on the source device) are named first;
    // a folder is remembered only once it passed.
    const QString typed = destField_->text().trimmed();
    if (!typed.isEmpty()) {
        if (auto refusal = carveOptions_->validate()) return refusal;
        // A typed folder that does not exist yet is made, after asking, as a browsed one is.
        const std::string folder = typed.toStdString();
        if (checkDestinationFolder(folder).state == DestinationState::Missing) {
            CarveDestinationHooks& hooks = carveOptions_->destinationHooks();
            if (!hooks.ask(this, QString::fromStdString(createDestinationQuestion(folder))))
                return QString(tr("The destination folder was not created."));
            if (!hooks.makeFolder(typed)) {
                const std::string why =
                    destinationProblemText(checkDestinationFolder(folder), folder);
                return why.empty() ? QString(kInvalidDestination) : QString::fromStdString(why);
            }
        }
    }
    if (auto refusal = checkDestination(destField_, settings())) return refusal;
    return carveOptions_->validate();
}

void CCarveSearch::fillScanOptions(ScanOptions& options) const {
    carveOptions_->fill(options);
    options.listener = carvePanel_->listener();
}

void CCarveSearch::scanStarting() {
    carvePanel_->start(destField_->text().trimmed());
    setSelectionPartsVisible(false);
    carvePanel_->show();
}

QString CCarveSearch::scanEnded(ScanEnding ending, QString text) {
    // The last files closed are in the views before the counts are final.
    carvePanel_->finish();
    return CSearchDialog::scanEnded(ending, std::move(text));
}

void CCarveSearch::resultsLeft() {
    carvePanel_->hide();
    setSelectionPartsVisible(true);
}

CRawSearch::CRawSearch(SearchEnvironment env, QWidget* parent)
    : CCarveSearch(SearchMode::Photo, CarveKind::Photo, "Photo Search", std::move(env), parent) {}

CSigDuplicate::CSigDuplicate(const QString& kind, SearchEnvironment env, QWidget* parent)
    : CCarveSearch(kind == "Video" ? SearchMode::Video : SearchMode::Raw,
                   kind == "Video" ? CarveKind::Video : CarveKind::Raw, kind + " Search",
                   std::move(env), parent),
      kind_(kind) {}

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
