#pragma once

#include <QObject>

#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;

namespace korvel {

// The main window's menu bar: every command of the window, each reached by keyboard through the
// menus' access keys, beside the buttons that stay where they are. It holds the actions and says
// nothing of what they do: the window connects them. The stamp date stands at the bar's right end,
// where a notice may stand for a while instead.
//
//   &File:  &Messages…, &Options…, Export &catalogue…, E&xit (Ctrl+Q)
//   &Patch: &Stamp patch, Stamp folder &tree…, Sa&ve patch (Ctrl+S), &Edit in the Nord Modular
//           Editor, &Undo last batch…, &Keep modification times, Stamp &date…, Find and &replace in
//           notes…
//   &List:  &All patches, Only patches &without the stamp, Only patches with an &earlier year,
//           &Find in notes… (Ctrl+F)
//   &Help:  &About KoRvel…
class MainMenu final : public QObject {
    Q_OBJECT

public:
    // Builds the menus into `bar`, which stays its parent's.
    explicit MainMenu(QMenuBar *bar);

    // The stamp date as the bar's right end shows it.
    void showStampDate(const std::string &date);
    // A notice in its place for `ms` milliseconds, then the stamp date again.
    void showNotice(const QString &text, int ms);
    // What the bar's right end shows now.
    QString shownText() const;

    QMenu *fileMenu;
    QMenu *patchMenu;
    QMenu *listMenu;
    QMenu *helpMenu;

    QAction *messages;
    QAction *options;
    QAction *exportCatalogue;
    QAction *exit;
    QAction *stamp;
    QAction *stampTree;
    QAction *save;
    QAction *edit;
    QAction *undoLastBatch;
    QAction *keepTimes;
    QAction *stampDate;
    QAction *replaceInNotes;
    // One of the three is checked.
    QActionGroup *listFilter;
    QAction *listAll;
    QAction *listWithoutStamp;
    QAction *listEarlierYear;
    QAction *findInNotes;
    QAction *about;

private:
    // Shows `text` at the bar's right end, whole when the bar has room for it.
    void setShownText(const QString &text);

    QLabel *m_date;
    QString m_dateText;
    QTimer *m_noticeTimer;
};

} // namespace korvel
