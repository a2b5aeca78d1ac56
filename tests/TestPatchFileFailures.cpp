#include <QTest>
class TestPatchFileFailures : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(TestPatchFileFailures)
#include "TestPatchFileFailures.moc"
