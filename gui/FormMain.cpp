#include "FormMain.h"

#include "core/config/ConfigFile.h"
#include "core/io/PathName.h"
#include "core/journal/JournalFolder.h"
#include "core/patch/PatchFile.h"
#include "core/session/BrowserStart.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/StampJob.h"
#include "gui/ArchiveActions.h"
#include "gui/BatchStampFlow.h"
#include "gui/BatchUndo.h"
#include "gui/EditorLauncher.h"
#include "gui/FormAbout.h"
#include "gui/FormClaviaParams.h"
#include "gui/FormCopyright.h"
#include "gui/ListMarks.h"
#include "gui/MainMenu.h"
#include "gui/NotesFindBar.h"
#include "gui/NotesQuestions.h"
#include "gui/StampDateDialog.h"
#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileNameEdit.h"
#include "gui/widgets/FocusKeeper.h"
#include "gui/widgets/TextConversion.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvel {

namespace {

// A part of the caption as Qt shows it: "[*]" is where Qt puts the unsaved mark, so one that the
// text itself holds is doubled to show as it is.
QString captionPart(const QString &text)
{
    return QString(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

} // namespace

TFormMain::TFormMain(QWidget *parent)
    : QMainWindow(parent)
    , m_messages(IniFileName())
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QString::fromLatin1(kDesignedCaption));
    // The window takes the desktop's font: the designed sizes are the least its bars take.
    setupUi(this);
    m_batchUndo = new BatchUndo(this);
    m_batchUndo->attach(SpeedButtonAppendCopyRight);
    m_marks = new ListMarks(*FileListBox, m_notes, this);
    buildMenu();
    connectControls();
    m_archive =
        new ArchiveActions(this, PanelMid, FileListBox, ButtonOnlyUnstamped, m_marks->marker(), m_batchUndo, m_notes,
            {[this] { return !m_batch->busy() && mayDropNotes(); },
                [this] {
                    m_marks->recheck();
                    followShownPatch();
                }});
    connect(m_menu->findInNotes, &QAction::triggered, m_archive->findBar(), &NotesFindBar::open);
    new FocusKeeper(this);
    fitToFont();
    fitColumnWidths();
    // The file list has the focus at first, so that the arrow keys choose patches.
    FileListBox->setFocus();
    guarded([this] { FormCreate(); });
}

TFormMain::~TFormMain()
{
    if (!m_destroyed) {
        m_destroyed = true;
        guarded([this] { FormDestroy(); });
    }
}

