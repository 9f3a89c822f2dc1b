// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CVantorDlg.h"

#include <QApplication>

#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "log/log_startup.h"
#include "search/mode_dialogs.h"
#include "support/licence.h"
#include "widgets/CErrorReportDlg.h"
#include "widgets/gui_texts.h"
#include "widgets/screen_fit.h"

namespace pellorin::gui {

namespace {

// One search type on the main screen. The strings are only marked under the CVantorDlg context and
// are translated by `tr` when used, so the untranslated text stays available for object names.
struct ModeButton {
    SearchMode mode;
    const char* button;
    const char* label;
    const char* blurb;
};

// The order gives the columns from left to right and the order of the help text.
constexpr ModeButton kModes[] = {
    {SearchMode::Basic, QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Basic"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Basic Search"),
     QT_TRANSLATE_NOOP(
         "pellorin::gui::CVantorDlg",
         "Deleted files and folders of an existing FAT12, FAT16, FAT32, exFAT or NTFS "
         "partition, with their names.")},
    {SearchMode::Deep, QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Deep"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Deep Search"),
     QT_TRANSLATE_NOOP(
         "pellorin::gui::CVantorDlg",
         "Formatted or damaged partitions: rebuilds lost FAT12, FAT16, FAT32, exFAT or NTFS file "
         "systems.")},
    {SearchMode::Photo, QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Photo"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Photo Search"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg",
                       "Photos found by their signatures, whatever happened to the file system.")},
    {SearchMode::Video, QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Video"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Video Search"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Video clips found by their signatures.")},
    {SearchMode::Raw, QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Signature"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Raw Search"),
     QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Other file types found by their signatures.")},
};

// The buttons' minimum width, also used as the blurbs' minimum width; blurbs may then grow to
// kBlurbWidth.
constexpr int kButtonWidth = 140;
constexpr int kBlurbWidth = 170;

// Desktop disk utilities, in order of preference, with the button that starts each.
struct DiskUtility {
    const char* program;
    const char* button;
};
// The first entry found installed wins.
constexpr DiskUtility kDiskUtilities[] = {
    {"gnome-disks", QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Open Disks")},
    {"partitionmanager", QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Open Partition Manager")},
    {"gparted", QT_TRANSLATE_NOOP("pellorin::gui::CVantorDlg", "Open GParted")},
};

// The first utility installed: its path and its button text; empty when none is.
std::pair<QString, const char*> findDiskUtility() {
    // A utility with no executable on PATH is skipped; when none is found, the empty path and the
    // null button text make the constructor hide its button.
    for (const DiskUtility& u : kDiskUtilities) {
        const QString found = QStandardPaths::findExecutable(u.program);
        if (!found.isEmpty()) return {found, u.button};
    }
    return {};
}

}  // namespace

CVantorDlg::CVantorDlg(SearchEnvironment env, QWidget* parent)
    : QDialog(parent), env_(std::move(env)) {
    setWindowTitle(tr("Pellorin"));
    setObjectName("CVantorDlg");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Pellorin"));
    title->setFont(QFont("Consolas", 18, QFont::Bold));
    layout->addWidget(title);
    auto* subtitle = new QLabel(
        tr("Recover photos, videos and files from memory cards, cameras and USB drives."));
    subtitle->setFont(QFont("Verdana", 10));
    layout->addWidget(subtitle);

    auto* grid = new QGridLayout;
    int column = 0;
    for (const auto& m : kModes) {
        auto* button = new QPushButton(tr(m.button));
        // Built from the untranslated button text (for example "modeBasic", or "modeSignature" for
        // Raw), so the name is the same in every language.
        button->setObjectName(QString("mode") + m.button);
        button->setMinimumSize(kButtonWidth, 90);
        button->setFont(QFont("Arial", 12, QFont::Bold));
        button->setToolTip(tr(m.blurb));
        auto* label = new QLabel(tr(m.label));
        label->setAlignment(Qt::AlignCenter);
        label->setFont(QFont("Consolas", 12, QFont::Bold));
        auto* blurb = new QLabel(tr(m.blurb));
        blurb->setWordWrap(true);
        blurb->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // A wrapped label in a grid is not given the height its lines need at the width it
        // gets; the height at its narrowest (the button's width) keeps the last line of a long
        // blurb, or of a longer translation, in sight.
        blurb->setMinimumWidth(kButtonWidth);
        blurb->setMaximumWidth(kBlurbWidth);
        blurb->setMinimumHeight(blurb->heightForWidth(kButtonWidth));
        grid->addWidget(button, 0, column);
        grid->addWidget(label, 1, column);
        grid->addWidget(blurb, 2, column);
        // Kept by mode, so code that knows only the mode can reach the widget.
        buttons_[m.mode] = button;
        const SearchMode mode = m.mode;
        connect(button, &QPushButton::clicked, this, [this, mode] { chooseMode(mode); });
        ++column;
    }
    layout->addLayout(grid);
    layout->addSpacing(12);

    auto* periphery = new QHBoxLayout;
    auto* about = new QPushButton(tr("About Us"));
    auto* help = new QPushButton(tr("Need Help on these Search Types?"));
    auto* contact = new QPushButton(tr("Contact Us"));
    auto* errorLog = new QPushButton(tr("Open Error Log"));
    // "Open Disks" is replaced by the text of the utility that is found, and the button stays
    // hidden when none is found.
    diskManagement_ = new QPushButton(tr("Open Disks"));
    for (auto* b : {help, about, contact, errorLog, diskManagement_}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet("QPushButton { color: #1a5fb4; text-decoration: underline; }");
        periphery->addWidget(b);
    }
    periphery->addStretch();
    layout->addLayout(periphery);
    const auto [utility, button] = findDiskUtility();
    diskUtility_ = utility;
    if (button) diskManagement_->setText(tr(button));
    diskManagement_->setVisible(!diskUtility_.isEmpty());

    connect(about, &QPushButton::clicked, this, &CVantorDlg::showAbout);
    connect(help, &QPushButton::clicked, this, &CVantorDlg::showSearchTypesHelp);
    connect(contact, &QPushButton::clicked, this, &CVantorDlg::showContact);
    // A build that names no support address offers none.
    contact->setVisible(!CErrorReportDlg::defaultSupportAddress().isEmpty());
    connect(errorLog, &QPushButton::clicked, this, &CVantorDlg::openErrorLog);
    connect(diskManagement_, &QPushButton::clicked, this,
            [this] { QProcess::startDetached(diskUtility_, {}); });

    // Created before `adjustSize`, so `firstSize_` is the natural size of the finished layout;
    // `fitToScreen` uses it as its reference every time.
    wait_ = new CPleaseWait(texts::tr(texts::kLoadingWait), this);
    adjustSize();
    firstSize_ = size();
    // Connected only when the window has a screen. Catching any exception keeps it from leaving
    // the Qt slot and shows a message instead.
    if (QScreen* screen = this->screen()) {
        connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            try {
                fitToScreen();
            } catch (...) {
                QMessageBox::information(this, texts::tr(texts::kCaption),
                                         tr("Screen display change detect."));
            }
        });
    }
}

