#include "FormMainUi.h"

#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/DriveComboBox.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileNameEdit.h"
#include "gui/widgets/FilterComboBox.h"
#include "gui/widgets/ListRowDelegate.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/Screen.h"
#include "gui/widgets/SpeedButton.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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
constexpr const char *kPatchFilter = "Patch files (*.pch)|*.pch|All files|*.*";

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

QToolButton *FormMainUi::addToolButton(
    QWidget *parent, const QRect &geometry, const char *caption, const char *hint, int tag, const QIcon &icon)
{
    // Top-bar pictures sit 4 pixels from the left edge; the patch buttons centre theirs.
    auto *button = SpeedButton::create(parent, nullptr, geometry, caption, hint, icon, parent == PanelTop ? 4 : -1);
    button->setProperty("Tag", tag);
    return button;
}

void FormMainUi::setupUi(QMainWindow *window)
{
    m_window = window;
    auto *central = new QWidget(window);
    central->setObjectName(QStringLiteral("PanelMain"));
    auto *mainLayout = columnLayout(central);
    window->setCentralWidget(central);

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
    ButtonOnlyUnstamped->setIcon(onlyUnstampedIcon(window->palette()));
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
    SpeedButtonSavePatch = addToolButton(PanelPatchButtons, {101, 0, 100, 29}, "Sa&ve patch",
        "Save the patch notes into the current patch", 0, picture(Picture::Save));
    SpeedButtonSavePatch->setObjectName(QStringLiteral("SpeedButtonSavePatch"));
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

    m_frameTimer = new QTimer(window);
    m_frameTimer->setInterval(kFramePollMs);
    QObject::connect(m_frameTimer, &QTimer::timeout, window, [this] { fitFrame(); });
}

void FormMainUi::waitForFrame()
{
    m_frameTimer->start();
}

void FormMainUi::linkBrowser()
{
    // The links between the browser's controls. Linking the file name box reads the current folder
    // and puts the mask into the box, as nothing is selected yet.
    DriveComboBox->setDirList(DirectoryListBox);
    DirectoryListBox->setDriveBox(DriveComboBox);
    FilterComboBox->setFileList(FileListBox);
    DirectoryListBox->setFileList(FileListBox);
    guarded([this] { FileListBox->setFileEdit(EditFileName); });

    // Tab goes through the browser from the top left, then the notes.
    QWidget::setTabOrder(DriveComboBox, DirectoryListBox);
    QWidget::setTabOrder(DirectoryListBox, FilterComboBox);
    QWidget::setTabOrder(FilterComboBox, ButtonOnlyUnstamped);
    QWidget::setTabOrder(ButtonOnlyUnstamped, FileListBox);
    QWidget::setTabOrder(FileListBox, EditFileName);
    QWidget::setTabOrder(EditFileName, MemoNotes);
}

QSize FormMainUi::minimumWindowSize() const
{
    // The top bar keeps "&Edit" clear of the three buttons at the right end; below it the columns
    // keep the notes' buttons whole and some rows of every list and of the notes.
    const int rightButtons = SpeedButtonOptions->width() + SpeedButtonAbout->width() + SpeedButtonExit->width();
    const int topBar = SpeedButton2->geometry().right() + 1 + 4 + rightButtons;
    const int columns = PanelRight->minimumWidth() + 2 * PanelBottom->handleWidth() + 2 * 120;
    const int rows = 10 * MemoNotes->fontMetrics().lineSpacing();
    const int menu = m_window->menuBar()->sizeHint().height();
    return {std::max(topBar, columns),
        menu + PanelTop->height() + PanelFileName->height() + rows + PanelPatchButtons->height()};
}

void FormMainUi::fitToFont()
{
    fitButtonBars();
    fitColumnStrips();
    // The notes' picture for the toggle follows the palette as well as the font's row height.
    ButtonOnlyUnstamped->setIcon(onlyUnstampedIcon(m_window->palette()));
    fitPlaceholderColour();
    AlignToolButtons();
    m_window->setMinimumSize(minimumWindowSize());
}

