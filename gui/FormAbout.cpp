/*
 * Builds a borderless window that shows ten strings from the program's version block beside a
 * picture and closes on a click or key. The strings live in one global array, which
 * ReadVersionInfo fills and the ten getters copy from by fixed index. The constructor lays out the
 * labels with placeholder texts, then FormCreate turns the window black and puts each getter's
 * string in its row, so ReadVersionInfo has to run before the window is made. Left clicks on the
 * controls come through eventFilter and those on the bare form through its own mouse handlers;
 * both end in handleClick. Clicks and keys alike close the window through AllClick.
 */
#include "FormAbout.h"

#include "core/io/Windows1252.h"
#include "gui/widgets/AboutPicture.h"
#include "gui/widgets/BevelPanel.h"
#include "gui/widgets/DialogKeys.h"
#include "gui/widgets/DialogLayout.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/ErrorGuard.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace korvel {

VersionStrings VersionInfoValues = unknownVersionStrings();
// Replaces the whole array at once. A window already built keeps its old texts, since FormCreate
// copies them only once, in the constructor.
void ReadVersionInfo()
{
    VersionInfoValues = readOwnVersionStrings();
}

std::string GetCompanyName()
{
    return VersionInfoValues[0];
}
std::string GetFileDescription()
{
    return VersionInfoValues[1];
}
std::string GetFileVersion()
{
    return VersionInfoValues[2];
}
std::string GetInternalName()
{
    return VersionInfoValues[3];
}
std::string GetLegalCopyRight()
{
    return VersionInfoValues[4];
}
std::string GetLegalTradeMarks()
{
    return VersionInfoValues[5];
}
std::string GetOriginalFileName()
{
    return VersionInfoValues[6];
}
std::string GetProductName()
{
    return VersionInfoValues[7];
}
std::string GetProductVersion()
{
    return VersionInfoValues[8];
}
std::string GetComments()
{
    return VersionInfoValues[9];
}

namespace {

// The designed places: the picture 16 pixels in and 24 down, the captions 16 pixels to its right and
// 4 lower, the values 80 pixels right of where the captions start, a row every 24 pixels with its
// labels 17 high.
constexpr int kPictureLeft = 16;
constexpr int kPictureTop = 24;
// The margin below the rows. The layout's own heights add up to 24 + 4 + 10 * 17 + 9 * 7 + 11 =
// 272, just under the designed 275.
constexpr int kPictureBottom = 11;
constexpr int kPictureGap = 16;
constexpr int kRowsDown = 4;
// With kColumnGap this gives the 80 pixels from caption to value: 72 + 8.
constexpr int kCaptionWidth = 72;
constexpr int kColumnGap = 8;
// With kLabelHeight this gives the row pitch of 24: 7 + 17.
constexpr int kRowGap = 7;
constexpr int kLabelHeight = 17;
// The window closes with a "Cancel" result, which nobody reads.
constexpr int kCloseResult = 2;

} // namespace

TFormAbout::TFormAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About KoRvel"));
    // The window handles its keys itself; none of its controls takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    QPalette designPalette = palette();
    designPalette.setColor(QPalette::Window, QColor(128, 128, 0)); // olive until FormCreate
    setPalette(designPalette);
    setAutoFillBackground(true);
    buildComponents();
    // Runs after buildComponents because it writes into the value labels made there.
    guarded([this] { FormCreate(); });
}

