// SPDX-License-Identifier: GPL-3.0-or-later
// "Create Disk Image..." driven through its widgets: a card with bad sectors imaged with its map
// and strip, Stop and Start again continuing the same image, a refused destination, and an
// accessible name on every control.

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "disk/ddrescue_map.h"
#include "memory_source.h"
#include "search/CImagingDlg.h"
#include "test_images.h"
#include "widgets/CMapStrip.h"
#include "widgets/CValueLabel.h"

using namespace pellorin;
using namespace pellorin::gui;

namespace {

// Fills n bytes from a Mersenne Twister with the fixed seed 5, so every run images the same
// content and a failing comparison can be reproduced; each byte keeps only the low 8 bits of a
// 32-bit draw.
std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(5);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Polls every 20 ms while the dialog reports a running job, and QTest::qWait keeps the event loop
// turning so the dialog's signals and timers are still processed; returns true only if the job
// ended before ms ran out (30 s by default), so a hung job fails the test instead of blocking it.
bool waitIdle(CImagingDlg& dialog, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (dialog.running() && t.elapsed() < ms) QTest::qWait(20);
    return !dialog.running();
}

}  // namespace

class ImagingDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void imagesACardWithBadSectorsAndOffersTheImage();
    void stopThenStartAgainContinuesTheSameImage();
    void anImageWithoutItsMapIsRefused();
};

void ImagingDialogTest::imagesACardWithBadSectorsAndOffersTheImage() {
    pellorin::test::TempDir dir;
    pellorin::test::MemoryOpener opener;
    // 4 << 20 is 4 MiB, i.e. 8192 sectors of 512 bytes, so both bad ranges below lie inside the
    // card.
    const auto bytes = randomBytes(4 << 20);
    opener.add("/dev/fake-card", bytes);
    // Eight bad sectors from 100 and one at 5000 make 9 sectors, 9 × 512 = 4608 bytes, which is
    // the "unreadable 4.50 KB" checked on the strip below (4608 / 1024 = 4.5).
    opener.faults->addBad(100, 8);
    opener.faults->addBad(5000, 1);
    CImagingDlg dialog("/dev/fake-card", opener);
    dialog.show();

    // Every control can be found by a screen reader.
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // Hidden widgets are skipped; only controls the user is shown are required to carry a
        // name.
        if (!w->isVisible()) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<CValueLabel*>(w) || qobject_cast<CMapStrip*>(w)) {
            // The accessibility interface is what a screen reader queries; an empty Name fails the
            // test, and the class name in the message says which control lacks one.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(),
                     qPrintable(w->metaObject()->className()));
        }
    }

    const QString image = QString::fromStdString((dir / "card.img").string());
    // The spy is attached before Start is clicked so the imageReady emission at the job's end
    // cannot be missed.
    QSignalSpy ready(&dialog, &CImagingDlg::imageReady);
    dialog.destinationEdit()->setText(image);
    QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    QVERIFY(waitIdle(dialog));
    // The bad sectors never yield data, so the end is Unreadable rather than Complete, yet the
    // image is still offered exactly once with the destination path.
    QCOMPARE(dialog.lastEnd(), ImagingEnd::Unreadable);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toString(), image);
    QVERIFY2(dialog.resultLabel()->text().contains("could not be read"),
             qPrintable(dialog.resultLabel()->text()));
    // The strip shows good and bad shares, and says so in words.
    const std::string strip = dialog.mapStrip()->strip();
    // Both characters must appear even though the bad sectors are only 9 of 8192.
    QVERIFY(strip.find('-') != std::string::npos);
    QVERIFY(strip.find('+') != std::string::npos);
    QVERIFY(dialog.mapStrip()->accessibleDescription().contains("unreadable 4.50 KB"));

    // The map sits next to the image as "<image>.map"; loading it against the card size must give
    // two spans, the first being sector 100 with length 8.
    auto spans = loadDdrescueMap(image.toStdString() + ".map", bytes.size());
    QVERIFY(spans.ok());
    QCOMPARE(spans->size(), std::size_t{2});
    QCOMPARE((*spans)[0], (SectorSpan{100, 8}));
    const auto got = pellorin::test::readFileBytes(image.toStdString());
    QCOMPARE(got.size(), bytes.size());
    // Sectors before 100 and from 108 up to 5000 must match the source byte for byte; the bad
    // sectors are left out of the comparison.
    QVERIFY(std::equal(got.begin(), got.begin() + 100 * 512, bytes.begin()));
    QVERIFY(
        std::equal(got.begin() + 108 * 512, got.begin() + 5000 * 512, bytes.begin() + 108 * 512));
}

void ImagingDialogTest::stopThenStartAgainContinuesTheSameImage() {
    pellorin::test::TempDir dir;
    pellorin::test::MemoryOpener opener;
    // 16 MiB read with a 4 ms pause per read keeps the job going long enough that the Stop clicked
    // after 50 ms lands mid-way.
    const auto bytes = randomBytes(16 << 20);
    opener.add("/dev/slow-card", bytes);
    // A slow reader: a few milliseconds a read, so that Stop comes mid-way.
    opener.allowRead = [](std::uint64_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        return true;
    };
    CImagingDlg dialog("/dev/slow-card", opener);
    dialog.show();
    const QString image = QString::fromStdString((dir / "slow.img").string());
    dialog.destinationEdit()->setText(image);
    QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    // Checked right after the click: the job is already running and Start is disabled while it
    // runs.
    QVERIFY(dialog.running());
    QVERIFY(!dialog.startButton()->isEnabled());
    QTest::qWait(50);
    QTest::mouseClick(dialog.stopButton(), Qt::LeftButton);
    QVERIFY(waitIdle(dialog));
    QCOMPARE(dialog.lastEnd(), ImagingEnd::Stopped);
    QVERIFY(dialog.resultLabel()->text().contains("continue"));
    // The map left behind after Stop is what the second Start continues from.
    QVERIFY(std::filesystem::exists(image.toStdString() + ".map"));

    // Clearing the hook removes the delay, so the remaining reads finish quickly.
    opener.allowRead = nullptr;
    QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    QVERIFY(waitIdle(dialog));
    QCOMPARE(dialog.lastEnd(), ImagingEnd::Complete);
    // The whole image must equal the source, so what was written before Stop and after the second
    // Start joins with no gap or overlap.
    QVERIFY(pellorin::test::readFileBytes(image.toStdString()) == bytes);
}

void ImagingDialogTest::anImageWithoutItsMapIsRefused() {
    pellorin::test::TempDir dir;
    pellorin::test::MemoryOpener opener;
    opener.add("/dev/fake-card", randomBytes(1 << 20));
    const std::string image = (dir / "kept.img").string();
    { std::ofstream(image) << "someone's earlier image"; }
    CImagingDlg dialog("/dev/fake-card", opener);
    dialog.show();
    dialog.destinationEdit()->setText(QString::fromStdString(image));
    // The refusal is a message box; answer it as a user would.
    QTimer::singleShot(200, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
    // Once the box is closed no job has been started.
    QVERIFY(!dialog.running());
    QVERIFY2(dialog.resultLabel()->text().contains("has no map"),
             qPrintable(dialog.resultLabel()->text()));
    // An unchanged size shows the existing file was neither truncated nor written to.
    QCOMPARE(pellorin::test::readFileBytes(image).size(),
             std::string("someone's earlier image").size());
}

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as a test; the
// .moc include supplies the meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_MAIN(ImagingDialogTest)
#include "imaging_dialog_test.moc"
