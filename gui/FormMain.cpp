#include "FormMain.h"

#include "core/config/ConfigFile.h"
#include "core/config/Settings.h"
#include "core/editor/EditorCommand.h"
#include "core/editor/Starter.h"
#include "core/files/PatchNames.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"
#include "core/io/Windows1252.h"
#include "core/journal/JournalFolder.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/StampJob.h"
#include "gui/BackgroundStamp.h"
#include "gui/BatchUndo.h"
#include "gui/CatalogueExportDialog.h"
#include "gui/FormAbout.h"
#include "gui/FormClaviaParams.h"
#include "gui/FormCopyright.h"
#include "gui/MainMenu.h"
#include "gui/NotesFindBar.h"
#include "gui/NotesReplaceDialog.h"
#include "gui/StampDateDialog.h"
#include "gui/StampMarker.h"
#include "gui/StampProgressDialog.h"
#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/DriveComboBox.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileNameEdit.h"
#include "gui/widgets/FilterComboBox.h"
#include "gui/widgets/FocusKeeper.h"
#include "gui/widgets/ListRowDelegate.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/Screen.h"
#include "gui/widgets/SpeedButton.h"
#include "gui/widgets/TextConversion.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace korvel {

namespace {

// The designed sizes, at the smallest font; a larger font makes the bars and their controls larger.
constexpr int kTopBarHeight = 27;
constexpr int kStripHeight = 23;
constexpr int kPatchButtonsHeight = 29;
constexpr int kLeftColumnWidth = 169;
constexpr int kMiddleColumnWidth = 184;
constexpr int kEditButtonLeft = 273;
constexpr QSize kDesignedSize(640, 480);
// How long after the first showing a window manager may take to tell the frame it drew.
constexpr int kFrameWaitMs = 2000;
constexpr int kFramePollMs = 50;
constexpr const char *kNotesHint = "Choose a folder of patches, then a patch.";
constexpr const char *kPatchFilter = "Patch files (*.pch)|*.pch|All files|*.*";
// How long the notice that Wine is starting the editor stays in the menu bar.
constexpr int kWineNoticeMs = 10000;
// How long the file list's rows stay put before the marks of those on screen are worked out first.
constexpr int kPriorityDelayMs = 50;

// A part of the caption as Qt shows it: "[*]" is where Qt puts the unsaved mark, so one that the
// text itself holds is doubled to show as it is.
QString captionPart(const QString &text)
{
    return QString(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

std::string fileNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names of the files that are not named as patches (*.pch), in their order.
QStringList nonPatchNames(const std::vector<std::string> &files)
{
    QStringList names;
    for (const std::string &file : files) {
        if (!hasPatchExtension(file))
            names << fromPath(fileNameOf(file));
    }
    return names;
}

// Names for a sentence: the first few, then how many more.
QString shortList(const QStringList &names)
{
    constexpr int kNamed = 5;
    QString list = names.mid(0, kNamed).join(QStringLiteral(", "));
    if (names.size() > kNamed)
        list += QStringLiteral(" and %1 more").arg(names.size() - kNamed);
    return list;
}

// Why a start of the editor's program failed, from what the start reported.
QString startFailure(int result, const std::string &program)
{
    const QString name = fromPath(program);
    switch (result) {
    case kStartFileNotFound:
    case kStartPathNotFound: return QStringLiteral("The Nord Modular Editor %1 does not exist.").arg(name);
    case kStartAccessDenied:
        return QStringLiteral(
            "The Nord Modular Editor %1 cannot be run: it is not executable, or its folder "
            "cannot be entered.")
            .arg(name);
    case kStartBadFormat:
        return QStringLiteral(
            "The Nord Modular Editor %1 is not a program this system can run (a Windows program "
            "needs Wine).")
            .arg(name);
    default: return QStringLiteral("The system could not start the Nord Modular Editor %1.").arg(name);
    }
}

// A strip along the top of a column: its controls side by side at its top, the first taking the
// room the others leave.
QWidget *columnStrip(QWidget *parent)
{
    auto *strip = new QWidget(parent);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    return strip;
}

void addToStrip(QWidget *strip, QWidget *control, int stretch)
{
    control->setParent(strip);
    static_cast<QHBoxLayout *>(strip->layout())->addWidget(control, stretch, Qt::AlignTop);
}

// A column: a strip of fixed height on top, and a panel filling the rest with one control.
QWidget *fillPanel(QWidget *parent, QWidget *content)
{
    auto *panel = new QWidget(parent);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content->setParent(panel);
    layout->addWidget(content);
    return panel;
}

// The toggle's picture: the tick of a stamped patch, struck out.
QIcon onlyUnstampedIcon(const QPalette &palette)
{
    constexpr int kSide = 16;
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    ListRowDelegate::paintMark(
        &painter, QRectF(1, 1, kSide - 2, kSide - 2), int(PatchMark::State::Held), palette, false);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::WindowText), 1.5));
    painter.drawLine(QPointF(2, 2), QPointF(kSide - 2, kSide - 2));
    return QIcon(pixmap);
}

QVBoxLayout *columnLayout(QWidget *column)
{
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

TFormMain::TFormMain(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QString::fromLatin1(kDesignedCaption));
    // The window takes the desktop's font: the designed sizes are the least its bars take.
    buildComponents();
    buildFindBar();
    buildMenu();
    new FocusKeeper(this);
    fitToFont();
    fitColumnWidths();
    // The file list has the focus at first, so that the arrow keys choose patches.
    FileListBox->setFocus();
    m_frameTimer = new QTimer(this);
    m_frameTimer->setInterval(kFramePollMs);
    connect(m_frameTimer, &QTimer::timeout, this, [this] { fitFrame(); });
    guarded([this] { FormCreate(); });
}

TFormMain::~TFormMain()
{
    // The messages dialog goes first and saves the library; then the window saves its settings, while
    // its controls still exist to give the column widths.
    delete m_messagesDialog;
    // A count of stamped patches still going only reads them: it is waited for.
    if (m_counting)
        m_counting->wait();
    if (!m_destroyed) {
        m_destroyed = true;
        guarded([this] { FormDestroy(); });
    }
}

QToolButton *TFormMain::addToolButton(
    QWidget *parent, const QRect &geometry, const char *caption, const char *hint, int tag, const QIcon &icon)
{
    // Top-bar pictures sit 4 pixels from the left edge; the patch buttons centre theirs.
    auto *button = SpeedButton::create(parent, nullptr, geometry, caption, hint, icon, parent == PanelTop ? 4 : -1);
    button->setProperty("Tag", tag);
    return button;
}

