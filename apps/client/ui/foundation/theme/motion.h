#pragma once

#include <QObject>

namespace orvanel {

// The QML singleton `Motion`: every animation duration is written as `ms * Motion.scale`.
// Tests set the scale to 0 so that every change lands at once.
class Motion : public QObject {
    Q_OBJECT
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)

public:
    explicit Motion(QObject* parent = nullptr) : QObject(parent) {}
    double scale() const { return _scale; }
    void setScale(double scale) {
        if (scale == _scale) return;
        _scale = scale;
        emit scaleChanged();
    }

signals:
    void scaleChanged();

private:
    double _scale = 1.0;
};

}  // namespace orvanel
