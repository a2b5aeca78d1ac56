#include <QTest>
class TestPatchFile : public QObject { Q_OBJECT private slots: void placeholder() {} };
QTEST_GUILESS_MAIN(TestPatchFile)
#include "TestPatchFile.moc"