void TFormMain::buildComponents()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanelMain"));
    auto *mainLayout = columnLayout(central);
    setCentralWidget(central);

    // The top bar: buttons at their designed places; the last three are kept at the right end.
    PanelTop = new QWidget(central);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    mainLayout->addWidget(PanelTop);
    const QIcon slotIcon = picture(Picture::Slot);
    SpeedButtonSetCopyRight =
        addToolButton(PanelTop, {1, 1, 88, 25}, "&Messages", "Edit messages", 0, picture(Picture::Messages));
    SpeedButton4 = addToolButton(PanelTop, {89, 1, 46, 25}, "&A", "Send to slot A", 1, slotIcon);
    SpeedButton3 = addToolButton(PanelTop, {135, 1, 46, 25}, "&B", "Send to slot B", 2, slotIcon);
    SpeedButton5 = addToolButton(PanelTop, {181, 1, 46, 25}, "&C", "Send to slot C", 3, slotIcon);
    SpeedButton6 = addToolButton(PanelTop, {227, 1, 46, 25}, "&D", "Send to slot D", 4, slotIcon);
    SpeedButton2 =
        addToolButton(PanelTop, {273, 1, 46, 25}, "&Edit", "Send to current slot", 0, picture(Picture::Edit));
    SpeedButtonOptions =
        addToolButton(PanelTop, {432, 1, 79, 25}, "&Options...", "select modular editor", 0, picture(Picture::Options));
    SpeedButtonAbout = addToolButton(PanelTop, {512, 1, 64, 25}, "&About...",
        "KoRvel, written by the KoRvel developers", 0, picture(Picture::About));
    SpeedButtonExit = addToolButton(PanelTop, {576, 1, 55, 25}, "E&xit", "Exit the program", 0, picture(Picture::Exit));
    for (QToolButton *slot : {SpeedButton4, SpeedButton3, SpeedButton5, SpeedButton6})
        slot->setVisible(false);
    const std::pair<QToolButton *, const char *> names[] = {{SpeedButtonSetCopyRight, "SpeedButtonSetCopyRight"},
        {SpeedButton4, "SpeedButton4"}, {SpeedButton3, "SpeedButton3"}, {SpeedButton5, "SpeedButton5"},
        {SpeedButton6, "SpeedButton6"}, {SpeedButton2, "SpeedButton2"}, {SpeedButtonOptions, "SpeedButtonOptions"},
        {SpeedButtonAbout, "SpeedButtonAbout"}, {SpeedButtonExit, "SpeedButtonExit"}};
    for (const auto &[button, name] : names)
        button->setObjectName(QString::fromLatin1(name));

    connect(SpeedButtonSetCopyRight, &QToolButton::clicked, this,
        [this] { guarded([this] { SpeedButtonSetCopyRightClick(); }); });
    for (QToolButton *send : {SpeedButton4, SpeedButton3, SpeedButton5, SpeedButton6, SpeedButton2})
        connect(send, &QToolButton::clicked, this, [this, send] { guarded([this, send] { PatchSendClick(send); }); });
    connect(
        SpeedButtonOptions, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOptionsClick(); }); });
    connect(SpeedButtonAbout, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonAboutClick(); }); });
    connect(SpeedButtonExit, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonExitClick(); }); });

    // The work area: three columns with a splitter between each two.
    PanelBottom = new ColumnSplitter(central);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    mainLayout->addWidget(PanelBottom, 1);

    PanelLeft = new QWidget;
    PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
    auto *leftLayout = columnLayout(PanelLeft);
    PanelDrive = columnStrip(PanelLeft);
    PanelDrive->setObjectName(QStringLiteral("PanelDrive"));
    DriveComboBox = new korvel::DriveComboBox;
    DriveComboBox->setObjectName(QStringLiteral("DriveComboBox"));
    addToStrip(PanelDrive, DriveComboBox, 1);
    DirectoryListBox = new korvel::DirectoryListBox;
    DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
    DirectoryListBox->setItemHeight(16);
    PanelDir = fillPanel(PanelLeft, DirectoryListBox);
    PanelDir->setObjectName(QStringLiteral("PanelDir"));
    leftLayout->addWidget(PanelDrive);
    leftLayout->addWidget(PanelDir, 1);

    PanelMid = new QWidget;
    PanelMid->setObjectName(QStringLiteral("PanelMid"));
    auto *midLayout = columnLayout(PanelMid);
    PanelFilter = columnStrip(PanelMid);
    PanelFilter->setObjectName(QStringLiteral("PanelFilter"));
    FilterComboBox = new korvel::FilterComboBox;
    FilterComboBox->setObjectName(QStringLiteral("FilterComboBox"));
    FilterComboBox->setFilter(kPatchFilter);
    addToStrip(PanelFilter, FilterComboBox, 1);
    // Beside the filter box: the list shows only the patches that lack the current message.
    ButtonOnlyUnstamped = new QToolButton;
    ButtonOnlyUnstamped->setObjectName(QStringLiteral("ButtonOnlyUnstamped"));
    ButtonOnlyUnstamped->setCheckable(true);
    ButtonOnlyUnstamped->setAutoRaise(true);
    // Tab reaches it, and its on state shows as a pressed button rather than a faint frame.
    ButtonOnlyUnstamped->setFocusPolicy(Qt::TabFocus);
    ButtonOnlyUnstamped->setIcon(onlyUnstampedIcon(palette()));
    ButtonOnlyUnstamped->setToolTip(QStringLiteral("Only patches without the stamp"));
    ButtonOnlyUnstamped->setAccessibleName(QStringLiteral("Only patches without the stamp"));
    addToStrip(PanelFilter, ButtonOnlyUnstamped, 0);
    FileListBox = new korvel::FileListBox;
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setItemHeight(13);
    FileListBox->setMask("*.pch");
    PanelFiles = fillPanel(PanelMid, FileListBox);
    PanelFiles->setObjectName(QStringLiteral("PanelFiles"));
    midLayout->addWidget(PanelFilter);
    midLayout->addWidget(PanelFiles, 1);

    PanelRight = new QWidget;
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    auto *rightLayout = columnLayout(PanelRight);
    PanelFileName = columnStrip(PanelRight);
    PanelFileName->setObjectName(QStringLiteral("PanelFileName"));
    EditFileName = new FileNameEdit;
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->setReadOnly(true);
    addToStrip(PanelFileName, EditFileName, 1);
    MemoNotes = new QPlainTextEdit;
    MemoNotes->setObjectName(QStringLiteral("MemoNotes"));
    MemoNotes->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoNotes->setPlainText(QStringLiteral("MemoNotes"));
    // Tab moves on to the next control, as in every other box.
    MemoNotes->setTabChangesFocus(true);
    PanelMemo = fillPanel(PanelRight, MemoNotes);
    PanelMemo->setObjectName(QStringLiteral("PanelMemo"));
    PanelPatchButtons = new QWidget(PanelRight);
    PanelPatchButtons->setObjectName(QStringLiteral("PanelPatchButtons"));
    SpeedButtonAppendCopyRight = addToolButton(PanelPatchButtons, {0, 0, 100, 29}, "&Stamp patch",
        "Append your copyright message to the patch notes", 0, picture(Picture::Stamp));
    SpeedButtonAppendCopyRight->setObjectName(QStringLiteral("SpeedButtonAppendCopyRight"));
    m_batchUndo = new BatchUndo(this);
    m_batchUndo->attach(SpeedButtonAppendCopyRight);
    SpeedButtonSavePatch = addToolButton(PanelPatchButtons, {101, 0, 100, 29}, "Sa&ve patch",
        "Save the patch notes into the current patch", 0, picture(Picture::Save));
    SpeedButtonSavePatch->setObjectName(QStringLiteral("SpeedButtonSavePatch"));
    connect(SpeedButtonAppendCopyRight, &QToolButton::clicked, this,
        [this] { guarded([this] { SpeedButtonAppendCopyRightClick(); }); });
    connect(SpeedButtonSavePatch, &QToolButton::clicked, this,
        [this] { guarded([this] { SpeedButtonSavePatchClick(); }); });
    rightLayout->addWidget(PanelFileName);
    rightLayout->addWidget(PanelMemo, 1);
    rightLayout->addWidget(PanelPatchButtons);

    PanelBottom->addWidget(PanelLeft);
    PanelBottom->addWidget(PanelMid);
    PanelBottom->addWidget(PanelRight);
    for (QWidget *column : {PanelLeft, PanelMid})
        column->setMinimumWidth(1);
    PanelBottom->setCollapsible(2, false);
    PanelBottom->setStretchFactor(0, 0);
    PanelBottom->setStretchFactor(1, 0);
    PanelBottom->setStretchFactor(2, 1);
    PanelBottom->OnMoved = [this] { SplitterMoved(); };

    // The top bar's right-hand buttons follow its width at once, whatever changed it.
    PanelTop->installEventFilter(this);

    // The notes box shows the session; the window follows the session's changes.
    m_notes.setObserver([this](NotesSession::Change change) { NotesChanged(change); });
    // Every save is journaled as a batch is, so that "Undo last batch…" takes it back too.
    m_notes.setJournalFolder(JournalFolder::forConfigurationFile(IniFileName()));
    buildMarks();

    // The links between the browser's controls. Linking the file name box reads the current folder
    // and puts the mask into the box, as nothing is selected yet.
    connect(
        DirectoryListBox, &DirectoryListBox::changed, this, [this] { guarded([this] { DirectoryListBoxChange(); }); });
    connect(FileListBox, &FileListBox::changed, this, [this] { guarded([this] { FileListBoxChange(); }); });
    connect(FileListBox, &FileListBox::fileClicked, this, [this] { guarded([this] { FileListBoxChange(); }); });
    // Every change of the browser's choice by the user asks first when it would drop unsaved notes;
    // a change on disk never drops them.
    FileListBox->OnChanging = [this] { return mayDropNotes(); };
    FileListBox->HoldsUnsavedWork = [this] { return m_notes.holdsUnsavedEdits(); };
    connect(EditFileName, &FileNameEdit::changed, this, [this] { guarded([this] { EditFileNameChange(); }); });
    DriveComboBox->setDirList(DirectoryListBox);
    DirectoryListBox->setDriveBox(DriveComboBox);
    FilterComboBox->setFileList(FileListBox);
    DirectoryListBox->setFileList(FileListBox);
    guarded([this] { FileListBox->setFileEdit(EditFileName); });

    // Tab goes through the browser from the top left, then the notes.
    setTabOrder(DriveComboBox, DirectoryListBox);
    setTabOrder(DirectoryListBox, FilterComboBox);
    setTabOrder(FilterComboBox, ButtonOnlyUnstamped);
    setTabOrder(ButtonOnlyUnstamped, FileListBox);
    setTabOrder(FileListBox, EditFileName);
    setTabOrder(EditFileName, MemoNotes);

    // Edits in the notes box are the session's; its "modified" drives the caption's "*".
    connect(MemoNotes->document(), &QTextDocument::modificationChanged, this, [this](bool modified) {
        if (!m_showingNotes)
            m_notes.setModified(modified);
    });
    connect(ButtonOnlyUnstamped, &QToolButton::toggled, this, [this](bool only) {
        ButtonOnlyUnstamped->setAutoRaise(!only);
        guarded([this, only] { OnlyUnstampedToggled(only); });
    });
    NotesChanged(NotesSession::Change::Shown);
}