// The old watcher is stopped and destroyed before `monitor_` is replaced, because it was built on
// a reference to the old monitor. A null monitor leaves nothing watched and returns false.
bool CVantorDlg::watchDevices(std::unique_ptr<DeviceMonitor> monitor) {
    if (watcher_) watcher_->stop();
    watcher_.reset();
    monitor_ = std::move(monitor);
    if (!monitor_) return false;
    // Arrivals are queued onto the GUI thread, and the QPointer makes an arrival that lands after
    // this dialog is gone do nothing.
    QPointer<CVantorDlg> self(this);
    // Arrivals come on the monitor's thread; the dialogs are touched on the GUI thread only.
    watcher_ = std::make_unique<ArrivalWatcher>(*monitor_, [self](const std::string&) {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                // The device path is not used, and an arrival with no search dialog open is
                // dropped.
                if (self && self->dialog_) self->dialog_->deviceArrived();
            },
            Qt::QueuedConnection);
    });
    std::string error;
    // If start fails, the warning is shown and the watcher is dropped, but the monitor is kept
    // until the next call.
    if (!watcher_->start(&error)) {
        QMessageBox::warning(
            this, texts::tr(texts::kCaption),
            tr("Can't register device notification: ") + QString::fromStdString(error));
        watcher_.reset();
        return false;
    }
    return true;
}

void CVantorDlg::fitToScreen() {
    fitWindowToScreen(this, firstSize_);
}

// Any second click while a dialog is starting or open is ignored. If no dialog is made, nothing
// changes. Otherwise the main window is disabled behind the wait indicator until `ready`.
void CVantorDlg::chooseMode(SearchMode mode) {
    // A previous choice still starting, or a dialog (and its partition scan) still open.
    if (starting_ || dialog_) return;
    CSearchDialog* dialog = makeSearchDialog(mode, env_, nullptr);
    if (!dialog) return;
    mode_ = mode;
    starting_ = true;
    dialog_ = dialog;
    // The dialog is not deleted when it closes; `searchDialogEnded` removes it with `deleteLater`,
    // so `dialog_` stays valid up to then.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    wait_->start(this);
    setEnabled(false);
    connect(dialog, &CSearchDialog::ready, this, [this, dialog] {
        wait_->stop();
        starting_ = false;
        hide();
        dialog->show();
        dialog->raise();
        emit searchDialogShown(dialog);
    });
    connect(dialog, &QDialog::finished, this, &CVantorDlg::searchDialogEnded);
    // Images added in a dialog are remembered without duplicates, so later dialogs list them too.
    connect(dialog, &CSearchDialog::imageAdded, this, [this](const QString& path) {
        const std::string p = path.toStdString();
        if (std::find(env_.images.begin(), env_.images.end(), p) == env_.images.end())
            env_.images.push_back(p);
    });
    // A log saved in the other mode opens that mode's dialog, which loads it.
    connect(dialog, &CSearchDialog::switchModeForLog, this,
            [this, dialog](SearchMode other, const QString& path) {
                // `done` sends `finished`, and `searchDialogEnded` then clears `dialog_`.
                // `openWithLog` is queued to run after that, because `chooseMode` refuses while
                // `dialog_` is set.
                dialog->done(CSearchDialog::kBackToMain);
                QMetaObject::invokeMethod(
                    this, [this, other, path] { openWithLog(other, path); }, Qt::QueuedConnection);
            });
    // Called only after every connection is made, so a `ready` sent at once is not missed.
    dialog->begin();
}

