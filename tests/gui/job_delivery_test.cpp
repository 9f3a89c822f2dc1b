// SPDX-License-Identifier: GPL-3.0-or-later
// What a running job tells the dialog reaches it in bulk: thousands of progress reports and
// hundreds of closed files a second become a few deliveries, and nothing is lost on the way:
// the last position and every file, in order, arrive before the job's end does.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <thread>
#include <vector>

#include "search/carve_events.h"
#include "widgets/coalesced_delivery.h"
#include "widgets/gui_job.h"

using namespace pellorin;
using namespace pellorin::gui;

class JobDeliveryTest : public QObject {
    Q_OBJECT
  private slots:
    void progressIsCoalescedAndItsLastPositionComesBeforeTheEnd() {
        QWidget dialog;
        JobRunner runner(&dialog);
        constexpr std::uint64_t kReports = 200000;
        std::vector<std::pair<quint64, quint64>> seen;
        bool lastSeenAtEnd = false;
        connect(&runner, &JobRunner::progressChanged, this,
                [&](quint64 done, quint64 total) { seen.emplace_back(done, total); });
        connect(&runner, &JobRunner::finished, this, [&] {
            lastSeenAtEnd =
                !seen.empty() && seen.back() == std::pair<quint64, quint64>(kReports, kReports);
        });
        QSignalSpy finished(&runner, &JobRunner::finished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(runner.start(
            [](JobContext& job) {
                for (std::uint64_t i = 1; i <= kReports; ++i) job.progress(i, kReports);
            },
            SearchMode::Photo, nullptr));
        QVERIFY(finished.wait(30000));
        QVERIFY(lastSeenAtEnd);
        // One delivery an interval at most, and the flush at the end.
        const auto allowed = clock.elapsed() / kViewUpdateInterval.count() + 3;
        QVERIFY2(
            static_cast<qint64>(seen.size()) <= allowed,
            qPrintable(QString("%1 deliveries in %2 ms").arg(seen.size()).arg(clock.elapsed())));
        for (std::size_t i = 1; i < seen.size(); ++i) QVERIFY(seen[i - 1].first <= seen[i].first);
    }

    void closedFilesArriveInBatchesInOrderAndAFlushTakesTheRest() {
        GuiCarveListener listener;
        QStringList names;
        int batches = 0;
        connect(&listener, &GuiCarveListener::closed, this, [&](const QList<ClosedFile>& files) {
            ++batches;
            for (const ClosedFile& f : files) names << f.name;
        });
        constexpr int kFiles = 3000;
        std::thread worker([&listener] {
            for (int i = 0; i < kFiles; ++i) {
                CarvedFile file;
                file.extension = "jpg";
                file.name = "f" + std::to_string(i) + ".jpg";
                listener.fileClosed(file);
            }
        });
        // The GUI thread turns its loop while the worker closes files.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20 && names.size() < kFiles) QTest::qWait(1);
        worker.join();
        // Whatever is still held, a timer away, comes at once.
        listener.flush();
        QCOMPARE(names.size(), kFiles);
        for (int i = 0; i < kFiles; ++i) QCOMPARE(names[i], QString("f%1.jpg").arg(i));
        QVERIFY2(batches < kFiles / 10, qPrintable(QString("%1 batches").arg(batches)));
        // Nothing is delivered twice when the timer behind the flush fires.
        QTest::qWait(2 * static_cast<int>(kViewUpdateInterval.count()));
        QCOMPARE(names.size(), kFiles);
    }

    void aPostAfterADeliveryIsDeliveredToo() {
        QObject context;
        int value = 0, delivered = 0, deliveries = 0;
        CoalescedDelivery delivery(&context, [&] {
            delivered = value;
            ++deliveries;
        });
        value = 1;
        delivery.post();
        QTRY_COMPARE(delivered, 1);
        // Within the interval of the last delivery: held back, then delivered.
        value = 2;
        delivery.post();
        value = 3;
        delivery.post();
        QCOMPARE(delivered, 1);
        QTRY_COMPARE(delivered, 3);
        QCOMPARE(deliveries, 2);
        // A flush with nothing posted delivers nothing.
        delivery.flush();
        QCOMPARE(deliveries, 2);
    }
};

QTEST_MAIN(JobDeliveryTest)
#include "job_delivery_test.moc"