QSize TFormMain::minimumWindowSize() const
{
    // The top bar keeps "&Edit" clear of the three buttons at the right end; below it the columns
    // keep the notes' buttons whole and some rows of every list and of the notes.
    const int rightButtons = SpeedButtonOptions->width() + SpeedButtonAbout->width() + SpeedButtonExit->width();
    const int topBar = SpeedButton2->geometry().right() + 1 + 4 + rightButtons;
    const int columns = PanelRight->minimumWidth() + 2 * PanelBottom->handleWidth() + 2 * 120;
    const int rows = 10 * MemoNotes->fontMetrics().lineSpacing();
    const int menu = menuBar()->sizeHint().height();
    return {std::max(topBar, columns),
        menu + PanelTop->height() + PanelFileName->height() + rows + PanelPatchButtons->height()};
}

void TFormMain::fitToFont()
{
    fitButtonBars();
    fitColumnStrips();
    // The notes' picture for the toggle follows the palette as well as the font's row height.
    ButtonOnlyUnstamped->setIcon(onlyUnstampedIcon(palette()));
    fitPlaceholderColour();
    AlignToolButtons();
    setMinimumSize(minimumWindowSize());
}

void TFormMain::fitColumnWidths()
{
    // The columns start at their designed widths, or wider as a large font needs for the filter box
    // to show its entries whole; the left column and the window grow in step. Stored sizes replace
    // these.
    const int filter = FilterComboBox->sizeHint().width() + 1 + ButtonOnlyUnstamped->width();
    const int middle = std::max(kMiddleColumnWidth, filter);
    const int left = kLeftColumnWidth * middle / kMiddleColumnWidth;
    const int bars = 2 * PanelBottom->handleWidth();
    const int designedRight = kDesignedSize.width() - kLeftColumnWidth - kMiddleColumnWidth - bars;
    // The notes column shows the first start's hint on one line.
    const int hint = MemoNotes->fontMetrics().horizontalAdvance(QString::fromLatin1(kNotesHint))
        + MemoNotes->verticalScrollBar()->sizeHint().width() + 2 * MemoNotes->frameWidth()
        + 2 * int(MemoNotes->document()->documentMargin()) + 8;
    const int right = std::max({PanelRight->minimumWidth(), designedRight * middle / kMiddleColumnWidth, hint});
    resize(QSize(left + middle + bars + right, kDesignedSize.height() * middle / kMiddleColumnWidth)
               .expandedTo(minimumSize()));
    PanelBottom->setColumnWidths({left, middle, width() - left - middle - bars});
}

void TFormMain::fitButtonBars()
{
    // Each button is as designed, or larger as its picture and caption need in the font.
    for (const QWidget *bar : {PanelTop, PanelPatchButtons}) {
        const QList<SpeedButton *> buttons = bar->findChildren<SpeedButton *>();
        for (SpeedButton *button : buttons)
            button->resize(button->sizeHint());
    }
    PanelTop->setFixedHeight(std::max(kTopBarHeight, SpeedButtonSetCopyRight->height() + 2));
    // "&Messages" stands at the left end and "&Edit" at its designed place, further right when
    // "&Messages" needs the room; the hidden slot buttons would stand in the gap between them.
    SpeedButtonSetCopyRight->move(1, 1);
    SpeedButton2->move(std::max(kEditButtonLeft, SpeedButtonSetCopyRight->geometry().right() + 1), 1);
    const int patchButtons = std::max(SpeedButtonAppendCopyRight->height(), SpeedButtonSavePatch->height());
    PanelPatchButtons->setFixedHeight(std::max(kPatchButtonsHeight, patchButtons));
    for (QToolButton *button : {SpeedButtonAppendCopyRight, SpeedButtonSavePatch})
        button->resize(button->width(), PanelPatchButtons->height());
    SpeedButtonAppendCopyRight->move(0, 0);
    SpeedButtonSavePatch->move(SpeedButtonAppendCopyRight->geometry().right() + 2, 0);
    // The notes column keeps room for both of its buttons.
    PanelRight->setMinimumWidth(std::max(ColumnSplitter::kCollapseWidth, SpeedButtonSavePatch->geometry().right() + 1));
}