void TFormAbout::buildComponents()
{
    // As large as designed, or as the strings need in the desktop's font.
    auto *windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the layout's size hint: the user cannot resize it, and it grows when
    // FormCreate puts in strings wider than the placeholders.
    windowLayout->setSizeConstraint(QLayout::SetFixedSize);
    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setBevelOuter(BevelPanel::Bevel::Lowered);
    Panel1->setBevelInner(BevelPanel::Bevel::Raised);
    // The lower limit for that size hint, so short strings leave the window at its designed size.
    Panel1->setMinimumSize(kClientWidth, kClientHeight);
    windowLayout->addWidget(Panel1);

    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(kPictureLeft, kPictureTop, kPictureLeft, kPictureBottom);
    panelLayout->setSpacing(kPictureGap);
    ImageLogo = new AboutPicture(Panel1);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    // Without the alignment the layout would stretch the picture over the full height of the rows.
    panelLayout->addWidget(ImageLogo, 0, Qt::AlignTop);
    m_rows = new QGridLayout;
    m_rows->setContentsMargins(0, kRowsDown, 0, 0);
    m_rows->setHorizontalSpacing(kColumnGap);
    m_rows->setVerticalSpacing(kRowGap);
    m_rows->setColumnMinimumWidth(0, kCaptionWidth);
    // The labels fill grid rows 0 to 9, so this index is an empty row below them. It takes the
    // spare height, which would otherwise spread the rows apart.
    m_rows->setRowStretch(kVersionStringCount, 1);
    m_rows->setColumnStretch(1, 1);
    panelLayout->addLayout(m_rows, 1);

    StaticText1 = addLabel("StaticText1", 0, 1, QStringLiteral("Company"));
    StaticText2 = addLabel("StaticText2", 0, 2, QStringLiteral("File Description"));
    StaticText3 = addLabel("StaticText3", 0, 3, QStringLiteral("File version"));
    StaticText4 = addLabel("StaticText4", 0, 4, QStringLiteral("Internal name"));
    StaticText5 = addLabel("StaticText5", 0, 5, QStringLiteral("Copyright"));
    StaticText6 = addLabel("StaticText6", 0, 6, QStringLiteral("Trademarks"));
    StaticText7 = addLabel("StaticText7", 0, 7, QStringLiteral("Original name"));
    StaticText8 = addLabel("StaticText8", 0, 8, QStringLiteral("Product name"));
    StaticText9 = addLabel("StaticText9", 0, 9, QStringLiteral("Product version"));
    StaticText10 = addLabel("StaticText10", 0, 10, QStringLiteral("Comments"));

    // Each value label shows its designed name until FormCreate puts the row's value in.
    StaticTextCompanyName = addLabel("StaticTextCompanyName", 1, 1, QStringLiteral("StaticText1"));
    StaticTextFileDescription = addLabel("StaticTextFileDescription", 1, 2, QStringLiteral("StaticText2"));
    StaticTextFileVersion = addLabel("StaticTextFileVersion", 1, 3, QStringLiteral("StaticText3"));
    StaticTextInternalName = addLabel("StaticTextInternalName", 1, 4, QStringLiteral("StaticText4"));
    StaticTextLegalCopyRight = addLabel("StaticTextLegalCopyRight", 1, 5, QStringLiteral("StaticText5"));
    StaticTextLegalTradeMarks = addLabel("StaticTextLegalTradeMarks", 1, 6, QStringLiteral("StaticText6"));
    StaticTextOriginalFileName = addLabel("StaticTextOriginalFileName", 1, 7, QStringLiteral("StaticText7"));
    StaticTextProductName = addLabel("StaticTextProductName", 1, 8, QStringLiteral("StaticText8"));
    StaticTextProductVersion = addLabel("StaticTextProductVersion", 1, 9, QStringLiteral("StaticText9"));
    StaticTextComments = addLabel("StaticTextComments", 1, 10, QStringLiteral("StaticText10"));

    Panel1->installEventFilter(this);
    ImageLogo->installEventFilter(this);
}

QLabel *TFormAbout::addLabel(const char *name, int column, int row, const QString &caption)
{
    QLabel *label = namedLabel(Panel1, name, caption);
    // A label left to detect the format itself could take a version string containing tags for
    // rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette yellowText = label->palette();
    // Only the text colour is set here, so the label's background still follows the window when
    // FormCreate turns it black.
    yellowText.setColor(QPalette::WindowText, Qt::yellow);
    label->setPalette(yellowText);
    label->setMinimumHeight(kLabelHeight);
    // Callers count rows from 1, the grid from 0: row 10 goes to grid row 9.
    m_rows->addWidget(label, row - 1, column);
    label->installEventFilter(this);
    return label;
}

