/*
 * Keeps every block of a TextEdit's document at the set proportional line height. `setTarget`
 * finds the document through the item's `textDocument` property and applies the height again after
 * each change of the contents. `setPercent` applies it at once.
 */
#include "apps/client/ui/foundation/theme/block_line_height.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>

namespace orvanel {

void BlockLineHeight::setTarget(QQuickItem* target) {
    if (target == _target) return;
    // Drops the old document's connection, so a former target no longer triggers formatting.
    QObject::disconnect(_watch);
    _target = target;
    _document = nullptr;
    if (target != nullptr) {
        // An item without a `textDocument` leaves `_document` null, and `_apply` then does
        // nothing.
        if (auto* document = target->property("textDocument").value<QQuickTextDocument*>())
            _document = document->textDocument();
    }
    if (_document)
        _watch = connect(_document, &QTextDocument::contentsChanged, this, &BlockLineHeight::_apply);
    _apply();
    emit changed();
}

void BlockLineHeight::setPercent(qreal percent) {
    if (qFuzzyCompare(percent, _percent)) return;
    _percent = percent;
    _apply();
    emit changed();
}

void BlockLineHeight::_apply() {
    // The format change itself reports a change of the contents.
    if (!_document || _applying) return;
    // `setBlockFormat` emits `contentsChanged` while it runs, which would re-enter `_apply`
    // without this flag.
    _applying = true;
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        // A block already at the height is left alone: with percent 155, a block already
        // proportional at 155 is not rewritten.
        if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight &&
            qFuzzyCompare(format.lineHeight(), _percent))
            continue;
        format.setLineHeight(_percent, QTextBlockFormat::ProportionalHeight);
        QTextCursor(block).setBlockFormat(format);
    }
    _applying = false;
}

}  // namespace orvanel