void TFormMain::fitColumnStrips()
{
    // The three strips are of one height, so that the columns' lists start level; each box is as high
    // as designed or as its font needs.
    const std::pair<QWidget *, int> boxes[] = {{DriveComboBox, 19}, {FilterComboBox, 21}, {EditFileName, 21}};
    int strip = kStripHeight;
    for (const auto &[box, designed] : boxes) {
        box->setFixedHeight(std::max(designed, box->sizeHint().height()));
        strip = std::max(strip, box->height() + 2);
    }
    ButtonOnlyUnstamped->setFixedSize(FilterComboBox->height(), FilterComboBox->height());
    for (QWidget *panel : {PanelDrive, PanelFilter, PanelFileName})
        panel->setFixedHeight(strip);
    AlignBrowserControls();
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
    // The messages dialog is made once, at the first showing, and lives to the end of the run, a
    // modal dialog of this window. Its FormCreate loads the library and selects the stored message
    // before anyone listens, so the message is taken over here: its name for the caption and its
    // lines for Stamp, from the start. Later selections arrive after the dialog's handler returns.
    connect(
        messagesDialog(), &TFormCopyright::currentMessageChanged, this,
        [this] { guarded([this] { TakeCurrentMessage(); }); }, Qt::QueuedConnection);
    TakeCurrentMessage();
    UpdateCaption();
}

void TFormMain::FormDestroy()
{
    m_marker->stop();
    SaveSettings();
}

void TFormMain::LoadSettings()
{
    // What the file lacks stays as the window stands now; with no folder stored, the browser starts
    // in the user's home folder.
    Settings settings = this->settings();
    settings.title = Settings::kDefaultTitle;
    settings.load(IniFileName());
    if (settings.patchRoot.empty() && QFileInfo(QDir::homePath()).isDir())
        settings.patchRoot = toPath(QDir::homePath());

    // A stored folder that is gone is reported, and the other settings still come back: a missing
    // folder must not cost the user the title, the editor's path or the window's place. The folder
    // stays the stored one, so that it comes back once it is there again (a USB stick plugged in).
    try {
        SetPatchRoot(settings.patchRoot);
    } catch (const std::exception &error) {
        const std::string why = QFileInfo(fromPath(settings.patchRoot)).isDir()
            ? " cannot be opened (" + std::string(error.what()) + ")"
            : " no longer exists";
        reportError("The folder " + settings.patchRoot + why + ". The browser starts in "
            + DirectoryListBox->directory() + " instead.");
    }
    setWindowTitle(fromAnsi(settings.title));
    FModularExe = settings.modularExe;
    ButtonOnlyUnstamped->setChecked(settings.onlyUnstamped);
    m_batchUndo->takeKeepTimes(settings.keepTimes);

    const QSize screen = screenSize();
    settings.fitToScreen(screen.width(), screen.height());
    // The place and size are the whole window's, its frame included.
    move(settings.left, y());
    move(x(), settings.top);
    setFrameSize({settings.width, settings.height});
    PanelBottom->setColumnWidth(0, settings.leftPanel);
    PanelBottom->setColumnWidth(1, settings.midPanel);
}

void TFormMain::setFrameSize(const QSize &frameSize)
{
    // Until the window manager has drawn the frame, its size is not known: the size is set again once
    // it is (fitFrame).
    m_frameSize = frameSize;
    const QSize frame = frameGeometry().size() - size();
    resize(frameSize.width() - frame.width(), height());
    resize(width(), frameSize.height() - frame.height());
}

void TFormMain::fitFrame()
{
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull() && m_frameWaited < kFrameWaitMs) {
        m_frameWaited += kFramePollMs;
        return;
    }
    m_frameTimer->stop();
    if (!frame.isNull() && m_frameSize.isValid() && !isMaximized() && !isFullScreen())
        resize(m_frameSize - frame);
    // From the size the user left on, a wider window widens the patch list too, not only the notes.
    // The stored widths came back before: the frame's own resize above must not change them.
    QTimer::singleShot(0, this, [this] {
        PanelBottom->setSharedColumn(1);
        m_frameSettled = true;
    });
}

Settings TFormMain::settings() const
{
    Settings settings;
    settings.patchRoot = FPatchRoot;
    settings.title = FTitle;
    settings.modularExe = FModularExe;
    const QRect frame = frameGeometry();
    settings.left = frame.x();
    settings.top = frame.y();
    settings.width = frame.width();
    settings.height = frame.height();
    settings.leftPanel = PanelBottom->columnWidth(0);
    settings.midPanel = PanelBottom->columnWidth(1);
    settings.onlyUnstamped = ButtonOnlyUnstamped->isChecked();
    settings.keepTimes = m_batchUndo->keepTimes();
    return settings;
}

void TFormMain::SaveSettings()
{
    makeConfigurationFolder();
    settings().save(IniFileName());
}

void TFormMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        m_frameTimer->start();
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
    guarded([this] { FormResize(); });
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    // Qt lays out the children after the window's own resize event: the bars align again once their
    // own sizes are final.
    if (!m_listPainted && watched == FileListBox->viewport() && event->type() == QEvent::Paint) {
        m_listPainted = true;
        QTimer::singleShot(0, this, [this] { guarded([this] { MarkFolder(); }); });
    }
    if (event->type() == QEvent::Resize && watched == PanelTop)
        AlignToolButtons();
    return QMainWindow::eventFilter(watched, event);
}

// ---- Caption and layout

void TFormMain::UpdateCaption()
{
    setWindowTitle(captionPart(fromAnsi(FMessageName)) + QStringLiteral(" | ") + captionPart(fromAnsi(FTitle))
        + QStringLiteral(" | ") + captionPart(fromPath(FPatchFileName)) + QStringLiteral("[*]"));
}

void TFormMain::SetMessageName(const std::string &Value)
{
    if (Value == FMessageName)
        return;
    FMessageName = Value;
    UpdateCaption();
}

void TFormMain::AlignBrowserControls()
{
    // The strips' layouts keep the drive box, the filter box and the file name box filling their
    // strips from the left edge (the filter box leaving the strip's right end to the toggle beside
    // it); activating them places the boxes now rather than when the event loop next runs.
    for (QWidget *strip : {PanelDrive, PanelFilter, PanelFileName})
        strip->layout()->activate();
}

void TFormMain::AlignToolButtons()
{
    int x = PanelTop->contentsRect().width();
    SpeedButtonExit->move(x - SpeedButtonExit->width(), SpeedButtonExit->y());
    x -= SpeedButtonExit->width();
    SpeedButtonAbout->move(x - SpeedButtonAbout->width(), SpeedButtonAbout->y());
    x -= SpeedButtonAbout->width();
    SpeedButtonOptions->move(x - SpeedButtonOptions->width(), SpeedButtonOptions->y());
}

void TFormMain::FormResize()
{
    AlignBrowserControls();
    AlignToolButtons();
}

void TFormMain::SplitterMoved()
{
    AlignBrowserControls();
}

// ---- Buttons whose windows come with their own features

void TFormMain::SpeedButtonExitClick()
{
    close();
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    // A stamping run ends first, through its progress window.
    if (isStampingPatches()) {
        event->ignore();
        if (m_stampProgress)
            m_stampProgress->activateWindow();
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
    aboutDialog()->exec();
}

TFormCopyright *TFormMain::messagesDialog()
{
    if (!m_messagesDialog)
        m_messagesDialog = new TFormCopyright(this);
    return m_messagesDialog;
}

TFormAbout *TFormMain::aboutDialog()
{
    if (!m_aboutDialog)
        m_aboutDialog = new TFormAbout(this);
    return m_aboutDialog;
}

TFormClaviaParams *TFormMain::editorDialog()
{
    if (!m_editorDialog)
        m_editorDialog = new TFormClaviaParams(this);
    return m_editorDialog;
}

void TFormMain::SpeedButtonSetCopyRightClick()
{
    EditMessages();
}

void TFormMain::EditMessages()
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
    TakeCurrentMessage();
}

