/*
 * Tracks open dialogs in two places: a map of entries keyed by id, and a stack in opening order.
 * open() takes the next id from a counter, records the entry and passes presentation to
 * `_present`. Every close goes through `_finish`, which removes the entry, optionally calls
 * `_dismiss`, and resolves the entry's completion on a later event-loop turn. answer() lets a flow
 * await that completion.
 */
#include "apps/client/ui/foundation/dialogs/dialog_host.h"

#include <QTimer>
#include <algorithm>

namespace orvanel {

DialogHost::~DialogHost() {
    // Moving the entries out first makes isOpen false for every dialog while the completions run.
    // They resolve at once with empty answers, not through the timer that belongs to this dying
    // object.
    auto entries = std::move(_entries);
    _entries.clear();
    _stack.clear();
    for (auto& [id, entry] : entries) entry.completion.resolve(Answer{});
}

int DialogHost::open(const QString& type, const QVariantMap& properties) {
    const int id = _nextId++;
    _entries.emplace(id, Entry{type, {}});
    _stack.push_back(id);
    _present(id, type, properties);
    emit stackChanged();
    return id;
}

QCoro::Task<DialogHost::Answer> DialogHost::answer(int id) {
    const auto found = _entries.find(id);
    // An unknown or already-closed id yields an empty answer at once.
    if (found == _entries.end()) co_return Answer{};
    // The completion is copied so the await survives `_finish` erasing the entry.
    const Completion<Answer> completion = found->second.completion;
    auto result = co_await completion;
    co_return result;
}

QCoro::Task<DialogHost::Answer> DialogHost::show(QString type, QVariantMap properties) {
    const int id = open(type, properties);
    auto result = co_await answer(id);
    co_return result;
}

void DialogHost::close(int id, const QVariant& answer) {
    Answer value;
    // An invalid or null variant leaves the answer empty; any other value is converted with
    // toBool.
    if (answer.isValid() && !answer.isNull()) value = answer.toBool();
    _finish(id, value, true);
}

void DialogHost::_closedBySelf(int id) {
    // The view closed itself, so the answer is empty and `_dismiss` is skipped.
    _finish(id, std::nullopt, false);
}

void DialogHost::_finish(int id, Answer answer, bool dismiss) {
    const auto found = _entries.find(id);
    if (found == _entries.end()) return;
    auto completion = found->second.completion;
    _entries.erase(found);
    _stack.erase(std::remove(_stack.begin(), _stack.end(), id), _stack.end());
    if (dismiss) _dismiss(id);
    emit stackChanged();
    // Resumed on a later turn: the flow awaiting this answer must not run inside the
    // handler that closed the dialog.
    QTimer::singleShot(0, this, [completion, answer]() mutable { completion.resolve(answer); });
}

bool DialogHost::isOpen(int id) const {
    return _entries.count(id) != 0;
}

bool DialogHost::isTopmost(int id) const {
    return !_stack.empty() && _stack.back() == id;
}

QStringList DialogHost::openTypes() const {
    QStringList types;
    // at() requires every stacked id to have an entry; `_finish` removes an id from both
    // containers together.
    for (const int id : _stack) types << _entries.at(id).type;
    return types;
}

void ScriptedDialogHost::_present(int id, const QString& type, const QVariantMap& properties) {
    opened.push_back({id, type, properties});
}

void ScriptedDialogHost::dismissTop() {
    const auto types = openTypes();
    if (types.isEmpty()) return;
    // Closes the topmost dialog as if its own view had closed it, so its answer is empty.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        if (isTopmost(it->id)) {
            _closedBySelf(it->id);
            return;
        }
    }
}

}  // namespace orvanel
