#pragma once

#include "core/config/MessageLibrary.h"
#include "core/io/TextFile.h"
#include "core/session/MessageStore.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QPlainTextEdit;
class QToolButton;

namespace korvel {

class BevelPanel;
class StampPreview;
class TFormName;

// "Edit messages": the message library, a modal dialog of the main window. It shows the lines of the
// selected message in an editor box, lets the user pick another message, add one (named in FormName),
// rename one (its name must stay unique), remove one (after a question), and store and save the
// edits. Close stores, saves and ends with OK (1); the close box and Esc end with Cancel (2). Lines
// edited and not yet stored are never dropped without a word: picking another message, adding one or
// leaving through the close box or Esc first asks whether to save them, and Cancel keeps the user
// where they were. With no message shown the editor box takes no typing and says how to start.
class TFormCopyright final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    // The dialog of the application's library, which `store` holds for the run and has read; Save
    // and Close write it there. Its end saves nothing: the store's owner saves at the end of the run.
    explicit TFormCopyright(MessageStore &store, QWidget *parent = nullptr);
    // A dialog of its own library, read from the configuration file now.
    explicit TFormCopyright(QWidget *parent = nullptr);
    ~TFormCopyright() override;

    // The library as the dialog shows it: message i is item i of ComboBoxSections.
    const MessageLibrary &library() const { return m_store->library(); }
    // The selected message's name as Windows-1252 bytes, or the empty string.
    std::string GetCurrentMessageName() const;
    // The stored lines of the selected message, or none when nothing is selected.
    LineList CurrentMessageLines() const;
    // The dialog that asks for a new message's name, made when first needed.
    TFormName *nameDialog();

    // Ends the dialog with Cancel, as the close box does, once unsaved lines are saved or given up.
    void reject() override;
    // The patch (a path, or empty) and the stamp's date that the preview under the lines fills the
    // fields for; see StampPreview::setContext.
    void setPreviewContext(std::string patchPath, std::function<std::string()> stampDate);
    // Shows the dialog centred on its main window, each time it opens.
    void setVisible(bool visible) override;

signals:
    // The selection changed: GetCurrentMessageName() and CurrentMessageLines() say to what.
    void currentMessageChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TFormCopyright(MessageStore *store, QWidget *parent);
    // Shows the store's library (read first when no one has), and writes it back.
    void LoadMessages();
    void SaveMessages();

    void SelectMessage(int Index);
    void StoreCurrentMessage();
    void AddMessage();
    void RenameMessage();
    void RemoveMessage();
    // Adds a message made from the licence preset of that position (see licencePresets()), the
    // copyright holder's name asked once, and selects it for the user to edit like any other.
    void addLicenceMessage(std::size_t Preset);
    void NotifyMainForm();
    // Replaces Lines by the editor box's lines; raises an error naming a character that cannot be
    // stored, leaving Lines as it was.
    void CopyLinesTo(LineList &Lines) const;

    // Handlers.
    void FormCreate();
    void SpeedButtonOkClick();
    void SpeedButton1Click();
    void SpeedButtonAddClick();
    void SpeedButtonRenameClick();
    void SpeedButtonRemoveClick();
    void ComboBoxSectionsChange();

    // Components, named as in the dialog's design.
    BevelPanel *Panel1;
    QToolButton *SpeedButtonOk;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButtonAdd;
    QToolButton *SpeedButtonRename;
    QToolButton *SpeedButtonRemove;
    QToolButton *SpeedButtonLicence; // "New from a licence…", a menu of the presets
    QComboBox *ComboBoxSections;
    BevelPanel *Panel2;
    QPlainTextEdit *Memo1;
    StampPreview *m_preview; // the fields line and what Stamp would append

    void buildComponents();
    LineList memoLines() const;
    QStringList itemNames() const;
    // Enables what acts on the shown message, and lets the editor box take typing, only while one is
    // shown.
    void showWhatCanBeDone();
    // The preview follows the lines as they are typed.
    void showPreview();
    // Asks about lines edited and not yet stored before they would be dropped; true when the caller
    // may go on (they were stored and saved, or given up, or there were none).
    bool mayLeaveShownMessage();
    void storeShownMessage();

    std::unique_ptr<MessageStore> m_ownStore;
    MessageStore *m_store;
    QPointer<TFormName> m_nameDialog;
    bool m_destroying = false;
    QString m_holder; // the copyright holder's name last given for a licence
    // The message whose lines the editor box shows, -1 for none.
    int m_shownIndex = -1;
};

} // namespace korvel
