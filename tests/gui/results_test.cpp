// SPDX-License-Identifier: GPL-3.0-or-later
// The result view and saving in the desktop program, on generated cards: Basic Search shows
// the card's folders and files, a checked folder is saved byte for byte, collisions are answered
// each way, Skip and Stop act on a running save, a log saved from the dialog loads the same tree
// (also from the command line), and the models stay quick at 100,000 files and 60,000 folders.

#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "app/CVantorDlg.h"
#include "faulty_output.h"
#include "gui_test_support.h"
#include "log/log_startup.h"
#include "platform/file_source.h"
#include "platform/same_device.h"
#include "results/CSavingDlg.h"
#include "search/mode_dialogs.h"
#include "test_images.h"
#include "widgets/CPleaseWait.h"
#include "widgets/save_dialogs.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;
namespace fs = std::filesystem;

namespace {

// Image reads slowed down so that Skip and Stop land while a file is being copied.
class SlowOpener : public SourceOpener {
  public:
    // Wraps the file source in a Slow that shares this opener's delayMs. If the open fails, its
    // error is returned unchanged.
    Result<std::unique_ptr<SectorSource>> open(const std::string& path) override {
        auto source = FileSectorSource::open(path);
        if (!source) return source.error();
        return std::unique_ptr<SectorSource>(new Slow(std::move(source.value()), &delayMs));
    }
    // Each readAt reads this value, and tests change it between and during saves. Because it is
    // atomic, a change made while reads run needs no extra locking.
    std::atomic<int> delayMs{0};

  private:
    // Slow forwards path, size and reads to the wrapped source. Only readAt adds the delay.
    struct Slow : SectorSource {
        Slow(std::unique_ptr<SectorSource> in, std::atomic<int>* d)
            : inner(std::move(in)), delay(d) {}
        const std::string& path() const override { return inner->path(); }
        std::uint64_t sizeBytes() const override { return inner->sizeBytes(); }
        // A delay of 0 skips the sleep. Any other value is slept once per read call, whatever the
        // read's size.
        Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
            if (const int ms = delay->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return inner->readAt(offset, out);
        }
        std::unique_ptr<SectorSource> inner;
        // This points at the opener's delayMs, so the opener must outlive every source it opened.
        // The tests hold it in a shared_ptr for that reason.
        std::atomic<int>* delay;
    };
};

// Clicks its way through a dialog of type T whenever one is shown.
template <class T>
class Answerer {
  public:
    // Every 10 ms the timer scans the top-level widgets. Each visible T not yet marked "answered"
    // is marked, so it is counted and answered only once. The answer is queued with d as context,
    // so it runs from the event loop that shows the dialog and is dropped if d goes away first.
    explicit Answerer(std::function<void(T*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<T*>(w);
                if (!d || !d->isVisible() || d->property("answered").toBool()) continue;
                d->setProperty("answered", true);
                ++seen;
                QTimer::singleShot(0, d, [this, d] { answer_(d); });
            }
        });
        timer_.start();
    }
    // The number of dialogs answered. Tests compare it with the number of questions the save
    // should ask.
    int seen = 0;

  private:
    std::function<void(T*)> answer_;
    // The timer belongs to the Answerer, so polling ends when the Answerer goes out of scope.
    QTimer timer_;
};

std::unique_ptr<CSearchDialog> openOn(SearchMode mode, const std::vector<std::string>& images,
                                      std::shared_ptr<SourceOpener> opener = nullptr) {
    // The environment carries the given image paths along with the default drive lister and engine
    // hooks. The opener is passed as given, null included.
    SearchEnvironment env;
    env.opener = std::move(opener);
    env.lister = makeDefaultDriveLister();
    env.engines = defaultEngineHooks();
    env.images = images;
    return openReadyDialog(mode, env);
}

// The dialog after a finished Basic Search of the image's first partition (or the volume).
std::unique_ptr<CSearchDialog> basicSearched(const std::string& image,
                                             std::shared_ptr<SourceOpener> opener = nullptr) {
    auto dialog = openOn(SearchMode::Basic, {image}, std::move(opener));
    dialog->startButton()->click();
    // QTRY_VERIFY returns from the enclosing function when it fails, which a function returning a
    // dialog cannot do. The immediately invoked lambda gives it a void function to return from. It
    // polls for up to 60 s.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 60000); }();
    return dialog;
}

// The dialog after a finished Deep Search of `image` for the file-system type `type`.
std::unique_ptr<CSearchDialog> deepSearched(const fs::path& image, const QString& type) {
    auto dialog = openOn(SearchMode::Deep, {image.string()});
    dialog->fsKindChoice()->setCurrentText(type);
    dialog->startButton()->click();
    // The same lambda wrapping as in basicSearched, with 120 s allowed for the deeper scan.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanRunning(), 120000); }();
    return dialog;
}

// Answers the save's course without asking: the destination, no same-medium warning, the
// closing message recorded.
void quietSave(CSearchDialog& d, const fs::path& dest, QString* closing = nullptr) {
    // Each hook gets a fixed answer, so the save runs without dialogs: the destination is always
    // dest and both medium checks say no. Whichever of saved or inform delivers the closing text
    // stores it in closing, if one is given.
    ResultHooks& h = d.hooks();
    h.pickDestination = [dest](QWidget*) { return QString::fromStdString(dest.string()); };
    h.sameDevice = [](const std::string&, const std::string&) { return false; };
    h.besideImage = [](const std::string&, const std::string&) { return false; };
    // closing is captured as a pointer, so the QString it points to must outlive every save made
    // with these hooks.
    h.saved = [closing](QWidget*, const QString& text) {
        if (closing) *closing = text;
        return false;
    };
    h.open = [](const QUrl&) { return true; };
    h.inform = [closing](QWidget*, const QString& text) {
        if (closing) *closing = text;
    };
}

