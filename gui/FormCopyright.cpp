#include "FormCopyright.h"

#include "core/config/ConfigFile.h"
#include "core/config/LicencePreset.h"
#include "gui/FormName.h"
#include "gui/widgets/DialogKeys.h"
#include "gui/widgets/DialogLayout.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/SpeedButton.h"
#include "gui/widgets/StampPreview.h"
#include "gui/widgets/TextConversion.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include <cstdlib>
#include <vector>

namespace korvel {

namespace {

// The designed outer size, 494 x 384, less a sizeable window's frame and title bar: the size the
// dialog opens at unless its controls need more.
constexpr QSize kClientSize(486, 357);
// The list of names keeps room for this many characters, however short or long the names are.
constexpr int kNameCharacters = 16;

// Some themes keep a light palette's placeholder colour on a dark one, where the box's hint on how
// to start cannot be read: it is then drawn halfway between the text and the background.
void keepPlaceholderReadable(QPlainTextEdit &box)
{
    QPalette palette = box.palette();
    const QColor base = palette.color(QPalette::Base), text = palette.color(QPalette::Text);
    if (std::abs(palette.color(QPalette::PlaceholderText).lightness() - base.lightness()) >= 80)
        return;
    palette.setColor(QPalette::PlaceholderText,
        QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2, (text.blue() + base.blue()) / 2));
    box.setPalette(palette);
}

} // namespace

TFormCopyright::TFormCopyright(QWidget *parent)
    : TFormCopyright(nullptr, parent)
{
}

TFormCopyright::TFormCopyright(MessageStore &store, QWidget *parent)
    : TFormCopyright(&store, parent)
{
}

TFormCopyright::TFormCopyright(MessageStore *store, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ownStore(store ? nullptr : std::make_unique<MessageStore>(IniFileName()))
    , m_store(store ? store : m_ownStore.get())
{
    setUpDialog(this, "FormCopyright", "Edit messages");
    buildComponents();
    guarded([this] { FormCreate(); });
}

TFormCopyright::~TFormCopyright()
{
    // No notification leaves a dialog that is going away; the library stays with its store.
    m_destroying = true;
}

void TFormCopyright::buildComponents()
{
    DialogLayout layout(this, kClientSize, DialogSize::Sizeable);
    Panel1 = layout.bar();
    // A caption beside the picture starts at the left; a picture alone is centred.
    SpeedButtonOk = layout.addButton("SpeedButtonOk", "&Close", "", picture(Picture::Ok), 96, 4);
    SpeedButton1 = layout.addButton("SpeedButton1", "&Save", "Save current message", picture(Picture::Save), 96, 4);
    SpeedButtonAdd =
        layout.addButton("SpeedButtonAdd", "", "Add a new message (Insert)", picture(Picture::New), 25, -1);
    SpeedButtonRename =
        layout.addButton("SpeedButtonRename", "", "Rename current message (F2)", picture(Picture::Rename), 25, -1);
    SpeedButtonRemove =
        layout.addButton("SpeedButtonRemove", "", "Remove current message", picture(Picture::Remove), 25, -1);
    SpeedButtonLicence =
        layout.addButton("SpeedButtonLicence", "&Licence", "New from a licence\u2026", picture(Picture::New), 72, 4);
    auto *licences = new QMenu(SpeedButtonLicence);
    licences->setObjectName(QStringLiteral("MenuLicences"));
    for (std::size_t i = 0; i < licencePresets().size(); ++i) {
        const auto &preset = licencePresets()[i];
        QAction *action = licences->addAction(
            QString::fromUtf8(preset.title.data(), static_cast<int>(preset.title.size())) + QStringLiteral("\u2026"));
        connect(action, &QAction::triggered, this, [this, i] { guarded([this, i] { addLicenceMessage(i); }); });
    }
    SpeedButtonLicence->setMenu(licences);
    SpeedButtonLicence->setPopupMode(QToolButton::InstantPopup);
    ComboBoxSections = new QComboBox;
    ComboBoxSections->setObjectName(QStringLiteral("ComboBoxSections"));
    ComboBoxSections->setEditable(false);
    ComboBoxSections->setToolTip(QStringLiteral("Select a message"));
    // Its width follows the room the dialog gives it, not the longest name.
    ComboBoxSections->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxSections->setMinimumContentsLength(kNameCharacters);
    layout.addToBar(ComboBoxSections, 5);

    Panel2 = layout.panel();
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    // Tab moves on to the next control, as in every other box.
    Memo1->setTabChangesFocus(true);
    // The lines over the preview of what they stamp, which gets only the height it needs.
    auto *lines = new QWidget;
    auto *linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    linesLayout->addWidget(Memo1, 1);
    m_preview = new StampPreview;
    linesLayout->addWidget(m_preview);
    layout.fillPanel(lines);
    layout.finish();
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { showPreview(); });

    connect(SpeedButtonOk, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOkClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButtonAdd, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonAddClick(); }); });
    connect(SpeedButtonRename, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonRenameClick(); }); });
    connect(SpeedButtonRemove, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonRemoveClick(); }); });
    // New and Rename by keyboard, wherever the focus is in the dialog.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Insert), QKeySequence(QKeySequence::New)})
        connect(new QShortcut(keys, this), &QShortcut::activated, SpeedButtonAdd, &QToolButton::click);
    connect(
        new QShortcut(QKeySequence(Qt::Key_F2), this), &QShortcut::activated, SpeedButtonRename, &QToolButton::click);
    // Only the user's choice counts as a change: selecting from the program runs no handler.
    connect(ComboBoxSections, &QComboBox::activated, this, [this] { guarded([this] { ComboBoxSectionsChange(); }); });

    // Tab goes round the controls as they stand: the bar from left to right, then the lines.
    chainTabOrder({SpeedButtonOk, SpeedButton1, SpeedButtonAdd, SpeedButtonRename, SpeedButtonRemove,
        SpeedButtonLicence, ComboBoxSections, Memo1});
}

