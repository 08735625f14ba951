#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

#include "core/app_core/async/completion.h"

namespace orvanel {

// The window's modal stack. Qt has no navigator, so the screens open every dialog here:
// a dialog lives in the window's overlay, never inside a page, so a page switch does not
// close it, and dialogs stack.
//
// A decision dialog answers true (confirm), false (the other button) or nothing (the
// barrier or Escape). The answer arrives on a later turn of the event loop, never inside
// the handler that closed the dialog, because an awaiting flow resumes inside the answer.
class DialogHost : public QObject {
    Q_OBJECT

public:
    using Answer = std::optional<bool>;

    explicit DialogHost(QObject* parent = nullptr) : QObject(parent) {}
    // Dialogs still open when the window goes answer nothing, so that no flow waits forever.
    ~DialogHost() override;

    // Opens the dialog of the module's QML type `type` with these initial properties and
    // returns its id.
    int open(const QString& type, const QVariantMap& properties = {});
    // Completes once the dialog has closed, with its answer.
    QCoro::Task<Answer> answer(int id);
    // Opens, then waits for the answer.
    QCoro::Task<Answer> show(QString type, QVariantMap properties = {});

    // Closes the dialog with an answer; nothing when it is already closed.
    Q_INVOKABLE void close(int id, const QVariant& answer = {});
    Q_INVOKABLE bool isOpen(int id) const;
    Q_INVOKABLE bool isTopmost(int id) const;
    Q_INVOKABLE bool anyOpen() const { return !_stack.empty(); }
    // The type of each open dialog, bottom first.
    QStringList openTypes() const;

signals:
    void stackChanged();

protected:
    // Puts the dialog on screen.
    virtual void _present(int id, const QString& type, const QVariantMap& properties) = 0;
    // Takes it off screen; called once per dialog, when it closes for any reason.
    virtual void _dismiss(int id) = 0;
    // The dialog went away by itself (barrier, Escape): its answer is nothing.
    void _closedBySelf(int id);

private:
    void _finish(int id, Answer answer, bool dismiss);

    struct Entry {
        QString type;
        Completion<Answer> completion;
    };
    int _nextId = 1;
    std::vector<int> _stack;
    std::map<int, Entry> _entries;
};

// A dialog host that shows nothing: unit tests answer its dialogs by hand.
class ScriptedDialogHost final : public DialogHost {
    Q_OBJECT

public:
    using DialogHost::DialogHost;
    struct Opened {
        int id;
        QString type;
        QVariantMap properties;
    };
    std::vector<Opened> opened;
    // Closes the topmost dialog as the barrier does.
    void dismissTop();

protected:
    void _present(int id, const QString& type, const QVariantMap& properties) override;
    void _dismiss(int) override {}
};

}  // namespace orvanel
