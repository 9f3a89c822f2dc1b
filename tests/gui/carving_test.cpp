// SPDX-License-Identifier: GPL-3.0-or-later
// The carving searches as a user sees them while they run: Photo Search fills the thumbnail
// grid with the carved pictures (an undecodable one shows its type's icon), Video Search lists
// its files as they close and carves only the checked types, and "Open Containing Folder"
// hands the destination's Pellorin folder to the desktop.

#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <utility>

#include "carve/carve_report.h"
#include "gui_test_support.h"
#include "search/mode_dialogs.h"
#include "test_images.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<CCarveSearch> openOnCard(SearchMode mode, const std::string& image) {
    SearchEnvironment env;
    env.lister = makeDefaultDriveLister();
    env.engines = defaultEngineHooks({fs::path(PELLORIN_DATA_SOURCE_DIR) / "signatures"});
    env.images = {image};
    std::unique_ptr<CCarveSearch> dialog(static_cast<CCarveSearch*>(makeSearchDialog(mode, env)));
    QSignalSpy ready(dialog.get(), &CSearchDialog::ready);
    dialog->begin();
    if (ready.isEmpty()) ready.wait(20000);
    dialog->show();
    return dialog;
}

// The carved files below `root`, not the search's report.xml.
std::vector<fs::path> filesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename() != kCarveReportName)
            files.push_back(e.path());
    return files;
}

int itemsIn(const CThumbsListCtrl& grid, CThumbsListCtrl::State state) {
    int n = 0;
    for (int i = 0; i < grid.count(); ++i)
        if (grid.item(i)->data(CThumbsListCtrl::kStateRole).toInt() == static_cast<int>(state)) ++n;
    return n;
}

}  // namespace

