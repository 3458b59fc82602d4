// The main window: three picture areas, five blend buttons, two rows of sample pickers, a clear
// button and two labels, built from the designed layout; it holds the grid extent and the
// folder of the sample pictures, and wires every click to its handler.
#pragma once

#include "blend/BlendRun.h"
#include "engine/Executor.h"
#include "pictures/PictureReader.h"
#include "runtime/forms/Controls.h"
#include "runtime/forms/Form.h"
#include "runtime/forms/PictureBox.h"
#include "window/Form1Layout.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace window {

class PictureAreaActions;

// What the window is started with beyond its design.
struct WindowOptions {
    // Up to two picture files, shown in the left and the right area in place of the startup samples.
    QStringList PictureFiles = {};
    // The limit of the pictures read and of a full-size result, as the tool's.
    pictures::ReadLimits Limits = {};
};

class Form1 : public runtime::forms::Form {
    Q_OBJECT

public:
    // Full-size results are blended on `executor`, which must outlive the window.
    explicit Form1(engine::Executor& executor, WindowOptions options = {});

    // The program's folder followed by exactly one path separator.
    static std::u16string MakeBasePath(std::u16string_view appPath, std::u16string_view separator);

protected:
    void Form_Load() override;
    bool event(QEvent* event) override;

private:
    // The grid extent and the samples' folder, fixed at Load; the controls are reached from
    // outside only as the children they are, by their design names.
    std::int32_t MaxX = 0;
    std::int32_t MaxY = 0;
    std::u16string BasePath;

    runtime::forms::CommandButton* Command1 = nullptr;
    runtime::forms::CommandButton* Command2 = nullptr;
    runtime::forms::CommandButton* Command3 = nullptr;
    runtime::forms::CommandButton* Command4 = nullptr;
    runtime::forms::CommandButton* Command5 = nullptr;
    runtime::forms::CommandButtonArray* Command6 = nullptr;
    runtime::forms::CommandButtonArray* Command7 = nullptr;
    runtime::forms::CommandButton* Command8 = nullptr;
    runtime::forms::PictureBox* Picture1 = nullptr;
    runtime::forms::PictureBox* Picture2 = nullptr;
    runtime::forms::PictureBox* Picture3 = nullptr;
    runtime::forms::Label* Label1 = nullptr;
    runtime::forms::Label* Label2 = nullptr;

    QWidget* Create(const DesignedControl& control);
    // Its design name, tooltip and texts for screen readers.
    static void Describe(QWidget& widget, const DesignedControl& control);
    void ConnectHandlers();

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click(std::int16_t index);
    void Command7_Click(std::int16_t index);
    void Command8_Click();

    blend::BlendForm BlendSurfaces();
    void RunBlend(pixels::BlendRule rule);
    void LoadSample(runtime::forms::PictureBox& target, std::u16string_view fileName);

    WindowOptions m_options;
    bool m_activated = false;
    PictureAreaActions* m_areaActions = nullptr;
};

} // namespace window
