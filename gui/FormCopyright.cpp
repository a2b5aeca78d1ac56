#include "FormCopyright.h"

#include "core/config/ConfigFile.h"
#include "core/io/Windows1252.h"
#include "gui/FormName.h"
#include "gui/widgets/BevelPanel.h"
#include "gui/widgets/DialogKeys.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/Screen.h"
#include "gui/widgets/SpeedButton.h"
#include "gui/widgets/TextConversion.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

#include <vector>

namespace korvel {

namespace {

// The designed outer size, 494 x 384, less a sizeable window's frame and title bar.
constexpr int kClientWidth = 486;
constexpr int kClientHeight = 357;
constexpr int kBarHeight = 27;

SpeedButton *addButton(
    QWidget *parent, const char *name, const QRect &geometry, const char *caption, const char *hint, const QIcon &icon)
{
    // A caption beside the picture starts at the left; a picture alone is centred.
    return SpeedButton::create(parent, name, geometry, caption, hint, icon, *caption ? 4 : -1);
}

} // namespace

TFormCopyright::TFormCopyright(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setUpDialog(this, "FormCopyright", "Edit messages", {kClientWidth, kClientHeight}, DialogSize::Sizeable);
    buildComponents();
    guarded([this] { FormCreate(); });
}

TFormCopyright::~TFormCopyright()
{
    // No notification leaves a dialog that is going away.
    m_destroying = true;
    guarded([this] { FormDestroy(); });
}

void TFormCopyright::buildComponents()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = addButtonBar(this);
    Panel1->setFixedHeight(kBarHeight);
    layout->addWidget(Panel1);
    SpeedButtonOk =
        addButton(Panel1, "SpeedButtonOk", {1, 1, 96, 25}, "&Close", "", stylePicture(QStyle::SP_DialogOkButton));
    SpeedButton1 = addButton(Panel1, "SpeedButton1", {97, 1, 96, 25}, "&Save", "Save current message",
        stylePicture(QStyle::SP_DialogSaveButton));
    SpeedButtonAdd = addButton(
        Panel1, "SpeedButtonAdd", {193, 1, 25, 25}, "", "Add a new message", stylePicture(QStyle::SP_FileIcon));
    SpeedButtonRemove = addButton(Panel1, "SpeedButtonRemove", {218, 1, 25, 25}, "", "Remove current message",
        stylePicture(QStyle::SP_TrashIcon));
    ComboBoxSections = new QComboBox(Panel1);
    ComboBoxSections->setObjectName(QStringLiteral("ComboBoxSections"));
    ComboBoxSections->setEditable(false);
    ComboBoxSections->setGeometry(248, 3, 233, 21);
    ComboBoxSections->setToolTip(QStringLiteral("Select a message"));

    Panel2 = new BevelPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setBevelOuter(BevelPanel::Bevel::Lowered);
    layout->addWidget(Panel2, 1);
    auto *memoLayout = new QVBoxLayout(Panel2);
    memoLayout->setContentsMargins(1, 1, 1, 1); // inside the bevel
    Memo1 = new QPlainTextEdit(Panel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    // Tab moves on to the next control, as in every other box.
    Memo1->setTabChangesFocus(true);
    memoLayout->addWidget(Memo1);

    connect(SpeedButtonOk, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOkClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButtonAdd, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonAddClick(); }); });
    connect(SpeedButtonRemove, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonRemoveClick(); }); });
    // Only the user's choice counts as a change: selecting from the program runs no handler.
    connect(ComboBoxSections, &QComboBox::activated, this, [this] { guarded([this] { ComboBoxSectionsChange(); }); });
}

// ---- The library's passes

