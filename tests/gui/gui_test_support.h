// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes and helpers for the widget tests: a drive lister with scripted drives, a scan engine
// that runs until told to finish, and a catcher that answers message boxes as they appear.

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "memory_source.h"
#include "search/drive_catalog.h"
#include "search/engine_hooks.h"
#include "search/mode_dialogs.h"

namespace pellorin::gui::test {

// The search dialog of `mode` over `env` (its lister, engines and images), shown once its
// drive listing is done.
inline std::unique_ptr<CSearchDialog> openReadyDialog(SearchMode mode,
                                                      const SearchEnvironment& env) {
    std::unique_ptr<CSearchDialog> dialog(makeSearchDialog(mode, env));
    QSignalSpy ready(dialog.get(), &CSearchDialog::ready);
    dialog->begin();
    if (ready.isEmpty()) ready.wait(20000);
    dialog->show();
    return dialog;
}

// A card reader with one FAT32 partition; `present` false pulls the card out.
class FakeLister : public DriveLister {
  public:
    std::atomic<bool> present{true};
    std::atomic<int> listings{0};
    std::atomic<bool> lastAllDisks{false};  // the "all disks" choice of the latest listing

    static CatalogDisk card(int number = 1) {
        CatalogDisk disk;
        disk.diskNumber = number;
        disk.devicePath = "/dev/fake" + std::to_string(number);
        disk.label = "Removable Media (Disk" + std::to_string(number) + " - 64.00 MB)";
        disk.totalSectors = 131072;
        disk.cylinders = 8;
        disk.heads = 255;
        disk.sectorsPerTrack = 63;
        disk.details = {{"1. Model :", "Fake Reader"}};
        disk.partitions.push_back({1, FsKind::Fat32, 2048, 131072, false, false, {}});
        return disk;
    }

    DriveCatalog list(const ListingChoice& choice, const std::vector<std::string>&, SearchMode,
                      JobContext&) override {
        ++listings;
        lastAllDisks = choice.allDisks;
        DriveCatalog catalog;
        if (present) catalog.disks.push_back(card());
        if (choice.withLogical) {
            CatalogVolume v;
            v.devicePath = "/dev/fake1p1";
            v.label = "/media/CARD (64.00 MB - CARD - FAT32)";
            v.fsText = "FAT32";
            v.endSector = 129024;
            catalog.volumes.push_back(v);
        }
        return catalog;
    }
};

// Refuses every open the way a raw device does without the rights to read it.
class DeniedOpener : public SourceOpener {
  public:
    Result<std::unique_ptr<SectorSource>> open(const std::string& path) override {
        return errnoError(EACCES, path);
    }
};

// A scan that reports progress until `finish` is set or Stop is requested.
struct GatedScan {
    std::atomic<bool> finish{false};
    std::atomic<bool> started{false};
    std::atomic<int> runs{0};
    bool results = true;
    std::optional<FsKind> lastFsKind;  // the Deep type the last run was given
    std::optional<ScanOptions> lastOptions;

    ScanEngine engine() {
        return [this](Session& session, JobContext& job, const ScanOptions& options) {
            lastFsKind = options.fsKind;  // before `started`, which publishes it
            lastOptions = options;
            started = true;
            ++runs;
            std::uint64_t sector = session.selection.range.start;
            while (!finish && !job.stopRequested()) {
                job.progress(sector, session.selection.range.end);
                sector = std::min(sector + 512, session.selection.range.end);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return ScanSummary{"Found 3 folders.", results};
        };
    }
};

// Answers every message box that comes up with `answer` and records its text.
class MessageCatcher : public QObject {
  public:
    explicit MessageCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : answer_(answer) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    // Answers the next boxes in this order, then falls back to the default answer.
    void queue(std::initializer_list<QMessageBox::StandardButton> answers) {
        for (auto a : answers) queued_.push_back(a);
    }
    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }

    QStringList texts;
    QList<QMessageBox::StandardButton> defaults;  // the default button of each box

  private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("caught").toBool()) continue;
            box->setProperty("caught", true);
            texts << box->text();
            defaults << (box->defaultButton() ? box->standardButton(box->defaultButton())
                                              : QMessageBox::NoButton);
            QMessageBox::StandardButton answer = answer_;
            if (!queued_.empty()) {
                answer = queued_.front();
                queued_.pop_front();
            }
            QAbstractButton* button = box->button(answer);
            if (!button) button = box->buttons().value(0);
            QTimer::singleShot(0, button, [button] { button->click(); });
        }
    }

    QMessageBox::StandardButton answer_;
    std::deque<QMessageBox::StandardButton> queued_;
    QTimer timer_;
};

}  // namespace pellorin::gui::test
