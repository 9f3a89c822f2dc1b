// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail grid of Photo Search keeping up with the search: embedded previews are decoded
// instead of the pictures, cells in view come first and those scrolled away give up their
// place, pictures show while a slow card is still being read, and a file that may not be
// whole keeps its mark once its picture is in.

#include <QBuffer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <semaphore>

#include <sys/resource.h>
#include <unistd.h>

#include "gui_test_support.h"
#include "platform/file_source.h"
#include "search/mode_dialogs.h"
#include "test_images.h"
#include "throttled_source.h"

using namespace pellorin;
using namespace pellorin::gui;
namespace fs = std::filesystem;

namespace {

QByteArray jpeg(QColor color, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return bytes;
}

void putLe16(QByteArray& b, int at, quint16 v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void putLe32(QByteArray& b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void putBe16(QByteArray& b, int at, quint16 v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

// A little-endian IFD of LONG/SHORT entries at `at`.
void ifd(QByteArray& b, int at, const std::vector<std::array<quint32, 3>>& entries,
         quint32 next = 0) {
    putLe16(b, at, quint16(entries.size()));
    int e = at + 2;
    for (auto [tag, type, value] : entries) {
        putLe16(b, e, quint16(tag));
        putLe16(b, e + 2, quint16(type));
        putLe32(b, e + 4, 1);
        if (type == 3)
            putLe16(b, e + 8, quint16(value));
        else
            putLe32(b, e + 8, value);
        e += 12;
    }
    putLe32(b, e, next);
}

QByteArray tiffHeader() {
    QByteArray b("II\x2A\0\x08\0\0\0", 8);
    return b;
}

// A JPEG whose APP1 Exif segment holds `thumbnail` in IFD1, before the scan of `main`.
QByteArray withExifThumbnail(const QByteArray& main, const QByteArray& thumbnail) {
    QByteArray tiff = tiffHeader();
    tiff.resize(44, '\0');
    ifd(tiff, 8, {}, 14);  // IFD0: empty, then IFD1
    ifd(tiff, 14, {{0x0201, 4, 44}, {0x0202, 4, quint32(thumbnail.size())}});
    tiff += thumbnail;
    QByteArray app1("\xFF\xE1\0\0Exif\0\0", 10);
    putBe16(app1, 2, quint16(2 + 6 + tiff.size()));
    return QByteArray("\xFF\xD8", 2) + app1 + tiff + main.mid(2);
}

// A JPEG with an MPF index naming `preview`, stored after the primary image as cameras do.
QByteArray withMpfPreview(const QByteArray& main, const QByteArray& preview) {
    const int base = 2 + 4 + 4;  // SOI, APP2 marker and length, "MPF\0"
    QByteArray tiff = tiffHeader();
    tiff.resize(26 + 32, '\0');
    putLe16(tiff, 8, 1);
    putLe16(tiff, 10, 0xB002);
    putLe16(tiff, 12, 7);  // UNDEFINED, two 16-byte entries
    putLe32(tiff, 14, 32);
    putLe32(tiff, 18, 26);
    const int primaryEnd = base + tiff.size() + main.size() - 2;
    putLe32(tiff, 26, 0x20030000);
    putLe32(tiff, 30, quint32(main.size()));
    putLe32(tiff, 42, 0x00010001);  // large thumbnail (VGA)
    putLe32(tiff, 46, quint32(preview.size()));
    putLe32(tiff, 50, quint32(primaryEnd - base));
    QByteArray app2("\xFF\xE2\0\0MPF\0", 8);
    putBe16(app2, 2, quint16(2 + 4 + tiff.size()));
    return QByteArray("\xFF\xD8", 2) + app2 + tiff + main.mid(2) + preview;
}

QString writeFile(const fs::path& dir, const char* name, const QByteArray& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
    return QString::fromStdString(p.string());
}

bool near(QColor got, QColor want) {
    return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
           std::abs(got.blue() - want.blue()) < 40;
}

CThumbsListCtrl::State stateOf(const CThumbsListCtrl& grid, int row) {
    return static_cast<CThumbsListCtrl::State>(
        grid.item(row)->data(CThumbsListCtrl::kStateRole).toInt());
}

QImage iconOf(const CThumbsListCtrl& grid, int row) {
    return grid.item(row)->icon().pixmap(kThumbnailWidth, kThumbnailHeight).toImage();
}

}  // namespace

class ThumbnailsTest : public QObject {
    Q_OBJECT
  private slots:
    // The picture comes from the embedded preview: the main image here is cut off after its
    // headers, so decoding it would give no red.
    void embeddedPreviewsAreDecodedInsteadOfThePicture() {
        pellorin::test::TempDir dir;
        const QByteArray main = jpeg(Qt::blue, 1600, 1200);
        const QByteArray cut = main.left(main.indexOf("\xFF\xDA") + 16);
        const QString exif =
            writeFile(dir.path(), "exif.jpg", withExifThumbnail(cut, jpeg(Qt::red, 160, 120)));
        QImage thumb = decodeThumbnail(exif);
        QVERIFY(!thumb.isNull());
        QVERIFY(near(thumb.pixelColor(57, 40), Qt::red));
        // 160 x 120 fits as 106 x 80: white beside it.
        QVERIFY(near(thumb.pixelColor(2, 40), Qt::white));

        const QString mpf =
            writeFile(dir.path(), "mpf.jpg", withMpfPreview(main, jpeg(Qt::green, 640, 480)));
        thumb = decodeThumbnail(mpf);
        QVERIFY(near(thumb.pixelColor(57, 40), Qt::green));
        // An MPF index pointing past the file's end is passed over for the picture itself.
        QByteArray lying = withMpfPreview(main, jpeg(Qt::green, 640, 480));
        lying.chop(200);
        thumb = decodeThumbnail(writeFile(dir.path(), "cut.jpg", lying));
        QVERIFY(near(thumb.pixelColor(57, 40), Qt::blue));
    }

    // TIFF and RAW files no image plugin reads show the JPEG previews they carry.
    void tiffAndRawFilesShowTheirEmbeddedPreviews() {
        pellorin::test::TempDir dir;
        const QByteArray preview = jpeg(Qt::green, 320, 240);
        // NEF-style: IFD0 names a JPEG thumbnail; the sensor data follows.
        QByteArray raw = tiffHeader();
        raw.resize(0x100, '\0');
        ifd(raw, 8, {{0x00FE, 4, 1}, {0x0201, 4, 0x100}, {0x0202, 4, quint32(preview.size())}});
        raw += preview + QByteArray(64 * 1024, '\x5A');
        // A plain TIFF: an uncompressed full image in IFD0 and a JPEG-compressed
        // reduced-resolution image in IFD1.
        QByteArray tif = tiffHeader();
        tif.resize(0x100, '\0');
        ifd(tif, 8,
            {{0x0100, 4, 64},
             {0x0101, 4, 64},
             {0x0103, 3, 1},
             {0x0111, 4, 0x200},
             {0x0117, 4, 64 * 64 * 3}},
            0x80);
        ifd(tif, 0x80,
            {{0x00FE, 4, 1},
             {0x0103, 3, 7},
             {0x0106, 3, 6},
             {0x0111, 4, quint32(0x200 + 64 * 64 * 3)},
             {0x0117, 4, quint32(preview.size())}});
        tif.resize(0x200, '\0');
        tif += QByteArray(64 * 64 * 3, '\x40') + preview;

        CThumbsListCtrl grid;
        grid.addThumbnail(writeFile(dir.path(), "GNDR00001.nef", raw), "GNDR00001.nef");
        grid.addThumbnail(writeFile(dir.path(), "GNDR00002.tif", tif), "GNDR00002.tif");
        QTRY_COMPARE(grid.loader().pending(), 0);
        for (int row : {0, 1}) {
            QCOMPARE(stateOf(grid, row), CThumbsListCtrl::State::Thumbnail);
            QVERIFY(near(iconOf(grid, row).pixelColor(57, 40), Qt::green));
        }
    }

    // One worker held on its first picture while a row of cells after another scrolls the
    // first rows away: those are dropped, every cell in view is decoded before any of them,
    // and the idle worker fills them in afterwards.
    void cellsInViewComeFirstAndScrolledAwayOnesAreDropped() {
        pellorin::test::TempDir dir;
        const QString path = writeFile(dir.path(), "GNDR00001.jpg", jpeg(Qt::red, 200, 150));
        std::counting_semaphore<4> go(0);
        std::mutex logMutex;
        std::vector<int> decoded;
        CThumbsListCtrl grid(
            nullptr,
            [&](const QString& p) {
                static thread_local bool first = true;
                if (first) {
                    first = false;
                    go.acquire();
                }
                std::lock_guard lock(logMutex);
                decoded.push_back(QFileInfo(p).baseName().toInt());
                return decodeThumbnail(path);
            },
            1);
        // A failed check must not leave the worker held while the grid waits for it to end.
        struct Release {
            std::counting_semaphore<4>& go;
            ~Release() { go.release(); }
        } release{go};
        grid.resize(900, 260);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        constexpr int kCells = 60;
        for (int i = 0; i < kCells; ++i) {
            const QString name = QString("%1.jpg").arg(i);
            QFile::copy(path, QString::fromStdString((dir.path() / name.toStdString()).string()));
            grid.addThumbnail(QString::fromStdString((dir.path() / name.toStdString()).string()),
                              name);
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const auto [first, last] = grid.cellsInView();
        QVERIFY2(first > 10, qPrintable(QString::number(first)));
        QCOMPARE(last, kCells - 1);
        QVERIFY(grid.loader().dropped() > 0);
        // Only the cells in view wait in the queue, whatever number were added.
        QVERIFY(grid.loader().queuedInView() <= last - first + 1);
        go.release();
        QTRY_COMPARE_WITH_TIMEOUT(grid.loader().pending(), 0, 30000);
        std::lock_guard lock(logMutex);
        // The held first cell, then the view, then the rest.
        const std::size_t inView = static_cast<std::size_t>(last - first + 1);
        QVERIFY(decoded.size() >= 1 + inView);
        for (std::size_t k = 1; k <= inView; ++k)
            QVERIFY2(decoded[k] >= first, qPrintable(QString::number(decoded[k])));
        // Nothing is decoded twice beyond a request overtaken while it was in hand.
        QVERIFY(decoded.size() <= kCells + 1u);
        for (int row = 0; row < kCells; ++row)
            QCOMPARE(stateOf(grid, row), CThumbsListCtrl::State::Thumbnail);
    }

    // On a card read at a card reader's pace, pictures show while the search still runs.
    void picturesArriveWhileASlowCardIsStillBeingRead() {
        pellorin::test::TempDir out;
        SearchEnvironment env;
        env.lister = makeDefaultDriveLister();
        env.engines = defaultEngineHooks({fs::path(PELLORIN_DATA_SOURCE_DIR) / "signatures"});
        env.images = {pellorin::test::imagePath("sample_card")};
        env.opener = std::make_shared<pellorin::test::ThrottledOpener>(
            std::make_shared<FileSourceOpener>(), 40e6);
        std::unique_ptr<CCarveSearch> dialog(
            static_cast<CCarveSearch*>(makeSearchDialog(SearchMode::Photo, env)));
        QSignalSpy ready(dialog.get(), &CSearchDialog::ready);
        dialog->begin();
        if (ready.isEmpty()) QVERIFY(ready.wait(20000));
        dialog->show();
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        CThumbsListCtrl* grid = dialog->carvePanel()->thumbnails();
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QVERIFY(grid->loader().yielding());
        auto shown = [&] {
            for (int i = 0; i < grid->count(); ++i)
                if (stateOf(*grid, i) == CThumbsListCtrl::State::Thumbnail) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown() || !dialog->scanRunning(), 120000);
        QVERIFY2(dialog->scanRunning(), "no picture showed before the search ended");
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        // The search no longer needs the cores: what is left decodes at ordinary priority.
        QVERIFY(!grid->loader().yielding());
    }

    // Workers yield to a running search at the lowest niceness and stop yielding once it
    // ends; requests queued across a change are all answered, and no worker is lost.
    void workersYieldOnlyWhileASearchRuns() {
        std::mutex mutex;
        std::vector<int> niceness;
        std::counting_semaphore<64> gate(0);
        ThumbnailLoader loader(
            nullptr,
            [&](const QString&) {
                gate.acquire();
                errno = 0;
                const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                std::lock_guard lock(mutex);
                niceness.push_back(nice);
                return QImage();
            },
            2);
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QSignalSpy ready(&loader, &ThumbnailLoader::ready);
        QVERIFY(loader.yielding());
        loader.request(0, "x");
        loader.request(1, "x");
        gate.release(2);
        QTRY_COMPARE(ready.size(), 2);
        // A picture being decoded at the change is finished by its worker, which then goes.
        loader.request(2, "x");
        QTRY_COMPARE(loader.queuedInView(), 0);
        loader.setYielding(false);
        QCOMPARE(loader.workers(), 2);
        loader.request(3, "x");
        loader.request(4, "x");
        gate.release(3);
        QTRY_COMPARE(ready.size(), 5);
        loader.setYielding(true);
        loader.request(5, "x");
        gate.release(1);
        QTRY_COMPARE(ready.size(), 6);
        std::lock_guard lock(mutex);
        QCOMPARE(niceness.size(), std::size_t{6});
        // Pictures 0 to 2 by yielding workers, 3 and 4 by ordinary ones, in whatever order the
        // last three passed the gate.
        QCOMPARE(std::count(niceness.begin(), niceness.begin() + 2, 19), 2);
        QCOMPARE(std::count(niceness.begin() + 2, niceness.begin() + 5, 19), 1);
        QCOMPARE(std::count(niceness.begin() + 2, niceness.begin() + 5, own), 2);
        QCOMPARE(niceness[5], 19);
    }

    // A file that may not be whole keeps its mark and its cell once its picture arrives, and
    // the mark is drawn on the picture, not left to a font that may lack the sign.
    void aPossiblyIncompleteFileKeepsItsMarkInItsCell() {
        pellorin::test::TempDir dir;
        const QString path = writeFile(dir.path(), "GNDR00001.jpg", jpeg(Qt::blue, 400, 300));
        CThumbsListCtrl grid;
        grid.resize(900, 400);
        grid.show();
        grid.addThumbnail(path, "GNDR00001.jpg");
        grid.addThumbnail(path, "GNDR00002.jpg", "Possibly incomplete: ended by the next header");
        const QRect cell = grid.visualItemRect(grid.item(1));
        QTRY_COMPARE(grid.loader().pending(), 0);
        QCOMPARE(stateOf(grid, 1), CThumbsListCtrl::State::Thumbnail);
        QCOMPARE(grid.visualItemRect(grid.item(1)), cell);
        QVERIFY(grid.item(1)->text().startsWith("\u26A0 "));
        QVERIFY(grid.item(1)->toolTip().contains("Possibly incomplete"));
        // Inside the drawn triangle, clear of its "!": yellow on the marked picture, the
        // picture itself on the other.
        const QRect badge = CThumbsListCtrl::badgeRect();
        const QPoint inBadge(badge.left() + 6, badge.bottom() - 2);
        const QColor marked = iconOf(grid, 1).pixelColor(inBadge);
        QVERIFY2(marked.red() > 200 && marked.green() > 150 && marked.blue() < 80,
                 qPrintable(marked.name()));
        QVERIFY(near(iconOf(grid, 0).pixelColor(inBadge), Qt::blue));
        QVERIFY(near(iconOf(grid, 1).pixelColor(57, 40), Qt::blue));
        // The caption, mark included, fits the cell it is drawn in.
        QVERIFY(grid.fontMetrics().horizontalAdvance(grid.item(1)->text()) <= cell.width());
    }
};

QTEST_MAIN(ThumbnailsTest)
#include "thumbnails_test.moc"
