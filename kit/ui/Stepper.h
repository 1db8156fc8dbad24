// The platform's stepper: two arrows that step a value up and down within
// its range. It shows no number of its own; the field beside it does.
// Arrow keys and the wheel step it too.
#pragma once

#include <QDoubleSpinBox>

namespace kit {

class Stepper : public QDoubleSpinBox {
public:
    explicit Stepper(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStyleOptionSpinBox arrowsOption() const;
};

} // namespace kit
