// Command buttons, control arrays and labels on Qt widgets.
#include "runtime/forms/Controls.h"

#include "runtime/forms/QtText.h"

#include <QKeyEvent>

namespace runtime::forms {

CommandButton::CommandButton(QWidget* parent, std::u16string_view caption, TwipRect place) : QPushButton(parent)
{
    // A button text marks its access key with "&"; doubling each one shows it as it stands.
    setText(ToQString(caption).replace(u'&', QStringLiteral("&&")));
    setGeometry(TwipsToPixels(place));
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CommandButton::Click);
}

std::u16string CommandButton::Caption() const
{
    return text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdU16String();
}

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    // Outside a dialog a push button ignores Enter; here Enter presses the focused button, as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

CommandButtonArray::CommandButtonArray(QWidget* parent) : QObject(parent), m_parentWidget(parent)
{
}

CommandButton* CommandButtonArray::Add(std::int16_t index, std::u16string_view caption, TwipRect place)
{
    if (m_elements.contains(index)) {
        return nullptr;
    }
    auto* element = new CommandButton(m_parentWidget, caption, place);
    m_elements.emplace(index, element);
    connect(element, &CommandButton::Click, this, [this, index] { emit Click(index); });
    return element;
}

CommandButton* CommandButtonArray::Element(std::int16_t index) const
{
    const auto found = m_elements.find(index);
    return found == m_elements.end() ? nullptr : found->second;
}

Label::Label(QWidget* parent, std::u16string_view caption, TwipRect place) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(ToQString(caption));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(TwipsToPixels(place));
}

std::u16string Label::Caption() const
{
    return text().toStdU16String();
}

} // namespace runtime::forms