namespace {

// What the user must know about a library that was not read as the file stands, or nothing.
std::string libraryNotice(const MessageLibrary &library)
{
    std::string notice;
    if (library.Damaged)
        notice = "The message library in " + IniFileName()
            + " is damaged: a message count asks for more than the file holds, and only what it holds was "
              "read. It is not written back when KoRvel ends unless you change or save the library.";
    if (!library.LostCharacters.empty()) {
        notice += notice.empty() ? "In " + IniFileName() + ", " : "\n\n";
        notice += library.LostCharacters.size() == 1 ? "the message " : "the messages ";
        for (std::size_t k = 0; k < library.LostCharacters.size(); ++k) {
            notice += k == 0 ? "" : ", ";
            notice += "\xE2\x80\x9C" + windows1252ToUtf8(library.Names[library.LostCharacters[k]]) + "\xE2\x80\x9D";
        }
        notice += " held characters that Windows-1252 cannot hold; they read as \"?\" and are saved so.";
    }
    return notice;
}

} // namespace

void TFormCopyright::LoadMessages()
{
    FLibrary = korvel::LoadMessages(IniFileName());
    const std::string notice = libraryNotice(FLibrary);
    m_libraryDamaged = FLibrary.Damaged;
    ComboBoxSections->clear();
    for (const auto &name : FLibrary.Names)
        ComboBoxSections->addItem(fromAnsi(name));
    SelectMessage(FLibrary.Current);
    if (!notice.empty())
        reportError(notice);
}

void TFormCopyright::SaveMessages()
{
    FLibrary.Current = ComboBoxSections->currentIndex();
    makeConfigurationFolder();
    korvel::SaveMessages(IniFileName(), FLibrary);
    m_libraryDamaged = false;
}

// ---- Selection and editing

LineList TFormCopyright::memoLines() const
{
    return editorLines(*Memo1);
}

void TFormCopyright::SelectMessage(int Index)
{
    if (Index >= 0 && static_cast<std::size_t>(Index) < FLibrary.Count()) {
        setEditorLines(*Memo1, FLibrary.Notes.Items(static_cast<std::size_t>(Index)));
        ComboBoxSections->setCurrentIndex(Index);
        m_shownIndex = Index;
    } else {
        setEditorLines(*Memo1, {});
        ComboBoxSections->setCurrentIndex(-1);
        m_shownIndex = -1;
    }
    FLibrary.Current = m_shownIndex;
    NotifyMainForm();
}

void TFormCopyright::StoreCurrentMessage()
{
    const int selected = ComboBoxSections->currentIndex();
    if (ComboBoxSections->count() == 0 || selected < 0)
        return;
    storeShownMessage();
}

void TFormCopyright::storeShownMessage()
{
    if (m_shownIndex < 0 || static_cast<std::size_t>(m_shownIndex) >= FLibrary.Count())
        return;
    // Read first: a character the code page cannot hold stores nothing.
    LineList lines = memoLines();
    FLibrary.Notes.Items(static_cast<std::size_t>(m_shownIndex)) = std::move(lines);
    Memo1->document()->setModified(false);
}

bool TFormCopyright::mayLeaveShownMessage()
{
    // Text typed while no message is selected belongs to none, and there is nothing to store it in.
    if (!Memo1->document()->isModified() || m_shownIndex < 0 || m_shownIndex >= ComboBoxSections->count())
        return true;
    const QString name = ComboBoxSections->itemText(m_shownIndex);
    switch (askToSave(this, QStringLiteral("Save the lines of the message \"%1\"?").arg(name))) {
    case SaveAnswer::Save:
        storeShownMessage();
        SaveMessages();
        return true;
    case SaveAnswer::Discard: Memo1->document()->setModified(false); return true;
    case SaveAnswer::Cancel: return false;
    }
    return false;
}

TFormName *TFormCopyright::nameDialog()
{
    if (!m_nameDialog)
        m_nameDialog = new TFormName(this);
    return m_nameDialog;
}

void TFormCopyright::AddMessage()
{
    if (!mayLeaveShownMessage())
        return;
    if (nameDialog()->exec() != TFormName::kOk)
        return;
    // Converted before anything changes: a name the code page cannot hold adds nothing.
    const std::string name = toAnsi(m_nameDialog->NewName());
    m_libraryDamaged = false;
    FLibrary.Add(name);
    ComboBoxSections->addItem(fromAnsi(name));
    ComboBoxSections->setCurrentIndex(ComboBoxSections->count() - 1);
    SelectMessage(ComboBoxSections->currentIndex());
}