class CarvingTest : public QObject {
    Q_OBJECT
  private slots:
    void photoSearchShowsAThumbnailPerCarvedFileAndOpensItsFolder() {
        pellorin::test::TempDir out;
        auto dialog = openOnCard(SearchMode::Photo, pellorin::test::imagePath("sample_card"));
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        CThumbsListCtrl* grid = dialog->carvePanel()->thumbnails();
        QVERIFY(grid);
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QVERIFY(dialog->carvePanel()->isVisible());
        // Thumbnails appear while the search runs, not only at its end.
        QTRY_VERIFY_WITH_TIMEOUT(grid->count() > 0 || !dialog->scanRunning(), 120000);
        // What the views show the moment the search ends, before any later event: files are
        // handed over in batches, and the last batch must not come after the end.
        QElapsedTimer deadline;
        deadline.start();
        while (dialog->scanRunning() && deadline.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QVERIFY(!dialog->scanRunning());
        const int cellsAtEnd = grid->count();
        const QString detailsAtEnd = dialog->progressDetails()->text();
        QTRY_COMPARE_WITH_TIMEOUT(grid->loader().pending(), 0, 60000);
        const auto carved = filesUnder(out.path());
        QVERIFY(carved.size() >= 18);
        // The desktop program's searches leave the same report as the command line's.
        std::ifstream report(out.path() / kCarveRootFolder / "Photo Search" / kCarveReportName);
        const std::string xml{std::istreambuf_iterator<char>(report), {}};
        std::size_t listed = 0;
        for (auto at = xml.find("<fileobject>"); at != std::string::npos;
             at = xml.find("<fileobject>", at + 1))
            ++listed;
        QCOMPARE(listed, carved.size());
        QCOMPARE(static_cast<std::size_t>(grid->count()), carved.size());
        QCOMPARE(cellsAtEnd, grid->count());
        QCOMPARE(itemsIn(*grid, CThumbsListCtrl::State::Decoding), 0);
        // The card's photos are real JPEGs: they are drawn, not replaced by icons.
        QVERIFY(itemsIn(*grid, CThumbsListCtrl::State::Thumbnail) >= 18);
        QVERIFY2(detailsAtEnd.contains(QString("Found %1 files").arg(carved.size())),
                 qPrintable(detailsAtEnd));

        QList<QUrl> opened;
        dialog->carvePanel()->setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        dialog->carvePanel()->openFolderButton()->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(fs::path(opened[0].toLocalFile().toStdString()).lexically_normal(),
                 (out.path() / "Pellorin" / "").lexically_normal());
        // A double click opens the carved file itself.
        QListWidgetItem* first = grid->item(0);
        emit grid->itemDoubleClicked(first);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[1].toLocalFile(), first->data(CThumbsListCtrl::kPathRole).toString());
        // With no file manager to answer, the user is told where the files are.
        QStringList told;
        dialog->carvePanel()->inform = [&](const QString& text) { told << text; };
        dialog->carvePanel()->setOpener([](const QUrl&) { return false; });
        dialog->carvePanel()->openFolderButton()->click();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains("No file manager answered") &&
                     told[0].contains(QString::fromStdString(out.path().string())),
                 qPrintable(told[0]));
    }

    // The dialog's choices reach the engine: names from the card's file system, the fragment
    // search (on by default), and the outcome's notes end the summary.
    void photoSearchNamesFilesFromTheFileSystemAndRejoinsFragments() {
        pellorin::test::TempDir out;
        const fs::path card = pellorin::test::imageDir("fragmented_card");
        auto dialog = openOnCard(SearchMode::Photo, (card / "image.img").string());
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        QComboBox* naming = dialog->carveOptions()->namingChoice();
        QCOMPARE(naming->count(), 3);
        naming->setCurrentIndex(naming->findData(int(CarveNaming::Medium)));
        QVERIFY(dialog->carveOptions()->fragmentSearchBox()->isChecked());
        dialog->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        const fs::path folder =
            out.path() / "Pellorin" / "Photo Search" / "General" / "DCIM" / "100CAMRA";
        for (const char* name : {"FRAG1.JPG", "WHOLE.JPG"}) {
            QVERIFY2(fs::exists(folder / name), name);
            QVERIFY(pellorin::test::readFileBytes(folder / name) ==
                    pellorin::test::readFileBytes(card / "expected" / "DCIM" / "100CAMRA" / name));
        }
        const QString summary = dialog->summaryLabel()->text();
        QVERIFY2(summary.contains("Fragmented photos:"), qPrintable(summary));
    }

    // An image made of a failing card has its map beside it: Photo Search does not read the
    // sectors the map marks unread and names the photos that hold them.
    void photoSearchOfAnImageWithItsMapNamesTheDamagedPhotos() {
        pellorin::test::TempDir dir;
        const fs::path image = dir / "card.img";
        fs::copy_file(pellorin::test::imagePath("sample_card"), image);
        const auto bytes = pellorin::test::readFileBytes(image);
        std::uint64_t photo = 0;
        for (std::uint64_t at = 2048 * 512; at + 3 < bytes.size() && !photo; at += 512)
            if (bytes[at] == 0xFF && bytes[at + 1] == 0xD8 && bytes[at + 2] == 0xFF) photo = at;
        QVERIFY(photo > 0);
        const std::uint64_t bad = photo + 2 * 512;
        std::ofstream(image.string() + ".map")
            << "# Mapfile\n0x0 +\n"
            << std::hex << "0x0 0x" << bad << " +\n0x" << bad << " 0x200 -\n0x" << bad + 512
            << " 0x" << bytes.size() - bad - 512 << " +\n";

        pellorin::test::TempDir out;
        auto dialog = openOnCard(SearchMode::Photo, image.string());
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        dialog->startButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        const QString summary = dialog->summaryLabel()->text();
        QVERIFY2(summary.contains("Unreadable sectors: 1 in 1 range"), qPrintable(summary));
        QVERIFY2(summary.contains("Damaged files (hold zero-filled sectors): 1"),
                 qPrintable(summary));
        QVERIFY2(summary.contains(QString::fromStdString(out.path().string())),
                 qPrintable(summary));
    }

    // A file ended by the next header (or holding unread sectors) is marked in both views.
    void filesThatMayNotBeWholeAreMarkedInTheViews() {
        GuiCarveListener listener;
        QSignalSpy closed(&listener, &GuiCarveListener::closed);
        CarvedFile file;
        file.extension = "mp4";
        file.name = "MP400001.MP4";
        file.path = "/tmp/MP400001.MP4";
        file.incomplete = true;
        listener.fileClosed(file);
        file.incomplete = false;
        listener.fileClosed(file);
        // Both closed before the GUI thread looked: one batch, in order.
        QTRY_COMPARE(closed.size(), 1);
        const auto batch = closed[0][0].value<QList<ClosedFile>>();
        QCOMPARE(batch.size(), 2);
        const ClosedFile marked = batch[0];
        QVERIFY(marked.note.startsWith("Possibly incomplete"));
        QVERIFY(batch[1].note.isEmpty());

        CFoundFileList list;
        FoundFileRow row;
        row.name = marked.name;
        row.path = marked.path;
        row.note = marked.note;
        list.addFile(row);
        const QModelIndex name = list.foundModel()->index(0, FoundFileModel::Name);
        QVERIFY(name.data(Qt::ToolTipRole).toString().contains(marked.note));
        QCOMPARE(name.data(Qt::AccessibleDescriptionRole).toString(), marked.note);

        CThumbsListCtrl grid;
        grid.addThumbnail(marked.path, marked.name, marked.note);
        QVERIFY(grid.item(0)->toolTip().contains(marked.note));
        QVERIFY(grid.item(0)->text() != marked.name);
    }

    void undecodableFileGetsItsTypeIconAndTheGridClearsAfter2000() {
        pellorin::test::TempDir dir;
        const QString bad = QString::fromStdString((dir.path() / "GNDR00001.jpg").string());
        std::ofstream(bad.toStdString()) << std::string(4096, '\x5A');
        const QString good = QString::fromStdString((dir.path() / "GNDR00002.png").string());
        QImage picture(400, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(good));
        CThumbsListCtrl grid;
        grid.addThumbnail(bad, "GNDR00001.jpg");
        grid.addThumbnail(good, "GNDR00002.png");
        QTRY_COMPARE(grid.loader().pending(), 0);
        QCOMPARE(grid.item(0)->data(CThumbsListCtrl::kStateRole).toInt(),
                 int(CThumbsListCtrl::State::TypeIcon));
        QVERIFY(!grid.item(0)->icon().isNull());
        QCOMPARE(grid.item(1)->data(CThumbsListCtrl::kStateRole).toInt(),
                 int(CThumbsListCtrl::State::Thumbnail));
        // 400 x 100 fits as 115 x 28 at y offset 26 on white.
        const QImage thumb = grid.item(1)->icon().pixmap(115, 80).toImage();
        QCOMPARE(thumb.pixelColor(57, 40), QColor(Qt::red));
        QCOMPARE(thumb.pixelColor(57, 10), QColor(Qt::white));

        QSignalSpy cleared(&grid, &CThumbsListCtrl::cleared);
        for (int i = 2; i < 2001; ++i) grid.addThumbnail(bad, "GNDR00001.jpg");
        QCOMPARE(grid.count(), 1);
        QCOMPARE(cleared.size(), 1);
        QTRY_COMPARE(grid.loader().pending(), 0);
        QCOMPARE(grid.item(0)->data(CThumbsListCtrl::kStateRole).toInt(),
                 int(CThumbsListCtrl::State::TypeIcon));
    }

    // Every cell keeps its place in the grid as more are added, one by one or in batches, and
    // across a clearing (the list view on its own flows its items anew at each insertion).
    void thumbnailsKeepTheirPlacesInTheGrid() {
        CThumbsListCtrl single, batched;
        single.resize(900, 400);
        batched.resize(900, 400);
        QList<CThumbsListCtrl::Entry> batch;
        QSignalSpy cleared(&batched, &CThumbsListCtrl::cleared);
        for (int i = 0; i < 2012; ++i) {
            const QString name = QString("GNDR%1.jpg").arg(i, 5, 10, QChar('0'));
            const QString path = "/nonexistent/" + name;
            single.addThumbnail(path, name);
            batch.push_back({path, name, {}});
            if (batch.size() == 7) batched.addThumbnails(std::exchange(batch, {}));
        }
        batched.addThumbnails(batch);
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(batched.added(), single.added());
        // Where each cell stands in the grid, whatever the view is scrolled to.
        auto placeOf = [](CThumbsListCtrl& grid, int i) {
            return grid.visualItemRect(grid.item(i))
                .translated(grid.horizontalScrollBar()->value(), grid.verticalScrollBar()->value())
                .topLeft();
        };
        const QScreen* screen = single.screen();
        ThumbnailGrid places(
            static_cast<int>((screen->logicalDotsPerInchX() + screen->logicalDotsPerInchY()) / 2));
        // Both views are wide enough for five columns at the full pitch.
        for (CThumbsListCtrl* grid : {&single, &batched}) {
            QCOMPARE(grid->count(), 12);
            for (int i = 0; i < grid->count(); ++i) {
                const ThumbnailSlot slot = places.add(static_cast<std::uint64_t>(i));
                QCOMPARE(placeOf(*grid, i), QPoint(slot.x, slot.y));
                QCOMPARE(grid->item(i)->text(),
                         QString("GNDR%1.jpg").arg(2000 + i, 5, 10, QChar('0')));
            }
        }
    }

    // In a view too narrow for the full pitch the five columns close up and all stay in sight;
    // widened again, the grid takes its full pitch back.
    void aNarrowGridClosesUpItsColumns() {
        CThumbsListCtrl grid;
        grid.resize(660, 400);
        grid.show();
        for (int i = 0; i < 12; ++i) grid.addThumbnail("/nonexistent/x.jpg", QString::number(i));
        auto rectOf = [&](int i) {
            grid.doItemsLayout();
            return grid.visualItemRect(grid.item(i));
        };
        QVERIFY(rectOf(4).right() < grid.viewport()->width());
        QVERIFY(rectOf(4).left() > rectOf(3).right());
        QCOMPARE(rectOf(5).left(), rectOf(0).left());
        QVERIFY(!grid.horizontalScrollBar()->isVisible());
        grid.resize(1000, 400);
        QTRY_COMPARE(rectOf(1).left() - rectOf(0).left(), 150 * grid.logicalDpiX() / 96);
    }

    void videoSearchListsItsFilesAsTheyCloseAndCarvesOnlyCheckedTypes() {
        pellorin::test::TempDir out;
        auto dialog = openOnCard(SearchMode::Video, pellorin::test::imagePath("formatted_card"));
        dialog->destinationField()->setText(QString::fromStdString(out.path().string()));
        CTypeChoice* types = dialog->carveOptions()->typeChoice();
        QVERIFY(types && types->hasRows());
        types->uncheckAllButton()->click();
        MessageCatcher catcher;
        dialog->startButton()->click();
        QVERIFY(!dialog->scanRunning());  // no type checked: nothing starts
        QCOMPARE(catcher.texts.last(), QString(kNoTypeChecked));
        QVERIFY(types->setChecked("mp4", true));
        QVERIFY(types->setChecked("AVI", true));

        CFoundFileList* list = dialog->carvePanel()->foundFiles();
        QSignalSpy rows(list->foundModel(), &QAbstractItemModel::rowsInserted);
        dialog->startButton()->click();
        QVERIFY(dialog->scanRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000);
        const auto carved = filesUnder(out.path());
        QVERIFY(carved.size() >= 2);
        // One row per file, each inserted as it closed.
        QCOMPARE(static_cast<std::size_t>(list->foundModel()->rowCount()), carved.size());
        QCOMPARE(static_cast<std::size_t>(rows.size()), carved.size());
        QStringList kinds;
        for (int r = 0; r < list->foundModel()->rowCount(); ++r) {
            const FoundFileRow& row = list->foundModel()->row(r);
            kinds << row.type;
            QVERIFY(fs::exists(row.path.toStdString()));
            QCOMPARE(row.bytes, static_cast<std::uint64_t>(fs::file_size(row.path.toStdString())));
        }
        QVERIFY(kinds.contains("MP4"));
        QVERIFY(kinds.contains("AVI"));
        QVERIFY2(!kinds.contains("MOV"), qPrintable(kinds.join(",")));
        for (const auto& f : carved) QVERIFY(f.extension() != ".MOV" && f.extension() != ".mov");
    }
};

QTEST_MAIN(CarvingTest)
#include "carving_test.moc"
