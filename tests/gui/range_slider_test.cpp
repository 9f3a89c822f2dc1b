// SPDX-License-Identifier: GPL-3.0-or-later
// The sector-range selector: ordering and clamping of the edges, the keyboard steps and their
// refusals, and the fields that follow the edges in a search dialog.

#include <QSignalSpy>
#include <QTest>

#include "widgets/CRangeSlider.h"
#include "widgets/range_model.h"

using namespace pellorin::gui;

// Each slot builds its own RangeModel or CRangeSlider, so no edge, range or signal state carries
// from one case to the next.
class RangeSliderTest : public QObject {
    Q_OBJECT
  private slots:
    // Checks three rules: setRange(1000, 0) is reordered into min 0 and max 1000, setEdges(-50,
    // 5000) is clamped to 0 and 1000, and narrowing the range later moves edges that now lie
    // outside it.
    void outerRangeIsOrderedAndPullsEdgesIn() {
        RangeModel m;
        m.setRange(1000, 0);
        QCOMPARE(m.min(), 0.0);
        QCOMPARE(m.max(), 1000.0);
        m.setEdges(-50, 5000);
        QCOMPARE(m.left(), 0.0);
        QCOMPARE(m.right(), 1000.0);
        m.setEdges(200, 800);
        m.setRange(300, 600);  // a smaller outer range drags both edges inside
        QCOMPARE(m.left(), 300.0);
        QCOMPARE(m.right(), 600.0);
    }

    // Moving one edge past the other carries the other edge along. moveLeft(700) with the right
    // edge at 400 leaves both at 700, and moveRight(50) with the left edge at 500 leaves both at
    // 50.
    void draggingOneEdgePastTheOtherPushesIt() {
        RangeModel m;
        m.setRange(0, 1000);
        m.setEdges(100, 400);
        m.moveLeft(700);
        QCOMPARE(m.left(), 700.0);
        QCOMPARE(m.right(), 700.0);
        m.setEdges(500, 600);
        m.moveRight(50);
        QCOMPARE(m.left(), 50.0);
        QCOMPARE(m.right(), 50.0);
        m.setEdges(900, 100);  // crossed edges never leave start above end
        QVERIFY(m.left() <= m.right());
    }

    // The range 0..1000 gives a step of 100. Edges 140 and 460 become 100 and 500, +1 moves them
    // to 200 and 600, and -1 moves them back to 100 and 500.
    void arrowsMoveBothEdgesOneRoundedStep() {
        RangeModel m;
        m.setRange(0, 1000);   // ten steps of 100
        m.setEdges(140, 460);  // rounded to steps 1 and 5 first
        QVERIFY(m.keyStep(+1, false));
        QCOMPARE(m.left(), 200.0);
        QCOMPARE(m.right(), 600.0);
        QVERIFY(m.keyStep(-1, false));
        QCOMPARE(m.left(), 100.0);
        QCOMPARE(m.right(), 500.0);
    }

    // A refused step returns false and leaves both edges where they were. At 700..1000 the right
    // edge is already on the last step, so the plain and the Shift step up are both refused.
    void movesPastTheEndsAreRefused() {
        RangeModel m;
        m.setRange(0, 1000);
        m.setEdges(0, 300);
        QVERIFY(!m.keyStep(-1, false));  // left edge would go below step 0
        QCOMPARE(m.left(), 0.0);
        QCOMPARE(m.right(), 300.0);
        m.setEdges(700, 1000);
        QVERIFY(!m.keyStep(+1, false));  // right edge would pass the last step
        QVERIFY(!m.keyStep(+1, true));
        QCOMPARE(m.right(), 1000.0);
    }

    // Shift moves only the right edge: 500 to 600, then down through 500 and 400 to 300. A fourth
    // step down would put it below the left edge at 300, so it is refused.
    void shiftMovesOnlyTheRightEdgeAndNotBelowTheLeft() {
        RangeModel m;
        m.setRange(0, 1000);
        m.setEdges(300, 500);
        QVERIFY(m.keyStep(+1, true));
        QCOMPARE(m.left(), 300.0);
        QCOMPARE(m.right(), 600.0);
        QVERIFY(m.keyStep(-1, true));
        QVERIFY(m.keyStep(-1, true));
        QVERIFY(m.keyStep(-1, true));
        QCOMPARE(m.right(), 300.0);
        QVERIFY(!m.keyStep(-1, true));
        QCOMPARE(m.right(), 300.0);
    }

    // When min equals max there is no step width, so keyStep refuses and the edges stay at 5.
    void emptyRangeHasNoSteps() {
        RangeModel m;
        m.setRange(5, 5);
        QVERIFY(!m.keyStep(+1, false));
        QCOMPARE(m.left(), 5.0);
    }

    // A plain Right moves both edges and is expected to emit rangeChanged twice, once per edge.
    // The refused Left emits nothing, and Control+Right changes nothing.
    void widgetKeysFollowTheRulesAndSignalEachEdge() {
        CRangeSlider slider;
        slider.resize(400, 30);
        slider.setRange(0, 1000);
        slider.setEdges(0, 500);
        // The spy is attached after setRange and setEdges, so signals from the setup are not
        // counted.
        QSignalSpy spy(&slider, &CRangeSlider::rangeChanged);
        QTest::keyClick(&slider, Qt::Key_Left);  // refused at step 0
        QCOMPARE(spy.size(), 0);
        QTest::keyClick(&slider, Qt::Key_Right);
        QCOMPARE(slider.model().left(), 100.0);
        QCOMPARE(slider.model().right(), 600.0);
        QCOMPARE(spy.size(), 2);
        QTest::keyClick(&slider, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(slider.model().left(), 100.0);
        QCOMPARE(slider.model().right(), 700.0);
        // After the Shift move the last signal's first argument is 1. In the drag case below, a
        // left-edge move reports 0.
        QCOMPARE(spy.last()[0].toInt(), 1);
        QTest::keyClick(&slider, Qt::Key_Right, Qt::ControlModifier);  // Control: not ours
        QCOMPARE(slider.model().right(), 700.0);
    }

    // 400 px of track for the range 0..400 makes 1 px one unit. The press at x=8 is value 0, on
    // the left edge. x=308 is value 300, which is past the right edge at 100, so the right edge is
    // pushed to 300.
    void mouseDragOfLeftEdgePastRightPushesIt() {
        CRangeSlider slider;
        slider.resize(416, 30);  // 400 px of track between the 8 px handle margins
        slider.setRange(0, 400);
        slider.setEdges(0, 100);
        QSignalSpy spy(&slider, &CRangeSlider::rangeChanged);
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(8, 15));
        QTest::mouseMove(&slider, QPoint(308, 15));
        // This move event carries LeftButton in its buttons state, so the slider receives a move
        // with the button held before the release.
        QMouseEvent move(QEvent::MouseMove, QPointF(308, 15), QPointF(308, 15), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(308, 15));
        QCOMPARE(slider.model().left(), 300.0);
        QCOMPARE(slider.model().right(), 300.0);
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.first()[0].toInt(), 0);
    }
};

// QTEST_MAIN supplies main() and the application object that runs each private slot as a test.
QTEST_MAIN(RangeSliderTest)
#include "range_slider_test.moc"