void TFormMain::TakeCurrentMessage()
{
    if (!m_messagesDialog)
        return;
    setCurrentMessage(m_messagesDialog->GetCurrentMessageName(), m_messagesDialog->CurrentMessageLines());
}

void TFormMain::setCurrentMessage(const std::string &name, const LineList &lines)
{
    m_notes.setMessage(name, lines);
    SetMessageName(name);
}

void TFormMain::PatchSendClick(QToolButton *Sender)
{
    if (!editorFound() || !mayHandNotesToEditor())
        return;
    // With no patch chosen the editor starts on its own, without a patch to open.
    const std::string patch = chosenPatch();
    if (patch.empty()) {
        RunModularEditor({});
        return;
    }
    switch (Sender->property("Tag").toInt()) {
    case kCurrentSlot: SendToCurrentSlot(patch); break;
    case kSlotA: SendToSlotA(patch); break;
    case kSlotB: SendToSlotB(patch); break;
    case kSlotC: SendToSlotC(patch); break;
    case kSlotD: SendToSlotD(patch); break;
    default: break;
    }
}

std::string TFormMain::chosenPatch() const
{
    // FPatchFileName may hold the file list's mask or a name of the moment: only the list's own
    // choice is a patch.
    const std::string chosen = FileListBox->FileName();
    return chosen == FPatchFileName ? chosen : std::string();
}

void TFormMain::OpenPatch(const std::string &Patch)
{
    const QFileInfo info(fromPath(Patch));
    if (info.isDir()) {
        DirectoryListBox->setDirectory(Patch);
        throw KorvelError(Patch + " is a folder, not a patch. The browser shows it.");
    }
    const std::size_t slash = Patch.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : Patch.substr(0, slash);
    const std::string name = Patch.substr(slash + 1);
    if (!QFileInfo(fromPath(folder)).isDir())
        throw KorvelError("The patch " + Patch + " does not exist, nor does its folder.");
    naming("Cannot open the folder", folder, [&] { DirectoryListBox->setDirectory(folder); });
    const std::string shown = " The browser shows its folder.";
    if (!info.exists())
        throw KorvelError("The patch " + Patch + " does not exist." + shown);
    if (isPatchList(Patch))
        throw KorvelError(Patch + " is a list of patches, which KoRvel does not open." + shown);
    if (!FileListBox->chooseFile(name)) {
        throw KorvelError(Patch
            + (name.front() == '.' ? " is a hidden file, which the browser does not list."
                                   : " is not a patch file (*.pch).")
            + shown);
    }
}

void TFormMain::SpeedButtonOptionsClick()
{
    SelectModularEditor();
}

// ---- The Nord Modular Editor

void TFormMain::SendToCurrentSlot(const std::string &FileName)
{
    RunModularEditor(*editorParameter(kCurrentSlot, FileName));
}

void TFormMain::SendToSlotA(const std::string &FileName)
{
    RunModularEditor(*editorParameter(kSlotA, FileName));
}

void TFormMain::SendToSlotB(const std::string &FileName)
{
    RunModularEditor(*editorParameter(kSlotB, FileName));
}

void TFormMain::SendToSlotC(const std::string &FileName)
{
    RunModularEditor(*editorParameter(kSlotC, FileName));
}

void TFormMain::SendToSlotD(const std::string &FileName)
{
    RunModularEditor(*editorParameter(kSlotD, FileName));
}

// A start that fails, for whatever reason, says why and opens the editor location dialog: the user sets
// the path and presses the button again.
void TFormMain::RunModularEditor(const std::string &Params)
{
    int result = kStartFileNotFound;
    try {
        result = WinExec(editorCommandLine(FModularExe, Params));
    } catch (const std::exception &error) {
        EditorNotStarted(QString::fromUtf8(error.what()));
        return;
    }
    const std::string program = resolveCommandLine(FModularExe).program;
    const bool windows = isWindowsExecutable(program);
    if (result < kStartSucceeded && windows && result == kStartBadFormat) {
        // The program is right; what is missing is Wine, which Options cannot give.
        const auto box = messageBox(QMessageBox::Information,
            QStringLiteral("The Nord Modular Editor %1 is a Windows program, and Wine, which runs it, is not "
                           "installed. Install Wine (the Debian package wine), then press Edit again.")
                .arg(fromPath(program)),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("WineMissing"));
        box->exec();
    } else if (result < kStartSucceeded) {
        EditorNotStarted(startFailure(result, program));
    } else if (windows) {
        // Wine takes a while before the editor's window shows: the window says that it is coming.
        m_menu->showNotice(QStringLiteral("Starting the Nord Modular Editor through Wine…"), kWineNoticeMs);
    }
}

bool TFormMain::editorFound()
{
    const auto found = [this] {
        return FModularExe.find_first_not_of(" \t") != std::string::npos && resolveCommandLine(FModularExe).found;
    };
    if (found())
        return true;
    const bool unset = FModularExe.find_first_not_of(" \t") == std::string::npos;
    EditorNotStarted(unset
            ? QStringLiteral("No Nord Modular Editor is set.")
            : QStringLiteral("The Nord Modular Editor set in Options, %1, does not exist.").arg(fromPath(FModularExe)));
    // An editor chosen in Options just now gets the patch at once, as the user asked.
    return found();
}

void TFormMain::EditorNotStarted(const QString &why)
{
    const auto box = messageBox(QMessageBox::Information,
        why + QStringLiteral(" Choose the editor's program in Options."), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("EditorNotStarted"));
    box->exec();
    SelectModularEditor();
}

bool TFormMain::mayHandNotesToEditor()
{
    if (!m_notes.holdsUnsavedEdits())
        return true;
    const QString question =
        QStringLiteral("Save the notes of %1 before the editor opens it?").arg(fromPath(fileNameOf(m_notes.patch())));
    if (!mayDropNotes(question))
        return false;
    // The edits were given up: the notes box shows the patch as the editor gets it.
    if (m_notes.modified())
        m_notes.load(m_notes.patch());
    return true;
}

void TFormMain::SelectModularEditor()
{
    TFormClaviaParams *dialog = editorDialog();
    dialog->SetExeName(FModularExe);
    if (dialog->exec() == TFormClaviaParams::kOk)
        FModularExe = dialog->ExeName();
}

// ---- The browser and the notes

void TFormMain::SetPatchRoot(const std::string &Value)
{
    if (Value == FPatchRoot)
        return;
    FPatchRoot = Value;
    DirectoryListBox->setDirectory(FPatchRoot);
}

void TFormMain::SetPatchFileName(const std::string &Value)
{
    if (Value == FPatchFileName)
        return;
    FPatchFileName = Value;
    UpdateCaption();
    EditFileName->setToolTip(fromPath(FPatchFileName));
    ChooseNotes();
}

QString TFormMain::notesHint() const
{
    if (m_notes.oneShown())
        return {};
    const std::size_t several = m_notes.stampTargets().size();
    if (several > 1)
        return QStringLiteral("Stamp patch stamps the %1 patches selected.").arg(several);
    return QString::fromLatin1(kNotesHint);
}

void TFormMain::fitPlaceholderColour()
{
    // The hint of the empty notes box reads on a dark palette as on a light one: halfway between the
    // box's text and its background, whatever the palette's own placeholder colour.
    const QPalette shown = palette();
    const QColor text = shown.color(QPalette::Text);
    const QColor base = shown.color(QPalette::Base);
    QPalette notes = MemoNotes->palette();
    notes.setColor(QPalette::PlaceholderText,
        QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2, (text.blue() + base.blue()) / 2));
    MemoNotes->setPalette(notes);
}

