// The zoom rules of the preview, without any window: the steps of the zoom
// buttons and keys, and what the zoom box's text sets.
#include "ui/zoom.h"

#include <QtTest>

using namespace zorv;

class TestZoom : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void typed_data();
    void typed();
};

void TestZoom::steps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("100") << 100 << 110 << 90;
    QTest::newRow("off the tens stays off them") << 137 << 147 << 127;
    QTest::newRow("near the top") << 291 << 300 << 281;
    QTest::newRow("290") << 290 << 300 << 280;
    QTest::newRow("the top") << 300 << 300 << 290;
    QTest::newRow("near the bottom") << 34 << 44 << 25;
    QTest::newRow("35") << 35 << 45 << 25;
    QTest::newRow("the bottom") << 25 << 35 << 25;
    // What the fit commands set may lie outside the box's range.
    QTest::newRow("fitted below") << 12 << 22 << 25;
    QTest::newRow("fitted above") << 420 << 300 << 410;
}

void TestZoom::steps()
{
    QFETCH(int, from);
    QFETCH(int, in);
    QFETCH(int, out);
    QCOMPARE(zoom::In(quint32(from)), quint32(in));
    QCOMPARE(zoom::Out(quint32(from)), quint32(out));
}

void TestZoom::typed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("percent");
    QTest::newRow("a list entry") << "150%" << 150;
    QTest::newRow("with a blank") << "50 %" << 50;
    QTest::newRow("number alone") << " 75 " << 75;
    QTest::newRow("the bottom") << "25" << 25;
    QTest::newRow("the top") << "300%" << 300;
    QTest::newRow("below the range") << "24%" << 100;
    QTest::newRow("above the range") << "301" << 100;
    QTest::newRow("not a number") << "veľa" << 100;
    QTest::newRow("empty") << "" << 100;
    QTest::newRow("a fraction") << "150,5%" << 100;
    QTest::newRow("two signs") << "%%80" << 80;
}

void TestZoom::typed()
{
    QFETCH(QString, text);
    QFETCH(int, percent);
    const quint32 parsed = zoom::Parse(text);
    QCOMPARE(parsed, quint32(percent));
    QCOMPARE(zoom::Parse(zoom::Text(parsed)), parsed); // shown as it is read back
}

QTEST_GUILESS_MAIN(TestZoom)
#include "tst_zoom.moc"