void TFormCopyright::RemoveMessage()
{
    int removed = -1;
    const int selected = ComboBoxSections->currentIndex();
    if (ComboBoxSections->count() > 0 && selected >= 0 && selected < ComboBoxSections->count()) {
        removed = selected;
        m_libraryDamaged = false;
        FLibrary.Remove(static_cast<std::size_t>(selected));
        ComboBoxSections->removeItem(selected);
        // The selection goes to the message just before the removed one, or to the first when the
        // first was removed; nothing is selected only when the library is now empty.
        int next = selected - 1;
        if (next < 0 && ComboBoxSections->count() > 0)
            next = 0;
        ComboBoxSections->setCurrentIndex(next);
        SelectMessage(ComboBoxSections->currentIndex());
    }
    // The removed message's section goes from the file at once; the rest waits for the next save.
    if (removed >= 0) {
        makeConfigurationFolder();
        EraseMessageSection(IniFileName(), removed);
    }
}

void TFormCopyright::NotifyMainForm()
{
    if (!m_destroying)
        emit currentMessageChanged();
}

std::string TFormCopyright::GetCurrentMessageName() const
{
    return FLibrary.CurrentName();
}

void TFormCopyright::CopyLinesTo(LineList &Lines) const
{
    Lines = memoLines();
}

LineList TFormCopyright::CurrentMessageLines() const
{
    return FLibrary.CurrentLines();
}

// ---- Handlers

void TFormCopyright::FormCreate()
{
    Memo1->clear();
    LoadMessages();
}

void TFormCopyright::FormDestroy()
{
    // The library as it is in memory: edits still in the editor box are not stored first. A failed
    // save is reported by the caller's guard; the list goes with the dialog all the same. A library
    // cut from a damaged file is not written over it unasked.
    if (!m_libraryDamaged)
        SaveMessages();
}

void TFormCopyright::SpeedButtonOkClick()
{
    // OK only after a successful save: a failed save leaves the dialog open.
    StoreCurrentMessage();
    SaveMessages();
    done(kOk);
}

void TFormCopyright::SpeedButton1Click()
{
    StoreCurrentMessage();
    SaveMessages();
}

void TFormCopyright::SpeedButtonAddClick()
{
    AddMessage();
}

void TFormCopyright::SpeedButtonRemoveClick()
{
    RemoveMessage();
}

void TFormCopyright::ComboBoxSectionsChange()
{
    const int picked = ComboBoxSections->currentIndex();
    if (picked != m_shownIndex && !mayLeaveShownMessage()) {
        // Back to the message whose edits the user keeps.
        ComboBoxSections->setCurrentIndex(m_shownIndex);
        return;
    }
    SelectMessage(picked);
}

void TFormCopyright::reject()
{
    guarded([this] {
        if (!mayLeaveShownMessage())
            return;
        // Lines given up go back to what is stored, so that the next showing starts from there.
        if (!Memo1->document()->isModified() && m_shownIndex >= 0)
            setEditorLines(*Memo1, CurrentMessageLines());
        done(kCancel);
    });
}

void TFormCopyright::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // Centred on the main window (on the screen when there is none), whatever moved either since.
        const QSize frame = testAttribute(Qt::WA_WState_Created) ? frameGeometry().size() : size();
        const QRect over = parentWidget() ? parentWidget()->window()->frameGeometry() : QRect(QPoint(), screenSize());
        move(over.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    QDialog::setVisible(visible);
}

void TFormCopyright::keyPressEvent(QKeyEvent *event)
{
    // Esc on its own leaves the dialog as Close does; Enter belongs to the editor box.
    switch (dialogKey(event->key(), event->modifiers(), QGuiApplication::mouseButtons())) {
    case DialogKey::Esc: guarded([this] { SpeedButtonOkClick(); }); return;
    case DialogKey::Enter: event->ignore(); return;
    case DialogKey::None: break;
    }
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace korvel