void TFormMain::ChooseNotes()
{
    m_notes.choose(FPatchFileName, FileListBox->selectedFileNames());
}

void TFormMain::NotesChanged(NotesSession::Change change)
{
    switch (change) {
    case NotesSession::Change::Shown: {
        const QScopedValueRollback showing(m_showingNotes, true);
        setEditorLines(*MemoNotes, m_notes.lines());
        MemoNotes->setPlaceholderText(notesHint());
        MemoNotes->setReadOnly(!m_notes.oneShown());
        UpdatePatchButtons();
        if (m_visibleWatcher && m_notes.oneShown())
            m_visibleWatcher->addPath(fromPath(m_notes.patch()));
        break;
    }
    case NotesSession::Change::Modified:
        if (!m_notes.modified()) {
            const QScopedValueRollback showing(m_showingNotes, true);
            MemoNotes->document()->setModified(false);
        }
        break;
    case NotesSession::Change::Message: MarkFolder(); break;
    }
    setWindowModified(m_notes.modified());
}

void TFormMain::UpdatePatchButtons()
{
    SpeedButtonAppendCopyRight->setEnabled(m_notes.mayStamp() && !isStampingPatches() && !m_counting);
    SpeedButtonSavePatch->setEnabled(m_notes.maySave());
}

bool TFormMain::mayDropNotes(const QString &question)
{
    const QString asked = question.isEmpty()
        ? QStringLiteral("Save the notes of %1?").arg(fromPath(fileNameOf(m_notes.patch())))
        : question;
    const bool mayGo = m_notes.mayDrop(
        [&] {
            switch (askToSave(this, asked)) {
            case SaveAnswer::Save:
                // A file that is not a patch is written only when the user says so once more.
                return mayWriteNonPatches() ? NotesSession::Answer::Save : NotesSession::Answer::Cancel;
            case SaveAnswer::Discard: return NotesSession::Answer::Discard;
            case SaveAnswer::Cancel: break;
            }
            return NotesSession::Answer::Cancel;
        },
        [this] { return notesLines(); }, [this] { return AskAboutChangedPatch(); });
    if (mayGo && !m_notes.modified())
        MarkAgain({m_notes.patch()});
    return mayGo;
}

void TFormMain::StampNotes()
{
    const NotesSession::StampCheck check = m_notes.checkStamp(readableEditorLines(*MemoNotes));
    if (check.lines.empty() || !mayWriteNonPatches() || !mayStampAgain(check))
        return;
    appendEditorLines(*MemoNotes, check.lines);
}

