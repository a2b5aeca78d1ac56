#include <QTest>
class TestKorvelStamp : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(TestKorvelStamp)
#include "TestKorvelStamp.moc"
