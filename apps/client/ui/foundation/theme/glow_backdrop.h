#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace orvanel {

// The dark theme's three radial glows behind a screen (the software scene graph draws no
// shader effects, so they are painted). `kind` is "login" or "main"; `active` false paints
// nothing (the light theme).
class GlowBackdrop : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)

public:
    explicit GlowBackdrop(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString kind() const { return _kind; }
    void setKind(const QString& kind);
    bool active() const { return _active; }
    void setActive(bool active);

signals:
    void changed();

private:
    QString _kind = QStringLiteral("main");
    bool _active = false;
};

}  // namespace orvanel
