#pragma once

#include <QString>

namespace rw::Executables {

// REELWRIGHT_FFMPEG when set; else ../share/reelwright/ffmpeg beside the executable when present;
// else "ffmpeg" found on PATH (empty when none).
QString ffmpeg();
// The same rules with REELWRIGHT_FFPROBE and "ffprobe".
QString ffprobe();

} // namespace rw::Executables