void TFormMain::connectControls()
{
    using Handler = void (TFormMain::*)();
    const std::pair<QToolButton *, Handler> clicks[] = {
        {SpeedButtonSetCopyRight, &TFormMain::SpeedButtonSetCopyRightClick},
        {SpeedButtonOptions, &TFormMain::SpeedButtonOptionsClick},
        {SpeedButtonAbout, &TFormMain::SpeedButtonAboutClick}, {SpeedButtonExit, &TFormMain::SpeedButtonExitClick},
        {SpeedButtonAppendCopyRight, &TFormMain::SpeedButtonAppendCopyRightClick},
        {SpeedButtonSavePatch, &TFormMain::SpeedButtonSavePatchClick}};
    for (const auto &click : clicks) {
        const Handler handler = click.second;
        connect(click.first, &QToolButton::clicked, this,
            [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    }
    for (QToolButton *send : {SpeedButton4, SpeedButton3, SpeedButton5, SpeedButton6, SpeedButton2})
        connect(send, &QToolButton::clicked, this, [this, send] { guarded([this, send] { PatchSendClick(send); }); });
    PanelBottom->OnMoved = [this] { AlignBrowserControls(); };
    // The top bar's right-hand buttons follow its width at once, whatever changed it.
    PanelTop->installEventFilter(this);

    m_questions = std::make_unique<NotesQuestions>(this, m_notes, *MemoNotes);
    m_questions->setOnDropped([this] { m_marks->markAgain({m_notes.patch()}); });
    m_editor = std::make_unique<EditorLauncher>(this, FModularExe, *m_menu);
    m_batch = new BatchStampFlow(this, m_notes, *m_questions, *m_batchUndo);
    connect(m_batch, &BatchStampFlow::busyChanged, this, [this] { updatePatchButtons(); });
    // The patches stamped are new files now: the marks look at every patch again, and the notes
    // shown follow theirs.
    connect(m_batch, &BatchStampFlow::stamped, this, [this] {
        m_marks->recheck();
        followShownPatch();
    });

    // The notes box shows the session; the window follows the session's changes.
    m_notes.setObserver([this](NotesSession::Change change) { notesChanged(change); });
    // Every save is journaled as a batch is, so that "Undo last batch…" takes it back too.
    m_notes.setJournalFolder(JournalFolder::forConfigurationFile(IniFileName()));
    connect(m_marks, &ListMarks::diskChanged, this, [this] { followShownPatch(); });
    // An undo gives patches their old bytes: the marks and the notes shown follow.
    connect(m_batchUndo, &BatchUndo::undone, this, [this] {
        m_marks->recheck();
        followShownPatch();
    });

    connect(
        DirectoryListBox, &DirectoryListBox::changed, this, [this] { guarded([this] { DirectoryListBoxChange(); }); });
    connect(FileListBox, &FileListBox::changed, this, [this] { guarded([this] { FileListBoxChange(); }); });
    connect(FileListBox, &FileListBox::fileClicked, this, [this] { guarded([this] { FileListBoxChange(); }); });
    // Every change of the browser's choice by the user asks first when it would drop unsaved notes;
    // a change on disk never drops them.
    FileListBox->OnChanging = [this] { return mayDropNotes(); };
    FileListBox->HoldsUnsavedWork = [this] { return m_notes.holdsUnsavedEdits(); };
    connect(EditFileName, &FileNameEdit::changed, this, [this] { guarded([this] { EditFileNameChange(); }); });
    linkBrowser();

    // Edits in the notes box are the session's; its "modified" drives the caption's "*".
    connect(MemoNotes->document(), &QTextDocument::modificationChanged, this, [this](bool modified) {
        if (!m_showingNotes)
            m_notes.setModified(modified);
    });
    connect(ButtonOnlyUnstamped, &QToolButton::toggled, this, [this](bool only) {
        ButtonOnlyUnstamped->setAutoRaise(!only);
        guarded([this, only] { onlyUnstampedToggled(only); });
    });
    notesChanged(NotesSession::Change::Shown);
}

// ---- Start-up and the end of the run

void TFormMain::FormCreate()
{
    LoadSettings();
    FTitle = toAnsi(windowTitle());
    AlignBrowserControls();
    AlignToolButtons();
}

void TFormMain::FormShow()
{
    // The library is read once, at the first showing, and the messages dialog made to show it, a
    // modal dialog of this window to the end of the run. The stored message is current from the
    // start; later selections arrive after the dialog's handler returns.
    const std::string notice = m_messages.load();
    connect(
        messagesDialog(), &TFormCopyright::currentMessageChanged, this,
        [this] { guarded([this] { takeCurrentMessage(); }); }, Qt::QueuedConnection);
    if (!notice.empty())
        reportError(notice);
    // A SOURCE_DATE_EPOCH that gives no date is said once, over the window once it is up (the window
    // shows only after this handler); the window stamps today's date, which its menu shows and Stamp
    // date… changes.
    if (const std::string problem = sourceDateEpochProblem(); !problem.empty()) {
        QTimer::singleShot(0, this, [problem] {
            reportError(problem + ".\nStamps are dated today (" + stampDateTodayOrLocal()
                + ") in its place; Patch > Stamp date… picks another date.");
        });
    }
    takeCurrentMessage();
    UpdateCaption();
}

void TFormMain::FormDestroy()
{
    m_marks->stop();
    // The library and the settings share the file: each is saved even when the other fails.
    guarded([this] { m_messages.saveAtEnd(); });
    SaveSettings();
}

void TFormMain::LoadSettings()
{
    Settings settings = BrowserStart::loadSettings(this->settings(), IniFileName(), toPath(QDir::homePath()));
    // A stored folder that is gone is reported, and the other settings still come back: a missing
    // folder must not cost the user the title, the editor's path or the window's place.
    try {
        SetPatchRoot(settings.patchRoot);
    } catch (const std::exception &error) {
        reportError(BrowserStart::folderNotShown(settings.patchRoot, error.what(), DirectoryListBox->directory()));
    }
    setWindowTitle(fromAnsi(settings.title));
    FModularExe = settings.modularExe;
    ButtonOnlyUnstamped->setChecked(settings.onlyUnstamped);
    m_batchUndo->takeKeepTimes(settings.keepTimes);
    restorePlace(settings);
}

Settings TFormMain::settings() const
{
    Settings settings;
    settings.patchRoot = FPatchRoot;
    settings.title = FTitle;
    settings.modularExe = FModularExe;
    storePlace(settings);
    settings.onlyUnstamped = ButtonOnlyUnstamped->isChecked();
    settings.keepTimes = m_batchUndo->keepTimes();
    return settings;
}

void TFormMain::SaveSettings()
{
    BrowserStart::saveSettings(settings(), IniFileName());
}

void TFormMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        waitForFrame();
        guarded([this] { FormShow(); });
    }
}

void TFormMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A new desktop font or palette reaches the controls one by one: the bars are fitted once all
    // have it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, [this] { fitToFont(); });
}

void TFormMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    guarded([this] {
        AlignBrowserControls();
        AlignToolButtons();
    });
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    // Qt lays out the children after the window's own resize event: the bars align again once their
    // own sizes are final.
    if (event->type() == QEvent::Resize && watched == PanelTop)
        AlignToolButtons();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Caption and dialogs

void TFormMain::UpdateCaption()
{
    setWindowTitle(captionPart(fromAnsi(m_notes.messageName())) + QStringLiteral(" | ") + captionPart(fromAnsi(FTitle))
        + QStringLiteral(" | ") + captionPart(shownPath(m_notes.chosen())) + QStringLiteral("[*]"));
}

void TFormMain::SpeedButtonExitClick()
{
    close();
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    // A stamping run ends first, through its progress window.
    if (m_batch->stamping()) {
        event->ignore();
        m_batch->showProgress();
        return;
    }
    bool mayClose = false;
    guarded([&] { mayClose = mayDropNotes(); });
    if (mayClose)
        QMainWindow::closeEvent(event);
    else
        event->ignore();
}

void TFormMain::SpeedButtonAboutClick()
{
    if (!m_aboutDialog)
        m_aboutDialog = new TFormAbout(this);
    m_aboutDialog->exec();
}

TFormCopyright *TFormMain::messagesDialog()
{
    if (!m_messagesDialog)
        m_messagesDialog = new TFormCopyright(m_messages, this);
    return m_messagesDialog;
}

void TFormMain::SpeedButtonSetCopyRightClick()
{
    editMessages();
}

void TFormMain::editMessages()
{
    // However the dialog is left (Close, Esc, the close box), the message it shows selected is the
    // current one. The dialog exists once the window has been shown, which the button needs.
    if (!m_messagesDialog)
        return;
    // The preview fills the fields for the patch shown, or the first of those chosen.
    const std::string patch =
        m_notes.oneShown() || m_notes.stampTargets().empty() ? m_notes.patch() : m_notes.stampTargets().front();
    m_messagesDialog->setPreviewContext(patch, [this] { return m_notes.stampDate(); });
    m_messagesDialog->exec();
    takeCurrentMessage();
}

void TFormMain::takeCurrentMessage()
{
    // Stamp always appends the message the caption names: the library's stored lines.
    if (m_messages.loaded())
        setCurrentMessage(m_messages.currentName(), m_messages.currentLines());
}

void TFormMain::setCurrentMessage(const std::string &name, const LineList &lines)
{
    const bool renamed = name != m_notes.messageName();
    m_notes.setMessage(name, lines);
    if (renamed)
        UpdateCaption();
}

// ---- The Nord Modular Editor

void TFormMain::PatchSendClick(QToolButton *Sender)
{
    // With no patch chosen the editor starts on its own, without a patch to open.
    if (m_editor->found() && m_questions->mayHandToEditor())
        m_editor->start(Sender->property("Tag").toInt(), chosenPatch());
}

void TFormMain::SpeedButtonOptionsClick()
{
    m_editor->selectEditor();
}

// ---- The browser and the notes

std::string TFormMain::chosenPatch() const
{
    // The file name box may hold the file list's mask or a name of the moment: only the list's own
    // choice is a patch.
    const std::string chosen = FileListBox->FileName();
    return chosen == m_notes.chosen() ? chosen : std::string();
}

void TFormMain::OpenPatch(const std::string &Patch)
{
    const BrowserStart::OpenPlan plan = BrowserStart::planOpen(Patch);
    if (plan.folderGiven)
        DirectoryListBox->setDirectory(plan.folder);
    else if (!plan.folder.empty())
        naming("Cannot open the folder", plan.folder, [&] { DirectoryListBox->setDirectory(plan.folder); });
    if (!plan.failure.empty())
        throw KorvelError(plan.failure);
    if (!FileListBox->chooseFile(plan.name))
        throw KorvelError(BrowserStart::notListed(Patch));
}

