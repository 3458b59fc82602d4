// The plain controls of a form: command buttons (single or in control arrays) and labels,
// placed and sized in twips, showing their captions literally.
#pragma once

#include "runtime/forms/Screen.h"

#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class QKeyEvent;

namespace runtime::forms {

// A push button that raises Click once per press: by the mouse, or by Space or Enter while it
// has the focus. It takes the focus by Tab and by a click, in the order the controls were made.
class CommandButton : public QPushButton {
    Q_OBJECT

public:
    CommandButton(QWidget* parent, std::u16string_view caption, TwipRect place);

    // As given: an "&" in it is shown, never taken as an access-key marker.
    std::u16string Caption() const;

signals:
    void Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A control array: buttons that share one Click handler, which is told the pressed element's Index.
class CommandButtonArray : public QObject {
    Q_OBJECT

public:
    // The elements become children of `parent`; the array belongs to it as well.
    explicit CommandButtonArray(QWidget* parent);

    // Makes the element with this Index after every control made so far (so it comes next in
    // the focus order). Null when the array holds that Index already.
    CommandButton* Add(std::int16_t index, std::u16string_view caption, TwipRect place);

    // Null for an Index the array does not hold.
    CommandButton* Element(std::int16_t index) const;

signals:
    void Click(std::int16_t index);

private:
    QWidget* m_parentWidget;
    std::map<std::int16_t, CommandButton*> m_elements;
};

// A caption on the form: plain text, top-left aligned, never focused, reacting to nothing.
class Label : public QLabel {
    Q_OBJECT

public:
    Label(QWidget* parent, std::u16string_view caption, TwipRect place);

    std::u16string Caption() const;
};

} // namespace runtime::forms