bool TFormMain::mayStampAgain(const NotesSession::StampCheck &check)
{
    if (!check.hold.held())
        return true;
    const QString years =
        check.hold.years.empty() ? QString() : QStringLiteral(" (%1)").arg(fromAnsi(check.hold.years));
    const QString question = QStringLiteral("%1 already holds '%2'%3. Stamp it again?")
                                 .arg(fromPath(fileNameOf(m_notes.patch())), fromAnsi(m_notes.messageName()), years);
    const auto box = messageBox(QMessageBox::Question, question, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("RestampQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *again = box->addButton(QStringLiteral("&Stamp again"), QMessageBox::AcceptRole);
    QPushButton *update =
        check.yearUpdated ? box->addButton(QStringLiteral("&Update the year"), QMessageBox::ApplyRole) : nullptr;
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    if (update && box->clickedButton() == update) {
        // The whole text is replaced as one edit, which the user can undo.
        QTextCursor cursor(MemoNotes->document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(editorText(*check.yearUpdated));
        return false;
    }
    return box->clickedButton() == again;
}

void TFormMain::OfferMessages(NotesSession::StampLack lack)
{
    const QString text = lack == NotesSession::StampLack::NoMessage
        ? QStringLiteral("No message is chosen: nothing to stamp. Open Messages to write one?")
        : QStringLiteral("The message '%1' has no lines: nothing to stamp. Open Messages to write them?")
              .arg(fromAnsi(m_notes.messageName()));
    const auto box = messageBox(QMessageBox::Information, text, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("NothingToStamp"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *open = box->addButton(QStringLiteral("Open &Messages"), QMessageBox::AcceptRole);
    box->setDefaultButton(open);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    if (box->clickedButton() == open)
        EditMessages();
}

bool TFormMain::mayWriteNonPatches(const std::vector<std::string> &files)
{
    const bool notesBox = files.empty();
    if (notesBox && !m_notes.needsWriteConsent())
        return true;
    const QStringList names = notesBox ? QStringList{fromPath(fileNameOf(m_notes.patch()))} : nonPatchNames(files);
    if (names.isEmpty())
        return true;
    const QString question = notesBox && !m_notes.notPatchReason().empty()
        ? QStringLiteral("%1 does not look like a patch: %2. Write into it all the same?")
              .arg(names.first(), QString::fromUtf8(m_notes.notPatchReason()))
        : names.size() == 1
        ? QStringLiteral("%1 is not a patch (*.pch). Write into it all the same?").arg(names.first())
        : QStringLiteral("%1 of the files are not patches (*.pch): %2. Write into them all the same?")
              .arg(names.size())
              .arg(shortList(names));
    if (!askToGoOn(
            this, question, names.size() == 1 ? QStringLiteral("&Write into it") : QStringLiteral("&Write into them")))
        return false;
    if (notesBox)
        m_notes.allowWriting();
    return true;
}

void TFormMain::SaveNotes()
{
    // Only the notes of the one patch they were read from are written, and only into it.
    if (!m_notes.maySave() || !mayWriteNonPatches())
        return;
    m_notes.saveAsking(notesLines(), [this] { return AskAboutChangedPatch(); });
    MarkAgain({m_notes.patch()});
}

void TFormMain::FollowShownPatch()
{
    if (m_notes.followDisk() == NotesSession::DiskChange::UnderEdits)
        TellChangedUnderEdits();
}

void TFormMain::TellChangedUnderEdits()
{
    if (m_changedNote)
        return;
    const QString text = QStringLiteral(
        "%1 was changed by another program while you edited its notes. Your edits are kept; Save asks "
        "before it writes over the change.")
                             .arg(fromPath(fileNameOf(m_notes.patch())));
    QMessageBox *box = messageBox(QMessageBox::Information, text, QMessageBox::Ok, this).release();
    box->setObjectName(QStringLiteral("ChangedUnderEdits"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_changedNote = box;
    // Told without waiting for an answer: whatever the user was doing goes on.
    box->open();
}

NotesSession::ChangedAnswer TFormMain::AskAboutChangedPatch()
{
    if (m_changedNote)
        m_changedNote->close();
    const QString question = QStringLiteral(
        "%1 was changed by another program since its notes were read. Reload shows its notes as they are "
        "now, and your edits are lost; Overwrite writes your notes over the change.")
                                 .arg(fromPath(fileNameOf(m_notes.patch())));
    const auto box = messageBox(QMessageBox::Warning, question, QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("ChangedOnDiskQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    // Both are actions of their own, shown in this order whatever the desktop's order of roles.
    QPushButton *reload = box->addButton(QStringLiteral("&Reload"), QMessageBox::ActionRole);
    QPushButton *overwrite = box->addButton(QStringLiteral("&Overwrite"), QMessageBox::ActionRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    if (box->clickedButton() == reload)
        return NotesSession::ChangedAnswer::Reload;
    if (box->clickedButton() == overwrite)
        return NotesSession::ChangedAnswer::Overwrite;
    return NotesSession::ChangedAnswer::Cancel;
}

LineList TFormMain::notesLines() const
{
    return editorLines(*MemoNotes);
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
    ChooseNotes();
}

void TFormMain::EditFileNameChange()
{
    SetPatchFileName(EditFileName->text());
}

void TFormMain::SpeedButtonAppendCopyRightClick()
{
    if (!m_notes.mayStamp())
        return;
    if (const NotesSession::StampLack lack = m_notes.stampLack(); lack != NotesSession::StampLack::None)
        OfferMessages(lack);
    else if (m_notes.oneShown())
        StampNotes();
    else
        StampSelectedPatches();
}

namespace {

QString countOf(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(count);
}

// "1 is …" or "3 are …".
QString countedSentence(std::size_t count, const QString &rest)
{
    return QStringLiteral(" %1 %2 %3").arg(count).arg(count == 1 ? QStringLiteral("is") : QStringLiteral("are"), rest);
}

// The question before stamping the selected patches: how many it stamps, and what the count before
// found.
QString stampQuestion(std::size_t selected, StampCount count, const QString &message)
{
    const std::size_t toStamp = selected - count.held;
    // The count asked about is the count that the run will stamp: "Stamp 18 of 19 patches".
    QString question = toStamp == selected ? QStringLiteral("Stamp %1 with '%2'?").arg(countOf(selected), message)
        : toStamp > 0
        ? QStringLiteral("Stamp %1 of %2 patches with '%3'?").arg(toStamp).arg(selected).arg(message)
        : QStringLiteral("All %1 patches selected are already stamped with '%2'.").arg(selected).arg(message);
    const std::size_t thisYear = count.held - count.earlierYear;
    if (toStamp > 0 && thisYear > 0)
        question += countedSentence(thisYear, QStringLiteral("already stamped and will be skipped."));
    if (count.earlierYear > 0)
        question += countedSentence(count.earlierYear, QStringLiteral("stamped with an earlier year."));
    return question;
}

// The summary's headline: what became of the patches.
QString stampSummary(const BackgroundStamp &run, bool cancelled)
{
    const std::size_t failed = run.failures().size();
    const std::size_t updated = run.yearUpdated();
    QStringList parts;
    if (run.stamped() > updated || updated == 0)
        parts << QStringLiteral("stamped %1").arg(countOf(run.stamped() - updated));
    if (updated > 0)
        parts << QStringLiteral("updated the year of %1").arg(countOf(updated));
    if (cancelled)
        parts << QStringLiteral("%1 not stamped").arg(run.total() - run.stamped() - run.alreadyStamped() - failed);
    if (run.alreadyStamped() > 0)
        parts << QStringLiteral("%1 already stamped").arg(run.alreadyStamped());
    if (failed > 0)
        parts << QStringLiteral("%1 failed").arg(failed);
    QString summary = parts.join(QStringLiteral(", "));
    summary = cancelled ? QStringLiteral("Stopped: ") + summary : summary.left(1).toUpper() + summary.mid(1);
    return summary + (failed > 0 ? QStringLiteral(":") : QStringLiteral("."));
}

} // namespace

bool TFormMain::isStampingPatches() const
{
    return m_backgroundStamp != nullptr;
}

void TFormMain::StampSelectedPatches()
{
    if (isStampingPatches() || m_counting)
        return;
    const std::vector<std::string> patches = m_notes.stampTargets();
    if (patches.empty())
        return;
    if (const NotesSession::StampLack lack = m_notes.stampLack(); lack != NotesSession::StampLack::None) {
        OfferMessages(lack);
        return;
    }
    if (!mayWriteNonPatches(patches))
        return;
    // Reading the selected patches' notes takes a moment when there are thousands: they are counted
    // on a thread of their own, and the question comes once the count is known.
    auto count = std::make_shared<StampCount>();
    QThread *counting = QThread::create([count, message = m_notes.message(), date = m_notes.stampDate(), patches] {
        *count = countStampedPatches(message, date, patches);
    });
    counting->setParent(this);
    m_counting = counting;
    connect(counting, &QThread::finished, this, [this, counting, count, patches] {
        m_counting = nullptr;
        counting->deleteLater();
        unsetCursor();
        UpdatePatchButtons();
        guarded([&] { AskToStampSelected(patches, *count); });
    });
    setCursor(Qt::BusyCursor);
    UpdatePatchButtons();
    counting->start();
}

void TFormMain::AskToStampSelected(const std::vector<std::string> &patches, StampCount count)
{
    const QString message = fromAnsi(m_notes.messageName());
    const std::size_t toStamp = patches.size() - count.held;
    if (toStamp == 0 && count.earlierYear == 0) {
        const auto box = messageBox(QMessageBox::Information,
            (count.held == 1
                    ? QStringLiteral("The patch selected is already stamped with '%2': nothing to stamp.")
                    : QStringLiteral("All %1 patches selected are already stamped with '%2': nothing to stamp."))
                .arg(count.held)
                .arg(message),
            QMessageBox::Ok, this);
        box->exec();
        return;
    }
    const auto box =
        messageBox(QMessageBox::Question, stampQuestion(patches.size(), count, message), QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("StampQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    // Patches stamped with an earlier year: their year is brought up to date, or they stay as they are.
    QPushButton *update =
        count.earlierYear > 0 ? box->addButton(QStringLiteral("&Update their year"), QMessageBox::AcceptRole) : nullptr;
    QPushButton *stamp = box->addButton(
        update ? QStringLiteral("&Leave them as they are") : QStringLiteral("&Stamp"), QMessageBox::AcceptRole);
    box->setDefaultButton(stamp);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    const bool updateYear = update && box->clickedButton() == update;
    const std::size_t toChange = toStamp + (updateYear ? count.earlierYear : 0);
    if ((updateYear || box->clickedButton() == stamp) && toChange > 0)
        StartStampingSelected(patches, toChange, updateYear);
}

void TFormMain::StartStampingSelected(const std::vector<std::string> &patches, std::size_t toChange, bool updateYear)
{
    const QString message = fromAnsi(m_notes.messageName());
    m_backgroundStamp = new BackgroundStamp(m_notes.message(), m_notes.stampDate(), patches, this);
    m_backgroundStamp->setUpdateYear(updateYear);
    m_batchUndo->prepare(*m_backgroundStamp, m_notes.messageName());
    m_stampProgress =
        new StampProgressDialog(QStringLiteral("Stamping %1 with '%2'").arg(countOf(toChange), message), this);
    m_stampProgress->setMessageName(message);
    connect(m_backgroundStamp, &BackgroundStamp::progress, m_stampProgress, &StampProgressDialog::setProgress);
    connect(m_stampProgress, &StampProgressDialog::cancelled, m_backgroundStamp, &BackgroundStamp::cancel);
    connect(
        m_backgroundStamp, &BackgroundStamp::finished, this, [this] { guarded([this] { SelectedPatchesStamped(); }); });
    UpdatePatchButtons();
    m_stampProgress->show();
    m_backgroundStamp->start();
}

void TFormMain::SelectedPatchesStamped()
{
    BackgroundStamp *run = m_backgroundStamp;
    m_backgroundStamp = nullptr;
    run->deleteLater();
    const bool cancelled = m_stampProgress && m_stampProgress->cancelAsked();
    if (m_stampProgress) {
        m_stampProgress->finish();
        m_stampProgress->deleteLater();
    }

    const std::size_t failed = run->failures().size();
    const QString summary = stampSummary(*run, cancelled);
    // The patches are all in the browsed folder: their names say which.
    QStringList reasons;
    for (const auto &failure : run->failures())
        reasons << fromPath(fileNameOf(failure.patch) + ": " + failure.message);
    QMessageBox *box =
        messageBox(failed > 0 ? QMessageBox::Warning : QMessageBox::Information, summary, QMessageBox::Ok, this)
            .release();
    box->setObjectName(QStringLiteral("StampSummary"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    showReasons(*box, reasons);
    m_batchUndo->finished(*run, cancelled, *box);
    UpdatePatchButtons();
    // The patches stamped are new files now: the marks look at every patch again.
    m_marker->recheck();
    box->open();
}

// ---- The file list's stamp marks

void TFormMain::buildMarks()
{
    m_marker = new StampMarker(this);
    connect(m_marker, &StampMarker::marked, FileListBox, &FileListBox::setMarks);
    connect(FileListBox, &FileListBox::listed, this, [this] { MarkFolder(); });
    connect(FileListBox, &FileListBox::folderTouched, this, [this] {
        m_marker->recheck(FileListBox->folderNames());
        m_priorityTimer->start();
        FollowShownPatch();
    });
    // The rows on screen go first; a scroll tells the marker once it has settled for a moment.
    FileListBox->viewport()->installEventFilter(this);
    m_priorityTimer = new QTimer(this);
    m_priorityTimer->setSingleShot(true);
    m_priorityTimer->setInterval(kPriorityDelayMs);
    connect(FileListBox, &FileListBox::visibleRowsChanged, m_priorityTimer, qOverload<>(&QTimer::start));
    connect(m_priorityTimer, &QTimer::timeout, this, [this] { MarkVisibleFirst(); });
    // A patch on screen that another program changes in place leaves its folder as it was: the patch
    // itself is watched.
    m_visibleWatcher = new QFileSystemWatcher(this);
    connect(m_visibleWatcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        MarkAgain({toPath(path)});
        FollowShownPatch();
    });
    // An undo gives patches their old bytes: the marks and the notes shown follow.
    connect(m_batchUndo, &BatchUndo::undone, this, [this] {
        m_marker->recheck();
        FollowShownPatch();
    });
}

void TFormMain::buildFindBar()
{
    // Above the list, its search made by the marker; Tab reaches it between the toggle and the list.
    m_findBar = new NotesFindBar(m_marker, FileListBox, PanelMid);
    static_cast<QVBoxLayout *>(PanelMid->layout())->insertWidget(1, m_findBar);
    setTabOrder(ButtonOnlyUnstamped, m_findBar->edit());
    setTabOrder(m_findBar->edit(), FileListBox);
}

void TFormMain::MarkVisibleFirst()
{
    const std::vector<std::string> names = FileListBox->visibleNames();
    m_marker->preferFirst(names);
    if (const QStringList watched = m_visibleWatcher->files(); !watched.isEmpty())
        m_visibleWatcher->removePaths(watched);
    QStringList paths;
    for (const std::string &name : names)
        paths << fromPath(joinPath(FileListBox->directory(), name));
    // The patch whose notes are shown is followed too, wherever the list has scrolled.
    if (m_notes.oneShown() && !paths.contains(fromPath(m_notes.patch())))
        paths << fromPath(m_notes.patch());
    if (!paths.isEmpty())
        m_visibleWatcher->addPaths(paths);
}

void TFormMain::MarkFolder()
{
    FileListBox->clearMarks(fromAnsi(m_notes.messageName()));
    // The window is drawn first: reading the folder's patches waits until the list has been painted.
    if (!m_listPainted)
        return;
    m_marker->start(FileListBox->directory(), FileListBox->folderNames(), m_notes.message(), m_notes.stampDate());
    // Once the list has laid out its new rows, those on screen go first.
    m_priorityTimer->start();
}

void TFormMain::MarkAgain(const std::vector<std::string> &patches)
{
    std::vector<std::string> names;
    for (const std::string &patch : patches) {
        if (!patch.empty())
            names.push_back(fileNameOf(patch));
    }
    m_marker->redo(names);
}

void TFormMain::OnlyUnstampedToggled(bool only)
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
    route(m_menu->stampDate, &TFormMain::PickStampDate);
    route(m_menu->exportCatalogue, &TFormMain::ExportCatalogue);
    route(m_menu->replaceInNotes, &TFormMain::ReplaceInNotes);
    connect(m_menu->findInNotes, &QAction::triggered, m_findBar, &NotesFindBar::open);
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
        [this](QAction *choice) { guarded([this, choice] { ListFilterChosen(choice); }); });
    for (QMenu *menu : {m_menu->fileMenu, m_menu->patchMenu, m_menu->listMenu, m_menu->helpMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { MenuAboutToShow(); });
    guarded([this] { ShowStampDate(); });
}

void TFormMain::MenuAboutToShow()
{
    m_menu->stamp->setEnabled(SpeedButtonAppendCopyRight->isEnabled());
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

void TFormMain::ListFilterChosen(QAction *choice)
{
    // The toggle beside the filter box says "without the stamp"; the other two choices turn it off.
    ButtonOnlyUnstamped->setChecked(choice == m_menu->listWithoutStamp);
    if (choice == m_menu->listAll)
        FileListBox->setMarkFilter(FileListBox::MarkFilter::All);
    else if (choice == m_menu->listEarlierYear)
        FileListBox->setMarkFilter(FileListBox::MarkFilter::EarlierYear);
}

void TFormMain::PickStampDate()
{
    if (!m_dateDialog)
        m_dateDialog = new StampDateDialog(this);
    const std::string picked = m_notes.stampDate() == stampDateToday() ? std::string() : m_notes.stampDate();
    m_dateDialog->setDate(picked, stampDateToday());
    if (m_dateDialog->exec() != QDialog::Accepted)
        return;
    m_notes.setStampDate(m_dateDialog->date());
    ShowStampDate();
    // The marks say what the notes hold against the message of that date.
    MarkFolder();
}

void TFormMain::ExportCatalogue()
{
    if (!m_exportDialog)
        m_exportDialog = new CatalogueExportDialog(this);
    m_exportDialog->exportFrom(FileListBox->directory(), FileListBox->fileNames(), m_notes.message().lines(),
        m_notes.messageName(), m_notes.stampDate());
}

void TFormMain::ReplaceInNotes()
{
    if (isStampingPatches() || m_counting || !mayDropNotes())
        return;
    if (!m_replaceDialog) {
        m_replaceDialog = new NotesReplaceDialog(m_batchUndo, this);
        // The patches changed are new files now: the marks and the notes shown follow.
        connect(m_replaceDialog, &NotesReplaceDialog::replaced, this, [this] {
            m_marker->recheck();
            FollowShownPatch();
        });
    }
    std::vector<std::string> listed;
    for (const std::string &name : FileListBox->fileNames())
        listed.push_back(joinPath(FileListBox->directory(), name));
    m_replaceDialog->replaceIn(FileListBox->directory(), FileListBox->selectedFileNames(), std::move(listed));
}

void TFormMain::ShowStampDate()
{
    const std::string date = m_notes.stampDate();
    const bool today = date == stampDateToday();
    m_menu->showStampDate(today ? QStringLiteral("Stamp date: today (%1)").arg(QString::fromStdString(date))
                                : QStringLiteral("Stamp date: %1").arg(QString::fromStdString(date)));
}

void TFormMain::SpeedButtonSavePatchClick()
{
    SaveNotes();
}

} // namespace korvel