// Collects the names in the list's current shown order, so the result reflects any sort that is
// applied.
QStringList listNames(CResultView* view) {
    QStringList names;
    for (int r = 0; r < view->listModel()->rowCountShown(); ++r)
        names << QString::fromStdString(view->listModel()->rowAt(r)->name);
    return names;
}

// Every file below `saved` equals the file of the same path below `expected`.
void expectSameFiles(const fs::path& saved, const fs::path& expected, std::size_t count) {
    // Walks saved recursively. Each regular file must exist under expected at the same relative
    // path and match it byte for byte. The final count rules out missing files, since extra ones
    // would already fail the existence check.
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(saved)) {
        if (!e.is_regular_file()) continue;
        // When the relative path has no counterpart and the name starts with '_', rel is
        // re-pointed at the sibling whose name matches from the second character on. If several
        // match, the last one found wins.
        fs::path rel = fs::relative(e.path(), saved);
        // A deleted FAT entry has lost its first letter ("_MG_0012.JPG" for "IMG_0012.JPG").
        if (!fs::exists(expected / rel) && rel.filename().string().front() == '_')
            for (const auto& x : fs::directory_iterator((expected / rel).parent_path()))
                if (x.path().filename().string().substr(1) == rel.filename().string().substr(1))
                    rel = rel.parent_path() / x.path().filename();
        QVERIFY2(fs::exists(expected / rel), qPrintable(QString::fromStdString(rel.string())));
        QVERIFY2(pellorin::test::readFileBytes(e.path()) ==
                     pellorin::test::readFileBytes(expected / rel),
                 qPrintable(QString::fromStdString(rel.string())));
        ++n;
    }
    QCOMPARE(n, count);
}

// Counts regular files directly inside folder only, without descending into subfolders.
std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Checks DCIM/100CAMRA in the dialog's result, saves it and expects the card's 18 photos back
// byte for byte.
void saveCameraFolder(CSearchDialog& d, const fs::path& cardDir) {
    // The folder is unchecked again at the end, so it is left unchecked for the caller's next save
    // from this dialog.
    const TreeItemId camera = d.session().tree.findByPath("Root/DCIM/100CAMRA");
    QVERIFY(camera != kNoTreeItem);
    d.resultPanel()->view()->treeModel()->setChecked(camera, true);
    pellorin::test::TempDir dest;
    QString closing;
    quietSave(d, dest.path(), &closing);
    QVERIFY(d.resultPanel()->saveData());
    QCOMPARE(closing, QString("Recovered data has been saved successfully."));
    // cardDir/expected holds the card's files, and the 18 photos are the only files the save may
    // have written.
    expectSameFiles(dest.path(), cardDir / "expected", 18);
    d.resultPanel()->view()->treeModel()->setChecked(camera, false);
}

// A finished Basic Search of the FAT32 sample card with DCIM/100CAMRA checked, saving without
// questions into a fresh destination.
struct CheckedCamera {
    // Members are initialised in declaration order: dir before d, so the search uses dir, and d
    // before camera, so the lookup has a result tree. dest already exists when the body runs, so
    // quietSave can point at it.
    explicit CheckedCamera(std::shared_ptr<SourceOpener> opener = nullptr)
        : dir(pellorin::test::imageDir("sample_card", {"fat32"})),
          d(basicSearched((dir / "image.img").string(), std::move(opener))),
          camera(d->session().tree.findByPath("Root/DCIM/100CAMRA")) {
        d->resultPanel()->view()->treeModel()->setChecked(camera, true);
        quietSave(*d, dest.path(), &closing);
    }
    fs::path dir;
    std::unique_ptr<CSearchDialog> d;
    TreeItemId camera = kNoTreeItem;
    // Each CheckedCamera gets a fresh, empty temporary destination.
    pellorin::test::TempDir dest;
    QString closing;
};

}  // namespace

class ResultsTest : public QObject {
    Q_OBJECT
  private slots:
    void basicSearchShowsTheCardsFoldersAndFiles_data() {
        // script and arg pick the image through imagePath. folder and file name what the result
        // view must show for that image.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::newRow("FAT32") << "sample_card"
                               << "fat32"
                               << "Root/DCIM/100CAMRA"
                               << "IMG_0001.JPG";
        QTest::newRow("FAT16") << "sample_card"
                               << "fat16"
                               << "Root/DCIM/100CAMRA"
                               << "IMG_0001.JPG";
        QTest::newRow("NTFS") << "ntfs_card"
                              << "disk"
                              << "Root/DCIM/100CAMRA"
                              << "IMG_0001.JPG";
    }
    void basicSearchShowsTheCardsFoldersAndFiles() {
        QFETCH(QString, script);
        QFETCH(QString, arg);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        auto d =
            basicSearched(pellorin::test::imagePath(script.toStdString(), {arg.toStdString()}));
        // On failure the summary label's text is printed, which shows why no results appeared.
        QVERIFY2(d->resultsShown(), qPrintable(d->summaryLabel()->text()));
        CResultView* view = d->resultPanel()->view();
        QVERIFY(d->resultPanel()->isVisible());
        QCOMPARE(view->pathLine()->text(), QString("Root"));
        QVERIFY(listNames(view).contains("DCIM"));
        // Row 0 of the root list is expected to be a folder before any sort is applied.
        QCOMPARE(view->listModel()->rowAt(0)->type, std::string("FOLDER"));  // folders first
        QVERIFY(view->selectPath(folder));
        QCOMPARE(view->pathLine()->text(), folder);
        const QStringList names = listNames(view);
        QVERIFY2(names.contains(file), qPrintable(names.join(',')));
        const ListRow* row = view->listModel()->rowAt(int(names.indexOf(file)));
        QCOMPARE(row->type, std::string("Image File"));
        QVERIFY(row->size > 0);

        // Sorting by size is numeric; folders would stay first.
        view->listView()->sortByColumn(ResultListModel::kSize, Qt::AscendingOrder);
        // Compares each adjacent pair of shown rows, so the whole list must be in non-decreasing
        // size.
        for (int r = 1; r < view->listModel()->rowCountShown(); ++r)
            QVERIFY(view->listModel()->rowAt(r - 1)->size <= view->listModel()->rowAt(r)->size);
        // Find, with its three answers.
        view->findField()->setText("img_000");
        // The three find outcomes: a match count, no match, and text of only spaces, which is
        // treated as empty.
        view->onFind();
        QVERIFY2(view->findResult()->text().endsWith("item(s) found."),
                 qPrintable(view->findResult()->text()));
        view->findField()->setText("nothing-like-this");
        view->onFind();
        QCOMPARE(view->findResult()->text(), QString("No item found."));
        view->findField()->setText("  ");
        view->onFind();
        QCOMPARE(view->findResult()->text(), QString("Please enter some text."));
    }