// ---- The library's passes

void TFormCopyright::LoadMessages()
{
    // The store is read once, by whoever holds it for the run; a dialog of its own reads it here.
    std::string notice;
    if (!m_store->loaded())
        notice = m_store->load();
    ComboBoxSections->clear();
    for (const auto &name : m_store->library().Names)
        ComboBoxSections->addItem(fromAnsi(name));
    SelectMessage(m_store->library().Current);
    if (!notice.empty())
        reportError(notice);
}

void TFormCopyright::SaveMessages()
{
    m_store->library().Current = ComboBoxSections->currentIndex();
    m_store->save();
}

// ---- Selection and editing

LineList TFormCopyright::memoLines() const
{
    return editorLines(*Memo1);
}

void TFormCopyright::SelectMessage(int Index)
{
    if (Index >= 0 && static_cast<std::size_t>(Index) < m_store->library().Count()) {
        setEditorLines(*Memo1, m_store->library().Notes.Items(static_cast<std::size_t>(Index)));
        ComboBoxSections->setCurrentIndex(Index);
        m_shownIndex = Index;
    } else {
        setEditorLines(*Memo1, {});
        ComboBoxSections->setCurrentIndex(-1);
        m_shownIndex = -1;
    }
    m_store->library().Current = m_shownIndex;
    showWhatCanBeDone();
    showPreview();
    NotifyMainForm();
}

void TFormCopyright::showWhatCanBeDone()
{
    // Lines typed with no message shown would belong to none: the box takes no typing then and says
    // how to start, and what acts on a message is out of reach.
    const bool shown = m_shownIndex >= 0;
    Memo1->setReadOnly(!shown);
    Memo1->setFocusPolicy(shown ? Qt::StrongFocus : Qt::NoFocus);
    Memo1->setPlaceholderText(shown          ? QString()
            : ComboBoxSections->count() == 0 ? QStringLiteral("Add a message with New to write its lines")
                                             : QStringLiteral("Pick a message above, or add one with New"));
    for (QToolButton *button : {SpeedButton1, SpeedButtonRename, SpeedButtonRemove})
        button->setEnabled(shown);
}

void TFormCopyright::showPreview()
{
    m_preview->showLines(readableEditorLines(*Memo1), m_shownIndex >= 0);
}

void TFormCopyright::setPreviewContext(std::string patchPath, std::function<std::string()> stampDate)
{
    m_preview->setContext(std::move(patchPath), std::move(stampDate));
    showPreview();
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
    if (m_shownIndex < 0 || static_cast<std::size_t>(m_shownIndex) >= m_store->library().Count())
        return;
    // Read first: a character the code page cannot hold stores nothing.
    LineList lines = memoLines();
    m_store->library().Notes.Items(static_cast<std::size_t>(m_shownIndex)) = std::move(lines);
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
    nameDialog()->AskForNewName(itemNames());
    if (m_nameDialog->exec() != TFormName::kOk)
        return;
    // Converted before anything changes: a name the code page cannot hold adds nothing.
    const std::string name = toAnsi(m_nameDialog->NewName());
    m_store->markChanged();
    m_store->library().Add(name);
    ComboBoxSections->addItem(fromAnsi(name));
    ComboBoxSections->setCurrentIndex(ComboBoxSections->count() - 1);
    SelectMessage(ComboBoxSections->currentIndex());
    // The new message's lines are what the user writes next.
    Memo1->setFocus();
}