// The log is handed to the dialog just made, while it is still starting.
void CVantorDlg::openWithLog(SearchMode mode, const QString& path) {
    chooseMode(mode);
    if (dialog_) dialog_->setPendingLog(path);
}

// Runs from the dialog's own `finished` signal, so the dialog is deleted later, not here. For
// kExitProgram, `exiting_` is set first so `closeEvent` accepts without asking; otherwise the main
// window comes back fitted to the screen.
void CVantorDlg::searchDialogEnded(int code) {
    if (dialog_) dialog_->deleteLater();
    dialog_ = nullptr;
    starting_ = false;
    wait_->stop();
    mode_ = SearchMode::None;
    if (code == CSearchDialog::kExitProgram) {
        exiting_ = true;
        emit exitProgram();
        close();
        return;
    }
    setEnabled(true);
    show();
    fitToScreen();
}

// None or Unreadable returns false, and `run` then exits with 1. Invalid shows its message and
// returns true, so the program still starts. Otherwise the log's image is added once to the image
// list and its mode's dialog opens with the log.
bool CVantorDlg::openLogFromCommandLine(const std::string& path) {
    const StartupLogCheck check = checkStartupLog(path);
    if (check.outcome == StartupLogOutcome::None || check.outcome == StartupLogOutcome::Unreadable)
        return false;
    if (check.outcome == StartupLogOutcome::Invalid) {
        QMessageBox::information(this, texts::tr(texts::kCaption),
                                 QString::fromStdString(check.message));
        return true;
    }
    // The image the log was made of is listed under "Disk Images", so the log loads against it
    // as it was saved.
    if (!check.imagePath.empty() &&
        std::find(env_.images.begin(), env_.images.end(), check.imagePath) == env_.images.end())
        env_.images.push_back(check.imagePath);
    openWithLog(check.mode, QString::fromStdString(check.path));
    return true;
}

// After an exit has been decided, the close is accepted without asking. Otherwise No is the
// default, and only Yes sets `exiting_` and sends `exitProgram`.
void CVantorDlg::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    const auto answer =
        QMessageBox::question(this, texts::tr(texts::kCaption), texts::tr(texts::kExitQuestion),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    exiting_ = true;
    emit exitProgram();
    event->accept();
}

void CVantorDlg::showAbout() {
    QMessageBox::about(this, tr("About Pellorin"),
                       tr("<b>Pellorin</b> %1<br><br>Recovers lost and deleted photos, videos "
                          "and files from memory cards, cameras and USB drives. It only reads "
                          "the source medium and never writes to it.")
                               .arg(PELLORIN_VERSION) +
                           "<br><br>" + QString(kCopyrightLine).toHtmlEscaped() + "<br>" +
                           QString(kLicenceNotice).toHtmlEscaped().replace('\n', "<br>"));
}

// Built from kModes, so the help lists the same types, labels and texts as the buttons.
void CVantorDlg::showSearchTypesHelp() {
    QString text;
    for (const auto& m : kModes)
        text += QString("<p><b>%1</b><br>%2</p>").arg(tr(m.label), tr(m.blurb));
    text +=
        tr("<p>Start with Basic Search when the card still shows its partition. Use Deep Search "
           "after formatting, and the signature searches when nothing else finds your files.</p>");
    QMessageBox::information(this, tr("Need Help on these Search Types?"), text);
}

// Returns silently when there is no support address, since the button is then hidden anyway. "Send
// E-mail" hands a mailto link to the desktop.
void CVantorDlg::showContact() {
    const QString address = CErrorReportDlg::defaultSupportAddress();
    if (address.isEmpty()) return;
    QMessageBox box(QMessageBox::Information, tr("Contact Us"),
                    tr("Write to us at %1").arg(address), QMessageBox::Close, this);
    auto* mail = box.addButton(tr("Send E-mail"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == mail) openWithDesktop("mailto:" + address);
}

// "Nothing logged" is shown both when there is no error log and when its file has not been written
// yet. If the desktop cannot open the file, its path is shown instead.
void CVantorDlg::openErrorLog() {
    const QString path =
        env_.errorLog ? QString::fromStdString(env_.errorLog->path().string()) : QString();
    if (path.isEmpty() || !QFile::exists(path)) {
        QMessageBox::information(this, texts::tr(texts::kCaption),
                                 tr("No error has been logged yet."));
        return;
    }
    if (!openWithDesktop(path)) QMessageBox::information(this, texts::tr(texts::kCaption), path);
}

}  // namespace pellorin::gui