void TFormMain::SetPatchRoot(const std::string &Value)
{
    if (Value == FPatchRoot)
        return;
    FPatchRoot = Value;
    DirectoryListBox->setDirectory(FPatchRoot);
}

void TFormMain::SetPatchFileName(const std::string &Value)
{
    if (Value == m_notes.chosen())
        return;
    // The caption names the choice also when its notes cannot be read.
    const auto named = qScopeGuard([this] {
        UpdateCaption();
        EditFileName->setToolTip(shownPath(m_notes.chosen()));
    });
    m_notes.choose(Value, FileListBox->selectedFileNames());
}

QString TFormMain::notesHint() const
{
    if (m_notes.oneShown())
        return {};
    const std::size_t several = m_notes.stampTargets().size();
    if (several > 1)
        return QStringLiteral("Stamp patch stamps the %1 patches selected.").arg(several);
    if (m_notes.chosenUnreadable())
        return QStringLiteral("The notes of this patch could not be read.");
    return QString::fromLatin1(kNotesHint);
}

void TFormMain::notesChanged(NotesSession::Change change)
{
    switch (change) {
    case NotesSession::Change::Shown: {
        const QScopedValueRollback showing(m_showingNotes, true);
        setEditorLines(*MemoNotes, m_notes.lines());
        MemoNotes->setPlaceholderText(notesHint());
        MemoNotes->setReadOnly(!m_notes.oneShown());
        updatePatchButtons();
        if (m_marks)
            m_marks->watchShown();
        break;
    }
    case NotesSession::Change::Modified:
        if (!m_notes.modified()) {
            const QScopedValueRollback showing(m_showingNotes, true);
            MemoNotes->document()->setModified(false);
        }
        break;
    case NotesSession::Change::Message: m_marks->markFolder(); break;
    }
    setWindowModified(m_notes.modified());
}

void TFormMain::updatePatchButtons()
{
    SpeedButtonAppendCopyRight->setEnabled(m_notes.mayStamp() && !m_batch->busy());
    SpeedButtonSavePatch->setEnabled(m_notes.maySave());
}

bool TFormMain::mayDropNotes()
{
    return m_questions->mayDrop();
}

void TFormMain::StampNotes()
{
    const NotesSession::StampCheck check = m_notes.checkStamp(readableEditorLines(*MemoNotes));
    if (check.lines.empty() || !m_questions->mayWriteNonPatches() || !m_questions->mayStampAgain(check))
        return;
    appendEditorLines(*MemoNotes, check.lines);
}

void TFormMain::SaveNotes()
{
    // Only the notes of the one patch they were read from are written, and only into it.
    if (!m_notes.maySave() || !m_questions->mayWriteNonPatches())
        return;
    m_notes.saveAsking(editorLines(*MemoNotes), [this] { return m_questions->askAboutChangedPatch(); });
    m_marks->markAgain({m_notes.patch()});
}

void TFormMain::followShownPatch()
{
    if (m_notes.followDisk() == NotesSession::DiskChange::UnderEdits)
        m_questions->tellChangedUnderEdits();
}

void TFormMain::DirectoryListBoxChange()
{
    SetPatchRoot(DirectoryListBox->directory());
}

void TFormMain::FileListBoxChange()
{
    EditFileName->setText(FileListBox->FileName());
    // A change of the selection alone (a click that narrows it to the current patch, selecting all)
    // leaves the name as it was: the notes box follows all the same.
    m_notes.choose(m_notes.chosen(), FileListBox->selectedFileNames());
}

void TFormMain::EditFileNameChange()
{
    SetPatchFileName(EditFileName->text());
}

bool TFormMain::hasStamp()
{
    const NotesSession::StampLack lack = m_notes.stampLack();
    if (lack != NotesSession::StampLack::None && m_questions->wantsMessages(lack))
        editMessages();
    return lack == NotesSession::StampLack::None;
}

void TFormMain::SpeedButtonAppendCopyRightClick()
{
    if (!m_notes.mayStamp() || !hasStamp())
        return;
    if (m_notes.oneShown())
        StampNotes();
    else
        m_batch->start();
}

void TFormMain::stampFolderTree()
{
    // Unsaved notes of a patch below the folder are saved or given up first, as before a replacement.
    if (!m_batch->busy() && hasStamp() && mayDropNotes())
        m_batch->startTree(DirectoryListBox->directory());
}

void TFormMain::SpeedButtonSavePatchClick()
{
    SaveNotes();
}

// ---- The file list's marks