void FormMainUi::fitColumnWidths()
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
    m_window->resize(QSize(left + middle + bars + right, kDesignedSize.height() * middle / kMiddleColumnWidth)
                         .expandedTo(m_window->minimumSize()));
    PanelBottom->setColumnWidths({left, middle, m_window->width() - left - middle - bars});
}

void FormMainUi::fitButtonBars()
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

void FormMainUi::fitColumnStrips()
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

void FormMainUi::AlignBrowserControls()
{
    // The strips' layouts keep the drive box, the filter box and the file name box filling their
    // strips from the left edge (the filter box leaving the strip's right end to the toggle beside
    // it); activating them places the boxes now rather than when the event loop next runs.
    for (QWidget *strip : {PanelDrive, PanelFilter, PanelFileName})
        strip->layout()->activate();
}

void FormMainUi::AlignToolButtons()
{
    int x = PanelTop->contentsRect().width();
    SpeedButtonExit->move(x - SpeedButtonExit->width(), SpeedButtonExit->y());
    x -= SpeedButtonExit->width();
    SpeedButtonAbout->move(x - SpeedButtonAbout->width(), SpeedButtonAbout->y());
    x -= SpeedButtonAbout->width();
    SpeedButtonOptions->move(x - SpeedButtonOptions->width(), SpeedButtonOptions->y());
}

void FormMainUi::storePlace(Settings &settings) const
{
    const QRect frame = m_window->frameGeometry();
    settings.left = frame.x();
    settings.top = frame.y();
    settings.width = frame.width();
    settings.height = frame.height();
    settings.leftPanel = PanelBottom->columnWidth(0);
    settings.midPanel = PanelBottom->columnWidth(1);
}

void FormMainUi::restorePlace(Settings settings)
{
    const QSize screen = screenSize();
    settings.fitToScreen(screen.width(), screen.height());
    // The place and size are the whole window's, its frame included.
    m_window->move(settings.left, m_window->y());
    m_window->move(m_window->x(), settings.top);
    setFrameSize({settings.width, settings.height});
    PanelBottom->setColumnWidth(0, settings.leftPanel);
    PanelBottom->setColumnWidth(1, settings.midPanel);
}

void FormMainUi::setFrameSize(const QSize &frameSize)
{
    // Until the window manager has drawn the frame, its size is not known: the size is set again once
    // it is (fitFrame).
    m_frameSize = frameSize;
    const QSize frame = m_window->frameGeometry().size() - m_window->size();
    m_window->resize(frameSize.width() - frame.width(), m_window->height());
    m_window->resize(m_window->width(), frameSize.height() - frame.height());
}

void FormMainUi::fitFrame()
{
    const QSize frame = m_window->frameGeometry().size() - m_window->size();
    if (frame.isNull() && m_frameWaited < kFrameWaitMs) {
        m_frameWaited += kFramePollMs;
        return;
    }
    m_frameTimer->stop();
    if (!frame.isNull() && m_frameSize.isValid() && !m_window->isMaximized() && !m_window->isFullScreen())
        m_window->resize(m_frameSize - frame);
    // From the size the user left on, a wider window widens the patch list too, not only the notes.
    // The stored widths came back before: the frame's own resize above must not change them.
    QTimer::singleShot(0, m_window, [this] {
        PanelBottom->setSharedColumn(1);
        m_frameSettled = true;
    });
}

void FormMainUi::fitPlaceholderColour()
{
    // The hint of the empty notes box reads on a dark palette as on a light one: halfway between the
    // box's text and its background, whatever the palette's own placeholder colour.
    const QPalette shown = m_window->palette();
    const QColor text = shown.color(QPalette::Text);
    const QColor base = shown.color(QPalette::Base);
    QPalette notes = MemoNotes->palette();
    notes.setColor(QPalette::PlaceholderText,
        QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2, (text.blue() + base.blue()) / 2));
    MemoNotes->setPalette(notes);
}

} // namespace korvel