    // Stop is hidden while results are shown. It comes back with the search page after Back and is
    // enabled during the new scan, then hides again once results return.
    void stopSearchIsShownOnlyWhileASearchRuns() {
        auto d = basicSearched(pellorin::test::imagePath("sample_card", {"fat32"}));
        QVERIFY(d->resultsShown());
        QVERIFY(d->stopButton()->isHidden());
        MessageCatcher catcher(QMessageBox::No);  // no recovery log on the way back
        d->backButton()->click();
        QVERIFY(!d->resultsShown());
        QVERIFY(!d->stopButton()->isHidden());
        d->startButton()->click();
        QVERIFY(!d->stopButton()->isHidden() && d->stopButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(d->resultsShown(), 60000);
        QVERIFY(d->stopButton()->isHidden());
    }

    // Clearing one file inside a checked folder makes the folder Partial in both the result tree
    // and the tree model. The file's siblings stay checked.
    void clearingOneFileOfACheckedFolderLeavesTheOthersChosen() {
        const fs::path dir = pellorin::test::imageDir("sample_card", {"fat32"});
        auto d = basicSearched((dir / "image.img").string());
        CResultView* view = d->resultPanel()->view();
        ResultTree& tree = d->session().tree;
        const TreeItemId camera = tree.findByPath("Root/DCIM/100CAMRA");
        view->treeModel()->setChecked(camera, true);
        QVERIFY(view->selectPath("Root/DCIM/100CAMRA"));
        ResultListModel* list = view->listModel();
        const QStringList names = listNames(view);
        const int first = int(names.indexOf("IMG_0001.JPG"));
        QVERIFY(first >= 0);
        const QModelIndex mark = list->index(first, ResultListModel::kName);
        QCOMPARE(mark.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The list model's setData is the path a click on the check mark takes. It returns true
        // when the change is accepted.
        QVERIFY(list->setData(mark, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(mark.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(tree.checkState(camera), CheckState::Partial);
        QCOMPARE(
            view->treeModel()->data(view->treeModel()->indexOf(camera), Qt::CheckStateRole).toInt(),
            int(Qt::PartiallyChecked));
        const int second = int(names.indexOf("IMG_0002.JPG"));
        QCOMPARE(list->index(second, ResultListModel::kName).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
        // The save takes the 17 others, not the cleared one.
        pellorin::test::TempDir dest;
        quietSave(*d, dest.path());
        QVERIFY(d->resultPanel()->saveData());
        QCOMPARE(filesIn(dest / "DCIM" / "100CAMRA"), std::size_t(17));
        QVERIFY(!fs::exists(dest / "DCIM" / "100CAMRA" / "IMG_0001.JPG"));
        // The save counters agree with the 17 files on disk.
        QCOMPARE(d->resultPanel()->lastSave()->counters.selectedFiles, std::uint64_t(17));

        // Checking a single file of an unchecked folder makes the folder partial.
        view->treeModel()->setChecked(tree.rootItem(), false);
        // After the whole tree is cleared, README.TXT in Root is the only checked item, so Root
        // becomes Partial.
        QVERIFY(view->selectPath("Root"));
        const int readme = int(listNames(view).indexOf("README.TXT"));
        QVERIFY(readme >= 0);
        QVERIFY(view->listModel()->setData(view->listModel()->index(readme, 0), Qt::Checked,
                                           Qt::CheckStateRole));
        QCOMPARE(tree.checkState(tree.rootItem()), CheckState::Partial);
        // A checked folder whose subfolder is cleared keeps its own files.
        view->treeModel()->setChecked(tree.rootItem(), true);
        // Root is checked as a whole and then DCIM is cleared, which makes Root Partial. The save
        // then writes Root's own file but no DCIM folder.
        view->treeModel()->setChecked(tree.findByPath("Root/DCIM"), false);
        QCOMPARE(tree.checkState(tree.rootItem()), CheckState::Partial);
        pellorin::test::TempDir own;
        quietSave(*d, own.path());
        QVERIFY(d->resultPanel()->saveData());
        QVERIFY(fs::exists(own / "README.TXT"));
        QVERIFY(!fs::exists(own / "DCIM"));
    }

    // The check is set through the tree model's setData, the way a click would set it, rather than
    // through setChecked.
    void checkedFolderIsSavedByteExactWithItsPhotosOnly() {
        const fs::path dir = pellorin::test::imageDir("sample_card", {"fat32"});
        auto d = basicSearched((dir / "image.img").string());
        CResultView* view = d->resultPanel()->view();
        const TreeItemId camera = d->session().tree.findByPath("Root/DCIM/100CAMRA");
        QVERIFY(camera != kNoTreeItem);
        view->treeModel()->setData(view->treeModel()->indexOf(camera), Qt::Checked,
                                   Qt::CheckStateRole);
        // The ancestors follow: DCIM holds a second folder, so it is partly checked.
        const TreeItemId dcim = d->session().tree.parentOf(camera);
        QCOMPARE(d->session().tree.checkState(dcim), CheckState::Partial);
        QCOMPARE(
            view->treeModel()->data(view->treeModel()->indexOf(dcim), Qt::CheckStateRole).toInt(),
            int(Qt::PartiallyChecked));

        pellorin::test::TempDir dest;
        QString closing;
        quietSave(*d, dest.path(), &closing);
        QVERIFY(d->resultPanel()->saveData());
        QCOMPARE(closing, QString("Recovered data has been saved successfully."));
        const fs::path saved = dest / "DCIM" / "100CAMRA";
        // Walking the whole destination with a count of 18 shows that nothing outside 100CAMRA was
        // saved. The two checks below name the expected absences.
        expectSameFiles(dest.path(), dir / "expected", 18);
        QCOMPARE(filesIn(saved), std::size_t(18));
        QVERIFY(!fs::exists(dest / "DCIM" / "101CAMRA"));
        QVERIFY(!fs::exists(dest / "README.TXT"));
    }

    // The folder is found by a preorder walk because its parent's name is not fixed. The walk
    // starts by passing kNoTreeItem and ends when preorderNext returns a false id. The last item
    // named 100CAMRA wins.
    void deepSearchOfTheFormattedCardSavesItsPhotos() {
        const fs::path dir = pellorin::test::imageDir("deep_fat_reformatted", {"fat32"});
        MessageCatcher catcher;
        auto d = deepSearched(dir / "image.img", "FAT32");
        QVERIFY2(d->resultsShown(), qPrintable(d->summaryLabel()->text()));
        // The root directory went with the format: 100CAMRA comes back under a numbered name.
        const ResultTree& tree = d->session().tree;
        TreeItemId camera = kNoTreeItem;
        for (TreeItemId it = tree.preorderNext(kNoTreeItem); it; it = tree.preorderNext(it))
            if (tree.textOf(it) == "100CAMRA") camera = it;
        QVERIFY(camera != kNoTreeItem);
        CResultView* view = d->resultPanel()->view();
        QVERIFY(view->selectPath(QString::fromStdString(tree.pathOf(camera))));
        QVERIFY(listNames(view).contains("IMG_0001.JPG"));
        view->treeModel()->setChecked(camera, true);
        pellorin::test::TempDir dest;
        QString closing;
        quietSave(*d, dest.path(), &closing);
        QVERIFY(d->resultPanel()->saveData());
        QCOMPARE(closing, QString("Recovered data has been saved successfully."));
        // The saved folder is searched for anywhere under dest, since its numbered parent's name
        // is not known in advance.
        fs::path saved;
        for (const auto& e : fs::recursive_directory_iterator(dest.path()))
            if (e.is_directory() && e.path().filename() == "100CAMRA") saved = e.path();
        QVERIFY(!saved.empty());
        const fs::path expected = dir / "expected/DCIM/100CAMRA";
        // Equal file counts, plus a byte comparison of each expected photo by name, show the saved
        // folder matches the card's.
        QCOMPARE(filesIn(saved), filesIn(expected));
        for (const auto& e : fs::directory_iterator(expected))
            QVERIFY2(pellorin::test::readFileBytes(e.path()) ==
                         pellorin::test::readFileBytes(saved / e.path().filename()),
                     qPrintable(QString::fromStdString(e.path().filename().string())));
    }

    void collisionsAreAnsweredEachWay() {
        CheckedCamera c;
        // The first saveData writes all 18 photos, so each later save into the same destination
        // collides on every file.
        const fs::path& dir = c.dir;
        pellorin::test::TempDir& dest = c.dest;
        auto& d = c.d;
        QVERIFY(c.camera != kNoTreeItem);
        QVERIFY(d->resultPanel()->saveData());
        const fs::path saved = dest / "DCIM" / "100CAMRA";
        const fs::path first = saved / "IMG_0001.JPG";
        // Installs an Answerer only for the length of one save. It sets "apply to all" as given,
        // clicks the chosen button, and returns how many questions were shown.
        auto again = [&](CollisionChoice choice, bool all) {
            Answerer<CReplace> answer([choice, all](CReplace* r) {
                r->applyToAll()->setChecked(all);
                r->button(choice)->click();
            });
            d->resultPanel()->saveData();
            return answer.seen;
        };
        // Skip for all: one question, nothing new.
        fs::resize_file(first, 3);
        QCOMPARE(again(CollisionChoice::Skip, true), 1);
        QCOMPARE(fs::file_size(first), std::uintmax_t(3));
        QCOMPARE(filesIn(saved), std::size_t(18));
        // Overwrite for all: the cut file is whole again.
        QCOMPARE(again(CollisionChoice::Overwrite, true), 1);
        QVERIFY(pellorin::test::readFileBytes(first) ==
                pellorin::test::readFileBytes(dir / "expected/DCIM/100CAMRA/IMG_0001.JPG"));
        // Rename for all: a second copy of each as NAME_dd_0.JPG.
        QCOMPARE(again(CollisionChoice::Rename, true), 1);
        // 36 is the 18 originals plus 18 renamed copies.
        QCOMPARE(filesIn(saved), std::size_t(36));
        QVERIFY(fs::exists(saved / "IMG_0001_dd_0.JPG"));
        // Skip without "for all" asks for every file; Cancel ends the save at the first.
        QCOMPARE(again(CollisionChoice::Skip, false), 18);
        QCOMPARE(again(CollisionChoice::Cancel, false), 1);
        // Cancel marks the outcome as stopped, and the file count stays at 36.
        QVERIFY(d->resultPanel()->lastSave()->stopped);
        QCOMPARE(filesIn(saved), std::size_t(36));
    }

    void skipAndStopActOnARunningSave() {
        auto slow = std::make_shared<SlowOpener>();
        CheckedCamera c(slow);
        const fs::path& dir = c.dir;
        pellorin::test::TempDir& dest = c.dest;
        auto& d = c.d;
        // The delay is set after CheckedCamera has finished its search, so only the save's reads
        // are slowed, by 40 ms each.
        slow->delayMs = 40;
        // Skip while the first photo is copied, then Stop (answered Yes) at the fourth.
        d->hooks().savingShown = [](CSavingDlg* saving) {
            saving->stopAnswer = true;
            auto* timer = new QTimer(saving);
            // The flag is held in a shared_ptr, so it outlives this hook call and is shared by
            // every tick of the timer's lambda. This means Skip is pressed only once.
            auto skipped = std::make_shared<bool>(false);
            QObject::connect(timer, &QTimer::timeout, saving, [saving, skipped] {
                const QString files = saving->filesLabel()->text();
                if (!*skipped && !saving->fileNameLabel()->text().isEmpty()) {
                    *skipped = true;
                    saving->skipButton()->click();
                } else if (files.startsWith("3 /")) {
                    saving->stopButton()->click();
                }
            });
            timer->start(5);
        };
        d->resultPanel()->saveData();
        // The delay is reset so later reads in this test are not slowed.
        slow->delayMs = 0;
        const auto& outcome = d->resultPanel()->lastSave();
        QVERIFY(outcome.has_value());
        QVERIFY(outcome->stopped);
        QVERIFY2(outcome->counters.invalid >= 1, "the skipped photo is not saved");
        QVERIFY(outcome->counters.filesSaved < 18);
        // Whatever was written is whole: a skipped or stopped file is not left half-written.
        expectSameFiles(dest.path(), dir / "expected", outcome->counters.filesSaved);
    }

    // Stop while the selection is counted: the save ends at once, without the stop question,
    // before a folder is made or a file written, and without a closing message.
    void stopWhileCountingCancelsTheSaveWithoutWriting() {
        auto slow = std::make_shared<SlowOpener>();
        CheckedCamera c(slow);
        // 150 ms per read makes the counting phase last long enough for the 5 ms timer to catch
        // countingNow.
        slow->delayMs = 150;
        bool sawCounting = false;
        c.d->hooks().savingShown = [&sawCounting](CSavingDlg* saving) {
            auto* timer = new QTimer(saving);
            // The lambda waits until the dialog is both running and counting. It then checks that
            // Skip is disabled, presses Stop once, and stops its own timer so it does nothing
            // more.
            QObject::connect(timer, &QTimer::timeout, saving, [saving, timer, &sawCounting] {
                if (!saving->running() || !saving->countingNow()) return;
                sawCounting = true;
                QVERIFY(!saving->skipButton()->isEnabled());
                saving->stopButton()->click();
                timer->stop();
            });
            timer->start(5);
        };
        MessageCatcher catcher;
        // saveData reports false for a save cancelled while counting.
        QVERIFY(!c.d->resultPanel()->saveData());
        slow->delayMs = 0;
        QVERIFY(sawCounting);
        const auto& outcome = c.d->resultPanel()->lastSave();
        QVERIFY(outcome.has_value());
        QVERIFY(outcome->stoppedWhileCounting);
        QCOMPARE(outcome->counters.filesSaved, 0u);
        QVERIFY2(fs::is_empty(c.dest.path()), "nothing is made in the destination");
        QVERIFY2(catcher.texts.isEmpty(), qPrintable(catcher.texts.join('|')));
        QVERIFY(c.closing.isEmpty());
        QVERIFY(!c.d->resultPanel()->saving());

        // The next save of the same selection runs to its end (nothing presses Stop now).
        c.d->hooks().savingShown = nullptr;
        // The destination is still empty and the selection is unchanged, so a full save must yield
        // exactly the 18 photos.
        QVERIFY(c.d->resultPanel()->saveData());
        expectSameFiles(c.dest.path(), c.dir / "expected", 18);
    }

    void filesPastTheEndOfATruncatedImageAreMarkedAndSaidOnce() {
        pellorin::test::TempDir dir;
        const fs::path cut = dir / "cut.img";
        // A 16384-sector volume cut after 200 sectors: in the middle of its second photo.
        fs::copy_file(pellorin::test::imagePath("fat16_volume"), cut);
        // 200 * 512 = 102,400 bytes, which is 200 sectors of 512 bytes.
        fs::resize_file(cut, 200 * 512);
        auto d = basicSearched(cut.string());
        QVERIFY2(d->resultsShown(), qPrintable(d->summaryLabel()->text()));
        const QString summary = d->resultPanel()->summaryLabel()->text();
        QVERIFY2(summary.contains("The medium ends at sector 200"), qPrintable(summary));
        CResultView* view = d->resultPanel()->view();
        QVERIFY(view->selectPath("Root/DCIM/100CAMRA"));
        const QStringList names = listNames(view);
        // Only the second photo is marked past the medium's end, and the mark appears in the row,
        // its tooltip and its accessible text.
        for (const QString& file : {QString("IMG_0001.JPG"), QString("IMG_0002.JPG")}) {
            const int r = int(names.indexOf(file));
            QVERIFY(r >= 0);
            const bool past = file == "IMG_0002.JPG";
            QCOMPARE(view->listModel()->rowAt(r)->pastMediumEnd, past);
            const QModelIndex name = view->listModel()->index(r, ResultListModel::kName);
            QCOMPARE(name.data(Qt::ToolTipRole).toString().contains("cannot be saved whole"), past);
            QCOMPARE(
                name.data(Qt::AccessibleTextRole).toString().endsWith("(cannot be saved whole)"),
                past);
        }
    }

    void destinationOnTheSourceDeviceIsRefused() {
        auto d = basicSearched(pellorin::test::imagePath("sample_card", {"fat32"}));
        d->resultPanel()->view()->treeModel()->setChecked(d->session().tree.rootItem(), true);
        pellorin::test::TempDir dest;
        quietSave(*d, dest.path());
        std::string askedSource;
        // sameDevice receives the searched drive path as its first argument. Answering true makes
        // the save refuse with a single message and write nothing.
        d->hooks().sameDevice = [&](const std::string& source, const std::string&) {
            askedSource = source;
            return true;
        };
        QStringList told;
        d->hooks().inform = [&](QWidget*, const QString& text) { told << text; };
        QVERIFY(!d->resultPanel()->saveData());
        QCOMPARE(askedSource, d->session().selection.drivePath);
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].contains("nothing is saved there"));
        QVERIFY(fs::is_empty(dest.path()));
        // Beside the searched image the user is advised and may decline.
        d->hooks().sameDevice = [](const std::string&, const std::string&) { return false; };
        d->hooks().besideImage = [](const std::string&, const std::string&) { return true; };
        int advised = 0;
        // saveBesideImage returns whether to go ahead. It declines when the advice mentions the
        // image's drive, so the save is asked once and ends with the destination empty.
        d->hooks().saveBesideImage = [&](QWidget*, const QString& advice) {
            ++advised;
            return !advice.contains("same drive as the disk image");
        };
        QVERIFY(!d->resultPanel()->saveData());
        QCOMPARE(advised, 1);
        QVERIFY(fs::is_empty(dest.path()));
        // The rule itself: the same device, or another partition of the same disk.
        QVERIFY(sameMedium({0x811, 0x810}, {0x812, 0x810}));
        QVERIFY(sameMedium({0x810, 0x810}, {0x811, 0x810}));
        QVERIFY(!sameMedium({0x811, 0x810}, {0x821, 0x820}));
        QVERIFY(!sameMedium({}, {0x821, 0x820}));
        // An image file is not the medium of the file system it lies on.
        QVERIFY(!destinationOnSource(d->session().selection.drivePath, dest.path().string()));
    }

    // The preorder list of item paths is the reference each reloaded tree must reproduce exactly,
    // in the same order.
    void savedLogReloadsTheSameTreeAlsoFromTheCommandLine() {
        const std::string image = pellorin::test::imagePath("sample_card", {"fat32"});
        auto d = basicSearched(image);
        std::vector<std::string> paths;
        const ResultTree& tree = d->session().tree;
        for (TreeItemId it = tree.preorderNext(kNoTreeItem); it; it = tree.preorderNext(it))
            paths.push_back(tree.pathOf(it));
        QVERIFY(paths.size() >= 3);
        pellorin::test::TempDir dir;
        const QString logPath = QString::fromStdString((dir / "card.RMX").string());
        d->hooks().pickLogToSave = [&](QWidget*) { return logPath; };
        QString said;
        d->hooks().inform = [&](QWidget*, const QString& text) { said = text; };
        // The log is written on a worker while the wait box runs and the dialog takes no
        // clicks; both are back as they were once it is written.
        bool waitShown = false;
        bool dialogDisabled = false;
        // logSaving(true) is the moment the wait box and the disabled dialog are sampled. After
        // saveLog returns, the dialog must be enabled again with no CPleaseWait child left.
        QObject::connect(d->resultPanel(), &CResultPanel::logSaving, d.get(), [&](bool shown) {
            if (!shown) return;
            auto* wait = d->resultPanel()->findChild<CPleaseWait*>();
            waitShown = wait && wait->isVisible() && wait->ticking();
            dialogDisabled = !d->isEnabled();
        });
        QVERIFY(d->resultPanel()->saveLog());
        QVERIFY(said.contains("has been saved successfully"));
        QVERIFY(waitShown);
        QVERIFY(dialogDisabled);
        QVERIFY(d->isEnabled());
        QVERIFY(!d->resultPanel()->findChild<CPleaseWait*>());

        // Waits for the loaded results, checks that the preorder path list is identical, and then
        // saves the camera folder. The image's own folder serves as cardDir, so the photos are
        // compared with its "expected" files.
        auto compare = [&](CSearchDialog& loaded) {
            QTRY_VERIFY_WITH_TIMEOUT(loaded.resultsShown(), 20000);
            std::vector<std::string> again;
            const ResultTree& t = loaded.session().tree;
            for (TreeItemId it = t.preorderNext(kNoTreeItem); it; it = t.preorderNext(it))
                again.push_back(t.pathOf(it));
            QCOMPARE(again, paths);
            CResultView* view = loaded.resultPanel()->view();
            QVERIFY(view->selectPath("Root/DCIM/100CAMRA"));
            QVERIFY(listNames(view).contains("IMG_0001.JPG"));
            // The loaded index reads the photos from the card again.
            saveCameraFolder(loaded, fs::path(image).parent_path());
        };
        {
            // Each block owns its catcher and dialogs, which are destroyed at the block's end
            // before the next load starts.
            MessageCatcher catcher;
            auto fresh = openOn(SearchMode::Basic, {image});
            fresh->hooks().pickLogToLoad = [&](QWidget*) { return logPath; };
            fresh->loadLogButton()->click();
            compare(*fresh);
            QVERIFY(catcher.texts.join('|').contains("has been loaded successfully"));
        }
        {
            // "pellorin-gui card.RMX --image card.img": the main screen opens Basic Search with
            // the log loaded.
            MessageCatcher catcher;
            SearchEnvironment env;
            env.lister = makeDefaultDriveLister();
            env.engines = defaultEngineHooks();
            env.images = {image};
            CVantorDlg main(env);
            // The search dialog appears after openLogFromCommandLine returns, so its arrival is
            // polled with QTRY.
            QVERIFY(main.openLogFromCommandLine(logPath.toStdString()));
            QTRY_VERIFY_WITH_TIMEOUT(main.searchDialog() != nullptr, 20000);
            QCOMPARE(main.searchDialog()->mode(), SearchMode::Basic);
            compare(*main.searchDialog());
            // The search dialog is closed with kBackToMain before main goes out of scope.
            main.searchDialog()->done(CSearchDialog::kBackToMain);
        }
        {
            // "pellorin-gui card.RMX" alone, as the file manager starts it: the image the log
            // names still exists, so it is listed and the log loads without a question.
            QCOMPARE(checkStartupLog(logPath.toStdString()).imagePath, image);
            MessageCatcher catcher;
            SearchEnvironment env;
            env.lister = makeDefaultDriveLister();
            env.engines = defaultEngineHooks();
            CVantorDlg main(env);
            QVERIFY(main.openLogFromCommandLine(logPath.toStdString()));
            QTRY_VERIFY_WITH_TIMEOUT(main.searchDialog() != nullptr, 20000);
            compare(*main.searchDialog());
            QVERIFY2(!catcher.texts.join('|').contains("moved"),
                     qPrintable(catcher.texts.join('|')));
            main.searchDialog()->done(CSearchDialog::kBackToMain);
        }
    }

    void fullDestinationEndsTheSaveWithItsMessage() {
        CheckedCamera c;
        const fs::path& dir = c.dir;
        pellorin::test::TempDir& dest = c.dest;
        auto& d = c.d;
        const QString& closing = c.closing;
        auto out = std::make_shared<pellorin::test::FaultyOutput>();
        // Room for two copies of the first photo plus 4096 bytes, so the 18 photos cannot all fit.
        out->spaceLeft = 2 * fs::file_size(dir / "expected/DCIM/100CAMRA/IMG_0001.JPG") + 4096;
        d->hooks().output = out;
        MessageCatcher catcher;
        d->resultPanel()->saveData();
        const auto& outcome = d->resultPanel()->lastSave();
        QVERIFY(outcome.has_value());
        QVERIFY(outcome->destinationFull);
        QVERIFY(!outcome->stopped);
        QVERIFY(outcome->counters.filesSaved < 18);
        QCOMPARE(catcher.texts.count(kDestinationFull), 1);  // said once, while saving
        // The closing text starts with the destination-full message and also carries the totals.
        QVERIFY2(closing.startsWith(kDestinationFull), qPrintable(closing));
        QVERIFY(closing.contains("Total Files Recovered : "));
        // The file cut short by the full destination is not left behind as if saved.
        expectSameFiles(dest.path(), dir / "expected", outcome->counters.filesSaved);
    }

    void tooLongPathIsAskedAboutAndMovedAside() {
        CheckedCamera c;
        const fs::path& dir = c.dir;
        pellorin::test::TempDir& dest = c.dest;
        auto& d = c.d;
        const QString& closing = c.closing;
        auto out = std::make_shared<pellorin::test::FaultyOutput>();
        // Creating DCIM/100CAMRA in the destination is refused, which raises the too-long-path
        // question.
        out->tooLongFolders = {dest / "DCIM" / "100CAMRA"};
        d->hooks().output = out;
        QString asked;
        // The answer collects every label's text for the check below, ticks "for all next" and
        // chooses Move.
        Answerer<CDest_Path_Too_Long> answer([&asked](CDest_Path_Too_Long* q) {
            for (QLabel* l : q->findChildren<QLabel*>()) asked += l->text();
            q->forAllNext()->setChecked(true);
            q->moveButton()->click();
        });
        QVERIFY(d->resultPanel()->saveData());
        QCOMPARE(answer.seen, 1);  // "for all next" answers the other 17
        QVERIFY2(asked.contains("100CAMRA"), qPrintable(asked));
        QCOMPARE(closing, QString("Recovered data has been saved successfully."));
        // The moved files land under PXT_Miscellaneous/100CAMRA and must match the card's 100CAMRA
        // byte for byte.
        const fs::path moved = dest / "PXT_Miscellaneous" / "100CAMRA";
        expectSameFiles(moved, dir / "expected/DCIM/100CAMRA", 18);
    }

    // Each of the two top rows must be a FAT16 root with exactly two children, one of them
    // PXT_Miscellaneous. Each root lists exactly one of FIRST.TXT and SECOND.TXT. second records
    // which row holds SECOND.TXT.
    void deepSearchShowsOneRootPerFileSystem() {
        const fs::path dir = pellorin::test::imageDir("deep_two_volumes");
        MessageCatcher catcher;
        auto d = deepSearched(dir / "image.img", "FAT16");
        QVERIFY2(d->resultsShown(), qPrintable(d->summaryLabel()->text()));
        CResultView* view = d->resultPanel()->view();
        ResultTreeModel* model = view->treeModel();
        QCOMPARE(model->rowCount(), 2);
        int second = -1;
        for (int r = 0; r < 2; ++r) {
            const QModelIndex top = model->index(r, 0);
            QVERIFY2(top.data().toString().startsWith("Root (FAT16, "),
                     qPrintable(top.data().toString()));
            QStringList folders;  // its own DCIM and its own lost folders' one
            for (int c = 0; c < model->rowCount(top); ++c)
                folders << model->index(c, 0, top).data().toString();
            QCOMPARE(folders.size(), 2);
            QCOMPARE(folders.filter("PXT_Miscellaneous").size(), 1);
            view->treeView()->setCurrentIndex(top);
            const QStringList names = listNames(view);
            QVERIFY2(names.contains("FIRST.TXT") != names.contains("SECOND.TXT"),
                     qPrintable(names.join(',')));
            if (names.contains("SECOND.TXT")) second = r;
        }
        QVERIFY(second >= 0);
        // The second file system checked as a whole: its root file and photos, each read with
        // its own file system's geometry, and nothing of the first.
        model->setData(model->index(second, 0), Qt::Checked, Qt::CheckStateRole);
        QCOMPARE(model->checkStateAt(model->index(second, 0)), CheckState::Checked);
        // With exactly two roots, 1 - second is the other one, which must stay unchecked.
        QCOMPARE(model->checkStateAt(model->index(1 - second, 0)), CheckState::Unchecked);
        pellorin::test::TempDir dest;
        QString closing;
        quietSave(*d, dest.path(), &closing);
        QVERIFY(d->resultPanel()->saveData());
        QCOMPARE(closing, QString("Recovered data has been saved successfully."));
        std::size_t n = 0;
        // Each saved file is mapped by name: SECOND.TXT to its expected copy, and any other file
        // to the second volume's 100CAMRA. Three files in all are expected.
        for (const auto& e : fs::recursive_directory_iterator(dest.path())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            const fs::path expected = name == "SECOND.TXT"
                                          ? dir / "expected/SECOND/SECOND.TXT"
                                          : dir / "expected/SECOND/100CAMRA" / name;
            QVERIFY2(
                pellorin::test::readFileBytes(e.path()) == pellorin::test::readFileBytes(expected),
                qPrintable(QString::fromStdString(e.path().string())));
            ++n;
        }
        QCOMPARE(n, std::size_t(3));
    }

    void everyControlHasAnAccessibleName() {
        auto d = basicSearched(pellorin::test::imagePath("sample_card", {"fat32"}));
        SaveRequest none;
        // The progress, replace and too-long dialogs are built directly, with the search dialog as
        // parent, so their controls can be checked without running a save.
        CSavingDlg saving(d->session(), none, d.get());
        CReplace replace("/a/IMG.JPG", "/a/IMG_dd_0.JPG", d.get());
        CDest_Path_Too_Long tooLong("/a/very/long/path", d.get());
        for (QWidget* top : std::initializer_list<QWidget*>{d.get(), &saving, &replace, &tooLong})
            for (QWidget* w : top->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QAbstractButton*>(w) ||
                                     qobject_cast<QLineEdit*>(w) ||
                                     qobject_cast<QAbstractItemView*>(w) ||
                                     qobject_cast<QProgressBar*>(w) || qobject_cast<QComboBox*>(w);
                // Widgets whose parent is an item view are skipped; the view itself is still
                // checked. A failure names the widget's class and its top window's objectName.
                if (!control || qobject_cast<QAbstractItemView*>(w->parentWidget())) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                QVERIFY(a);
                QVERIFY2(
                    !a->text(QAccessible::Name).trimmed().isEmpty(),
                    qPrintable(QString(w->metaObject()->className()) + " in " + top->objectName()));
            }
    }

    void modelsStayQuickAtHundredThousandFilesAndSixtyThousandFolders() {
        // 100,000 files in one folder: the list model and its view.
        NodeList nodes;
        WorkingStores stores;
        ResultTree tree(nodes, stores.get(StoreId::SelfCluTreeItem));
        const TreeItemId root = tree.ensureRootItem();
        std::vector<ListRow> rows(100000);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].name = "IMG_" + std::to_string(100000 - i) + ".JPG";
            rows[i].type = "Image File";
            rows[i].size = (i * 7919) % 100003;
            rows[i].treeItem = root;
            rows[i].kind = FsKind::Fat32;
        }
        rows[500].isFolder = true;
        ResultListModel list(tree);
        QTableView listView;
        listView.setModel(&list);
        listView.setSortingEnabled(true);
        listView.resize(800, 600);
        listView.show();
        QElapsedTimer timer;
        timer.start();
        // listMs covers setRows plus one pass of the event loop, so the view's own handling of the
        // new rows is included.
        list.setRows(root, std::move(rows));
        QCoreApplication::processEvents();
        const qint64 listMs = timer.elapsed();
        timer.restart();
        list.sort(ResultListModel::kSize, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        const qint64 sortMs = timer.elapsed();
        // After the size sort the folder is expected at row 0. The order check starts at r = 2,
        // which skips the folder and covers the next 999 rows.
        QVERIFY(list.rowAt(0)->isFolder);
        for (int r = 2; r < 1000; ++r) QVERIFY(list.rowAt(r - 1)->size <= list.rowAt(r)->size);

        // 60,000 folders: 300 under Root with 200 each.
        timer.restart();
        // Each inserted folder takes the next cluster number. 300 tops plus 300 * 200 subfolders
        // gives the 60,300 folders reported below.
        std::uint32_t cluster = 3;
        for (int a = 0; a < 300; ++a) {
            const TreeItemId top =
                tree.insertResultItem(root, "DIR" + std::to_string(a), cluster++, 0, 0, 0, 0);
            for (int b = 0; b < 200; ++b)
                tree.insertResultItem(top, "SUB" + std::to_string(b), cluster++, 0, 0, 0, 0);
        }
        const qint64 buildMs = timer.elapsed();
        ResultTreeModel model(tree);
        QTreeView treeView;
        treeView.setUniformRowHeights(true);
        treeView.setModel(&model);
        treeView.resize(400, 600);
        treeView.show();
        timer.restart();
        model.reload();
        treeView.expandAll();
        QCoreApplication::processEvents();
        const qint64 treeMs = timer.elapsed();
        timer.restart();
        // Checking the root cascades to every folder. The last subfolder created is spot-checked.
        model.setChecked(root, true);  // every item's mark changes
        QCoreApplication::processEvents();
        const qint64 checkMs = timer.elapsed();
        QCOMPARE(tree.checkState(tree.findByPath("Root/DIR299/SUB199")), CheckState::Checked);
        qInfo(
            "100,000 files: list ready in %lld ms, sorted by size in %lld ms; 60,300 folders: "
            "tree built in %lld ms, shown fully expanded in %lld ms, all checked in %lld ms",
            listMs, sortMs, buildMs, treeMs, checkMs);
        // Only the list and tree times are asserted. The sort, build and check times are only
        // logged by qInfo.
        QVERIFY2(listMs < 1000, "the list of 100,000 files is ready within a second");
        QVERIFY2(treeMs < 3000, "60,000 folders open without a stall");
    }
};

// QTEST_MAIN supplies main() and the application that the dialogs, timers and models need.
QTEST_MAIN(ResultsTest)
#include "results_test.moc"