void TFormMain::onlyUnstampedToggled(bool only)
{
    // Turning the toggle off leaves a list of earlier years as it is.
    if (only || FileListBox->markFilter() == FileListBox::MarkFilter::WithoutStamp)
        FileListBox->setOnlyUnmarked(only);
}

// ---- The menu bar

void TFormMain::buildMenu()
{
    m_menu = new MainMenu(menuBar());
    const auto route = [this](QAction *action, auto handler) {
        connect(
            action, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    route(m_menu->messages, &TFormMain::SpeedButtonSetCopyRightClick);
    route(m_menu->options, &TFormMain::SpeedButtonOptionsClick);
    route(m_menu->exit, &TFormMain::SpeedButtonExitClick);
    route(m_menu->about, &TFormMain::SpeedButtonAboutClick);
    route(m_menu->stampDate, &TFormMain::pickStampDate);
    route(m_menu->stampTree, &TFormMain::stampFolderTree);
    connect(m_menu->replaceInNotes, &QAction::triggered, this,
        [this] { guarded([this] { m_archive->replaceInNotes(); }); });
    connect(m_menu->exportCatalogue, &QAction::triggered, this,
        [this] { guarded([this] { m_archive->exportCatalogue(); }); });
    // Stamp, Save and Edit do what their buttons do, and only while the buttons may be used: their
    // keys work with the menu closed, when its checks may be old.
    const std::pair<QAction *, QToolButton *> buttons[] = {{m_menu->stamp, SpeedButtonAppendCopyRight},
        {m_menu->save, SpeedButtonSavePatch}, {m_menu->edit, SpeedButton2}};
    for (const auto &pair : buttons) {
        QToolButton *button = pair.second;
        connect(pair.first, &QAction::triggered, button, [button] {
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
    }
    connect(m_menu->undoLastBatch, &QAction::triggered, m_batchUndo,
        [this] { guarded([this] { m_batchUndo->undoLastBatch(); }); });
    connect(m_menu->keepTimes, &QAction::triggered, m_batchUndo,
        [this](bool on) { guarded([this, on] { m_batchUndo->setKeepTimes(on); }); });
    connect(m_menu->listFilter, &QActionGroup::triggered, this,
        [this](QAction *choice) { guarded([this, choice] { listFilterChosen(choice); }); });
    for (QMenu *menu : {m_menu->fileMenu, m_menu->patchMenu, m_menu->listMenu, m_menu->helpMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { menuAboutToShow(); });
    guarded([this] { m_menu->showStampDate(m_notes.stampDate()); });
}

void TFormMain::menuAboutToShow()
{
    m_menu->stamp->setEnabled(SpeedButtonAppendCopyRight->isEnabled());
    m_menu->stampTree->setEnabled(!m_batch->busy());
    m_menu->save->setEnabled(SpeedButtonSavePatch->isEnabled());
    m_menu->edit->setEnabled(SpeedButton2->isEnabled());
    m_menu->undoLastBatch->setEnabled(m_batchUndo->mayUndo());
    m_menu->keepTimes->setChecked(m_batchUndo->keepTimes());
    switch (FileListBox->markFilter()) {
    case FileListBox::MarkFilter::All: m_menu->listAll->setChecked(true); break;
    case FileListBox::MarkFilter::WithoutStamp: m_menu->listWithoutStamp->setChecked(true); break;
    case FileListBox::MarkFilter::EarlierYear: m_menu->listEarlierYear->setChecked(true); break;
    }
}

void TFormMain::listFilterChosen(QAction *choice)
{
    // The toggle beside the filter box says "without the stamp"; the other two choices turn it off.
    ButtonOnlyUnstamped->setChecked(choice == m_menu->listWithoutStamp);
    if (choice == m_menu->listAll)
        FileListBox->setMarkFilter(FileListBox::MarkFilter::All);
    else if (choice == m_menu->listEarlierYear)
        FileListBox->setMarkFilter(FileListBox::MarkFilter::EarlierYear);
}

void TFormMain::pickStampDate()
{
    if (!m_dateDialog)
        m_dateDialog = new StampDateDialog(this);
    const std::string picked = m_notes.stampDate() == stampDateTodayOrLocal() ? std::string() : m_notes.stampDate();
    m_dateDialog->setDate(picked, stampDateTodayOrLocal());
    if (m_dateDialog->exec() != QDialog::Accepted)
        return;
    m_notes.setStampDate(m_dateDialog->date());
    m_menu->showStampDate(m_notes.stampDate());
    // The marks say what the notes hold against the message of that date.
    m_marks->markFolder();
}

} // namespace korvel