void TFormCopyright::addLicenceMessage(std::size_t Preset)
{
    if (!mayLeaveShownMessage())
        return;
    const LicencePreset &preset = licencePresets().at(Preset);
    const QString title = QString::fromUtf8(preset.title.data(), static_cast<int>(preset.title.size()));
    bool ok = false;
    const QString holder = QInputDialog::getText(this, QStringLiteral("New from a licence"),
        QStringLiteral("The copyright holder's name for %1:").arg(title), QLineEdit::Normal, m_holder, &ok)
                               .trimmed();
    if (!ok || holder.isEmpty())
        return;
    // Converted before anything changes: a name the code page cannot hold adds nothing.
    const LineList lines = preset.lines(toAnsi(holder));
    m_holder = holder;
    // Names are unique: a second message of the same licence gets a number.
    const QStringList names = itemNames();
    QString name = title;
    for (int n = 2; names.contains(name); ++n)
        name = QStringLiteral("%1 (%2)").arg(title).arg(n);
    m_store->markChanged();
    m_store->library().Add(toAnsi(name), lines);
    ComboBoxSections->addItem(name);
    ComboBoxSections->setCurrentIndex(ComboBoxSections->count() - 1);
    SelectMessage(ComboBoxSections->currentIndex());
    Memo1->setFocus();
}

void TFormCopyright::RenameMessage()
{
    if (m_shownIndex < 0)
        return;
    const QString current = ComboBoxSections->itemText(m_shownIndex);
    nameDialog()->AskForRename(current, itemNames());
    if (m_nameDialog->exec() != TFormName::kOk || m_nameDialog->NewName() == current)
        return;
    const std::string name = toAnsi(m_nameDialog->NewName());
    m_store->markChanged();
    m_store->library().Names[static_cast<std::size_t>(m_shownIndex)] = name;
    ComboBoxSections->setItemText(m_shownIndex, fromAnsi(name));
    // The main window shows the current message's name.
    NotifyMainForm();
}

QStringList TFormCopyright::itemNames() const
{
    QStringList names;
    for (int i = 0; i < ComboBoxSections->count(); ++i)
        names << ComboBoxSections->itemText(i);
    return names;
}

void TFormCopyright::RemoveMessage()
{
    int removed = -1;
    const int selected = ComboBoxSections->currentIndex();
    if (ComboBoxSections->count() > 0 && selected >= 0 && selected < ComboBoxSections->count()) {
        const QString question =
            QStringLiteral("Remove the message \"%1\" from the library?").arg(ComboBoxSections->itemText(selected));
        if (!askToGoOn(this, question, QStringLiteral("&Remove")))
            return;
        removed = selected;
        m_store->markChanged();
        m_store->library().Remove(static_cast<std::size_t>(selected));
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
        m_store->eraseSection(removed);
    }
}

void TFormCopyright::NotifyMainForm()
{
    if (!m_destroying)
        emit currentMessageChanged();
}

std::string TFormCopyright::GetCurrentMessageName() const
{
    return m_store->library().CurrentName();
}

void TFormCopyright::CopyLinesTo(LineList &Lines) const
{
    Lines = memoLines();
}

LineList TFormCopyright::CurrentMessageLines() const
{
    return m_store->library().CurrentLines();
}

// ---- Handlers

void TFormCopyright::FormCreate()
{
    Memo1->clear();
    LoadMessages();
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

void TFormCopyright::SpeedButtonRenameClick()
{
    RenameMessage();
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
    if (visible && !isVisible())
        centreOnOwner(this);
    if (visible)
        keepPlaceholderReadable(*Memo1);
    QDialog::setVisible(visible);
    // The lines of the shown message are what the user came for; with none, New is, and shows that
    // it has the focus.
    if (visible && m_shownIndex >= 0) {
        Memo1->setFocus();
    } else if (visible) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        SpeedButtonAdd->setFocus();
    }
}

void TFormCopyright::keyPressEvent(QKeyEvent *event)
{
    // Esc on its own leaves the dialog as the close box does, asking first about unsaved lines;
    // Enter belongs to the editor box.
    switch (dialogKey(event->key(), event->modifiers(), QGuiApplication::mouseButtons())) {
    case DialogKey::Esc: reject(); return;
    case DialogKey::Enter:
        if (!clickFocusedButton(this))
            event->ignore();
        return;
    case DialogKey::None: break;
    }
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace korvel
