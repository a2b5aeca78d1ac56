#include <QTest>
class TestTextFile : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(TestTextFile)
#include "TestTextFile.moc"
