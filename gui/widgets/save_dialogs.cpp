// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/save_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/CValueLabel.h"

namespace pellorin::gui {

namespace {

// Lines of the save details in sight before the box scrolls: the whole box stays within a
// 600-pixel screen.
constexpr int kShownLines = 14;

QLabel* wrapped(const QString& text) {
    // Text can be selected with the mouse for copying, but not with the keyboard. The layout that
    // receives the label takes ownership of it.
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A value (a file name, a path, the save's outcome) that screen readers read under `name`.
CValueLabel* wrappedValue(const QString& name, const QString& text) {
    auto* label = new CValueLabel(name);
    label->setValue(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* hintedButton(const QString& text, const QString& hint) {
    auto* b = new QPushButton(text);
    // Not auto-default, so Enter does not press whichever of these buttons has focus.
    b->setAutoDefault(false);
    b->setToolTip(hint);
    // The accessible name and description repeat the visible text and the tooltip.
    b->setAccessibleName(text);
    b->setAccessibleDescription(hint);
    return b;
}

}  // namespace

// Only Continue accepts. Escape or closing the window rejects, through QDialog's default.
CSaveMsg::CSaveMsg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Message"));
    setObjectName("CSaveMsg");
    auto* layout = new QVBoxLayout(this);
    auto* heading = wrapped(
        tr("Please read this information carefully before selecting the Destination path to save "
           "the recovered data."));
    // The heading's font is copied, made bold and set back, keeping the family and size.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(wrapped(tr(
        "1. Please select only different drive to save the recovered data. Saving data in same "
        "drive/volume (from which you are trying to recover data) may cause overwriting and your "
        "data may be lost forever. ")));
    layout->addWidget(wrapped(
        tr("2. You should have sufficient access rights on this computer to run the software on it "
           "and to write to the destination folder. (Only applicable, in case of such users who "
           "have multiple user accounts in same Computer).")));
    layout->addWidget(wrapped(
        tr("3. You should have sufficient free disk space in Destination Drive that you select to "
           "save the recovered data. ")));
    continue_ = hintedButton(tr("Continue..."), tr("Choose the destination folder"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(continue_);
    layout->addLayout(row);
    connect(continue_, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(480);
}

// Each of the four buttons records its choice together with the checkbox's state and closes the
// box as Accepted.
CReplace::CReplace(const QString& existing, const QString& proposed, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Replace File Confirmation"));
    setObjectName("CReplace");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        wrapped(tr("There is already a file with the same name in destination path.")));
    auto* grid = new QGridLayout;
    // Labels are aligned to the top, so they stay beside the first line of a wrapped path.
    grid->addWidget(new QLabel(tr("File :")), 0, 0, Qt::AlignTop);
    grid->addWidget(wrappedValue("Existing file", existing), 0, 1);
    grid->addWidget(new QLabel(tr("New File :")), 1, 0, Qt::AlignTop);
    grid->addWidget(wrappedValue("New file", proposed), 1, 1);
    // The value column takes all extra width, so long paths wrap less.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    overwrite_ = hintedButton(tr("Overwrite"),
                              tr("Replace the file in the destination path with this file."));
    rename_ = hintedButton(tr("Rename"), tr("This file will be renamed."));
    skip_ = hintedButton(tr("Skip"), tr("This file will not be saved."));
    cancel_ = hintedButton(tr("Cancel"), tr("Stop or cancel the process of save recover data."));
    all_ = new QCheckBox(tr("Apply the answer to all the files"));
    all_->setAccessibleName(all_->text());
    layout->addWidget(all_);
    auto* row = new QHBoxLayout;
    for (auto* b : {overwrite_, rename_, skip_, cancel_}) row->addWidget(b);
    layout->addLayout(row);
    connect(overwrite_, &QPushButton::clicked, this,
            [this] { choose(CollisionChoice::Overwrite); });
    connect(rename_, &QPushButton::clicked, this, [this] { choose(CollisionChoice::Rename); });
    connect(skip_, &QPushButton::clicked, this, [this] { choose(CollisionChoice::Skip); });
    connect(cancel_, &QPushButton::clicked, this, [this] { choose(CollisionChoice::Cancel); });
    setMinimumWidth(520);
}

// Cancel, and any value that matches no case, both return the Cancel button.
QPushButton* CReplace::button(CollisionChoice choice) const {
    switch (choice) {
        case CollisionChoice::Overwrite:
            return overwrite_;
        case CollisionChoice::Rename:
            return rename_;
        case CollisionChoice::Skip:
            return skip_;
        case CollisionChoice::Cancel:
            break;
    }
    return cancel_;
}

void CReplace::choose(CollisionChoice choice) {
    // answer_ is set before done(), so the caller reads it after exec() returns.
    answer_ = {choice, all_->isChecked()};
    done(QDialog::Accepted);
}

void CReplace::reject() {
    // Escape and the window's close button count as Cancel, keeping the checkbox's state.
    answer_ = {CollisionChoice::Cancel, all_->isChecked()};
    QDialog::reject();
}

CDest_Path_Too_Long::CDest_Path_Too_Long(const QString& path, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Destination Path too long"));
    setObjectName("CDest_Path_Too_Long");
    // The folder chooser is held in pickFolder and called by Browse; an empty callable counts as a
    // cancelled choice.
    pickFolder = [this] {
        return QFileDialog::getExistingDirectory(this, tr("Select destination folder."));
    };
    auto* layout = new QVBoxLayout(this);
    auto* heading = wrapped(tr("Destination Path is too long."));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(wrapped(tr("Linux cannot save a file or folder on that long path.")));
    layout->addWidget(wrappedValue("Destination path", path));
    ignore_ = hintedButton(tr("Ignore"), tr("Files and Folders on long Path will be ignored."));
    move_ = hintedButton(tr("Move to PXT_Miscellaneous Folder"),
                         tr("Files and Folders having long destination path will be saved in "
                            "\u201cPXT_Miscellaneous\u201d folder instead."));
    browse_ = hintedButton(
        tr("Browse another Path"),
        tr("You can browse another location to save Files and Folders having long "
           "destination path. Rest of the recovered data will be saved to the same path "
           "as selected by you earlier."));
    all_ = new QCheckBox(tr("Do this for all next conflicts."));
    all_->setAccessibleName(all_->text());
    layout->addWidget(all_);
    auto* row = new QHBoxLayout;
    for (auto* b : {ignore_, move_, browse_}) row->addWidget(b);
    layout->addLayout(row);
    connect(ignore_, &QPushButton::clicked, this, [this] {
        // Ignore and Move carry no folder; only Browse fills the path.
        answer_ = {LongPathChoice::Ignore, all_->isChecked(), {}};
        accept();
    });
    connect(move_, &QPushButton::clicked, this, [this] {
        answer_ = {LongPathChoice::MoveToMiscellaneous, all_->isChecked(), {}};
        accept();
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        const QString folder = pickFolder ? pickFolder() : QString();
        // A cancelled chooser returns an empty string, so no answer is set and the box stays open.
        if (folder.isEmpty()) return;  // the question stays open
        answer_ = {LongPathChoice::BrowseAnotherPath, all_->isChecked(), folder.toStdString()};
        accept();
    });
    setMinimumWidth(520);
}

Open_Export_Folder::Open_Export_Folder(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Message"));
    setObjectName("Open_Export_Folder");
    auto* layout = new QVBoxLayout(this);
    // The outcome line stands on top; what follows it (the counts, every entry not saved and
    // why) can run to dozens of lines, so it scrolls in a box of its own below the line and the
    // buttons stay on the screen.
    const qsizetype gap = text.indexOf("\n\n");
    layout->addWidget(wrappedValue("Save result", gap < 0 ? text : text.left(gap)));
    const QString below = gap < 0 ? QString() : text.mid(gap + 2);
    // A tail of only whitespace, or no blank line at all, shows no box; entries_ is set only here.
    if (!below.trimmed().isEmpty()) {
        entries_ = new QPlainTextEdit(below);
        entries_->setReadOnly(true);
        // Lines do not wrap, so each entry keeps one line and the box scrolls sideways for long
        // paths.
        entries_->setLineWrapMode(QPlainTextEdit::NoWrap);
        entries_->setAccessibleName("Save details");
        const int line = entries_->fontMetrics().lineSpacing();
        // The line count is the number of newlines plus one.
        const int lines = int(below.count('\n')) + 1;
        entries_->setMinimumHeight(4 * line);
        // With a line spacing of 17 and a frame width of 1, ten lines allow 10*17 + 4 + 17 = 191
        // pixels. Forty lines are capped at 14 lines, or 259 pixels.
        entries_->setMaximumHeight(std::min(lines, kShownLines) * line +
                                   4 * entries_->frameWidth() + line);
        // Stretch factor 1 gives the entries box any extra height when the dialog is resized.
        layout->addWidget(entries_, 1);
    }
    open_ = new QCheckBox(tr("Open Containing Folder"));
    open_->setAccessibleName(open_->text());
    // Checked by default. OK accepts and Cancel rejects, so the caller can tell the two apart
    // along with the box's state.
    open_->setChecked(true);
    layout->addWidget(open_);
    ok_ = hintedButton(tr("OK"), tr("Close this message"));
    auto* cancel = hintedButton(tr("Cancel"), tr("Close this message without opening the folder"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok_);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Paths of entries not saved are long: the box is wider when it lists them.
    setMinimumWidth(entries_ ? 600 : 420);
}

}  // namespace pellorin::gui
