// The main window's construction from the layout table, its startup and its click handlers.
#include "window/Form1.h"

#include "window/Form1Help.h"
#include "window/PictureAreaActions.h"
#include "window/PictureLoadMessage.h"
#include "window/SampleFolder.h"

#include "runtime/Text.h"
#include "runtime/forms/App.h"
#include "runtime/forms/Picture.h"
#include "runtime/forms/Screen.h"

#include <QEvent>
#include <QString>

namespace window {

using runtime::forms::App;
using runtime::forms::CommandButton;
using runtime::forms::CommandButtonArray;
using runtime::forms::Label;
using runtime::forms::PictureBox;
using runtime::forms::Screen;

Form1::Form1(engine::Executor& executor, WindowOptions options)
    : Form({ClientWidth, ClientHeight}), Command6(new CommandButtonArray(this)), Command7(new CommandButtonArray(this)),
      m_options(std::move(options))
{
    SetCaption(InitialCaption);
    // Made in focus order, so Tab follows the table.
    for (const DesignedControl& control : Form1Controls)
        Describe(*Create(control), control);
    ConnectHandlers();
    // A picture area grown to a large picture lies under every other control, never over one.
    for (PictureBox* area : {Picture3, Picture2, Picture1})
        area->lower();
    m_areaActions = new PictureAreaActions(
        *this, *this, *Picture1, *Picture2, *Picture3, [this] { return QSize(MaxX + 1, MaxY + 1); }, executor,
        m_options.Limits);
    Command1->setFocus();
}

void Form1::Describe(QWidget& widget, const DesignedControl& control)
{
    const ControlHelp help = HelpFor(control);
    widget.setObjectName(QString::fromStdString(DesignName(control)));
    widget.setToolTip(QString::fromStdU16String(help.Description));
    widget.setAccessibleName(QString::fromStdU16String(help.AccessibleName));
    widget.setAccessibleDescription(QString::fromStdU16String(help.Description));
}

QWidget* Form1::Create(const DesignedControl& control)
{
    const runtime::forms::TwipRect place{control.Left, control.Top, control.Width, control.Height};
    switch (control.Id) {
    case ControlId::Command1:
        return Command1 = new CommandButton(this, control.Caption, place);
    case ControlId::Command2:
        return Command2 = new CommandButton(this, control.Caption, place);
    case ControlId::Command3:
        return Command3 = new CommandButton(this, control.Caption, place);
    case ControlId::Command4:
        return Command4 = new CommandButton(this, control.Caption, place);
    case ControlId::Command5:
        return Command5 = new CommandButton(this, control.Caption, place);
    case ControlId::Command6:
        return Command6->Add(control.Index, control.Caption, place);
    case ControlId::Command7:
        return Command7->Add(control.Index, control.Caption, place);
    case ControlId::Command8:
        return Command8 = new CommandButton(this, control.Caption, place);
    case ControlId::Picture1:
        return Picture1 = new PictureBox(this, place);
    case ControlId::Picture2:
        return Picture2 = new PictureBox(this, place);
    case ControlId::Picture3:
        return Picture3 = new PictureBox(this, place);
    case ControlId::Label1:
        return Label1 = new Label(this, control.Caption, place);
    case ControlId::Label2:
        return Label2 = new Label(this, control.Caption, place);
    }
    return nullptr;
}

void Form1::ConnectHandlers()
{
    connect(Command1, &CommandButton::Click, this, &Form1::Command1_Click);
    connect(Command2, &CommandButton::Click, this, &Form1::Command2_Click);
    connect(Command3, &CommandButton::Click, this, &Form1::Command3_Click);
    connect(Command4, &CommandButton::Click, this, &Form1::Command4_Click);
    connect(Command5, &CommandButton::Click, this, &Form1::Command5_Click);
    connect(Command6, &CommandButtonArray::Click, this, &Form1::Command6_Click);
    connect(Command7, &CommandButtonArray::Click, this, &Form1::Command7_Click);
    connect(Command8, &CommandButton::Click, this, &Form1::Command8_Click);
}

bool Form1::event(QEvent* event)
{
    // Qt draws the focus mark once the keyboard has moved the focus; the focus a person starts
    // with is just as much the keyboard's, so its button shows the mark from the first activation.
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget())
            focused->update();
    }
    return Form::event(event);
}

std::u16string Form1::MakeBasePath(std::u16string_view appPath, std::u16string_view separator)
{
    std::u16string basePath(appPath);
    if (runtime::Right(basePath, 1) != separator)
        basePath = std::u16string(appPath) + std::u16string(separator);
    return basePath;
}

void Form1::Form_Load()
{
    // The grid extent is fixed here, from the first picture area as designed, for good.
    MaxX = runtime::SingleToInt32(Picture1->ScaleWidth()) / runtime::SingleToInt32(Screen::TwipsPerPixelX()) - 1;
    MaxY = runtime::SingleToInt32(Picture1->ScaleHeight()) / runtime::SingleToInt32(Screen::TwipsPerPixelY()) - 1;
    BasePath = MakeBasePath(FindSampleFolder(App::Path()), App::PathSeparator());
    // Pictures named on the command line take the samples' places; one that cannot be loaded is
    // reported, and its area shows its sample after all.
    const QStringList& files = m_options.PictureFiles;
    if (files.size() < 1 || !m_areaActions->Load(*Picture1, files[0]))
        LoadSample(*Picture1, u"sample1.bmp");
    if (files.size() < 2 || !m_areaActions->Load(*Picture2, files[1]))
        LoadSample(*Picture2, u"sample2.bmp");
}

blend::BlendForm Form1::BlendSurfaces()
{
    return {*this, *Picture1, *Picture2, *Picture3, MaxX, MaxY};
}

// The designed run, whose result's rule, strength and originals are then remembered for the
// full-size result.
void Form1::RunBlend(pixels::BlendRule rule)
{
    if (const std::optional<blend::BlendOutcome> outcome = blend::RunBlend(BlendSurfaces(), rule))
        m_areaActions->ResultMade(*outcome);
}

void Form1::Command1_Click()
{
    RunBlend(pixels::BlendRule::Weighted);
}

void Form1::Command2_Click()
{
    RunBlend(pixels::BlendRule::Average);
}

void Form1::Command3_Click()
{
    RunBlend(pixels::BlendRule::Brighten);
}

void Form1::Command4_Click()
{
    RunBlend(pixels::BlendRule::Darken);
}

void Form1::Command5_Click()
{
    RunBlend(pixels::BlendRule::Additive);
}

void Form1::Command6_Click(std::int16_t index)
{
    LoadSample(*Picture1, SampleFileName(index));
}

void Form1::Command7_Click(std::int16_t index)
{
    LoadSample(*Picture2, SampleFileName(index));
}

void Form1::Command8_Click()
{
    Picture3->ClearPicture();
}

// A sample that is missing or not a picture is reported, and the area keeps what it showed.
void Form1::LoadSample(PictureBox& target, std::u16string_view fileName)
{
    const std::u16string path = BasePath + std::u16string(fileName);
    const runtime::forms::LoadPictureResult result = runtime::forms::LoadPicture(path);
    if (!result)
        MsgBox(PictureLoadMessage(u"サンプル画像", path, result.error()));
    else if (!target.SetPicture(*result))
        MsgBox(u"サンプル画像「" + path + u"」を表示できませんでした（メモリが足りません）。");
    else
        m_areaActions->SampleShown(target, result->Image());
}

} // namespace window
