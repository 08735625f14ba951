#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace orvanel {

// The system clipboard, plain text only. Qt's own never reports a failure, so the answer
// is whether the text reads back.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QCoro::Task<bool> setText(QString text) = 0;
};

class SystemClipboard final : public Clipboard {
public:
    QCoro::Task<bool> setText(QString text) override;
};

}  // namespace orvanel