std::array<QLabel *, kVersionStringCount> TFormAbout::captionLabels() const
{
    return {StaticText1, StaticText2, StaticText3, StaticText4, StaticText5, StaticText6, StaticText7, StaticText8,
        StaticText9, StaticText10};
}

// FormCreate pairs these with the getters by index, so a changed order here would put strings
// beside the wrong captions.
std::array<QLabel *, kVersionStringCount> TFormAbout::valueLabels() const
{
    return {StaticTextCompanyName, StaticTextFileDescription, StaticTextFileVersion, StaticTextInternalName,
        StaticTextLegalCopyRight, StaticTextLegalTradeMarks, StaticTextOriginalFileName, StaticTextProductName,
        StaticTextProductVersion, StaticTextComments};
}

void TFormAbout::FormCreate()
{
    // The panel and the labels have no colour of their own and take the form's.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    // In the same order as valueLabels: index 2 is GetFileVersion and StaticTextFileVersion, both
    // row 3.
    const std::array<std::string (*)(), kVersionStringCount> getters = {GetCompanyName, GetFileDescription,
        GetFileVersion, GetInternalName, GetLegalCopyRight, GetLegalTradeMarks, GetOriginalFileName, GetProductName,
        GetProductVersion, GetComments};
    const auto labels = valueLabels();
    for (std::size_t row = 0; row < labels.size(); ++row) {
        labels[row]->setText(QString::fromStdString(windows1252ToUtf8(getters[row]())));
    }
}

void TFormAbout::AllClick()
{
    done(kCloseResult);
}

void TFormAbout::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons)
{
    if (dialogKey(Key, Modifiers, Buttons) != DialogKey::None)
        AllClick();
}

// A click is the left button pressed and released over the same control.
bool TFormAbout::handleClick(QWidget *widget, QEvent *event)
{
    // False leaves the event to its usual handling; true means it has been dealt with and goes no
    // further.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Qt sends the release to the widget that took the press, even when the pointer has left it,
    // with the position relative to that widget. On a label 72 wide and 17 high, a release at (80,
    // 5) lies outside and closes nothing.
    if (event->type() == QEvent::MouseButtonRelease && widget->rect().contains(mouse->position().toPoint()))
        guarded([this] { AllClick(); });
    // A left press or double click is used up without closing; the release decides.
    return true;
}

bool TFormAbout::eventFilter(QObject *watched, QEvent *event)
{
    // The type check comes first because the casts after it are valid only for widgets.
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this
        && handleClick(static_cast<QWidget *>(watched), event))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Also gets double clicks on the bare form, as QWidget's default double-click handler calls this
// one.
void TFormAbout::mousePressEvent(QMouseEvent *event)
{
    if (!handleClick(this, event))
        QDialog::mousePressEvent(event);
}

void TFormAbout::mouseReleaseEvent(QMouseEvent *event)
{
    if (!handleClick(this, event))
        QDialog::mouseReleaseEvent(event);
}

void TFormAbout::keyPressEvent(QKeyEvent *event)
{
    // A key event carries no mouse buttons, so their state is asked for separately.
    guarded([&] { FormKeyDown(event->key(), event->modifiers(), QGuiApplication::mouseButtons()); });
    // The key goes on as it would without the handler; the dialog's own Esc and Enter handling is
    // left out, since the handler decides about those. clang-tidy would call QDialog's, which is
    // what must not run here.
    QWidget::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call)
}

void TFormAbout::setVisible(bool visible)
{
    // Centres only when going from hidden to visible; a repeated call on a window already up
    // leaves it in place.
    if (visible && !isVisible())
        centreOnOwner(this);
    QDialog::setVisible(visible);
}

} // namespace korvel
