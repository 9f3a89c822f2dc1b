// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program over hostile images: random bytes, a FAT whose chains loop and cross, a
// root directory of impossible sizes and names that try to leave the destination, a card cut
// short. Basic, Deep and Photo Search each end within their bound with a result or a message,
// never a crash or a hang, and a save writes only below the chosen folder.

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gui_test_support.h"
#include "results/CResultPanel.h"
#include "search/mode_dialogs.h"
#include "test_images.h"
#include "widgets/save_dialogs.h"

using namespace pellorin;
using namespace pellorin::gui;
using namespace pellorin::gui::test;
namespace fs = std::filesystem;

namespace {

std::uint32_t le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
void putLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the sample card's FAT32 keeps its first FAT and its root directory.
struct Fat32Layout {
    std::size_t fat = 0, fatBytes = 0, root = 0;
};
Fat32Layout layoutOf(const std::vector<std::uint8_t>& card) {
    const std::size_t boot = 2048 * 512;
    const std::size_t reserved = card[boot + 14] | card[boot + 15] << 8;
    const std::size_t fatSectors = le32At(card, boot + 36);
    const std::size_t spc = card[boot + 13];
    const std::size_t data = 2048 + reserved + 2 * fatSectors;
    const std::size_t rootCluster = le32At(card, boot + 44);
    return {(2048 + reserved) * 512, fatSectors * 512, (data + (rootCluster - 2) * spc) * 512};
}

std::vector<fs::path> hostileImages(const fs::path& dir) {
    const auto card = pellorin::test::readFileBytes(pellorin::test::imagePath("sample_card"));
    std::vector<fs::path> images;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        images.push_back(p);
    };
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(4 << 20);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    write("noise.img", noise);

    const Fat32Layout at = layoutOf(card);
    // Every chain runs into a handful of clusters that point at each other.
    auto loops = card;
    for (std::size_t e = 2; e * 4 < at.fatBytes; ++e)
        putLe32(loops, at.fat + e * 4, static_cast<std::uint32_t>(2 + e % 7));
    write("fat_loops.img", loops);

    // Root entries of 4 GiB with names that climb out of the folder or drive the terminal.
    auto names = card;
    const char* hostile[] = {"..         ", "\x1b]2;X\x07   ", "/ETC/PASSWD", "..\\..\\A.JPG"};
    for (std::size_t off = 0, k = 0; off < 16 * 32; off += 32) {
        std::uint8_t& first = names[at.root + off];
        if (first == 0) break;
        if (names[at.root + off + 11] == 0x0F) continue;  // a long-name part
        std::string name = hostile[k++ % 4];
        name.resize(11, ' ');  // an 8.3 name is always 11 bytes
        std::memcpy(&names[at.root + off], name.data(), 11);
        putLe32(names, at.root + off + 28, 0xFFFFFFFFu);
    }
    write("hostile_names.img", names);

    auto cut = card;
    cut.resize(at.root + 64 * 512);
    write("cut_short.img", cut);
    return images;
}

std::unique_ptr<CSearchDialog> openOn(SearchMode mode, const fs::path& image) {
    SearchEnvironment env;
    env.lister = makeDefaultDriveLister();
    env.engines = defaultEngineHooks({fs::path(PELLORIN_DATA_SOURCE_DIR) / "signatures"});
    env.images = {image.string()};
    return openReadyDialog(mode, env);
}

// Every file below `root`, with its path resolved: none may lie outside it.
void expectEverythingBelow(const fs::path& root) {
    const std::string base = fs::canonical(root).string() + "/";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string p = fs::weakly_canonical(e.path()).string();
        QVERIFY2(p.rfind(base, 0) == 0, qPrintable(QString::fromStdString(p)));
    }
}

// Answers the save's questions as a patient user would: every name collision is renamed, a
// path too long is left out.
class SaveQuestionAnswerer {
  public:
    SaveQuestionAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w->property("answered").toBool()) continue;
                if (auto* r = qobject_cast<CReplace*>(w)) {
                    r->setProperty("answered", true);
                    QTimer::singleShot(0, r, [r] {
                        r->applyToAll()->setChecked(true);
                        r->button(CollisionChoice::Rename)->click();
                    });
                } else if (auto* q = qobject_cast<CDest_Path_Too_Long*>(w)) {
                    q->setProperty("answered", true);
                    QTimer::singleShot(0, q, [q] { q->reject(); });
                }
            }
        });
        timer_.start();
    }

  private:
    QTimer timer_;
};

}  // namespace

class HostileTest : public QObject {
    Q_OBJECT
  private slots:
    void everySearchEndsWithAResultOrAMessageAndSavesOnlyBelowTheDestination() {
        pellorin::test::TempDir dir;
        MessageCatcher catcher;  // unreadable areas, nothing found: answered and counted
        SaveQuestionAnswerer answerer;
        int saves = 0;
        for (const fs::path& image : hostileImages(dir.path())) {
            for (SearchMode mode : {SearchMode::Basic, SearchMode::Deep, SearchMode::Photo}) {
                const QString what =
                    QString::fromStdString(image.filename().string()) + " " + searchModeName(mode);
                const fs::path out = dir / ("out-" + image.stem().string() + "-" +
                                            std::to_string(static_cast<int>(mode)));
                fs::create_directories(out);
                auto dialog = openOn(mode, image);
                if (mode == SearchMode::Deep) dialog->fsKindChoice()->setCurrentText("FAT32");
                if (mode == SearchMode::Photo)
                    dialog->destinationField()->setText(QString::fromStdString(out.string()));
                dialog->startButton()->click();
                QTRY_VERIFY2_WITH_TIMEOUT(!dialog->scanRunning(), qPrintable(what), 120000);
                QVERIFY2(dialog->resultsShown() || !dialog->summaryLabel()->text().isEmpty() ||
                             !catcher.texts.isEmpty(),
                         qPrintable(what));
                if (mode != SearchMode::Photo && dialog->resultsShown()) {
                    ResultHooks& h = dialog->hooks();
                    h.pickDestination = [out](QWidget*) {
                        return QString::fromStdString(out.string());
                    };
                    h.sameDevice = [](const std::string&, const std::string&) { return false; };
                    h.besideImage = [](const std::string&, const std::string&) { return false; };
                    h.saved = [](QWidget*, const QString&) { return false; };
                    h.inform = [](QWidget*, const QString&) {};
                    dialog->resultPanel()->view()->treeModel()->setChecked(
                        dialog->session().tree.rootItem(), true);
                    dialog->resultPanel()->saveData();
                    if (dialog->resultPanel()->lastSave()) ++saves;
                }
                expectEverythingBelow(out);
            }
        }
        // The damaged cards still show results that can be saved.
        QVERIFY(saves >= 3);
        // Nothing was made beside the destinations: only the images and their output folders.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            QVERIFY2(name.rfind("out-", 0) == 0 || e.path().extension() == ".img",
                     qPrintable(QString::fromStdString(name)));
        }
    }
};

QTEST_MAIN(HostileTest)
#include "hostile_test.moc"
