#include "FormAbout.h"

#include "core/io/Windows1252.h"
#include "gui/widgets/BevelPanel.h"
#include "gui/widgets/DialogKeys.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/Screen.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace korvel {

VersionStrings VersionInfoValues = unknownVersionStrings();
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

constexpr int kCaptionLeft = 352;
constexpr int kValueLeft = 432;
constexpr int kFirstRowTop = 28;
constexpr int kRowPitch = 24;
constexpr int kLabelHeight = 17;
constexpr QPoint kLogoPlace(16, 24);
// The window closes with a "Cancel" result, which nobody reads.
constexpr int kCloseResult = 2;

// The picture with the colour of its bottom-left pixel made transparent, so the panel shows through.
QPixmap transparentPicture(const QString &resource)
{
    QImage image = QImage(resource).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == background)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(image);
}

// A label that sizes itself to its text, at a fixed height.
void fitLabel(QLabel *label)
{
    label->resize(label->sizeHint().width(), kLabelHeight);
}

} // namespace

TFormAbout::TFormAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About KoRvel"));
    setFixedSize(kClientWidth, kClientHeight);
    // The window handles its keys itself; none of its controls takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    QFont designFont = font();
    // The window is laid out for "MS Sans Serif"; the faces after it are close to its widths, so that
    // the longest captions stay clear of the values beside them.
    designFont.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
    designFont.setStyleHint(QFont::SansSerif);
    designFont.setPixelSize(11);
    setFont(designFont);
    QPalette designPalette = palette();
    designPalette.setColor(QPalette::Window, QColor(128, 128, 0)); // olive until FormCreate
    setPalette(designPalette);
    setAutoFillBackground(true);
    buildComponents();
    guarded([this] { FormCreate(); });
}

void TFormAbout::buildComponents()
{
    Panel1 = new BevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setBevelOuter(BevelPanel::Bevel::Lowered);
    Panel1->setBevelInner(BevelPanel::Bevel::Raised);
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);

    ImageLogo = new QLabel(Panel1);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setPixmap(transparentPicture(QString::fromLatin1(kLogoResource)));
    ImageLogo->setGeometry(QRect(kLogoPlace, ImageLogo->pixmap().size()));

    StaticText1 = addLabel("StaticText1", kCaptionLeft, 1, QStringLiteral("Company"));
    StaticText2 = addLabel("StaticText2", kCaptionLeft, 2, QStringLiteral("File Description"));
    StaticText3 = addLabel("StaticText3", kCaptionLeft, 3, QStringLiteral("File version"));
    StaticText4 = addLabel("StaticText4", kCaptionLeft, 4, QStringLiteral("Internal name"));
    StaticText5 = addLabel("StaticText5", kCaptionLeft, 5, QStringLiteral("Copyright"));
    StaticText6 = addLabel("StaticText6", kCaptionLeft, 6, QStringLiteral("Trademarks"));
    StaticText7 = addLabel("StaticText7", kCaptionLeft, 7, QStringLiteral("Original name"));
    StaticText8 = addLabel("StaticText8", kCaptionLeft, 8, QStringLiteral("Product name"));
    StaticText9 = addLabel("StaticText9", kCaptionLeft, 9, QStringLiteral("Product version"));
    StaticText10 = addLabel("StaticText10", kCaptionLeft, 10, QStringLiteral("Comments"));

    // Each value label shows its designed name until FormCreate puts the row's value in.
    StaticTextCompanyName = addLabel("StaticTextCompanyName", kValueLeft, 1, QStringLiteral("StaticText1"));
    StaticTextFileDescription = addLabel("StaticTextFileDescription", kValueLeft, 2, QStringLiteral("StaticText2"));
    StaticTextFileVersion = addLabel("StaticTextFileVersion", kValueLeft, 3, QStringLiteral("StaticText3"));
    StaticTextInternalName = addLabel("StaticTextInternalName", kValueLeft, 4, QStringLiteral("StaticText4"));
    StaticTextLegalCopyRight = addLabel("StaticTextLegalCopyRight", kValueLeft, 5, QStringLiteral("StaticText5"));
    StaticTextLegalTradeMarks = addLabel("StaticTextLegalTradeMarks", kValueLeft, 6, QStringLiteral("StaticText6"));
    StaticTextOriginalFileName = addLabel("StaticTextOriginalFileName", kValueLeft, 7, QStringLiteral("StaticText7"));
    StaticTextProductName = addLabel("StaticTextProductName", kValueLeft, 8, QStringLiteral("StaticText8"));
    StaticTextProductVersion = addLabel("StaticTextProductVersion", kValueLeft, 9, QStringLiteral("StaticText9"));
    StaticTextComments = addLabel("StaticTextComments", kValueLeft, 10, QStringLiteral("StaticText10"));

    Panel1->installEventFilter(this);
    ImageLogo->installEventFilter(this);
}

QLabel *TFormAbout::addLabel(const char *name, int left, int row, const QString &caption)
{
    auto *label = new QLabel(caption, Panel1);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    QPalette yellowText = label->palette();
    yellowText.setColor(QPalette::WindowText, Qt::yellow);
    label->setPalette(yellowText);
    label->move(left, kFirstRowTop + kRowPitch * (row - 1));
    fitLabel(label);
    label->installEventFilter(this);
    return label;
}

std::array<QLabel *, kVersionStringCount> TFormAbout::captionLabels() const
{
    return {StaticText1, StaticText2, StaticText3, StaticText4, StaticText5, StaticText6, StaticText7, StaticText8,
        StaticText9, StaticText10};
}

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

    const std::array<std::string (*)(), kVersionStringCount> getters = {GetCompanyName, GetFileDescription,
        GetFileVersion, GetInternalName, GetLegalCopyRight, GetLegalTradeMarks, GetOriginalFileName, GetProductName,
        GetProductVersion, GetComments};
    const auto labels = valueLabels();
    for (std::size_t row = 0; row < labels.size(); ++row) {
        labels[row]->setText(QString::fromStdString(windows1252ToUtf8(getters[row]())));
        fitLabel(labels[row]);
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
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (event->type() == QEvent::MouseButtonRelease && widget->rect().contains(mouse->position().toPoint()))
        guarded([this] { AllClick(); });
    return true;
}

bool TFormAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this
        && handleClick(static_cast<QWidget *>(watched), event))
        return true;
    return QDialog::eventFilter(watched, event);
}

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
    guarded([&] { FormKeyDown(event->key(), event->modifiers(), QGuiApplication::mouseButtons()); });
    // The key goes on as it would without the handler; the dialog's own Esc and Enter handling is
    // left out, since the handler decides about those.
    QWidget::keyPressEvent(event);
}

void TFormAbout::showEvent(QShowEvent *event)
{
    const QSize screen = screenSize();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    QDialog::showEvent(event);
}

} // namespace korvel
