// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main screen: the five search modes, the wait box while a mode's dialog is prepared, and
// the periphery (about, help on the search types, contact, error log, disk utility).

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <map>
#include <memory>

#include "platform/device_monitor.h"

#include "search/CSearchDialog.h"
#include "widgets/CPleaseWait.h"

namespace pellorin::gui {

class CVantorDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CVantorDlg(SearchEnvironment env, QWidget* parent = nullptr);

    SearchMode mode() const { return mode_; }
    // What the next search dialog gets: drive lister, engines, error log, images.
    SearchEnvironment& environment() { return env_; }
    CSearchDialog* searchDialog() const { return dialog_; }
    bool starting() const { return starting_; }
    CPleaseWait* waitBox() const { return wait_; }
    QPushButton* modeButton(SearchMode mode) const { return buttons_.at(mode); }
    QPushButton* diskManagementButton() const { return diskManagement_; }

    // Opens the dialog of a recovery log named on the command line: the invalid-log message
    // when its header is wrong, otherwise the Basic or Deep Search dialog. False when the file
    // cannot be read at all (the program then ends).
    bool openLogFromCommandLine(const std::string& path);

    // Listens for devices arriving, so the no-device dialog retries by itself. A monitor that
    // cannot start is reported with a warning; the program works on without hot-plug.
    bool watchDevices(std::unique_ptr<DeviceMonitor> monitor);

    // Shrinks the window into the screen's work area (50 px margin where possible) and centres it.
    void fitToScreen();

  public slots:
    void chooseMode(pellorin::SearchMode mode);

  signals:
    // A search dialog was built and shown (the screenshot tour waits for it).
    void searchDialogShown(pellorin::gui::CSearchDialog* dialog);
    void exitProgram();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override { close(); }

  private:
    void showAbout();
    void showSearchTypesHelp();
    void showContact();
    void openErrorLog();
    void searchDialogEnded(int code);
    // Opens the dialog of `mode`, which loads the log at `path` once its drives are listed.
    void openWithLog(SearchMode mode, const QString& path);

    SearchEnvironment env_;
    SearchMode mode_ = SearchMode::None;
    bool starting_ = false;
    bool exiting_ = false;
    QPointer<CSearchDialog> dialog_;
    CPleaseWait* wait_ = nullptr;
    std::map<SearchMode, QPushButton*> buttons_;
    QPushButton* diskManagement_ = nullptr;
    QString diskUtility_;
    QSize firstSize_;
    std::unique_ptr<DeviceMonitor> monitor_;
    std::unique_ptr<ArrivalWatcher> watcher_;
};

}  // namespace pellorin::gui
