// How the window names a blend run to a person: the rule by its button's caption, with the
// strength for the weighted rule, the run's own time, and a file name for its result.
#pragma once

#include "blend/BlendRun.h"

#include <QString>

#include <cstdint>

namespace window {

// "Brightenブレンド", or "平均アルファブレンド（強さ 127）" for the weighted rule.
QString RunTitle(pixels::BlendRule rule, std::int32_t strength);

// "Brightenブレンド　0.012 ミリ秒": the title and the blend's own time, to the microsecond.
QString RunTimeText(const blend::BlendOutcome& outcome);

// "brighten.png", or "weighted-127.png" for the weighted rule.
QString ResultFileName(pixels::BlendRule rule, std::int32_t strength);

} // namespace window
