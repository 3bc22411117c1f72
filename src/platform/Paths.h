#pragma once

#include <QString>

namespace rw::Paths {

QString logFolder();              // $XDG_STATE_HOME/Reelwright (default ~/.local/state/Reelwright)
QString logFile();                // logFolder()/Reelwright.log
QString applicationSupportFolder(); // $XDG_DATA_HOME/Norlace Software/Reelwright
QString configFolder();           // $XDG_CONFIG_HOME/Reelwright
QString defaultsFile();           // configFolder()/defaults.json
QString defaultDownloadsFolder(); // the user's download location + "/Reelwright"
QString runtimeFolder();          // $XDG_RUNTIME_DIR, else a private folder under the temporary folder

} // namespace rw::Paths
